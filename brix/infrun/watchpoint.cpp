// Watchpoints: the watch, rwatch and awatch commands, the choice between
// hardware and software watching, the value check at every stop, enabling
// and re-setting, and suspending watchpoints around an inferior call.
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"

// Turns a watch command into a breakpoint record and keeps that record working through stops,
// inferior calls and symbol reloads. Evaluating the expression yields a list with its own value
// first and the values met on the way behind it; the memory in that list decides whether hardware
// can do the job. Insertion evaluates again and plants those locations, and removal walks the list
// that insertion stored. At a stop, a fresh value is compared with the one kept in the record.
// Setting the variable below to zero makes the location count 0, which rules hardware out for new
// watchpoints.
int can_use_hw_watchpoints = 1;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is the kind number handed to the target's insert and remove calls: 1 for read, 2 for
// access, and 0 for any other type, plain writes among them.
int watch_kind_of(int type) {
  return type == bp_read_watchpoint ? 1 : type == bp_access_watchpoint ? 2 : 0;
}

// Every value the evaluation of EXPRESSION made, off the value chain and
// linked through chain_next, the expression's own value (fetched) first.
value_record *evaluate_watched(expr_record *expression) {
  // A watchpoint whose expression did not parse again after the symbols
  // changed has none.
  if (expression == nullptr)
    report_error(_("The watchpoint's expression no longer names anything in the program."));
  // The mark goes down before the evaluation, so that the later detach takes only the values made
  // here and leaves older ones on the chain.
  value_chain_mark_type mark = value_chain_mark();
  value_record *result = expression_evaluate(expression);
  // watched_location turns down lazy values, so the result has to be fetched to count as watched
  // memory. An intermediate value that is still lazy was not read and needs no watching.
  if (result->lazy)
    value_fetch_contents(result);
  value_record *made = value_chain_detach_to_mark(mark);
  // Walking by the address of the link lets the result be cut out at the head or in the middle
  // alike. With made as c, r, a and r the result, the list returned is r, c, a.
  value_record **link = &made;
  while (*link != nullptr && *link != result)
    link = &(*link)->chain_next;
  // An evaluation can hand back a value that is not among the new ones. The caller will free the
  // whole list, so such a value is copied rather than taken from its owner.
  if (*link != nullptr)
    *link = result->chain_next;
  else
    result = value_kept(result);
  result->chain_next = made;
  return result;
}

void value_list_free(value_record *list) {
  while (list != nullptr) {
    // The link is read before the node that holds it is freed.
    value_record *next = list->chain_next;
    value_free(list);
    list = next;
  }
}

// CHAIN's first value alone; the others are freed.
value_record *first_value_only(value_record *chain) {
  // CHAIN must not be null, since its link is read at once; what evaluate_watched returns meets
  // this.
  value_list_free(chain->chain_next);
  chain->chain_next = nullptr;
  return chain;
}

// The expression's value, off the value chain.
value_record *evaluate_kept(expr_record *expression) {
  return first_value_only(evaluate_watched(expression));
}

// Whether the hardware watches V: memory it holds, unless it is an array
// or structure met on the way to the expression's own value.
bool watched_location(value_record *v, bool first) {
  // A value outside memory has no address to watch, and a lazy one was never read.
  if (v->lvalue_kind != lval_memory || v->lazy)
    return false;
  // The typedef is resolved first so that a named structure type is still recognised. For a list
  // of an int result, the structure around it and a pointer, all fetched from memory, the int and
  // the pointer pass and the structure does not; otherwise a write to any other member would
  // trigger too.
  int code = type_code_of(type_resolve_typedef(v->type));
  return first || (code != TYPE_CODE_ARRAY && code != TYPE_CODE_STRUCT);
}

int watched_length(value_record *v) { return int(type_resolve_typedef(v->type)->length); }

// Selects the frame of a local watchpoint's block; false when the program
// has left it.
bool select_watch_frame(breakpoint_entry *b) {
  // A null block means the expression uses no locals, so whatever frame is selected will do.
  if (b->watch_block == nullptr)
    return true;
  frame_node *frame = frame_lookup_by_id(b->watch_frame);
  if (frame == nullptr)
    return false;
  // The selection is a side effect the caller has to undo, as hw_watchpoint_insert does with
  // restore_frame.
  selected_frame_set(frame);
  return true;
}

