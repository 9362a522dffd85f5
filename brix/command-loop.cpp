// Dispatch of a command line and the plain read-and-dispatch loop, with the
// line editor's hooks, the version banner, quitting and the global initialisation.
#include "brix/command-loop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <readline/history.h>
#include <readline/readline.h>
#include <string>
#include <unistd.h>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/cli/user-commands.h"
#include "brix/console-input.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/module-init.h"
#include "brix/pager.h"
#include "brix/prompt-history.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/targets.h"
#include "libtesk/run-time.h"
#include "libtesk/version.h"

std::FILE *command_input;
int server_prefix_seen;
int confirm_enabled = 1;
int command_editing_enabled = 1;
int history_expansion_enabled;
int history_save_enabled;
int exec_done_display;
char *prompt_string;

int source_line_number;
const char *source_file_name;
const char *source_previous_prefix;
char *source_error_buffer;

void (*command_loop_hook)();
int (*after_char_processing_hook)();
volatile std::sig_atomic_t arithmetic_signal_pending;

namespace {

// The last line read from the terminal, run again for an empty line.
std::string last_command_text;
// Physical lines joined into one logical line.
std::string assembly_buffer;
// Whether the language mismatch warning was given since the last change.
bool language_warning_given;
// The history position operate-and-get-next brings back, or -1.
int operate_next_position = -1;

constexpr const char *server_prefix = "server ";

void put_annotation(const char *marker, const char *suffix) {
  std::string line = "\n\032\032";
  line += marker;
  line += suffix;
  line += '\n';
  puts_raw(line.c_str());
}

void print_time_statistics(const char *format, std::int64_t start) {
  std::int64_t used = libtesk::run_time_microseconds() - start;
  print_raw(format, long(used / 1000000), long(used % 1000000));
}

void restore_command_input(void *stream) { command_input = static_cast<std::FILE *>(stream); }

// Brings the remembered history entry back after the next prompt.
int operate_and_get_next_hook() {
  after_char_processing_hook = nullptr;
  if (operate_next_position >= 0) {
    HIST_ENTRY *entry = history_get(history_base + operate_next_position);
    if (entry != nullptr) {
      // The editor stands on that entry, so that the next one follows.
      history_set_pos(operate_next_position);
      rl_replace_line(entry->line, 0);
      rl_point = rl_end;
      rl_redisplay();
    }
  }
  operate_next_position = -1;
  rl_pre_input_hook = nullptr;
  return 0;
}

int operate_and_get_next(int count, int key) {
  int where = where_history();
  bool full = history_is_stifled() && history_length >= history_max_entries;
  operate_next_position = (full || where >= history_length - 1) ? where : where + 1;
  if (event_loop_enabled)
    after_char_processing_hook = operate_and_get_next_hook;
  else
    rl_pre_input_hook = operate_and_get_next_hook;
  return rl_newline(count, key);
}

// Set when an interrupt ended the line the editor was reading.
bool line_interrupted;

// True once an interrupt has come for the line being read: seen by our own
// handler, or caught and held back by the line editor.
bool interrupt_pending() {
  return immediate_quit_count && (quit_request_flag || rl_pending_signal() == SIGINT);
}

// The line editor's character reader.  An interrupt while it waits ends the
// line at once (the editor then tidies the terminal and passes the signal
// on), and the reader quits instead of using the line.  The interrupt stays
// blocked from the test to the wait and is let in only while waiting, so one
// that arrives just before the wait is seen instead of leaving the read
// blocked until the next key.
int line_editor_getc(std::FILE *stream) {
  const int fd = fileno(stream);
  sigset_t interrupt, outside;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  for (;;) {
    sigprocmask(SIG_BLOCK, &interrupt, &outside);
    if (interrupt_pending()) {
      sigprocmask(SIG_SETMASK, &outside, nullptr);
      line_interrupted = true;
      return '\n';
    }
    struct pollfd wait_for {fd, POLLIN, 0};
    const int ready = ::ppoll(&wait_for, 1, nullptr, &outside);
    sigprocmask(SIG_SETMASK, &outside, nullptr);
    if (ready < 0) {
      if (errno != EINTR)
        return EOF;
      continue;
    }
    unsigned char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1)
      return c;
    if (n == 0 || errno != EINTR)
      return EOF;
  }
}

