// The stop status: which breakpoints the inferior stopped at and whether
// each wants a stop (frames, conditions, ignore counts, watchpoint values),
// how the stop is announced, what run control does next, and the command
// lists of the breakpoints that stopped it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/user-commands.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"

namespace {

// Breakpoint classes that feed the action table.
enum : int {
  // These values are row numbers of action_table, so their order must match the order of its rows.
  // A new class needs its own row and a larger class_count.
  no_effect = 0,
  wp_silent = 1,
  wp_noisy = 2,
  bp_nostop = 3,
  bp_silent = 4,
  bp_noisy = 5,
  long_jump = 6,
  long_resume = 7,
  step_resume = 8,
  through_sig = 9,
  shlib_event = 10,
  catch_shlib = 11,
  class_count = 12,
};

// The next action, by class and current action.
const int action_table[class_count][11] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},    {1, 1, 2, 1, 1, 1, 1, 7, 8, 9, 10},
    {2, 2, 2, 2, 2, 2, 2, 7, 8, 9, 10},    {3, 1, 2, 3, 4, 6, 6, 7, 8, 9, 10},
    {1, 1, 2, 1, 1, 1, 1, 7, 8, 9, 10},    {2, 2, 2, 2, 2, 2, 2, 7, 8, 9, 10},
    {4, 1, 2, 4, 4, 2, 2, 7, 8, 9, 10},    {5, 1, 2, 6, 2, 2, 2, 7, 8, 9, 10},
    {7, 7, 7, 7, 7, 7, 7, 7, 8, 9, 10},    {8, 8, 8, 8, 8, 8, 8, 8, 8, 9, 10},
    {9, 9, 9, 9, 9, 9, 9, 9, 8, 9, 10},    {10, 10, 10, 10, 10, 10, 10, 10, 8, 10, 10},
};

// Set by stop_status_build when a catch or throw catchpoint matches, and read later by class_of
// and print_bp_stop_message. Those two therefore depend on the build having run first for the same
// stop.
exception_event_record *current_exception;

// Reduces an entry to a table row from its breakpoint's kind and its halt and announce flags, so
// it must run after stop_status_build has settled them. A breakpoint with halt 1 and announce 0
// gives bp_silent, and with halt 0 it gives bp_nostop.
int class_of(const bpstat *s) {
  const breakpoint_entry *b = s->hit_bp;
  int stops = s->announce ? bp_noisy : bp_silent;
  switch (b->kind) {
    case bp_breakpoint:
    case bp_hardware_breakpoint:
    case bp_until:
    case bp_finish:
      return s->halt ? stops : bp_nostop;
    case bp_watchpoint:
    case bp_hardware_watchpoint:
    case bp_read_watchpoint:
    case bp_access_watchpoint:
      // A watchpoint that does not halt gives no_effect, whose row returns the current action
      // unchanged. An ordinary breakpoint gives bp_nostop instead, whose row can still change it,
      // for example from 0 to 3.
      return s->halt ? (s->announce ? wp_noisy : wp_silent) : no_effect;
    case bp_longjmp:
      return long_jump;
    case bp_longjmp_resume:
      return long_resume;
    case bp_step_resume:
      return s->halt ? step_resume : bp_nostop;
    case bp_through_sigtramp:
      return through_sig;
    case bp_watchpoint_scope:
    case bp_thread_event:
    case bp_overlay_event:
      return bp_nostop;
    case bp_call_dummy:
      return bp_silent;
    case bp_shlib_event:
      return shlib_event;
    case bp_catch_load:
    case bp_catch_unload:
      return s->halt ? catch_shlib : no_effect;
    case bp_catch_fork:
    case bp_catch_vfork:
    case bp_catch_exec:
      return s->halt ? stops : no_effect;
    case bp_catch_catch:
      // The halt flag is not enough here: the recorded event must also be of the matching kind, 1
      // for a catch and 0 for a throw.
      return s->halt && current_exception != nullptr && current_exception->kind == 1 ? stops
                                                                                     : bp_nostop;
    case bp_catch_throw:
      return s->halt && current_exception != nullptr && current_exception->kind == 0 ? stops
                                                                                     : bp_nostop;
    default:
      return no_effect;
  }
}

