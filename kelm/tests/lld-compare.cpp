// Section addresses and symbol values of mips-kelm's output against lld's,
// given the same script and inputs, both read back with llvm-readobj.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::host_tool;
using kelm_test::Layout;
using kelm_test::read_layout;
using kelm_test::Workdir;

// Builds one small program and links it with both linkers from the same script, then compares
// where things were placed. A test supplies only the script and the names to compare, so lld's
// result serves as the expected value and no addresses are written by hand.
class AgainstLld : public ::testing::Test {
 protected:
  // main.o needs helper and table, and helper.o defines both. The global variables give the
  // scripts initialised data and zeroed data to place.
  void SetUp() override {
    d_.compile("main",
               "extern int helper(int);\n"
               "extern const char table[];\n"
               "int counter = 7;\n"
               "int zeros[40];\n"
               "int _start(void) { return helper(counter) + table[1] + zeros[3]; }\n");
    d_.compile("helper",
               "const char table[] = \"abcdefghij\";\n"
               "static int scratch[3] = {1, 2, 3};\n"
               "int helper(int x) { return x * scratch[x & 1]; }\n");
    // helper.o reaches the link only through the archive, so both linkers must also pull the
    // member.
    d_.archive("libh.a", {d_.file("helper.o")});
  }

  // The sections and symbols listed must exist in both outputs. An ASSERT leaves only this
  // function, not the test that called it, so nothing that relies on its success should follow the
  // call.
  void compare(const std::string &script, const std::vector<std::string> &sections,
               const std::vector<std::string> &symbols) {
    d_.write("t.ld", script);
    auto ours = kelm_test::link(d_, {"-T", "t.ld", "main.o", "-L.", "-lh", "-o", "ours"});
    ASSERT_EQ(ours.status, 0) << ours.err;
    // The arguments match ours apart from the output's name and -m, which gives lld its own name
    // for the emulation.
    auto theirs = tesk_testing::run(
        host_tool("ld.lld"), {"-m", "elf32ltsmip", "-T", "t.ld", "main.o", "-L.", "-lh", "-o", "theirs"},
        tesk_testing::RunOptions{.cwd = d_.path()});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    Layout a = read_layout(d_.file("ours")), b = read_layout(d_.file("theirs"));
    for (const std::string &s : sections) {
      // Presence is checked on both sides first: operator[] would add an empty entry for a missing
      // name, and two missing names would then compare equal.
      ASSERT_TRUE(a.sections.count(s)) << "ours lacks " << s;
      ASSERT_TRUE(b.sections.count(s)) << "lld lacks " << s;
      EXPECT_EQ(a.sections[s], b.sections[s]) << s << " (address, size)";
    }
    for (const std::string &s : symbols) {
      ASSERT_TRUE(a.symbols.count(s)) << "ours lacks " << s;
      ASSERT_TRUE(b.symbols.count(s)) << "lld lacks " << s;
      EXPECT_EQ(a.symbols[s], b.symbols[s]) << s;
    }
  }

  Workdir d_;
};

// The debugging and MIPS bookkeeping sections are placed differently by the
// two linkers; the scripts drop them.
const char discards[] =
    "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.comment) *(.debug*) *(.note.*) *(.mdebug.*) }\n";

// Nothing refers to unused_sym, so its PROVIDE need not define it, and it is left out of the names
// compared. The location counter is rounded up before .rodata: text ending at 0x80020080, say,
// would put it at 0x80021000.
TEST_F(AgainstLld, AddressesAlignmentAndProvide) {
  compare(std::string("ENTRY(_start)\nSECTIONS\n{\n"
                      "  . = 0x80020000;\n"
                      "  .text : { _ftext = .; *(.text .text.*) _etext = .; }\n"
                      "  . = ALIGN(0x1000);\n"
                      "  .rodata : { *(.rodata .rodata.*) }\n"
                      "  .data ALIGN(256) : { _fdata = .; *(.data .data.*) PROVIDE(unused_sym = .); }\n"
                      "  .bss : { __bss_start = .; *(.bss .bss.*) *(COMMON) _end = .; }\n"
                      "  .got : { *(.got) }\n") +
              discards + "}\n",
          {".text", ".rodata", ".data", ".bss"},
          {"_ftext", "_etext", "_fdata", "__bss_start", "_end", "_start", "helper", "counter", "zeros", "table"});
}

// Each region keeps its own position, so .rodata follows .text in rom while .data starts at
// 0x100000. end_of_ram is assigned after .bss and takes the location counter from there. compare
// passes no --gc-sections, so KEEP has only to be accepted.
TEST_F(AgainstLld, MemoryRegionsAndKeep) {
  compare(std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K  ram (w) : ORIGIN = 0x100000, LENGTH = 16K }\n"
                      "ENTRY(_start)\nSECTIONS\n{\n"
                      "  .text : { KEEP(*(.text)) } > rom\n"
                      "  .rodata : { *(.rodata*) } > rom\n"
                      "  .data : { *(.data) } > ram\n"
                      "  .bss : { *(.bss) *(COMMON) } > ram\n"
                      "  end_of_ram = .;\n"
                      "  .got : { *(.got) } > ram\n") +
              discards + "}\n",
          {".text", ".rodata", ".data", ".bss"}, {"_start", "helper", "counter", "zeros", "table", "end_of_ram"});
}

}  // namespace
