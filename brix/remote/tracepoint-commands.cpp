// Tracepoints and their action lists: the trace, info, delete, enable,
// disable, passcount and actions commands, save-tracepoints and info scope.
#include "brix/remote/tracepoint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/completion.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/user-commands.h"
#include "brix/command-loop.h"
#include "brix/infrun/breakpoint.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/remote/ax.h"
#include "brix/remote/tracepoint-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Keeps tracepoints as a singly linked chain in creation order and implements the commands that
// create, list, change and save them. Command text goes through linespec_decode or
// tracepoint_from_argument to records on this chain, and changes are announced through the
// tracepoint events. Action lines are checked by action_line_check while actions_command reads
// them, then kept as plain text; walk_actions and save_tracepoints_command look the words up again
// when they need their meaning. The action words live in the ordinary command table, so
// trace_register_commands must run before a list can be read. The scope listing shares the
// location parsing but leaves the chain alone.
tracepoint *tracepoint_chain;

namespace {

// The last number given out. Deleting does not lower it, so after tracepoint 3 of 3 is deleted the
// next one is number 4; tracepoints_reset is what starts the numbering again.
int tracepoint_count;

// The pseudo-commands that make action lines recognisable.
void collect_pseudo_command(char *, int) {
  report_error(_("This command can only be used in a tracepoint actions list."));
}
// Does the same as collect_pseudo_command but must stay a separate function: is_collect and
// is_while_stepping tell the two words apart by which function the command carries.
void while_stepping_pseudo_command(char *, int) {
  report_error(_("This command can only be used in a tracepoint actions list."));
}
// Carries its own message because "end" also closes other command lists, as its help text says.
void end_pseudo_command(char *, int) {
  report_error(_("This command cannot be used at the top level."));
}

// With no pool given, the copy belongs to the record that stores it, and is released with
// checked_free in free_actions or delete_tracepoint.
char *copy_text(const char *text) { return pool_copy_string(nullptr, text); }

// Skips blanks at *CURSOR; the character reached.
char skip_white_mut(char **cursor) {
  while (**cursor == ' ' || **cursor == '\t')
    (*cursor)++;
  return **cursor;
}

}  // namespace

const char *skip_white(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// Addresses in packets and listings: eight lower-case digits at least.
std::string address_text(jorb_vma address) {
  // Sixteen digits for a 64-bit address and the terminator fit in 24 bytes. Shorter values are
  // filled with zeros, so 0x1234 gives "00001234"; longer ones keep their full length.
  char text[24];
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(address));
  return text;
}

// The command an action line starts with, or NULL (with the warning given).
command_element *action_command(const char *line, bool warn) {
  // The lookup moves the pointer it is given, so it works on a local one and the caller's line
  // still starts at the action word.
  char *cursor = const_cast<char *>(line);
  command_element *c = find_command_quiet(&cursor, top_list, nullptr, 1);
  // An ambiguous abbreviation comes back as a marker value and not as a command, so it has to be
  // caught here before anything reads through the pointer.
  if (c == nullptr || c == CMD_LIST_AMBIGUOUS) {
    if (warn) {
      // The word ends at a blank, tab or comma, so that the warning quotes "foo" and not the whole
      // of "foo $regs".
      std::string word(line, std::size_t(std::strcspn(line, " \t,")));
      report_warning(_("'%s' is not an action that I know, or is ambiguous."), word.c_str());
    }
    return nullptr;
  }
  return c;
}

// Goes by the function behind the command, not by the typed word, so that abbreviations and
// aliases such as "ws" are recognised like the full name.
bool is_collect(command_element *c) { return command_function_is(c, collect_pseudo_command); }
bool is_while_stepping(command_element *c) {
  return command_function_is(c, while_stepping_pseudo_command);
}
bool is_end(command_element *c) { return command_function_is(c, end_pseudo_command); }

// "$reg", "$arg" or "$loc" in any case: the special collect items.
bool special_item(const char *p, const char *name) {
  // Three letters after the dollar sign decide, and what follows them is not looked at: "$reg",
  // "$regs" and "$REGISTERS" are the same item. Callers must therefore test for special items
  // before they try to parse an expression.
  return p[0] == '$' && strncasecmp(p + 1, name, 3) == 0;
}

// Moves *CURSOR past one comma-separated collect item and the comma.
void skip_item(const char **cursor) {
  *cursor += std::strcspn(*cursor, ",");
  // At the end of the text there is no comma, and the cursor has to stay on the terminator for the
  // caller's loop to stop.
  if (**cursor == ',')
    (*cursor)++;
}

