// Tracepoints and trace experiments: defining tracepoints and their action
// lists, turning an action list into a register mask, memory ranges and
// agent expressions and those into the text items of the definition
// packets, and the experiment on the board: download and start, stop,
// status, selecting recorded frames and printing what a frame collected.
#include "brix/remote/tracepoint.h"

#include <readline/tilde.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
#include "brix/pager.h"
#include "brix/remote/ax.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Defines tracepoints, checks and encodes their action lists, and drives the trace run on the
// board. trace_command appends records to one chain; actions_command attaches action lines after
// action_line_check has tried them out. At tstart_command, actions_encode reads those lines again,
// gathers registers, ranges and agent code into two plans and hands back the items to send. The
// tfind handlers meet in tfind_send, which sets the selected frame and tracepoint numbers that
// tdump_command depends on. Saving writes the chain out as commands, and scope_command lists the
// symbols around a location without using the chain.
tracepoint *tracepoint_chain;

namespace {

// The last number handed out. Deleting a tracepoint does not lower it, so numbers are not reused
// until tracepoints_reset sets it back to 0.
int tracepoint_count;
int traceframe_number = -1;
// -1 while no recorded frame is selected; tfind_tracepoint and tdump_command test for that before
// using it as a tracepoint's number.
int tracepoint_number = -1;
// The debugger's own view of whether the board is collecting: set after an accepted start, cleared
// after an accepted stop and refreshed by tstatus_command.
int trace_running;
source_location traceframe_location;

// Counts bytes of agent code in check_agent_expression but characters of packet text in
// collection_plan_to_text. Code takes two hex digits a byte, so an accepted expression of 100
// bytes needs 210 characters and gets an item to itself.
constexpr int max_agent_expr_len = 184;
constexpr int max_stack_height = 20;

command_element *tfind_list;

// The pseudo-commands that make action lines recognisable.
void collect_pseudo_command(char *, int) {
  // Typing the command at the prompt lands here and fails. In an action list the function is not
  // run; is_collect uses it to recognise the command, whatever abbreviation was typed.
  report_error(_("This command can only be used in a tracepoint actions list."));
}
void while_stepping_pseudo_command(char *, int) {
  report_error(_("This command can only be used in a tracepoint actions list."));
}
void end_pseudo_command(char *, int) {
  report_error(_("This command cannot be used at the top level."));
}

const char *skip_white(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

// The copy belongs to the record it is stored in; delete_tracepoint and free_actions give such
// copies back with checked_free.
char *copy_text(const char *text) { return pool_copy_string(nullptr, text); }

// Addresses in packets and listings: eight lower-case digits at least.
std::string address_text(jorb_vma address) {
  char text[24];
  // The width is a minimum: 0x1000 becomes 00001000, while a larger address takes up to 16 digits,
  // which still fits in text with its terminator.
  std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(address));
  return text;
}

// Skips blanks at *CURSOR; the character reached.
char skip_white_mut(char **cursor) {
  while (**cursor == ' ' || **cursor == '\t')
    (*cursor)++;
  return **cursor;
}

void set_traceframe_number(int n) {
  // The number and $trace_frame are written together, so scripts and the tfind handlers work from
  // the same value.
  traceframe_number = n;
  convenience_var_set_integer("trace_frame", builtin_type_int, n);
}
void set_tracepoint_number(int n) {
  tracepoint_number = n;
  convenience_var_set_integer("tracepoint", builtin_type_int, n);
}
// A character array holding TEXT, or a null character pointer for none.
void set_name_variable(const char *name, const char *text) {
  value_record *value;
  if (text != nullptr) {
    // Held by the debugger: nothing is written to the board.
    int length = int(std::strlen(text));
    // The index range ends at length - 1, so "foo.c" gives 0 to 4 and five bytes; no terminating
    // zero is stored.
    type_node *range = type_make_range(nullptr, builtin_type_int, 0, length - 1);
    value = value_allocate(type_make_array(nullptr, builtin_type_char, range));
    std::memcpy(value_contents_raw(value), text, std::size_t(length));
  } else {
    value = value_from_integer(type_pointer_to(builtin_type_char), 0);
  }
  convenience_var_set(convenience_var_lookup(name), value);
}

// Sets the remembered location and the three variables derived from it. Clearing skips both
// lookups, so the pc passed with it has no effect; a missing function or file is published as a
// null pointer.
void set_traceframe_context(jorb_vma pc, bool clear) {
  if (clear)
    source_location_clear(&traceframe_location);
  else
    traceframe_location = line_at_pc(pc, 0);
  symbol *function = clear ? nullptr : function_symbol_for_pc(pc);
  symtab *file = traceframe_location.symtab;
  int line = traceframe_location.line > 0 ? traceframe_location.line : -1;
  convenience_var_set_integer("trace_line", builtin_type_int, line);
  set_name_variable("trace_func", function != nullptr ? symbol_display_name(&function->ginfo)
                                                      : nullptr);
  set_name_variable("trace_file", file != nullptr ? file->filename : nullptr);
}

// The command an action line starts with, or NULL (with the warning given).
command_element *action_command(const char *line, bool warn) {
  // The lookup takes a pointer it can advance, so it gets a local one and the caller's line
  // pointer stays where it was.
  char *cursor = const_cast<char *>(line);
  command_element *c = find_command_quiet(&cursor, top_list, nullptr, 1);
  if (c == nullptr || c == CMD_LIST_AMBIGUOUS) {
    if (warn) {
      // Cut at the first blank or comma, so the warning quotes the command word without its
      // arguments.
      std::string word(line, std::size_t(std::strcspn(line, " \t,")));
      report_warning(_("'%s' is not an action that I know, or is ambiguous."), word.c_str());
    }
    return nullptr;
  }
  return c;
}

bool is_collect(command_element *c) { return command_function_is(c, collect_pseudo_command); }
bool is_while_stepping(command_element *c) {
  return command_function_is(c, while_stepping_pseudo_command);
}
bool is_end(command_element *c) { return command_function_is(c, end_pseudo_command); }

// "$reg", "$arg" or "$loc" in any case: the special collect items.
bool special_item(const char *p, const char *name) {
  // Three letters after the '$' are compared, so the documented $regs, $args and $locals match,
  // and so does any longer name with the same start.
  return p[0] == '$' && strncasecmp(p + 1, name, 3) == 0;
}

void free_expression_cleanup(void *e) { expression_free(static_cast<expr_record *>(e)); }
void free_agent_cleanup(void *x) { agent_expr_free(static_cast<agent_expr_buf *>(x)); }

// The checks every collected expression passes.
void check_agent_expression(agent_expr_buf *ax) {
  if (ax->len > max_agent_expr_len)
    report_error(_("expression too complicated, try simplifying"));
  agent_expr_report report{};
  ax_analyse(ax, &report);
  // The stack heights are judged only for code in which the analysis found no defect, so this test
  // stays ahead of the two below.
  if (report.defect != AX_NO_DEFECT)
    report_error(_("malformed expression"));
  if (report.bottom_height < 0)
    report_error(_("brix: Internal error: expression has min height < 0"));
  if (report.top_height > max_stack_height)
    report_error(_("expression too complicated, try simplifying"));
}

// --- Tracepoint records ----------------------------------------------------------------

void free_actions(tracepoint *t) {
  for (action_entry *a = t->actions; a != nullptr;) {
    // The successor is read before the entry is freed. The head ends up null, which is how
    // tstart_command and the listing recognise a tracepoint without actions.
    action_entry *next = a->next;
    checked_free(a->action);
    checked_free(a);
    a = next;
  }
  t->actions = nullptr;
}

void delete_tracepoint(tracepoint *t) {
  // Walking with a pointer to the link lets the first record be unlinked in the same way as a
  // later one.
  for (tracepoint **p = &tracepoint_chain; *p != nullptr; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  // The event goes out when the record has left the chain but is still allocated, since its number
  // is read here.
  tracepoint_delete_event(t->number);
  checked_free(t->location_text);
  checked_free(t->file_name);
  free_actions(t);
  checked_free(t);
}

tracepoint *last_tracepoint() {
  // Stays null for an empty chain. trace_command tests for that case beforehand, and
  // tracepoint_from_argument passes the null on to its caller.
  tracepoint *last = nullptr;
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
    last = t;
  return last;
}

void trace_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("trace command requires an argument"));
  if (verbose_enabled && from_tty)
    print_paged(_("TRACE %s\n"), arguments);
  char *cursor = arguments;
  char **canonical = nullptr;
  // One argument can resolve to several locations, and each becomes a tracepoint. The decoder
  // moves the cursor past the text it used and may fill canonical, whose entries run parallel to
  // found.items.
  location_list found = linespec_decode(&cursor, 1, nullptr, 0, &canonical);
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  for (int i = 0; i < found.count; i++) {
    source_location *where = &found.items[i];
    // Has to come before the address is copied, as the location may so far be known by its line
    // alone.
    sal_resolve_pc(where);
    // Zeroed memory supplies the defaults: no pass limit, no stepping, no actions and a null next
    // link, so the record can go straight to the end of the chain.
    auto *t = static_cast<tracepoint *>(checked_calloc(1, sizeof(tracepoint)));
    t->address = where->pc;
    t->line = where->line;
    t->section = where->section;
    if (where->symtab != nullptr && where->symtab->filename != nullptr)
      t->file_name = copy_text(where->symtab->filename);
    t->enabled = 1;
    t->language = current_language->lang_number;
    t->number_radix = input_radix;
    if (tracepoint_chain == nullptr)
      tracepoint_chain = t;
    else
      last_tracepoint()->next = t;
    // Numbers start at 1 because the counter is raised before use; tracepoint_from_argument relies
    // on that when it refuses 0 and below.
    t->number = ++tracepoint_count;
    convenience_var_set_integer("tpnum", builtin_type_int, tracepoint_count);
    tracepoint_create_event(t->number);
    // Keeps a text that names the location, which save_tracepoints_command writes out later.
    // Without a canonical form, the part of the argument that the decoder consumed is used.
    if (canonical != nullptr && canonical[i] != nullptr)
      t->location_text = copy_text(canonical[i]);
    else
      t->location_text = copy_text(std::string(arguments, cursor).c_str());
    print_paged(_("Tracepoint %d"), t->number);
    if (print_address_setting || t->file_name == nullptr)
      print_paged(" at %s", address_hex_string_unpadded(t->address));
    if (t->file_name != nullptr)
      print_paged(_(": file %s, line %d."), t->file_name, t->line);
    print_paged("\n");
  }
  // The canonical strings were copied above, so the strings and their array are released here;
  // found.items is left to the cleanup.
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
  // -1 stands for "no filter", which cannot clash with a tracepoint because their numbers are
  // positive.
  int wanted = -1;
  if (arguments != nullptr && *arguments != '\0')
    wanted = int(eval_text_as_integer(arguments));
  bool any = false;
  bool wide = brixarch_addr_bit(current_brixarch) > 32;
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    if (wanted != -1 && t->number != wanted)
      continue;
    // The heading waits for the first match, so asking for a number that does not exist prints
    // just the message at the end.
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
      // The wrap indent follows the columns in use: 27, plus the 19 or 11 characters of the
      // Address heading. That is 46 with wide addresses, 38 with narrow ones and 27 when addresses
      // are switched off.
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
  // The null test comes before the blanks are skipped, so a command typed without arguments is
  // handled here. With optional set the result can still be null, namely when no tracepoint
  // exists.
  if (*cursor == nullptr || skip_white_mut(cursor) == '\0') {
    if (optional)
      return last_tracepoint();
    raise_missing_argument(_("tracepoint number"));
  }
  char *start = *cursor;
  int number = breakpoint_number_parse(cursor);
  if (number <= 0) {
    // An unmoved cursor means that nothing could be read as a number. If it moved and the value is
    // still 0 or less, the text is reported as a reference to a previous tracepoint that is not
    // there.
    if (start == *cursor)
      print_paged(_("bad tracepoint number at or near '%s'\n"), start);
    else
      print_paged(_("Tracepoint argument missing and no previous tracepoint\n"));
    return nullptr;
  }
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
    if (t->number == number)
      return t;
  print_paged(_("No tracepoint number %d.\n"), number);
  return nullptr;
}