// Carries the condition in and the verdict out through the single void pointer that
// call_catching_errors passes on.
struct condition_request {
  expr_record *condition;
  int truth;
};

// The conditions being evaluated now, innermost last: a stop inside a call
// that a condition makes does not evaluate that condition again.
std::vector<const expr_record *> conditions_in_progress;

// Compares pointers and not text, so two breakpoints with identical condition strings do not block
// each other.
bool condition_in_progress(const expr_record *condition) {
  return std::find(conditions_in_progress.begin(), conditions_in_progress.end(), condition) !=
         conditions_in_progress.end();
}

// Runs under call_catching_errors. The verdict travels back in r->truth, and the returned 1 merely
// says that evaluation finished.
int evaluate_condition(void *argument) {
  auto *r = static_cast<condition_request *>(argument);
  value_chain_mark_type mark = value_chain_mark();
  conditions_in_progress.push_back(r->condition);
  // The destructor takes the condition off the list when an exception unwinds this function as
  // well as on a normal return. A leftover entry would make later stops skip that condition.
  struct pop_condition {
    ~pop_condition() { conditions_in_progress.pop_back(); }
  } pop;
  r->truth = value_is_true(expression_evaluate(r->condition));
  // Releases the temporary values the evaluation created, which would otherwise pile up with each
  // conditional stop. The truth has to be read before this.
  value_chain_free_to_mark(mark);
  return 1;
}

struct check_request {
  bpstat *entry;
};

// Gives watchpoint_value_check the signature call_catching_errors needs and hands its result code
// through unchanged for the switches in stop_status_build.
int run_value_check(void *argument) {
  return watchpoint_value_check(static_cast<check_request *>(argument)->entry);
}

void print_location(const source_location &where) {
  if (where.line != 0 && where.pc != 0 && where.symtab != nullptr)
    print_paged("%s:%d", where.symtab->filename, where.line);
  else
    print_paged("%s", "unknown");
}

// The value of a watchpoint printed through the language into a field.
void value_field(const char *name, value_record *value) {
  // The value is printed into a buffer first so that it reaches the output as one named field. A
  // null value still produces the field, with nothing in it. The buffer belongs to the cleanup, so
  // the field must be put out before the cleanups run.
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  if (value != nullptr)
    print_value_via_language(value, buffer->stream, 0, pretty_print_structs);
  uiout_put_stream_field(uiout, name, buffer);
  run_cleanups_to(mark);
}

// An entry owns its command copy and its prior value but not hit_bp, which stays with the
// breakpoint chain.
void bpstat_free_one(bpstat *s) {
  free_command_list_tree(&s->pending_commands);
  value_free(s->prior_value);
  checked_free(s);
}

// Registered as a cleanup so that an error thrown by a breakpoint command also resets the flag. If
// it stayed set, stop_actions_run would return at once from then on.
void clear_executing_flag(void *) { executing_breakpoint_commands = 0; }

}  // namespace