// Walks T's action lines, calling FN with each "collect" line's items text
// and whether it belongs to the stepping frames.
void walk_actions(tracepoint *t, const std::function<void(const char *items, bool stepping)> &fn) {
  // Tells which "end" is met. In "while-stepping 5", "collect x", "end", "end" the first one
  // closes the stepping part and the second one the whole list.
  bool stepping = false;
  for (action_entry *a = t->actions; a != nullptr; a = a->next) {
    const char *line = skip_white(a->action);
    // Comment lines are stored with the list, so they are passed over before the command lookup,
    // which would find no command in them.
    if (*line == '#' || *line == '\0')
      continue;
    // Lines were checked when they were typed, so no warning is asked for; a word that no longer
    // resolves stops the walk with an error.
    command_element *c = action_command(line, false);
    if (c == nullptr)
      report_error(_("Bad action list item: %s"), line);
    if (is_while_stepping(c)) {
      stepping = true;
    } else if (is_end(c)) {
      if (!stepping)
        return;
      stepping = false;
    } else if (is_collect(c)) {
      // Steps over the action word, whatever its spelling, and the blanks behind it. FN gets the
      // address of text inside the stored line, valid as long as the action list is.
      const char *items = skip_white(line + std::strcspn(line, " \t"));
      fn(items, stepping);
    }
  }
}

namespace {

// --- Tracepoint records ----------------------------------------------------------------

void free_actions(tracepoint *t) {
  for (action_entry *a = t->actions; a != nullptr;) {
    // The link is read before the entry is freed, since it lies inside that entry.
    action_entry *next = a->next;
    checked_free(a->action);
    checked_free(a);
    a = next;
  }
  // Leaves a valid empty list, so the tracepoint can take new actions and a second call does
  // nothing.
  t->actions = nullptr;
}

// Takes T off the chain, announces it and frees it with the texts it owns. T is gone afterwards,
// so a caller walking the chain must have fetched the next link already.
void delete_tracepoint(tracepoint *t) {
  // P points at the link that leads to the current record, which lets the head of the chain be
  // removed in the same way as a record in the middle.
  for (tracepoint **p = &tracepoint_chain; *p != nullptr; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  // Sent after the unlinking, so that listeners no longer find the tracepoint on the chain, but
  // before the frees, because the number is read from the record.
  tracepoint_delete_event(t->number);
  checked_free(t->location_text);
  checked_free(t->file_name);
  free_actions(t);
  checked_free(t);
}

// New records are appended, so the end of the chain is the newest surviving tracepoint. NULL when
// the chain is empty.
tracepoint *last_tracepoint() {
  tracepoint *last = nullptr;
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
    last = t;
  return last;
}

// Sets one tracepoint for each location the argument resolves to, so a single command can create
// several, with consecutive numbers.
void trace_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("trace command requires an argument"));
  if (verbose_enabled && from_tty)
    print_paged(_("TRACE %s\n"), arguments);
  char *cursor = arguments;
  char **canonical = nullptr;
  // The decoder moves the cursor past the text it used and may return a canonical spelling for
  // each location; both serve below for the text that save-tracepoints writes.
  location_list found = linespec_decode(&cursor, 1, nullptr, 0, &canonical);
  // Frees the location array even if an error leaves the loop early; the normal path runs it at
  // the end.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  for (int i = 0; i < found.count; i++) {
    source_location *where = &found.items[i];
    sal_resolve_pc(where);
    // Zeroed memory gives the defaults: no actions, no pass limit, no stepping count, and null
    // texts that the later tests rely on.
    auto *t = static_cast<tracepoint *>(checked_calloc(1, sizeof(tracepoint)));
    t->address = where->pc;
    t->line = where->line;
    t->section = where->section;
    if (where->symtab != nullptr && where->symtab->filename != nullptr)
      t->file_name = copy_text(where->symtab->filename);
    t->enabled = 1;
    t->language = current_language->lang_number;
    t->number_radix = input_radix;
    // Goes to the end to keep the chain in number order, which last_tracepoint and the listing
    // depend on.
    if (tracepoint_chain == nullptr)
      tracepoint_chain = t;
    else
      last_tracepoint()->next = t;
    t->number = ++tracepoint_count;
    // Set for each location, so that after several were made $tpnum holds the last number.
    convenience_var_set_integer("tpnum", builtin_type_int, tracepoint_count);
    tracepoint_create_event(t->number);
    // The canonical spelling is preferred. Without one, the part of the argument that the decoder
    // consumed is kept, from its start up to the cursor.
    if (canonical != nullptr && canonical[i] != nullptr)
      t->location_text = copy_text(canonical[i]);
    else
      t->location_text = copy_text(std::string(arguments, cursor).c_str());
    print_paged(_("Tracepoint %d"), t->number);
    // Without a file name the address is the one thing that identifies the place, so it is shown
    // even when addresses are switched off.
    if (print_address_setting || t->file_name == nullptr)
      print_paged(" at %s", address_hex_string_unpadded(t->address));
    if (t->file_name != nullptr)
      print_paged(_(": file %s, line %d."), t->file_name, t->line);
    print_paged("\n");
  }
  // The strings and their array are separate allocations, and the strings have to go first.
  if (canonical != nullptr) {
    for (int i = 0; i < found.count; i++)
      checked_free(canonical[i]);
    checked_free(canonical);
  }
  if (found.count > 1) {
    print_paged(_("Multiple tracepoints were set.\n"));
    print_paged(_("Use 'delete trace' to delete unwanted tracepoints.\n"));
  }
  run_cleanups_to(mark);
}

