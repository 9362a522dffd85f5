// Error unwinding and catchers.  The error and quit routines end in
// unwind_to_catcher, which runs the pending cleanups and throws a
// brix_unwind carrying the reason; a catcher saves the process-wide error
// state, calls a function, and either returns its result or reports which
// reason ended it.  Catchers nest and each stops only the reasons in its
// mask, passing the others outward with everything it saved restored.
#pragma once

#include <csignal>

struct ui_out_builder;
struct ui_file_object;

enum : int { RETURN_QUIT = -2, RETURN_ERROR = -1 };

constexpr int return_mask(int reason) { return 1 << -reason; }
inline constexpr int RETURN_MASK_ERROR = return_mask(RETURN_ERROR);  // 2
inline constexpr int RETURN_MASK_QUIT = return_mask(RETURN_QUIT);    // 4
inline constexpr int RETURN_MASK_ALL = RETURN_MASK_ERROR | RETURN_MASK_QUIT;

// What unwind_to_catcher throws.  Only the catchers below catch it.
struct brix_unwind {
  int reason;
};

// Set by the interrupt handler; code that loops for long tests it.
extern volatile std::sig_atomic_t quit_request_flag;
// Nonzero while an interrupt must quit at once (while a line is read).
extern int immediate_quit_count;

[[noreturn]] void unwind_to_catcher(int reason);

using catcher_fn = int (*)(ui_out_builder *builder, void *argument);
void run_under_catcher(catcher_fn function, ui_out_builder *builder, void *argument, int *result,
                       int *caught, const char *prefix, int mask);
int catch_exceptions(ui_out_builder *builder, catcher_fn function, void *argument,
                     const char *prefix, int mask);

using catch_errors_fn = int (*)(void *argument);
int call_catching_errors(catch_errors_fn function, void *argument, const char *prefix, int mask);

// Calls FUNCTION (ARGUMENT) with its errors caught and not reported; nor
// does an error cost the stop its breakpoint commands.  A quit still
// unwinds, and so does an error that flushed the frames, reported as
// usual.  Nonzero when it ran without error (its own result).
int call_catching_errors_quietly(catch_errors_fn function, void *argument);

// Calls FUNCTION (ARGUMENT), which prints one entry of a listing (a local
// variable, an argument) on STREAM.  An error it raises is not reported on
// a line of its own: its message is written on STREAM as "<message>" and
// the listing goes on, as with call_catching_errors_quietly.  Nonzero when
// the entry printed without error.
int print_catching_errors(ui_file_object *stream, catch_errors_fn function, void *argument);

using plain_command_fn = void (*)(char *arguments, int from_tty);
int call_command_catching_errors(plain_command_fn command, char *arguments, int from_tty, int mask);
