// The sorted command lists: adding, removing and aliasing commands, and
// looking up the words of a command line by unique prefix.
#include "brix/cli/command-table.h"

#include <cctype>
#include <cstring>
#include <string>

#include "brix/cli/help.h"
#include "brix/intl.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"

// Keeps commands in linked lists sorted by name, one list head per group, and turns typed words
// into elements of those lists. The register functions build on register_command, which first
// drops an element of the same name through remove_command and then inserts the new one at its
// sorted place. A prefix command points at the head of its subcommands' list, and
// find_command_quiet descends through those pointers one word at a time; find_command adds the
// error reports. A found element is run by call_command_function, whose dispatch pointer picks the
// handler's calling form.
command_element *top_list;
command_element *info_list;
command_element *set_list;
command_element *show_list;
command_element *unset_list;
command_element *set_history_list;
command_element *show_history_list;
command_element *unset_history_list;
command_element *set_print_list;
command_element *show_print_list;
command_element *set_check_list;
command_element *show_check_list;
command_element *enable_list;
command_element *enable_break_list;
command_element *disable_list;
command_element *delete_list;
command_element *stop_list;
command_element *maintenance_list;
command_element *maintenance_info_list;
command_element *maintenance_print_list;
command_element *maintenance_set_list;
command_element *maintenance_show_list;

namespace {

// Removed elements are kept here instead of being freed: an alias or a
// hook elsewhere may still point at one, and must never reach freed memory.
command_element *removed_elements;

std::string lower_case(const char *word, int length) {
  std::string copy(word, std::size_t(length));
  for (char &c : copy)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return copy;
}

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t')
    p++;
  return p;
}

int word_length(const char *p) {
  const char *q = p;
  while (*q && is_command_word_char(static_cast<unsigned char>(*q)))
    q++;
  return int(q - p);
}

// COMMAND_TYPE is empty or a prefix text ending in a blank, which the precision cuts off in the
// hint: "info " has length 5, so 4 characters print and the hint reads "help info". An empty type
// gives just "help".
[[noreturn]] void undefined_command(const char *command_type, const char *word) {
  std::size_t type_length = std::strlen(command_type);
  report_error(_("Undefined %scommand: \"%s\".  Try \"help%s%.*s\"."), command_type, word,
               type_length ? " " : "", type_length ? int(type_length - 1) : 0, command_type);
}

}  // namespace

// Only the heads are reset; the elements are not freed. The assertion ties the table to 22
// entries, so a new list needs its head added here and the number raised.
void clear_command_list_heads() {
  command_element **heads[] = {
      &top_list,          &info_list,         &set_list,           &show_list,
      &unset_list,        &set_history_list,  &show_history_list,  &unset_history_list,
      &set_print_list,    &show_print_list,   &set_check_list,     &show_check_list,
      &enable_list,       &enable_break_list, &disable_list,       &delete_list,
      &stop_list,         &maintenance_list,  &maintenance_info_list, &maintenance_print_list,
      &maintenance_set_list,  &maintenance_show_list,
  };
  static_assert(sizeof heads / sizeof heads[0] == 22);
  for (command_element **head : heads)
    *head = nullptr;
}

// C must be in the range of unsigned char, as std::isalnum requires, so callers cast first. The
// three extra characters count only while xdb_compat_enabled is set, so the same line can split
// into different words depending on it.
bool is_command_word_char(int c) {
  if (std::isalnum(c) || c == '-' || c == '_')
    return true;
  return xdb_compat_enabled && (c == '!' || c == '/' || c == '?');
}

void call_plain_handler(command_element *c, char *arguments, int from_tty) {
  c->handler.plain(arguments, from_tty);
}

void call_setting_handler(command_element *c, char *arguments, int from_tty) {
  c->handler.setting(arguments, from_tty, c);
}

// The dispatch pointer records which handler member was set, so the two must change together. A
// null handler leaves dispatch null, which is how lookups tell a help-class heading from a
// runnable command.
void set_command_function(command_element *c, cmd_plain_handler handler) {
  c->handler.plain = handler;
  c->dispatch = handler ? call_plain_handler : nullptr;
}