void tracepoints_info(char *arguments, int) {
  // -1 stands for no particular number and lists the whole chain.
  int wanted = -1;
  if (arguments != nullptr && *arguments != '\0')
    wanted = int(eval_text_as_integer(arguments));
  bool any = false;
  bool wide = brixarch_addr_bit(current_brixarch) > 32;
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    if (wanted != -1 && t->number != wanted)
      continue;
    // The heading waits for the first match, so an empty chain or an unknown number gives just the
    // message at the end.
    if (!any) {
      print_paged("Num Enb ");
      if (print_address_setting)
        print_paged(wide ? "Address            " : "Address    ");
      print_paged("PassC StepC What\n");
    }
    any = true;
    print_paged("%-3d %-3s ", t->number, t->enabled ? "y" : "n");
    if (print_address_setting)
      print_paged("%s ", (wide ? std::string(hex_padded(t->address, 8)) : address_text(t->address)).c_str());
    print_paged("%-5d %-5ld ", t->pass_limit, long(t->stepping_count));
    if (t->file_name != nullptr) {
      symbol *function = function_symbol_for_pc(t->address);
      print_paged("in %s", function != nullptr ? symbol_display_name(&function->ginfo) : "??");
      // The indentation for a wrapped line follows the columns before it: 19 and 11 are the widths
      // of the two "Address" headings above, and nothing is added when addresses are not shown.
      mark_wrap_point(std::string(std::size_t(27 + (print_address_setting ? (wide ? 19 : 11) : 0)), ' ').c_str());
      print_paged(" at %s:%d", t->file_name, t->line);
    } else {
      print_address_with_symbol(t->address, brix_stdout);
    }
    print_paged("\n");
    if (t->actions != nullptr) {
      print_paged(_("  Actions for tracepoint %d: \n"), t->number);
      for (action_entry *a = t->actions; a != nullptr; a = a->next)
        print_paged("\t%s\n", a->action);
    }
  }
  if (!any) {
    if (wanted == -1)
      print_paged(_("No tracepoints.\n"));
    else
      print_paged(_("No tracepoint number %d.\n"), wanted);
  }
}

// One tracepoint named at *CURSOR (advanced past it); NULL with a message
// when none.
tracepoint *tracepoint_from_argument(char **cursor, bool optional) {
  // Covers a null argument as well as one that is empty or blank. For optional numbers the result
  // is then the newest tracepoint, which is NULL, without a message, if there are none.
  if (*cursor == nullptr || skip_white_mut(cursor) == '\0') {
    if (optional)
      return last_tracepoint();
    raise_missing_argument(_("tracepoint number"));
  }
  // Remembered to tell two failures apart: a cursor that did not move means unreadable text, while
  // one that moved means the text was read but gave no positive number.
  char *start = *cursor;
  int number = breakpoint_number_parse(cursor);
  if (number <= 0) {
    if (start == *cursor)
      print_paged(_("bad tracepoint number at or near '%s'\n"), start);
    else
      print_paged(_("Tracepoint argument missing and no previous tracepoint\n"));
    return nullptr;
  }
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
    if (t->number == number)
      return t;
  // The cursor is already past the number here, so callers that loop can go on with the next
  // argument: "delete tracepoints 99 1" reports 99 and still deletes 1 if it exists.
  print_paged(_("No tracepoint number %d.\n"), number);
  return nullptr;
}

enum class change { enable, disable, remove };