void handle_watch(char *arguments, int from_terminal) {
  watchpoint_command_parse(arguments, 0, from_terminal);
}
void handle_rwatch(char *arguments, int from_terminal) {
  watchpoint_command_parse(arguments, 1, from_terminal);
}
void handle_awatch(char *arguments, int from_terminal) {
  watchpoint_command_parse(arguments, 2, from_terminal);
}

}  // namespace

// The caller owns the copy and must free it. Off the chain, it is not released together with the
// temporary values, and the original stays where it was.
value_record *value_kept(value_record *value) {
  value_record *copy = value_duplicate(value);
  value_chain_unlink(copy);
  return copy;
}

// FIRST says whether VALUE heads its list, which is what lets an array or structure through. The
// range excludes its end: 4 bytes at 0x1000 cover 0x1000 to 0x1003, not 0x1004.
int watched_value_covers(value_record *value, int first, jorb_vma address) {
  if (!watched_location(value, first != 0))
    return 0;
  jorb_vma start = value_lval_address(value);
  return address >= start && address < start + jorb_vma(watched_length(value));
}

void watched_values_free(breakpoint_entry *b) {
  value_list_free(b->watched_values);
  // Clearing the pointer makes a second call find an empty list, which matters because insertion,
  // its failure paths and removal all come through here.
  b->watched_values = nullptr;
}

// Splits off the condition, parses and evaluates the expression, then picks the watch type, and
// only after that makes the record. An expression that fails to parse or evaluate, or a read or
// access watch the target turns down, therefore uses up no breakpoint number.
void watchpoint_command_parse(char *arguments, int access, int from_terminal) {
  (void)from_terminal;
  if (arguments == nullptr)
    raise_missing_argument(_("expression to compute"));
  // The expression ends where a blank-separated "if" begins.
  std::string text = arguments;
  std::string condition;
  bool has_condition = false;
  // The scan starts at 1 because it looks at the character before, so an "if" at the very start
  // belongs to the expression.
  for (std::size_t i = 1; i + 2 <= text.size(); i++) {
    if (!blank(text[i - 1]) || text.compare(i, 2, "if") != 0)
      continue;
    // The word must also end there: "x iffy" is not split. For "x if y > 2" the match is at 2, the
    // condition becomes " y > 2" and the text "x ", trimmed below to "x".
    if (i + 2 == text.size() || blank(text[i + 2])) {
      condition = text.substr(i + 2);
      has_condition = true;
      text.resize(i);
      break;
    }
  }
  while (!text.empty() && blank(text.back()))
    text.pop_back();
  expr_record *expression = expression_parse_all(text.c_str());
  // The block is taken as a result of the parse just done, so it has to be read before the
  // condition goes through the same parser.
  const block *watch_block = innermost_block;
  // Frees the expression if the evaluation or one of the errors below raises.
  cleanup_entry *expression_mark = push_cleanup(
      [](void *e) { expression_free(static_cast<expr_record *>(e)); }, expression);
  value_record *value = evaluate_watched(expression);
  // The count needs the whole list, so it comes before the intermediate values are dropped.
  int count = watched_memory_count(value);
  first_value_only(value);
  int type = access == 1 ? bp_read_watchpoint : access == 2 ? bp_access_watchpoint : bp_hardware_watchpoint;
  // Reads leave the value unchanged, so comparing values at each stop cannot stand in for the
  // hardware here, and there is no software form to fall back on.
  if (count == 0 && (type == bp_read_watchpoint || type == bp_access_watchpoint)) {
    value_free(value);
    report_error(_("Expression cannot be implemented with read/access watchpoint."));
  }
  int answer = 0;
  if (count != 0) {
    int other = 0;
    int used = hw_watchpoints_in_use(type, &other);
    // A positive answer means the locations fit, 0 that the target lacks this type, and a negative
    // one that it cannot be had beside what is already in use. The two messages below follow that
    // split.
    answer = target_current.can_use_hw_breakpoint(type, used + count, other);
    if ((type == bp_read_watchpoint || type == bp_access_watchpoint) && answer <= 0) {
      value_free(value);
      if (answer == 0)
        report_error(_("Target does not support this type of hardware watchpoint."));
      report_error(_("Target can only support one kind of HW watchpoint at a time."));
    }
  }
  // Only a plain write watch gets here without hardware, as the other two types have raised an
  // error by now. It becomes a software watchpoint.
  if (count == 0 || answer <= 0)
    type = bp_watchpoint;
  // The cleanup is dropped without being run, because the record made below takes over the
  // expression.
  drop_cleanups_to(expression_mark);
  source_location nowhere{};
  breakpoint_entry *b = breakpoint_entry_new(nowhere, type);
  bpnum_counter_set(breakpoint_count + 1);
  b->num = breakpoint_count;
  b->after_hit = disp_donttouch;
  b->watch_expr = expression;
  b->watch_block = watch_block;
  b->watch_text = pool_copy_string(nullptr, text.c_str());
  // This value is off the chain already and now belongs to the record; the first check compares
  // against it.
  b->watch_value = value;
  b->watch_frame = null_frame_id;
  if (has_condition) {
    // One leading space is skipped, so " y > 2" is stored as "y > 2". The stored text is kept
    // because watchpoint_reset parses it again after a symbol change.
    b->condition_text = pool_copy_string(nullptr, condition.c_str() + (condition[0] == ' ' ? 1 : 0));
    b->condition_expr = expression_parse_all(b->condition_text);
  }
  // A local expression is tied to the frame it was set in; a breakpoint
  // where that frame returns notices when the frame is gone.
  frame_node *frame = innermost_frame_in_block(watch_block);
  if (frame != nullptr) {
    b->watch_frame = get_frame_id(frame);
    frame_node *caller = get_prev_frame(frame);
    // An outermost frame has no caller to return to and gets no scope breakpoint;
    // watchpoint_value_check still finds out by looking the frame up.
    if (caller != nullptr) {
      breakpoint_entry *scope = internal_breakpoint_make(get_frame_pc(caller), bp_watchpoint_scope);
      scope->enablement = bp_enabled;
      scope->after_hit = disp_del;
      // The caller's frame is recorded beside the address, because under recursion the same
      // address can be reached in another frame.
      scope->stop_frame = get_frame_id(caller);
      // Through this link the scope breakpoint is marked for deletion along with its watchpoint.
      b->partner = scope;
    }
  }
  breakpoint_announce(b);
}