void set_command_setting_function(command_element *c, cmd_setting_handler handler) {
  c->handler.setting = handler;
  c->dispatch = handler ? call_setting_handler : nullptr;
}

bool command_function_is(command_element *c, cmd_plain_handler handler) {
  return c->dispatch == call_plain_handler && c->handler.plain == handler;
}

void set_command_context(command_element *c, void *context) { c->context = context; }
void *get_command_context(command_element *c) { return c->context; }
cmd_types command_setting_kind(command_element *c) { return c->type; }
void attach_command_completer(command_element *c, cmd_completer completer) { c->completer = completer; }
bool command_has_function(command_element *c) { return c->dispatch != nullptr; }

void call_command_function(command_element *c, char *arguments, int from_tty) {
  if (c->dispatch == nullptr)
    report_error(_("Invalid command"));
  c->dispatch(c, arguments, from_tty);
}

void stub_command_handler(char *, int) {}
void no_op_setting_handler(char *, int, command_element *) {}

// Unlinks every element called NAME and does nothing if there is none. After an unlink LINK stays
// where it is, because it already leads to the successor.
void remove_command(const char *name, command_element **list) {
  command_element **link = list;
  while (*link != nullptr) {
    command_element *c = *link;
    if (std::strcmp(c->name, name) != 0) {
      link = &c->next;
      continue;
    }
    *link = c->next;
    // Hook pairs point both ways. A partner's pointer is cleared only if it still names this
    // element, so a partner since hooked to another command keeps that link.
    if (c->pre_hook_of != nullptr && c->pre_hook_of->pre_hook == c)
      c->pre_hook_of->pre_hook = nullptr;
    if (c->post_hook_of != nullptr && c->post_hook_of->post_hook == c)
      c->post_hook_of->post_hook = nullptr;
    if (c->pre_hook != nullptr && c->pre_hook->pre_hook_of == c)
      c->pre_hook->pre_hook_of = nullptr;
    if (c->post_hook != nullptr && c->post_hook->post_hook_of == c)
      c->post_hook->post_hook_of = nullptr;
    c->pre_hook = c->post_hook = c->pre_hook_of = c->post_hook_of = nullptr;
    c->next = removed_elements;
    removed_elements = c;
  }
}

// NAME and DOC are stored as pointers, not copied, so they must stay valid as long as the element,
// which outlives even its removal from the list. The other register functions fill in their extra
// fields after this returns.
command_element *register_command(const char *name, int help_class, cmd_plain_handler handler,
                                  const char *doc, command_element **list) {
  auto *c = static_cast<command_element *>(checked_calloc(1, sizeof(command_element)));
  remove_command(name, list);
  // The order is that of strcmp: with "list" and "next" present, "make" goes past the head and
  // stops before "next", landing between them.
  if (*list == nullptr || std::strcmp((*list)->name, name) >= 0) {
    c->next = *list;
    *list = c;
  } else {
    command_element *p = *list;
    while (p->next != nullptr && std::strcmp(p->next->name, name) <= 0)
      p = p->next;
    c->next = p->next;
    p->next = c;
  }
  c->name = name;
  c->help_class = help_class;
  set_command_function(c, handler);
  c->context = nullptr;
  c->doc = doc;
  c->completer = symbol_completions;
  c->type = plain_cmd;
  c->var_type = var_on_off;
  return c;
}

command_element *register_top_command(const char *name, int help_class, cmd_plain_handler handler,
                                      const char *doc) {
  return register_command(name, help_class, handler, doc, &top_list);
}

command_element *register_info_command(const char *name, cmd_plain_handler handler,
                                       const char *doc) {
  return register_command(name, no_class, handler, doc, &info_list);
}

// SUBCOMMANDS is the address of a list head, so commands registered into that list later are found
// too. ALLOW_UNKNOWN steers find_command: at 0 an unmatched following word is an error, above 0 it
// is left in the text for the caller, and below 0 an ambiguous word is left there as well.
command_element *register_prefix_command(const char *name, int help_class,
                                         cmd_plain_handler handler, const char *doc,
                                         command_element **subcommands, const char *prefix_text,
                                         int allow_unknown, command_element **list) {
  command_element *c = register_command(name, help_class, handler, doc, list);
  c->subcommands = subcommands;
  c->prefix_text = prefix_text;
  c->allow_unknown_words = static_cast<signed char>(allow_unknown);
  return c;
}