// The common body of enable, disable and delete: no argument means the whole chain, otherwise a
// list of numbers is worked through from left to right.
void change_tracepoints(char *arguments, int from_tty, change what) {
  suppress_command_repeat();
  auto apply = [&](tracepoint *t) {
    switch (what) {
      case change::enable:
      case change::disable:
        t->enabled = what == change::enable;
        // The event follows the assignment, so listeners see the new state.
        tracepoint_modify_event(t->number);
        break;
      case change::remove:
        delete_tracepoint(t);
        break;
    }
  };
  if (arguments == nullptr || *arguments == '\0') {
    // The question is put for deletion alone, when the command was typed by the user and there is
    // something to lose. Scripts delete without being asked.
    if (what == change::remove && from_tty && tracepoint_chain != nullptr &&
        !ask_yes_no(_("Delete all tracepoints? ")))
      return;
    for (tracepoint *t = tracepoint_chain; t != nullptr;) {
      // APPLY may free T, so the next link has to be taken first.
      tracepoint *next = t->next;
      apply(t);
      t = next;
    }
    return;
  }
  char *cursor = arguments;
  while (skip_white_mut(&cursor) != '\0') {
    // If the parser cannot read the text it leaves the cursor in place, and without this check the
    // loop would report the same spot forever. Numbers handled before that point stay changed.
    char *before = cursor;
    if (tracepoint *t = tracepoint_from_argument(&cursor, false))
      apply(t);
    if (cursor == before)
      break;
  }
}

void enable_tracepoints(char *a, int f) { change_tracepoints(a, f, change::enable); }
void disable_tracepoints(char *a, int f) { change_tracepoints(a, f, change::disable); }
void delete_tracepoints(char *a, int f) { change_tracepoints(a, f, change::remove); }

// Takes the count first and then the tracepoints: "passcount 3 1 2" sets two of them, "passcount 3
// all" the whole chain, and "passcount 3" the newest.
void passcount_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("passcount command requires an argument (count + optional TP num)"));
  char *cursor = arguments;
  // The same variable serves as input and end pointer, so the cursor is left just behind the
  // digits.
  int count = int(std::strtol(cursor, &cursor, 10));
  skip_white_mut(&cursor);
  auto set = [&](tracepoint *t) {
    t->pass_limit = count;
    tracepoint_modify_event(t->number);
    if (from_tty)
      print_paged(_("Setting tracepoint %d's passcount to %d\n"), t->number, count);
  };
  if (strncasecmp(cursor, "all", 3) == 0) {
    cursor += 3;
    // Catches both "all 5" and words that merely begin with "all".
    if (skip_white_mut(&cursor) != '\0')
      report_error(_("Junk at end of arguments."));
    for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
      set(t);
    return;
  }
  // The body runs before the test because empty text is valid here and selects the newest
  // tracepoint. In that case the cursor does not move, and the check below ends the loop after one
  // pass.
  do {
    char *before = cursor;
    if (tracepoint *t = tracepoint_from_argument(&cursor, true))
      set(t);
    if (cursor == before)
      break;
  } while (skip_white_mut(&cursor) != '\0');
}

// --- Action lists ------------------------------------------------------------------------

void free_action_list_cleanup(void *t) { free_actions(static_cast<tracepoint *>(t)); }

