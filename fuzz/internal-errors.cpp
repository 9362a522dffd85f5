// Linked into every target: a fault the program reports as its own (a
// failed internal check, "Please report this bug") ends the process, so
// that the engine keeps the input and a replay of it fails, where the
// program's ordinary error paths would let the run end quietly.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fuzz/run-result.h"
#include "libtesk/internal-error.h"

namespace {

void say(const char *text) {
  if (::write(2, text, std::strlen(text)) < 0) {
  }
}

[[noreturn]] void end_on_internal_error(const char *message) {
  // Straight to the descriptor: a program run in process may have pointed
  // its stream elsewhere, and the debugger's console is kept in memory.
  fuzz::show_captured_messages();
  if (message != nullptr) {
    say(message);
    say("\n");
  }
  say("fuzz target: the program reported an internal error\n");
  // An exit during a run is a fault to the engine, which keeps the input;
  // an abort would be, but a program's own signal handlers (the removal of
  // its temporaries) come first and end the process without it.
  std::exit(70);
}

[[maybe_unused]] const bool installed = (libtesk::internal_error_hook = end_on_internal_error, true);

}  // namespace
