// A front end's session over the asynchronous remote targets against the
// real board: the event loop reads the commands while the program runs, so
// "-exec-continue" answers "^running" at once and the stop comes later as
// a "*stopped" record; "-exec-interrupt" stops a running program, a console
// "continue" run through "-interpreter-exec" reports its stop too, and
// several steps and a finish run from the stop events.
// The test writes each command when the answer to the one before is in,
// and compares the whole transcript with the expected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/mi/tests/board-program.h"
#include "brix/mi/tests/session-support.h"

namespace {

using mi_test::NONE;
using mi_test::PAUSED;
using mi_test::SIGNAL;

class AsyncSession : public mi_test::PausingProgramSuite {};

TEST_P(AsyncSession, StopsArriveWhileCommandsAreRead) {
  const std::string target = GetParam();
  bool extended = target == "extended-async";
  tesk_testing::QemuBoard board(program_->path, program_->dir.path());
  ASSERT_TRUE(board.ready());
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx", "-i=mi"});
  ASSERT_TRUE(brix.started());
  const std::string prompt = "(brix) \n";
  std::vector<mi_test::BoardStep> steps = {
      {"", prompt, NONE},
      {"1-file-exec-and-symbols " + program_->path, prompt, NONE},
      {"2-target-select " + target + " " + board.device(), prompt, NONE},
      {"3-break-insert add", prompt, NONE},
      // The second step runs into the breakpoint.
      {"4-exec-next 2", "4*stopped", NONE},
      {"", prompt, NONE},
      {"5-exec-continue", "5^running\n" + prompt, PAUSED},
      // Refused while the program runs; one that reads only the
      // debugger's own records is answered.
      {"6-data-evaluate-expression counter", prompt, NONE},
      {"7-break-list", prompt, NONE},
      {"8-exec-interrupt", "8^done\n" + prompt, SIGNAL},
      {"", "5*stopped", NONE},
      {"", prompt, NONE},
      {"9-interpreter-exec console \"continue\"", "^running\n" + prompt, NONE},
      {"", "*stopped", NONE},
      {"", prompt, NONE},
      {"10-exec-finish", "10*stopped", NONE},
      {"", prompt, NONE},
      // A stop the program's own signal causes, while a command was
      // refused; the next interrupted run keeps its own token.
      {"11-exec-continue", "11^running\n" + prompt, PAUSED},
      {"12-thread-list-ids", prompt, SIGNAL},
      {"", "11*stopped", NONE},
      {"", prompt, NONE},
      {"13-exec-continue", "13^running\n" + prompt, PAUSED},
      {"14-exec-interrupt", "14^done\n" + prompt, SIGNAL},
      {"", "13*stopped", NONE},
      {"", prompt, NONE},
  };
  // qemu's stub ends with the program, which the extended target expects
  // to survive: that session ends by killing the program.
  if (extended) {
    steps.push_back({"15-brix-exit", "15^exit\n", NONE});
  } else {
    steps.push_back({"15-exec-continue", "15*stopped", NONE});
    steps.push_back({"", prompt, NONE});
    steps.push_back({"16-brix-exit", "16^exit\n", NONE});
  }
  mi_test::run_board_steps(brix, board, steps);
  if (HasFatalFailure())
    return;
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0) << brix.err();
  EXPECT_EQ(mi_test::malformed_lines(brix.out()), "");

  const std::string file = "file=\"" + program_->dir.path() + "/prog.c\"";
  const std::string bkpt = "bkpt={number=\"1\",type=\"breakpoint\",disp=\"keep\",enabled=\"y\",addr=\"" +
                           at("add", 0xc) + "\",func=\"add\"," + file + ",line=\"9\",times=\"";
  auto in_add = [&](const char *a, const char *b) {
    return "reason=\"breakpoint-hit\",bkptno=\"1\",thread-id=\"1\",frame={addr=\"" + at("add", 0xc) +
           "\",func=\"add\",args=[{name=\"a\",value=\"" + a + "\"},{name=\"b\",value=\"" + b +
           "\"}]," + file + ",line=\"9\"}\n" + prompt;
  };
  const std::string in_pause =
      "reason=\"signal-received\",signal-name=\"SIGINT\",signal-meaning=\"Interrupt\","
      "thread-id=\"1\",frame={addr=\"" + at("sys3", 0x52) + "\",func=\"sys3\",args=[{name=\"n\","
      "value=\"29\"},{name=\"a\",value=\"0\"},{name=\"b\",value=\"0\"},{name=\"c\",value=\"0\"}]," +
      file + ",line=\"4\"}\n" + prompt;
  std::string expected =
      prompt + "1^done\n" + prompt +
      "2^connected,thread-id=\"1\",frame={addr=\"" + at("_start", 0) + "\",func=\"_start\",args=[]," +
      file + ",line=\"12\"}\n" + prompt +
      "~\" at " + at("add", 0xc) + ": file " + program_->dir.path() + "/prog.c, line 9.\"\n"
      "3^done," + bkpt + "0\"}\n" + prompt +
      "4^running\n" + prompt + "4*stopped," + in_add("2", "3") +
      "5^running\n" + prompt +
      "6^error,msg=\"Cannot execute command data-evaluate-expression while target running\"\n" +
      prompt +
      "7^done,BreakpointTable={nr_rows=\"1\",nr_cols=\"6\",hdr=[{width=\"3\",alignment=\"-1\","
      "col_name=\"number\",column_heading=\"Num\"},{width=\"14\",alignment=\"-1\",col_name=\"type\","
      "column_heading=\"Type\"},{width=\"4\",alignment=\"-1\",col_name=\"disp\",column_heading=\"Disp\"},"
      "{width=\"3\",alignment=\"-1\",col_name=\"enabled\",column_heading=\"Enb\"},{width=\"10\","
      "alignment=\"-1\",col_name=\"addr\",column_heading=\"Address\"},{width=\"40\",alignment=\"2\","
      "col_name=\"what\",column_heading=\"What\"}],body=[" + bkpt + "1\"}]}\n" + prompt +
      "8^done\n" + prompt + "5*stopped," + in_pause +
      "~\"Continuing.\\n\"\n^running\n" + prompt + "*stopped," + in_add("9", "1") +
      "10^running\n" + prompt + "10*stopped,reason=\"function-finished\",thread-id=\"1\",frame={addr=\"" +
      at("_start", 0x5c) + "\",func=\"_start\",args=[]," + file + ",line=\"16\"},brix-result-var=\"$1\","
      "return-value=\"10\"\n" + prompt +
      "11^running\n" + prompt +
      "12^error,msg=\"Cannot execute command thread-list-ids while target running\"\n" + prompt +
      "11*stopped," + in_pause +
      "13^running\n" + prompt + "14^done\n" + prompt + "13*stopped," + in_pause;
  if (extended) {
    expected += "15^exit\n";
  } else {
    // counter: 7 + 2, then 9 + 9.
    expected += "15^running\n" + prompt + "15*stopped,reason=\"exited\",exit-code=\"022\"\n" + prompt +
                "16^exit\n";
  }
  EXPECT_TEXT(expected, brix.out());
  if (!extended)
    EXPECT_EQ(board.wait_exit(), 18);
  else
    EXPECT_NE(board.wait_exit(), -1);
}

INSTANTIATE_TEST_SUITE_P(Targets, AsyncSession, ::testing::Values("async", "extended-async"),
                         mi_test::target_test_name);

}  // namespace