// Replaces a tracepoint's action list with lines read up to the closing "end". The old list is
// gone once reading starts, so an aborted entry leaves the tracepoint with no actions.
void actions_command(char *arguments, int from_tty) {
  char *cursor = arguments;
  // A null argument is fine, since the callee tests the cursor for it and takes the newest
  // tracepoint.
  tracepoint *t = tracepoint_from_argument(&cursor, true);
  if (t == nullptr)
    return;
  if (from_tty) {
    static const char note[] = "End with a line saying just \"end\".";
    char first[80];
    std::snprintf(first, sizeof first, _("Enter actions for tracepoint %d, one per line."),
                  t->number);
    if (block_begin_hook != nullptr)
      block_begin_hook(first, _(note));
    else if (input_is_interactive())
      print_raw("%s\n%s\n", first, _(note));
  }
  free_actions(t);
  // Belongs to the old list; action_line_check sets it again if a while-stepping line is accepted.
  t->stepping_count = 0;
  immediate_quit_count++;
  // If an error breaks off the reading, the lines entered so far are freed and no half list,
  // perhaps without its "end", stays on the tracepoint.
  cleanup_entry *mark = push_cleanup(free_action_list_cleanup, t);
  // TAIL is the address of the link to fill next, at first the list head, so lines are appended in
  // order without a special case for the first.
  action_entry **tail = &t->actions;
  bool stepping = false;
  for (;;) {
    // Prompts appear when a person is typing, at a terminal or through a line reading hook, but
    // not while a script file is read. The deeper prompt marks the stepping part.
    bool prompting = (command_input == stdin && stdin_is_terminal()) ||
                     (command_input == nullptr && line_reading_hook != nullptr);
    char *line = read_command_line(prompting ? (stepping ? "  > " : "> ") : nullptr, 0, "actions");
    // The end of input ends the list as "end" would.
    if (line == nullptr)
      break;
    int kind = action_line_check(line, t);
    // A rejected or blank line is dropped and reading goes on; the lines before it are kept.
    if (kind == ACTION_BAD)
      continue;
    auto *entry = static_cast<action_entry *>(checked_calloc(1, sizeof(action_entry)));
    entry->action = copy_text(line);
    *tail = entry;
    tail = &entry->next;
    if (kind == ACTION_STEPPING) {
      // Only a warning: the second while-stepping line is already in the list, its count has
      // replaced the first, and one "end" still closes the stepping part.
      if (stepping)
        report_warning(_("Already processing 'while-stepping'"));
      stepping = true;
    } else if (kind == ACTION_END) {
      if (!stepping) {
        // A lone "end" means no actions, and the list is emptied so that tests for a null list
        // hold. Otherwise the closing "end" stays as the last entry, and save-tracepoints writes
        // it out with the rest.
        if (t->actions == entry)
          free_actions(t);
        break;
      }
      stepping = false;
    }
  }
  immediate_quit_count--;
  // The list is complete and now belongs to the tracepoint, so the cleanup is dropped without
  // being run.
  drop_cleanups_to(mark);
}

// --- Saved definitions -------------------------------------------------------------------

// Any failure to write the file is told as the failure to open it.
[[noreturn]] void saving_failed(const char *name, int error) {
  report_error(_("Unable to open file '%s' for saving tracepoints (%s)"), name, std::strerror(error));
}

// Writes commands that recreate the chain when sourced. The whole script is built in memory before
// the file is touched.
void save_tracepoints_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("Argument required (file name in which to save tracepoints"));
  if (tracepoint_chain == nullptr) {
    report_warning(_("save-tracepoints: no tracepoints to save.\n"));
    return;
  }
  std::string text;
  char line[128];
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    // The text as resolved by trace_command is preferred to a raw address, so that the location is
    // looked up again when the script is read.
    if (t->location_text != nullptr) {
      text += std::string("trace ") + t->location_text + "\n";
    } else {
      std::snprintf(line, sizeof line, "trace *0x%08lx\n", static_cast<unsigned long>(t->address));
      text += line;
    }
    if (t->pass_limit != 0) {
      // No number is written, here or for "actions" below: both commands then take the newest
      // tracepoint, which is the one the "trace" line before them has just made.
      std::snprintf(line, sizeof line, "  passcount %d\n", t->pass_limit);
      text += line;
    }
    if (t->actions == nullptr)
      continue;
    text += "  actions\n";
    bool stepping = false;
    for (action_entry *a = t->actions; a != nullptr; a = a->next) {
      const char *action = skip_white(a->action);
      command_element *c = action_command(action, false);
      if (c == nullptr)
        report_error(_("Bad action list item: %s"), action);
      bool end_of_block = is_end(c) && stepping;
      // The flag is updated after the line is written, so "while-stepping" itself gets four
      // blanks, while the lines under it and its own "end" get six.
      text += std::string(stepping || end_of_block ? "      " : "    ") + action + "\n";
      if (is_while_stepping(c))
        stepping = true;
      else if (is_end(c))
        stepping = false;
    }
  }
  // Opened once the text is known, so that a bad action line leaves no file.
  output_file file(arguments, output_file::replace, saving_failed);
  stream_puts_raw(text.c_str(), file.stream());
  // Comes after all the text has been written; the message below is reached once this has
  // returned.
  file.commit();
  if (from_tty)
    print_paged(_("Tracepoints saved to file '%s'.\n"), file.name().c_str());
}

// --- The scope listing -------------------------------------------------------------------

const char *register_text(int regnum) {
  // An unnamed register gives an empty string, because the result is passed to "%s".
  const char *name = brixarch_register_name(current_brixarch, regnum);
  return name != nullptr ? name : "";
}

