// Running command lines: dispatch of one line, the plain read-and-dispatch
// loop (also used for command files), repetition of the last command on an
// empty line, the version banner, quitting, and the global initialisation
// that start-up runs.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

struct ui_file_object;

// Where commands are read from: standard input, a command file while it is
// sourced, or NULL while a user-defined command runs.
extern std::FILE *command_input;
extern int server_prefix_seen;
extern int confirm_enabled;
extern int command_editing_enabled;
extern int history_expansion_enabled;
extern int history_save_enabled;
extern int exec_done_display;
// The raw prompt text ("prompt" setting).
extern char *prompt_string;

// The sourcing state: the command file being read, its line, the error
// prefix that was in force when it started, and the buffer that holds the
// prefix naming the current line.
extern int source_line_number;
extern const char *source_file_name;
extern const char *source_previous_prefix;
extern char *source_error_buffer;

// Hooks of front ends; the console installs none.
extern void (*command_loop_hook)();
// Run once by the event loop's console reader after the line editor has
// taken a character (and the command of a finished line has run); set by
// operate-and-get-next, which must act after the editor has cleared the
// line it returned.
extern int (*after_char_processing_hook)();

void dispatch_command(char *line, int from_tty);
void run_plain_command_loop();
void run_simple_command_loop(char *(*reader)(const char *prompt),
                             void (*executor)(char *line, int from_tty));
void read_command_file(std::FILE *stream);
// One complete logical line, owned by the loop; NULL at end of input.
char *read_command_line(const char *prompt, int repeat, const char *annotation_suffix);
// A new line (malloc) or NULL at end of input.
char *read_line_plain(const char *prompt);
// The steps after a logical line is assembled: the "server " prefix,
// history expansion, repetition of the last command on a blank line, the
// history, comments.  The line to run (inside *ASSEMBLED or the saved last
// command), or NULL when a failed history expansion drops it.
char *finish_command_line(std::string *assembled, int repeat);
char *read_line_with_editing(const char *prompt);
void suppress_command_repeat();
int stdin_is_terminal();
int input_is_interactive();
int confirm_quit_allowed();
[[noreturn]] void quit_debugger(char *expression, int from_tty);
void print_version_banner(ui_file_object *stream);
void global_initialise(const char *program_name);
void register_main_settings();
void install_plain_signal_handlers();
// The interrupt, quit and floating-point signals to these handlers.
void install_signal_handlers(void (*interrupt)(int), void (*quit)(int),
                             void (*arithmetic)(int, siginfo_t *, void *));
// Raises "Erroneous arithmetic operation." once for a floating-point
// signal that was sent to the debugger since the last call.
void raise_pending_arithmetic_error();
// The floating-point signal: one sent by another process is remembered (or
// marked for the event loop) and raised as an error at a safe point; one
// raised by a faulting instruction cannot be returned from, so it ends the
// debugger with the message.
bool arithmetic_signal_was_sent(const siginfo_t *info);
void arithmetic_fault_exit();
extern volatile std::sig_atomic_t arithmetic_signal_pending;