// Makes one entry for each breakpoint that matches the stop, in breakpoint chain order. An entry
// starts out halting and announcing, and the later checks take that away: value check, frame,
// condition, then ignore count. Entries that end up not halting stay in the list, because
// stop_status_decide still needs them.
bpstat *stop_status_build(jorb_vma *stop_pc) {
  jorb_vma pc = *stop_pc;
  bpstat *head = nullptr;
  bpstat **tail = &head;
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    next = b->chain_next;
    if (b->enablement == bp_disabled || b->enablement == bp_shlib_disabled ||
        b->enablement == bp_call_disabled)
      continue;
    int type = b->kind;
    if (type == bp_catch_load || type == bp_catch_unload)
      continue;
    // The address is compared for ordinary breakpoints only. Watchpoints and the kinds from
    // bp_catch_fork to bp_catch_throw are tested by value or event below. The range test relies on
    // those kinds being adjacent in the enum, so a kind inserted between them would skip the
    // address check too.
    if (!breakpoint_type_is_watchpoint(type) && !(type >= bp_catch_fork && type <= bp_catch_throw) &&
        !breakpoint_at_address(b, pc))
      continue;
    if (type == bp_catch_fork && !last_event_is_fork(ptid_pid_part(inferior_id), &b->child_pid))
      continue;
    if (type == bp_catch_vfork && !last_event_is_vfork(ptid_pid_part(inferior_id), &b->child_pid))
      continue;
    if (type == bp_catch_exec) {
      // The name arrives in a local, so the stored one survives when this stop is not an exec. On
      // a match the breakpoint takes ownership of the new string, and its old one is freed first.
      char *path = nullptr;
      if (!last_event_is_exec(ptid_pid_part(inferior_id), &path))
        continue;
      checked_free(b->exec_program);
      b->exec_program = path;
    }
    if (type == bp_catch_catch || type == bp_catch_throw) {
      exception_event_record *event = target_current.get_current_exception_event();
      if (event == nullptr)
        continue;
      current_exception = event;
    }
    // Zeroed memory matters here: print_mode 0 leaves the wording to print_bp_stop_message, and
    // the null command and value pointers mean there is nothing to run or free yet.
    auto *s = static_cast<bpstat *>(checked_calloc(1, sizeof(bpstat)));
    s->hit_bp = b;
    s->halt = 1;
    s->announce = 1;
    *tail = s;
    tail = &s->chain_next;
    char *message = nullptr;
    alloc_printf(&message, _("Error evaluating expression for watchpoint %d\n"), b->num);
    // The text must outlive the guarded value checks below. It is released at the end of the
    // checks, before the loop can continue to the next breakpoint.
    cleanup_entry *message_mark = push_cleanup(free_block_cleanup, message);
    bool done = false;
    // The entry neither stops nor prints, and its record is done.
    auto no_stop = [&] {
      s->print_mode = 1;
      s->halt = 0;
      done = true;
    };
    // Marks the breakpoint and its partner without deleting them, whatever the message says.
    // Deletion waits for stop_status_auto_delete, so b and s->hit_bp remain usable for the rest of
    // this stop.
    auto check_failed = [&] {
      print_paged(_("Watchpoint %d deleted.\n"), b->num);
      b->after_hit = disp_del_at_next_stop;
      if (b->partner != nullptr)
        b->partner->after_hit = disp_del_at_next_stop;
      s->print_mode = 2;
    };
    if (type == bp_watchpoint || type == bp_hardware_watchpoint) {
      check_request r = {s};
      // Result 1 stops without counting a hit, 2 counts one, and 3 drops the entry. Other results,
      // such as that of a check ended by an error, retire the watchpoint.
      switch (call_catching_errors(run_value_check, &r, message, RETURN_MASK_ALL)) {
        case 1:
          s->print_mode = 2;
          break;
        case 2:
          b->hits++;
          break;
        case 3:
          no_stop();
          break;
        default:
          check_failed();
      }
    } else if (type == bp_read_watchpoint || type == bp_access_watchpoint) {
      jorb_vma address = target_current.stopped_data_address();
      if (address == 0) {
        done = true;
      } else {
        bool inside = false;
        // The walk ends at the first value that covers the address. The second argument tells
        // watched_value_covers whether it is looking at the head of the chain.
        for (value_record *v = b->watched_values; v != nullptr && !inside; v = v->chain_next)
          inside = watched_value_covers(v, v == b->watched_values, address);
        if (!inside) {
          no_stop();
        } else {
          check_request r = {s};
          switch (call_catching_errors(run_value_check, &r, message, RETURN_MASK_ALL)) {
            case 1:
              s->print_mode = 2;
              break;
            case 2:
              // Result 2, which counts as a hit for a plain watchpoint, rules out a read
              // watchpoint. An access watchpoint accepts both 2 and 3, so it counts a hit either
              // way.
              if (type == bp_read_watchpoint) {
                no_stop();
              } else {
                b->hits++;
              }
              break;
            case 3:
              b->hits++;
              break;
            default:
              check_failed();
          }
        }
      }
    } else {
      // Counted before the condition is known and taken back below if the condition is false.
      b->hits++;
    }
    run_cleanups_to(message_mark);
    if (done)
      continue;
    // A breakpoint tied to a frame halts only when that frame is the innermost one, so a deeper
    // recursive call reaching the same address runs on. In that case the condition is not
    // evaluated and the ignore count is not used up.
    if (frame_id_p(b->stop_frame) &&
        !frame_id_eq(b->stop_frame, get_frame_id(frame_current_innermost()))) {
      s->halt = 0;
    } else {
      // A condition that is already being evaluated further out is passed over, which prevents
      // endless recursion. The entry then goes on to the ignore count as if the condition were
      // true.
      if (b->condition_expr != nullptr && !condition_in_progress(b->condition_expr)) {
        // Names in the condition must be looked up in the frame that stopped and not in one the
        // user had selected earlier.
        selected_frame_set(frame_current_innermost());
        // Truth starts at 1, so an error during evaluation leaves the breakpoint halting and lets
        // the user see the problem.
        condition_request r = {b->condition_expr, 1};
        call_catching_errors(evaluate_condition, &r, _("Error in testing breakpoint condition:\n"),
                             RETURN_MASK_ALL);
        if (!r.truth) {
          s->halt = 0;
          b->hits--;
        }
      }
      // Ignored passes keep their hit. With skip_count 2 the first two passes lower it to 1 and
      // then 0 without halting, and the third halts with hits at 3. A pass whose condition was
      // false does not use up the count.
      if (s->halt && b->skip_count > 0) {
        b->skip_count--;
        ignore_count_change_note();
        s->halt = 0;
      } else if (s->halt) {
        // Disabling waits until the breakpoint has really halted, so a false condition or an
        // ignored pass does not spend it.
        if (b->after_hit == disp_disable)
          b->enablement = bp_disabled;
        if (b->quiet)
          s->announce = 0;
        // A leading "silent", or "Q" in xdb mode, is not run as a command. It turns off the
        // announcement and is left out of the copy.
        command_line_node *commands = b->hit_commands;
        if (commands != nullptr && commands->line != nullptr &&
            (std::strcmp(commands->line, "silent") == 0 ||
             (xdb_compat_enabled && std::strcmp(commands->line, "Q") == 0))) {
          commands = commands->next;
          s->announce = 0;
        }
        // The entry gets its own copy, so the stop can run and free these commands without
        // touching the list kept by the breakpoint.
        s->pending_commands = copy_command_list_tree(commands);
      }
    }
    // Overrides a print_mode of 2 set by a value check. A watchpoint whose condition then proves
    // false must not cause the location to be printed.
    if (!s->halt || !s->announce)
      s->print_mode = 1;
  }
  // Looks at the first entry alone. If that is a hardware watchpoint that did not halt, the
  // breakpoints are taken out of the target and inserted again before the program goes on.
  if (head != nullptr && breakpoint_type_is_hw_watchpoint(head->hit_bp->kind) && !head->halt) {
    breakpoints_remove_all();
    breakpoints_insert_all();
  }
  return head;
}