// Tells change_tracepoints what to do, so the three commands share one way of reading their
// arguments.
enum class change { enable, disable, remove };

void change_tracepoints(char *arguments, int from_tty, change what) {
  // An empty input line would otherwise repeat the command, deletion included.
  suppress_command_repeat();
  auto apply = [&](tracepoint *t) {
    switch (what) {
      case change::enable:
      case change::disable:
        t->enabled = what == change::enable;
        tracepoint_modify_event(t->number);
        break;
      case change::remove:
        delete_tracepoint(t);
        break;
    }
  };
  if (arguments == nullptr || *arguments == '\0') {
    // Deleting the whole chain asks first, but just for a typed command with something to delete;
    // scripts are not held up.
    if (what == change::remove && from_tty && tracepoint_chain != nullptr &&
        !ask_yes_no(_("Delete all tracepoints? ")))
      return;
    for (tracepoint *t = tracepoint_chain; t != nullptr;) {
      // apply may free t, so the link has to be read first.
      tracepoint *next = t->next;
      apply(t);
      t = next;
    }
    return;
  }
  char *cursor = arguments;
  while (skip_white_mut(&cursor) != '\0') {
    char *before = cursor;
    if (tracepoint *t = tracepoint_from_argument(&cursor, false))
      apply(t);
    // If nothing was consumed, the next round would fail in the same way for ever. When text was
    // consumed the loop goes on: with no tracepoint 99, "1 99 2" reports 99 and still handles 1
    // and 2.
    if (cursor == before)
      break;
  }
}

void enable_tracepoints(char *a, int f) { change_tracepoints(a, f, change::enable); }
void disable_tracepoints(char *a, int f) { change_tracepoints(a, f, change::disable); }
void delete_tracepoints(char *a, int f) { change_tracepoints(a, f, change::remove); }

void passcount_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("passcount command requires an argument (count + optional TP num)"));
  char *cursor = arguments;
  // strtol leaves the cursor behind the digits: "5 3" gives a count of 5 and leaves "3" to be read
  // as the tracepoint.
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
    if (skip_white_mut(&cursor) != '\0')
      report_error(_("Junk at end of arguments."));
    for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next)
      set(t);
    return;
  }
  // The body runs before the test so that "passcount 5" reaches tracepoint_from_argument with
  // nothing left and gets the last tracepoint. The cursor does not move then, which ends the loop.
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

void actions_command(char *arguments, int from_tty) {
  char *cursor = arguments;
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
  // The old list and step count go before the first line is read, so the command replaces a list
  // and does not extend it. Input that ends at once leaves the tracepoint without actions.
  free_actions(t);
  t->stepping_count = 0;
  // Raised while lines are read and lowered again behind the loop; a new way out of the loop has
  // to reach that line too.
  immediate_quit_count++;
  // Covers the half-entered list while lines are being read. After a normal end the cleanup is
  // dropped without running, because the tracepoint keeps the list.
  cleanup_entry *mark = push_cleanup(free_action_list_cleanup, t);
  // Points at the link to fill next, first the list head and then the newest entry's next, so
  // entries keep the typed order without a walk.
  action_entry **tail = &t->actions;
  bool stepping = false;
  for (;;) {
    bool prompting = (command_input == stdin && stdin_is_terminal()) ||
                     (command_input == nullptr && line_reading_hook != nullptr);
    char *line = read_command_line(prompting ? (stepping ? "  > " : "> ") : nullptr, 0, "actions");
    // The end of input ends the list as "end" would.
    if (line == nullptr)
      break;
    // The check also stores a step count in t when the line is a while-stepping one. A rejected
    // line is not stored, and reading goes on with the next.
    int kind = action_line_check(line, t);
    if (kind == ACTION_BAD)
      continue;
    auto *entry = static_cast<action_entry *>(checked_calloc(1, sizeof(action_entry)));
    entry->action = copy_text(line);
    *tail = entry;
    tail = &entry->next;
    if (kind == ACTION_STEPPING) {
      if (stepping)
        report_warning(_("Already processing 'while-stepping'"));
      stepping = true;
    } else if (kind == ACTION_END) {
      // One "end" closes the stepping block and another the list: "while-stepping 5", "collect x",
      // "end", "end" makes four entries. An "end" that is the sole entry is freed, so a null list
      // goes on meaning "no actions".
      if (!stepping) {
        if (t->actions == entry)
          free_actions(t);
        break;
      }
      stepping = false;
    }
  }
  immediate_quit_count--;
  drop_cleanups_to(mark);
}

