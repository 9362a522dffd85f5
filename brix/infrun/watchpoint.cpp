// Watchpoints: the watch, rwatch and awatch commands, the choice between
// hardware and software watching, the value check at every stop, enabling
// and re-setting, and suspending watchpoints around an inferior call.
#include <cstring>
#include <string>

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
#include "brix/stubs.h"

int can_use_hw_watchpoints = 1;

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

int watch_kind_of(int type) {
  return type == bp_read_watchpoint ? 1 : type == bp_access_watchpoint ? 2 : 0;
}

// A copy of the expression's value outside the value chain.
value_record *evaluate_kept(expr_record *expression) {
  value_chain_mark_type mark = value_chain_mark();
  value_record *v = expression_evaluate(expression);
  if (v->lazy)
    value_fetch_contents(v);
  value_record *kept = value_kept(v);
  value_chain_free_to_mark(mark);
  return kept;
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

value_record *value_kept(value_record *value) {
  value_record *copy = value_duplicate(value);
  value_chain_unlink(copy);
  return copy;
}

int watched_value_covers(value_record *value, int first, jorb_vma address) {
  if (value->lvalue_kind != lval_memory || value->lazy)
    return 0;
  int code = type_code_of(type_resolve_typedef(value->type));
  if (!first && (code == TYPE_CODE_ARRAY || code == TYPE_CODE_STRUCT))
    return 0;
  jorb_vma start = value_lval_address(value);
  return address >= start && address < start + type_resolve_typedef(value->type)->length;
}

void watchpoint_command_parse(char *arguments, int access, int from_terminal) {
  (void)from_terminal;
  if (arguments == nullptr)
    raise_missing_argument(_("expression to compute"));
  // The expression ends where a blank-separated "if" begins.
  std::string text = arguments;
  std::string condition;
  bool has_condition = false;
  for (std::size_t i = 1; i + 2 <= text.size(); i++) {
    if (!blank(text[i - 1]) || text.compare(i, 2, "if") != 0)
      continue;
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
  value_record *value = evaluate_kept(expression);
  int type = access == 1 ? bp_read_watchpoint : access == 2 ? bp_access_watchpoint : bp_hardware_watchpoint;
  int count = watched_memory_count(value);
  if (count == 0 && (type == bp_read_watchpoint || type == bp_access_watchpoint))
    report_error(_("Expression cannot be implemented with read/access watchpoint."));
  int answer = 0;
  if (count != 0) {
    int other = 0;
    int used = hw_watchpoints_in_use(type, &other);
    answer = target_current.can_use_hw_breakpoint(type, used + count, other);
    if (type == bp_read_watchpoint || type == bp_access_watchpoint) {
      if (answer == 0)
        report_error(_("Target does not support this type of hardware watchpoint."));
      if (answer < 0)
        report_error(_("Target can only support one kind of HW watchpoint at a time."));
    }
  }
  if (count == 0 || answer <= 0)
    type = bp_watchpoint;
  source_location nowhere{};
  breakpoint_entry *b = breakpoint_entry_new(nowhere, type);
  bpnum_counter_set(breakpoint_count + 1);
  b->num = breakpoint_count;
  b->after_hit = disp_donttouch;
  b->watch_expr = expression;
  b->watch_block = nullptr;
  b->watch_text = pool_copy_string(nullptr, text.c_str());
  b->watch_value = value;
  b->watch_frame = null_frame_id;
  if (has_condition) {
    b->condition_text = pool_copy_string(nullptr, condition.c_str() + (condition[0] == ' ' ? 1 : 0));
    b->condition_expr = expression_parse_all(b->condition_text);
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

// Values are not yet tied to memory locations here, so nothing can be
// watched by the hardware: every watchpoint is checked by single-stepping.
int watched_memory_count(value_record *) { return 0; }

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

int watchpoint_value_check(bpstat *entry) {
  breakpoint_entry *b = entry->hit_bp;
  if (b->watch_block != nullptr) {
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
      b->after_hit = disp_del_at_next_stop;
      if (b->partner != nullptr)
        b->partner->after_hit = disp_del_at_next_stop;
      return 1;
    }
    selected_frame_set(frame);
  }
  value_record *now = evaluate_kept(b->watch_expr);
  if (b->watch_value != nullptr && value_equals(now, b->watch_value)) {
    value_free(now);
    return 3;
  }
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
      breakpoint_duplicates_check(b);
    }
}

int hw_watchpoint_insert(breakpoint_entry *b, ui_file_object *) {
  if (b->watch_block != nullptr && frame_lookup_by_id(b->watch_frame) == nullptr) {
    print_paged(_("Hardware watchpoint %d deleted "), b->num);
    print_paged("%s", _("because the program has left the block \n"));
    print_paged("%s", _("in which its expression is valid.\n"));
    b->after_hit = disp_del_at_next_stop;
    if (b->partner != nullptr)
      b->partner->after_hit = disp_del_at_next_stop;
    return 0;
  }
  b->planted = 1;
  (void)watch_kind_of(b->kind);
  return 0;
}

void hw_watchpoint_remove(breakpoint_entry *b, int how) {
  b->planted = how == 0;
  b->watched_values = nullptr;
}

int watchpoint_reenable(breakpoint_entry *b) {
  if (b->watch_block != nullptr && frame_lookup_by_id(b->watch_frame) == nullptr) {
    print_paged(_("Cannot enable watchpoint %d because the block in which its expression\n"
                  "is valid is not currently in scope.\n"),
                b->num);
    b->enablement = bp_disabled;
    return 0;
  }
  value_free(b->watch_value);
  b->watch_value = evaluate_kept(b->watch_expr);
  return 1;
}

void watchpoint_reset(breakpoint_entry *b) {
  if (b->watch_expr != nullptr)
    expression_free(b->watch_expr);
  b->watch_expr = expression_parse_all(b->watch_text);
  value_free(b->watch_value);
  b->watch_value = nullptr;
  if (b->enablement == bp_enabled)
    b->watch_value = evaluate_kept(b->watch_expr);
  if (b->condition_text != nullptr) {
    if (b->condition_expr != nullptr)
      expression_free(b->condition_expr);
    b->condition_expr = expression_parse_all(b->condition_text);
  }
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
  register_set_and_show("can-use-hw-watchpoints", class_support, var_plain_integer,
                        &can_use_hw_watchpoints,
                        "Set debugger's willingness to use watchpoint hardware.\n"
                        "If zero, brix will not use hardware for new watchpoints, even if\n"
                        "such is available.  (However, any hardware watchpoints that were\n"
                        "created before setting this to nonzero, will continue to use watchpoint\n"
                        "hardware.)",
                        &set_list, &show_list);
}