// The return value tells the caller how much is left to print. PRINT_UNKNOWN means the entry does
// not settle the matter, even if it has written something, as watchpoints do. Modes 1 and 2 were
// decided while the list was built and print nothing here.
int print_bp_stop_message(bpstat *s) {
  switch (s->print_mode) {
    case 1:
      return PRINT_UNKNOWN;
    case 2:
      return PRINT_SRC_AND_LOC;
    case 0:
      break;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "print_bp_stop_message: unrecognized enum value");
  }
  breakpoint_entry *b = s->hit_bp;
  if (b == nullptr)
    return PRINT_UNKNOWN;
  // Custom operations come before the switch on the kind, so their own text and return code
  // replace the standard announcement.
  if (b->custom_ops != nullptr && b->custom_ops->print_it != nullptr)
    return b->custom_ops->print_it(b);
  bool machine = uiout_is_machine_mode(uiout);
  switch (b->kind) {
    case bp_breakpoint:
    case bp_hardware_breakpoint:
      annotation_emit_breakpoint(b->num);
      uiout_put_text(uiout, "\nBreakpoint ");
      if (machine)
        uiout_put_string_field(uiout, "reason", "breakpoint-hit");
      uiout_put_int_field(uiout, "bkptno", b->num);
      uiout_put_text(uiout, ", ");
      return PRINT_SRC_AND_LOC;
    case bp_until:
      if (machine)
        uiout_put_string_field(uiout, "reason", "location-reached");
      return PRINT_UNKNOWN;
    case bp_finish:
      if (machine)
        uiout_put_string_field(uiout, "reason", "function-finished");
      return PRINT_UNKNOWN;
    case bp_watchpoint:
    case bp_hardware_watchpoint:
    case bp_access_watchpoint: {
      // Without a prior value an ordinary watchpoint has no change to report. An access watchpoint
      // may have been triggered without one, and then shows a single "Value =" in place of the old
      // and new pair.
      if (s->prior_value == nullptr && b->kind != bp_access_watchpoint)
        return PRINT_UNKNOWN;
      if (s->prior_value != nullptr)
        annotation_emit_watchpoint(b->num);
      if (machine)
        uiout_put_string_field(uiout, "reason", b->kind == bp_access_watchpoint
                                                    ? "access-watchpoint-trigger"
                                                    : "watchpoint-trigger");
      breakpoint_announce(b);
      cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "value");
      if (s->prior_value != nullptr) {
        uiout_put_text(uiout, "\nOld value = ");
        value_field("old", s->prior_value);
        value_free(s->prior_value);
        // The pointer is cleared because the entry lives on: stop_actions_clear and
        // bpstat_free_one would otherwise release the same value again.
        s->prior_value = nullptr;
        uiout_put_text(uiout, "\nNew value = ");
      } else {
        uiout_put_text(uiout, "\nValue = ");
      }
      value_field("new", b->watch_value);
      run_cleanups_to(tuple);
      uiout_put_text(uiout, "\n");
      return PRINT_UNKNOWN;
    }
    case bp_read_watchpoint: {
      if (machine)
        uiout_put_string_field(uiout, "reason", "read-watchpoint-trigger");
      breakpoint_announce(b);
      cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "value");
      uiout_put_text(uiout, "\nValue = ");
      value_field("value", b->watch_value);
      run_cleanups_to(tuple);
      uiout_put_text(uiout, "\n");
      return PRINT_UNKNOWN;
    }
    case bp_shlib_event:
      print_paged("%s", _("Stopped due to shared library event\n"));
      // Ends the search in stop_status_print, so later entries are not announced and no source
      // line is requested.
      return PRINT_NOTHING;
    case bp_thread_event:
      print_paged("%s", _("Thread Event Breakpoint: brix should not stop!\n"));
      return PRINT_NOTHING;
    case bp_overlay_event:
      print_paged("%s", _("Overlay Event Breakpoint: brix should not stop!\n"));
      return PRINT_NOTHING;
    case bp_catch_load:
    case bp_catch_unload:
      annotation_emit_catchpoint(b->num);
      print_paged(_("\nCatchpoint %d ("), b->num);
      print_paged("%s", b->kind == bp_catch_load ? "loaded" : "unloaded");
      print_paged(_(" %s), "), b->library_hit != nullptr ? b->library_hit : "");
      return PRINT_SRC_AND_LOC;
    case bp_catch_fork:
    case bp_catch_vfork:
      annotation_emit_catchpoint(b->num);
      print_paged(_("\nCatchpoint %d ("), b->num);
      print_paged("%s", b->kind == bp_catch_fork ? "forked" : "vforked");
      print_paged(_(" process %d), "), b->child_pid);
      return PRINT_SRC_AND_LOC;
    case bp_catch_exec:
      annotation_emit_catchpoint(b->num);
      print_paged(_("\nCatchpoint %d (exec'd %s), "), b->num,
                  b->exec_program != nullptr ? b->exec_program : "");
      return PRINT_SRC_AND_LOC;
    case bp_catch_catch:
    case bp_catch_throw: {
      int wanted = b->kind == bp_catch_catch ? 1 : 0;
      // The same kind test as in class_of, so a throw catchpoint stays quiet when the recorded
      // event is a catch.
      if (current_exception == nullptr || current_exception->kind != wanted)
        return PRINT_UNKNOWN;
      annotation_emit_catchpoint(b->num);
      print_paged(wanted ? _("\nCatchpoint %d (exception caught), ")
                         : _("\nCatchpoint %d (exception thrown), "),
                  b->num);
      print_paged("%s", "throw location ");
      print_location(current_exception->throw_location);
      print_paged("%s", ", catch location ");
      print_location(current_exception->catch_location);
      print_paged("\n");
      // Both locations have just been printed, so the source line alone is left to show.
      return PRINT_SRC_ONLY;
    }
    default:
      return PRINT_UNKNOWN;
  }
}

