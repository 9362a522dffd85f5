// The four machine-interface interpreters and the executor: each input line
// is parsed, run under a catcher and answered by exactly one result record
// and the prompt; "interpreter-exec" and "brix-exit".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/command-loop.h"
#include "brix/console-input.h"
#include "brix/infrun/infrun.h"
#include "brix/interpreters.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

ui_file_object *mi_raw_stream;
char *mi_error_text;
char *mi_current_token;
char *mi_saved_token;

namespace {

struct mi_interp_data {
  ui_file_object *console_stream;
  ui_file_object *error_stream;
  ui_file_object *log_stream;
  ui_file_object *target_stream;
  ui_file_object *event_stream;
  // The streams the interpreter replaced, put back when it is suspended.
  ui_file_object *saved[4];
};

enum mi_action { SHOW_PROMPT, SUPPRESS_PROMPT, SHOW_ERROR };

struct parsed_call {
  mi_parse_record *record;
  mi_action action;
};

void raw(const char *text) { stream_puts_raw(text, mi_raw_stream); }

void write_token(const char *token) {
  if (token != nullptr)
    raw(token);
}

void write_error_record(const char *token, const char *message) {
  mi_flush_console_streams();
  write_token(token);
  raw("^error,msg=");
  mi_put_quoted(mi_raw_stream, message, long(std::strlen(message)), '"');
  raw("\n");
}

void write_result_start(const char *token, const char *result_class) {
  mi_flush_console_streams();
  raw(token);
  raw(result_class);
}

void write_prompt() {
  raw("(brix) \n");
  stream_flush(mi_raw_stream);
}

bool is_mi_interpreter() {
  return current_interpreter_is("mi") || current_interpreter_is("mi1") ||
         current_interpreter_is("mi2") || current_interpreter_is("mi3");
}

mi_command_result mi_dispatch_command(mi_parse_record *record) {
  const mi_command_entry *entry = record->entry;
  if (entry->argv_handler != nullptr || entry->args_handler != nullptr) {
    bool running = target_executing();
    if (running) {
      if (mi_saved_token == nullptr)
        mi_saved_token = pool_copy_string(nullptr, mi_current_token ? mi_current_token : "");
      if (std::strcmp(record->command, "exec-interrupt") != 0) {
        std::string message =
            std::string("Cannot execute command ") + record->command + " while target running";
        write_error_record(record->token, message.c_str());
        return MI_CMD_ERROR;
      }
    }
    // A token left by a command whose execution cleanups never ran is
    // released first, so the cleanup below owns the only copy.
    checked_free(mi_current_token);
    mi_current_token = pool_copy_string(nullptr, record->token);
    // An interrupt hands the running command's token back: the cleanup that
    // command pushed releases it when its execution ends, and one pushed
    // now could run first, with the run's own cleanups.
    if (!running)
      push_execution_cleanup(free_current_contents, &mi_current_token);
    if (entry->args_handler != nullptr)
      return entry->args_handler(record->args, 0);
    return entry->argv_handler(record->command, record->argv, record->argc);
  }
  if (entry->cli_format != nullptr) {
    mi_run_cli_format(entry->cli_format, record->args);
    return MI_CMD_DONE;
  }
  std::string message =
      std::string("Undefined mi command: ") + record->command + " (missing implementation)";
  write_error_record(record->token, message.c_str());
  return MI_CMD_ERROR;
}

// The console text of a command leaves as its own records before the
// command's answer, also when a wrap point holds the last of it back.
void end_console_text() {
  wrap_buffer_flush();
  stream_flush(brix_stdout);
  // The next command's text starts a record of its own, not the rest of
  // this line.
  reset_page_counts();
}

int mi_execute_parsed(ui_out_builder *, void *argument) {
  auto *call = static_cast<parsed_call *>(argument);
  mi_parse_record *record = call->record;
  call->action = SHOW_PROMPT;
  if (record->kind == MI_INPUT_COMMAND) {
    // A command that found the program running did not start it (it was
    // refused, or it only reads the debugger's own state): it is answered
    // now, or its text would reach the next record.
    bool was_executing = target_executing();
    mi_command_result result = mi_dispatch_command(record);
    end_console_text();
    if (was_executing || !target_can_async() || !target_executing()) {
      switch (result) {
        case MI_CMD_DONE:
          write_result_start(record->token, "^done");
          mi_builder_put(uiout, mi_raw_stream);
          raw("\n");
          break;
        case MI_CMD_ERROR:
          if (mi_error_text != nullptr) {
            write_error_record(record->token, mi_error_text);
            checked_free(mi_error_text);
            mi_error_text = nullptr;
          }
          mi_builder_rewind(uiout);
          break;
        case MI_CMD_CAUGHT_ERROR:
          mi_builder_rewind(uiout);
          call->action = SHOW_ERROR;
          break;
        default:
          mi_builder_rewind(uiout);
          break;
      }
    } else if (synchronous_execution_flag) {
      call->action = SUPPRESS_PROMPT;
    }
    return 1;
  }
  stream_puts_raw(record->command, brix_stdlog);
  stream_puts_raw("\n", brix_stdlog);
  mi_run_cli_format("%s", record->command);
  end_console_text();
  if (is_mi_interpreter()) {
    write_result_start(record->token, "^done");
    mi_builder_put(uiout, mi_raw_stream);
    raw("\n");
  }
  return 1;
}

int mi_answer_yes(const char *, std::va_list) { return 1; }

void mi_interpreter_exec_stop_report(void *) {
  stop_actions_run(&halt_status_chain);
  if (!target_executing()) {
    write_result_start("", "*stopped");
    mi_builder_put(uiout, mi_raw_stream);
    raw("\n");
    write_prompt();
    run_execution_cleanups_to(ALL_CLEANUPS);
  } else if (target_can_async()) {
    push_continuation(mi_interpreter_exec_stop_report, nullptr);
  }
}

// --- The interpreters ------------------------------------------------------------

int mi_command_loop_version;

void *mi_interp_init() {
  mi_register_snapshot_init();
  if (mi_raw_stream == nullptr)
    mi_raw_stream = stream_over_file(stdout);
  auto *d = static_cast<mi_interp_data *>(checked_calloc(1, sizeof(mi_interp_data)));
  d->console_stream = mi_console_stream_new(mi_raw_stream, "~", '"');
  d->error_stream = mi_console_stream_new(mi_raw_stream, "&", '"');
  d->log_stream = d->error_stream;
  d->target_stream = mi_console_stream_new(mi_raw_stream, "@", '"');
  d->event_stream = mi_console_stream_new(mi_raw_stream, "=", 0);
  return d;
}

char *mi_read_line(const char *) {
  char *line = read_line_plain(nullptr);
  if (line != nullptr)
    push_cleanup(free_block_cleanup, line);
  return line;
}

void mi_line_executor(char *line, int from_tty) { mi_execute_line(line, from_tty); }

// Each line the event loop read; the loop's reader allocated it.
void mi_line_handler(char *line) {
  std::unique_ptr<char, decltype(&std::free)> owned(line, &std::free);
  mi_execute_line(line, command_input == stdin);
}

void mi_run_command_loop(int version) {
  mi_command_loop_version = version;
  sevenbit_strings = 1;
  write_prompt();
  // With the event loop the lines arrive through the console descriptor's
  // handler, so a target's events are served between them; the end of
  // input quits from the handler.
  if (event_loop_enabled)
    run_event_command_loop();
  else
    run_simple_command_loop(mi_read_line, mi_line_executor);
}

void mi1_command_loop() { mi_run_command_loop(1); }
void mi2_command_loop() { mi_run_command_loop(2); }
void mi3_command_loop() { mi_run_command_loop(3); }

void mi_install_loop() {
  if (current_interpreter_is("mi1"))
    command_loop_hook = mi1_command_loop;
  else if (current_interpreter_is("mi3"))
    command_loop_hook = mi3_command_loop;
  else
    command_loop_hook = mi2_command_loop;
}

int mi_interp_resume(void *data) {
  auto *d = static_cast<mi_interp_data *>(data);
  if (brix_stdout != d->console_stream) {
    d->saved[0] = brix_stdout;
    d->saved[1] = brix_stderr;
    d->saved[2] = brix_stdlog;
    d->saved[3] = brix_stdtarg;
  }
  brix_stdout = d->console_stream;
  brix_stderr = d->error_stream;
  brix_stdlog = d->log_stream;
  brix_stdtarg = d->target_stream;
  // Lines are read through the event loop, without editing; the streams
  // are the interpreter's own, so the console's are not made.
  watch_console_lines(mi_line_handler);
  synchronous_execution_flag = 0;
  reset_interface_hooks();
  download_progress_hook = mi_download_progress;
  mi_install_loop();
  return 1;
}

// Puts back the streams the interpreter replaced, so that a switch to the
// console writes plain text again.
int mi_interp_suspend(void *data) {
  auto *d = static_cast<mi_interp_data *>(data);
  shutdown_console_input();
  if (brix_stdout == d->console_stream && d->saved[0] != nullptr) {
    stream_flush(d->console_stream);
    stream_flush(d->error_stream);
    stream_flush(d->target_stream);
    brix_stdout = d->saved[0];
    brix_stderr = d->saved[1];
    brix_stdlog = d->saved[2];
    brix_stdtarg = d->saved[3];
  }
  if (download_progress_hook == mi_download_progress)
    download_progress_hook = nullptr;
  return 1;
}

int mi_interp_exec(void *, const char *command) {
  std::string copy = command;
  mi_execute_line(copy.data(), 0);
  return 1;
}

int mi_interp_prompt_shown(void *) { return 0; }

const interpreter_operations mi_interp_operations = {
    mi_interp_init, mi_interp_resume, mi_interp_suspend, mi_interp_exec, mi_interp_prompt_shown,
    nullptr,
};

}  // namespace

