// The user's side of breakpoints: the break family, condition, commands,
// ignore, enable, disable, delete and clear, breakpoint numbers and ranges,
// running to a location; the announcement of a new breakpoint and the
// breakpoint table.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/user-commands.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

namespace {

// The state of a number list being walked with ranges.
bool in_range;
// Valid while in_range is set: range_last is the number handed out most recently, range_end the
// final number of the range, and after_range the text behind it, where the cursor goes once the
// range is used up.
int range_last;
int range_end;
char *after_range;

bool blank(char c) { return c == ' ' || c == '\t'; }

char *skip_blanks(char *p) {
  while (blank(*p))
    p++;
  return p;
}

// Reads one breakpoint number and moves the cursor past it and the blanks that follow. Returns 0
// for anything that is not a number, which works as the error value because numbers given to new
// breakpoints start at 1. A nonzero trailer is a character that may directly follow the number:
// with '-' the text "3-5" yields 3 and leaves the cursor on "-5", with 0 the same text is junk and
// yields 0.
int parse_number_with_trailer(char **cursor, int trailer) {
  // No text at all stands for the breakpoint set last. The cursor stays null, so a caller that
  // allows this has to test it before reading through it.
  if (*cursor == nullptr)
    return breakpoint_count;
  char *p = *cursor;
  int result = 0;
  // A convenience variable such as $bpnum. The name runs over letters, digits and underscores, and
  // is looked up without its dollar sign.
  if (*p == '$') {
    char *start = p++;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
      p++;
    std::string name(start + 1, p);
    value_record *v = convenience_var_value(convenience_var_lookup(name.c_str()));
    if (v != nullptr && type_code_of(type_resolve_typedef(v->type)) == TYPE_CODE_INT) {
      result = int(value_to_integer(v));
    } else {
      // Besides the message the caller gets 0, so it treats the word like any other bad number.
      print_paged("%s", _("Convenience variable must have integer value.\n"));
      result = 0;
    }
  } else {
    // The sign is accepted here, so commands that take a single number can name a record with a
    // negative one. In a list, breakpoint_number_range_parse sees the '-' first and gives it
    // another meaning.
    bool negative = *p == '-';
    if (negative)
      p++;
    // The whole word is skipped before returning 0. A caller that loops over a list, as
    // map_breakpoint_numbers does, would otherwise meet the same word again without end.
    if (!negative && !std::isdigit(static_cast<unsigned char>(*p))) {
      while (*p != '\0' && !blank(*p))
        p++;
      *cursor = skip_blanks(p);
      return 0;
    }
    // A number past the int range is no breakpoint number: 0, as for junk.
    bool too_large = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      int digit = *p++ - '0';
      // Tests before multiplying, so the int never overflows. With INT_MAX at 2147483647 and
      // 214748364 read so far, a next digit 7 passes, since (INT_MAX - 7) / 10 is 214748364, while
      // an 8 gives 214748363 and sets the flag. The loop still consumes the remaining digits.
      if (result > (INT_MAX - digit) / 10)
        too_large = true;
      else
        result = result * 10 + digit;
    }
    if (too_large)
      result = 0;
    if (negative)
      result = -result;
  }
  // The number must end at a blank, at the end of the text or at the trailer. For "12abc" the rest
  // of the word is skipped and the result becomes 0, not 12.
  if (!(*p == '\0' || blank(*p) || (trailer != 0 && *p == trailer))) {
    while (*p != '\0' && !blank(*p) && !(trailer != 0 && *p == trailer))
      p++;
    result = 0;
  }
  *cursor = skip_blanks(p);
  // Blanks after the number are gone by now, so in "3 - 5" the cursor already stands on the '-'
  // and breakpoint_number_range_parse takes the text for the range 3-5.
  return result;
}

// Whether a record at ADDRESS shows in the "Address" column.
bool prints_addresses() { return print_address_setting != 0; }

// Tells the user which breakpoints are already at pc. Records without an address and deleted ones
// are dropped; with overlays in use, so are those of another section, because two overlay sections
// can share an address.
void describe_other_breakpoints(jorb_vma pc, asection *section) {
  std::vector<breakpoint_entry *> others;
  breakpoints_at_address(pc, others);
  std::erase_if(others, [&](const breakpoint_entry *b) {
    return !(breakpoint_type_has_address(b->kind) && b->kind != bp_none &&
             (overlay_mode == OVERLAY_OFF || b->code_section == section));
  });
  if (others.empty())
    return;
  print_paged(_("Note: breakpoint%s "), others.size() > 1 ? "s" : "");
  for (std::size_t i = 0; i < others.size(); i++) {
    breakpoint_entry *b = others[i];
    // The count of entries still to come picks the separator. Three entries print as "1, 2 and 3":
    // remaining is 2 for the first, 1 for the second and 0 for the last.
    std::size_t remaining = others.size() - i - 1;
    const char *state = b->enablement == bp_disabled || b->enablement == bp_shlib_disabled ||
                                b->enablement == bp_call_disabled
                            ? " (disabled)"
                        : b->enablement == bp_permanent ? " (permanent)"
                                                        : "";
    print_paged("%d%s%s ", b->num, state, remaining > 1 ? "," : remaining == 1 ? " and" : "");
  }
  print_paged(_("also set at pc %s.\n"), address_hex_string_unpadded(pc));
}

// The locations of a breakpoint command's argument, with the text each
// was decoded from.
struct parsed_locations {
  // The items array is heap memory that this struct does not free itself; the commands push
  // free_locations for it. The texts run parallel to the items, and an empty text means the
  // location was not typed by the user.
  location_list list{};
  std::vector<std::string> texts;
};

// Decodes the location at the cursor and leaves the cursor at whatever follows it. The returned
// items all went through sal_resolve_pc, and the caller owns the array.
parsed_locations parse_breakpoint_location(char **cursor) {
  parsed_locations result;
  char *text = *cursor;
  // With no location, or with a condition right away, the default location is used. The cursor is
  // not moved, so break_command_parse still finds the "if". The word must end after two letters:
  // "iffy" is read as a location.
  if (text == nullptr || (text[0] == 'i' && text[1] == 'f' && (text[2] == '\0' || blank(text[2])))) {
    if (!default_breakpoint_valid)
      report_error(_("No default breakpoint address now."));
    // Allocated even for the single default location, because the caller frees the items the same
    // way in every case. Fields not set below stay zero.
    result.list.items = static_cast<source_location *>(checked_calloc(1, sizeof(source_location)));
    result.list.count = 1;
    result.list.items[0].symtab = default_breakpoint_symtab;
    result.list.items[0].line = default_breakpoint_line;
    result.list.items[0].pc = default_breakpoint_address;
    result.texts.emplace_back();
    return result;
  }
  symtab *default_table = nullptr;
  int default_line = 0;
  // The default line is passed on for an offset such as +3 or -3. A sign followed by '[' begins an
  // Objective-C method name instead, as in "-[Foo bar]", and is no offset.
  if (default_breakpoint_valid &&
      ((text[0] == '+' || text[0] == '-') && text[1] != '['))
    default_table = default_breakpoint_symtab, default_line = default_breakpoint_line;
  char *start = text;
  char **canonical = nullptr;
  result.list = linespec_decode(cursor, 1, default_table, default_line, &canonical);
  // The part of the argument the decoder moved past, without trailing blanks. From "foo.c:12 if x"
  // with the cursor left on "if x" this keeps "foo.c:12".
  std::string consumed(start, *cursor);
  while (!consumed.empty() && blank(consumed.back()))
    consumed.pop_back();
  // A canonical text is preferred where the decoder supplied one; the others share the typed text.
  // Each string is freed once copied, and the array after the loop, so nothing of canonical
  // outlives this function.
  for (int i = 0; i < result.list.count; i++) {
    if (canonical != nullptr && canonical[i] != nullptr) {
      result.texts.emplace_back(canonical[i]);
      checked_free(canonical[i]);
    } else {
      result.texts.push_back(consumed);
    }
  }
  checked_free(canonical);
  // The caller's cleanup that frees the list is not pushed yet.
  try {
    for (int i = 0; i < result.list.count; i++)
      sal_resolve_pc(&result.list.items[i]);
  } catch (...) {
    checked_free(result.list.items);
    throw;
  }
  return result;
}

