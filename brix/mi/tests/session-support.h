// Running the debugger under the machine interface with a script of input
// lines, and checking that every line it writes is one protocol record.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "brix/mi/tests/record-parser.h"
#include "testing/run.h"

namespace mi_test {

// Every output line is a record; the failures, one per bad line.
inline std::string malformed_lines(const std::string &out) {
  std::istringstream lines(out);
  std::string line, problems;
  while (std::getline(lines, line)) {
    std::string problem = RecordParser::check(line);
    if (!problem.empty())
      problems += problem + ": " + line + "\n";
  }
  return problems;
}

// Runs "m68k-brix -q -nx -i=INTERPRETER ARGS" with INPUT on standard input.
inline tesk_testing::RunResult run_mi(const std::string &input,
                                      const std::vector<std::string> &args = {},
                                      const std::string &interpreter = "mi") {
  std::vector<std::string> all = {"-q", "-nx", "-i=" + interpreter};
  all.insert(all.end(), args.begin(), args.end());
  tesk_testing::RunOptions options;
  options.stdin_text = input;
  options.timeout_seconds = 120;
  return tesk_testing::run(tesk_testing::bin("m68k-brix"), all, options);
}

}  // namespace mi_test
