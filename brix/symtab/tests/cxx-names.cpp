// C++ names in line specifications, on a program of a C file and a C++
// file linked by the m68k test linker and run on qemu-m68k: stopped in the
// C file's frame, a method by its class name and an overload by its
// argument list, the first time, land where the line table ends their
// prologues (llvm-dwarfdump's rows); and a compound name followed by a
// blank and "::" is a clean error, never a read past the argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;

const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(int run_class(int v);
int c_helper(int v) {
  return run_class(v) + 1;
}
void _start(void) {
  int r = c_helper(3);
  sys3(1, r, 0, 0);
}
)";

const char *const cls_cc = R"(struct D {
  int k;
  int f(int v);
};
int D::f(int v) {
  int r = v + k;
  return r;
}
int mu(int v) {
  int w = v * 3;
  return w;
}
int mu(char c) {
  return c;
}
extern "C" int run_class(int v) {
  D d{v};
  return d.f(v) + mu(v) + mu((char)2);
}
)";

class CxxNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::TempDir;
    std::string message;
    program_ = tesk_testing::link_m68k_program(
        TESK_M68K_KELM, dir_->path(), "prog", {{"main.c", main_c}, {"cls.cc", cls_cc}}, &message,
        {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
    EXPECT_FALSE(program_.empty()) << message;
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_FALSE(program_.empty()); }

  static RunResult session(const std::vector<std::string> &scripts) {
    return brix_test::run_scripts(*dir_, program_, scripts);
  }

  static inline tesk_testing::TempDir *dir_;
  static inline std::string program_;
};

// The first row marked as the end of a prologue at or after START.
unsigned long prologue_end_after(const std::string &program, unsigned long start) {
  RunResult d = run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", program});
  EXPECT_EQ(d.status, 0) << d.err;
  std::regex row(R"(^0x([0-9a-f]{16}) .* prologue_end)");
  std::istringstream lines(d.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row) && std::stoul(m[1].str(), nullptr, 16) >= start)
      return std::stoul(m[1].str(), nullptr, 16);
  }
  ADD_FAILURE() << "no prologue end after " << start << "\n" << d.out;
  return 0;
}

std::string hex(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

TEST_F(CxxNames, MethodAndOverloadFromACFrame) {
  auto symbols = brix_test::elf_symbol_values(program_);
  ASSERT_TRUE(symbols.count("_ZN1D1fEi") && symbols.count("_Z2mui")) << program_;
  const std::string f = hex(prologue_end_after(program_, symbols["_ZN1D1fEi"]));
  const std::string mu = hex(prologue_end_after(program_, symbols["_Z2mui"]));
  const std::string helper = hex(prologue_end_after(program_, symbols["c_helper"]));
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  // Nothing of the C++ file is read in before "break mu(int)".
  RunResult r = session({"target remote " + board.device() + "\nbreak c_helper\ncontinue\n",
                         "break mu(int)\nbreak mu\nbreak D::f\ncontinue\ncontinue\ncontinue\n"});
  EXPECT_EQ(r.err, "");
  std::string out = std::regex_replace(r.out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
  out = std::regex_replace(out, std::regex(R"(this=0x[0-9a-f]+)"), "this=0x…");
  EXPECT_EQ(out, "[New Thread N]\n"
                 "_start () at " + dir_->file("main.c") + ":11\n11\tvoid _start(void) {\n"
                 "Breakpoint 1 at " + helper + ": file " + dir_->file("main.c") + ", line 9.\n"
                 "\nBreakpoint 1, c_helper (v=3) at " + dir_->file("main.c") + ":9\n"
                 "9\t  return run_class(v) + 1;\n"
                 "Breakpoint 2 at " + mu + ": file " + dir_->file("cls.cc") + ", line 10.\n"
                 "Breakpoint 3 at " + mu + ": file " + dir_->file("cls.cc") + ", line 10.\n"
                 "Breakpoint 4 at " + f + ": file " + dir_->file("cls.cc") + ", line 6.\n"
                 "\nBreakpoint 4, D::f(int) (this=0x…, v=3) at " + dir_->file("cls.cc") + ":6\n"
                 "6\t  int r = v + k;\n"
                 "Current language:  auto; currently c++\n"
                 "\nBreakpoint 2, mu(int) (v=3) at " + dir_->file("cls.cc") + ":10\n"
                 "10\t  int w = v * 3;\n"
                 // 6 + 9 + 2, and 1 in the C file.
                 "\nProgram exited with code 022.\n");
  EXPECT_EQ(board.wait_exit(), 18);
}

// A blank before "::" starts a global-scope name; with nothing after it the
// decoder must stop at the end of the argument.
TEST_F(CxxNames, GlobalScopeAfterABlankIsACleanError) {
  struct Case {
    const char *command;
    const char *name;  // the one the error names
  };
  const Case cases[] = {
      {"break main.c ::x", "x"},
      {"list head.a ::x", "x"},
      {"break main.c ::", ""},
      {"list D ::", ""},
  };
  for (const Case &k : cases) {
    RunResult r = session({std::string(k.command) + "\n"});
    std::string name = k.name;
    EXPECT_EQ(r.err, dir_->file("s1") + ":1: Error in sourced command file:\n"
                     "Can't find member of namespace, class, struct, or union named \"" + name +
                     "\"\nHint: try '" + name + "<TAB> or '" + name +
                     "<ESC-?>\n(Note leading single quote.)\n")
        << k.command;
    EXPECT_EQ(r.out, "") << k.command;
  }
  // A global-scope name that exists is found.
  RunResult r = session({"break main.c ::c_helper\n"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(": file " + dir_->file("main.c") + ", line 9.\n"), std::string::npos) << r.out;
}

}  // namespace