// Asks the target whether ADDED more hardware breakpoints fit beside the
// enabled ones.
void hardware_breakpoints_check(int added) {
  int used = 0;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (b->kind == bp_hardware_breakpoint && b->enablement == bp_enabled)
      used++;
  // With two hardware breakpoints enabled and one to be added, the target is asked about 3. An
  // answer of 0 means no support at all, a negative one too many, and a positive one lets the
  // caller go on.
  int answer = target_current.can_use_hw_breakpoint(bp_hardware_breakpoint, used + added, 0);
  if (answer == 0)
    report_error(_("No hardware breakpoint support in the target."));
  if (answer < 0)
    report_error(_("Hardware breakpoints used exceeds limit."));
}

// The conditions of new breakpoints, one per location, parsed before any
// record is made: a condition that does not parse makes no breakpoint.
// What no record took is freed with the list.
struct parsed_conditions {
  // Parallel to the location list. An entry is null when that location has no condition, or once a
  // record has taken the expression over.
  std::vector<expr_record *> expressions;
  ~parsed_conditions() {
    for (expr_record *e : expressions)
      if (e != nullptr)
        expression_free(e);
  }
};

// Fills the caller's object instead of returning one: if the third condition fails to parse, the
// first two are already in it and are freed by its destructor.
void parse_conditions(const parsed_locations &where, const std::vector<std::string> &conditions,
                      bool name_garbage, parsed_conditions &parsed) {
  for (int i = 0; i < where.list.count; i++) {
    const std::string &text = conditions[std::size_t(i)];
    // A null is pushed for an empty condition too, since create_breakpoints finds the expression
    // by the index of its location. Each expression is parsed for its own address, because the
    // same name can mean different variables at different places.
    parsed.expressions.push_back(
        text.empty() ? nullptr
                     : breakpoint_condition_parse(text.c_str(), where.list.items[i].pc, name_garbage));
  }
}

// Makes one record per location, numbered in list order. The vector of condition texts and the
// parsed expressions must each have an entry for every location.
void create_breakpoints(parsed_locations &where, const std::vector<std::string> &conditions,
                        parsed_conditions &parsed, int type, int disposition, int thread,
                        int ignore, int from_terminal) {
  // Checked for the whole list at once and ahead of the loop, so that a target with too few
  // hardware breakpoints does not leave the first ones of the list behind.
  if (type == bp_hardware_breakpoint)
    hardware_breakpoints_check(where.list.count);
  for (int i = 0; i < where.list.count; i++) {
    source_location location = where.list.items[i];
    // Done before the new record exists, otherwise the note could name the breakpoint being set.
    if (from_terminal)
      describe_other_breakpoints(location.pc, location.section);
    breakpoint_entry *b = breakpoint_entry_new(location, type);
    // The counter is advanced through its setter and the number then read back from
    // breakpoint_count. That is also the number a command without an argument refers to.
    bpnum_counter_set(breakpoint_count + 1);
    b->num = breakpoint_count;
    b->thread_num = thread;
    if (!conditions[std::size_t(i)].empty()) {
      b->condition_text = pool_copy_string(nullptr, conditions[std::size_t(i)].c_str());
      b->condition_expr = parsed.expressions[std::size_t(i)];
      // Ownership passes to the record here. Without the null the destructor of the parsed
      // conditions would free an expression the breakpoint still uses.
      parsed.expressions[std::size_t(i)] = nullptr;
    }
    if (!where.texts[i].empty()) {
      b->location_text = pool_copy_string(nullptr, where.texts[i].c_str());
    } else {
      // A default location has no typed text, so its address is written in the "*" form that the
      // break command accepts.
      std::string text = std::string("*0x") + hex_padded(location.pc, 4);
      b->location_text = pool_copy_string(nullptr, text.c_str());
    }
    b->enablement = bp_enabled;
    b->after_hit = disposition;
    b->skip_count = ignore;
    // Comes last, after the fields that the hook, the event and the message depend on have been
    // filled in.
    breakpoint_announce(b);
  }
}

// Takes the whole struct, not the array, so the pointer is read when the cleanup runs. The cleanup
// can therefore be pushed before the list is filled, as handle_clear does. The texts are left to
// the struct's destructor.
void free_locations(void *argument) { checked_free(static_cast<parsed_locations *>(argument)->list.items); }

// The four commands differ just in the flags: 1 makes the breakpoint temporary, 2 makes it
// hardware assisted, and thbreak passes 3 for both.
void handle_break(char *arguments, int from_terminal) {
  break_command_parse(arguments, 0, from_terminal);
}
void handle_tbreak(char *arguments, int from_terminal) {
  break_command_parse(arguments, 1, from_terminal);
}
void handle_hbreak(char *arguments, int from_terminal) {
  break_command_parse(arguments, 2, from_terminal);
}
void handle_thbreak(char *arguments, int from_terminal) {
  break_command_parse(arguments, 3, from_terminal);
}

// DBX compatibility: "stop in" takes a function or an address, "stop at" a
// line; which one an argument is follows from its first colon.

void handle_stop(char *, int) {
  print_paged("%s", _("Specify the type of breakpoint to set.\n"
                      "Usage: stop in <function | address>\n"
                      "       stop at <line>\n"));
}

// Accepts "main", "*0x1000" and "A::f"; refuses "12" and "foo.c:12". A first colon followed by a
// second one is a C++ scope, a lone one separates file and line. Without a colon, a leading digit
// means a line.
void handle_stop_in(char *arguments, int from_terminal) {
  bool accepted = false;
  if (arguments != nullptr && *arguments != '\0') {
    const char *colon = std::strchr(arguments, ':');
    if (*arguments == '*')
      accepted = true;
    else if (colon != nullptr)
      accepted = colon[1] == ':';
    else
      accepted = !std::isdigit(static_cast<unsigned char>(*arguments));
  }
  if (!accepted) {
    print_paged("%s", _("Usage: stop in <function | address>\n"));
    return;
  }
  break_command_parse(arguments, 0, from_terminal);
}

// The counterpart of handle_stop_in: accepts "12" and "foo.c:12", refuses "main", "A::f" and
// anything starting with '*'. A missing argument is refused by both.
void handle_stop_at(char *arguments, int from_terminal) {
  bool accepted = false;
  if (arguments != nullptr && *arguments != '\0' && *arguments != '*') {
    const char *colon = std::strchr(arguments, ':');
    if (colon != nullptr)
      accepted = colon[1] != ':';
    else
      accepted = std::isdigit(static_cast<unsigned char>(*arguments));
  }
  if (!accepted) {
    print_paged("%s", _("Usage: stop at <line>\n"));
    return;
  }
  break_command_parse(arguments, 0, from_terminal);
}

// Replaces the condition of one breakpoint, or removes it when nothing follows the number:
// "condition 3 x > 1" sets one, "condition 3" makes the breakpoint stop unconditionally again.
void handle_condition(char *arguments, int from_terminal) {
  if (arguments == nullptr)
    raise_missing_argument(_("breakpoint number"));
  char *p = arguments;
  int number = parse_number_with_trailer(&p, 0);
  // Zero covers junk, a number past the int range and a variable that holds no integer, so the
  // message quotes the argument instead of a number.
  if (number == 0)
    report_error(_("Bad breakpoint argument: '%s'"), arguments);
  breakpoint_entry *b = breakpoint_find_by_number(number);
  if (b == nullptr)
    report_error(_("No breakpoint number %d."), number);
  if (b->condition_expr != nullptr)
    expression_free(b->condition_expr);
  // Cleared before the new text is parsed, since an error raised by the parser would otherwise
  // leave the record pointing at a freed expression.
  b->condition_expr = nullptr;
  checked_free(b->condition_text);
  b->condition_text = nullptr;
  if (*p == '\0') {
    if (from_terminal)
      print_paged(_("Breakpoint %d now unconditional.\n"), number);
  } else {
    // The record keeps its own copy, because p points into the command line. The copy is what the
    // breakpoint table shows after "stop only if".
    b->condition_text = pool_copy_string(nullptr, p);
    b->condition_expr = breakpoint_condition_parse(p, b->location_pc);
  }
  breakpoints_changed_note();
  breakpoint_modify_event(b->num);
}

