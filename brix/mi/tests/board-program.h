// The m68k program of a session against the real board: compiled by
// clang, linked by the m68k test linker into a directory of its own, and
// its symbols' addresses read back with llvm-readobj.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/dialogue.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace mi_test {

struct BoardProgram {
  explicit BoardProgram(const char *source) {
    std::string message;
    path = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "prog",
                                           {{"prog.c", source}}, &message);
    if (path.empty())
      ADD_FAILURE() << message;
    else
      symbols = brix_test::elf_symbol_values(path);
  }
  // The address OFFSET bytes into the symbol NAME, as the records show it.
  std::string at(const char *name, unsigned long offset) const {
    auto found = symbols.find(name);
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lx", (found != symbols.end() ? found->second : 0) + offset);
    return text;
  }

  tesk_testing::ScratchDir dir;
  std::string path;  // "" when it could not be made
  std::map<std::string, unsigned long> symbols;
};

// A program that sleeps in pause() three times: only a signal ends each
// sleep, so a stop there is at the same place however the machine runs.
// Its calls of add() stop at its breakpoint; it exits with counter.
inline const char *const pausing_program_c = R"(long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
int counter = 7;
int add(int a, int b) {
  counter += a;
  return a + b;
}
void _start(void) {
  add(2, 3);
  sys3(29, 0, 0, 0);
  add(counter, 1);
  sys3(29, 0, 0, 0);
  sys3(29, 0, 0, 0);
  sys3(1, counter, 0, 0);
  for (;;) {}
}
)";

// The sessions over the asynchronous targets, one test for each target
// named by the parameter, on one pausing program.
class PausingProgramSuite : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() { program_ = new BoardProgram(pausing_program_c); }
  static void TearDownTestSuite() { delete program_; }
  void SetUp() override { ASSERT_FALSE(program_->path.empty()); }
  static std::string at(const char *name, unsigned long offset) {
    return program_->at(name, offset);
  }

  static inline BoardProgram *program_;
};

// What a session's test does once the answer it waits for is in: nothing,
// wait until the program sleeps, or interrupt it as a board would.
enum BoardAction { NONE, PAUSED, SIGNAL };

struct BoardStep {
  std::string line;  // sent first, when not empty
  std::string wait;  // then awaited, when not empty
  BoardAction action;
};

// Each step in turn, so the transcript does not depend on how fast the
// debugger, the board or the machine runs.
inline void run_board_steps(tesk_testing::Dialogue &brix, const tesk_testing::QemuBoard &board,
                            const std::vector<BoardStep> &steps) {
  for (const BoardStep &step : steps) {
    if (!step.line.empty())
      brix.send(step.line + "\n");
    if (!step.wait.empty())
      ASSERT_TRUE(brix.wait_for(step.wait)) << step.line << " awaits " << step.wait << "\n"
                                            << brix.out() << brix.err();
    if (step.action == PAUSED)
      ASSERT_TRUE(board.wait_paused()) << step.line;
    else if (step.action == SIGNAL)
      board.send_signal(SIGINT);
  }
}

inline std::string target_test_name(const ::testing::TestParamInfo<const char *> &info) {
  return info.param[0] == 'a' ? "Async" : "ExtendedAsync";
}

}  // namespace mi_test