// --- Collection lists -------------------------------------------------------------------

struct mem_range {
  int type;  // -1: an absolute address; else the base register's number
  jorb_vma start;
  // One past the last byte, so the length is end - start. Both count from the base register's
  // value when type names a register.
  jorb_vma end;
};

// What one set of action lines asks for, before it becomes text. The plan owns its agent
// expressions, which clear_collection_list frees, so a pointer must not sit in two plans.
struct collection_plan {
  unsigned char register_bits[8];
  std::vector<mem_range> memranges;
  std::vector<agent_expr_buf *> aexprs;
};

// One plan for the tracepoint itself and one for stepped frames. They are shared between calls, so
// actions_encode clears both on entry in case an error cut the last use short.
collection_plan tracepoint_list, stepping_list;

void clear_collection_list(collection_plan *list) {
  std::memset(list->register_bits, 0, sizeof list->register_bits);
  list->memranges.clear();
  for (agent_expr_buf *ax : list->aexprs)
    agent_expr_free(ax);
  list->aexprs.clear();
}

void collection_add_register(collection_plan *list, int regnum) {
  if (verbose_enabled)
    print_paged("collect register %d\n", regnum);
  if (regnum >= 64)
    report_error(_("Internal: register number %d too large for tracepoint"), regnum);
  // Register n is bit n % 8 of byte n / 8: register 10 sets 0x04 in byte 1. The mask has eight
  // bytes, which is why 64 and above is refused first.
  list->register_bits[regnum / 8] |= static_cast<unsigned char>(1 << (regnum % 8));
}

void collection_add_range(collection_plan *list, int type, jorb_vma start, long length) {
  if (verbose_enabled)
    print_paged("(%d,%08lx,%ld)\n", type, static_cast<unsigned long>(start), length);
  // Turns start and length into start and end: 4 bytes at 0x2000 are stored as 0x2000 to 0x2004.
  list->memranges.push_back({type, start, jorb_vma(start + jorb_vma(length))});
  // A range relative to a register means nothing without that register's value, so the register is
  // collected with it.
  if (type != -1)
    collection_add_register(list, type);
}

// Turns one symbol into registers or a memory range, depending on how it is stored. Classes it
// cannot handle print a message and add nothing, so the rest of the collect line still goes
// through.
void collection_add_symbol(collection_plan *list, symbol *sym, int frame_regnum,
                           std::int64_t frame_offset) {
  long length = long(type_resolve_typedef(sym->type)->length);
  const char *name = symbol_display_name(&sym->ginfo);
  std::int64_t offset;
  switch (sym->addr_class) {
    case LOC_CONST:
      print_paged(_("constant %s (value %ld) will not be collected.\n"), name,
                  long(sym->ginfo.value.ivalue));
      break;
    case LOC_STATIC:
      if (verbose_enabled)
        print_paged("LOC_STATIC %s: collect %ld bytes at %s.\n", name, length,
                    address_hex_string_unpadded(sym->ginfo.value.address));
      collection_add_range(list, -1, sym->ginfo.value.address, length);
      break;
    case LOC_REGISTER:
    case LOC_REGPARM: {
      int regnum = int(sym->ginfo.value.ivalue);
      if (verbose_enabled)
        print_paged("LOC_REG[parm] %s: ", name);
      collection_add_register(list, regnum);
      // A floating value longer than its register continues in the next.
      if (type_code_of(type_resolve_typedef(sym->type)) == TYPE_CODE_FLT &&
          length > register_size(current_brixarch, regnum))
        collection_add_register(list, regnum + 1);
      break;
    }
    case LOC_REF_ARG:
      print_paged("Sorry, don't know how to do LOC_REF_ARG yet.\n");
      print_paged("       (will not collect %s)\n", name);
      break;
    case LOC_ARG:
    case LOC_LOCAL:
    case LOC_LOCAL_ARG:
      // The symbol's offset counts from the frame, the range's from the register. With a
      // frame_offset of 8, a symbol at -12 starts 4 bytes below the register's value.
      offset = frame_offset + sym->ginfo.value.ivalue;
      if (verbose_enabled)
        print_paged("LOC_LOCAL %s: Collect %ld bytes at offset %08lx from frame ptr reg %d\n",
                    name, length, static_cast<unsigned long>(offset), frame_regnum);
      collection_add_range(list, frame_regnum, jorb_vma(offset), length);
      break;
    case LOC_REGPARM_ADDR: {
      int regnum = int(sym->ginfo.value.ivalue);
      if (verbose_enabled)
        print_paged("LOC_REGPARM_ADDR %s: Collect %ld bytes at offset %08lx from reg %d\n", name,
                    length, 0ul, regnum);
      // The register holds the argument's address, so the range starts at offset 0 from it, and
      // the call collects the register too.
      collection_add_range(list, regnum, 0, length);
      break;
    }
    case LOC_BASEREG:
    case LOC_BASEREG_ARG:
      offset = sym->ginfo.value.ivalue;
      if (verbose_enabled)
        print_paged("LOC_BASEREG %s: collect %ld bytes at offset %08lx from basereg %d\n", name,
                    length, static_cast<unsigned long>(offset), sym->basereg);
      collection_add_range(list, sym->basereg, jorb_vma(offset), length);
      break;
    case LOC_UNRESOLVED:
      print_paged("Don't know LOC_UNRESOLVED %s\n", name);
      break;
    case LOC_OPTIMIZED_OUT:
      print_paged("%s has been optimized out of existence.\n", name);
      break;
    default:
      print_paged("%s: don't know symbol class %d\n", name, sym->addr_class);
      break;
  }
}

void collection_add_locals(collection_plan *list, jorb_vma pc, int frame_regnum,
                           std::int64_t frame_offset, bool arguments) {
  bool any = false;
  // Works outward from the innermost block and stops after the one that belongs to a function, so
  // file-level symbols stay out. An outer variable hidden by an inner one of the same name is
  // collected as well.
  for (block *b = block_at_pc(pc); b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      bool is_argument;
      switch (sym->addr_class) {
        case LOC_LOCAL:
        case LOC_STATIC:
        case LOC_REGISTER:
        case LOC_BASEREG:
          is_argument = false;
          break;
        case LOC_ARG:
        case LOC_LOCAL_ARG:
        case LOC_REF_ARG:
        case LOC_REGPARM:
        case LOC_REGPARM_ADDR:
        case LOC_BASEREG_ARG:
          is_argument = true;
          break;
        // Other classes are warned about and then counted as locals: for $args they are skipped,
        // for $locals they go on to collection_add_symbol.
        default:
          report_warning(_("don't know how to trace local symbol %s"),
                         symbol_display_name(&sym->ginfo));
          is_argument = false;
          break;
      }
      if (is_argument != arguments)
        continue;
      any = true;
      collection_add_symbol(list, sym, frame_regnum, frame_offset);
    }
    if (b->function != nullptr)
      break;
  }
  if (!any)
    report_warning(_("No %s found in scope."), arguments ? "args" : "locals");
}

