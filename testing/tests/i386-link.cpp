// The i386 back ends linked by the test-only linker: i386 COFF objects made
// by llvm-mc linked into COFF, final and relocatable, and read back by
// llvm-readobj.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The linker is built with the linker core; a tree without it has no
// linker to test.
#ifdef I386_KELM
namespace {

using tesk_testing::RunResult;
using tesk_testing::TempDir;

class I386Link : public ::testing::Test {
 protected:
  // Runs a tool in the test's directory; its standard output, or a failure.
  std::string tool(const std::string &program, const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    RunResult r = tesk_testing::run(program, args, o);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.out << r.err;
    return r.out + r.err;
  }
  void assemble(const std::string &name, const std::string &source) {
    dir.write(name + ".s", source);
    tool("/usr/bin/llvm-mc", {"-filetype=obj", "-triple=i386-pc-win32", name + ".s", "-o", name + ".o"});
  }
  RunResult link(const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run(I386_KELM, args, o);
  }
  std::string section_bytes(const std::string &file, const std::string &section) {
    std::string out = tool("/usr/bin/llvm-readobj", {"-x", section, file});
    return out.substr(out.find("Hex dump"));
  }
  TempDir dir;
};

const char *const first_source = R"(
  .text
  .globl _start
  .def _start; .scl 2; .type 32; .endef
_start:
  call _f
  movl $_x, %eax
  movl _y, %eax
  ret
  .data
_y: .long 5
  .long _start
)";

const char *const second_source = R"(
  .text
  .globl _f
_f: ret
  .data
  .globl _x
_x: .long 7
  .long _f
  .globl _longer_name_here
_longer_name_here: .long 0x11223344
)";

const char *const script = R"(
ENTRY(_start)
SECTIONS
{
  .text 0x1000 : { *(.text) }
  .data 0x2000 : { *(.data) }
  .bss 0x3000 : { *(.bss) *(COMMON) }
}
)";

TEST_F(I386Link, CoffObjectsToCoff) {
  assemble("a", first_source);
  assemble("b", second_source);
  dir.write("link.ld", script);
  RunResult r = link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "b.o", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string symbols = tool("/usr/bin/llvm-readobj", {"--symbols", "out"});
  EXPECT_EQ(symbols.find("warning"), std::string::npos) << symbols;
  for (const char *expected : {"Name: _start\n    Value: 4096\n    Section: .text (1)",
                               "Name: _f\n    Value: 4112\n    Section: .text (1)",
                               "Name: _x\n    Value: 8200\n    Section: .data (2)",
                               "Name: _longer_name_here\n    Value: 8208\n    Section: .data (2)",
                               "Name: _y\n    Value: 8192\n    Section: .data (2)\n    BaseType: Null (0x0)\n"
                               "    ComplexType: Null (0x0)\n    StorageClass: Static (0x3)"})
    EXPECT_NE(symbols.find(expected), std::string::npos) << expected << "\n" << symbols;
  // call _f holds the distance of _f from the section's start; the moves
  // hold the addresses of _x and _y.
  EXPECT_EQ(section_bytes("out", ".text"),
            "Hex dump of section '.text':\n"
            "0x00001000 e8100000 00b80820 0000a100 200000c3 ....... .... ...\n"
            "0x00001010 c3000000                            ....\n");
  EXPECT_EQ(section_bytes("out", ".data"),
            "Hex dump of section '.data':\n"
            "0x00002000 05000000 00100000 07000000 10100000 ................\n"
            "0x00002010 44332211                            D3\".\n");
  const std::string headers = tool("/usr/bin/llvm-readobj", {"-r", "out"});
  EXPECT_NE(headers.find("Relocations [\n]"), std::string::npos) << headers;
}

TEST_F(I386Link, RelocatableCoff) {
  assemble("a", first_source);
  assemble("b", second_source);
  // A relocatable output's sections start at 0.
  dir.write("part.ld", "SECTIONS { .text 0 : { *(.text) } .data 0 : { *(.data) } .bss 0 : { *(.bss) } }\n");
  RunResult r = link({"--oformat", "coff-i386", "-r", "-T", "part.ld", "a.o", "b.o", "-o", "part.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string relocs = tool("/usr/bin/llvm-readobj", {"-r", "part.o"});
  EXPECT_EQ(relocs.find("warning"), std::string::npos) << relocs;
  const std::string body = relocs.substr(relocs.find("Relocations ["));
  for (const char *expected : {"0x1 IMAGE_REL_I386_REL32 _f", "0x6 IMAGE_REL_I386_DIR32 _x",
                               "0xB IMAGE_REL_I386_DIR32 _y", "0x4 IMAGE_REL_I386_DIR32 _start",
                               "0xC IMAGE_REL_I386_DIR32 _f"})
    EXPECT_NE(body.find(expected), std::string::npos) << expected << "\n" << body;

  // The relocatable output linked on its own gives the direct link's bytes.
  dir.write("link.ld", script);
  ASSERT_EQ(link({"--oformat", "coff-i386", "-T", "link.ld", "part.o", "-o", "twice"}).status, 0);
  ASSERT_EQ(link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "b.o", "-o", "once"}).status, 0);
  EXPECT_EQ(section_bytes("twice", ".text"), section_bytes("once", ".text"));
  EXPECT_EQ(section_bytes("twice", ".data"), section_bytes("once", ".data"));
}

TEST_F(I386Link, UndefinedSymbolInACoffLink) {
  assemble("a", first_source);
  dir.write("link.ld", script);
  RunResult r = link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to `_f'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("undefined reference to `_x'"), std::string::npos) << r.err;
}

}  // namespace
#endif
