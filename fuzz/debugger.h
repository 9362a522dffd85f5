// The debugger targets' console: the test harness's captured streams.  An
// internal error ends the run in the hook every target has, which shows
// the debugger's message (the console keeps it in memory) on the process's
// standard error; the engine takes an exit during a run for a fault and
// keeps the input.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brix/infrun/breakpoint.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "fuzz/run-result.h"

namespace fuzz {

using DebuggerConsole = brix_test::Console;

// TEXT with the debugger's own addresses ("@ 0x...", "@0x...": where a
// dump found an expression or a type in its memory) masked, since they
// differ from process to process.
inline std::string without_host_addresses(std::string text) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at++) {
    std::size_t hex = at + 1;
    if (hex < text.size() && text[hex] == ' ')
      hex++;
    if (text.compare(hex, 2, "0x") != 0)
      continue;
    std::size_t end = hex + 2;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])))
      end++;
    text.replace(hex, end - hex, "ADDRESS");
  }
  return text;
}

// Keeps what the console took since it was last read, as the run's result.
inline void keep_console(DebuggerConsole &console) {
  keep("console", without_host_addresses(console.out()));
  keep("errors", without_host_addresses(console.err()));
}

// What a session leaves that the next input must not meet: the
// breakpoints (deleted, and their numbers started again), the value
// history and the convenience variables.
inline void forget_session() {
  brix_test::dispatch_with_input("delete", "");
  breakpoint_count = 0;
  value_history_clear();
  convenience_vars_clear();
}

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