// Joins neighbouring ranges that have the same base, so fewer of them are sent. The sort brings
// equal bases together first, and each range is then compared just with the last one kept.
void sort_and_merge(collection_plan *list) {
  std::vector<mem_range> &r = list->memranges;
  std::sort(r.begin(), r.end(), [](const mem_range &a, const mem_range &b) {
    if (a.type != b.type)
      return a.type < b.type;
    if (a.type == 0)
      return a.start < b.start;
    return std::int64_t(a.start) < std::int64_t(b.start);
  });
  std::vector<mem_range> kept;
  for (const mem_range &m : r) {
    // Gaps of up to 16 bytes are closed, at the price of some bytes nobody asked for. Absolute
    // ranges 0x1000-0x1004 and 0x1010-0x1014 become 0x1000-0x1014, since 0x1010 is not above
    // 0x1004 + 16.
    if (!kept.empty() && kept.back().type == m.type && m.start <= kept.back().end + 16) {
      // A range that lies inside the last one ends earlier, so the larger end has to win.
      kept.back().end = std::max(kept.back().end, m.end);
      continue;
    }
    kept.push_back(m);
  }
  r = kept;
}

std::vector<std::string> collection_plan_to_text(const collection_plan *list) {
  std::vector<std::string> items;
  std::string item;
  char text[64];
  // Finds the highest byte with a register in it, so leading zero bytes are not sent. The search
  // stops at byte 0, which can be empty too; no register item is written then.
  int top = 7;
  while (top > 0 && list->register_bits[top] == 0)
    top--;
  if (list->register_bits[top] != 0) {
    item = "R";
    if (verbose_enabled)
      print_paged("\nCollecting registers (mask): 0x");
    // The highest byte goes first: registers 0 and 9 set 01 in byte 0 and 02 in byte 1 and give
    // "R0201".
    for (int i = top; i >= 0; i--) {
      std::snprintf(text, sizeof text, "%02X", list->register_bits[i]);
      item += text;
      if (verbose_enabled)
        print_paged("%s", text);
    }
    if (verbose_enabled)
      print_paged("\n");
  }
  if (!list->memranges.empty() && verbose_enabled)
    print_paged("Collecting memranges: \n");
  for (const mem_range &m : list->memranges) {
    if (verbose_enabled)
      print_paged("(%d, %s, %ld)\n", m.type, address_hex_string_unpadded(m.start), long(m.end - m.start));
    // A range with eight digits each for base, start and length takes 1 + 8 + 1 + 8 + 1 + 8 = 27
    // characters. An item of up to 157 can take one more and stay within 184; a longer one is
    // closed first.
    if (item.size() > std::size_t(max_agent_expr_len - 27)) {
      items.push_back(item);
      item.clear();
    }
    // An absolute range has type -1, which prints as FFFFFFFF: 4 bytes at 0x2000 give
    // "MFFFFFFFF,00002000,4". Further ranges are appended without a separator.
    std::snprintf(text, sizeof text, "M%X,%08lx,%lX", unsigned(m.type),
                  static_cast<unsigned long>(m.start), static_cast<unsigned long>(m.end - m.start));
    item += text;
  }
  for (const agent_expr_buf *ax : list->aexprs) {
    // The 10 covers the 'X', eight length digits and the comma, and the code adds two digits a
    // byte. Code of 20 bytes needs 50 characters, so it still joins an item of up to 134. The
    // inner test avoids storing an empty item when the code alone is over the limit.
    if (item.size() + 10 + 2 * std::size_t(ax->len) > std::size_t(max_agent_expr_len)) {
      if (!item.empty())
        items.push_back(item);
      item.clear();
    }
    std::snprintf(text, sizeof text, "X%08X,", unsigned(ax->len));
    item += text;
    for (int i = 0; i < ax->len; i++) {
      std::snprintf(text, sizeof text, "%02x", ax->buf[std::size_t(i)]);
      item += text;
    }
  }
  // The last item is still open when the loops end. A plan with nothing in it gives an empty list.
  if (!item.empty())
    items.push_back(item);
  return items;
}

// Walks T's action lines, calling FN with each "collect" line's items text
// and whether it belongs to the stepping frames.
template <typename Fn>
void walk_actions(tracepoint *t, Fn fn) {
  // Encoding and tdump both go through here, so they agree on which lines belong to the stepping
  // block. A line whose first word is not a known command raises an error.
  bool stepping = false;
  for (action_entry *a = t->actions; a != nullptr; a = a->next) {
    const char *line = skip_white(a->action);
    if (*line == '#' || *line == '\0')
      continue;
    command_element *c = action_command(line, false);
    if (c == nullptr)
      report_error(_("Bad action list item: %s"), line);
    if (is_while_stepping(c)) {
      stepping = true;
    } else if (is_end(c)) {
      // An "end" outside a stepping block closes the list, and nothing behind it is visited.
      if (!stepping)
        return;
      stepping = false;
    } else if (is_collect(c)) {
      // The command word is measured, not assumed, so an abbreviated "collect" works as well.
      const char *items = skip_white(line + std::strcspn(line, " \t"));
      fn(items, stepping);
    }
  }
}

// Moves *CURSOR past one comma-separated collect item and the comma.
void skip_item(const char **cursor) {
  *cursor += std::strcspn(*cursor, ",");
  if (**cursor == ',')
    (*cursor)++;
}

}  // namespace

