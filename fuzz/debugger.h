// The debugger targets' console: the test harness's captured streams, but
// an internal error ends the session with a core file, as a user answering
// yes to both of its questions would have it, rather than unwinding like
// an ordinary error.
#pragma once

#include "brix/reporting.h"
#include "brix/tests/harness.h"

namespace fuzz {

class DebuggerConsole : public brix_test::Console {
 public:
  DebuggerConsole() {
    internal_error_problem.should_quit = PROBLEM_YES;
    internal_error_problem.should_dump_core = PROBLEM_YES;
  }
};

}  // namespace fuzz
