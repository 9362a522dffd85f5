// C++ names in line specifications, on a program of a C file and a C++
// file linked by the m68k test linker and run on qemu-m68k: stopped in the
// C file's frame, a method by its class name and an overload by its
// argument list, the first time, land where the line table ends their
// prologues (llvm-dwarfdump's rows); and a compound name followed by a
// blank and "::" is a clean error, never a read past the argument.
// Namespace members: a member function template named with its arguments
// before and after its unit is read, quoted qualified names, and the
// overload menu answered with a refusal (nothing of it is left behind).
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

// DIR's program "prog" of the C file "main.c" and a C++ file, linked by the
// m68k test linker; "" when it could not be built.
std::string link_c_and_cxx(const tesk_testing::ScratchDir &dir, const std::string &c,
                           const std::string &cxx_name, const std::string &cxx) {
  std::string message;
  std::string program = tesk_testing::link_m68k_program(
      TESK_M68K_KELM, dir.path(), "prog", {{"main.c", c}, {cxx_name, cxx}}, &message,
      {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  EXPECT_FALSE(program.empty()) << message;
  return program;
}

class CxxNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    program_ = link_c_and_cxx(*dir_, main_c, "cls.cc", cls_cc);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_FALSE(program_.empty()); }

  static RunResult session(const std::vector<std::string> &scripts) {
    return brix_test::run_scripts(*dir_, program_, scripts);
  }

  static inline tesk_testing::ScratchDir *dir_;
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

const std::string ns_main_c = std::string(tesk_testing::m68k_sys3_source) + R"(int run_ns(int v);
void _start(void) {
  sys3(1, run_ns(3), 0, 0);
}
)";

const char *const ns_cc = R"(namespace ns {
struct Acc {
  int base;
  template <class T> T twice(T v) { return v + v + base; }
  int add(int v) { return base + v; }
  int add(char c) { return c - base; }
};
int walk(int v) { return v * 2; }
template <class T> T pick(T a, T b) { return a > b ? a : b; }
struct Box {
  int v;
  int get() const { return v; }
};
}  // namespace ns
extern "C" int run_ns(int v) {
  ns::Acc a{v};
  ns::Box b{v};
  return a.twice<int>(v) + a.add(v) + a.add('a') + ns::walk(v) + ns::pick<int>(v, 2) + b.get();
}
)";

class CxxNamespaceNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    program_ = link_c_and_cxx(*dir_, ns_main_c, "ns.cc", ns_cc);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_FALSE(program_.empty()); }

  static RunResult board_session(const std::string &script, int *exit_status) {
    RunResult r = brix_test::board_session_from_stdin(program_, dir_->path(), "echo ==\\n\n" + script,
                                                      exit_status);
    r.out = brix_test::masked_board_text(brix_test::output_after_marker(r.out));
    r.out = std::regex_replace(r.out, std::regex(R"(this=0x…)"), "this=…");
    return r;
  }

  static inline tesk_testing::ScratchDir *dir_;
  static inline std::string program_;
};

// The second "break" on a member function template reads what the first
// one read in: it finds the method by the same name.
TEST_F(CxxNamespaceNames, MemberTemplateBeforeAndAfterItsUnitIsRead) {
  int status = -1;
  RunResult r = board_session("break ns::Acc::twice<int>\nbreak ns::Acc::twice<int>\n"
                              "info scope ns::Acc::twice<int>\ncontinue\nkill\n",
                              &status);
  EXPECT_EQ(r.err, "");
  const std::string ns = dir_->file("ns.cc");
  EXPECT_EQ(r.out, "Breakpoint 1 at 0x…: file " + ns + ", line 4.\n"
                   "Note: breakpoint 1 also set at pc 0x….\n"
                   "Breakpoint 2 at 0x…: file " + ns + ", line 4.\n"
                   "Scope for ns::Acc::twice<int>:\n"
                   "Symbol this is an argument at offset 8 from register $fp, length 4.\n"
                   "Symbol v is an argument at offset 12 from register $fp, length 4.\n"
                   "Continuing.\n"
                   "\nBreakpoint 1, ns::Acc::twice<int>(int) (this=…, v=3) at " + ns + ":4\n"
                   "4\t  template <class T> T twice(T v) { return v + v + base; }\n"
                   "Current language:  auto; currently c++\n");
}

