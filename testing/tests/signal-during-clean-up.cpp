// The same signal twice, the second while the program is removing its
// temporaries after the first (a second Ctrl-C, or timeout signalling the
// child and then its group): the removal finishes, the program ends by the
// signal, nothing is left beside the output and the old output is kept.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

namespace fs = std::filesystem;
using tesk_testing::RunResult;
using tesk_testing::TempDir;

std::vector<std::string> names_in(const TempDir &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SignalDuringCleanUp, TheTemporaryGoesAndTheOldOutputStays) {
  const std::string source = "\t.data\n\t.byte 1\n";
  const struct Program {
    const char *name;
    std::vector<std::string> args;  // the input is "in", the output "out"
    const char *input_from;         // the assembler that makes the input object, or null for source text
  } programs[] = {
      {"mips-as", {"-o", "out", "in"}, nullptr},
      {"v850-as", {"-o", "out", "in"}, nullptr},
      {"mips-kelm", {"-r", "-o", "out", "in"}, "mips-as"},
      {"v850-kelm", {"-r", "-o", "out", "in"}, "v850-as"},
      {"v850-tansel", {"in", "out"}, "v850-as"},
      {"mips-tansel", {"-o", "out", "in"}, "mips-as"},
  };
  // Where the first signal comes: as the temporary is made, or when it is
  // finished and about to take the output's name.
  const struct {
    const char *at;
    int signal;
  } points[] = {{"create", SIGINT}, {"rename", SIGTERM}, {"create", SIGTERM}, {"rename", SIGINT}};
  for (const Program &p : programs) {
    for (const auto &point : points) {
      SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(point.signal) + " at " + point.at);
      TempDir dir;
      if (p.input_from != nullptr) {
        dir.write("in.s", source);
        RunResult made = tesk_testing::run(tesk_testing::bin(p.input_from), {"-o", dir.file("in"), dir.file("in.s")});
        ASSERT_EQ(made.status, 0) << made.err;
        fs::remove(dir.file("in.s"));
      } else {
        dir.write("in", source);
      }
      const std::string input = tesk_testing::read_file(dir.file("in"));
      dir.write("out", "the old output\n");
      const std::vector<std::string> before = names_in(dir);
      tesk_testing::RunOptions opts;
      opts.cwd = dir.path();
      opts.env = {{"LD_PRELOAD", TESK_SIGNAL_AT_OUTPUT},
                  {"TESK_SIGNAL", std::to_string(point.signal)},
                  {"TESK_SIGNAL_AT", point.at},
                  {"TESK_SIGNAL_AGAIN", "1"}};
      RunResult r = tesk_testing::run(tesk_testing::bin(p.name), p.args, opts);
      EXPECT_EQ(r.signal, point.signal) << r.err;
      EXPECT_EQ(names_in(dir), before);
      EXPECT_EQ(tesk_testing::read_file(dir.file("out")), "the old output\n");
      EXPECT_EQ(tesk_testing::read_file(dir.file("in")), input);
    }
  }
}

}  // namespace
