// The debugger targets' console: the test harness's captured streams.  An
// internal error ends the run in the hook every target has, which shows
// the debugger's message (the console keeps it in memory) on the process's
// standard error; the engine takes an exit during a run for a fault and
// keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brix/tests/harness.h"

namespace fuzz {

using DebuggerConsole = brix_test::Console;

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