void quit_signal_handler(int) {}

void arithmetic_signal_handler(int, siginfo_t *info, void *) {
  if (!arithmetic_signal_was_sent(info))
    arithmetic_fault_exit();
  arithmetic_signal_pending = 1;
}

}  // namespace

int stdin_is_terminal() { return debugger_has_terminal(); }

int input_is_interactive() {
  return debugger_has_terminal() && command_input == stdin && confirm_enabled;
}

void dispatch_command(char *line, int from_tty) {
  value_chain_free_all();
  if (line == nullptr)
    return;
  serial_log_user_command(line);
  char *p = line;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p) {
    char *cursor = p;
    command_element *c = find_command(&cursor, top_list, "", 0, 1);
    char *arguments = *cursor ? cursor : nullptr;
    if (arguments != nullptr && c->type != set_cmd && !is_the_complete_command(c)) {
      char *end = arguments + std::strlen(arguments);
      while (end > arguments && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
      *end = '\0';
    }
    run_command_pre_hook(c);
    if (c->flags & CMD_WARN_PENDING)
      warn_deprecated_command(p);
    if (c->help_class == class_user_defined)
      run_user_command(c, arguments);
    else if (c->type == set_cmd || c->type == show_cmd)
      do_setshow_command(arguments, from_tty & confirm_enabled, c);
    else if (!command_has_function(c))
      report_error(_("That is not a command, just a help topic."));
    else
      call_command_function(c, arguments, from_tty & confirm_enabled);
    run_command_post_hook(c);
  }
  if (current_language != announced_language) {
    if (language_choice == LANGUAGE_CHOICE_AUTO)
      language_show_status(1);
    language_warning_given = false;
  }
  // A program running in the background has no frame to read yet.
  if (target_has_stack() && !target_executing() && !language_warning_given) {
    int frame_language = selected_frame_language();
    if (frame_language != language_unknown && frame_language != current_language->lang_number) {
      print_paged("%s\n", _("Warning: the current language does not match this frame."));
      language_warning_given = true;
    }
  }
}

namespace {

// The loop both plain loops share; READER is NULL for read_command_line.
void command_loop(char *(*reader)(const char *prompt), void (*executor)(char *line, int from_tty),
                  bool timed) {
  bool terminal = stdin_is_terminal();
  while (command_input != nullptr && !std::feof(command_input)) {
    quit_request_flag = 0;
    raise_pending_arithmetic_error();
    bool from_stdin = command_input == stdin;
    if (from_stdin && terminal)
      reset_page_counts();
    cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
    const char *prompt = from_stdin ? current_prompt() : nullptr;
    char *line = reader ? reader(prompt) : read_command_line(prompt, from_stdin, "prompt");
    if (line == nullptr) {
      run_cleanups_to(mark);
      return;
    }
    std::int64_t start = libtesk::run_time_microseconds();
    executor(line, from_stdin);
    stop_actions_run(&halt_status_chain);
    run_cleanups_to(mark);
    if (timed && report_time_statistics)
      print_time_statistics(_("Command execution time: %ld.%06ld\n"), start);
  }
}

}  // namespace

void run_plain_command_loop() { command_loop(nullptr, dispatch_command, true); }

void run_simple_command_loop(char *(*reader)(const char *prompt),
                             void (*executor)(char *line, int from_tty)) {
  command_loop(reader, executor, false);
}

void read_command_file(std::FILE *stream) {
  cleanup_entry *mark = push_cleanup(restore_command_input, command_input);
  command_input = stream;
  run_plain_command_loop();
  run_cleanups_to(mark);
}