// Walks on while entries return PRINT_UNKNOWN. A watchpoint and a breakpoint hit together are thus
// both announced if the watchpoint comes first, while a breakpoint in front ends the walk.
int stop_status_print(bpstat *chain) {
  for (bpstat *s = chain; s != nullptr; s = s->chain_next) {
    int code = print_bp_stop_message(s);
    if (code == PRINT_SRC_AND_LOC || code == PRINT_SRC_ONLY || code == PRINT_NOTHING)
      return code;
  }
  return PRINT_UNKNOWN;
}

// Folds the chain into one action, with the result so far as the column and the entry's class as
// the row. From action 3 a bp_noisy entry gives 2, and a following bp_nostop entry leaves it at 2,
// so a breakpoint that does not want to stop cannot cancel one that does.
bpstat_what stop_status_decide(bpstat *chain) {
  bpstat_what what = {BPSTAT_WHAT_KEEP_CHECKING, 0};
  for (bpstat *s = chain; s != nullptr; s = s->chain_next) {
    if (s->hit_bp == nullptr)
      continue;
    int c = class_of(s);
    // A call dummy shares the bp_silent row with silent breakpoints, so the table alone cannot
    // tell them apart. This flag does.
    if (s->hit_bp->kind == bp_call_dummy)
      what.call_dummy = 1;
    what.main_action = action_table[c][what.main_action];
  }
  return what;
}

