// MIPS16 disassembly: plain and extended instructions, jal/jalx, branches and
// pc-relative operands (also in delay slots), entry/exit lists and the
// instruction information.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "opcodes/mips.h"
#include "opcodes/tests/dis-capture.h"

namespace {

using opcodes_test::Capture;

struct Case {
  std::vector<std::uint16_t> halves;  // from `base` on
  jorb_vma at;                        // where to disassemble
  const char *text;
  int length;
  disasm_insn_kind kind;
  int data_size;
};

constexpr jorb_vma base = 0x400000;

void run_cases(const Case *cases, size_t n, jorb_endian order) {
  for (size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    Capture cap(order, jorb_mach_mips16);
    cap.symbols = {{base, "start"}};
    cap.set_halfwords(base, c.halves);
    EXPECT_EQ(cap.one(c.at), c.length) << c.text;
    EXPECT_EQ(cap.text, c.text);
    EXPECT_EQ(cap.ctx.insn_kind, c.kind) << c.text;
    EXPECT_EQ(cap.ctx.operand_size, c.data_size) << c.text;
    EXPECT_EQ(cap.ctx.chunk_bytes, 2) << c.text;
  }
}

const auto non = disasm_nonbranch, dref = disasm_dref;

TEST(Mips16Dis, PlainAndExtendedImmediates) {
  const Case cases[] = {
      {{0x6500}, base, "nop", 2, non, 0},
      {{0x4A05}, base, "addiu\tv0,5", 2, non, 0},
      {{0x4AFF}, base, "addiu\tv0,-1", 2, non, 0},
      // A prefix supplies the high bits; the value is then 16 bits wide.
      {{0xF222, 0x4A14}, base, "addiu\tv0,4660", 4, non, 0},
      {{0xF7FF, 0x4A1E}, base, "addiu\tv0,-2", 4, non, 0},
      {{0x4444}, base, "addiu\tv0,a0,4", 2, non, 0},
      {{0xF232, 0x4444}, base, "addiu\tv0,a0,4660", 4, non, 0},
      {{0xF7FF, 0x444F}, base, "addiu\tv0,a0,-1", 4, non, 0},
      {{0x72C8}, base, "cmpi\tv0,200", 2, non, 0},
      {{0xF7FF, 0x721F}, base, "cmpi\tv0,65535", 4, non, 0},
      {{0xFD5F}, base, "daddiu\tv0,-1", 2, non, 0},
      // Shift amounts: 0 means 8 unextended; extended they are plain.
      {{0x3280}, base, "sll\tv0,a0,8", 2, non, 0},
      {{0xF500, 0x3280}, base, "sll\tv0,a0,20", 4, non, 0},
      // A second register equal to the first is left out.
      {{0x324C}, base, "sll\tv0,3", 2, non, 0},
      {{0xE28D}, base, "addu\tv1,v0,a0", 2, non, 0},
      {{0xE289}, base, "addu\tv0,a0", 2, non, 0},
      {{0x651A}, base, "move\tt8,v0", 2, non, 0},
      {{0x6759}, base, "move\tv0,t9", 2, non, 0},
      {{0x8583}, base, "lb\ta0,3(a1)", 2, dref, 1},
      {{0x9D81}, base, "lw\ta0,4(a1)", 2, dref, 4},
      {{0x9202}, base, "lw\tv0,8(sp)", 2, dref, 4},
      {{0x6201}, base, "sw\tra,4(sp)", 2, dref, 4},
      {{0xEAA9}, base, "entry\ta0-a1,s0-s1,ra", 2, non, 0},
      {{0xED69}, base, "exit\ts0,ra,$f0", 2, non, 0},
      {{0xE8C9}, base, "entry\t??", 2, non, 0},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

TEST(Mips16Dis, JumpsBranchesAndPcRelative) {
  const auto br = disasm_branch, cbr = disasm_condbranch, jsr = disasm_jsr;
  const Case cases[] = {
      {{0x1A00, 0x0040}, base, "jal\t0x400100 <start+0x100>", 4, jsr, 0},
      {{0x1E00, 0x0040}, base, "jalx\t0x400100 <start+0x100>", 4, jsr, 0},
      {{0xE820}, base, "jr\tra", 2, br, 0},
      {{0xEA40}, base, "jalr\tv0", 2, br, 0},
      // Branch offsets count halfwords from the instruction that follows.
      {{0x6500, 0x17FF}, base + 2, "b\t0x400002 <start+0x2>", 2, br, 0},
      {{0x2204}, base, "beqz\tv0,0x40000a <start+0xa>", 2, cbr, 0},
      {{0x6010}, base, "bteqz\t0x400022 <start+0x22>", 2, cbr, 0},
      {{0xF100, 0x1000}, base, "b\t0x400204 <start+0x204>", 4, br, 0},
      // pc-relative loads and address computations take the instruction's own
      // address, or that of the jump whose delay slot they fill.
      {{0x6500, 0x6500, 0xB203}, base + 4, "lw\tv0,0x400010 <start+0x10>", 2, dref, 4},
      {{0x6500, 0x6500, 0x0A01}, base + 4, "la\tv0,0x400008 <start+0x8>", 2, dref, 4},
      {{0x1A00, 0x0040, 0x0A01}, base + 4, "la\tv0,0x400004 <start+0x4>", 2, dref, 4},
      {{0x6500, 0xE820, 0x0A01}, base + 4, "la\tv0,0x400004 <start+0x4>", 2, dref, 4},
      // Extended, the base is the prefix's address and the value is not
      // scaled.
      {{0xF000, 0xB201}, base, "lw\tv0,0x400001 <start+0x1>", 4, dref, 4},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

TEST(Mips16Dis, ExtendPrefixesWithoutInstruction) {
  const auto ni = disasm_noninsn;
  const Case cases[] = {
      // Two prefixes: the first is reported alone.
      {{0xF123, 0xF456}, base, "extend 0x123", 2, ni, 0},
      // A jal cannot be extended.
      {{0xF123, 0x1800, 0x0000}, base, "extend 0x123", 2, ni, 0},
      {{0xE801}, base, "0xe801", 2, ni, 0},
      {{0xF123, 0xE801}, base, "0xf1230xe801", 4, ni, 0},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_LITTLE);
}

TEST(Mips16Dis, BigEndianHalfwords) {
  const Case cases[] = {
      {{0xF222, 0x4A14}, base, "addiu\tv0,4660", 4, non, 0},
      {{0x1A00, 0x0040}, base, "jal\t0x400100 <start+0x100>", 4, disasm_jsr, 0},
  };
  run_cases(cases, sizeof cases / sizeof cases[0], JORB_ENDIAN_BIG);
}

TEST(Mips16Dis, DelaySlotsOfJumps) {
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mips16);
  cap.set_halfwords(base, {0x1A00, 0x0040, 0xEA40});
  cap.one(base);
  EXPECT_EQ(cap.ctx.delay_slots, 1);
  EXPECT_EQ(cap.ctx.target_address, 0x400100u);
  cap.one(base + 4);
  EXPECT_EQ(cap.ctx.delay_slots, 1);
  cap.set_halfwords(base, {0x1000});
  cap.one(base);
  EXPECT_EQ(cap.ctx.delay_slots, 0);
}

// An odd address selects MIPS16 code whatever the machine.
TEST(Mips16Dis, OddAddressSelectsMips16) {
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mipsisa32);
  cap.set_halfwords(base + 1, {0x6500, 0x4A05});
  EXPECT_EQ(cap.one(base + 1), 2);
  EXPECT_EQ(cap.text, "nop");
  EXPECT_EQ(cap.one(base + 3), 2);
  EXPECT_EQ(cap.text, "addiu\tv0,5");
}

TEST(Mips16Dis, UnreadableHalfwords) {
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mips16);
  cap.set_halfwords(base, {0xF123});
  EXPECT_EQ(cap.one(base), -1);
  EXPECT_EQ(cap.text, "extend 0x123Address 0x400002 is out of bounds.\n");
  EXPECT_EQ(cap.one(base + 2), -1);
  EXPECT_EQ(cap.text, "Address 0x400002 is out of bounds.\n");
  // A jal whose second half is missing still prints, from the first half.
  cap.set_halfwords(base, {0x1A00});
  EXPECT_EQ(cap.one(base), 2);
  EXPECT_EQ(cap.text, "jal\t0x400000");
}

// The register names of the fixed operands follow the name options.
TEST(Mips16Dis, NameOptions) {
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mips16);
  cap.ctx.printer_options = "gpr-names=numeric";
  cap.set_halfwords(base, {0x6201});
  cap.one(base);
  EXPECT_EQ(cap.text, "sw\t$31,4($29)");
  cap.set_halfwords(base, {0xEAA9});
  cap.one(base);
  EXPECT_EQ(cap.text, "entry\t$4-$5,$16-$17,$31");
}

}  // namespace

namespace {

// A table with a letter the printer does not know ends the program after
// the message: what follows the broken operand cannot be trusted.
int print_to_stream(void *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = std::vfprintf(static_cast<std::FILE *>(stream), format, ap);
  va_end(ap);
  return n;
}

void print_to_stderr_and_disassemble_odd() {
  static const mips_opcode_entry table[] = {
      {"odd", "x,!,y", 0x0000, 0xF800, 0, 0},
  };
  mips16_opcodes = table;
  mips16_num_opcodes = 1;
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mips16);
  cap.ctx.out_stream = stderr;
  cap.ctx.print_fn = print_to_stream;
  cap.set_halfwords(base, {0x0240});
  cap.one(base);
}

TEST(Mips16DisDeathTest, UnknownLetterOfABrokenTableEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(print_to_stderr_and_disassemble_odd(), ::testing::ExitedWithCode(1),
              "odd.v0,# internal disassembler error, unrecognised modifier \\(!\\)");
  // The real table is untouched in this process.
  Capture cap(JORB_ENDIAN_LITTLE, jorb_mach_mips16);
  cap.set_halfwords(base, {0x0240});
  cap.one(base);
  EXPECT_EQ(cap.text, "addiu\tv0,sp,256");
}

}  // namespace
