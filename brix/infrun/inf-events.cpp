// Events of an asynchronous inferior, delivered one at a time by the event
// loop: each drives run control one step, and the last one finishes the
// command that resumed the inferior.
#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/command-loop.h"
#include "brix/console-input.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/modules.h"

int target_running_async;
int synchronous_execution_flag;
int attach_flag;
int target_executing() { return target_running_async; }

namespace {

// The program is no longer running once its target is given up: commands
// that wait for its stop would otherwise be refused for ever.  A target
// that lost its line has taken itself off the stack already.
void give_up_target() {
  target_running_async = 0;
  if (target_can_async()) {
    target_current.async_set(nullptr, nullptr);
    pop_target();
  }
  drop_continuations();
  run_execution_error_cleanups_to(nullptr);
  display_prompt(nullptr);
}

int fetch_caught(void *data) { return async_event_fetch_guarded(data); }

}  // namespace

void inferior_event_dispatch(int type, void *data) {
  switch (type) {
    case INF_QUIT_REQ:
      // Only the asynchronous remote targets raise it, on a second
      // interrupt while the board has not answered the first.
      remote_interrupt_twice();
      return;
    case INF_REG_EVENT:
      if (call_catching_errors(fetch_caught, data, "", RETURN_MASK_ALL) == 0)
        give_up_target();
      return;
    case INF_ERROR:
      print_raw("%s", _("error detected from target.\n"));
      give_up_target();
      return;
    case INF_EXEC_COMPLETE:
      // The continuations see the program stopped (one that reports the
      // stop asks); one that resumes it, through a breakpoint's commands,
      // leaves the execution going on.
      target_running_async = 0;
      run_continuations();
      // A multi-step command stopped before its last step leaves the next
      // step's continuation, which then only lets go of its state.
      run_intermediate_continuations();
      if (!target_executing())
        execution_finish();
      return;
    case INF_EXEC_CONTINUE:
      run_intermediate_continuations();
      return;
    default:
      print_raw("%s", _("Event type not recognized.\n"));
  }
}

void inferior_quit_event(void *data) { inferior_event_dispatch(INF_QUIT_REQ, data); }

int async_event_fetch_guarded(void *) {
  async_inferior_event_fetch();
  return 1;
}

void execution_finish() {
  target_running_async = 0;
  // A program's end may have taken the asynchronous target off the stack
  // already; the target now on top has no line to unregister.
  if (target_can_async())
    target_current.async_set(nullptr, nullptr);
  if (synchronous_execution_flag) {
    run_execution_error_cleanups_to(nullptr);
    display_prompt(nullptr);
    return;
  }
  if (exec_done_display)
    print_raw("%s", _("completed.\n"));
  // The stop of a background command was printed over the prompt: show it
  // again, with what the user had typed so far.
  redisplay_prompt_keeping_line();
}
