// Sources that push the core past what real code does: equates that loop
// or chain deep, brackets nested past the stack, wild file numbers, an
// .incbin of a directory, data in the absolute section, counts that would
// make gigabytes.  Each of the three assemblers answers with one message
// and status 1 (or a clean object), never a crash, a hang, an internal
// error or a message about the object after the real one; what the output
// name held before a failed run is left as it was.
#include <algorithm>

#include "zask/tests/core-support.h"

namespace core_test {
namespace {

struct Case {
  const char *what;
  std::string source;
  const char *message;  // the one error expected; null for a clean run
};

std::string forward_chain(int n) {
  std::string s = "\t.data\n\t.byte a0\n";
  for (int i = 0; i < n; ++i) s += "a" + std::to_string(i) + " = a" + std::to_string(i + 1) + " + 1\n";
  return s + "a" + std::to_string(n) + " = 1\n";
}

std::vector<Case> cases() {
  return {
      {"a loop of two equates", "x = y + 1\ny = x\n\t.data\n\t.byte x\n", "symbol definition loop encountered at `x'"},
      {"an equate of itself", "x = x + 1\n\t.data\n\t.byte x\n", "symbol definition loop encountered at `x'"},
      {"a loop through an operation", "fwd = fwd2*2\nfwd2 = fwd\n\t.data\n\t.byte fwd\n",
       "symbol definition loop encountered at `fwd'"},
      {"a loop not used by data", "fwd = fwd2*2\nfwd2 = fwd\n", "symbol definition loop encountered at `fwd'"},
      {"a loop of three", "x = y\ny = z\nz = x\n\t.data\n\t.byte y\n", "symbol definition loop encountered at `x'"},
      {"a forward chain of 100 equates", forward_chain(100), nullptr},
      {"a forward chain of 5000 equates", forward_chain(5000), "symbol definition nested too deeply at `a"},
      {"100,000 nested brackets",
       "\t.data\n\t.byte " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n",
       "expression nested too deeply"},
      {"100,000 logical nots", "\t.data\n\t.byte " + std::string(100000, '!') + "1\n", "expression nested too deeply"},
      // Too large for a 64-bit build, not a value at all for a 32-bit one.
      {"a file number past 32 bits", "\t.file 4294967296 \"a.c\"\n", "Error: "},
      {"a file number of two thousand million", "\t.file 2147483647 \"a.c\"\n",
       "file number 2147483647 too large"},
      {".incbin of a directory", "\t.incbin \".\"\n", "`.' is not a regular file"},
      {"a stab section of data directives alone", "\t.section .stab\n\t.4byte 1,2,3\n", nullptr},
      {"a section's own symbol set to a value", "\t.data\n.data = 1\n", "attempt to set value of section symbol"},
      {"data in the absolute section", "\t.struct 0\nfield:\t.byte 1\n", "attempt to store value in absolute section"},
      {"a repeat count of 2^31 - 1", "\t.rept 0x7fffffff\n\t.byte 1\n\t.endr\n", "repeat count 2147483647 too large"},
      {"a fill of 16 GiB", "\t.data\n\t.fill 0x7fffffff,8,1\n", "section .data "},
      {"a space of 2 GiB", "\t.data\n\t.space 0x7fffffff\n", "section .data "},
      // Items that are not bytes: a constant one is repeated as a fill, not
      // stored 2^31 times; one that needs a relocation is refused up front.
      {"2^31 - 1 constant items of 12 bytes", "\t.data\n\t.ds.p 0x7fffffff,-4\n", "section .data "},
      {"2^31 - 1 wide constant items", "\t.data\n\t.ds.x 0x7fffffff,0x112233445566778899\n", "section .data "},
      {"2^31 - 1 relocated items", "\t.data\n\t.ds.l 0x7fffffff,x\n", "repeat count 2147483647 too large"},
      {"2^31 - 1 floating-point items by a repeat count", "\t.data\n\t.float 1.5:0x7fffffff\n", "section .data "},
      {"2^31 - 1 bytes by a repeat count", "\t.data\n\t.byte 88:0x7fffffff\n", "section .data is too large to write"},
      {"16 million relocated words by a repeat count", "\t.data\n\t.word x:0x1000000\n",
       "repeat count 16777216 too large"},
      // 24 GiB where values are 64 bits, an overflowing product where they are 32.
      {"a byte count past the value width", "\t.data\n\t.ds.p 0x7fffffff\n", "Error: "},
      // The count stops at the largest line rather than overflow.
      {"a line marker at the largest line", "# 2147483647 \"big.s\"\n\t.data\n\t.byte 1\n\t.no_such 1\n",
       "big.s:2147483647: Error: unknown pseudo-op: `.no_such'"},
  };
}

class HostileSources : public ::testing::TestWithParam<Assembler> {};

TEST_P(HostileSources, OneMessageAndTheOldObjectRemoved) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("t.o", "before");
    Assembled r = assemble(GetParam(), dir, c.source);
    expect_clean_end(r.result, c.what);
    // The real error, and nothing about the object after it.
    for (const char *after : {"No error", "can't close", "Can't write", "FATAL"})
      EXPECT_EQ(r.result.err.find(after), std::string::npos) << r.result.err;
    if (c.message == nullptr) {
      EXPECT_EQ(r.result.status, 0) << r.result.err;
      EXPECT_NE(tesk_testing::read_file(r.object).substr(0, 4), "befo");
      continue;
    }
    EXPECT_EQ(r.result.status, 1);
    std::size_t errors = 0;
    for (std::size_t p = 0; (p = r.result.err.find("Error: ", p)) != std::string::npos; ++p) ++errors;
    EXPECT_EQ(errors, 1u) << r.result.err;
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    EXPECT_EQ(run("/bin/sh", {"-c", "ls -A " + dir.path()}).out, "t.s\n");
  }
}