// A qualified name in quotes, as the completion hint asks for it, is the
// same name: the closing quote is part of it.
TEST_F(CxxNamespaceNames, QuotedQualifiedNames) {
  int status = -1;
  RunResult r = board_session("break 'ns::walk'\nbreak 'ns::pick<int>'\nbreak 'ns::Box::get'\n"
                              "info line 'ns::walk'\nlist 'ns::walk',+0\n"
                              "continue\ncontinue\ncontinue\ncontinue\n",
                              &status);
  EXPECT_EQ(r.err, "");
  const std::string ns = dir_->file("ns.cc");
  EXPECT_EQ(r.out, "Breakpoint 1 at 0x…: file " + ns + ", line 8.\n"
                   "Breakpoint 2 at 0x…: file " + ns + ", line 9.\n"
                   "Breakpoint 3 at 0x…: file " + ns + ", line 12.\n"
                   "Line 8 of \"" + ns + "\" starts at address 0x… <_ZN2ns4walkEi> "
                   "and ends at 0x… <_ZN2ns4walkEi+8>.\n"
                   "8\tint walk(int v) { return v * 2; }\n"
                   "Continuing.\n"
                   "\nBreakpoint 1, ns::walk(int) (v=3) at " + ns + ":8\n"
                   "8\tint walk(int v) { return v * 2; }\n"
                   "Current language:  auto; currently c++\n"
                   "Continuing.\n"
                   "\nBreakpoint 2, ns::pick<int>(int, int) (a=3, b=2) at " + ns + ":9\n"
                   "9\ttemplate <class T> T pick(T a, T b) { return a > b ? a : b; }\n"
                   "Continuing.\n"
                   "\nBreakpoint 3, ns::Box::get() const (this=…) at " + ns + ":12\n"
                   "12\t  int get() const { return v; }\n"
                   "Continuing.\n"
                   // 9 + 6 + (97 - 3) + 6 + 3 + 3.
                   "\nProgram exited with code 0171.\n");
  EXPECT_EQ(status, 121);
}

// Refusing the menu's answer ("canceled", not a number) ends the command
// with nothing left allocated; a choice sets the breakpoints it names.
TEST_F(CxxNamespaceNames, OverloadMenuRefusedOrAnswered) {
  RunResult r = brix_test::run_scripts(*dir_, program_,
                                       {"break ns::Acc::add\n0\n", "break ns::Acc::add\nx\n",
                                        "break ns::Acc::add\n3 3\ninfo breakpoints\n"});
  EXPECT_EQ(r.status, 0);
  const std::string ns = dir_->file("ns.cc");
  EXPECT_EQ(r.err, dir_->file("s1") + ":2: Error in sourced command file:\ncanceled\n" +
                       dir_->file("s2") + ":2: Error in sourced command file:\n"
                       "Arguments must be choice numbers.\n");
  const std::string menu = "[0] cancel\n[1] all\n[2] ns::Acc::add(char) at " + ns +
                           ":6\n[3] ns::Acc::add(int) at " + ns + ":5\n> ";
  EXPECT_EQ(std::regex_replace(r.out, std::regex("0x[0-9a-f]+"), "0x…"),
            menu + menu + menu +
                "duplicate request for 3 ignored.\n"
                "Breakpoint 1 at 0x…: file " + ns + ", line 5.\n"
                "Num Type           Disp Enb Address    What\n"
                "1   breakpoint     keep y   0x… in ns::Acc::add(int) at " + ns + ":5\n");
}

}  // namespace
