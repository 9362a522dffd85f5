// The console over the asynchronous remote targets against the real board,
// its input a pipe read through the event loop: foreground "next 2",
// "advance", "continue" and "finish" wait for the stop, a background "continue" gives
// the prompt back at once, the breakpoint table is listed while the program
// runs, "interrupt" stops it, and every stop is reported with the prompt
// after it.  The test writes
// each command when the answer to the one before is in, and compares the
// whole transcript with the expected text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/mi/tests/board-program.h"

namespace {

using mi_test::NONE;
using mi_test::PAUSED;
using mi_test::SIGNAL;

class AsyncConsole : public mi_test::PausingProgramSuite {};

TEST_P(AsyncConsole, ThePromptReturnsAfterEveryStop) {
  const std::string target = GetParam();
  bool extended = target == "extended-async";
  tesk_testing::QemuBoard board(program_->path, program_->dir.path());
  ASSERT_TRUE(board.ready());
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx", program_->path});
  ASSERT_TRUE(brix.started());
  std::vector<mi_test::BoardStep> steps = {
      {"", "(brix) ", NONE},
      {"target " + target + " " + board.device(), "(brix) ", NONE},
      {"break add", "(brix) ", NONE},
      // The second step runs into the breakpoint.  The listing while the
      // program runs shows that the advance's breakpoints are gone.
      {"next 2", "(brix) ", NONE},
      {"advance 10", "(brix) ", NONE},
      {"continue &", "(brix) ", PAUSED},
      {"info breakpoints", "(brix) ", NONE},
      {"interrupt", "(brix) ", SIGNAL},
      // The stop, and the prompt shown again after it.
      {"", "(brix) ", NONE},
      {"continue", "(brix) ", NONE},
      {"print counter", "(brix) ", NONE},
      {"finish", "(brix) ", NONE},
      // A stop the board reports by itself.
      {"continue &", "(brix) ", PAUSED},
      {"", "", SIGNAL},
      {"", "(brix) ", NONE},
  };
  // qemu's stub ends with the program, which the extended target expects
  // to survive: that session ends by quitting, which kills the program.
  if (!extended)
    steps.push_back({"kill", "(brix) ", NONE});
  mi_test::run_board_steps(brix, board, steps);
  if (HasFatalFailure())
    return;
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0) << brix.err();
  EXPECT_EQ(brix.err(), "");

  const std::string file = program_->dir.path() + "/prog.c";
  const std::string in_pause =
      "\nProgram received signal SIGINT, Interrupt.\n" + at("sys3", 0x52) +
      " in sys3 (n=29, a=0, b=0, c=0) at " + file + ":4\n"
      "4\t  asm volatile(\".short 0x4e40\" : \"+r\"(d0) : \"r\"(d1), \"r\"(d2), \"r\"(d3) : "
      "\"memory\");\n(brix) ";
  std::string expected =
      "(brix) Remote debugging using " + board.device() + "\n[New Thread " +
      std::to_string(board.pid()) + "]\n_start () at " + file + ":12\n12\tvoid _start(void) {\n"
      "(brix) Breakpoint 1 at " + at("add", 0xc) + ": file " + file + ", line 9.\n"
      "(brix) \nBreakpoint 1, add (a=2, b=3) at " + file + ":9\n9\t  counter += a;\n"
      "(brix) add (a=2, b=3) at " + file + ":10\n10\t  return a + b;\n"
      "(brix) Continuing.\n"
      "(brix) Num Type           Disp Enb Address    What\n"
      "1   breakpoint     keep y   " + at("add", 0xc) + " in add at " + file + ":9\n"
      "\tbreakpoint already hit 1 time\n"
      "(brix) (brix) " + in_pause +
      "Continuing.\n\nBreakpoint 1, add (a=9, b=1) at " + file + ":9\n9\t  counter += a;\n"
      "(brix) $1 = 9\n"
      "(brix) Run till exit from #0  add (a=9, b=1) at " + file + ":9\n_start () at " + file +
      ":16\n16\t  sys3(29, 0, 0, 0);\nValue returned is $2 = 10\n"
      "(brix) Continuing.\n(brix) " + in_pause;
  if (!extended)
    expected += "(brix) ";
  EXPECT_TEXT(expected, brix.out());
  EXPECT_NE(board.wait_exit(), -1);
}

INSTANTIATE_TEST_SUITE_P(Targets, AsyncConsole, ::testing::Values("async", "extended-async"),
                         mi_test::target_test_name);

}  // namespace
