// The DWARF expression machine: results of operation sequences, its errors,
// stack growth, and the limits that keep damaged expressions from reading
// beyond their bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brix/readers/readers.h"
#include "brix/reporting.h"
#include "brix/tests/harness.h"

namespace {

// A machine whose registers hold 100 + their number, whose memory holds the
// low byte of each address, and whose frame base is register 6.
struct Machine {
  dwarf_eval_context *ctx = dwarf_eval_context_new();
  std::vector<unsigned char> frame_base = {0x56};  // DW_OP_reg6
  Machine() {
    ctx->baton = this;
    ctx->read_reg = [](void *, int regnum) { return jorb_vma(100 + regnum); };
    ctx->read_mem = [](void *, unsigned char *buffer, jorb_vma address, std::size_t length) {
      for (std::size_t i = 0; i < length; i++)
        buffer[i] = static_cast<unsigned char>(address + i);
    };
    ctx->get_frame_base = [](void *baton, const unsigned char **start, std::size_t *length) {
      auto *m = static_cast<Machine *>(baton);
      *start = m->frame_base.data();
      *length = m->frame_base.size();
    };
    ctx->get_tls_address = [](void *, jorb_vma offset) { return offset + 0x1000; };
  }
  ~Machine() { dwarf_eval_context_delete(ctx); }
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  // Runs the expression; the error text when it fails, else "".
  std::string run(const std::vector<unsigned char> &bytes) {
    brix_test::Console console;
    int caught = brix_test::run_caught([&] { dwarf_expr_execute(ctx, bytes.data(), bytes.size()); });
    if (caught == 0)
      return "";
    char *text = report_last_error_text();
    std::string message = text;
    checked_free(text);
    return message;
  }
  std::vector<jorb_vma> stack() const {
    return std::vector<jorb_vma>(ctx->stack, ctx->stack + ctx->stack_len);
  }
};

class DwarfExpr : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

TEST_F(DwarfExpr, OperationsLeaveTheirResults) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::vector<jorb_vma> stack;  // bottom first
    int in_reg;
  } cases[] = {
      {{0x35, 0x33, 0x1c}, {2}, 0},                           // lit5 lit3 minus
      {{0x33, 0x35, 0x1c}, {0xfffffffe}, 0},                  // lit3 lit5 minus wraps at 32 bits
      {{0x37, 0x32, 0x1b}, {3}, 0},                           // lit7 lit2 div
      {{0x31, 0x32, 0x33, 0x17}, {3, 1, 2}, 0},               // rot: the top goes third
      {{0x30, 0x28, 0x05, 0x00}, {}, 0},                      // lit0 bra pops and falls through
      {{0x55}, {5}, 1},                                       // reg5 alone names a register
      {{0x08, 0x80, 0x94, 0x01}, {0x80}, 0},                  // deref_size 1 of a byte 0x80
      {{0x75, 0x7c}, {105 - 4}, 0},                           // breg5 -4
      {{0x91, 0x74}, {106 - 12}, 0},                          // fbreg -12, frame base reg6
      {{0x08, 0xff, 0x09, 0xff, 0x1a}, {0xff}, 0},            // const1u 255, const1s -1, and
      {{0x38, 0x20}, {0xfffffff7}, 0},                        // lit8 not
      {{0x10, 0x81, 0x01, 0x23, 0x03}, {132}, 0},             // constu 129 plus_uconst 3
      {{0x3f, 0x31, 0x25}, {7}, 0},                           // lit15 lit1 shr
      {{0x30, 0x2f, 0x00, 0x01, 0x31, 0x32}, {0, 2}, 0},      // skip (big-endian) over lit1
      {{0x34, 0x33, 0x2a}, {1}, 0},                           // lit4 lit3 ge
      {{0x31, 0xe0}, {0x1001}, 0},                            // push_tls_address
  };
  for (const Case &c : cases) {
    Machine m;
    EXPECT_EQ(m.run(c.bytes), "") << int(c.bytes[0]);
    EXPECT_EQ(m.stack(), c.stack) << int(c.bytes[0]);
    EXPECT_EQ(m.ctx->in_reg, c.in_reg) << int(c.bytes[0]);
  }
}

TEST_F(DwarfExpr, ErrorsNameTheProblem) {
  struct Case {
    std::vector<unsigned char> bytes;
    const char *error;
  } cases[] = {
      {{0x13}, "dwarf expression stack underflow"},
      {{0x12}, "Asked for position 0 of stack, stack only has 0 elements on it\n"},
      {{0x55, 0x31},
       "DWARF-2 expression error: DW_OP_reg operations must be used either alone or in "
       "conjuction with DW_OP_piece."},
      {{0x55, 0x93, 0x04}, "Unhandled dwarf expression opcode"},
      {{0x16}, "Unhandled dwarf expression opcode"},
      {{0x10, 0x80}, "read_uleb128: Corrupted DWARF expression."},
      {{0x11, 0xff}, "read_sleb128: Corrupted DWARF expression."},
      {{0x31, 0x32, 0x17}, "Not enough elements for DW_OP_rot. Need 3, have 2\n"},
      {{0x31, 0x30, 0x1b}, "Division by zero"},
      // Operands that would be read beyond the expression.
      {{0x03, 0x00, 0x01}, "DWARF expression operand runs past its end."},
      {{0x0c, 0x01}, "DWARF expression operand runs past its end."},
      {{0x15}, "DWARF expression operand runs past its end."},
      // Sizes an address cannot hold, and branches before the start.
      {{0x30, 0x94, 0x08}, "DWARF expression error: DW_OP_deref_size of 8 bytes."},
      {{0x2f, 0xf0, 0xff}, "DWARF expression error: branch before the start of the expression."},
  };
  for (const Case &c : cases) {
    Machine m;
    EXPECT_EQ(m.run(c.bytes), c.error) << int(c.bytes[0]);
  }
}

TEST_F(DwarfExpr, FrameBaseThatUsesItselfIsCutOff) {
  Machine m;
  m.frame_base = {0x91, 0x00};  // the frame base is itself fbreg 0
  EXPECT_EQ(m.run({0x91, 0x08}), "DWARF expression error: frame base uses DW_OP_fbreg too deeply.");
}

TEST_F(DwarfExpr, StackGrowsPastTenEntries) {
  Machine m;
  EXPECT_EQ(m.ctx->stack_allocated, 10);
  std::vector<unsigned char> eleven(11, 0x31);
  EXPECT_EQ(m.run(eleven), "");
  EXPECT_EQ(m.ctx->stack_len, 11);
  EXPECT_EQ(m.ctx->stack_allocated, 21);
}

TEST_F(DwarfExpr, LebReadsStopAtTheEnd) {
  brix_test::Console console;
  const unsigned char bytes[] = {0xe5, 0x8e, 0x26, 0x7f};
  std::uint64_t u = 0;
  std::int64_t s = 0;
  EXPECT_EQ(read_uleb128(bytes, bytes + 3, &u), bytes + 3);
  EXPECT_EQ(u, 624485u);
  EXPECT_EQ(read_sleb128(bytes + 3, bytes + 4, &s), bytes + 4);
  EXPECT_EQ(s, -1);
  EXPECT_NE(brix_test::run_caught([&] { read_uleb128(bytes, bytes + 2, &u); }), 0);
}

}  // namespace
