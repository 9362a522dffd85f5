// A program's own faults, as opposed to its input's: each program reports a
// failed internal check or a point it should never reach in its own words,
// then calls internal_error_reached, before it goes on or ends.  Code that
// runs a program's routines in process (a fuzz target) sets the hook to end
// the process there, so that such a fault does not pass for an ordinary
// error of the input.
#pragma once

namespace libtesk {

// NULL unless a caller sets it.  MESSAGE is the report when the program
// wrote it to a stream of its own (the debugger's console, which a caller
// may keep in memory), NULL when it went to standard error.
extern void (*internal_error_hook)(const char *message);

void internal_error_reached(const char *message = nullptr);

}  // namespace libtesk