// Tries out one typed line and tells actions_command how to treat it. Nothing is collected yet:
// expressions are parsed and compiled so that problems show up while the list is being typed. The
// one change made to t is the step count of a while-stepping line.
int action_line_check(const char *line, tracepoint *t) {
  const char *p = skip_white(line);
  if (*p == '\0')
    return ACTION_BAD;
  if (*p == '#')
    return ACTION_ORDINARY;
  command_element *c = action_command(p, true);
  if (c == nullptr)
    return ACTION_BAD;
  if (is_collect(c)) {
    const char *cursor = skip_white(p + std::strcspn(p, " \t"));
    while (*cursor != '\0') {
      cursor = skip_white(cursor);
      if (special_item(cursor, "reg") || special_item(cursor, "arg") || special_item(cursor, "loc")) {
        skip_item(&cursor);
        continue;
      }
      // Names are looked up in the block at the tracepoint's address, not in the frame selected
      // now. The cursor is moved behind the parsed text, and the comma is dealt with below.
      expr_record *e = expression_parse_partial(&cursor, block_at_pc(t->address), 1);
      cleanup_entry *mark = push_cleanup(free_expression_cleanup, e);
      // A lone variable is judged by its storage class before anything is compiled, because a
      // constant or an optimised-away variable has no storage to record.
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
      // A trial run: the code is checked and thrown away, and actions_encode compiles the
      // expression again for the board. Both cleanups were pushed from mark on, so one call below
      // frees code and expression.
      agent_expr_buf *ax = compile_trace_expression(t->address, e);
      push_cleanup(free_agent_cleanup, ax);
      check_agent_expression(ax);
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
    // Base 0 accepts 16, 0x10 and 020 for the same count. A missing number leaves end at rest and
    // is refused, like a count of 0, before t is changed.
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
  // Reached by commands that exist in the debugger but are none of collect, while-stepping and
  // end.
  std::string word(p, std::strcspn(p, " \t"));
  report_warning(_("'%s' is not a supported tracepoint action."), word.c_str());
  return ACTION_BAD;
}

// Reads the action lines of t again and returns packet items for the tracepoint itself and for
// stepped frames. The results are separate strings, so they outlast the shared plans, which are
// cleared at the end.
void actions_encode(tracepoint *t, std::vector<std::string> *main_items,
                    std::vector<std::string> *stepping_items) {
  clear_collection_list(&tracepoint_list);
  clear_collection_list(&stepping_list);
  main_items->clear();
  stepping_items->clear();
  int frame_regnum;
  std::int64_t frame_offset;
  // Finds the register and offset that frame-relative symbols are addressed from at this address.
  // One result serves the whole list, since the address does not change.
  brixarch_virtual_frame_pointer(current_brixarch, t->address, &frame_regnum, &frame_offset);
  walk_actions(t, [&](const char *cursor, bool stepping) {
    collection_plan *list = stepping ? &stepping_list : &tracepoint_list;
    // Skips blanks and tests for the end in one step. Each branch has to move the cursor past its
    // item, or the loop would not finish.
    while (*(cursor = skip_white(cursor)) != '\0') {
      if (special_item(cursor, "reg")) {
        for (int i = 0; i < brixarch_num_regs(current_brixarch); i++)
          collection_add_register(list, i);
        skip_item(&cursor);
        continue;
      }
      if (special_item(cursor, "arg") || special_item(cursor, "loc")) {
        collection_add_locals(list, t->address, frame_regnum, frame_offset,
                              special_item(cursor, "arg"));
        skip_item(&cursor);
        continue;
      }
      expr_record *e = expression_parse_partial(&cursor, block_at_pc(t->address), 1);
      cleanup_entry *mark = push_cleanup(free_expression_cleanup, e);
      int opcode = e->elements[0].opcode;
      // A symbol placed by a location expression has no fixed range: its
      // location compiles to an agent expression like any other.
      if (opcode == OP_VAR_VALUE && (e->elements[2].sym->addr_class == LOC_COMPUTED ||
                                     e->elements[2].sym->addr_class == LOC_COMPUTED_ARG))
        opcode = OP_NULL;
      switch (opcode) {
        case OP_VAR_VALUE:
          collection_add_symbol(list, e->elements[2].sym, frame_regnum, frame_offset);
          break;
        case OP_REGISTER:
          if (verbose_enabled)
            print_paged("OP_REGISTER: ");
          collection_add_register(list, int(e->elements[1].integer));
          break;
        // The address is worked out here, in the debugger, and sent as a fixed absolute range, so
        // it does not follow values that change while the program runs.
        case UNOP_MEMVAL: {
          value_record *v = expression_evaluate(e);
          collection_add_range(list, -1, jorb_vma(v->place.address + jorb_vma(v->byte_offset)),
                               long(type_resolve_typedef(v->type)->length));
          break;
        }
        default: {
          agent_expr_buf *ax = compile_trace_expression(t->address, e);
          cleanup_entry *inner = push_cleanup(free_agent_cleanup, ax);
          check_agent_expression(ax);
          agent_expr_report report{};
          ax_analyse(ax, &report);
          // Until here an error leaves ax to the cleanup. It has to be dropped before the plan
          // takes over the pointer, or run_cleanups_to(mark) would free code that the plan still
          // refers to.
          drop_cleanups_to(inner);
          list->aexprs.push_back(ax);
          // Registers the agent code needs are collected too. Bit i % 8 of byte i / 8 stands for
          // register i, the same layout as register_bits.
          for (int i = 0; i < int(report.register_mask.size()) * 8; i++)
            if (report.register_mask[std::size_t(i / 8)] >> (i % 8) & 1)
              collection_add_register(list, i);
          break;
        }
      }
      run_cleanups_to(mark);
      cursor = skip_white(cursor);
      if (*cursor == ',')
        cursor++;
    }
  });
  // Merging has to come before the conversion to text, which writes the ranges as it finds them.
  sort_and_merge(&tracepoint_list);
  sort_and_merge(&stepping_list);
  *main_items = collection_plan_to_text(&tracepoint_list);
  *stepping_items = collection_plan_to_text(&stepping_list);
  // The text items are all that is sent; the expressions are done with.
  clear_collection_list(&tracepoint_list);
  clear_collection_list(&stepping_list);
}

int current_target_is_remote() {
  // The name is tested for null before strcmp sees it; require_remote builds on the result to
  // refuse trace commands on other targets.
  return target_current.short_name != nullptr && std::strcmp(target_current.short_name, "remote") == 0;
}

int traceframe_number_get() { return traceframe_number; }

void tracepoints_reset() {
  // delete_tracepoint unlinks the head, so the loop comes to an end, and it sends the delete event
  // for each record on the way.
  while (tracepoint_chain != nullptr)
    delete_tracepoint(tracepoint_chain);
  tracepoint_count = 0;
  traceframe_number = tracepoint_number = -1;
  trace_running = 0;
}

// --- The experiment on the board -------------------------------------------------------

namespace {

void check_interrupt() {
  if (quit_request_flag) {
    // Lowered before the quit is raised, so a later check does not act on the same request again.
    quit_request_flag = 0;
    raise_quit();
  }
}

// Writes TEXT to a new file beside PATH and renames it over PATH; false
// (errno set) when that fails.
bool write_file_atomically(const char *path, const std::string &text) {
  // The temporary file sits in the same directory because rename cannot replace a file across file
  // systems. mkstemp writes the final name into the string, which is why it is not const.
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0)
    return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // write may store less than it was given, so the loop goes on from done; a call interrupted by
    // a signal is tried again.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // close and unlink can change errno, so the reason for the failure is put aside for the
      // caller's message.
      int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = error;
      return false;
    }
    done += std::size_t(n);
  }
  // Some write errors do not show until close, so its result is tested before the old file is
  // replaced. If either call fails, path still holds its old content and the temporary file is
  // removed.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

void require_remote() {
  if (!current_target_is_remote())
    report_error(_("Trace can only be run on remote targets."));
}

[[noreturn]] void trace_reply_error(const char *reply) {
  // The digit after 'E' selects the message. "E10" is a packet error without a place, "E1c" names
  // field #12 because the number is hexadecimal, and "E25" gives API error 0x5. A reply that fits
  // neither form is shown as it came.
  if (reply[1] == '1') {
    const char *field = reply + 2;
    if (std::strcmp(field, "0") == 0)
      report_error(_("tracepoint: error in outgoing packet."));
    char *end = nullptr;
    long number = std::strtol(field, &end, 16);
    if (end != field && *end == '\0')
      report_error(_("tracepoint: error in outgoing packet at field #%ld."), number);
  } else if (reply[1] == '2' && reply[2] != '\0') {
    report_error(_("trace API error 0x%s."), reply + 2);
  }
  report_error(_("Target returns error code '%s'."), reply + 1);
}

// The next reply that is not program output.
std::string trace_get_reply() {
  remote_buffer buffer;
  remote_output_repeats output_seen;
  for (;;) {
    check_interrupt();
    remote_receive(buffer.data, buffer.size);
    // In the remote protocol an empty packet is the answer to a request the other side does not
    // know.
    if (buffer.data[0] == '\0')
      report_error(_("Target does not support this command."));
    if (buffer.data[0] == 'E')
      trace_reply_error(buffer.data);
    // An 'O' without a 'K' behind it is program output that arrived ahead of the answer. It is
    // printed if output_seen finds it fresh, and the wait goes on.
    if (buffer.data[0] == 'O' && buffer.data[1] != 'K') {
      if (output_seen.fresh(buffer.data))
        remote_print_target_output(buffer.data + 1);
      continue;
    }
    return buffer.data;
  }
}

std::string trace_exchange(const std::string &packet) {
  remote_send_text(packet.c_str());
  return trace_get_reply();
}

// Called when not null. The start and stop hook runs after the board has agreed, the find hook
// before the request is built.
void (*trace_start_stop_hook)(int start, int from_tty);
void (*trace_find_hook)(char *arguments, int from_tty);

void tstart_command(char *, int from_tty) {
  suppress_command_repeat();
  require_remote();
  if (trace_exchange("QTinit") != "OK")
    report_error(_("Target does not support this command."));
  char text[256];
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    std::string address = address_text(t->address);
    // After number and address come the enabled letter, the step count and the pass limit:
    // tracepoint 2 at 0x4000, disabled, with 16 steps and a limit of 3, gives
    // "QTDP:2:00004000:D:10:3".
    std::snprintf(text, sizeof text, "QTDP:%x:%s:%c:%lx:%x", unsigned(t->number), address.c_str(),
                  t->enabled ? 'E' : 'D', static_cast<unsigned long>(t->stepping_count),
                  unsigned(t->pass_limit));
    std::string packet = text;
    if (t->actions != nullptr)
      packet += '-';
    if (trace_exchange(packet) != "OK")
      report_error(_("Target does not support tracepoints."));
    if (t->actions == nullptr)
      continue;
    std::vector<std::string> main_items, stepping_items;
    actions_encode(t, &main_items, &stepping_items);
    for (std::size_t i = 0; i < main_items.size(); i++) {
      check_interrupt();
      std::snprintf(text, sizeof text, "QTDP:-%x:%s:", unsigned(t->number), address.c_str());
      // A '-' is needed as long as anything follows for this tracepoint, be it another main item
      // or the first stepping item.
      bool more = i + 1 < main_items.size() || !stepping_items.empty();
      if (trace_exchange(text + main_items[i] + (more ? "-" : "")) != "OK")
        report_error(_("Error on target while setting tracepoints."));
    }
    for (std::size_t i = 0; i < stepping_items.size(); i++) {
      check_interrupt();
      // Only the first stepping item gets the 'S'; the ones after it continue the same list.
      std::snprintf(text, sizeof text, "QTDP:-%x:%s:%s", unsigned(t->number), address.c_str(),
                    i == 0 ? "S" : "");
      bool more = i + 1 < stepping_items.size();
      if (trace_exchange(text + stepping_items[i] + (more ? "-" : "")) != "OK")
        report_error(_("Error on target while setting tracepoints."));
    }
  }
  if (exec_jorb != nullptr) {
    std::string packet = "QTro";
    bool any = false;
    for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
      // Sections that are both loaded and read-only are listed with start and end, so 0x100 bytes
      // at 0x400 add ":00000400,00000500". Without an executable file the whole step is left out.
      if ((s->flags & SEC_LOAD) == 0 || (s->flags & SEC_READONLY) == 0)
        continue;
      std::string piece = std::string(":") + address_text(s->vma) + "," +
                          address_text(s->vma + jorb_section_size(s));
      // The list lives in a reply-sized buffer of 2048 characters.
      if (packet.size() + piece.size() >= 2048)
        break;
      packet += piece;
      any = true;
    }
    if (any) {
      // The text of this answer is not compared with OK, though an empty or error reply still
      // raises in trace_get_reply.
      remote_send_text(packet.c_str());
      trace_get_reply();
    }
  }
  std::string reply = trace_exchange("QTStart");
  if (reply != "OK")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  // Reset once the start is accepted: a failed start raises above and leaves the earlier selection
  // as it was.
  set_traceframe_number(-1);
  set_tracepoint_number(-1);
  set_traceframe_context(0, true);
  trace_running = 1;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(1, from_tty);
}

