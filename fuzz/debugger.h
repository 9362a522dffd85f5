// The debugger targets' console: the test harness's captured streams, but
// an internal error ends the session, as a user answering yes to its
// question would have it, rather than unwinding like an ordinary error
// (the engine takes an exit during a run for a fault and keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brix/reporting.h"
#include "brix/tests/harness.h"

namespace fuzz {

class DebuggerConsole : public brix_test::Console {
 public:
  DebuggerConsole() {
    internal_error_problem.should_quit = PROBLEM_YES;
    internal_error_problem.should_dump_core = PROBLEM_NO;
  }
};

// The input's lines (the last may lack its newline), at most LIMIT of them.
inline std::vector<std::string> input_lines(std::string_view text, std::size_t limit = SIZE_MAX) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size() && lines.size() < limit;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace fuzz
