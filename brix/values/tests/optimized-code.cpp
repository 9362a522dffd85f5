// What a user sees of -O2 code on the real board (qemu-m68k): variables
// whose location lists do not cover the pc, and a variable the compiler
// folded to a constant, which clang's DWARF 2 gives as a lone constant
// push.  The locations are those llvm-dwarfdump shows for the program: at
// the entry of mix no argument or local has a location yet; at line 18 of
// _start, c is the constant 21 and r is in a register, while t has none.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brix/mi/tests/session-support.h"
#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string opt_c = std::string(tesk_testing::m68k_sys3_source) + R"(__attribute__((noinline)) int mix(int a, int b) {
  int s = a + b;
  int d = a - b;
  return s ^ (d << 2);
}
static int triple(int v) {
  return v + v + v;
}
void _start(void) {
  int r = mix(5, 3);
  int c = triple(7);
  int t = mix(r, c);
  sys3(1, r + t + c, 0, 0);
}
)";

// The program exits with (mix(5, 3) + mix(0, 21) + 21) & 0xff.
constexpr int expected_exit = (0 + (21 ^ (-21 * 4)) + 21) & 0xff;

class OptimizedCode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    std::string message;
    program_ = new std::string(brix_test::build_project(*dir_, "proj", {{"opt.c", opt_c}}, "-O2", &message));
    if (program_->empty())
      ADD_FAILURE() << message;
  }
  static void TearDownTestSuite() {
    delete program_;
    delete dir_;
  }
  static std::string file() { return dir_->file("proj/src/opt.c"); }
  static inline tesk_testing::ScratchDir *dir_;
  static inline std::string *program_;
};

// Every argument and local is listed, those without a value with the
// reason in its place: in the stop's frame line, in the listings of info
// args, info locals and bt full, and the breakpoint's commands still run;
// whatis, ptype and sizeof answer for them.  A lone constant is the
// variable's value, not an address to read.
TEST_F(OptimizedCode, ListingsShowEveryVariable) {
  ASSERT_FALSE(program_->empty());
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      *program_, dir_->path(),
      "echo ==\\n\nbreak *mix\ncommands\ninfo locals\nend\nbreak 18\ncontinue\ninfo args\n"
      "whatis a\nptype s\nprint sizeof(d)\n"
      "continue\ninfo locals\nprint c\nprint c + r\nbt full\ndelete\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  std::string out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
  out = std::regex_replace(out, std::regex("0x[0-9a-f]+"), "0x…");
  out = out.substr(out.find("==\n") + 3);
  auto unavailable = [](const char *name) {
    return std::string("<Variable \"") + name + "\" is not available.>";
  };
  EXPECT_EQ(out, "Breakpoint 1 at 0x…: file " + file() + ", line 7.\n"
                 "Breakpoint 2 at 0x…: file " + file() + ", line 18.\n"
                 "Continuing.\n\n"
                 "Breakpoint 1, mix (a=" + unavailable("a") + ", b=" + unavailable("b") +
                 ") at " + file() + ":7\n"
                 "7\t__attribute__((noinline)) int mix(int a, int b) {\n"
                 "s = " + unavailable("s") + "\nd = " + unavailable("d") + "\n"
                 "a = " + unavailable("a") + "\nb = " + unavailable("b") + "\n"
                 // Their types are known all the same.
                 "type = int\ntype = int\n$1 = 4\n"
                 "Continuing.\n\nBreakpoint 2, _start () at " + file() + ":18\n"
                 "18\t  int t = mix(r, c);\n"
                 "c = 21\nr = 0\nt = " + unavailable("t") + "\n"
                 "$2 = 21\n$3 = 21\n"
                 "#0  _start () at " + file() + ":18\n"
                 "\tc = 21\n\tr = 0\n\tt = " + unavailable("t") + "\n"
                 "Continuing.\n\nProgram exited with code 0316.\n");
  EXPECT_EQ(exit_status, expected_exit);
}

// The machine interface lists the same way: a stop record and the
// listings of arguments and locals keep every entry.
TEST_F(OptimizedCode, MachineInterfaceListsEveryVariable) {
  ASSERT_FALSE(program_->empty());
  tesk_testing::QemuBoard board(*program_, dir_->path());
  ASSERT_TRUE(board.ready());
  auto r = mi_test::run_mi("-file-exec-and-symbols " + *program_ + "\n-target-select remote " +
                           board.device() + "\n-break-insert *mix\n-exec-continue\n"
                           "5-stack-list-arguments 1 0 0\n6-stack-list-locals 1\n"
                           "7-var-create va * a\n8-var-evaluate-expression va\n-exec-next\n"
                           "10-var-update *\n11-var-evaluate-expression va\n"
                           "-break-delete\n-exec-continue\n-brix-exit\n");
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  auto unavailable = [](const char *name) {
    return std::string("value=\"<Variable \\\"") + name + "\\\" is not available.>\"";
  };
  std::smatch stop;
  ASSERT_TRUE(std::regex_search(r.out, stop, std::regex(R"(\*stopped,reason="breakpoint-hit".*)")))
      << r.out;
  EXPECT_NE(stop.str().find("args=[{name=\"a\"," + unavailable("a") + "},{name=\"b\"," +
                            unavailable("b") + "}]"),
            std::string::npos)
      << stop.str();
  EXPECT_NE(r.out.find("5^done,stack-args=[frame={level=\"0\",args=[{name=\"a\"," +
                       unavailable("a") + "},{name=\"b\"," + unavailable("b") + "}]}]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("6^done,locals=[{name=\"s\"," + unavailable("s") + "},{name=\"d\"," +
                       unavailable("d") + "}]\n"),
            std::string::npos)
      << r.out;
  // A variable object made where its variable has no value yet has its
  // type and no value, until an update reads one.
  EXPECT_NE(r.out.find("7^done,name=\"va\",numchild=\"0\",type=\"int\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("8^done,value=\"\"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("10^done,changelist=[{name=\"va\",in_scope=\"true\",type_changed=\"false\"}]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("11^done,value=\"5\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(board.wait_exit(), expected_exit);
}

}  // namespace