void tstop_command(char *, int from_tty) {
  require_remote();
  std::string reply = trace_exchange("QTStop");
  // A refused stop raises here, so trace_running stays set and the hook is not told.
  if (reply != "OK")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  trace_running = 0;
  if (trace_start_stop_hook != nullptr)
    trace_start_stop_hook(0, from_tty);
}

void tstatus_command(char *, int) {
  require_remote();
  std::string reply = trace_exchange("qTStatus");
  if (reply != "T0" && reply != "T1")
    report_error(_("Bogus reply from target: %s"), reply.c_str());
  trace_running = reply == "T1";
}

void tfind_send(const std::string &packet, int from_tty) {
  // These values describe the frame shown before the request. They are taken now because the old
  // frame must not be followed once the cache is flushed.
  frame_node *old_frame = deprecated_selected_frame;
  jorb_vma old_base = old_frame != nullptr ? frame_base_address_of(old_frame) : 0;
  symbol *old_function = old_frame != nullptr ? function_symbol_for_pc(get_frame_pc(old_frame)) : nullptr;

  std::string reply = trace_exchange(packet);
  int frame = -1, target_tracepoint = -1;
  const char *p = reply.c_str();
  // Letters and hex numbers alternate: "F1aT3" selects frame 26 of tracepoint 3. A reply of just
  // "OK" leaves both numbers at -1, which deselects.
  while (*p != '\0') {
    char letter = *p++;
    if (letter == 'F' || letter == 'T') {
      char *end;
      long n = std::strtol(p, &end, 16);
      if (end == p)
        report_error(_("Bogus reply from target: %s"), reply.c_str());
      p = end;
      // ffffffff is -1 written in 32 bits; a wider long would hold 4294967295 and miss the tests
      // below.
      if (n == 0xffffffffL)
        n = -1;
      if (letter == 'F') {
        frame = int(n);
        if (frame == -1) {
          if (from_tty)
            report_error(_("Target failed to find requested trace frame."));
          if (verbose_enabled)
            print_paged(_("End of trace buffer.\n"));
          // For a script, running off the end is not an error: the selection is dropped, so a loop
          // can test $trace_frame for -1. The nested call sets the state, and this one must not go
          // on with its own values.
          tfind_send("QTFrame:ffffffff", from_tty);
          return;
        }
      } else {
        target_tracepoint = int(n);
        if (target_tracepoint == -1)
          report_error(_("Target failed to find requested trace frame."));
      }
    } else if (letter == 'O' && *p == 'K' && p[1] == '\0') {
      break;
    } else {
      report_error(_("Bogus reply from target: %s"), reply.c_str());
    }
  }
  // Has to happen before the innermost frame is asked for, or it would be built from registers
  // that belong to the previous selection.
  flush_cached_frames();
  register_cache_invalidate_all();
  frame_node *innermost = target_has_registers() ? frame_current_innermost() : nullptr;
  selected_frame_set(innermost);
  set_traceframe_number(frame);
  set_tracepoint_number(target_tracepoint);
  if (frame == -1 || innermost == nullptr)
    set_traceframe_context(0, true);
  else
    set_traceframe_context(get_frame_pc(innermost), false);
  if (from_tty && innermost != nullptr) {
    symbol *function = function_symbol_for_pc(get_frame_pc(innermost));
    // A new function or frame base gets the full location line; a step within the same activation
    // prints just the source line.
    bool moved = function != old_function || frame_base_address_of(innermost) != old_base;
    stack_frame_print_guarded(innermost, frame_level_of(innermost),
                              moved ? PRINT_SOURCE_AND_LOCATION : PRINT_SOURCE_LINE);
    display_all();
  }
}

void tfind_frame(char *arguments, int from_tty) {
  require_remote();
  if (trace_find_hook != nullptr)
    trace_find_hook(arguments, from_tty);
  int frame;
  if (arguments == nullptr || *arguments == '\0') {
    // With nothing selected this is -1 + 1 = 0, so the first plain tfind starts at the beginning
    // of the buffer.
    frame = traceframe_number + 1;
  } else if (std::strcmp(arguments, "-") == 0) {
    if (traceframe_number == -1)
      report_error(_("not debugging trace buffer"));
    // Going back from frame 0 is an error for a user. For a script it yields -1, which passes the
    // check below and goes out as ffffffff to deselect.
    if (from_tty && traceframe_number == 0)
      report_error(_("already at start of trace buffer"));
    frame = traceframe_number - 1;
  } else {
    frame = int(eval_text_as_integer(arguments));
  }
  if (frame < -1)
    report_error(_("invalid input (%d is less than zero)"), frame);
  char packet[32];
  std::snprintf(packet, sizeof packet, "QTFrame:%x", unsigned(frame));
  tfind_send(packet, from_tty);
}

void tfind_start(char *, int from_tty) { tfind_frame(const_cast<char *>("0"), from_tty); }
void tfind_none(char *, int from_tty) { tfind_frame(const_cast<char *>("-1"), from_tty); }