// Reads a block of commands and attaches it to one breakpoint, replacing any it had. Without an
// argument the breakpoint set last is meant.
void handle_commands(char *arguments, int from_terminal) {
  // Attaching a new list frees the old one, which could be the very list being executed.
  if (executing_breakpoint_commands)
    report_error(_("Can't use the \"commands\" command among a breakpoint's commands."));
  char *p = arguments;
  int number = parse_number_with_trailer(&p, 0);
  // The pointer is still null when no argument was given, hence the test before looking at the
  // character.
  if (p != nullptr && *p != '\0')
    report_error(_("Unexpected extra arguments following breakpoint number."));
  breakpoint_entry *b = breakpoint_find_by_number(number);
  if (b == nullptr)
    report_error(_("No breakpoint number %d."), number);
  char *prompt = nullptr;
  alloc_printf(&prompt, _("Type commands for when breakpoint %d is hit, one per line."), number);
  // Frees the prompt on the normal path through run_cleanups_to, and also when reading the block
  // raises an error.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, prompt);
  command_line_node *lines = read_command_block(prompt, from_terminal);
  run_cleanups_to(mark);
  // The old commands go away after the new block has been read completely, so an error during
  // input leaves the breakpoint with the commands it had.
  free_command_list_tree(&b->hit_commands);
  b->hit_commands = lines;
  breakpoints_changed_note();
  breakpoint_modify_event(b->num);
}

void handle_ignore(char *arguments, int from_terminal) {
  if (arguments == nullptr)
    raise_missing_argument(_("a breakpoint number"));
  char *p = arguments;
  int number = parse_number_with_trailer(&p, 0);
  if (number == 0)
    report_error(_("bad breakpoint number: '%s'"), arguments);
  if (*p == '\0')
    report_error(_("Second argument (specified ignore-count) is missing."));
  // Everything after the number is evaluated as one expression, so "ignore 2 3 + 4" sets a count
  // of 7.
  std::int64_t count = eval_text_as_integer(p);
  // The value is compared with itself after narrowing to int. 4294967297 would become 1, differs,
  // and is refused. Negative values that fit pass here and are turned into 0 by
  // ignore_count_assign.
  if (count != std::int64_t(int(count)))
    report_error(_("Value out of range."));
  ignore_count_assign(number, int(count), from_terminal);
  // The messages of ignore_count_assign carry no newline, so the line is ended here.
  if (from_terminal)
    print_paged("\n");
}

using record_operation = void (*)(breakpoint_entry *b);

// The common part of the enable commands; they differ in the disposition, that is, in what happens
// to the breakpoint after its next hit.
void enable_with(breakpoint_entry *b, int disposition) {
  // Raised before any field is changed, so a breakpoint the target has no room for keeps its state
  // and disposition.
  if (b->kind == bp_hardware_breakpoint)
    hardware_breakpoints_check(1);
  // A permanent breakpoint keeps its special state. Its disposition is still updated below.
  if (b->enablement != bp_permanent)
    b->enablement = bp_enabled;
  b->after_hit = disposition;
  breakpoint_duplicates_check(b);
  breakpoints_changed_note();
  // If the watchpoint cannot be taken up again, neither the hook nor the event reports it as
  // modified.
  if (breakpoint_type_is_watchpoint(b->kind) && !watchpoint_reenable(b))
    return;
  if (breakpoint_modify_hook != nullptr)
    breakpoint_modify_hook(b);
  breakpoint_modify_event(b->num);
}

// Passing the record's own disposition back leaves it unchanged, so a plain "enable" does not turn
// a temporary breakpoint into a lasting one. The next two replace it with disable or delete.
void enable_keep_disposition(breakpoint_entry *b) { enable_with(b, b->after_hit); }
void enable_once(breakpoint_entry *b) { enable_with(b, disp_disable); }
void enable_delete(breakpoint_entry *b) { enable_with(b, disp_del); }
void delete_record(breakpoint_entry *b) { breakpoint_delete(b); }

// Applies an operation to the user's breakpoints when a command names none. Internal ones are
// passed over, and a record marked as deleted earns a warning with its number.
void for_all_user(record_operation operation, const char *deleted_warning) {
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    // Fetched before the operation runs, so the walk can go on even if the operation takes b off
    // the chain.
    next = b->chain_next;
    if (b->kind == bp_none)
      report_warning(deleted_warning, b->num);
    else if (breakpoint_type_is_user_settable(b->kind))
      operation(b);
  }
}

void handle_enable(char *arguments, int) {
  if (arguments == nullptr)
    for_all_user(enable_keep_disposition, _("attempted to enable apparently deleted breakpoint #%d?"));
  else
    map_breakpoint_numbers(arguments, enable_keep_disposition);
}
// Unlike plain "enable", the "once" and "delete" forms need numbers: map_breakpoint_numbers raises
// an error for a missing argument.
void handle_enable_once(char *arguments, int) { map_breakpoint_numbers(arguments, enable_once); }
void handle_enable_delete(char *arguments, int) { map_breakpoint_numbers(arguments, enable_delete); }

void handle_disable(char *arguments, int) {
  if (arguments == nullptr)
    for_all_user(breakpoint_disable, _("attempted to disable apparently deleted breakpoint #%d?"));
  else
    map_breakpoint_numbers(arguments, breakpoint_disable);
}

void handle_delete(char *arguments, int from_terminal) {
  // Keeps an empty input line from repeating the deletion.
  suppress_command_repeat();
  if (arguments != nullptr) {
    map_breakpoint_numbers(arguments, delete_record);
    return;
  }
  // The kinds from bp_call_dummy to bp_overlay_event belong to the debugger, as do negative
  // numbers, and survive a "delete" without arguments. The test relies on the order of the
  // enumeration: a kind inserted between these two is protected as well.
  auto deletable = [](breakpoint_entry *b) {
    return !(b->kind >= bp_call_dummy && b->kind <= bp_overlay_event) && b->num >= 0;
  };
  bool any = false;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    any = any || deletable(b);
  // The question is asked when something would really be deleted and a user is there to answer; a
  // script deletes without asking.
  if (!any || (from_terminal && !ask_yes_no("%s", _("Delete all breakpoints? "))))
    return;
  for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
    // Read first, because breakpoint_delete does away with the record that holds the link.
    next = b->chain_next;
    if (deletable(b))
      breakpoint_delete(b);
  }
}

// Deletes by place instead of by number. The matching records are first gathered off the chain,
// then put back and deleted one by one, so nothing is deleted until all locations have been
// searched.
void handle_clear(char *arguments, int from_terminal) {
  parsed_locations where;
  cleanup_entry *mark = push_cleanup(free_locations, &where);
  bool plain = arguments == nullptr;
  if (!plain) {
    where.list = decode_location_string(arguments, 1);
  } else {
    // Without an argument the default source line is what gets cleared, so there must be one.
    if (default_breakpoint_symtab == nullptr)
      report_error(_("No source file specified."));
    where.list.items = static_cast<source_location *>(checked_calloc(1, sizeof(source_location)));
    where.list.count = 1;
    where.list.items[0].symtab = default_breakpoint_symtab;
    where.list.items[0].line = default_breakpoint_line;
    where.list.items[0].pc = default_breakpoint_address;
  }
  std::vector<breakpoint_entry *> taken;
  for (int i = 0; i < where.list.count; i++) {
    const source_location &l = where.list.items[i];
    for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
      next = b->chain_next;
      // A watchpoint follows an expression, not a place in the code, and a bp_none record is
      // already deleted.
      if (b->kind == bp_none || breakpoint_type_is_watchpoint(b->kind))
        continue;
      // A location with an address matches breakpoints at exactly that address. One with pc 0 is
      // compared by file and line instead, which finds all breakpoints of the line wherever their
      // addresses are. With no argument either match counts.
      bool by_pc = l.pc != 0 && l.pc == b->location_pc;
      bool by_line = (plain || l.pc == 0) && l.symtab != nullptr && b->file_name != nullptr &&
                     file_names_equal(b->file_name, l.symtab->filename) &&
                     b->source_line == l.line;
      if (!by_pc && !by_line)
        continue;
      // Taken off the chain now, so that a second location does not find it again.
      breakpoint_chain_unlink(b);
      // Inserted at the front, so the breakpoint found last is reported first: finding 2 and then
      // 5 prints "Deleted breakpoints 5 2".
      taken.insert(taken.begin(), b);
    }
  }
  // Nothing has been unlinked in this case, so the error leaves the chain as it was.
  if (taken.empty()) {
    if (plain)
      report_error(_("No breakpoint at this line."));
    report_error(_("No breakpoint at %s."), arguments);
  }
  // Put them back at the front so that deleting finds and unlinks them.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    breakpoint_chain_push_front(*it);
  // A script hears about it too when more than one breakpoint goes, since a single location can
  // match several.
  bool report = taken.size() > 1 || from_terminal;
  if (report) {
    print_paged(_("Deleted breakpoint%s "), taken.size() > 1 ? "s" : "");
    breakpoints_changed_note();
  }
  for (breakpoint_entry *b : taken) {
    // The number is printed before the deletion, while the record can still be read.
    if (report)
      print_paged("%d ", b->num);
    breakpoint_delete(b);
  }
  if (report)
    put_char_paged('\n');
  run_cleanups_to(mark);
}

