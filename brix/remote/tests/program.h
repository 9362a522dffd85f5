// An m68k program for the remote-target tests: compiled by clang, linked
// by the m68k test linker into a temporary directory and loaded with
// "file"; one per test program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "brix/tests/harness.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace remote_test {

// Links SOURCE as DIR/prog and loads it; the program's path, or "" after a
// test failure saying why.
inline std::string load_m68k_program(const tesk_testing::ScratchDir &dir, const char *source) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  std::string message;
  std::string program = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "prog",
                                                        {{"prog.c", source}}, &message);
  if (program.empty()) {
    ADD_FAILURE() << message;
    return program;
  }
  std::string line = "file " + program;
  if (brix_test::dispatch_with_input(line.c_str(), "") != 0) {
    ADD_FAILURE() << console.err();
    return "";
  }
  return program;
}

}  // namespace remote_test
