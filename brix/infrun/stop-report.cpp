// The stop report: why the program stopped, the frame it stopped in and
// the displays, and the "stop" hook that runs first.
#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/cli/user-commands.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/infrun-internal.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"

namespace {

// Tells the user about a stop, using the halt_ globals that describe it. print_stop_reason writes
// the sentence for an exit or a signal, and inferior_stopped_report does the rest: it takes the
// breakpoints out, runs the hook on "stop", and prints the frame and the displays. Its order
// matters, because the hook can change the program's state, and the registers must be saved before
// the frame of a finished call is popped. The observers are notified at the end, even after an
// intermediate step that printed nothing.
command_element *stop_command_element;

// The signal's name and meaning with their annotations, after the
// signal-name annotation, up to the full stop.
void signal_fields(int value) {
  uiout_put_string_field(uiout, "signal-name", target_signal_name_of(value));
  annotation_emit_signal_name_end();
  uiout_put_text(uiout, ", ");
  annotation_emit_signal_string();
  uiout_put_string_field(uiout, "signal-meaning", target_signal_description(value));
  annotation_emit_signal_string_end();
  uiout_put_text(uiout, ".\n");
}

// The unused parameter and the result give it the shape that call_catching_errors expects.
int run_stop_hook(void *) {
  run_command_pre_hook(stop_command_element);
  return 0;
}

}  // namespace

void print_stop_reason(int reason, int value) {
  bool machine = uiout_is_machine_mode(uiout);
  switch (reason) {
    case STOP_UNKNOWN:
    // Nothing is written here for a breakpoint. The report leaves that to stop_status_print.
    case BREAKPOINT_HIT:
      return;
    case END_STEPPING_RANGE:
      // Only a front end in machine mode gets this reason. It is held back while a step command
      // has more steps to make, so "step 3" does not report each step.
      if ((!step_multi || !halt_by_step) && machine)
        uiout_put_string_field(uiout, "reason", "end-stepping-range");
      return;
    case SIGNAL_EXITED:
      annotation_emit_signalled();
      if (machine)
        uiout_put_string_field(uiout, "reason", "exited-signalled");
      uiout_put_text(uiout, "\nProgram terminated with signal ");
      annotation_emit_signal_name();
      signal_fields(value);
      uiout_put_text(uiout, "The program no longer exists.\n");
      return;
    case EXITED:
      annotation_emit_exited(value);
      if (value != 0) {
        if (machine)
          uiout_put_string_field(uiout, "reason", "exited");
        uiout_put_text(uiout, "\nProgram exited with code ");
        // The exit code is shown in octal behind a leading zero, so a code of 10 appears as 012.
        uiout_put_formatted_field(uiout, "exit-code", "0%o", unsigned(value));
        uiout_put_text(uiout, ".\n");
      } else {
        if (machine)
          uiout_put_string_field(uiout, "reason", "exited-normally");
        uiout_put_text(uiout, "\nProgram exited normally.\n");
      }
      return;
    case SIGNAL_RECEIVED:
      annotation_emit_signal();
      uiout_put_text(uiout, "\nProgram received signal ");
      annotation_emit_signal_name();
      if (machine)
        uiout_put_string_field(uiout, "reason", "signal-received");
      signal_fields(value);
      return;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "print_stop_reason: unrecognized enum value");
  }
}