// Takes the address of the chain because a command may resume the program, after which the chain
// can be a different list. A nested call made while commands are running returns at once and
// leaves the work to the outer one.
void stop_actions_run(bpstat **chain) {
  if (executing_breakpoint_commands)
    return;
  executing_breakpoint_commands = 1;
  cleanup_entry *mark = push_cleanup(clear_executing_flag, nullptr);
again:
  // Reset at the start of each pass, since a value left over from an earlier command would restart
  // the walk for no reason.
  breakpoint_proceeded = 0;
  for (bpstat *s = *chain; s != nullptr; s = s->chain_next) {
    for (command_line_node *line = s->pending_commands; line != nullptr; line = line->next) {
      run_control_command(line);
      // Once the program has run again, s and line may belong to a list that is gone. The walk
      // therefore starts afresh from *chain without touching either.
      if (breakpoint_proceeded)
        goto again;
    }
    // Freed once the whole list has run, so a later pass over the same chain does not run these
    // commands again.
    free_command_list_tree(&s->pending_commands);
  }
  run_cleanups_to(mark);
}

// Keeps the entries, so the chain can still answer which breakpoints were hit, but drops the
// pending commands and the prior values.
void stop_actions_clear(bpstat *chain) {
  for (bpstat *s = chain; s != nullptr; s = s->chain_next) {
    free_command_list_tree(&s->pending_commands);
    value_free(s->prior_value);
    s->prior_value = nullptr;
  }
}