void tfind_pc(char *arguments, int from_tty) {
  require_remote();
  jorb_vma pc = arguments == nullptr || *arguments == '\0' ? current_pc_read()
                                                           : eval_text_as_address(arguments);
  tfind_send(std::string("QTFrame:pc:") + address_text(pc), from_tty);
}

void tfind_tracepoint(char *arguments, int from_tty) {
  require_remote();
  int number;
  if (arguments == nullptr || *arguments == '\0') {
    if (tracepoint_number == -1)
      report_error(_("No current tracepoint -- please supply an argument."));
    number = tracepoint_number;
  } else {
    number = int(eval_text_as_integer(arguments));
  }
  char packet[32];
  std::snprintf(packet, sizeof packet, "QTFrame:tdp:%x", unsigned(number));
  tfind_send(packet, from_tty);
}

void tfind_range_or_outside(char *arguments, int from_tty, bool inside) {
  require_remote();
  if (arguments == nullptr || *arguments == '\0') {
    print_paged(inside ? "Usage: tfind range <startaddr>,<endaddr>\n"
                       : "Usage: tfind outside <startaddr>,<endaddr>\n");
    return;
  }
  jorb_vma start, end;
  if (char *comma = std::strchr(arguments, ',')) {
    // The first address is copied out because it has to end at the comma for the evaluator.
    std::string first(arguments, comma);
    start = eval_text_as_address(first.c_str());
    end = eval_text_as_address(skip_white(comma + 1));
  } else {
    // Without a comma the pair is the address and the next one: 0x200 is sent as
    // 00000200:00000201.
    start = eval_text_as_address(arguments);
    end = start + 1;
  }
  tfind_send(std::string(inside ? "QTFrame:range:" : "QTFrame:outside:") + address_text(start) +
                 ":" + address_text(end),
             from_tty);
}

void tfind_range(char *a, int f) { tfind_range_or_outside(a, f, true); }
void tfind_outside(char *a, int f) { tfind_range_or_outside(a, f, false); }

// The range searched by the last line search: kept for a search without
// line information, which has no range of its own.
jorb_vma line_search_start, line_search_end = jorb_vma(-1);

void tfind_line(char *arguments, int from_tty) {
  require_remote();
  source_location where{};
  if (arguments == nullptr || *arguments == '\0') {
    frame_node *frame = get_selected_frame();
    where = line_at_pc(get_frame_pc(frame), 0);
  } else {
    location_list found = decode_location_string(arguments, 1);
    if (found.count > 0)
      where = found.items[0];
    checked_free(found.items);
  }
  if (where.symtab != nullptr) {
    jorb_vma start = 0, end = 0;
    if (where.line < 1 || !line_pc_range(where, &start, &end))
      report_error(_("Line number %d is out of range for \"%s\".\n"), where.line,
                   where.symtab->filename);
    // start equal to end means that the line produced no code. The line at that address takes its
    // place, and the range is looked up again for it; a second empty range is an error.
    if (start == end) {
      print_paged(_("Line %d of \"%s\""), where.line, where.symtab->filename);
      mark_wrap_point("  ");
      print_paged(_(" is at address "));
      print_address_with_symbol(start, brix_stdout);
      mark_wrap_point("  ");
      print_paged(_(" but contains no code.\n"));
      where = line_at_pc(start, 0);
      if (where.line <= 0 || !line_pc_range(where, &start, &end) || start == end)
        report_error(_("Cannot find a good line."));
      print_paged(_("Attempting to find line %d instead.\n"), where.line);
    }
    line_search_start = start;
    line_search_end = end;
  } else {
    print_paged(_("TFIND: No line number information available"));
    if (where.pc == 0) {
      print_paged(".\n");
      return;
    }
    print_paged(_(" for address "));
    mark_wrap_point("  ");
    print_address_with_symbol(where.pc, brix_stdout);
    print_paged(_(";\n -- will attempt to find by PC. \n"));
  }
  // A named line is searched for by frames inside it. With no argument the search is for a frame
  // outside the current line, so repeating the command moves on. The last address sent is end - 1:
  // a line at 0x300 to 0x308 gives 00000300:00000307.
  bool inside = arguments != nullptr && *arguments != '\0';
  tfind_send(std::string(inside ? "QTFrame:range:" : "QTFrame:outside:") +
                 address_text(line_search_start) + ":" + address_text(line_search_end - 1),
             from_tty);
}

void tdump_command(char *, int from_tty) {
  require_remote();
  if (tracepoint_number == -1) {
    report_warning(_("No current trace frame."));
    return;
  }
  tracepoint *t = tracepoint_chain;
  while (t != nullptr && t->number != tracepoint_number)
    t = t->next;
  if (t == nullptr)
    report_error(_("No known tracepoint matches 'current' tracepoint #%d."), tracepoint_number);
  print_paged(_("Data collected at tracepoint %d, trace frame %d:\n"), tracepoint_number,
              traceframe_number);
  // The main collection happens at the tracepoint's address, so a recorded pc elsewhere marks a
  // stepped frame, and the callback then keeps to the lines of the stepping block.
  bool stepping_frame = current_pc_read() != t->address;
  walk_actions(t, [&](const char *items, bool stepping) {
    if (stepping != stepping_frame)
      return;
    std::string list = items;
    std::size_t at = 0;
    while (at < list.size()) {
      at = list.find_first_not_of(" \t", at);
      if (at == std::string::npos)
        break;
      std::size_t comma = list.find(',', at);
      std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? list.size() : comma + 1;
      if (special_item(item.c_str(), "reg")) {
        // The command text goes in a local array because dispatch_command takes a writable
        // pointer.
        char command[] = "info registers";
        dispatch_command(command, from_tty);
      } else if (special_item(item.c_str(), "loc")) {
        frame_locals_print(get_selected_frame(), 0, brix_stdout);
      } else if (special_item(item.c_str(), "arg")) {
        frame_arg_vars_print(get_selected_frame(), brix_stdout);
      } else {
        print_paged("%s = ", item.c_str());
        std::string command = "output " + item;
        dispatch_command(command.data(), from_tty);
        print_paged("\n");
      }
    }
  });
}

void save_tracepoints_command(char *arguments, int from_tty) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("Argument required (file name in which to save tracepoints"));
  if (tracepoint_chain == nullptr) {
    report_warning(_("save-tracepoints: no tracepoints to save.\n"));
    return;
  }
  char *path = tilde_expand(arguments);
  // readline returns the expanded name in malloc memory, so it goes back through std::free.
  cleanup_entry *mark = push_cleanup([](void *p) { std::free(p); }, path);
  std::string text;
  char line[128];
  for (tracepoint *t = tracepoint_chain; t != nullptr; t = t->next) {
    // The location text is preferred to the address, since a name or line can still be found after
    // the program is rebuilt. The fallback for address 0x1000 is "trace *0x00001000".
    if (t->location_text != nullptr) {
      text += std::string("trace ") + t->location_text + "\n";
    } else {
      std::snprintf(line, sizeof line, "trace *0x%08lx\n", static_cast<unsigned long>(t->address));
      text += line;
    }
    // A new record starts with a limit of 0, so that value needs no line in the script.
    if (t->pass_limit != 0) {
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
      // stepping changes after the line is written: the while-stepping line keeps the outer
      // indent, and the "end" that closes its block still gets the inner one.
      bool end_of_block = is_end(c) && stepping;
      text += std::string(stepping || end_of_block ? "      " : "    ") + action + "\n";
      if (is_while_stepping(c))
        stepping = true;
      else if (is_end(c))
        stepping = false;
    }
  }
  // Written beside the target and renamed over it when complete.
  if (!write_file_atomically(path, text)) {
    // Copied at once, as calls made while the message is put together may change errno.
    int error = errno;
    report_error(_("Unable to open file '%s' for saving tracepoints (%s)"), arguments,
                 std::strerror(error));
  }
  if (from_tty)
    print_paged(_("Tracepoints saved to file '%s'.\n"), path);
  run_cleanups_to(mark);
}

}  // namespace

