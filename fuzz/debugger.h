// The debugger targets' console: the test harness's captured streams, but
// an internal error ends the session, as a user answering yes to its
// question would have it, rather than unwinding like an ordinary error
// (the engine takes an exit during a run for a fault and keeps the input).
#pragma once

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

}  // namespace fuzz