// A disp_del breakpoint goes only if it halted in this chain. The second pass covers the whole
// breakpoint chain, because the partner of a failed watchpoint can be marked without having an
// entry here.
void stop_status_auto_delete(bpstat *chain) {
  for (bpstat *s = chain; s != nullptr; s = s->chain_next)
    if (s->hit_bp != nullptr && s->hit_bp->after_hit == disp_del && s->halt)
      breakpoint_delete(s->hit_bp);
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    // Read before the deletion, which may free b.
    next = b->chain_next;
    if (b->after_hit == disp_del_at_next_stop)
      breakpoint_delete(b);
  }
}

void stop_status_clear(bpstat **chain) {
  for (bpstat *s = *chain, *next; s != nullptr; s = next) {
    next = s->chain_next;
    bpstat_free_one(s);
  }
  *chain = nullptr;
}

// The struct copy shares the source's pointers, so the owned ones are replaced at once: the
// commands are duplicated and the prior value is retained. Both chains can then be passed to
// stop_status_clear independently. The breakpoints themselves remain shared.
bpstat *stop_status_copy(bpstat *chain) {
  bpstat *head = nullptr;
  bpstat **tail = &head;
  for (bpstat *s = chain; s != nullptr; s = s->chain_next) {
    auto *c = static_cast<bpstat *>(checked_alloc(sizeof(bpstat)));
    *c = *s;
    c->chain_next = nullptr;
    c->pending_commands = copy_command_list_tree(s->pending_commands);
    c->prior_value = s->prior_value != nullptr ? value_kept(s->prior_value) : nullptr;
    *tail = c;
    tail = &c->chain_next;
  }
  return head;
}

bpstat *stop_status_find(bpstat *chain, breakpoint_entry *b) {
  for (bpstat *s = chain; s != nullptr; s = s->chain_next)
    if (s->hit_bp == b)
      return s;
  return nullptr;
}

// The caller must know that a step-resume breakpoint was hit, since an empty chain or one without
// a match is reported as an internal error. A thread_num of -1 fits every thread; otherwise it
// must equal the current thread's number.
breakpoint_entry *bpstat_find_step_resume_breakpoint(bpstat *chain) {
  if (chain == nullptr)
    report_error(_("Internal error (bpstat_find_step_resume_breakpoint)"));
  int thread = thread_number_of(inferior_id);
  for (bpstat *s = chain; s != nullptr; s = s->chain_next)
    if (s->hit_bp != nullptr && s->hit_bp->kind == bp_step_resume &&
        (s->hit_bp->thread_num == -1 || s->hit_bp->thread_num == thread))
      return s->hit_bp;
  report_error(_("Internal error (no step_resume breakpoint found)"));
}

// Moves the caller's pointer along, so pass a copy of the chain head or the list is lost. Entries
// for breakpoint 4, a null breakpoint and breakpoint 7 give 4, -1 and 7, then 0 at the end.
int stop_status_next_number(bpstat **chain) {
  bpstat *s = *chain;
  if (s == nullptr)
    return 0;
  *chain = s->chain_next;
  return s->hit_bp != nullptr ? s->hit_bp->num : -1;
}
