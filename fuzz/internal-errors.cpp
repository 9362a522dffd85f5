// Linked into every target: a fault the program reports as its own (a
// failed internal check, "Please report this bug") ends the process, so
// that the engine keeps the input and a replay of it fails, where the
// program's ordinary error paths would let the run end quietly.
#include <unistd.h>

#include <cstdlib>

#include "libtesk/internal-error.h"

namespace {

[[noreturn]] void end_on_internal_error() {
  // Straight to the descriptor: a program run in process may have pointed
  // its stream elsewhere.
  static const char text[] = "fuzz target: the program reported an internal error\n";
  if (::write(2, text, sizeof text - 1) < 0) {
  }
  // An exit during a run is a fault to the engine, which keeps the input;
  // an abort would be, but a program's own signal handlers (the removal of
  // its temporaries) come first and end the process without it.
  std::exit(70);
}

[[maybe_unused]] const bool installed = (libtesk::internal_error_hook = end_on_internal_error, true);

}  // namespace
