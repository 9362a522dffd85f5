// A program built the way CMake builds one: each file compiled from the
// project directory by its absolute path ("cd P && clang -c P/src/two.c"),
// so that a unit is named "/…/src/two.c" while its line table names
// "two.c" in the include directory "src".  File-and-line specifications by
// base name must find the table with the lines, the first time and after
// the unit is read in; the addresses are checked against the rows
// llvm-dwarfdump decodes, and the stops against the program on qemu-m68k,
// with the debugger run in the project directory and outside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;

const char *const one_c = R"(long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
int twice(int v);
void _start(void) {
  int r = twice(3);
  sys3(1, r, 0, 0);
}
)";

const char *const two_c = R"(int twice(int v) {
  int r = v + v;
  return r;
}
)";

std::string hex(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

TEST(BuildLayout, FileAndLineOfAUnitCompiledByItsAbsolutePath) {
  tesk_testing::ScratchDir dir;
  const std::string project = dir.file("proj");
  ASSERT_EQ(run("/usr/bin/env", {"mkdir", "-p", project + "/src", project + "/obj"}).status, 0);
  tesk_testing::RunOptions in_project;
  in_project.cwd = project;
  std::vector<std::string> link = {"-o", project + "/prog"};
  for (auto [name, text] : {std::pair{"one", one_c}, std::pair{"two", two_c}}) {
    std::string source = dir.write("proj/src/" + std::string(name) + ".c", text);
    std::string object = project + "/obj/" + name + ".o";
    RunResult c = run("/usr/bin/env",
                      {"clang", "--target=m68k-linux", "-O0", "-ffreestanding", "-fno-builtin",
                       "-fno-pic", "-fno-asynchronous-unwind-tables", "-g", "-gdwarf-2", "-c",
                       source, "-o", object},
                      in_project);
    ASSERT_EQ(c.status, 0) << c.err;
    link.push_back(object);
  }
  RunResult l = run(TESK_M68K_KELM, link);
  ASSERT_EQ(l.status, 0) << l.err;
  const std::string program = project + "/prog";

  // The first row of lines 2 and 3 of two.c, and the row after line 3's.
  auto rows = brix_test::line_table_rows(program, "two.c");
  unsigned long line2 = 0, line3 = 0, after3 = 0;
  for (std::size_t i = 0; i < rows.size(); i++) {
    if (rows[i].line == 2 && line2 == 0)
      line2 = rows[i].address;
    if (rows[i].line == 3 && line3 == 0 && i + 1 < rows.size()) {
      line3 = rows[i].address;
      after3 = rows[i + 1].address;
    }
  }
  ASSERT_NE(line2, 0u);
  ASSERT_NE(line3, 0u);
  auto symbol = [&](const char *name) {
    RunResult s = run("/usr/bin/env", {"llvm-readobj", "--symbols", program});
    std::smatch m;
    std::regex entry("Name: " + std::string(name) + R"( \(\d+\)\s+Value: 0x([0-9A-Fa-f]+))");
    EXPECT_TRUE(std::regex_search(s.out, m, entry)) << s.out;
    return std::stoul(m[1].str(), nullptr, 16);
  };
  unsigned long twice = symbol("twice");

  // The line table names the include directory "src" relative to the
  // compilation directory: the sources are found the same from where the
  // build ran, as a user of the build does, and from anywhere else.
  const std::string elsewhere = dir.file("elsewhere");
  ASSERT_EQ(run("/usr/bin/env", {"mkdir", "-p", elsewhere}).status, 0);
  for (const std::string &cwd : {project, elsewhere}) {
    SCOPED_TRACE("debugger run in " + cwd);
    tesk_testing::QemuBoard board(program, dir.path());
    ASSERT_TRUE(board.ready());
    std::string script = dir.write("script", "set width 0\ntarget remote " + board.device() +
                                                 "\nbreak two.c:2\ninfo line two.c:3\nlist two.c:1\n"
                                                 "break 3\ncontinue\ncontinue\ncontinue\n");
    tesk_testing::RunOptions in_cwd;
    in_cwd.cwd = cwd;
    RunResult r = run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", script, program},
                      in_cwd);
    EXPECT_EQ(r.err, "");
    std::string out = std::regex_replace(r.out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
    EXPECT_EQ(out,
              "[New Thread N]\n"
              "_start () at one.c:8\n8\tvoid _start(void) {\n"
              "Breakpoint 1 at " + hex(line2) + ": file two.c, line 2.\n"
              "Line 3 of \"two.c\" starts at address " + hex(line3) + " <twice+" +
                  std::to_string(line3 - twice) + "> and ends at " + hex(after3) + " <twice+" +
                  std::to_string(after3 - twice) + ">.\n"
              "1\tint twice(int v) {\n2\t  int r = v + v;\n3\t  return r;\n4\t}\n"
              "Breakpoint 2 at " + hex(line3) + ": file two.c, line 3.\n"
              "\nBreakpoint 1, twice (v=3) at two.c:2\n2\t  int r = v + v;\n"
              "\nBreakpoint 2, twice (v=3) at two.c:3\n3\t  return r;\n"
              "\nProgram exited with code 06.\n");
    EXPECT_EQ(board.wait_exit(), 6);
  }
}

}  // namespace