void mi_execute_line(char *line, int from_tty) {
  if (line == nullptr)
    quit_debugger(nullptr, from_tty);
  // Fields an execution wrote before it was given up have no record to go
  // in; they must not reach this line's.
  mi_builder_rewind(uiout);
  parsed_call call{mi_parse_line(line), SHOW_PROMPT};
  if (call.record != nullptr) {
    int result = catch_exceptions(uiout, mi_execute_parsed, &call, "", RETURN_MASK_ALL);
    if (call.action == SUPPRESS_PROMPT) {
      mi_parse_record_free(call.record);
      return;
    }
    if (call.action == SHOW_ERROR || result < 0) {
      char *message = report_last_error_text();
      write_error_record(call.record->token, message);
      checked_free(message);
      mi_builder_rewind(uiout);
    }
    // Without asynchronous execution every command has completed here.
    if (!(target_can_async() && target_executing()))
      run_execution_cleanups_to(ALL_CLEANUPS);
  }
  mi_parse_record_free(call.record);
  write_prompt();
}

void mi_flush_console_streams() {
  stream_flush(brix_stdout);
  stream_flush(brix_stderr);
  stream_flush(brix_stdtarg);
}

void mi_run_cli_format(const char *format, const char *arguments) {
  if (format == nullptr)
    return;
  std::string text = format;
  std::size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, arguments ? arguments : "");
  dispatch_command(text.data(), 0);
}