command_element *register_abbrev_prefix_command(const char *name, int help_class,
                                                cmd_plain_handler handler, const char *doc,
                                                command_element **subcommands,
                                                const char *prefix_text, int allow_unknown,
                                                command_element **list) {
  command_element *c = register_prefix_command(name, help_class, handler, doc, subcommands,
                                               prefix_text, allow_unknown, list);
  c->abbrev_only = 1;
  return c;
}

// Looks EXISTING_NAME up in the same list, so the target must be registered first. The lookup
// follows aliases itself, so alias_of names the real command and not another alias. An unknown
// target yields null and also removes any command already called ALIAS_NAME.
command_element *register_alias(const char *alias_name, const char *existing_name, int help_class,
                                int abbrev_flag, command_element **list) {
  std::string scratch = existing_name;
  char *cursor = scratch.data();
  command_element *target = find_command(&cursor, *list, "", 1, 1);
  if (target == nullptr) {
    remove_command(alias_name, list);
    return nullptr;
  }
  command_element *c = register_command(alias_name, help_class, nullptr, target->doc, list);
  c->dispatch = target->dispatch;
  c->handler = target->handler;
  c->subcommands = target->subcommands;
  c->prefix_text = target->prefix_text;
  c->allow_unknown_words = target->allow_unknown_words;
  c->abbrev_only = static_cast<unsigned char>(abbrev_flag);
  c->alias_of = target;
  return c;
}

command_element *register_top_alias(const char *alias_name, const char *existing_name,
                                    int help_class, int abbrev_flag) {
  return register_alias(alias_name, existing_name, help_class, abbrev_flag, &top_list);
}

command_element *register_info_alias(const char *alias_name, const char *existing_name,
                                     int abbrev_flag) {
  return register_alias(alias_name, existing_name, 0, abbrev_flag, &info_list);
}

command_element *deprecate_cmd(command_element *c, const char *replacement) {
  c->flags |= CMD_DEPRECATED | CMD_WARN_PENDING;
  c->replacement = replacement;
  return c;
}

// Finds the names that WORD abbreviates; when COUNT comes back above 1, the result is merely the
// last match. A zero LENGTH would match every name, so callers rule it out first.
command_element *match_command_word(const char *word, int length, command_element *list,
                                    int ignore_help_classes, int *count) {
  command_element *found = nullptr;
  *count = 0;
  for (command_element *c = list; c != nullptr; c = c->next) {
    if (std::strncmp(word, c->name, std::size_t(length)) != 0)
      continue;
    if (ignore_help_classes && c->dispatch == nullptr)
      continue;
    found = c;
    (*count)++;
    // An exact name wins over longer ones: with "step" and "stepi" listed, "step" counts 1 while
    // "ste" counts 2.
    if (c->name[length] == '\0') {
      *count = 1;
      break;
    }
  }
  return found;
}

// Returns null for no match, CMD_LIST_AMBIGUOUS, or the element for the words that did match. For
// "info foo" with no such subcommand, the info element is returned and CURSOR is left at "foo". On
// ambiguity CURSOR stays at the ambiguous word.
command_element *find_command_quiet(char **cursor, command_element *list,
                                    command_element **result_list, int ignore_help_classes) {
  const char *start = *cursor;
  char *p = const_cast<char *>(skip_blanks(*cursor));
  *cursor = p;
  int length = word_length(p);
  if (length == 0)
    return nullptr;
  int count = 0;
  command_element *found = match_command_word(p, length, list, ignore_help_classes, &count);
  // Lower case is tried only after the text as typed finds nothing, so names with capitals can
  // still match.
  if (count == 0) {
    std::string lower = lower_case(p, length);
    found = match_command_word(lower.c_str(), length, list, ignore_help_classes, &count);
  }
  if (count == 0)
    return nullptr;
  if (count > 1) {
    if (result_list != nullptr)
      *result_list = nullptr;
    return CMD_LIST_AMBIGUOUS;
  }
  *cursor = p + length;
  if (found->alias_of != nullptr) {
    if (found->flags & CMD_WARN_PENDING)
      warn_deprecated_command(start);
    found = found->alias_of;
  }
  if (found->subcommands != nullptr) {
    command_element *sub =
        find_command_quiet(cursor, *found->subcommands, result_list, ignore_help_classes);
    if (sub == nullptr) {
      if (result_list != nullptr)
        *result_list = list;
      return found;
    }
    if (sub == CMD_LIST_AMBIGUOUS) {
      // The innermost prefix gets here first and the outer levels keep its value. For an ambiguous
      // word after "show history", RESULT_LIST thus holds the history element; null means the
      // first word itself was ambiguous.
      if (result_list != nullptr && *result_list == nullptr)
        *result_list = found;
      return sub;
    }
    return sub;
  }
  if (result_list != nullptr)
    *result_list = list;
  return found;
}