void handle_info_breakpoints(char *arguments, int) {
  // -1 asks breakpoint_table_show for every breakpoint. The argument is evaluated as an
  // expression, so "info breakpoints $bpnum" shows the latest one.
  int number = -1;
  if (arguments != nullptr)
    number = int(eval_text_as_integer(arguments));
  breakpoint_table_show(number, 0);
}

void handle_maint_info_breakpoints(char *arguments, int) {
  int number = -1;
  if (arguments != nullptr)
    number = int(eval_text_as_integer(arguments));
  // The 1 lifts the filter on user-settable kinds, so the debugger's internal breakpoints are
  // listed as well.
  breakpoint_table_show(number, 1);
}

// Gives breakpoint_delete the signature that cleanups need; run_until_location uses it for its
// momentary breakpoints.
void delete_breakpoint_cleanup(void *argument) {
  breakpoint_delete(static_cast<breakpoint_entry *>(argument));
}

}  // namespace

// --- Numbers -------------------------------------------------------------------------------

int breakpoint_number_parse(char **cursor) { return parse_number_with_trailer(cursor, 0); }

// Returns one number per call and walks a range over several calls, with the cursor parked on the
// '-' meanwhile. For "3-5 8" the first call returns 3 and leaves the cursor at "-5 8", the second
// returns 4, the third returns 5 and moves the cursor to "8". The cursor must point at text, not
// at null.
int breakpoint_number_range_parse(char **cursor) {
  // A '-' here is either the parked cursor of a range under way or a negative number typed by the
  // user; in_range tells them apart.
  if (**cursor == '-') {
    if (!in_range)
      report_error(_("negative value"));
    range_last++;
    // With the last number the cursor jumps behind the range and the state is cleared, so the next
    // call starts afresh.
    if (range_last >= range_end) {
      *cursor = after_range;
      in_range = false;
    }
    return range_last;
  }
  int start = parse_number_with_trailer(cursor, '-');
  if (**cursor != '-')
    return start;
  char *p = skip_blanks(*cursor + 1);
  int end = parse_number_with_trailer(&p, 0);
  // This also catches an end that is no number: in "3-x" the end reads as 0, which is below 3.
  if (end < start)
    report_error(_("inverted range"));
  // "4-4" is a single number. Starting a range for it would make the next call return 5.
  if (end == start) {
    *cursor = p;
    return start;
  }
  // The cursor is left on the '-' on purpose; that is how the next call knows to continue the
  // range.
  in_range = true;
  range_last = start;
  range_end = end;
  after_range = p;
  return start;
}

// Runs an operation on each breakpoint of a list such as "1 4-6". A bad or unknown number is
// reported and the rest of the list is still handled, whereas a negative or inverted range raises
// an error and ends the walk.
void map_breakpoint_numbers(char *text, void (*operation)(breakpoint_entry *b)) {
  if (text == nullptr)
    raise_missing_argument(_("one or more breakpoint numbers"));
  // An earlier list may have been cut short by an error in the middle of a range. Left set, the
  // flag would make a leading "-3" carry on with that old range.
  in_range = false;
  char *p = text;
  while (*p != '\0') {
    // Kept for the warning, because parsing has moved p past the offending word by the time it is
    // printed.
    char *before = p;
    int number = breakpoint_number_range_parse(&p);
    if (number == 0) {
      report_warning(_("bad breakpoint number at or near '%s'"), before);
      continue;
    }
    breakpoint_entry *b = breakpoint_find_by_number(number);
    if (b == nullptr) {
      print_paged(_("No breakpoint number %d.\n"), number);
      continue;
    }
    // Read before the operation, which may delete b. The linked record then gets the same
    // operation, so the two are deleted, enabled or disabled together.
    breakpoint_entry *partner = b->partner;
    operation(b);
    if (partner != nullptr)
      operation(partner);
  }
}

// --- Creating -------------------------------------------------------------------------------

void break_command_parse(char *arguments, int flags, int from_terminal) {
  // Everything that can fail on user input, namely the location, the thread and the condition, is
  // worked through before create_breakpoints makes a record. The cursor stays null when there is
  // no argument, and then no options are looked for.
  char *cursor = arguments;
  parsed_locations where = parse_breakpoint_location(&cursor);
  cleanup_entry *mark = push_cleanup(free_locations, &where);
  if (where.list.count == 0) {
    run_cleanups_to(mark);
    return;
  }
  std::string condition;
  int thread = -1;
  char *p = cursor != nullptr ? skip_blanks(cursor) : nullptr;
  while (p != nullptr && *p != '\0') {
    char *word = p;
    while (*p != '\0' && !blank(*p))
      p++;
    std::string token(word, p);
    p = skip_blanks(p);
    // Comparing over the length of the typed word accepts abbreviations: "i" counts as "if" and
    // "thr" as "thread", while "iffy" matches neither and is refused as junk.
    if (std::strncmp("if", token.c_str(), token.size()) == 0) {
      // The condition takes the rest of the line, so a thread has to come before it: "break foo
      // thread 2 if x > 1". An "if" with nothing behind it leaves the condition empty and the
      // breakpoint unconditional.
      condition = p;
      break;
    }
    if (std::strncmp("thread", token.c_str(), token.size()) == 0) {
      char *end = nullptr;
      // Base 0 also takes hexadecimal and octal numbers. If no digit was read, end still equals p.
      long number = std::strtol(p, &end, 0);
      if (end == p)
        report_error(_("Junk after thread keyword."));
      if (!thread_number_valid(int(number)))
        report_error(_("Unknown thread %d\n"), int(number));
      thread = int(number);
      p = skip_blanks(end);
      continue;
    }
    report_error(_("Junk at end of arguments."));
  }
  // Every location gets its own copy of the condition, because each is parsed and stored
  // separately.
  std::vector<std::string> conditions(std::size_t(where.list.count), condition);
  parsed_conditions parsed;
  parse_conditions(where, conditions, false, parsed);
  // Bit 2 of the flags selects the hardware type, bit 1 the deletion after the first hit.
  create_breakpoints(where, conditions, parsed, (flags & 2) ? bp_hardware_breakpoint : bp_breakpoint,
                     (flags & 1) ? disp_del : disp_donttouch, thread, 0, from_terminal);
  if (where.list.count > 1) {
    report_warning("%s", _("Multiple breakpoints were set."));
    report_warning("%s", _("Use the \"delete\" command to delete unwanted breakpoints."));
  }
  run_cleanups_to(mark);
}

void break_at_location_command(char *text, int from_terminal) {
  break_command_parse(text, 0, from_terminal);
}
void temp_break_at_location_command(char *text, int from_terminal) {
  break_command_parse(text, 1, from_terminal);
}