mi_command_result mi_cmd_interpreter_exec(char *, char **argv, int argc) {
  if (argc < 2) {
    mi_error_text =
        pool_copy_string(nullptr, "mi_cmd_interpreter_exec: Usage: -interpreter-exec interp command");
    return MI_CMD_ERROR;
  }
  interpreter_record *chosen = interp_lookup(argv[0]);
  if (chosen == nullptr) {
    alloc_printf(&mi_error_text, "mi_cmd_interpreter_exec: could not find interpreter \"%s\"",
                 argv[0]);
    return MI_CMD_ERROR;
  }
  if (!interpreter_can_exec(chosen)) {
    alloc_printf(&mi_error_text,
                 "mi_cmd_interpreter_exec: interpreter \"%s\" does not support command execution",
                 argv[0]);
    return MI_CMD_ERROR;
  }
  mi_command_result result = MI_CMD_DONE;
  auto *saved_query_hook = query_hook;
  query_hook = mi_answer_yes;
  for (int i = 1; i < argc; i++) {
    synchronous_execution_flag = 1;
    if (interpreter_exec(chosen, argv[i]) < 0) {
      mi_error_text = report_last_error_text();
      result = MI_CMD_ERROR;
      break;
    }
    run_execution_error_cleanups_to(ALL_CLEANUPS);
    synchronous_execution_flag = 0;
  }
  query_hook = saved_query_hook;
  if (target_can_async() && target_executing()) {
    raw("^running\n");
    push_continuation(mi_interpreter_exec_stop_report, nullptr);
  }
  return result;
}

mi_command_result mi_handler_brix_exit(char *, char **, int) {
  mi_flush_console_streams();
  write_token(mi_current_token);
  raw("^exit\n");
  mi_builder_put(uiout, mi_raw_stream);
  stream_flush(mi_raw_stream);
  quit_debugger(nullptr, 0);
}

void init_mi_interpreters() {
  static const struct {
    const char *name;
    int version;
  } interpreters[] = {{"mi1", 1}, {"mi2", 2}, {"mi3", 3}, {"mi", 2}};
  for (const auto &i : interpreters)
    interp_add(interpreter_new(i.name, nullptr, mi_builder_new(i.version), &mi_interp_operations));
}