// A wide constant in a 32-bit build is spread over the octabyte's digits.
TEST_P(HostileSources, OctabytesOfEveryWidth) {
  ScratchDir dir;
  Assembled r = assemble(GetParam(), dir, "\t.data\n\t.octa 1\n\t.octa -1\n\t.octa 0xffffffff\n");
  expect_clean_end(r.result, ".octa");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  std::string little = "01" + std::string(30, '0') + std::string(32, 'f') + "ffffffff" + std::string(24, '0');
  std::string hex = section_hex(r.object, ".data");
  // The big-endian test target writes the digits the other way round.
  if (hex != little) {
    std::string reversed;
    for (std::size_t i = 0; i + 32 <= hex.size(); i += 32)
      for (std::size_t j = 32; j >= 2; j -= 2) reversed += hex.substr(i + j - 2, 2);
    EXPECT_EQ(reversed, little);
  }
}

// Switching among many sections is linear: 20,000 sections each entered
// twice take about a second under the sanitizers.
TEST_P(HostileSources, ManySectionsInLinearTime) {
  std::string source;
  for (int i = 0; i < 20000; ++i) source += "\t.section .s" + std::to_string(i) + ",\"a\"\n\t.byte 1\n";
  for (int i = 0; i < 20000; ++i) source += "\t.section .s" + std::to_string(i) + "\n\t.byte 2\n";
  ScratchDir dir;
  Assembled r = assemble(GetParam(), dir, source, {}, "t", 40);
  expect_clean_end(r.result, "20,000 sections");
  EXPECT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(section_hex(r.object, ".s19999"), "0102");
}

// Lines of hundreds of thousands of characters, one after another (the
// second begins in the block that ends the first): each is read whole, and
// the symbol keeps every character of its name.
TEST_P(HostileSources, VeryLongLinesOneAfterAnother) {
  const std::string name = "lab" + std::string(300000, 'x');
  ScratchDir dir;
  Assembled r = assemble(GetParam(), dir, "\t.data\n\t.byte 1\n" + name + ":\n\t.word " + name + "\n\t.globl " + name + "\n");
  expect_clean_end(r.result, "long lines");
  ASSERT_EQ(r.result.status, 0) << r.result.err.substr(0, 200);
  EXPECT_EQ(r.result.err, "");
  RunResult symbols = run(tool("llvm-readobj"), {"--symbols", r.object});
  EXPECT_NE(symbols.out.find("Name: " + name + " "), std::string::npos);
}

// Listings of sizes at the edge: a 16 GiB fill in a run that failed before
// its sections were sized shows its first bytes, and an .org back from the
// top of a 32-bit address space is an error; neither overflows a count.
TEST_P(HostileSources, ListingsAtTheEdgeOfTheAddressSpace) {
  const struct {
    const char *what;
    std::string source;
    const char *message;
    const char *listed;
  } cases[] = {
      {"a 16 GiB fill after an error", "\t.data\n\t.fill 0x7fffffff,8,1\n\t.bogus\n", "unknown pseudo-op",
       "   2 ???? 0"},
      {".org to an undefined symbol from the top", "\t.data\n\t.org 0x7fffffff\n\t.byte 1\n\t.org undef\n",
       "attempt to .org backwards", "   4 "},
      {"the same after an error", "\t.bogus\n\t.data\n\t.org 0x7fffffff\n\t.byte 1\n\t.org undef\n",
       "unknown pseudo-op", "   5 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Assembled r = assemble(GetParam(), dir, c.source, {"-a"});
    expect_clean_end(r.result, c.what);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    EXPECT_NE(r.result.out.find(c.listed), std::string::npos) << r.result.out;
    EXPECT_NE(r.result.out.find("NO DEFINED SYMBOLS"), std::string::npos) << r.result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Assemblers, HostileSources, ::testing::ValuesIn(assemblers), test_name);

}  // namespace
}  // namespace core_test