namespace {

// The arguments of breakpoint_create_guarded in one block, since catch_exceptions hands its body a
// single pointer.
struct guarded_create {
  char *address;
  char *condition;
  int hardware, temporary, thread, ignore;
};

// Returns 1 when the address yields no location and 2 when breakpoints were made, which leaves 0
// free for an error.
int create_guarded_body(ui_out_builder *, void *argument) {
  auto *g = static_cast<guarded_create *>(argument);
  char *cursor = g->address;
  parsed_locations where = parse_breakpoint_location(&cursor);
  cleanup_entry *mark = push_cleanup(free_locations, &where);
  if (where.list.count == 0) {
    run_cleanups_to(mark);
    return 1;
  }
  // The condition and the thread come as separate arguments here, so nothing may follow the
  // address, not even an "if".
  if (cursor != nullptr && *skip_blanks(cursor) != '\0')
    report_error(_("Garbage %s following breakpoint address"), cursor);
  // A null condition becomes an empty text, which parse_conditions takes as no condition.
  std::vector<std::string> conditions(std::size_t(where.list.count),
                                      g->condition != nullptr ? g->condition : "");
  parsed_conditions parsed;
  parse_conditions(where, conditions, true, parsed);
  // The final 0 says that no terminal is involved, which suppresses the note about other
  // breakpoints at the same address.
  create_breakpoints(where, conditions, parsed, g->hardware ? bp_hardware_breakpoint : bp_breakpoint,
                     g->temporary ? disp_del : disp_donttouch, g->thread, g->ignore, 0);
  run_cleanups_to(mark);
  return 2;
}

}  // namespace

// For callers that must not be left through an error. Returns 0 if an error was caught, 1 if there
// was no location and 2 if breakpoints were set; an error appears as a negative result below and
// is mapped to 0.
int breakpoint_create_guarded(char *address, char *condition, int hardware, int temporary,
                              int thread, int ignore_count) {
  guarded_create g = {address, condition, hardware, temporary, thread, ignore_count};
  int result = catch_exceptions(uiout, create_guarded_body, &g, nullptr, RETURN_MASK_ALL);
  return result < 0 ? 0 : result;
}

// Resumes the program with a momentary breakpoint at the location and another in the caller of the
// selected frame, so it also stops if the function returns before the location is reached.
void run_until_location(char *text, int from_terminal, int anywhere) {
  (void)from_terminal;
  frame_node *selected = get_selected_frame();
  frame_node *outer = selected != nullptr ? get_prev_frame(selected) : nullptr;
  proceed_status_clear();
  char *cursor = text;
  location_list found = linespec_decode(&cursor, 1, default_breakpoint_valid ? default_breakpoint_symtab : nullptr,
                                        default_breakpoint_valid ? default_breakpoint_line : 0, nullptr);
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  // A name that decodes to several places is refused as well, since there is one target to run to.
  if (found.count != 1)
    report_error(_("Couldn't get information on specified line."));
  if (cursor != nullptr && *skip_blanks(cursor) != '\0')
    report_error(_("Junk at end of arguments."));
  source_location location = found.items[0];
  sal_resolve_pc(&location);
  // Running asynchronously, the breakpoints must outlive the command: they
  // go on the execution chain, which a continuation runs after the stop.
  bool async = event_loop_enabled && target_can_async();
  // Returns the cleanup pushed, whichever chain it went on, so the caller can keep it as a mark.
  auto delete_later = [async](breakpoint_entry *b) {
    return async ? push_execution_cleanup(delete_breakpoint_cleanup, b)
                 : push_cleanup(delete_breakpoint_cleanup, b);
  };
  // Tied to the selected frame, so a recursive call that reaches the same line does not stop the
  // program. With anywhere set, or without a frame, the null frame id lets any frame stop there.
  breakpoint_entry *here = momentary_breakpoint_new(
      location, anywhere || selected == nullptr ? null_frame_id : get_frame_id(selected), bp_until);
  // The mark of the first breakpoint pushed. Running the chain back to it later removes this one
  // and the one for the caller together.
  cleanup_entry *execution_mark = delete_later(here);
  if (outer != nullptr) {
    source_location back = line_at_pc(get_frame_pc(outer), 0);
    // The lookup supplies the source line, but the stop has to be at the exact address where the
    // caller resumes, not at the start of that line.
    back.pc = get_frame_pc(outer);
    breakpoint_entry *caller = momentary_breakpoint_new(back, get_frame_id(outer), bp_until);
    delete_later(caller);
  }
  if (async)
    push_continuation([](void *m) { run_execution_cleanups_to(static_cast<cleanup_entry *>(m)); },
                      execution_mark);
  inferior_proceed(PROCEED_AT_STOP, 144, 0);
  // In the synchronous case this deletes the momentary breakpoints and frees the location list. In
  // the asynchronous case it just frees the list, as the breakpoints hang on the execution chain.
  run_cleanups_to(mark);
}

void ignore_count_assign(int number, int count, int from_terminal) {
  breakpoint_entry *b = breakpoint_find_by_number(number);
  if (b == nullptr)
    report_error(_("No breakpoint number %d."), number);
  // Negative counts become 0, which means stopping at the next hit; "ignore 2 -5" is thus the same
  // as "ignore 2 0".
  b->skip_count = count < 0 ? 0 : count;
  if (from_terminal) {
    // None of these messages ends its line; handle_ignore prints the newline after the call.
    if (b->skip_count == 0)
      print_paged(_("Will stop next time breakpoint %d is reached."), number);
    else if (b->skip_count == 1)
      print_paged(_("Will ignore next crossing of breakpoint %d."), number);
    else
      print_paged(_("Will ignore next %d crossings of breakpoint %d."), b->skip_count, number);
  }
  breakpoints_changed_note();
  breakpoint_modify_event(b->num);
}

void breakpoint_disable(breakpoint_entry *b) {
  // These two kinds of record stay as they are, without any notice. A bp_watchpoint_scope record
  // can get here as the partner of a breakpoint named in a list, through map_breakpoint_numbers.
  if (b->kind == bp_watchpoint_scope || b->enablement == bp_permanent)
    return;
  b->enablement = bp_disabled;
  breakpoint_duplicates_check(b);
  if (breakpoint_modify_hook != nullptr)
    breakpoint_modify_hook(b);
  breakpoint_modify_event(b->num);
}

// --- Announcements and the table ------------------------------------------------------------

void breakpoint_announce(breakpoint_entry *b) {
  // The hook and the event come first and are sent for every kind of breakpoint, including those
  // that print their own message below.
  if (breakpoint_create_hook != nullptr)
    breakpoint_create_hook(b);
  breakpoint_create_event(b->num);
  bool machine = uiout_is_machine_mode(uiout);
  // Breakpoints with operations of their own word the whole message themselves; the switch below
  // is not reached for them.
  if (b->custom_ops != nullptr && b->custom_ops->print_mention != nullptr) {
    b->custom_ops->print_mention(b);
    if (!machine)
      print_paged("\n");
    return;
  }
  bool with_location = false;
  // Shared by the four kinds of watchpoint. The leading words stay outside the tuple, which holds
  // the number and the expression and is closed by running its cleanup.
  auto watch_tuple = [&](const char *text, const char *tuple) {
    uiout_put_text(uiout, text);
    cleanup_entry *mark = uiout_open_tuple_with_cleanup(uiout, tuple);
    uiout_put_int_field(uiout, "number", b->num);
    uiout_put_text(uiout, ": ");
    uiout_put_string_field(uiout, "exp", b->watch_text != nullptr ? b->watch_text : "");
    run_cleanups_to(mark);
  };
  switch (b->kind) {
    case bp_none:
      print_paged(_("(apparently deleted?) Eventpoint %d: "), b->num);
      break;
    case bp_breakpoint:
      if (!machine)
        print_paged(_("Breakpoint %d"), b->num);
      with_location = true;
      break;
    case bp_hardware_breakpoint:
      if (!machine)
        print_paged(_("Hardware assisted breakpoint %d"), b->num);
      with_location = true;
      break;
    case bp_watchpoint:
      watch_tuple("Watchpoint ", "wpt");
      break;
    case bp_hardware_watchpoint:
      watch_tuple("Hardware watchpoint ", "wpt");
      break;
    case bp_read_watchpoint:
      watch_tuple("Hardware read watchpoint ", "hw-rwpt");
      break;
    case bp_access_watchpoint:
      watch_tuple("Hardware access (read/write) watchpoint ", "hw-awpt");
      break;
    case bp_catch_load:
    case bp_catch_unload:
      // No library filter means that the catchpoint reacts to any library.
      print_paged(_("Catchpoint %d (%s %s)"), b->num, b->kind == bp_catch_load ? "load" : "unload",
                  b->library_filter != nullptr ? b->library_filter : "<any library>");
      break;
    case bp_catch_fork:
    case bp_catch_vfork:
      print_paged(_("Catchpoint %d (%s)"), b->num, b->kind == bp_catch_fork ? "fork" : "vfork");
      break;
    case bp_catch_exec:
      print_paged(_("Catchpoint %d (exec)"), b->num);
      break;
    case bp_catch_catch:
    case bp_catch_throw:
      print_paged(_("Catchpoint %d (%s)"), b->num, b->kind == bp_catch_catch ? "catch" : "throw");
      break;
    default:
      break;
  }
  if (with_location) {
    // The address is shown when the setting asks for it, and also without the setting if there is
    // no source file, since the message would otherwise name no place at all.
    if (prints_addresses() || b->file_name == nullptr)
      print_paged(" at %s", address_hex_string_unpadded(b->location_pc));
    if (b->file_name != nullptr)
      print_paged(_(": file %s, line %d."), b->file_name, b->source_line);
  }
  if (!machine)
    print_paged("\n");
}

