// With event debugging on, selecting a thread is logged by the event it
// announces to the installed hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/dialogue.h"

namespace {

// Runs a real debugger session against the scripted board, sending a command only once the prompt
// has answered the one before. "info threads" comes before "set debug event 1", so whatever it
// does is not in the log.
TEST(EventLog, ThreadSelectionIsAnnounced) {
  tesk_testing::ScriptedBoard board;
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx"});
  ASSERT_TRUE(brix.started());
  ASSERT_TRUE(brix.wait_for("(brix) "));
  for (const std::string &line :
       std::vector<std::string>{"target remote " + board.device(), "info threads", "set debug event 1", "thread 1"}) {
    brix.send(line + "\n");
    ASSERT_TRUE(brix.wait_for("(brix) ")) << line << "\n" << brix.out() << brix.err();
  }
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0) << brix.err();
  EXPECT_NE(brix.out().find("(brix) [Switching to thread 1 (Thread 1)]"), std::string::npos) << brix.out();
  const std::string &err = brix.err();
  std::size_t logged = err.find("selected_thread_changed_event\n");
  EXPECT_NE(logged, std::string::npos) << err;
  // The selection must be announced exactly once: the search resumes one character past the first
  // match, so a second announcement would be found.
  EXPECT_EQ(err.find("selected_thread_changed_event", logged + 1), std::string::npos) << err;
}

}  // namespace