void inferior_stopped_report() {
  // A program that has exited has no thread to switch to, hence the second test. The terminal is
  // taken back before the line is printed.
  if (!ptid_equal(last_reported_thread, inferior_id) && target_has_execution()) {
    target_terminal_ours_for_output();
    print_paged(_("[Switching to %s]\n"), target_current.thread_id_to_text(inferior_id));
    last_reported_thread = inferior_id;
  }
  if (target_has_execution()) {
    // A nonzero result means the removal failed, and the user is told why going on may be
    // impossible.
    if (breakpoints_placed && breakpoints_remove_all() != 0) {
      target_terminal_ours_for_output();
      print_paged("%s", _("Cannot remove breakpoints because "));
      print_paged("%s", _("program is no longer writable.\n"));
      print_paged("%s", _("It might be running in another process.\n"));
      print_paged("%s", _("Further execution is probably impossible.\n"));
    }
  }
  breakpoints_placed = 0;
  stop_status_auto_delete(halt_status_chain);
  // Comes before display_all below, so that a display disabled here is not evaluated again in this
  // report.
  if (halt_by_random_signal)
    display_disable_current();
  // Passed over for an intermediate step of a step command with more steps to make. The annotation
  // and the observers at the end still follow.
  if (!(step_multi && halt_by_step)) {
    target_terminal_ours();
    // An error in the hook's commands is caught and printed with this heading, so the rest of the
    // report still appears.
    if (stop_command_element != nullptr && stop_command_element->pre_hook != nullptr)
      call_catching_errors(run_stop_hook, nullptr, _("Error while running hook_stop:\n"),
                           RETURN_MASK_ALL);
    // Tested after the hook, whose commands may have ended the program. The frames are looked up
    // afresh for the same reason.
    if (target_has_stack()) {
      if (!halt_in_call_dummy) {
        selected_frame_set(frame_current_innermost());
        frame_node *frame = get_selected_frame();
        if (halt_print_frame && frame != nullptr) {
          int answer = stop_status_print(halt_status_chain);
          int what = PRINT_SOURCE_AND_LOCATION;
          switch (answer) {
            case PRINT_UNKNOWN:
              // A step that ends in the same frame and function needs just the new source line,
              // because the user already knows the place. After a step into a callee the frame id
              // differs, and the full location is printed.
              what = halt_by_step && frame_id_eq(get_frame_id(frame), step_frame) &&
                             function_symbol_for_pc(halt_pc) == step_origin_function
                         ? PRINT_SOURCE_LINE
                         : PRINT_SOURCE_AND_LOCATION;
              break;
            case PRINT_SRC_AND_LOC:
              what = PRINT_SOURCE_AND_LOCATION;
              break;
            case PRINT_SRC_ONLY:
              what = PRINT_SOURCE_LINE;
              break;
            case PRINT_NOTHING:
              break;
            default:
              report_internal_error(__FILE_NAME__, __LINE__, "Unknown value.");
          }
          // Machine mode overrides the choice made above, but an answer of PRINT_NOTHING still
          // suppresses the frame.
          if (uiout_is_machine_mode(uiout)) {
            uiout_put_int_field(uiout, "thread-id", thread_number_of(inferior_id));
            what = PRINT_LOCATION_AND_ADDRESS;
          }
          if (answer != PRINT_NOTHING)
            stack_frame_print_guarded(frame, -1, what);
          // Runs even when the frame itself was not printed.
          display_all();
        }
      }
      if (finish_pending) {
        if (halt_registers == nullptr)
          halt_registers = regcache_xmalloc(current_brixarch);
        // Must come before the pop below, which replaces the registers of the stop with those of
        // the caller.
        regcache_cpy(halt_registers, current_regcache);
      }
      if (halt_in_call_dummy) {
        // The call has returned: its record goes with its frame, so that a
        // later frame at the same place is not taken for the call.
        frame_node *call = frame_current_innermost();
        // Looked up while the call's frame still exists, because the pop makes that frame go away.
        // The pc and the selected frame are read again afterwards, since both belonged to the
        // call.
        dummy_frame_record *record = dummy_frame_of(call);
        frame_pop_to_caller(call);
        dummy_frame_discard(record);
        halt_pc = current_pc_read();
        selected_frame_set(frame_current_innermost());
      }
    }
  }
  annotation_emit_stopped();
  observer_notify_normal_stop(halt_status_chain);
}

// With dbx compatibility on, nothing is registered here, stop_command_element stays null and the
// report skips the hook.
void stop_report_register_commands() {
  if (!dbx_compat_enabled)
    stop_command_element = register_top_command(
        "stop", class_obscure, stub_command_handler,
        "There is no `stop' command, but you can set a hook on `stop'.\n"
        "This allows you to set a list of commands to be run each time execution\n"
        "of the program stops.");
}