// Prints one table row and the detail lines below it. Fields come in the order of the headers in
// breakpoint_table_show. last_address is written for kinds that have a code address and left
// untouched for the others handled here, and the caller depends on that difference.
void print_one_breakpoint(breakpoint_entry *b, jorb_vma *last_address) {
  // Indexed by the disposition, so the order has to follow that enumeration. The mask at the use
  // keeps the index within the four entries.
  static const char *const dispositions[] = {"del", "dstp", "dis", "keep"};
  annotation_emit_record();
  cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "bkpt");
  annotation_emit_field(0);
  uiout_put_int_field(uiout, "number", b->num);
  annotation_emit_field(1);
  // Checked before the type name is looked up, so a damaged kind ends in a message instead of a
  // bad lookup.
  if (b->kind < 0 || b->kind >= BP_TYPE_COUNT)
    report_internal_error(__FILE_NAME__, __LINE__, "bptypes table does not describe type #%d.",
                          b->kind);
  uiout_put_string_field(uiout, "type", breakpoint_type_name(b->kind));
  annotation_emit_field(2);
  uiout_put_string_field(uiout, "disp", dispositions[b->after_hit & 3]);
  annotation_emit_field(3);
  // One letter per enablement state in the order of the enumeration: states 1 and 4 show "y",
  // states 0, 2 and 3 show "n". A new state needs its letter here and a larger modulus.
  uiout_put_formatted_field(uiout, "enabled", "%c", "nynny"[b->enablement % 5]);
  uiout_put_spaces(uiout, 2);
  bool wide = address_hex_width() > 8;
  // Where the "What" column begins, for wrapped lines. 27 is the header widths 3 + 14 + 4 + 3 plus
  // 3, and 11 or 19 is the address width 10 or 18 plus 1, so a header width changed in
  // breakpoint_table_show has to be changed here too.
  std::string indent(27 + (prints_addresses() ? (wide ? 19 : 11) : 0), ' ');
  if (b->custom_ops != nullptr && b->custom_ops->print_one != nullptr) {
    b->custom_ops->print_one(b, last_address);
  } else {
    int type = b->kind;
    // For rows without an address. The empty field keeps the following text in the right column,
    // and is left out when the table has no address column. Annotation 5 marks the "What" field in
    // either case, so its number does not depend on the setting.
    auto skip_address = [&] {
      if (prints_addresses()) {
        annotation_emit_field(4);
        uiout_skip_field(uiout, "addr");
      }
      annotation_emit_field(5);
    };
    if (type == bp_none) {
      report_internal_error(__FILE_NAME__, __LINE__, "print_one_breakpoint: bp_none encountered\n");
    } else if ((type >= bp_breakpoint && type <= bp_finish) ||
               (type >= bp_longjmp && type <= bp_overlay_event)) {
      if (prints_addresses()) {
        annotation_emit_field(4);
        uiout_put_address_field(uiout, "addr", b->location_pc);
      }
      annotation_emit_field(5);
      *last_address = b->location_pc;
      if (b->file_name != nullptr) {
        // The function is looked up by address and may be missing even when the file is known;
        // then the row shows just file and line. The demangled name is preferred if there is one.
        symbol *function = function_symbol_for_pc(b->location_pc);
        if (function != nullptr) {
          uiout_put_text(uiout, "in ");
          uiout_put_string_field(uiout, "func", (function->ginfo.demangled_name != nullptr ? function->ginfo.demangled_name : function->ginfo.name));
          uiout_hint_wrap(uiout, indent.c_str());
          uiout_put_text(uiout, " at ");
        }
        uiout_put_string_field(uiout, "file", b->file_name);
        uiout_put_text(uiout, ":");
        uiout_put_int_field(uiout, "line", b->source_line);
      } else {
        // Without a source file the place is described by symbol. The text is first gathered in a
        // buffer so that it reaches the output as one field, and the cleanup frees the buffer
        // afterwards.
        ui_out_buffer *buffer = uiout_buffer_new(uiout);
        cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
        print_symbolic_address(b->location_pc, buffer->stream, demangle_enabled, "");
        uiout_put_stream_field(uiout, "at", buffer);
        run_cleanups_to(mark);
      }
    } else if (breakpoint_type_is_watchpoint(type)) {
      skip_address();
      uiout_put_string_field(uiout, "what", b->watch_text != nullptr ? b->watch_text : "");
    } else if (type == bp_catch_load || type == bp_catch_unload) {
      skip_address();
      if (b->library_filter == nullptr) {
        uiout_put_string_field(uiout, "what", "<any library>");
        uiout_put_spaces(uiout, 1);
      } else {
        uiout_put_text(uiout, "library \"");
        uiout_put_string_field(uiout, "what", b->library_filter);
        uiout_put_text(uiout, "\" ");
      }
    } else if (type == bp_catch_fork || type == bp_catch_vfork) {
      skip_address();
      // Zero means that no fork has been recorded, so there is no process to show.
      if (b->child_pid != 0) {
        uiout_put_text(uiout, "process ");
        uiout_put_int_field(uiout, "what", b->child_pid);
        uiout_put_spaces(uiout, 1);
      }
    } else if (type == bp_catch_exec) {
      skip_address();
      if (b->exec_program != nullptr) {
        uiout_put_text(uiout, "program \"");
        uiout_put_string_field(uiout, "what", b->exec_program);
        uiout_put_text(uiout, "\" ");
      }
    } else if (type == bp_catch_catch || type == bp_catch_throw) {
      skip_address();
      uiout_put_string_field(uiout, "what",
                             type == bp_catch_catch ? "exception catch" : "exception throw");
      uiout_put_spaces(uiout, 1);
    }
  }
  // -1 means the breakpoint is not bound to a thread. For a bound one the thread appears here in
  // the row and again in a line of its own further down.
  if (b->thread_num != -1) {
    uiout_put_text(uiout, " thread ");
    uiout_put_int_field(uiout, "thread", b->thread_num);
  }
  uiout_put_text(uiout, "\n");
  // A breakpoint without a frame restriction holds the null frame id, for which this test fails.
  if (frame_id_p(b->stop_frame)) {
    annotation_emit_field(6);
    uiout_put_text(uiout, "\tstop only in stack frame at ");
    uiout_put_address_field(uiout, "frame", b->stop_frame.stack);
    uiout_put_text(uiout, "\n");
  }
  if (b->condition_text != nullptr) {
    annotation_emit_field(7);
    uiout_put_text(uiout, "\tstop only if ");
    uiout_put_string_field(uiout, "cond", b->condition_text);
    uiout_put_text(uiout, "\n");
  }
  if (b->thread_num != -1) {
    uiout_put_text(uiout, "\tstop only in thread ");
    uiout_put_int_field(uiout, "thread", b->thread_num);
    uiout_put_text(uiout, "\n");
  }
  if (b->hits != 0) {
    uiout_put_text(uiout, breakpoint_type_is_catchpoint(b->kind) ? "\tcatchpoint" : "\tbreakpoint");
    uiout_put_text(uiout, " already hit ");
    uiout_put_int_field(uiout, "times", b->hits);
    uiout_put_text(uiout, b->hits == 1 ? " time\n" : " times\n");
  } else if (uiout_is_machine_mode(uiout)) {
    // A reader in machine mode gets the field even at zero hits, while a person sees no line for
    // it.
    uiout_put_int_field(uiout, "times", 0);
  }
  if (b->skip_count != 0) {
    annotation_emit_field(8);
    uiout_put_text(uiout, "\tignore next ");
    uiout_put_int_field(uiout, "ignore", b->skip_count);
    uiout_put_text(uiout, " hits\n");
  }
  if (b->hit_commands != nullptr) {
    annotation_emit_field(9);
    cleanup_entry *script = uiout_open_tuple_with_cleanup(uiout, "script");
    print_command_list(uiout, b->hit_commands, 4);
    run_cleanups_to(script);
  }
  // Closes the tuple opened at the top, after the detail lines, so that they belong to this
  // breakpoint's record.
  run_cleanups_to(tuple);
}

