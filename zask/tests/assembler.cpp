// End-to-end tests of the assembler core through the test back end: section
// bytes, relocations and symbols read back with llvm-readobj, line tables
// with llvm-dwarfdump, messages, listings and the dependency file.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/run.h"
#include "zask/tests/core-support.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;
using core_test::section_hex;
using core_test::tool;

const std::string assembler = std::string(TESK_BIN_DIR) + "/zask-test-as";

// Outcome of one run. object holds the path passed to -o, not the file's contents, so it is set
// even when the run fails and no such file exists.
struct Assembled {
  RunResult result;
  std::string object;
};

// Writes SOURCE to t.s in DIR and assembles it to t.o there. The names are fixed, so a second call
// with the same directory overwrites the first source; tests that need both results use two
// directories.
Assembled assemble(const ScratchDir &dir, const std::string &source, std::vector<std::string> extra = {}) {
  std::string src = dir.write("t.s", source);
  std::string obj = dir.file("t.o");
  std::vector<std::string> args = {"-o", obj};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(src);
  tesk_testing::RunOptions opts;
  // Running inside the scratch directory lets relative names resolve there: .include "inc.s" finds
  // its file and an option such as --MD t.d leaves its output where the test reads it.
  opts.cwd = dir.path();
  return {run(assembler, args, opts), obj};
}

