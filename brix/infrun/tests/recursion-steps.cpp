// Stepping through a recursive function on the real board (qemu-m68k): a
// function whose first line calls itself, as most small recursive
// functions do.  step from that line stops in the new call, on the same
// line, with the backtrace one frame deeper; the program's exit code shows
// the recursion ran as the source says.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string depth_c = std::string(tesk_testing::m68k_sys3_source) + R"(int depth(int n) {
  return n == 0 ? 0 : 1 + depth(n - 1);
}
void _start(void) {
  int d = depth(3);
  sys3(1, d, 0, 0);
}
)";

TEST(RecursionSteps, StepIntoACallOnTheSameLine) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = brix_test::build_project(dir, "proj", {{"depth.c", depth_c}}, "-O0", &message);
  ASSERT_FALSE(program.empty()) << message;
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(), "echo ==\\n\nbreak depth\ncontinue\ndelete\nstep\nstep\nbt\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  std::string out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
  out = std::regex_replace(out, std::regex("0x[0-9a-f]+"), "0x…");
  out = out.substr(out.find("==\n") + 3);
  const std::string file = dir.file("proj/src/depth.c");
  const std::string line = "8\t  return n == 0 ? 0 : 1 + depth(n - 1);\n";
  EXPECT_EQ(out, "Breakpoint 1 at 0x…: file " + file + ", line 8.\n"
                 "Continuing.\n\nBreakpoint 1, depth (n=3) at " + file + ":8\n" + line +
                 "depth (n=2) at " + file + ":8\n" + line +
                 "depth (n=1) at " + file + ":8\n" + line +
                 "#0  depth (n=1) at " + file + ":8\n"
                 "#1  0x… in depth (n=2) at " + file + ":8\n"
                 "#2  0x… in depth (n=3) at " + file + ":8\n"
                 "#3  0x… in _start () at " + file + ":11\n"
                 "Continuing.\n\nProgram exited with code 03.\n");
  EXPECT_EQ(exit_status, 3);
}

}  // namespace