void scope_command(char *arguments, int) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("requires an argument (function, line or *addr) to define a scope"));
  char *cursor = arguments;
  location_list found = linespec_decode(&cursor, 1, nullptr, 0, nullptr);
  // Nothing to describe, and the code below uses the first location without a further test.
  if (found.count == 0)
    return;
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  sal_resolve_pc(&found.items[0]);
  // The part of the argument that the decoder consumed, less trailing blanks, is what the messages
  // quote.
  std::string text(arguments, cursor);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  int count = 0;
  bool headed = false;
  // Starts at the innermost block around the address and goes outward, so symbols of nested scopes
  // come before those of the function that encloses them.
  for (block *b = block_at_pc(found.items[0].pc); b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      const char *name = symbol_display_name(&sym->ginfo);
      if (name == nullptr || *name == '\0')
        continue;
      // The heading is held back until a named symbol turns up, so that an empty scope prints just
      // the closing message.
      if (!headed) {
        print_paged(_("Scope for %s:\n"), text.c_str());
        headed = true;
      }
      print_paged(_("Symbol %s is "), name);
      count++;
      const symbol_value &v = sym->ginfo.value;
      // Typedefs are looked through so that the length is that of the real type. A symbol without
      // a type is printed without a length.
      type_node *type = sym->type != nullptr ? type_resolve_typedef(sym->type) : nullptr;
      switch (sym->addr_class) {
        case LOC_CONST:
          print_paged(_("a constant with value %ld (0x%lx)"), long(v.ivalue),
                      static_cast<unsigned long>(v.ivalue));
          break;
        case LOC_CONST_BYTES:
          print_paged(_("constant bytes: "));
          for (unsigned i = 0; type != nullptr && i < type->length; i++)
            print_paged(" %02x", v.bytes[i]);
          break;
        case LOC_STATIC:
          print_paged(_("in static storage at address "));
          print_paged("%s", address_hex_string_unpadded(v.address));
          break;
        case LOC_REGISTER:
          print_paged(_("a local variable in register $%s"), register_text(int(v.ivalue)));
          break;
        case LOC_ARG:
        case LOC_LOCAL_ARG:
          print_paged(_("an argument at stack/frame offset %ld"), long(v.ivalue));
          break;
        case LOC_LOCAL:
          print_paged(_("a local variable at frame offset %ld"), long(v.ivalue));
          break;
        case LOC_REF_ARG:
          print_paged(_("a reference argument at offset %ld"), long(v.ivalue));
          break;
        case LOC_REGPARM:
          print_paged(_("an argument in register $%s"), register_text(int(v.ivalue)));
          break;
        case LOC_REGPARM_ADDR:
          print_paged(_("the address of an argument, in register $%s"),
                      register_text(int(v.ivalue)));
          break;
        case LOC_TYPEDEF:
          print_paged(_("a typedef.\n"));
          // The text above ends its own line, so this skips the ", length" part after the switch.
          // The symbol still counts.
          continue;
        case LOC_LABEL:
          print_paged(_("a label at address "));
          print_paged("%s", address_hex_string_unpadded(v.address));
          break;
        case LOC_BLOCK:
          print_paged(_("a function at address "));
          print_paged("%s", address_hex_string_unpadded(v.block->start));
          break;
        case LOC_BASEREG:
          print_paged(_("a variable at offset %ld from register $%s"), long(v.ivalue),
                      register_text(sym->basereg));
          break;
        case LOC_BASEREG_ARG:
          print_paged(_("an argument at offset %ld from register $%s"), long(v.ivalue),
                      register_text(sym->basereg));
          break;
        case LOC_UNRESOLVED: {
          // The symbol has no address of its own, so its linkage name is looked up among the
          // minimal symbols.
          msymbol *m = msymbol_lookup_by_name(sym->ginfo.name, nullptr, nullptr);
          if (m == nullptr) {
            print_paged(_("Unresolved Static"));
          } else {
            print_paged(_("static storage at address "));
            print_paged("%s", address_hex_string_unpadded(m->ginfo.value.address));
          }
          break;
        }
        case LOC_OPTIMIZED_OUT:
          print_paged(_("optimized out.\n"));
          continue;
        case LOC_COMPUTED:
        case LOC_COMPUTED_ARG:
          // Symbols placed by a location expression describe themselves.
          sym->location_ops->describe(sym, brix_stdout);
          break;
        default:
          print_paged(_("a bogus symbol, class %d.\n"), sym->addr_class);
          // Takes back the increment above, so symbols of an unknown class do not count as
          // contents of the scope.
          count--;
          continue;
      }
      if (type != nullptr)
        print_paged(_(", length %d.\n"), int(type->length));
    }
    // The function's outermost block is listed too, and then the walk ends, which keeps file-level
    // and global symbols out.
    if (b->function != nullptr)
      break;
  }
  if (count <= 0)
    print_paged(_("Scope for %s contains no locals or arguments.\n"), text.c_str());
  run_cleanups_to(mark);
}

}  // namespace