char *read_command_line(const char *prompt, int repeat, const char *annotation_suffix) {
  bool from_stdin = command_input == stdin;
  for (;;) {
    std::string prompt_text;
    const char *use_prompt = prompt;
    if (annotation_level > 1 && from_stdin) {
      prompt_text = prompt ? prompt : "";
      prompt_text += "\n\032\032";
      prompt_text += annotation_suffix;
      prompt_text += '\n';
      use_prompt = prompt_text.c_str();
    }
    assembly_buffer.clear();
    immediate_quit_count++;
    bool at_end = false;
    for (;;) {
      mark_wrap_point("");
      stream_flush(brix_stdout);
      stream_flush(brix_stderr);
      if (source_file_name != nullptr && source_error_buffer != nullptr) {
        source_line_number++;
        std::size_t size = std::strlen(source_file_name) +
                           std::strlen(source_previous_prefix ? source_previous_prefix : "") + 80;
        std::snprintf(source_error_buffer, size, "%s%s:%d: Error in sourced command file:\n",
                      source_previous_prefix ? source_previous_prefix : "", source_file_name,
                      source_line_number);
        error_prefix = source_error_buffer;
      }
      if (annotation_level > 1 && from_stdin)
        put_annotation("pre-", annotation_suffix);
      char *text;
      if (command_editing_enabled && from_stdin && stdin_is_terminal())
        text = read_line_with_editing(use_prompt);
      else
        text = read_line_plain(use_prompt);
      if (annotation_level > 1 && from_stdin)
        put_annotation("post-", annotation_suffix);
      if (text == nullptr) {
        at_end = assembly_buffer.empty();
        break;
      }
      assembly_buffer += text;
      std::free(text);
      if (!assembly_buffer.empty() && assembly_buffer.back() == '\\') {
        assembly_buffer.pop_back();
        use_prompt = nullptr;
        continue;
      }
      break;
    }
    immediate_quit_count--;
    if (at_end)
      return nullptr;

    char *line = finish_command_line(&assembly_buffer, repeat);
    if (line == nullptr)
      continue;
    return line;
  }
}

char *finish_command_line(std::string *assembled, int repeat) {
  bool from_stdin = command_input == stdin;
  server_prefix_seen = assembled->size() > 7 && assembled->compare(0, 7, server_prefix) == 0;
  if (server_prefix_seen) {
    assembled->erase(0, 7);
    return assembled->data();
  }

  if (history_expansion_enabled && from_stdin && stdin_is_terminal()) {
    char *expanded = nullptr;
    int result = history_expand(assembled->data(), &expanded);
    if (result < 0) {
      std::free(expanded);
      return nullptr;
    }
    if (result > 0) {
      print_raw("%s\n", expanded);
      *assembled = expanded;
    }
    std::free(expanded);
  }

  if (repeat && assembled->find_first_not_of(" \t") == std::string::npos)
    return last_command_text.data();
  if (from_stdin && stdin_is_terminal() && !assembled->empty())
    add_history(assembled->c_str());
  std::size_t first = assembled->find_first_not_of(" \t");
  if (first != std::string::npos && (*assembled)[first] == '#')
    assembled->resize(first);
  if (repeat) {
    last_command_text = *assembled;
    return last_command_text.data();
  }
  return assembled->data();
}

