// v850-as on random statements: mnemonics of the table with operands drawn
// from every kind (registers, lists, operators, odd and huge numbers,
// labels, junk) and lines of random bytes.  The assembler may refuse them
// but must end with status 0 or 1, never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "opcodes/v850.h"
#include "zask/tests/v850-support.h"

namespace {

using namespace v850_test;

// Each entry becomes one operand as it stands, so lone brackets and half-written lists reach the
// parser unbalanced. Draws go by index, so adding or moving an entry changes the program each seed
// yields.
const char *const pieces[] = {
    "r0",      "r1",        "r31",     "sp",         "ep",      "lp",          "zero",     "psw",      "ctbp",
    "bpc",     "99",        "eipc",    "nz",         "sa",      "gt",          "0",        "-1",       "31",
    "-16",     "32767",     "-32769",  "0x7fffffff", "0xffffffff", "0x80000000", "255",   "-257",     "3",
    "lab",     "lab+4",     "ext",     "ext-lab",    ".",       "hi(ext)",     "lo(lab)",  "hi0(ext)", "hilo(ext)",
    "sdaoff(v)", "zdaoff(v)", "tdaoff(v)", "ctoff(f)", "(lo(ext))", "{r20-r24, lp}", "{}", "{r0}", "{psw}",
    "{r20-}",  "{r29-r20}", "0x10000", "[r5]",       "10[ep]",  "-4[gp]",      "(",        ")",        "[",
    "]",       ",",         "\"s\"",   "1.5",        "'a",      "~0",          "1<<31",    "lab-.",    "{",
};

// Some entries are cut short or malformed on purpose, such as ".tcomm x," and ".float 1.5e".
// "lab:" repeats the label that opens every source, so drawing it gives a duplicate definition.
const char *const directives[] = {
    ".sdata",  ".tdata 3",     ".zbss",         ".rozdata",      ".call_table_text",  ".scomm c1, 8, 4",
    ".zcomm",  ".tcomm x,",    ".local q",      ".scomm q, 12, 3", ".longcall ext",   ".longjump lab+2",
    ".offset 4", ".offset -4", ".word sdaoff(v), lo(ext)", ".hword hi(lab)", ".byte ctoff(f)",
    ".v850e",  ".v850",        ".align 2",      ".float 1.5e",   ".double 0", ".bss 1", "lab:",  "ext2 = lab + 2",
};

// Takes the generator by reference so that each call moves it on; a copy would make all the lines
// of a program the same.
std::string random_line(std::mt19937 &rng) {
  std::uniform_int_distribution<int> kind(0, 9);
  // One line in ten is a directive, one in ten is random bytes, and the other eight are
  // instructions.
  switch (kind(rng)) {
    case 0: {
      std::uniform_int_distribution<std::size_t> d(0, std::size(directives) - 1);
      return directives[d(rng)];
    }
    case 1: {
      // Zero is left out, and a drawn newline is dropped below, so the result stays one line but
      // may be shorter than the drawn length.
      std::uniform_int_distribution<int> len(0, 40), byte(1, 126);
      std::string s;
      for (int n = len(rng); n > 0; --n) {
        char c = static_cast<char>(byte(rng));
        if (c != '\n') s += c;
      }
      return s;
    }
    default: {
      // Both bounds are inclusive. The table's closing row has a null name, which must stay out of
      // range because the name goes into a std::string.
      std::uniform_int_distribution<int> row(0, v850_opcode_count - 1), count(0, 4);
      std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
      std::string s = v850_opcode_table[row(rng)].name;
      const int n = count(rng);
      // The operand count ignores what the row expects: with n = 2 a line may read "mov r1,
      // lab+4".
      for (int i = 0; i < n; ++i) s += std::string(i == 0 ? " " : ", ") + pieces[piece(rng)];
      return s;
    }
  }
}

TEST(V850AsFuzz, RandomStatementsNeverCrashTheAssembler) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::string source = "lab:\n";
    for (int i = 0; i < 200; ++i) source += "\t" + random_line(rng) + "\n";
    ScratchDir dir;
    // V850_FUZZ_KEEP=PREFIX keeps each source as PREFIX<seed>.s for a rerun.
    if (const char *keep = std::getenv("V850_FUZZ_KEEP")) std::ofstream(std::string(keep) + std::to_string(seed) + ".s") << source;
    // The second run lacks -mv850e, so V850E-only rows are refused there unless a .v850e line came
    // earlier.
    for (const char *option : {"-mv850e", "-mrelax"}) {
      RunResult r = assemble(dir, source, {option, "-Z"});
      ASSERT_FALSE(r.timed_out) << "seed " << seed;
      EXPECT_EQ(r.signal, 0) << "seed " << seed << "\n" << r.err;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "seed " << seed << "\n" << r.err;
      // UBSan can report and let the program finish with a normal status, so its text is searched
      // for as well.
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << "seed " << seed << "\n" << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << "seed " << seed << "\n" << r.err;
    }
  }
}

}  // namespace