// Classifies one action line for the tracepoint T. A line refused with a warning returns
// ACTION_BAD and can be typed again, while report_error leaves the caller as well and makes
// actions_command discard the list. A valid while-stepping line also stores its count in T.
int action_line_check(const char *line, tracepoint *t) {
  const char *p = skip_white(line);
  // Blank lines are refused without a message, so they are not stored.
  if (*p == '\0')
    return ACTION_BAD;
  // Kept as an ordinary line, and tested before the lookup, which would warn about it.
  if (*p == '#')
    return ACTION_ORDINARY;
  command_element *c = action_command(p, true);
  if (c == nullptr)
    return ACTION_BAD;
  if (is_collect(c)) {
    const char *cursor = skip_white(p + std::strcspn(p, " \t"));
    while (*cursor != '\0') {
      cursor = skip_white(cursor);
      // These names stand for groups of registers or variables and are not expressions, so they
      // skip the parser.
      if (special_item(cursor, "reg") || special_item(cursor, "arg") || special_item(cursor, "loc")) {
        skip_item(&cursor);
        continue;
      }
      // Names are resolved in the block around the tracepoint's address, not where the program is
      // stopped now. The cursor comes back at the comma or the end of the text.
      expr_record *e = expression_parse_partial(&cursor, block_at_pc(t->address), 1);
      cleanup_entry *mark = push_cleanup(free_expression_cleanup, e);
      // Looks at the first operation alone, so the warnings below concern items that are a plain
      // variable; the symbol then sits in element 2.
      if (e->elements[0].opcode == OP_VAR_VALUE) {
        symbol *sym = e->elements[2].sym;
        const char *name = symbol_display_name(&sym->ginfo);
        if (sym->addr_class == LOC_CONST) {
          report_warning(_("constant %s (value %ld) will not be collected."), name,
                         long(sym->ginfo.value.ivalue));
          run_cleanups_to(mark);
          return ACTION_BAD;
        }
        if (sym->addr_class == LOC_OPTIMIZED_OUT) {
          report_warning(_("%s is optimized away and cannot be collected."), name);
          run_cleanups_to(mark);
          return ACTION_BAD;
        }
      }
      // A trial run whose result is thrown away: an item that cannot be compiled or is too large
      // is reported while the user types it, and not first when actions_encode does the real work.
      agent_expr_buf *ax = compile_trace_expression(t->address, e);
      push_cleanup(free_agent_cleanup, ax);
      check_agent_expression(ax);
      // Frees both the agent expression and the parsed one, as MARK lies below the two.
      run_cleanups_to(mark);
      cursor = skip_white(cursor);
      if (*cursor == ',')
        cursor++;
    }
    return ACTION_ORDINARY;
  }
  if (is_while_stepping(c)) {
    const char *rest = skip_white(p + std::strcspn(p, " \t"));
    char *end = nullptr;
    // Base 0 accepts the C notations, so "0x10" means 16 steps. A missing number leaves END at
    // REST and is refused together with a count of zero.
    long count = std::strtol(rest, &end, 0);
    if (end == rest || count == 0) {
      report_warning(_("'%s': bad step-count; command ignored."), p);
      return ACTION_BAD;
    }
    t->stepping_count = int(count);
    return ACTION_STEPPING;
  }
  if (is_end(c))
    return ACTION_END;
  // Reached by real commands that have no place in an action list, for example "passcount 3".
  std::string word(p, std::strcspn(p, " \t"));
  report_warning(_("'%s' is not a supported tracepoint action."), word.c_str());
  return ACTION_BAD;
}

// Puts tracing back to its starting state: no tracepoints, numbering from 1, and no frame or
// tracepoint selected.
void tracepoints_reset() {
  // Ends because delete_tracepoint takes the head off the chain on each pass.
  while (tracepoint_chain != nullptr)
    delete_tracepoint(tracepoint_chain);
  tracepoint_count = 0;
  traceframe_number = tracepoint_number = -1;
  trace_running = 0;
}