void watchpoint_write_command(char *text, int from_terminal) {
  watchpoint_command_parse(text, 0, from_terminal);
}
void watchpoint_read_command(char *text, int from_terminal) {
  watchpoint_command_parse(text, 1, from_terminal);
}
void watchpoint_access_command(char *text, int from_terminal) {
  watchpoint_command_parse(text, 2, from_terminal);
}

// Returns how many locations the hardware must watch, or 0 if it cannot cover the whole
// expression. One unsuitable part spoils the rest: a pointer held in a register with its target in
// memory gives 0, not 1, as a change of the pointer would go unseen. Plain constants add nothing.
int watched_memory_count(value_record *chain) {
  if (can_use_hw_watchpoints == 0)
    return 0;
  int count = 0;
  for (value_record *v = chain; v != nullptr; v = v->chain_next) {
    if (v->lvalue_kind == lval_memory) {
      // A lazy value or an enclosing aggregate is passed over without ruling the hardware out.
      if (!watched_location(v, v == chain))
        continue;
      if (target_current.region_size_ok_for_hw_watchpoint(watched_length(v)) == 0)
        return 0;
      count++;
    } else if (v->lvalue_kind == lval_register || v->lvalue_kind == lval_reg_frame_relative) {
      return 0;
    } else if (v->lvalue_kind != not_lval && !v->assignable) {
      return 0;
    }
  }
  return count;
}

