// The execution commands, which wrap the command-line ones in "^running"
// and "*stopped" records, thread selection, connecting, downloading and
// the download-progress records.
#include <sys/time.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/interpreters.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// Writes straight to the raw stream. Result fields take another way: they gather in uiout until
// mi_builder_put writes them out, so the order of raw() and mi_builder_put calls is the order of
// the text in a record.
void raw(const char *text) { stream_puts_raw(text, mi_raw_stream); }

// Starts a record. Console output is flushed first so that it comes out ahead of the record, and
// the token gets no newline because the record type follows directly: token 12 and "*stopped" give
// "12*stopped". Without a token the record starts bare.
void write_token() {
  mi_flush_console_streams();
  if (mi_current_token != nullptr)
    raw(mi_current_token);
}

// The continuation that mi_run_async_cli pushes for an asynchronous execution. It reports the stop
// long after the command itself has returned, so it writes a complete record with its own prompt
// and flush, then runs the execution cleanups still pending. Its argument is unused.
void mi_async_stop_report(void *) {
  write_token();
  raw("*stopped");
  mi_builder_put(uiout, mi_raw_stream);
  raw("\n(brix) \n");
  stream_flush(mi_raw_stream);
  // The token kept for an interrupt belongs to this execution: the next
  // one keeps its own.
  checked_free(mi_saved_token);
  mi_saved_token = nullptr;
  run_execution_cleanups_to(ALL_CLEANUPS);
}

// Runs one command-line execution command and writes its records in one of two ways. An
// asynchronous run gets a trailing "&", returns once the command is dispatched and leaves
// "*stopped" to the continuation. A synchronous run blocks in dispatch_command and writes
// "*stopped" itself.
mi_command_result mi_run_async_cli(const char *word, const char *arguments) {
  std::string text = std::string(word) + " " + (arguments ? arguments : "");
  // Without the event loop an asynchronous target runs synchronously too.
  if (event_loop_enabled && target_can_async()) {
    text += "&";
    // Pushed before the dispatch, so that the report is in place however soon the program stops.
    push_continuation(mi_async_stop_report, nullptr);
    write_token();
    raw("^running\n");
    try {
      dispatch_command(text.data(), 0);
    } catch (...) {
      // A command that failed before the program ran reports no stop: its
      // continuation would report the next command's.
      if (!target_executing())
        drop_continuations();
      throw;
    }
    return MI_CMD_DONE;
  }
  write_token();
  raw("^running\n(brix) \n");
  // The front end must see "^running" and the prompt before the dispatch blocks, so they are
  // flushed now. If the dispatch throws, the lines after it are skipped and no "*stopped" is
  // written.
  stream_flush(mi_raw_stream);
  dispatch_command(text.data(), 0);
  write_token();
  raw("*stopped");
  mi_builder_put(uiout, mi_raw_stream);
  raw("\n");
  return MI_CMD_QUIET;
}

}  // namespace

mi_command_result mi_cmd_exec_run(char *a, int) { return mi_run_async_cli("run", a); }
mi_command_result mi_cmd_exec_next(char *a, int) { return mi_run_async_cli("next", a); }
mi_command_result mi_cmd_exec_next_instruction(char *a, int) { return mi_run_async_cli("nexti", a); }
mi_command_result mi_cmd_exec_step(char *a, int) { return mi_run_async_cli("step", a); }
mi_command_result mi_cmd_exec_step_instruction(char *a, int) { return mi_run_async_cli("stepi", a); }
mi_command_result mi_cmd_exec_finish(char *a, int) { return mi_run_async_cli("finish", a); }
mi_command_result mi_cmd_exec_until(char *a, int) { return mi_run_async_cli("until", a); }
mi_command_result mi_cmd_exec_continue(char *a, int) { return mi_run_async_cli("continue", a); }