void trace_register_commands() {
  // The convenience variables get values now, so that they can be read before any tracepoint
  // exists; trace_command replaces this 0 with real numbers.
  convenience_var_set_integer("tpnum", builtin_type_int, 0);
  convenience_var_set_integer("trace_frame", builtin_type_int, -1);
  convenience_var_set_integer("tracepoint", builtin_type_int, -1);
  convenience_var_set_integer("trace_line", builtin_type_int, -1);

  register_command("tracepoints", class_tracepoints, nullptr,
                   "Tracing of program execution without stopping the program.", &top_list);
  command_element *c = register_top_command(
      "trace", class_tracepoints, trace_command,
      "Set a tracepoint at a specified line or function or address.\nArgument may be a line "
      "number, function name, or '*' plus an address.\nFor a line number or function, trace at "
      "the start of its code.\nIf an address is specified, trace at that exact address.\n\nDo "
      "\"help tracepoints\" for info on other tracepoint commands.");
  attach_command_completer(c, complete_location);
  // Explicit aliases fix what these short forms mean, whatever other commands begin with the same
  // letters.
  for (const char *alias : {"tp", "tr", "tra", "trac"})
    register_top_alias(alias, "trace", class_tracepoints, 1);
  register_info_command("tracepoints", tracepoints_info,
                        "Status of tracepoints, or tracepoint number NUMBER.\nConvenience variable "
                        "\"$tpnum\" contains the number of the\nlast tracepoint set.");
  register_info_alias("tp", "tracepoints", 1);
  // The same word is registered in three sublists, so "delete tracepoints", "disable tracepoints"
  // and "enable tracepoints" reach different handlers.
  register_command("tracepoints", class_tracepoints, delete_tracepoints,
                   "Delete specified tracepoints.\nArguments are tracepoint numbers, separated by "
                   "spaces.\nNo argument means delete all tracepoints.",
                   &delete_list);
  register_command("tracepoints", class_tracepoints, disable_tracepoints,
                   "Disable specified tracepoints.\nArguments are tracepoint numbers, separated "
                   "by spaces.\nNo argument means disable all tracepoints.",
                   &disable_list);
  register_command("tracepoints", class_tracepoints, enable_tracepoints,
                   "Enable specified tracepoints.\nArguments are tracepoint numbers, separated by "
                   "spaces.\nNo argument means enable all tracepoints.",
                   &enable_list);
  register_top_command("passcount", class_tracepoints, passcount_command,
                       "Set the passcount for a tracepoint.\nThe trace will end when the "
                       "tracepoint has been passed 'count' times.\nUsage: passcount COUNT TPNUM, "
                       "where TPNUM may also be \"all\";\nif TPNUM is omitted, passcount refers "
                       "to the last tracepoint defined.");
  register_top_command("actions", class_tracepoints, actions_command,
                       "Specify the actions to be taken at a tracepoint.\nTracepoint actions may "
                       "include collecting of specified data, \nsingle-stepping, or "
                       "enabling/disabling other tracepoints, \ndepending on target's "
                       "capabilities.");
  // Registered at top level although it cannot run there: action_command searches this list, and
  // the entry also gives the word its help text.
  register_top_command("collect", class_tracepoints, collect_pseudo_command,
                       "Specify one or more data items to be collected at a tracepoint.\nAccepts "
                       "a comma-separated list of (one or more) expressions.  BRIX will\ncollect "
                       "all data (variables, registers) referenced by that expression.\nAlso "
                       "accepts the following special arguments:\n    $regs   -- all "
                       "registers.\n    $args   -- all function arguments.\n    $locals -- all "
                       "variables local to the block/function scope.\nNote: this command can "
                       "only be used in a tracepoint \"actions\" list.");
  register_top_command("while-stepping", class_tracepoints, while_stepping_pseudo_command,
                       "Specify single-stepping behavior at a tracepoint.\nArgument is number of "
                       "instructions to trace in single-step mode\nfollowing the tracepoint.  "
                       "This command is normally followed by\none or more \"collect\" commands, "
                       "to specify what to collect\nwhile single-stepping.\n\nNote: this "
                       "command can only be used in a tracepoint \"actions\" list.");
  // The short forms work inside action lists because lines are classified by the command's
  // function.
  register_top_alias("ws", "while-stepping", class_tracepoints, 0);
  register_top_alias("stepping", "while-stepping", class_tracepoints, 0);
  register_top_command("end", class_tracepoints, end_pseudo_command,
                       "Ends a list of commands or actions.\nSeveral BRIX commands allow you to "
                       "enter a list of commands or actions.\nEntering \"end\" on a line by "
                       "itself is the normal way to terminate\nsuch a list.\n\nNote: the "
                       "\"end\" command cannot be used at the brix prompt.");

  trace_register_experiment_commands();

  c = register_top_command("save-tracepoints", class_tracepoints, save_tracepoints_command,
                           "Save current tracepoint definitions as a script.\nUse the 'source' "
                           "command in another debug session to restore them.");
  attach_command_completer(c, complete_filename);
  c = register_info_command("scope", scope_command, "List the variables local to a scope");
  attach_command_completer(c, complete_location);
}
