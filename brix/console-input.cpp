// The console as an input handler of the event loop: lines read through the
// line editor's callbacks or plainly, run as the plain loop runs them; the prompt stack.
#include "brix/console-input.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <readline/readline.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/logging.h"
#include "brix/command-loop.h"
#include "brix/event-loop.h"
#include "brix/interpreters.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/prompt-history.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "libtesk/run-time.h"

int async_command_editing;
void (*console_input_handler)(char *line) = console_line_handler;

namespace {

struct prompt_entry {
  std::string prefix, prompt, suffix;
};

// The nesting of this program is a few entries deep at most; a vector
// needs no fixed limit.
std::vector<prompt_entry> prompt_stack;

const char annotation_suffix[] = "prompt";

// The reader in use: one character into the line editor, or a whole line.
bool editing_reader;
bool input_set_up;
int input_fd = -1;
bool input_unbuffered;
bool editor_installed;

// A line ending in a backslash waits here for the next one.
std::string assembly;
bool more_input_expected;

// An error raised while the line editor called the line handler: it must
// not unwind through the editor's own frames, so it is kept here and
// raised again once the editor has returned.
std::exception_ptr editor_error;

async_signal_handler *interrupt_token;
async_signal_handler *quit_token;
async_signal_handler *arithmetic_token;

std::string annotation_line(const char *marker, const char *suffix) {
  std::string line = "\n\032\032";
  line += marker;
  line += suffix;
  line += '\n';
  return line;
}

// Watching is idempotent: a target may have stopped watching the descriptor
// behind the console's back.
void register_input() {
  if (input_set_up)
    file_handler_add(input_fd, console_input_ready, nullptr);
}

void unregister_input() {
  if (input_set_up)
    file_handler_remove(input_fd);
}

void editor_line_handler(char *line) {
  try {
    console_input_handler(line);
  } catch (...) {
    editor_error = std::current_exception();
  }
}

void editor_remove() {
  if (!editor_installed)
    return;
  rl_callback_handler_remove();
  editor_installed = false;
}

// While no line is being edited the console is not read, so type-ahead
// waits in the descriptor instead of reaching an editor with no handler.
void editor_install(const std::string &prompt) {
  stream_flush(brix_stdout);
  stream_flush(brix_stderr);
  editor_remove();
  rl_callback_handler_install(prompt.c_str(), editor_line_handler);
  editor_installed = true;
  register_input();
}

void editing_read() {
  if (!editor_installed) {
    unregister_input();
    return;
  }
  rl_callback_read_char();
  int (*hook)() = after_char_processing_hook;
  after_char_processing_hook = nullptr;
  if (editor_error) {
    // The prompt comes back through the error's catcher; the hook then
    // runs when the editor is installed again.
    if (hook != nullptr)
      rl_pre_input_hook = hook;
    std::exception_ptr e = editor_error;
    editor_error = nullptr;
    std::rethrow_exception(e);
  }
  if (hook != nullptr)
    hook();
}

// Unbuffered, so that what follows the newline stays in the descriptor
// and the next wait sees it.
void plain_read() {
  std::FILE *in = command_input != nullptr ? command_input : stdin;
  if (!input_unbuffered && !::isatty(fileno(in))) {
    std::setvbuf(in, nullptr, _IONBF, 0);
    input_unbuffered = true;
  }
  console_input_handler(read_line_plain(nullptr));
}

void stop_actions_continuation(void *argument) {
  auto *start = static_cast<std::int64_t *>(argument);
  stop_actions_run(&halt_status_chain);
  if (report_time_statistics) {
    std::int64_t used = libtesk::run_time_microseconds() - *start;
    print_raw(_("Command execution time: %ld.%06ld\n"), long(used / 1000000), long(used % 1000000));
  }
  delete start;
}

void resume_command_input_cleanup(void *) { resume_command_input(); }

// Quitting at once would unwind out of a signal handler.  The flag is set
// as well as the handler marked, so that a command that tests the flag
// (and the readers that wait with the immediate-quit counter set) stop at
// once; the marked handler then quits only if no one has served the flag.
void interrupt_signal(int) {
  quit_request_flag = 1;
  if (!immediate_quit_count)
    mark_signal_handler_ready(interrupt_token);
}

void quit_signal(int) { mark_signal_handler_ready(quit_token); }

void arithmetic_signal(int, siginfo_t *info, void *) {
  if (!arithmetic_signal_was_sent(info))
    arithmetic_fault_exit();
  mark_signal_handler_ready(arithmetic_token);
}

void nothing(void *) {}

void arithmetic_error(void *) { report_error(_("Erroneous arithmetic operation.")); }

int event_step_caught(void *) { return event_loop_step(nullptr); }

}  // namespace

