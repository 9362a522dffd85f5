// The unwinding of errors and quits to the innermost catcher, and the
// catchers that run a function under a mask of reasons and say what stopped it.
#include "brix/catchers.h"

#include <string>

#include "brix/cleanups.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

volatile std::sig_atomic_t quit_request_flag;
int immediate_quit_count;

void unwind_to_catcher(int reason) {
  quit_request_flag = 0;
  immediate_quit_count = 0;
  stop_actions_clear(halt_status_chain);
  display_disable_current();
  run_cleanups_to(ALL_CLEANUPS);
  if (event_loop_enabled && target_can_async() && !target_executing())
    run_execution_cleanups_to(ALL_CLEANUPS);
  if (event_loop_enabled && synchronous_execution_flag)
    run_execution_error_cleanups_to(ALL_CLEANUPS);
  if (annotation_level > 1) {
    if (reason == RETURN_QUIT)
      annotation_emit_quit();
    else
      annotation_emit_error();
  }
  throw brix_unwind{reason};
}

void run_under_catcher(catcher_fn function, ui_out_builder *builder, void *argument, int *result,
                       int *caught, const char *prefix, int mask) {
  const char *saved_error_prefix = error_prefix;
  const char *saved_quit_prefix = quit_prefix;
  if (mask & RETURN_MASK_ERROR)
    error_prefix = prefix;
  if (mask & RETURN_MASK_QUIT)
    quit_prefix = prefix;
  ui_out_builder *saved_uiout = uiout;
  uiout = builder;
  cleanup_entry *saved_cleanups = save_cleanups();

  int value = 0;
  int reason = 0;
  try {
    value = function(builder, argument);
  } catch (const brix_unwind &exit) {
    value = 0;
    reason = exit.reason;
  }

  restore_cleanups(saved_cleanups);
  uiout = saved_uiout;
  if (mask & RETURN_MASK_QUIT)
    quit_prefix = saved_quit_prefix;
  if (mask & RETURN_MASK_ERROR)
    error_prefix = saved_error_prefix;

  if (reason == 0 || (mask & return_mask(reason))) {
    *result = value;
    *caught = reason;
    return;
  }
  unwind_to_catcher(reason);
}

int catch_exceptions(ui_out_builder *builder, catcher_fn function, void *argument,
                     const char *prefix, int mask) {
  int value = 0;
  int caught = 0;
  run_under_catcher(function, builder, argument, &value, &caught, prefix, mask);
  if (caught == 0 && value < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "catch_exceptions",
                          "val >= 0");
  if (caught > 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "catch_exceptions",
                          "caught <= 0");
  return caught < 0 ? caught : value;
}

namespace {

struct plain_call {
  catch_errors_fn function;
  void *argument;
};

int call_plain(ui_out_builder *, void *argument) {
  auto *call = static_cast<plain_call *>(argument);
  return call->function(call->argument);
}

struct command_call {
  plain_command_fn command;
  char *arguments;
  int from_tty;
};

int call_command(void *argument) {
  auto *call = static_cast<command_call *>(argument);
  call->command(call->arguments, call->from_tty);
  // The catcher gave the command a chain of its own; what the command left
  // on it is released here, before the catcher restores the outer chain.
  run_cleanups_to(ALL_CLEANUPS);
  return 1;
}

}  // namespace

int call_catching_errors(catch_errors_fn function, void *argument, const char *prefix, int mask) {
  plain_call call{function, argument};
  int value = 0;
  int caught = 0;
  run_under_catcher(call_plain, uiout, &call, &value, &caught, prefix, mask);
  return caught != 0 ? 0 : value;
}

int call_catching_errors_quietly(catch_errors_fn function, void *argument) {
  // An error clears the stop's pending breakpoint commands: the stop-status
  // chain is out of its reach while the function runs.
  struct quiet_call {
    ui_file_object *saved_stderr = brix_stderr;
    bpstat *saved_chain = halt_status_chain;
    quiet_call() {
      brix_stderr = open_memory_stream();
      halt_status_chain = nullptr;
    }
    ~quiet_call() {
      stream_delete(brix_stderr);
      brix_stderr = saved_stderr;
      halt_status_chain = saved_chain;
    }
    quiet_call(const quiet_call &) = delete;
    quiet_call &operator=(const quiet_call &) = delete;
  };
  unsigned generation = frame_cache_generation();
  int ok;
  {
    quiet_call quiet;
    ok = call_catching_errors(function, argument, nullptr, RETURN_MASK_ERROR);
  }
  // An error that took the frames away (the board was lost) ends what the
  // caller was doing with them: it is reported as any error is.
  if (!ok && generation != frame_cache_generation())
    report_error("%s", stream_contents(last_error_stream).c_str());
  return ok;
}

int print_catching_errors(ui_file_object *stream, catch_errors_fn function, void *argument) {
  if (int ok = call_catching_errors_quietly(function, argument))
    return ok;
  stream_print_paged(stream, "<%s>", stream_contents(last_error_stream).c_str());
  return 0;
}

int call_command_catching_errors(plain_command_fn command, char *arguments, int from_tty,
                                 int mask) {
  command_call call{command, arguments, from_tty};
  return call_catching_errors(call_command, &call, "", mask);
}