// Counts records, not locations, and looks at enabled ones only. With two enabled of TYPE, a third
// disabled and one enabled of another hardware type, it returns 2 and sets the flag to 1.
int hw_watchpoints_in_use(int type, int *other_type_used) {
  int count = 0;
  *other_type_used = 0;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next) {
    if (b->enablement != bp_enabled)
      continue;
    if (b->kind == type)
      count++;
    else if (breakpoint_type_is_hw_watchpoint(b->kind))
      *other_type_used = 1;
  }
  return count;
}

// Returns 1 when the program has left the block, with the message already printed, 2 when the
// value changed, and 3 when there is nothing to report.
int watchpoint_value_check(bpstat *entry) {
  breakpoint_entry *b = entry->hit_bp;
  if (b->watch_block != nullptr) {
    // The lookup has to see the stack as it is at this stop, so cached frames go first. Frame
    // pointers obtained before this call must not be used after it.
    flush_cached_frames();
    frame_node *frame = frame_lookup_by_id(b->watch_frame);
    if (frame == nullptr) {
      if (uiout_is_machine_mode(uiout))
        uiout_put_string_field(uiout, "reason", "watchpoint-scope");
      uiout_put_text(uiout, "\nWatchpoint ");
      uiout_put_int_field(uiout, "wpnum", b->num);
      uiout_put_text(uiout,
                     " deleted because the program has left the block in\n"
                     "which its expression is valid.\n");
      // The record is only marked here, not freed, since the stop entry still points to it.
      b->after_hit = disp_del_at_next_stop;
      if (b->partner != nullptr)
        b->partner->after_hit = disp_del_at_next_stop;
      return 1;
    }
    // The locals cannot be trusted while the frame is being torn down.
    if (frame == frame_current_innermost() &&
        brixarch_in_function_epilogue_p(current_brixarch, current_pc_read()))
      return 3;
    // The expression's locals must come from the watched frame. In a deeper recursive call the
    // same names stand for other storage.
    selected_frame_set(frame);
  }
  value_record *now = evaluate_kept(b->watch_expr);
  // With no earlier value there is nothing to compare, and the new one is reported as a change.
  if (b->watch_value != nullptr && value_equals(now, b->watch_value)) {
    value_free(now);
    return 3;
  }
  // Ownership moves along: the entry gets the old value and the record the new one. When 4 becomes
  // 5, prior_value holds 4, and the next check compares with 5.
  value_free(entry->prior_value);
  entry->prior_value = b->watch_value;
  b->watch_value = now;
  return 2;
}

void watchpoints_suspend_for_call() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if ((breakpoint_type_is_watchpoint(b->kind) || b->kind == bp_catch_catch ||
         b->kind == bp_catch_throw) &&
        b->enablement == bp_enabled) {
      // A state of its own, distinct from bp_disabled, lets the resume pick out exactly what was
      // suspended; a watchpoint the user had disabled stays disabled.
      b->enablement = bp_call_disabled;
      breakpoint_duplicates_check(b);
    }
}

void watchpoints_resume_after_call() {
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if ((breakpoint_type_is_watchpoint(b->kind) || b->kind == bp_catch_catch ||
         b->kind == bp_catch_throw) &&
        b->enablement == bp_call_disabled) {
      b->enablement = bp_enabled;
      // This runs after the state is changed, so the check works with the new one.
      breakpoint_duplicates_check(b);
    }
}