void setup_console_input() {
  if (!event_loop_enabled)
    return;
  // Streams another interpreter put in place are its own: the console
  // makes its own over the runtime's output, and keeps those it made.  The
  // log's stream stays, or the log would stop receiving the session.
  static std::vector<ui_file_object *> made;
  if (stream_stdio_file(brix_stdout) != stdout && !is_logging_stream(brix_stdout)) {
    brix_stdout = stream_over_file(stdout);
    made.push_back(brix_stdout);
  }
  if (stream_stdio_file(brix_stderr) != stderr && !is_logging_stream(brix_stderr)) {
    brix_stderr = stream_over_file(stderr);
    made.push_back(brix_stderr);
  }
  brix_stdlog = brix_stderr;
  brix_stdtarg = brix_stderr;
  std::FILE *in = command_input != nullptr ? command_input : stdin;
  async_command_editing = ::isatty(fileno(in)) && command_editing_enabled ? 1 : 0;
  editing_reader = async_command_editing != 0;
  console_input_handler = console_line_handler;
  rl_instream = in;
  input_fd = fileno(in);
  input_set_up = true;
  register_input();
}

void watch_console_lines(void (*handler)(char *line)) {
  if (!event_loop_enabled)
    return;
  editor_remove();
  std::FILE *in = command_input != nullptr ? command_input : stdin;
  async_command_editing = 0;
  editing_reader = false;
  console_input_handler = handler;
  input_fd = fileno(in);
  input_set_up = true;
  register_input();
}

void shutdown_console_input() {
  if (!event_loop_enabled)
    return;
  editor_remove();
  unregister_input();
}

void console_input_ready(int error, void *) {
  if (error) {
    print_raw("%s", _("error detected on stdin\n"));
    unregister_input();
    drop_continuations();
    handle_quit(nullptr, command_input == stdin);
    return;
  }
  if (editing_reader)
    editing_read();
  else
    plain_read();
}

void select_line_reader(char *, int, command_element *) {
  // Lines read for another interpreter (the machine interface) are never
  // edited: its handler takes whole lines, and the editor would wait for a
  // prompt that interpreter never shows.
  if (console_input_handler != console_line_handler)
    async_command_editing = 0;
  command_editing_enabled = async_command_editing;
  if (async_command_editing) {
    editing_reader = true;
  } else {
    editor_remove();
    register_input();
    editing_reader = false;
  }
}

void prompt_stack_reset(const char *prompt) {
  prompt_stack.clear();
  prompt_stack.push_back({"", prompt != nullptr ? prompt : "", ""});
}

const char *prompt_stack_top() {
  if (prompt_stack.empty())
    return prompt_string != nullptr ? prompt_string : "";
  return prompt_stack.back().prompt.c_str();
}

void display_prompt(const char *new_prompt) {
  std::string formatted = current_prompt();
  if (!current_interpreter_shows_prompt())
    return;
  if (target_executing() && synchronous_execution_flag) {
    // Input waits until the program stops; the editor must not redraw.
    editor_remove();
    unregister_input();
    return;
  }
  std::string actual;
  if (new_prompt != nullptr) {
    actual = new_prompt;
  } else {
    const prompt_entry *top = prompt_stack.empty() ? nullptr : &prompt_stack.back();
    actual = (top ? top->prefix : "") + formatted + (top ? top->suffix : "");
  }
  if (async_command_editing && editing_reader) {
    editor_install(actual);
  } else {
    register_input();
    puts_raw(actual.c_str());
    stream_flush(brix_stdout);
  }
}

void redisplay_prompt_keeping_line() {
  if (!(async_command_editing && editing_reader && editor_installed)) {
    display_prompt(nullptr);
    return;
  }
  std::string line = rl_line_buffer != nullptr ? rl_line_buffer : "";
  int point = rl_point;
  display_prompt(nullptr);
  if (!editor_installed || line.empty())
    return;
  rl_replace_line(line.c_str(), 0);
  rl_point = point <= rl_end ? point : rl_end;
  rl_redisplay();
}

void watch_console_input() { register_input(); }

void unwatch_console_input() { unregister_input(); }

void push_prompt(const char *prefix, const char *prompt, const char *suffix) {
  std::string below = prompt_stack.empty() ? "" : prompt_stack.back().prompt;
  prompt_stack.push_back({prefix ? prefix : "", prompt ? prompt : below, suffix ? suffix : ""});
}

