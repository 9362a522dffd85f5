// A board that stops answering while the program runs under the
// asynchronous targets: the first interrupt sends the board the interrupt
// byte, which it ignores; the second offers to give the program up, and
// with the answer yes (the input is not a terminal) the target goes and
// the next command is answered.  Each interrupt is sent once the one before
// has done its work, so the session does not depend on timing.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "testing/board.h"
#include "testing/dialogue.h"

namespace {

using tesk_testing::ScriptedBoard;

int interrupts(const ScriptedBoard &board) {
  int count = 0;
  for (char c : board.received())
    count += c == '\x03';
  return count;
}

// The session up to the second interrupt over TARGET; what the debugger
// logged from the resume on.
std::string hang_and_interrupt_twice(tesk_testing::Dialogue &brix, ScriptedBoard &board,
                                     const std::string &target) {
  board.answer("c", std::vector<std::string>{}, 1);
  board.inject(ScriptedBoard::Fault::deaf);
  EXPECT_TRUE(brix.started());
  EXPECT_TRUE(brix.wait_for("(brix) "));
  brix.send("set debug remote 1\n");
  EXPECT_TRUE(brix.wait_for("(brix) "));
  brix.send("target " + target + " " + board.device() + "\n");
  EXPECT_TRUE(brix.wait_for("(brix) ")) << brix.out() << brix.err();
  brix.send("continue\n");
  // The first interrupt once the program runs, the second once the board
  // has the interrupt byte.
  EXPECT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.count("c") == 1; }));
  EXPECT_TRUE(board.wait_idle());
  brix.signal(SIGINT);
  EXPECT_TRUE(board.wait_until([](const ScriptedBoard &b) { return interrupts(b) == 1; }))
      << brix.err();
  brix.signal(SIGINT);
  EXPECT_TRUE(brix.wait_for("Continuing.\n(brix) ")) << brix.out() << brix.err();
  brix.send("info registers\n");
  EXPECT_TRUE(brix.wait_for("(brix) ")) << brix.out() << brix.err();
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0);
  EXPECT_EQ(interrupts(board), 1);
  std::size_t resume = brix.err().find("Sending packet: $c#63...Ack\n");
  return resume == std::string::npos ? brix.err() : brix.err().substr(resume);
}

// The program is given up with the target: nothing is left to read.
TEST(BoardHangs, TheSecondInterruptGivesTheProgramUp) {
  ScriptedBoard board;
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx"});
  std::string logged = hang_and_interrupt_twice(brix, board, "async");
  EXPECT_EQ(logged,
            "Sending packet: $c#63...Ack\nremote_interrupt called\nremote_stop called\n"
            "remote_interrupt_twice called\nQuit\nThe program has no registers now.\n");
  EXPECT_EQ(brix.out(), "(brix) (brix) Remote debugging using " + board.device() +
                            "\n0x00000000 in ?? ()\n(brix) Continuing.\n(brix) (brix) ");
}

// The extended target stays connected when its program is given up, so the
// registers are still read, and quitting kills the program.
TEST(BoardHangs, TheExtendedTargetStaysConnected) {
  ScriptedBoard board;
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx"});
  std::string logged = hang_and_interrupt_twice(brix, board, "extended-async");
  EXPECT_NE(logged.find("remote_stop called\nremote_interrupt_twice called\nQuit"), std::string::npos)
      << logged;
  EXPECT_NE(brix.out().find("\npc             0x0\t0x0\n"), std::string::npos) << brix.out();
  EXPECT_EQ(board.count("k"), 1);
}

}  // namespace