// Returns -1 only when the target refused and the record stays a hardware one. A result of 0 also
// covers a watchpoint marked for deletion and one turned into software, so planted, not the
// result, tells whether the target holds it.
int hw_watchpoint_insert(breakpoint_entry *b, ui_file_object *) {
  frame_node *saved = deprecated_selected_frame;
  // The level is kept as a number beside the pointer, so a frame object at the same address but
  // with another level still counts as a changed selection.
  int saved_level = saved != nullptr ? frame_level_of(saved) : -1;
  auto restore_frame = [&] {
    frame_node *now = deprecated_selected_frame;
    if (now != saved || (now != nullptr && frame_level_of(now) != saved_level))
      selected_frame_set(saved);
  };
  if (!select_watch_frame(b)) {
    print_paged(_("Hardware watchpoint %d deleted "), b->num);
    print_paged("%s", _("because the program has left the block \n"));
    print_paged("%s", _("in which its expression is valid.\n"));
    b->after_hit = disp_del_at_next_stop;
    if (b->partner != nullptr)
      b->partner->after_hit = disp_del_at_next_stop;
    restore_frame();
    return 0;
  }
  // The list is built anew at each insertion because addresses can move: once p changes, p->x lies
  // elsewhere. The old list goes first, so an evaluation that raises leaves null instead of stale
  // values.
  watched_values_free(b);
  b->watched_values = evaluate_watched(b->watch_expr);
  // The watched frame was needed for the evaluation only; the user's selection is back before the
  // target is asked for anything.
  restore_frame();
  int kind = watch_kind_of(b->kind);
  // Set ahead of the loop and cleared by the first refusal or error.
  b->planted = 1;
  // Only the locations the target took are given back when one fails: a
  // stub that does not know the packet refuses the removal too.
  std::vector<value_record *> taken;
  try {
    for (value_record *v = b->watched_values; v != nullptr; v = v->chain_next) {
      if (!watched_location(v, v == b->watched_values))
        continue;
      if (target_current.insert_watchpoint(value_lval_address(v), watched_length(v), kind) == -1) {
        b->planted = 0;
        break;
      }
      taken.push_back(v);
    }
  } catch (...) {
    // A target that refuses with an error (its packet turned off) planted
    // nothing: a watchpoint left marked would be removed from it at every
    // stop and on deletion, and fail each time.
    b->planted = 0;
    watched_values_free(b);
    throw;
  }
  if (b->planted)
    return 0;
  // If the third of three locations is refused, the first two are removed here. This must precede
  // freeing the list, because taken points into it.
  for (value_record *v : taken)
    target_current.remove_watchpoint(value_lval_address(v), watched_length(v), kind);
  watched_values_free(b);
  // A write watchpoint the target turned down for good is watched by
  // single-stepping instead, as if it had been made without the hardware.
  int other = 0;
  int used = hw_watchpoints_in_use(b->kind, &other);
  // Only an answer of 0, type not supported, leads to the switch. A negative answer, no room at
  // present, keeps the type and ends in -1.
  if (b->kind == bp_hardware_watchpoint &&
      target_current.can_use_hw_breakpoint(b->kind, used, other) == 0) {
    b->kind = bp_watchpoint;
    print_paged(_("Watchpoint %d: the target cannot watch it; checking it after every step.\n"),
                b->num);
    return 0;
  }
  return -1;
}

// With HOW zero the record still counts as planted after its locations are removed. Otherwise the
// mark is cleared, and a removal that fails sets it again.
void hw_watchpoint_remove(breakpoint_entry *b, int how) {
  b->planted = how == 0;
  int kind = watch_kind_of(b->kind);
  // The filter is the same as at insertion, so the same locations are visited, and a failure does
  // not stop the remaining ones from being removed.
  for (value_record *v = b->watched_values; v != nullptr; v = v->chain_next)
    if (watched_location(v, v == b->watched_values) &&
        target_current.remove_watchpoint(value_lval_address(v), watched_length(v), kind) == -1)
      b->planted = 1;
  if (how != 0 && b->planted)
    report_warning(_("Could not remove hardware watchpoint %d."), b->num);
  watched_values_free(b);
}

