// The debugger targets' console keeps what the debugger says in memory:
// an internal error still ends the run as in every other target, with the
// debugger's own message on the process's standard error, where a replay
// and the fuzzing log show it.
#include <gtest/gtest.h>

#include "brix/command-loop.h"
#include "fuzz/debugger.h"

namespace {

TEST(DebuggerFaultsDeathTest, AnInternalErrorEndsTheRunWithTheDebuggersMessage) {
  brix_test::initialise_debugger_once();
  EXPECT_EXIT(
      {
        fuzz::DebuggerConsole console;
        brix_test::dispatch_with_input("maintenance internal-error the tables disagree", "");
      },
      ::testing::ExitedWithCode(70),
      "internal-error: the tables disagree\nA problem internal to BRIX has been detected,\n"
      "further debugging may prove unreliable.\n"
      "fuzz target: the program reported an internal error\n");
}

}  // namespace