mi_command_result mi_cmd_exec_return(char *arguments, int) {
  // Null and empty arguments both reach the return command as null, the form without a value.
  frame_return_command(arguments != nullptr && *arguments ? arguments : nullptr, 0);
  // Fetched after the return command, so the location printed is that of the frame selected once
  // the return is done.
  frame_node *frame = get_selected_frame();
  stack_frame_print_guarded(frame, frame_level_of(frame), PRINT_LOCATION_AND_ADDRESS);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_exec_interrupt(char *, int) {
  if (!target_executing()) {
    mi_error_text = pool_copy_string(nullptr, "mi_cmd_exec_interrupt: Inferior not executing.");
    return MI_CMD_ERROR;
  }
  // The token swap below keeps two commands apart. With 5 saved for the running execution and 6
  // given to the interrupt, this writes "6^done" and then makes 5 current, so the stop report that
  // follows reads "5*stopped".
  target_current.stop();
  write_token();
  raw("^done");
  checked_free(mi_current_token);
  // The copy must be made before mi_saved_token is freed. With nothing saved, the current token
  // becomes null and later records carry none.
  mi_current_token = mi_saved_token != nullptr ? pool_copy_string(nullptr, mi_saved_token) : nullptr;
  checked_free(mi_saved_token);
  mi_saved_token = nullptr;
  mi_builder_put(uiout, mi_raw_stream);
  raw("\n");
  return MI_CMD_QUIET;
}

mi_command_result mi_cmd_target_download(char *arguments, int from_tty) {
  // The string owns the writable buffer that dispatch_command is given, so it has to outlive the
  // call.
  std::string text = std::string("load ") + (arguments ? arguments : "");
  dispatch_command(text.data(), from_tty);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_target_select(char *arguments, int) {
  std::string text = std::string("target ") + (arguments ? arguments : "");
  dispatch_command(text.data(), 0);
  // Reached only if the "target" command didn't throw, so a failed connection never writes
  // "^connected".
  write_token();
  raw("^connected");
  mi_builder_put(uiout, mi_raw_stream);
  raw("\n");
  run_execution_cleanups_to(ALL_CLEANUPS);
  return MI_CMD_QUIET;
}

mi_command_result mi_cmd_thread_select(char *, char **argv, int argc) {
  if (argc != 1) {
    mi_error_text = pool_copy_string(nullptr, "mi_cmd_thread_select: USAGE: threadnum.");
    return MI_CMD_ERROR;
  }
  int result = thread_select_guarded(uiout, argv[0]);
  // Two kinds of failure are told apart: MI_CMD_ERROR goes with a message put in mi_error_text
  // here, MI_CMD_CAUGHT_ERROR with an error already caught inside the guarded call.
  return result == RETURN_ERROR ? MI_CMD_CAUGHT_ERROR : MI_CMD_DONE;
}

mi_command_result mi_cmd_thread_list_ids(char *, char **, int argc) {
  if (argc != 0) {
    mi_error_text = pool_copy_string(nullptr, "mi_cmd_thread_list_ids: No arguments required.");
    return MI_CMD_ERROR;
  }
  int result = thread_ids_list_guarded(uiout);
  return result == RETURN_ERROR ? MI_CMD_CAUGHT_ERROR : MI_CMD_DONE;
}

// --- Download progress --------------------------------------------------------------

namespace {
// State kept between calls of mi_download_progress: the time of the last timed record and an owned
// copy of the last section name. The zero start makes the first call look long overdue, so it
// writes a timed record at once.
long last_update_seconds;
long last_update_microseconds;
char *previous_section;

// One name and value pair of a record. A non-null text wins and the number is then ignored.
struct progress_field {
  const char *name;
  long number;
  const char *text;  // NULL: the number
};

// One "+download" record with an unnamed tuple of FIELDS.
void write_progress_record(std::initializer_list<progress_field> fields) {
  ui_out_builder *b = uiout;
  write_token();
  raw("+download");
  cleanup_entry *tuple = uiout_open_tuple_with_cleanup(b, nullptr);
  for (const progress_field &f : fields) {
    if (f.text != nullptr)
      uiout_put_string_field(b, f.name, f.text);
    else
      uiout_put_int_field(b, f.name, int(f.number));
  }
  // Closes the tuple before the builder is written out; otherwise its end would be missing from
  // the record.
  run_cleanups_to(tuple);
  mi_builder_put(b, mi_raw_stream);
  raw("\n");
  stream_flush(mi_raw_stream);
}
}  // namespace

void mi_download_progress(const char *section, unsigned long sent, unsigned long size,
                          unsigned long total_sent, unsigned long total_size) {
  if (!current_interpreter_is("mi") && !current_interpreter_is("mi1"))
    return;
  timeval now{};
  gettimeofday(&now, nullptr);
  long delta_seconds = long(now.tv_sec) - last_update_seconds;
  long delta_microseconds = long(now.tv_usec) - last_update_microseconds;
  // Borrows a second when the microseconds go negative. From 10 s 900000 to 11 s 100000 the
  // differences are 1 and -800000, which become 0 s and 200000: under half a second, so no timed
  // record.
  if (delta_microseconds < 0) {
    delta_seconds--;
    delta_microseconds += 1000000;
  }
  // A change of section is announced at once, whatever the time. It leaves the last update time
  // alone, so the same call may also write a timed record.
  if (previous_section == nullptr || std::strcmp(previous_section, section) != 0) {
    checked_free(previous_section);
    previous_section = pool_copy_string(nullptr, section);
    write_progress_record({{"section", 0, section},
                           {"section-size", long(size), nullptr},
                           {"total-size", long(total_size), nullptr}});
  }
  // At most one timed record per half second, however often the loader calls.
  if (delta_seconds > 0 || delta_microseconds >= 500000) {
    last_update_seconds = long(now.tv_sec);
    last_update_microseconds = long(now.tv_usec);
    write_progress_record({{"section", 0, section},
                           {"section-sent", long(sent), nullptr},
                           {"section-size", long(size), nullptr},
                           {"total-sent", long(total_sent), nullptr},
                           {"total-size", long(total_size), nullptr}});
  }
}