// Each case is assembled alone in .data and compared as little-endian hex. A value:count operand
// repeats the value, so .short 0x1234:2 gives 3412 twice. In .p2align 4,,3 the 15 bytes of padding
// needed after the first byte exceed the limit of 3, so none are put in and 02 follows directly.
// In the last case 0: is at offset 0 and the two 1: labels at 1 and 3, so 1f-0b is 3 and 1b-0b is
// 1.
TEST(Assembler, DataDirectivesGiveTheirBytes) {
  struct Case {
    const char *source;
    // Expected leading bytes, two digits each; bytes after them are not compared.
    const char *hex;
  } cases[] = {
      {".byte 1:3, 2", "01010102"},
      {".short 0x1234:2, 5:1", "341234120500"},
      {".long 0x11223344:3", "443322114433221144332211"},
      {".byte -1", "ff"},
      {".short 0x8000", "0080"},
      {".long 0x11223344", "44332211"},
      {".quad 0x123456789", "8967452301000000"},
      {".octa 1", "01000000000000000000000000000000"},
      {".ascii \"ab\"", "6162"},
      {".asciz \"a\"", "6100"},
      {".string \"a\\x41\\101\"", "61414100"},
      {".uleb128 300", "ac02"},
      {".sleb128 -2", "7e"},
      {".float 0.1", "cdcccc3d"},
      {".double 1.0", "000000000000f03f"},
      {".single 1.4e-45", "01000000"},
      {".float nan", "ffffff7f"},
      {".dcb.s 2,:3f800000", "0000803f0000803f"},
      {".fill 2,3,0x123456", "563412563412"},
      {".space 3,0x7", "070707"},
      {".byte 1\n.p2align 2", "01000000"},
      {".byte 1\n.balign 4,0xaa", "01aaaaaa"},
      {".byte 1\n.p2align 4,,3\n.byte 2", "0102"},
      {".byte 1\n.org 4\n.byte 2", "0100000002"},
      {"x = 5\n.byte x", "05"},
      {".set y, 3*4\n.byte y", "0c"},
      {"0: .byte 0\n1: .byte 1f-0b, 1b-0b\n1:", "000301"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    Assembled a = assemble(dir, std::string(" .data\n") + c.source + "\n");
    EXPECT_EQ(a.result.status, 0) << c.source << "\n" << a.result.err;
    std::string hex = section_hex(a.object, ".data");
    // The section's size is rounded to its alignment; compare the bytes asked for.
    EXPECT_EQ(hex.substr(0, std::string(c.hex).size()), c.hex) << c.source;
  }
}

// The operators do not rank as in C: << binds tighter than +, so 1 << 2 + 1 is 4 + 1 = 5 and not
// 8. A true comparison gives -1 while && gives 1, and >> shifts in zeros, so -8 >> 1 is
// 0x7ffffffffffffffc. The edge cases fix that the lowest 64-bit value divided by -1 wraps to
// itself, that a shift by 70 gives 0, and that leading zeros do not make a 17-digit number too
// large.
TEST(Assembler, ExpressionsFoldWithTheirPrecedence) {
  struct Case {
    const char *expr;
    const char *hex;
  } cases[] = {
      {"1 + 2 | 4", "0700000000000000"},
      {"1 << 2 + 1", "0500000000000000"},
      {"2 * 3 << 1", "0c00000000000000"},
      {"1 + 1 == 2", "ffffffffffffffff"},
      {"2 && 3", "0100000000000000"},
      {"-8 >> 1", "fcffffffffffff7f"},
      {"0b101", "0500000000000000"},
      {"'A", "4100000000000000"},
      {"(-0x7fffffffffffffff-1) / -1", "0000000000000080"},
      {"(-0x7fffffffffffffff-1) % -1", "0000000000000000"},
      {"1 << 70", "0000000000000000"},
      {"0x00000000000000001", "0100000000000000"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    Assembled a = assemble(dir, std::string(" .data\n .quad ") + c.expr + "\n");
    EXPECT_EQ(a.result.status, 0) << c.expr << "\n" << a.result.err;
    // Sixteen digits are the eight bytes of the one .quad.
    EXPECT_EQ(section_hex(a.object, ".data").substr(0, 16), c.hex) << c.expr;
  }
}

// Each construct adds its own bytes, so a wrong digit in the result points at what broke; 0xee and
// 0xdd mark branches that must not be assembled. The second .elseif 1 is skipped because an
// earlier branch was taken. The .exitm sits inside an open .if, which has to be closed along with
// the macro or the run would end with an unterminated conditional.
TEST(Assembler, MacrosRepetitionsAndConditionals) {
  ScratchDir dir;
  Assembled a = assemble(dir, R"( .data
 .macro sum a, b=2
 .byte \a+\b
 .endm
 sum 1
 sum b=5, a=1
 .irp r, 1,2,3
 .byte \r
 .endr
 .irpc c, 45
 .byte \c
 .endr
 .rept 2
 .byte 9
 .endr
 .if 0
 .byte 0xee
 .elseif 1
 .byte 0x77
 .elseif 1
 .byte 0x66
 .else
 .byte 0xdd
 .endif
 .ifdef nothing
 .byte 0xee
 .endif
 .macro once
 .if 1
 .byte 0x55
 .exitm
 .endif
 .byte 0xee
 .endm
 once
 .purgem SUM
 .ifc a,a
 .byte 0x44
 .endif
)");
  EXPECT_EQ(a.result.status, 0) << a.result.err;
  // In order: sum gives 1+2=03 and 1+5=06, .irp 01 02 03, .irpc 04 05, .rept 09 09, .elseif 77,
  // once 55 and .ifc 44.
  EXPECT_EQ(section_hex(a.object, ".data").substr(0, 24), "0306010203040509097755" "44");
}

// An error inside a macro is reported where the macro is called: .err stands on the fourth line of
// t.s but is reported at the sixth, where m is used. The included file appears under the name
// given to .include, the main one under the path from the command line. sum is unknown here
// because macros do not carry over from another run.
TEST(Assembler, MessagesNameTheFileAndLine) {
  ScratchDir dir;
  dir.write("inc.s", " .byte 1\n .bogus\n");
  Assembled a = assemble(dir, R"( .data
 .include "inc.s"
 .macro m
 .err
 .endm
 m
 sum 1,2
 .if 1
)");
  EXPECT_EQ(a.result.status, 1);
  // The heading names the file of the first message.
  EXPECT_TEXT(std::string("inc.s: Assembler messages:\n") +
                  "inc.s:2: Error: unknown pseudo-op: `.bogus'\n" +
                  dir.file("t.s") + ":6: Error: .err encountered\n" +
                  dir.file("t.s") + ":7: Error: unknown opcode `sum'\n" +
                  dir.file("t.s") + ":7: Error: junk at end of line: `1,2'\n" +
                  dir.file("t.s") + ":8: Error: end of file inside conditional\n" +
                  dir.file("t.s") + ":8: Error: here is the start of the unterminated conditional\n",
              a.result.err);
  EXPECT_FALSE(std::ifstream(a.object).good()) << "no object after errors";
}

// With -M the text a directive's operands leave on its line is a comment;
// without it the same text is junk, each line warned about.
TEST(Assembler, MriCommentFields) {
  const std::string source =
      " .data\n"
      " .byte 1, 2 two bytes\n"
      " .space 2 and a gap\n"
      " .ascii \"ab\" text\n"
      " .byte 3\n"
      " .fill 2, 1, 9 filler\n";
  // The -M run must be silent as well as succeed, which is why its whole error output is compared
  // with the empty string.
  ScratchDir dir;
  Assembled a = assemble(dir, source, {"-M"});
  EXPECT_EQ(a.result.status, 0) << a.result.err;
  EXPECT_EQ(a.result.err, "");
  // The odd byte before .fill is evened out, as MRI data wants.
  EXPECT_EQ(section_hex(a.object, ".data"), "01020000616203000909");

  ScratchDir plain;
  Assembled b = assemble(plain, source);
  EXPECT_EQ(b.result.status, 0) << b.result.err;
  // The .byte 3 line has no trailing text and so is not in this list. The warnings leave the
  // status at 0.
  for (const char *line : {":2: Warning: rest of line ignored; first ignored character is `t'",
                           ":3: Warning: rest of line ignored; first ignored character is `a'",
                           ":4: Warning: rest of line ignored; first ignored character is `t'",
                           ":6: Warning: rest of line ignored; first ignored character is `f'"})
    EXPECT_NE(b.result.err.find(plain.file("t.s") + line), std::string::npos) << b.result.err;
  // The same bytes as with -M, less the 00 between 03 and 09 09.
  EXPECT_EQ(section_hex(b.object, ".data"), "010200006162030909");
}

// The output name is that of an existing file and the listing option is invalid. The run must stop
// without emptying or removing that file, so its contents are read back afterwards.
TEST(Assembler, FatalErrorKeepsAFileTheRunDidNotCreate) {
  ScratchDir dir;
  std::string notes = dir.write("notes.txt", "keep me\n");
  RunResult r = run(assembler, {"-o", notes, "-aq", dir.write("t.s", " nop\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: invalid listing option `q'"), std::string::npos) << r.err;
  EXPECT_EQ(tesk_testing::read_file(notes), "keep me\n");
}

// Layout of .text: nop at 0, .long at 4, br start at 8, br far at 10. start is a local label, so
// the reference to it in .data is made against the section .text, while ext and the weak w keep
// their names.
TEST(Assembler, RelocationsSymbolsAndRelaxation) {
  ScratchDir dir;
  std::string body = " .text\nstart: nop\n .long ext+4\n br start\n br far\n";
  // Forty nops of four bytes put far 160 bytes further on, out of reach of a signed one-byte
  // displacement, and so force the long form.
  for (int i = 0; i < 40; ++i) body += " nop\n";
  body += "far: nop\n .data\n .globl g\ng: .long start\n .weak w\n .long w\n .comm c,8,4\n";
  Assembled a = assemble(dir, body);
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  RunResult r = run(tool("llvm-readobj"), {"-r", "--symbols", a.object});
  EXPECT_NE(r.out.find("0x4 R_MIPS_32 ext"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0x0 R_MIPS_32 .text"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("R_MIPS_32 w"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Name: c ("), std::string::npos) << r.out;
  // The backward branch is short; the one over 160 bytes is long, resolved in place from the end of its field.
  std::string text = section_hex(a.object, ".text");
  // Digit 16 is byte 8. The displacement f6 is -10, counted from the end of the two-byte branch at
  // 10 back to start at 0.
  EXPECT_EQ(text.substr(16, 4), "b0f6");
  // The four-byte field after b1 occupies bytes 11 to 14 and holds 0xa1 = 161. It ends at 15, and
  // far lies at 16 + 160 = 176.
  EXPECT_EQ(text.substr(20, 12), "b1a100000000");
}

TEST(Assembler, DwarfLinesFromLocDirectives) {
  ScratchDir dir;
  Assembled a = assemble(dir, " .file 1 \"a.c\"\n .loc 1 10\n nop\n .loc 1 30\n nop\n nop\n .loc 1 0x7\n");
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  RunResult r = run(tool("llvm-dwarfdump"), {"--debug-line", a.object});
  EXPECT_NE(r.out.find("0x0000000000000000     10      0      1   0             0  is_stmt"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("0x0000000000000004     30      0      1   0             0  is_stmt"), std::string::npos);
  EXPECT_NE(r.out.find("0x000000000000000c     30      0      1   0             0  is_stmt end_sequence"),
            std::string::npos);
  // File numbers start afresh in each run, so number 1 is unassigned here although the source
  // before it defined it.
  Assembled bad = assemble(dir, " .loc 1 10\n .file 0 \"x\"\n");
  EXPECT_NE(bad.result.err.find(":1: Error: unassigned file number 1"), std::string::npos) << bad.result.err;
  EXPECT_NE(bad.result.err.find(":2: Error: file number less than one"), std::string::npos);
}

// The columns are line number, address, bytes and source text. Addresses are in hex and the data
// is not aligned, so the .long after the two-byte .word at 8 starts at 000a. Its second value
// needs a further row, which repeats the line number but neither address nor text.
TEST(Assembler, ListingShowsAddressesAndBytes) {
  ScratchDir dir;
  std::string src = dir.write("l.s", " nop\n insn 5\n .word 0x1122\nlab: .long 0x11223344,7\n");
  RunResult r = run(assembler, {"-aln", "-o", dir.file("l.o"), src});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("   1 0000 00000000 \t nop\n"
              "   2 0004 05000000 \t insn 5\n"
              "   3 0008 2211     \t .word 0x1122\n"
              "   4 000a 44332211 \tlab: .long 0x11223344,7\n"
              "   4      07000000\n",
              r.out);
}

TEST(Assembler, DependencyFileQuotesNamesAndRefusesRuleText) {
  ScratchDir dir;
  dir.write("a b.s", " .byte 1\n");
  dir.write("x$y.s", " .byte 2\n");
  Assembled a = assemble(dir, " .include \"a b.s\"\n .include \"x$y.s\"\n .include \"a b.s\"\n"
                              " .file \"evil\\n\\tall: ; rm -rf x\"\n",
                         {"--MD", "t.d"});
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  std::string dep = tesk_testing::read_file(dir.file("t.d"));
  EXPECT_NE(dep.find("a\\ b.s"), std::string::npos) << dep;
  EXPECT_NE(dep.find("x$$y.s"), std::string::npos) << dep;
  EXPECT_EQ(dep.find("rm -rf"), std::string::npos) << dep;
  // First and last occurrence coincide, so a file included twice appears once.
  EXPECT_EQ(dep.find("a\\ b.s"), dep.rfind("a\\ b.s")) << "listed once";
}

// For a common symbol ELF keeps the alignment in the value field, which is why Value is checked: 3
// is raised to 4 with a warning, and 8 stays as it is.
TEST(Assembler, CommonAlignmentIsAPowerOfTwo) {
  ScratchDir dir;
  Assembled a = assemble(dir, " .comm x,4,3\n .comm y,8,8\n");
  ASSERT_EQ(a.result.status, 0) << a.result.err;
  EXPECT_NE(a.result.err.find("Warning: common alignment 3 is not a power of 2; 4 used"), std::string::npos)
      << a.result.err;
  RunResult r = run(tool("llvm-readobj"), {"--symbols", a.object});
  EXPECT_NE(r.out.find("Name: x (1)\n    Value: 0x4\n    Size: 4"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Value: 0x8\n    Size: 8"), std::string::npos) << r.out;
}

// The source itself is valid, so the failure comes from the option's value.
TEST(Assembler, BadListingWidthIsRefused) {
  ScratchDir dir;
  RunResult r = run(assembler, {"--listing-lhs-width=-5", "-o", dir.file("t.o"), dir.write("t.s", " nop\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Fatal error: invalid value `-5' for --listing-lhs-width"), std::string::npos) << r.err;
}

TEST(Assembler, PartialLastLineIsReported) {
  ScratchDir dir;
  // The source ends without a newline. With -f the unfinished .byte 2 is dropped with a warning.
  Assembled raw = assemble(dir, " .data\n .byte 1\n .byte 2", {"-f"});
  EXPECT_NE(raw.result.err.find("Warning: partial line at end of file ignored"), std::string::npos)
      << raw.result.err;
  // Through the preprocessor the line is completed instead.
  Assembled a = assemble(dir, " .data\n .byte 1\n .byte 2");
  EXPECT_NE(a.result.err.find("Warning: end of file not at end of a line; newline inserted"), std::string::npos)
      << a.result.err;
}

// Feeds random text to the assembler and checks just how it ends, not what it reports. The fixed
// seed repeats the same sources on each run; a change to the alphabet, the word list or the order
// of the draws changes them.
TEST(Assembler, RandomSourceNeverCrashes) {
  std::mt19937 rng(12345);
  const std::string alphabet = " \t\n.:,;#\"'\\()[]+-*/%<>=!&|^~$0123456789abfxLmacroendifrept.byte.word.if.else";
  // Single random characters seldom spell a directive, so whole words are mixed in to reach the
  // code behind them.
  const char *words[] = {".macro", ".endm", ".rept", ".endr", ".irp", ".if", ".endif", ".else", ".byte",
                         ".word",  ".org",  ".space", ".align", ".section", ".fill", ".loc", ".file", "br", "nop",
                         "1:",     "1b",    "1f",     "\"",     ".exitm", ".include", ".incbin", ".comm", ".set"};
  for (int round = 0; round < 40; ++round) {
    std::string src;
    // Between 50 and 449 pieces, about a quarter of them words set off by blanks.
    int n = 50 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      if (rng() % 4 == 0)
        src += std::string(" ") + words[rng() % (sizeof words / sizeof *words)] + " ";
      else
        src += alphabet[rng() % alphabet.size()];
    }
    ScratchDir dir;
    Assembled a = assemble(dir, src + "\n");
    // A nonzero signal means the process was killed, for instance by a segmentation fault. The
    // source is printed so that the case can be repeated by hand.
    EXPECT_EQ(a.result.signal, 0) << src;
    EXPECT_TRUE(a.result.status == 0 || a.result.status == 1) << a.result.status << "\n" << src << "\n"
                                                              << a.result.err;
  }
}

}  // namespace
