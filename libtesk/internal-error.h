// A program's own faults, as opposed to its input's: each program reports a
// failed internal check or a point it should never reach in its own words,
// then calls internal_error_reached, before it goes on or ends.  Code that
// runs a program's routines in process (a fuzz target) sets the hook to end
// the process there, so that such a fault does not pass for an ordinary
// error of the input.
#pragma once

namespace libtesk {

// NULL unless a caller sets it.
extern void (*internal_error_hook)();

void internal_error_reached();

}  // namespace libtesk