void breakpoint_table_show(int number, int all) {
  // Used both for counting and for printing, which keeps the row count given to the table equal to
  // the rows that follow.
  auto listed = [&](breakpoint_entry *b) {
    return (number == -1 || b->num == number) && (all || breakpoint_type_is_user_settable(b->kind));
  };
  // Counted ahead because the table must be told its number of rows when it is opened. The count
  // also decides whether the annotations for headers and body are sent.
  int count = 0;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    count += listed(b) ? 1 : 0;
  bool addresses = prints_addresses();
  // Six columns with addresses, five without; the number must match the headers added below.
  cleanup_entry *table =
      uiout_begin_table_with_cleanup(uiout, addresses ? 6 : 5, count, "BreakpointTable");
  if (count > 0)
    annotation_emit_breakpoints_headers();
  if (count > 0)
    annotation_emit_field(0);
  uiout_add_table_header(uiout, 3, ui_left, "number", "Num");
  if (count > 0)
    annotation_emit_field(1);
  uiout_add_table_header(uiout, 14, ui_left, "type", "Type");
  if (count > 0)
    annotation_emit_field(2);
  uiout_add_table_header(uiout, 4, ui_left, "disp", "Disp");
  if (count > 0)
    annotation_emit_field(3);
  uiout_add_table_header(uiout, 3, ui_left, "enabled", "Enb");
  if (addresses) {
    if (count > 0)
      annotation_emit_field(4);
    uiout_add_table_header(uiout, address_hex_width() > 8 ? 18 : 10, ui_left, "addr", "Address");
  }
  if (count > 0)
    annotation_emit_field(5);
  uiout_add_table_header(uiout, 40, ui_noalign, "what", "What");
  uiout_start_table_body(uiout);
  if (count > 0)
    annotation_emit_breakpoints_table();
  jorb_vma last = 0;
  bool any_address = false;
  for (breakpoint_entry *b = breakpoint_chain; b != nullptr; b = b->chain_next)
    if (listed(b)) {
      // -1 serves as a mark for "no address written". With a breakpoint at 0x1000 followed by a
      // watchpoint, the second row leaves the mark in place, so last goes back to 0x1000 instead
      // of being lost.
      jorb_vma before = last;
      last = jorb_vma(-1);
      print_one_breakpoint(b, &last);
      if (last != jorb_vma(-1))
        any_address = true;
      else
        last = before;
    }
  run_cleanups_to(table);
  // The message goes out after the table is closed, so it does not land among the rows.
  if (count == 0) {
    if (number == -1)
      uiout_put_message(uiout, 0, "%s", _("No breakpoints or watchpoints.\n"));
    else
      uiout_put_message(uiout, 0, _("No breakpoint or watchpoint number %d.\n"), number);
  } else if (any_address) {
    // Makes the last listed address the default for the examine command. It is skipped when no row
    // had one, as with a list of watchpoints alone.
    set_next_examine_address(last);
  }
  annotation_emit_breakpoints_table_end();
}

// Prints a single breakpoint for callers that must not be left through an error. Returns 1 if the
// number is unknown and 2 if it was printed; what catch_exceptions reports for an error is passed
// on as it is, unlike in breakpoint_create_guarded.
int breakpoint_query_guarded(ui_out_builder *builder, int number) {
  struct request {
    int number;
    int found;
  } r = {number, 0};
  int result = catch_exceptions(
      builder,
      [](ui_out_builder *, void *a) {
        auto *q = static_cast<request *>(a);
        breakpoint_entry *b = breakpoint_find_by_number(q->number);
        if (b == nullptr)
          return 1;
        // print_one_breakpoint needs a place to store the address, but a single query does not
        // change the default examine address.
        jorb_vma last = 0;
        print_one_breakpoint(b, &last);
        return 2;
      },
      &r, nullptr, RETURN_MASK_ALL);
  return result;
}

// --- Start-up ---------------------------------------------------------------------------

