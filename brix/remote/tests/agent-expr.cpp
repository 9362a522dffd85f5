// Agent-expression bytecode: the constants and operands emitted, the
// listing, and the analysis of stack heights, registers and defects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/remote/ax.h"
#include "brix/tests/harness.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the first len bytes rather than the whole of buf, so storage beyond the emitted code
// never enters a comparison.
Bytes bytes_of(const agent_expr_buf *x) { return Bytes(x->buf.begin(), x->buf.begin() + x->len); }

// Pushes each byte through agent_emit_op with a cast, so operand bytes and invalid opcodes go in
// unchanged and malformed code can be built. The caller frees the result.
agent_expr_buf *from_bytes(const Bytes &bytes) {
  agent_expr_buf *x = agent_expr_new(0);
  for (unsigned char b : bytes)
    agent_emit_op(x, agent_op(b));
  return x;
}

class AgentExpr : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  brix_test::Console console;
};

TEST_F(AgentExpr, ConstantsTakeTheShortestForm) {
  struct Case {
    std::int64_t value;
    Bytes code;
  };
  // Constants are pushed zero-extended, so 200 fits const8 alone, while a negative value needs a
  // following ext (0x16) with the width. The width must hold the sign bit: -128 is 0x80 in 8 bits,
  // but -129 needs 16 bits and becomes 0xFF7F. The 64-bit form fills the whole stack slot and
  // needs no ext.
  const Case cases[] = {
      {0, {0x22, 0}},
      {200, {0x22, 200}},
      {255, {0x22, 255}},
      {256, {0x23, 1, 0}},
      {-1, {0x22, 0xFF, 0x16, 8}},
      {-100, {0x22, 156, 0x16, 8}},
      {-128, {0x22, 0x80, 0x16, 8}},
      {-129, {0x23, 0xFF, 0x7F, 0x16, 16}},
      {-200, {0x23, 0xFF, 0x38, 0x16, 16}},
      {65536, {0x24, 0, 1, 0, 0}},
      {std::int64_t(1) << 40, {0x25, 0, 0, 1, 0, 0, 0, 0, 0}},
      {-(std::int64_t(1) << 40), {0x25, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    agent_expr_buf *x = agent_expr_new(0);
    agent_emit_const(x, c.value);
    EXPECT_EQ(bytes_of(x), c.code) << c.value;
    agent_expr_free(x);
  }
}

TEST_F(AgentExpr, OperandsAndTheirLimits) {
  agent_expr_buf *x = agent_expr_new(0x1000);
  ax_reg(x, 0x1234);
  ax_ext(x, 16);
  ax_zero_ext(x, 8);
  ax_trace_quick(x, 4);
  int patch = ax_goto(x, aop_if_goto);
  agent_emit_op(x, aop_end);
  // The if_goto opcode sits at offset 9 with its two operand bytes at 10 and 11. After the end
  // opcode len is 13, so the target is 12, the end itself.
  ax_label(x, patch, x->len - 1);
  EXPECT_EQ(bytes_of(x), (Bytes{0x26, 0x12, 0x34, 0x16, 16, 0x2A, 8, 0x0D, 4, 0x20, 0, 12, 0x27}));
  EXPECT_EQ(x->scope, 0x1000u);
  struct Case {
    void (*emit)(agent_expr_buf *);
    const char *error;
  };
  // The first three values are one past what their operand holds: two bytes for a register number,
  // one for a bit count or quick-trace size. The label target 0xFFFF is refused although it would
  // fit in two bytes.
  const Case cases[] = {
      {[](agent_expr_buf *b) { ax_reg(b, 0x10000); },
       "BRIX bug: ax-general (ax_reg): register number out of range"},
      {[](agent_expr_buf *b) { ax_ext(b, 256); },
       "BRIX bug: ax-general (generic_ext): bit count out of range"},
      {[](agent_expr_buf *b) { ax_trace_quick(b, 256); },
       "BRIX bug: ax-general (ax_trace_quick): size out of range for trace_quick"},
      {[](agent_expr_buf *b) { ax_label(b, 0, 0xFFFF); },
       "BRIX bug: ax-general (ax_label): label target out of range"},
  };
  for (const Case &c : cases) {
    // Reading the stream empties it, so the search below sees only the message of this case.
    console.err();
    EXPECT_NE(brix_test::run_caught([&] { c.emit(x); }), 0);
    EXPECT_NE(console.err().find(c.error), std::string::npos) << c.error;
  }
  agent_expr_free(x);
}

TEST_F(AgentExpr, Listing) {
  struct Case {
    Bytes code;
    std::string text;
  };
  // A bad opcode takes up one byte and the listing goes on with the next, whereas a truncated
  // operand ends it. Operands are big-endian: 01 00 after reg prints as 256.
  const Case cases[] = {
      {{0x22, 0x05, 0x27}, "  0  const8 5\n  2  end\n"},
      {{0x23}, "  0  <incomplete opcode const16>\n"},
      {{0x31, 0x00, 0x2C, 0x27}, "  0  <bad opcode 31>\n  1  <bad opcode 00>\n"
                                 "  2  <bad opcode 2c>\n  3  end\n"},
      {{0x26, 0x01, 0x00, 0x30, 0x00, 0x10, 0x25, 0, 0, 0, 0, 0, 0, 1, 0},
       "  0  reg 256\n  3  trace16 16\n  6  const64 256\n"},
  };
  for (const Case &c : cases) {
    agent_expr_buf *x = from_bytes(c.code);
    console.out();
    ax_disassemble(console.out_stream(), x);
    EXPECT_EQ(console.out(), c.text);
    agent_expr_free(x);
  }
}

TEST_F(AgentExpr, Analysis) {
  struct Case {
    Bytes code;
    int defect, end, top, bottom, widest;
    Bytes mask;
  };
  // Heights are relative to the start, so a pop on an empty stack gives -1 and is no defect. The
  // widest figure is in bits and counts constants too: the last row fetches nothing and still
  // gives 8. Register n is bit n % 8 of mask byte n / 8, so registers 2 and 9 give 0x04, 0x02.
  const Case cases[] = {
      // reg 9, reg 2, add, end
      {{0x26, 0, 9, 0x26, 0, 2, 0x02, 0x27}, 0, 1, 2, 0, 0, {0x04, 0x02}},
      {{0x29, 0x27}, 0, -1, 0, -1, 0, {0}},
      {{0x22, 1, 0x19, 0x17, 0x27}, 0, 1, 1, 0, 32, {0}},
      // if_goto into the middle of a const16
      {{0x22, 1, 0x20, 0, 6, 0x23, 0, 1, 0x27}, 3, 0, 0, 0, 0, {}},
      {{0x22, 1, 0x20, 0, 9, 0x27}, 3, 0, 0, 0, 0, {}},  // past the end
      {{0x31}, 1, 0, 0, 0, 0, {}},
      {{0x24, 0, 0}, 2, 0, 0, 0, 0, {}},
      // goto over code nothing jumps to
      {{0x21, 0, 4, 0x28, 0x27}, 5, 0, 0, 0, 0, {}},
      // the two ways to the end arrive with different heights
      {{0x22, 1, 0x20, 0, 7, 0x22, 2, 0x27}, 4, 0, 0, 0, 0, {}},
      // a jump back to the start with one more value on the stack
      {{0x22, 1, 0x22, 1, 0x20, 0, 0, 0x27}, 4, 0, 0, 0, 0, {}},
      // both ways meet with the same height
      {{0x22, 1, 0x20, 0, 10, 0x22, 2, 0x21, 0, 12, 0x22, 3, 0x27}, 0, 1, 1, 0, 8, {0}},
  };
  for (const Case &c : cases) {
    agent_expr_buf *x = from_bytes(c.code);
    agent_expr_report r;
    ax_analyse(x, &r);
    EXPECT_EQ(r.defect, c.defect) << testing::PrintToString(c.code);
    // The heights, width and mask are compared only for code without a defect.
    if (c.defect == 0) {
      EXPECT_EQ(r.end_height, c.end);
      EXPECT_EQ(r.top_height, c.top);
      EXPECT_EQ(r.bottom_height, c.bottom);
      EXPECT_EQ(r.widest_fetch, c.widest);
      EXPECT_EQ(r.register_mask, c.mask);
      // The length is counted in bytes, and code that names no register still has a mask of one
      // zero byte.
      EXPECT_EQ(r.register_mask_length, int(c.mask.size()));
    }
    agent_expr_free(x);
  }
}

}  // namespace
