// A debugger session for the remote-target tests that drive it by
// commands: the console, a command runner that returns output and error
// text together, and "target remote" to a scripted board.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/tests/harness.h"
#include "testing/board.h"

namespace remote_test {

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    remote_timeout = 2;
  }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
  }
  // Runs the command LINE; its output, or that and "error: " with the
  // error text.
  std::string run(const std::string &line, const char *input = "") {
    console.out();
    console.err();
    int caught = brix_test::dispatch_with_input(line.c_str(), input);
    std::string out = console.out();
    return caught == 0 ? out : out + "error: " + console.err();
  }
  void connect(tesk_testing::ScriptedBoard &board) {
    std::string line = "target remote " + board.device();
    ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
    board.wait_idle();
    console.out();
  }
  brix_test::Console console;
};

}  // namespace remote_test