void breakpoint_register_commands() {
  // Starts from an empty chain and a counter of 0, so the first breakpoint gets the number 1.
  breakpoint_chain_reset();
  breakpoint_count = 0;
  // Lets the overlay code switch its internal breakpoints on and off through a hook: on for the
  // automatic mode, off otherwise.
  overlay_breakpoints_mode_hook = [](int automatic) {
    if (automatic)
      overlay_breakpoints_enable();
    else
      overlay_breakpoints_disable();
  };
  command_element *c;
  c = register_top_command(
      "ignore", class_breakpoints, handle_ignore,
      "Set ignore-count of breakpoint number N to COUNT.\nUsage is `ignore N COUNT'.");
  if (xdb_compat_enabled)
    register_top_alias("bc", "ignore", class_breakpoints, 1);
  register_top_command(
      "commands", class_breakpoints, handle_commands,
      "Set commands to be executed when a breakpoint is hit.\n"
      "Give breakpoint number as argument after \"commands\".\n"
      "With no argument, the targeted breakpoint is the last one set.\n"
      "The commands themselves follow starting on the next line.\n"
      "Type a line containing \"end\" to indicate the end of them.\n"
      "Give \"silent\" as the first line to make the breakpoint silent;\n"
      "then no output is printed when it is hit, except what the commands print.");
  register_top_command(
      "condition", class_breakpoints, handle_condition,
      "Specify breakpoint number N to break only if COND is true.\n"
      "Usage is `condition N COND', where N is an integer and COND is an\n"
      "expression to be evaluated whenever breakpoint N is reached.");
  c = register_top_command("tbreak", class_breakpoints, handle_tbreak,
                           "Set a temporary breakpoint.  Args like \"break\" command.\n"
                           "Like \"break\" except the breakpoint is only temporary,\n"
                           "so it will be deleted when hit.  Equivalent to \"break\" followed\n"
                           "by using \"enable delete\" on the breakpoint number.");
  // Completion offers locations for the commands that take one. The commands above take breakpoint
  // numbers and get no such completer.
  attach_command_completer(c, complete_location);
  c = register_top_command("hbreak", class_breakpoints, handle_hbreak,
                           "Set a hardware assisted  breakpoint. Args like \"break\" command.\n"
                           "Like \"break\" except the breakpoint requires hardware support,\n"
                           "some target hardware may not have this support.");
  attach_command_completer(c, complete_location);
  c = register_top_command(
      "thbreak", class_breakpoints, handle_thbreak,
      "Set a temporary hardware assisted breakpoint. Args like \"break\" command.\n"
      "Like \"hbreak\" except the breakpoint is only temporary,\n"
      "so it will be deleted when hit.");
  attach_command_completer(c, complete_location);

  static const char enable_doc[] =
      "Enable some breakpoints.\n"
      "Give breakpoint numbers (separated by spaces) as arguments.\n"
      "With no subcommand, breakpoints are enabled until you command otherwise.\n"
      "This is used to cancel the effect of the \"disable\" command.\n"
      "With a subcommand you can enable temporarily.";
  // A prefix command with a handler of its own: "enable once 3" goes to the subcommand, and
  // "enable 3" to handle_enable.
  register_prefix_command("enable", class_breakpoints, handle_enable, enable_doc, &enable_list,
                          "enable ", 1, &top_list);
  register_top_alias("en", "enable", class_breakpoints, 1);
  if (xdb_compat_enabled)
    register_top_command("ab", class_breakpoints, handle_enable, enable_doc);
  // "breakpoints" is itself a prefix below "enable" with a separate list. For that reason "once"
  // and "delete" are registered twice further down, so that "enable once 3" and "enable
  // breakpoints once 3" both work.
  register_abbrev_prefix_command("breakpoints", class_breakpoints, handle_enable,
                                 "Enable some breakpoints.\n"
                                 "Give breakpoint numbers (separated by spaces) as arguments.\n"
                                 "This is used to cancel the effect of the \"disable\" command.\n"
                                 "May be abbreviated to simply \"enable\".\n",
                                 &enable_break_list, "enable breakpoints ", 1, &enable_list);
  static const char once_doc[] =
      "Enable breakpoints for one hit.  Give breakpoint numbers.\n"
      "If a breakpoint is hit while enabled in this fashion, it becomes disabled.";
  static const char delete_once_doc[] =
      "Enable breakpoints and delete when hit.  Give breakpoint numbers.\n"
      "If a breakpoint is hit while enabled in this fashion, it is deleted.";
  register_command("once", no_class, handle_enable_once, once_doc, &enable_break_list);
  register_command("delete", no_class, handle_enable_delete, delete_once_doc, &enable_break_list);
  register_command("delete", no_class, handle_enable_delete, delete_once_doc, &enable_list);
  register_command("once", no_class, handle_enable_once, once_doc, &enable_list);

  static const char disable_doc[] =
      "Disable some breakpoints.\n"
      "Arguments are breakpoint numbers with spaces in between.\n"
      "To disable all breakpoints, give no argument.\n"
      "A disabled breakpoint is not forgotten, but has no effect until reenabled.";
  register_prefix_command("disable", class_breakpoints, handle_disable, disable_doc, &disable_list,
                          "disable ", 1, &top_list);
  register_top_alias("dis", "disable", class_breakpoints, 1);
  register_top_alias("disa", "disable", class_breakpoints, 1);
  if (xdb_compat_enabled)
    register_top_command("sb", class_breakpoints, handle_disable, disable_doc);
  register_command("breakpoints", class_aliases, handle_disable,
                   "Disable some breakpoints.\n"
                   "Arguments are breakpoint numbers with spaces in between.\n"
                   "To disable all breakpoints, give no argument.\n"
                   "A disabled breakpoint is not forgotten, but has no effect until reenabled.\n"
                   "This command may be abbreviated \"disable\".",
                   &disable_list);

  register_prefix_command("delete", class_breakpoints, handle_delete,
                          "Delete some breakpoints or auto-display expressions.\n"
                          "Arguments are breakpoint numbers with spaces in between.\n"
                          "To delete all breakpoints, give no argument.\n\n"
                          "Also a prefix command for deletion of other BRIX objects.\n"
                          "The \"unset\" command is also an alias for \"delete\".",
                          &delete_list, "delete ", 1, &top_list);
  // An explicit alias settles what the single letter means, as "disable" begins with it too.
  register_top_alias("d", "delete", class_breakpoints, 1);
  if (xdb_compat_enabled)
    register_top_command("db", class_breakpoints, handle_delete,
                         "Delete some breakpoints.\n"
                         "Arguments are breakpoint numbers with spaces in between.\n"
                         "To delete all breakpoints, give no argument.\n");
  register_command("breakpoints", class_aliases, handle_delete,
                   "Delete some breakpoints or auto-display expressions.\n"
                   "Arguments are breakpoint numbers with spaces in between.\n"
                   "To delete all breakpoints, give no argument.\n"
                   "This command may be abbreviated \"delete\".",
                   &delete_list);

  c = register_top_command(
      "clear", class_breakpoints, handle_clear,
      "Clear breakpoint at specified line or function.\n"
      "Argument may be line number, function name, or \"*\" and an address.\n"
      "If line number is specified, all breakpoints in that line are cleared.\n"
      "If function is specified, breakpoints at beginning of function are cleared.\n"
      "If an address is specified, breakpoints at that address are cleared.\n\n"
      "With no argument, clears all breakpoints in the line that the selected frame\n"
      "is executing in.\n\n"
      "See also the \"delete\" command which clears breakpoints by number.");
  attach_command_completer(c, complete_location);
  c = register_top_command(
      "break", class_breakpoints, handle_break,
      "Set breakpoint at specified line or function.\n"
      "Argument may be line number, function name, or \"*\" and an address.\n"
      "If line number is specified, break at start of code for that line.\n"
      "If function is specified, break at start of code for that function.\n"
      "If an address is specified, break at that exact address.\n"
      "With no arg, uses current execution address of selected stack frame.\n"
      "This is useful for breaking on return to a stack frame.\n\n"
      "Multiple breakpoints at one place are permitted, and useful if conditional.\n\n"
      "Do \"help breakpoints\" for info on other commands dealing with breakpoints.");
  attach_command_completer(c, complete_location);
  for (const char *alias : {"b", "br", "bre", "brea"})
    register_top_alias(alias, "break", class_running, 1);
  if (xdb_compat_enabled)
    register_top_alias("ba", "break", class_breakpoints, 1);
  // The dbx forms exist in compatibility mode alone. "stop" by itself prints a usage text, while
  // its two subcommands check the argument and then set an ordinary breakpoint.
  if (dbx_compat_enabled) {
    register_abbrev_prefix_command(
        "stop", class_breakpoints, handle_stop,
        "Break in function/address or break at a line in the current file.", &stop_list, "stop ",
        1, &top_list);
    register_command("in", class_breakpoints, handle_stop_in, "Break in function or address.\n",
                     &stop_list);
    register_command("at", class_breakpoints, handle_stop_at,
                     "Break at a line in the current file.\n", &stop_list);
  }

  // The paragraphs the user and maintenance tables share.
#define BREAKPOINT_TABLE_DOC_TAIL                                                     \
  "The \"Disp\" column contains one of \"keep\", \"del\", or \"dis\" to indicate\n"      \
  "the disposition of the breakpoint after it gets hit.  \"dis\" means that the\n"     \
  "breakpoint will be disabled.  The \"Address\" and \"What\" columns indicate the\n" \
  "address and file/line number respectively.\n\n"                                    \
  "Convenience variable \"$_\" and default examine address for \"x\"\n"               \
  "are set to the address of the last breakpoint listed.\n\n"                         \
  "Convenience variable \"$bpnum\" contains the number of the last\n"                \
  "breakpoint set."
  // The macro supplies a string literal that the compiler joins to the text before it, so both
  // help texts end in the same paragraphs.
  static const char info_doc[] =
      "Status of user-settable breakpoints, or breakpoint number NUMBER.\n"
      "The \"Type\" column indicates one of:\n"
      "\tbreakpoint     - normal breakpoint\n"
      "\twatchpoint     - watchpoint\n" BREAKPOINT_TABLE_DOC_TAIL;
  register_info_command("breakpoints", handle_info_breakpoints, info_doc);
  if (xdb_compat_enabled)
    register_top_command("lb", class_breakpoints, handle_info_breakpoints, info_doc);
  if (dbx_compat_enabled)
    register_top_command("status", class_status, handle_info_breakpoints, info_doc);
  // Runs the same handler as "info breakpoints", so it lists ordinary breakpoints as well and not
  // just watchpoints.
  register_info_command("watchpoints", handle_info_breakpoints, "Synonym for ``info breakpoints''.");
  register_command("breakpoints", class_internals, handle_maint_info_breakpoints,
                   "Status of all breakpoints, or breakpoint number NUMBER.\n"
                   "The \"Type\" column indicates one of:\n"
                   "\tbreakpoint     - normal breakpoint\n"
                   "\twatchpoint     - watchpoint\n"
                   "\tlongjmp        - internal breakpoint used to step through longjmp()\n"
                   "\tlongjmp resume - internal breakpoint at the target of longjmp()\n"
                   "\tuntil          - internal breakpoint used by the \"until\" command\n"
                   "\tfinish         - internal breakpoint used by the \"finish\" command\n"
                   BREAKPOINT_TABLE_DOC_TAIL,
                   &maintenance_info_list);
#undef BREAKPOINT_TABLE_DOC_TAIL
  // Watchpoints and catchpoints register their own commands; they are called from here so that one
  // call at start-up covers the whole family.
  watchpoint_register_commands();
  catchpoint_register_commands();
}