void pop_prompt() {
  if (prompt_stack.size() < 2)
    return;
  prompt_entry &top = prompt_stack.back();
  prompt_entry &below = prompt_stack[prompt_stack.size() - 2];
  // A prompt set while annotations were on survives their removal.
  if (!top.prompt.empty() && top.prompt != below.prompt)
    below.prompt = top.prompt;
  prompt_stack.pop_back();
}

cleanup_entry *suspend_command_input() {
  synchronous_execution_flag = 1;
  push_prompt("", "", "");
  target_terminal_inferior();
  return push_execution_error_cleanup(resume_command_input_cleanup, nullptr);
}

void resume_command_input() {
  target_terminal_ours();
  pop_prompt();
  synchronous_execution_flag = 0;
}

void console_line_handler(char *line) {
  // The editor has finished this line; a command may read lines of its
  // own (a definition, a question) with the editor's plain interface.
  editor_remove();
  bool from_stdin = command_input == stdin;
  if (annotation_level > 1 && from_stdin)
    puts_raw(annotation_line("post-", annotation_suffix).c_str());
  if (more_input_expected) {
    more_input_expected = false;
    pop_prompt();
  } else {
    assembly.clear();
  }
  mark_wrap_point("");
  stream_flush(brix_stdout);
  stream_flush(brix_stderr);
  if (line == nullptr) {
    if (assembly.empty()) {
      // Quits, unless the user declines to end a running program.
      run_command_line(nullptr);
      display_prompt(nullptr);
      return;
    }
  } else {
    assembly += line;
    std::free(line);
  }
  if (line != nullptr && !assembly.empty() && assembly.back() == '\\') {
    assembly.pop_back();
    more_input_expected = true;
    push_prompt("", "", "");
    display_prompt(nullptr);
    return;
  }
  std::string text = assembly;
  assembly.clear();
  char *command = finish_command_line(&text, from_stdin);
  if (command == nullptr) {
    // A failed history expansion: nothing runs, and the editor takes the
    // next line.
    display_prompt(nullptr);
    return;
  }
  run_command_line(command);
  display_prompt(nullptr);
}

void run_command_line(char *command) {
  quit_request_flag = 0;
  bool from_stdin = command_input == stdin;
  if (from_stdin && stdin_is_terminal())
    reset_page_counts();
  if (command == nullptr) {
    handle_quit(nullptr, from_stdin);
    return;
  }
  cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
  std::int64_t start = libtesk::run_time_microseconds();
  dispatch_command(command, from_stdin);
  if (target_can_async() && target_executing()) {
    // The command itself is done; what remains waits for the stop.
    run_cleanups_to(mark);
    push_continuation(stop_actions_continuation, new std::int64_t(start));
    return;
  }
  stop_actions_run(&halt_status_chain);
  run_cleanups_to(mark);
  if (report_time_statistics) {
    std::int64_t used = libtesk::run_time_microseconds() - start;
    print_raw(_("Command execution time: %ld.%06ld\n"), long(used / 1000000), long(used % 1000000));
  }
}

void change_annotation_prompt(char *, int, command_element *) {
  if (prompt_stack.empty()) {
    report_warning(_("Command has same effect as set annotate"));
    return;
  }
  const prompt_entry &top = prompt_stack.back();
  if (annotation_level > 1 && top.prefix.empty() && top.suffix.empty()) {
    std::string prefix = annotation_line("pre-", annotation_suffix);
    std::string suffix = annotation_line("", annotation_suffix);
    push_prompt(prefix.c_str(), nullptr, suffix.c_str());
  } else if (annotation_level <= 1 && !top.prefix.empty() && !top.suffix.empty()) {
    pop_prompt();
  }
}

void set_prompt_from_setting(char *, int, command_element *) {
  if (prompt_stack.empty())
    return;
  prompt_stack.back().prompt = prompt_string != nullptr ? prompt_string : "";
}

void install_async_signal_handlers() {
  if (interrupt_token == nullptr) {
    interrupt_token = async_signal_handler_create(async_quit_request_handler, nullptr);
    quit_token = async_signal_handler_create(nothing, nullptr);
    arithmetic_token = async_signal_handler_create(arithmetic_error, nullptr);
  }
  install_signal_handlers(interrupt_signal, quit_signal, arithmetic_signal);
}

void install_interrupt_handler() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = event_loop_enabled ? interrupt_signal : request_quit;
  sigaction(SIGINT, &action, nullptr);
}

void async_quit_request_handler(void *) {
  if (!quit_request_flag)
    return;
  raise_quit();
}

void run_event_command_loop() {
  for (;;) {
    int result = call_catching_errors(event_step_caught, nullptr, "", RETURN_MASK_ALL);
    if (result == 0)
      display_prompt(nullptr);
    else if (result < 0)
      return;
  }
}