// Returns 1 if the watchpoint may be enabled, leaving the state to the caller, or 0 after setting
// it to bp_disabled.
int watchpoint_reenable(breakpoint_entry *b) {
  if (b->watch_expr == nullptr) {
    print_paged(_("Cannot enable watchpoint %d because its expression names nothing\n"
                  "in the program's symbols.\n"),
                b->num);
    b->enablement = bp_disabled;
    return 0;
  }
  frame_node *saved = nullptr;
  // A level of -1 also means there is no selection to restore at the end.
  int saved_level = -1;
  if (b->watch_block != nullptr) {
    frame_node *frame = frame_lookup_by_id(b->watch_frame);
    if (frame == nullptr) {
      print_paged(_("Cannot enable watchpoint %d because the block in which its expression\n"
                    "is valid is not currently in scope.\n"),
                  b->num);
      b->enablement = bp_disabled;
      return 0;
    }
    saved = deprecated_selected_frame;
    saved_level = saved != nullptr ? frame_level_of(saved) : -1;
    selected_frame_set(frame);
  }
  value_free(b->watch_value);
  // Cleared before evaluating, so that an error cannot leave a pointer to the freed value.
  b->watch_value = nullptr;
  value_record *chain = evaluate_watched(b->watch_expr);
  int ok = 1;
  if (breakpoint_type_is_hw_watchpoint(b->kind)) {
    int other = 0;
    int used = hw_watchpoints_in_use(b->kind, &other);
    // Only a shortage, a negative answer, is refused here. An answer of 0 passes, and
    // hw_watchpoint_insert deals with it.
    if (target_current.can_use_hw_breakpoint(b->kind, used + watched_memory_count(chain), other) < 0) {
      print_paged(_("Cannot enable watchpoint %d because target watch resources\n"
                    "have been allocated for other watchpoints.\n"),
                  b->num);
      b->enablement = bp_disabled;
      ok = 0;
    }
  }
  // The trimming waits until the locations are counted, and it happens on refusal too, so the rest
  // of the list is freed either way.
  b->watch_value = first_value_only(chain);
  if (saved_level >= 0)
    selected_frame_set(saved);
  return ok;
}

void watchpoint_value_refresh(breakpoint_entry *b) {
  // An existing value is left alone, since replacing it would hide a change not yet reported.
  if (b->watch_value == nullptr && b->watch_expr != nullptr)
    b->watch_value = evaluate_kept(b->watch_expr);
}

void watchpoint_reset(breakpoint_entry *b) {
  // What the old symbols made goes first, so that nothing is left pointing
  // into them when the new parse fails; the record then stays disabled.
  if (b->watch_expr != nullptr)
    expression_free(b->watch_expr);
  b->watch_expr = nullptr;
  value_free(b->watch_value);
  b->watch_value = nullptr;
  if (b->condition_expr != nullptr)
    expression_free(b->condition_expr);
  b->condition_expr = nullptr;
  int saved_state = b->enablement;
  // A record waiting for its shared library keeps that state even if the parse below fails.
  if (saved_state != bp_shlib_disabled)
    b->enablement = bp_disabled;
  b->watch_expr = expression_parse_all(b->watch_text);
  b->watch_block = innermost_block;
  // A record in any other state is left without a value; watchpoint_reenable evaluates it when its
  // turn comes.
  if (saved_state == bp_enabled)
    b->watch_value = evaluate_kept(b->watch_expr);
  if (b->condition_text != nullptr)
    b->condition_expr = expression_parse_all(b->condition_text);
  // Reached only when all the parsing and evaluating went through.
  b->enablement = saved_state;
  if (b->enablement == bp_enabled)
    breakpoint_announce(b);
}

void watchpoint_register_commands() {
  command_element *c;
  c = register_top_command("watch", class_breakpoints, handle_watch,
                       "Set a watchpoint for an expression.\n"
                       "A watchpoint stops execution of your program whenever the value of\n"
                       "an expression changes.");
  attach_command_completer(c, complete_location);
  c = register_top_command("rwatch", class_breakpoints, handle_rwatch,
                       "Set a read watchpoint for an expression.\n"
                       "A watchpoint stops execution of your program whenever the value of\n"
                       "an expression is read.");
  attach_command_completer(c, complete_location);
  c = register_top_command("awatch", class_breakpoints, handle_awatch,
                       "Set a watchpoint for an expression.\n"
                       "A watchpoint stops execution of your program whenever the value of\n"
                       "an expression is either read or written.");
  attach_command_completer(c, complete_location);
  // The setting is written straight into the variable, which watched_memory_count reads on its
  // next call. Changing it does not alter the type of existing records.
  register_set_and_show("can-use-hw-watchpoints", class_support, var_plain_integer,
                        &can_use_hw_watchpoints,
                        "Set debugger's willingness to use watchpoint hardware.\n"
                        "If zero, brix will not use hardware for new watchpoints, even if\n"
                        "such is available.  (However, any hardware watchpoints that were\n"
                        "created before setting this to nonzero, will continue to use watchpoint\n"
                        "hardware.)",
                        &set_list, &show_list);
}