// --- The scope listing -------------------------------------------------------------------

namespace {

const char *register_text(int regnum) {
  const char *name = brixarch_register_name(current_brixarch, regnum);
  // A register without a name gives an empty text, so the callers can pass the result to %s.
  return name != nullptr ? name : "";
}

void scope_command(char *arguments, int) {
  if (arguments == nullptr || *arguments == '\0')
    report_error(_("requires an argument (function, line or *addr) to define a scope"));
  char *cursor = arguments;
  location_list found = linespec_decode(&cursor, 1, nullptr, 0, nullptr);
  if (found.count == 0)
    return;
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  sal_resolve_pc(&found.items[0]);
  // Keeps the part of the argument that named the scope for the messages. Blanks the decoder ran
  // over are trimmed below.
  std::string text(arguments, cursor);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  int count = 0;
  // The heading is printed with the first named symbol, so a scope without symbols shows just the
  // closing message.
  bool headed = false;
  // Lists the innermost block first and moves outward until the block of a function has been done,
  // so file-level symbols are not listed.
  for (block *b = block_at_pc(found.items[0].pc); b != nullptr; b = b->superblock) {
    dict_iterator it;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
         sym = dict_iterator_advance(&it)) {
      const char *name = symbol_display_name(&sym->ginfo);
      if (name == nullptr || *name == '\0')
        continue;
      if (!headed) {
        print_paged(_("Scope for %s:\n"), text.c_str());
        headed = true;
      }
      print_paged(_("Symbol %s is "), name);
      count++;
      const symbol_value &v = sym->ginfo.value;
      type_node *type = sym->type != nullptr ? type_resolve_typedef(sym->type) : nullptr;
      switch (sym->addr_class) {
        case LOC_CONST:
          print_paged(_("a constant with value %ld (0x%lx)"), long(v.ivalue),
                      static_cast<unsigned long>(v.ivalue));
          break;
        case LOC_CONST_BYTES:
          print_paged(_("constant bytes: "));
          // The number of bytes comes from the type, so a symbol without one prints none.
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
          // This text ends its own line, so continue goes to the next symbol and skips the length
          // that is printed after the switch.
          print_paged(_("a typedef.\n"));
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
          // The symbol itself has no address, so the minimal symbols are searched for the same
          // name.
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
          // Takes back the count made above, so a scope with nothing but such symbols still gets
          // the closing message.
          count--;
          continue;
      }
      if (type != nullptr)
        print_paged(_(", length %d.\n"), int(type->length));
    }
    if (b->function != nullptr)
      break;
  }
  if (count <= 0)
    print_paged(_("Scope for %s contains no locals or arguments.\n"), text.c_str());
  run_cleanups_to(mark);
}

}  // namespace

void trace_register_commands() {
  // Gives the variables a value before any command runs, so a script that reads them early finds 0
  // for the last tracepoint and -1 for the frame, tracepoint and line.
  convenience_var_set_integer("tpnum", builtin_type_int, 0);
  convenience_var_set_integer("trace_frame", builtin_type_int, -1);
  convenience_var_set_integer("tracepoint", builtin_type_int, -1);
  convenience_var_set_integer("trace_line", builtin_type_int, -1);

  // Registered without a function: the entry carries the help text for the group.
  register_command("tracepoints", class_tracepoints, nullptr,
                   "Tracing of program execution without stopping the program.", &top_list);
  command_element *c = register_top_command(
      "trace", class_tracepoints, trace_command,
      "Set a tracepoint at a specified line or function or address.\nArgument may be a line "
      "number, function name, or '*' plus an address.\nFor a line number or function, trace at "
      "the start of its code.\nIf an address is specified, trace at that exact address.\n\nDo "
      "\"help tracepoints\" for info on other tracepoint commands.");
  attach_command_completer(c, complete_location);
  for (const char *alias : {"tp", "tr", "tra", "trac"})
    register_top_alias(alias, "trace", class_tracepoints, 1);
  register_info_command("tracepoints", tracepoints_info,
                        "Status of tracepoints, or tracepoint number NUMBER.\nConvenience variable "
                        "\"$tpnum\" contains the number of the\nlast tracepoint set.");
  register_info_alias("tp", "tracepoints", 1);
  // The same word goes into the delete, disable and enable tables, so "delete tracepoints 2"
  // reaches delete_tracepoints with "2" as its argument.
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
  // collect, while-stepping and end have to be in the top-level table because action_command looks
  // words up there; without these entries no action line would be recognised.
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
  // An action line may start with an alias, as in "ws 5".
  register_top_alias("ws", "while-stepping", class_tracepoints, 0);
  register_top_alias("stepping", "while-stepping", class_tracepoints, 0);
  register_top_command("end", class_tracepoints, end_pseudo_command,
                       "Ends a list of commands or actions.\nSeveral BRIX commands allow you to "
                       "enter a list of commands or actions.\nEntering \"end\" on a line by "
                       "itself is the normal way to terminate\nsuch a list.\n\nNote: the "
                       "\"end\" command cannot be used at the brix prompt.");

  register_top_command("tstart", class_tracepoints, tstart_command, "Start trace data collection.");
  register_top_command("tstop", class_tracepoints, tstop_command, "Stop trace data collection.");
  register_top_command("tstatus", class_tracepoints, tstatus_command,
                       "Display the status of the current trace data collection.");
  // The subcommands below are added to tfind_list, which is tied to the prefix here. tfind_frame
  // handles the prefix used on its own.
  register_prefix_command("tfind", class_tracepoints, tfind_frame,
                          "Select a trace frame;\nNo argument means forward by one frame; '-' "
                          "meand backward by one frame.",
                          &tfind_list, "tfind ", 1, &top_list);
  register_command("outside", class_tracepoints, tfind_outside,
                   "Select a trace frame whose PC is outside the given range.\nUsage: tfind "
                   "outside addr1, addr2",
                   &tfind_list);
  register_command("range", class_tracepoints, tfind_range,
                   "Select a trace frame whose PC is in the given range.\nUsage: tfind range "
                   "addr1,addr2",
                   &tfind_list);
  register_command("line", class_tracepoints, tfind_line,
                   "Select a trace frame by source line.\nArgument can be a line number (with "
                   "optional source file), \na function name, or '*' followed by an "
                   "address.\nDefault argument is 'the next source line that was traced'.",
                   &tfind_list);
  register_command("tracepoint", class_tracepoints, tfind_tracepoint,
                   "Select a trace frame by tracepoint number.\nDefault is the tracepoint for "
                   "the current trace frame.",
                   &tfind_list);
  register_command("pc", class_tracepoints, tfind_pc,
                   "Select a trace frame by PC.\nDefault is the current PC, or the PC of the "
                   "current trace frame.",
                   &tfind_list);
  // end and none share tfind_none, which asks for frame -1.
  register_command("end", class_tracepoints, tfind_none,
                   "Synonym for 'none'.\nDe-select any trace frame and resume 'live' debugging.",
                   &tfind_list);
  register_command("none", class_tracepoints, tfind_none,
                   "De-select any trace frame and resume 'live' debugging.", &tfind_list);
  register_command("start", class_tracepoints, tfind_start,
                   "Select the first trace frame in the trace buffer.", &tfind_list);
  register_top_command("tdump", class_tracepoints, tdump_command,
                       "Print everything collected at the current tracepoint.");
  c = register_top_command("save-tracepoints", class_tracepoints, save_tracepoints_command,
                           "Save current tracepoint definitions as a script.\nUse the 'source' "
                           "command in another debug session to restore them.");
  attach_command_completer(c, complete_filename);
  c = register_info_command("scope", scope_command, "List the variables local to a scope");
  attach_command_completer(c, complete_location);
}
