// Breakpoints and watchpoints that cannot be made, on a program linked by
// the m68k test linker: a condition that does not parse makes no
// breakpoint (on the command line and through the machine interface), a
// method no class defines is named in the refusal, and an access
// watchpoint qemu-m68k's stub refuses is left not inserted, so that it is
// deleted without asking the board and the program runs on.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string program_c = std::string(tesk_testing::m68k_sys3_source) + R"(int counter = 7;
int add(int a, int b) {
  counter += a;
  return a + b;
}
void _start(void) {
  add(2, 3);
  add(counter, 1);
  sys3(1, counter, 0, 0);
}
)";

class BreakpointRefusals : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                               {{"prog.c", program_c}}, &message);
    ASSERT_FALSE(program_.empty()) << message;
  }
  tesk_testing::RunResult session(const std::vector<std::string> &scripts) {
    return brix_test::run_scripts(dir_, program_, scripts);
  }
  std::string script(int n) const { return dir_.file("s" + std::to_string(n)); }

  tesk_testing::ScratchDir dir_;
  std::string program_;
};

TEST_F(BreakpointRefusals, AConditionThatDoesNotParseMakesNoBreakpoint) {
  auto r = session({"break add if nosuch\n", "break add if a == 1 )\n",
                    "info breakpoints\nbreak add if a == 9\ninfo breakpoints\n"});
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "No breakpoints or watchpoints.\n"
            "Breakpoint 1 at 0x…: file " + dir_.file("prog.c") + ", line 9.\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + dir_.file("prog.c") + ":9\n"
            "\tstop only if a == 9\n");
  EXPECT_EQ(r.err, script(1) + ":1: Error in sourced command file:\n"
                   "No symbol \"nosuch\" in current context.\n" +
                   script(2) + ":1: Error in sourced command file:\nJunk at end of expression\n");

  tesk_testing::RunOptions mi;
  mi.stdin_text = "-break-insert -c \"a == 1 )\" add\n-break-insert -c nosuch add\n-break-list\n"
                  "-break-insert -c \"a == 9\" add\n-brix-exit\n";
  auto m = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-q", "-nx", "-i=mi", program_}, mi);
  EXPECT_EQ(m.status, 0) << m.err;
  std::string out = brix_test::masked_board_text(m.out);
  EXPECT_NE(out.find("^error,msg=\"Garbage ) follows condition\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("^error,msg=\"No symbol \\\"nosuch\\\" in current context.\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("^done,BreakpointTable={nr_rows=\"0\","), std::string::npos) << out;
  EXPECT_NE(out.find("body=[]}"), std::string::npos) << out;
  EXPECT_NE(out.find("^done,bkpt={number=\"1\",type=\"breakpoint\""), std::string::npos) << out;
  EXPECT_NE(out.find("cond=\"a == 9\""), std::string::npos) << out;
}

// An Objective-C method text that names no method is refused with the
// whole first word of the text.
TEST_F(BreakpointRefusals, AMethodNoClassDefinesIsNamedInTheRefusal) {
  auto r = session({"break -[Foo nosuch]\n", "break +[Foo bar:]\n", "info breakpoints\n"});
  EXPECT_EQ(r.out, "No breakpoints or watchpoints.\n");
  EXPECT_EQ(r.err, script(1) + ":1: Error in sourced command file:\n"
                   "Function \"-[Foo\" not defined.\n" +
                   script(2) + ":1: Error in sourced command file:\n"
                   "Function \"+[Foo\" not defined.\n");
}

// qemu's stub does not know the access-watchpoint packet: the first
// insertion is refused, the next one fails before asking.  Neither leaves
// the watchpoint marked as inserted on the board.
TEST_F(BreakpointRefusals, AWatchpointTheBoardRefusedIsDeletedAndTheProgramRuns) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session({"target remote " + board.device() + "\nawatch counter\n", "continue\n",
                    "continue\n",
                    "delete 1\ninfo breakpoints\nbreak add\ncontinue\ncontinue\ncontinue\n"});
  const std::string f = dir_.file("prog.c");
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":12\n12\tvoid _start(void) {\n"
            "Hardware access (read/write) watchpoint 1: counter\n"
            "No breakpoints or watchpoints.\n"
            "Breakpoint 2 at 0x…: file " + f + ", line 9.\n"
            "\nBreakpoint 2, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "\nBreakpoint 2, add (a=9, b=1) at " + f + ":9\n9\t  counter += a;\n"
            "\nProgram exited with code 022.\n");
  EXPECT_EQ(r.err, script(2) + ":1: Error in sourced command file:\n"
                   "Warning:\nCould not insert hardware watchpoint 1.\n"
                   "Could not insert hardware breakpoints:\n"
                   "You may have requested too many hardware breakpoints/watchpoints.\n\n" +
                   script(3) + ":1: Error in sourced command file:\n"
                   "Can't set hardware watchpoints without the 'Z4' (access-watchpoint) packet\n\n");
  EXPECT_EQ(board.wait_exit(), 18);
}

}  // namespace