command_element *find_command(char **cursor, command_element *list, const char *command_type,
                              int allow_unknown, int ignore_help_classes) {
  // Set to NULL or to the prefix element by an ambiguous lookup.
  command_element *result_list = nullptr;
  command_element *c = find_command_quiet(cursor, list, &result_list, ignore_help_classes);
  if (c == nullptr) {
    if (allow_unknown)
      return nullptr;
    if (**cursor == '\0')
      report_error(_("Lack of needed %scommand"), command_type);
    const char *q = *cursor;
    while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '-')
      q++;
    std::string word(*cursor, std::size_t(q - *cursor));
    undefined_command(command_type, word.c_str());
  }
  if (c == CMD_LIST_AMBIGUOUS) {
    // In the ambiguous case result_list is a prefix element, not a list head, and that prefix's
    // own rules replace the caller's.
    command_element *prefix = result_list;
    int local_allow = prefix ? prefix->allow_unknown_words : allow_unknown;
    const char *local_type = prefix ? prefix->prefix_text : command_type;
    command_element *local_list = prefix ? *prefix->subcommands : list;
    if (local_allow < 0)
      return prefix;
    const char *word = *cursor;
    std::size_t length = 0;
    while (word[length] && word[length] != ' ' && word[length] != '\t')
      length++;
    std::string candidates;
    for (command_element *e = local_list; e != nullptr; e = e->next) {
      if (std::strncmp(word, e->name, length) != 0)
        continue;
      // Names are added while the text, the name and 6 spare characters stay under 100: with 90
      // gathered, a 4-letter name makes exactly 100, so ".." ends the list.
      if (candidates.size() + std::strlen(e->name) + 6 < 100) {
        if (!candidates.empty())
          candidates += ", ";
        candidates += e->name;
      } else {
        candidates += "..";
        break;
      }
    }
    report_error(_("Ambiguous %scommand \"%s\": %s."), local_type, word, candidates.c_str());
  }
  *cursor = const_cast<char *>(skip_blanks(*cursor));
  // Text left after a prefix command means that its next word matched no subcommand.
  if (c->subcommands != nullptr && **cursor != '\0' && c->allow_unknown_words == 0)
    undefined_command(c->prefix_text, *cursor);
  return c;
}

// Returns 1 only on reaching a command without subcommands; words after it are ignored. "info"
// alone returns 0 yet leaves COMMAND at the info element, so the outputs can be set on a 0 result.
// ALIAS keeps the last alias met, and PREFIX is null for a top-level command.
int resolve_command_path(const char *text, command_element **alias, command_element **prefix,
                         command_element **command) {
  command_element *list = top_list;
  *alias = *prefix = *command = nullptr;
  const char *p = text;
  for (;;) {
    command_element *previous = *command;
    p = skip_blanks(p);
    int length = word_length(p);
    if (length == 0)
      return 0;
    int count = 0;
    command_element *c = match_command_word(p, length, list, 1, &count);
    if (count == 0) {
      std::string lower = lower_case(p, length);
      c = match_command_word(lower.c_str(), length, list, 1, &count);
    }
    if (c == nullptr)
      return 0;
    if (c->alias_of != nullptr) {
      *alias = c;
      c = c->alias_of;
    }
    *prefix = previous;
    *command = c;
    if (c->subcommands == nullptr)
      return 1;
    list = *c->subcommands;
    p += length;
  }
}