char *read_line_plain(const char *prompt) {
  if (prompt != nullptr) {
    puts_raw(prompt);
    stream_flush(brix_stdout);
  }
  std::FILE *input = command_input ? command_input : stdin;
  std::string line;
  for (;;) {
    int c = std::fgetc(input);
    if (c == EOF) {
      if (std::ferror(input) && errno == EINTR) {
        std::clearerr(input);
        if (quit_request_flag && immediate_quit_count)
          raise_quit();
        raise_pending_arithmetic_error();
        continue;
      }
      if (line.empty())
        return nullptr;
      break;
    }
    if (c == '\n')
      break;
    line += char(c);
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return pool_copy_string(nullptr, line.c_str());
}

char *read_line_with_editing(const char *prompt) {
  if (event_loop_enabled && after_char_processing_hook != nullptr) {
    rl_pre_input_hook = after_char_processing_hook;
    after_char_processing_hook = nullptr;
  }
  line_interrupted = false;
  char *line = readline(prompt ? prompt : "");
  if (line_interrupted || (quit_request_flag && immediate_quit_count)) {
    line_interrupted = false;
    std::free(line);
    raise_quit();
  }
  return line;
}

void suppress_command_repeat() {
  if (server_prefix_seen)
    return;
  if (command_input == stdin)
    last_command_text.clear();
}

int confirm_quit_allowed() {
  if (inferior_process_exists() && target_has_execution()) {
    const char *question = attach_flag ? _("The program is running.  Quit anyway (and detach it)? ")
                                       : _("The program is running.  Exit anyway? ");
    if (!ask_yes_no("%s", question))
      return 0;
  }
  return 1;
}

namespace {

struct quit_arguments {
  char *expression;
  int from_tty;
};

int save_history_step(void *) {
  history_save(history_file_name);
  return 1;
}

int quit_steps(void *argument) {
  auto *q = static_cast<quit_arguments *>(argument);
  if (inferior_process_exists() && target_has_execution()) {
    if (attach_flag)
      target_current.detach(q->expression, q->from_tty);
    else
      target_current.kill();
  }
  target_current.close(1);
  // A history that cannot be saved is reported; the clean-ups still run.
  if (history_save_enabled && history_file_name != nullptr)
    call_catching_errors(save_history_step, nullptr, "Quitting: ", RETURN_MASK_ERROR);
  run_final_cleanups_to(ALL_CLEANUPS);
  return 1;
}

}  // namespace

void quit_debugger(char *expression, int from_tty) {
  int status = expression ? int(eval_text_as_integer(expression)) : 0;
  quit_arguments arguments{expression, from_tty};
  call_catching_errors(quit_steps, &arguments, "Quitting: ", RETURN_MASK_ALL);
  stream_flush(brix_stdout);
  std::exit(status);
}

void print_version_banner(ui_file_object *stream) {
  stream_print_paged(stream, "Zunt brix %s\n", brix_version);
  stream_puts_paged(_(TESK_COPYRIGHT "\n"
                      "This program is free software; you may redistribute it under the terms "
                      "of its\nlicence.  Type \"show copying\" to see the conditions.\n"
                      "There is absolutely no warranty for BRIX.  Type \"show warranty\" for "
                      "details.\n"),
                    stream);
  stream_puts_paged("This BRIX was configured as \"", stream);
  stream_print_paged(stream, "--host=%s --target=%s", brix_host_name, brix_target_name);
  stream_puts_paged("\".", stream);
}

bool arithmetic_signal_was_sent(const siginfo_t *info) { return info == nullptr || info->si_code <= 0; }

void arithmetic_fault_exit() {
  static const char message[] = "Erroneous arithmetic operation.\n";
  if (::write(2, message, sizeof message - 1) < 0) {
  }
  std::_Exit(1);
}

void raise_pending_arithmetic_error() {
  if (!arithmetic_signal_pending)
    return;
  arithmetic_signal_pending = 0;
  report_error(_("Erroneous arithmetic operation."));
}

void install_signal_handlers(void (*interrupt)(int), void (*quit)(int),
                             void (*arithmetic)(int, siginfo_t *, void *)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // No restart: a read waiting for a line returns, so its reader can test
  // the flags.
  action.sa_flags = 0;
  action.sa_handler = interrupt;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = quit;
  sigaction(SIGQUIT, &action, nullptr);
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = arithmetic;
  sigaction(SIGFPE, &action, nullptr);
}

void install_plain_signal_handlers() {
  install_signal_handlers(request_quit, quit_signal_handler, arithmetic_signal_handler);
}

void global_initialise(const char *) {
  checked_free(working_directory_text);
  working_directory_text = pool_copy_string(nullptr, current_directory_text().c_str());
  brix_install_targets();
  init_command_lists();
  targets_register_commands();
  register_paging_settings();
  modules_initialise_all();
  initialize_current_architecture();
  register_cli_commands();
  register_main_settings();
  if (event_loop_enabled)
    install_async_signal_handlers();
  else
    install_plain_signal_handlers();
  language_select(language_c);
  announced_language = current_language;
}

void register_main_settings() {
  if (prompt_string == nullptr)
    set_current_prompt("(brix) ");
  prompt_escape_char = 0;
  command_editing_enabled = 1;
  history_expansion_enabled = 0;
  history_save_enabled = 0;

  rl_readline_name = "brix";
  rl_change_environment = 0;
  if (const char *term = std::getenv("TERM"))
    rl_terminal_name = term;
  install_line_editor_completion();
  rl_getc_function = line_editor_getc;
  rl_add_defun("operate-and-get-next", operate_and_get_next, CTRL('O'));

  if (event_loop_enabled)
    prompt_stack_reset(prompt_string);
  command_element *c = register_set_and_show("prompt", class_support, var_escaped_string,
                                            &prompt_string, "Set brix's prompt", &set_list, &show_list);
  if (event_loop_enabled)
    set_command_setting_function(c, set_prompt_from_setting);
  c = register_set_and_show("prompt-escape-char", class_support, var_plain_integer,
                           &prompt_escape_char,
                           "Set escape character for formatting of brix's prompt", &set_list, &show_list);
  register_top_command("dont-repeat", class_support, [](char *, int) { suppress_command_repeat(); },
                       "Don't repeat this command.\nPrimarily used inside of user-defined "
                       "commands that should not be repeated when\nhitting return.");
  c = register_set_and_show(
      "editing", class_support, var_on_off,
      event_loop_enabled ? &async_command_editing : &command_editing_enabled,
      "Set editing of command lines as they are typed.\nUse \"on\" to enable the editing, and "
      "\"off\" to disable it.\nWithout an argument, command line editing is enabled.  To edit, "
      "use\nPLIMB-like or VI-like commands like control-P or ESC.",
      &set_list, &show_list);
  if (event_loop_enabled)
    set_command_setting_function(c, select_line_reader);
  c = register_set_and_show("save", no_class, var_on_off, &history_save_enabled,
                           "Set saving of the history record on exit.\nUse \"on\" to enable the "
                           "saving, and \"off\" to disable it.\nWithout an argument, saving is "
                           "enabled.",
                           &set_history_list, &show_history_list);
  c = register_set_and_show("size", no_class, var_integer_limit, &history_limit,
                           "Set the size of the command history,\nie. the number of previous "
                           "commands to keep a record of.",
                           &set_history_list, &show_history_list);
  set_command_setting_function(c, history_size_changed);
  c = register_set_and_show("filename", no_class, var_file_name, &history_file_name,
                           "Set the filename in which to record the command history\n(the list "
                           "of previous commands of which a record is kept).",
                           &set_history_list, &show_history_list);
  attach_command_completer(c, complete_filename);
  c = register_set_and_show("confirm", class_support, var_on_off, &confirm_enabled,
                           "Set whether to confirm potentially dangerous operations.", &set_list, &show_list);
  c = register_set_and_show("annotate", class_obscure, var_plain_integer, &annotation_level,
                           "Set annotation_level.\n0 == normal;     1 == fullname (for use when "
                           "running under plimb)\n2 == output annotated suitably for use by "
                           "programs that control BRIX.",
                           &set_list, &show_list);
  if (event_loop_enabled)
    set_command_setting_function(c, change_annotation_prompt);
  if (event_loop_enabled) {
    c = register_set_and_show("exec-done-display", class_support, var_on_off, &exec_done_display,
                             "Set notification of completion for asynchronous execution "
                             "commands.\nUse \"on\" to enable the notification, and \"off\" to "
                             "disable it.",
                             &set_list, &show_list);
  }
}
