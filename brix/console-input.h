// The console under the event loop: standard input is an input handler of
// the loop, read a character at a time through the line editor's callback
// mode on a terminal or a line at a time otherwise; complete lines are
// assembled and run like in the plain loop.  Also the prompt stack (the
// prompt shown, with the prefix and suffix annotations put around it) and
// the signal handlers of the asynchronous mode.
#pragma once

struct cleanup_entry;
struct command_element;

// 1 when the console is read through the line editor (the "editing"
// setting in this mode).
extern int async_command_editing;
// Receives every complete physical line (NULL at the end of input); the
// console's is console_line_handler, an interface may install its own.
extern void (*console_input_handler)(char *line);

void setup_console_input();
void shutdown_console_input();
// With the event loop: the console descriptor is watched and read a whole
// line at a time without editing, each line going to HANDLER; the streams
// stay as they are (an interpreter that writes records keeps its own).
void watch_console_lines(void (*handler)(char *line));
// The event-loop handler of the console descriptor.
void console_input_ready(int error, void *client_data);
// The action of the "editing" setting: the editing reader when
// async_command_editing is set, else the plain reader.
void select_line_reader(char *arguments, int from_tty, command_element *c);

void display_prompt(const char *new_prompt);
// Shows the prompt again after asynchronous output, keeping the line being
// edited.
void redisplay_prompt_keeping_line();
// The console descriptor watched by the event loop again, or not.
void watch_console_input();
void unwatch_console_input();
void push_prompt(const char *prefix, const char *prompt, const char *suffix);
void pop_prompt();
// The prompt of the top entry before formatting.
const char *prompt_stack_top();
// Starts the stack with one entry holding PROMPT.
void prompt_stack_reset(const char *prompt);

cleanup_entry *suspend_command_input();
void resume_command_input();

void console_line_handler(char *line);
void run_command_line(char *command);

// Actions of the "annotate" and "prompt" settings in this mode.
void change_annotation_prompt(char *arguments, int from_tty, command_element *c);
void set_prompt_from_setting(char *arguments, int from_tty, command_element *c);

void install_async_signal_handlers();
// The front end's own interrupt handler of the current mode, back in place.
void install_interrupt_handler();
void async_quit_request_handler(void *ignored);

// The command loop of the asynchronous mode: event-loop steps under an
// error catcher, the prompt shown again after each caught error, until no
// event source is left.
void run_event_command_loop();
