// Input this linker does not support, met in real programs: thread-local
// relocations, the script commands of other linkers (the C library's
// libc.so script), -z keywords it ignores.  Each is named in a clear
// message; none ends in an assertion report or a half-written output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/tests/support/support.h"
#include "testing/cross-libc.h"

namespace {

using kelm_test::host_tool;
using kelm_test::link;
using kelm_test::Workdir;

using kelm_test::file_exists;

void expect_no_internal_report(const std::string &err) {
  EXPECT_EQ(err.find("assertion fail"), std::string::npos) << err;
  EXPECT_EQ(err.find("internal error"), std::string::npos) << err;
}

// A thread-local variable read by position-independent code (the general
// dynamic model) and by code of a program (local exec).
const char tls_c[] = "extern __thread int shared_tls;\n__thread int own_tls = 3;\n"
                     "int get_shared(void) { return shared_tls; }\nint get_own(void) { return own_tls; }\n";

std::string compile_tls(const Workdir &d, const std::string &name, const std::vector<std::string> &model) {
  std::string src = d.write(name + ".c", tls_c), obj = d.file(name + ".o");
  std::vector<std::string> args = {"--target=mipsel-linux", "-march=mips32", "-O1",
                                   "-fno-asynchronous-unwind-tables", "-c", src, "-o", obj};
  args.insert(args.end(), model.begin(), model.end());
  tesk_testing::RunResult r = tesk_testing::run(host_tool("clang"), args);
  EXPECT_EQ(r.status, 0) << r.err;
  return obj;
}

TEST(UnsupportedInput, ThreadLocalRelocationsAreRefusedByName) {
  Workdir d;
  struct Case {
    std::string object;
    std::vector<std::string> args;
    const char *relocation;
  } cases[] = {
      {compile_tls(d, "pic", {"-fPIC"}), {"-shared"}, "R_MIPS_TLS_GD"},
      {compile_tls(d, "exec", {"-fno-pic", "-mno-abicalls"}), {"-e", "get_own"}, "R_MIPS_TLS_"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {c.object, "-o", "tls.out"});
    auto r = link(d, args);
    EXPECT_EQ(r.status, 1) << c.object;
    EXPECT_NE(r.err.find(": .text+0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string("thread-local storage relocation ") + c.relocation), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not supported"), std::string::npos) << r.err;
    expect_no_internal_report(r.err);
    EXPECT_FALSE(file_exists(d.file("tls.out")));
  }
  // A relocatable link only carries them: they keep their names.
  auto r = link(d, {"-r", cases[0].object, "-o", "tls.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_no_internal_report(r.err);
  auto rel = tesk_testing::run(host_tool("llvm-readobj"), {"-r", d.file("tls.o")});
  EXPECT_NE(rel.out.find("R_MIPS_TLS_GD shared_tls"), std::string::npos) << rel.out;
}

TEST(UnsupportedInput, ScriptCommandsOfOtherLinkersAreNamed) {
  Workdir d;
  d.assemble("s", " .text\n .globl __start\n__start:\n nop\n");
  // The C library's libc.so is such a script; given as an input it is read
  // as one, and its AS_NEEDED is named where it stands.
  const std::string libc_script = tesk_testing::libc_root("mipsel") + "/lib/libc.so";
  auto r = link(d, {"s.o", libc_script, "-o", "c.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(libc_script + ": file format not recognized; treating as linker script"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(libc_script + ":5: unsupported script command `AS_NEEDED'\n"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("c.out")));
  // Found by -lc it says the same: its OUTPUT_FORMAT names a format this
  // linker does not have, which makes it no other format's.
  r = link(d, {"s.o", "-L", tesk_testing::libc_root("mipsel") + "/lib", "-lc", "-o", "c.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(libc_script + ":5: unsupported script command `AS_NEEDED'\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("skipping incompatible"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d.file("c.out")));
  // One that uses nothing beyond the grammar is read as it is.
  d.write("libs.so", "OUTPUT_FORMAT(elf32-tradlittlemips)\nGROUP ( s.o )\n");
  r = link(d, {"-e", "__start", "-L", ".", "-ls", "-o", "s.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d.file("s.out")));

  struct Case {
    const char *script;
    const char *message;
  } cases[] = {
      {"GROUP ( s.o AS_NEEDED ( libm.so ) )\n", "x.ld:1: unsupported script command `AS_NEEDED'\n"},
      {"SECTIONS { .text : { *(SORT_BY_NAME(.text.*)) } }\n", "x.ld:1: unsupported script command `SORT_BY_NAME'\n"},
      {"REGION_ALIAS(\"r\", ram)\n", "x.ld:1: unsupported script command `REGION_ALIAS'\n"},
      {"SECTIONS {\n . = SEGMENT_START(\"text\", 0x1000);\n}\n",
       "x.ld:2: unsupported script command `SEGMENT_START'\n"},
      // A file name followed by a bad section list is still a parse error.
      {"SECTIONS { .text : { s.o( ; } }\n", "x.ld:1: parse error\n"},
  };
  for (const Case &c : cases) {
    d.write("x.ld", c.script);
    r = link(d, {"-T", "x.ld", "s.o", "-o", "x.out"});
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << r.err;
    EXPECT_FALSE(file_exists(d.file("x.out")));
  }
}

// A shared library of the other byte order is named as such, with the
// option that links for its order.
TEST(UnsupportedInput, SharedLibraryOfTheOtherByteOrder) {
  Workdir d;
  d.assemble("s", " .text\n .globl __start\n__start:\n nop\n");
  struct Case {
    const char *option, *arch, *message;
  } cases[] = {
      {"-EL", "mips", "libc.so.6: is big-endian, the output little-endian; -EB selects big-endian output\n"},
      {"-EB", "mipsel", "libc.so.6: is little-endian, the output big-endian; -EL selects little-endian output\n"},
  };
  for (const Case &c : cases) {
    const std::string lib = tesk_testing::libc_root(c.arch) + "/lib/libc.so.6";
    auto r = link(d, {c.option, "-e", "__start", "s.o", lib, "-o", "e.out"});
    EXPECT_EQ(r.status, 1) << c.option;
    EXPECT_NE(r.err.find(lib.substr(0, lib.size() - 9) + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("could not read symbols"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(d.file("e.out")));
  }
}

// Large 64-bit objects given to a linker of a 32-bit target: they are read
// ahead on the link's threads, whose estimate of what each reading keeps
// must not read their headers with fields the 32-bit library lacks.  The
// first is named as not recognised, with no internal report.
TEST(UnsupportedInput, LargeObjectsOfAnotherClassAreNotRecognised) {
  Workdir d;
  std::vector<std::string> args = {"-o", d.file("big.out")};
  for (const char *name : {"a", "b"}) {
    const std::string src = d.write(std::string(name) + ".c", std::string("char big_") + name + "[300000] = {1};\n");
    const std::string obj = d.file(std::string(name) + ".o");
    tesk_testing::RunResult c = tesk_testing::run(host_tool("clang"), {"--target=x86_64-elf", "-c", src, "-o", obj});
    ASSERT_EQ(c.status, 0) << c.err;
    args.push_back(obj);
  }
  auto r = tesk_testing::run(std::string(TESK_BIN_DIR) + "/v850-kelm", args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(d.file("a.o") + ": file not recognized: File format not recognized"), std::string::npos) << r.err;
  expect_no_internal_report(r.err);
  EXPECT_FALSE(file_exists(d.file("big.out")));
}

// An input with a .got section of its own (a program linked with its
// relocations kept and given to the linker again, or hand-written data)
// has no room for the table the link builds in it: it is named, not taken
// for that table.
TEST(UnsupportedInput, InputsWithAGotOfTheirOwn) {
  Workdir d;
  d.assemble("own", " .abicalls\n .section .got,\"aw\",@progbits\n .word 0\n .text\n .globl __start\n__start:\n"
                    " lw $2, %got(counter)($28)\n jr $31\n nop\n .data\n .globl counter\ncounter: .word 5\n");
  d.assemble("pic", " .abicalls\n .text\n .globl __start\n__start:\n lw $2, %got(counter)($28)\n jr $31\n nop\n"
                    " .data\n .globl counter\ncounter: .word 5\n");
  auto r = link(d, {"-q", "pic.o", "-o", "kept"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *input : {"own.o", "kept"}) {
    r = link(d, {input, "-o", "got.out"});
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_NE(r.err.find(std::string(input) + ": has a .got section of its own, where the link puts its global offset table\n"),
              std::string::npos)
        << r.err;
    expect_no_internal_report(r.err);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(d.file("got.out")));
  }
}

// A content or events section names the section it describes by the rest
// of its name; an input's section that names none is named with the output
// and the link fails, in a final link and with -r.
TEST(UnsupportedInput, SectionsDescribingNoSection) {
  Workdir d;
  struct Case {
    const char *section;
    const char *message;  // null: links
  } cases[] = {
      {".MIPS.content", "the name does not say which section it describes"},
      {".MIPS.events", "the name does not say which section it describes"},
      {".MIPS.post_rel", "the name does not say which section it describes"},
      {".MIPS.contentfoo", "it describes section foo, which is not in the file"},
      {".MIPS.content.text", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    d.assemble("described", std::string(" .section ") + c.section + ",\"a\",@progbits\n .word 1\n"
                            " .text\n .globl __start\n__start:\n nop\n");
    for (bool relocatable : {false, true}) {
      std::vector<std::string> args = {"-e", "__start", "described.o", "-o", "out"};
      if (relocatable) args.insert(args.begin(), "-r");
      auto r = link(d, args);
      expect_no_internal_report(r.err);
      if (c.message == nullptr) {
        EXPECT_EQ(r.status, 0) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << relocatable;
      EXPECT_NE(r.err.find(std::string("out: section ") + c.section + ": " + c.message + "\n"), std::string::npos)
          << r.err;
      EXPECT_FALSE(file_exists(d.file("out")));
    }
  }
}

TEST(UnsupportedInput, IgnoredKeywordsAreSaid) {
  Workdir d;
  d.assemble("s", " .text\n .globl _start\n_start:\n nop\n");
  auto r = link(d, {"-z", "relro", "-z", "now", "-z", "noexecstack", "s.o", "-o", "z.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: -z relro ignored\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: -z noexecstack ignored\n"), std::string::npos) << r.err;
  // A keyword the linker has is taken silently.
  EXPECT_EQ(r.err.find("-z now"), std::string::npos) << r.err;
  EXPECT_TRUE(file_exists(d.file("z.out")));
}

}  // namespace
