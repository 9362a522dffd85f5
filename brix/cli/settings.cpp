// "set" and "show" for each kind of setting: a typed value parsed into the
// variable and printed back, and the pair of elements a setting is made of.
#include "brix/cli/settings.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <readline/tilde.h>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/help.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/interpreters.h"
#include "brix/modules.h"

// Registers settings and carries out "set" and "show" on them. A setting is a variable with a
// var_types kind, held by a set element and a show element that both point at it.
// do_setshow_command sends a set element to do_set, which parses the text by kind and stores it,
// and a show element to do_show, which formats the variable by the same kind; then the element's
// own handler runs. The kind must therefore match the variable's real C++ type, as both sides cast
// a void pointer by it. show_settings_list walks a list and its sublists through the same path.
const char *const boolean_words[] = {"on", "off", nullptr};
const char *const auto_boolean_words[] = {"on", "off", "auto", nullptr};

namespace {

// TEXT without its trailing blanks and tabs.
std::string trimmed(const char *text) {
  std::string s = text;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  return s;
}

// Empty text fits no word; otherwise blank input would match the first word tried. Text longer
// than the word fails too, since "onx" differs from "on" at the word's ending NUL.
bool is_prefix(const std::string &typed, const char *word) {
  return !typed.empty() && std::strncmp(typed.c_str(), word, typed.size()) == 0;
}

char *new_string(const std::string &text) { return pool_copy_string(nullptr, text.c_str()); }

// Takes ownership of VALUE and frees the old string, so a string setting's variable must start as
// NULL or as an allocated string, not a literal.
void store_string(command_element *c, char *value) {
  char **variable = static_cast<char **>(c->var);
  checked_free(*variable);
  *variable = value;
}

// Copies TEXT with its backslash sequences decoded. A lone backslash at the end is dropped, a
// sequence that decodes to 0 ends the value there, and one with a negative result adds nothing.
// The result is a new string for the caller to own.
char *decode_escaped(const char *text) {
  std::string out;
  const char *p = text;
  while (*p) {
    char c = *p++;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (*p == '\0')
      break;
    int decoded = parse_escape_sequence(&p);
    if (decoded == 0)
      break;
    if (decoded > 0)
      out += char(decoded);
  }
  return new_string(out);
}

// Picks the word that the first part of ARGUMENTS names, in full or by an unambiguous prefix. The
// variable receives the pointer from the word table, not a copy, so the table must outlive the
// setting, and the value is never freed.
void set_keyword(char *arguments, command_element *c) {
  const char *const *words = c->enum_words;
  if (arguments == nullptr) {
    std::string message = _("Requires an argument. Valid arguments are ");
    for (int i = 0; words[i] != nullptr; i++) {
      if (i > 0)
        message += ", ";
      message += words[i];
    }
    message += ".";
    report_error("%s", message.c_str());
  }
  const char *blank = std::strchr(arguments, ' ');
  // Only the text before the first space counts. If that is empty, it is a prefix of every word,
  // so a table of two or more words reports it as ambiguous.
  std::string typed = blank ? std::string(arguments, std::size_t(blank - arguments)) : arguments;
  const char *match = nullptr;
  int count = 0;
  for (int i = 0; words[i] != nullptr; i++) {
    if (std::strncmp(typed.c_str(), words[i], typed.size()) != 0)
      continue;
    // A full match wins over longer words that share its start. With the words "all" and
    // "all-stop", typing "all" ends here with a count of 1, while "al" counts 2 and is ambiguous.
    // The index stays within the word, because its first typed.size() characters have just
    // matched.
    if (words[i][typed.size()] == '\0') {
      match = words[i];
      count = 1;
      break;
    }
    match = words[i];
    count++;
  }
  if (count == 0)
    report_error(_("Undefined item: \"%s\"."), arguments);
  if (count > 1)
    report_error(_("Ambiguous item \"%s\"."), arguments);
  *static_cast<const char **>(c->var) = match;
}

// Each case parses before it stores, so text that is refused leaves the old value in place. A
// missing argument means "on" for an on/off setting and an empty string for the two string kinds,
// but is an error for numbers, file names, keywords and auto-booleans.
void do_set(char *arguments, command_element *c) {
  switch (c->var_type) {
    case var_on_off:
      *static_cast<int *>(c->var) = parse_boolean_word(arguments);
      break;
    case var_auto_boolean:
      *static_cast<int *>(c->var) = parse_auto_boolean_word(arguments);
      break;
    case var_unsigned_limit: {
      if (arguments == nullptr)
        raise_missing_argument(_("integer to set it to."));
      // Zero stands for no limit: it is stored as UINT_MAX, which do_show prints as "unlimited".
      // Code that uses the variable can then compare against it without a special case for 0.
      unsigned value = static_cast<unsigned>(eval_text_as_integer(arguments));
      *static_cast<unsigned *>(c->var) = value == 0 ? UINT_MAX : value;
      break;
    }
    case var_integer_limit: {
      if (arguments == nullptr)
        raise_missing_argument(_("integer to set it to."));
      // Zero becomes INT_MAX, meaning no limit. INT_MAX typed as a number is refused, so
      // 2147483646 is the largest finite value. A negative number is refused as well: -1 converts
      // to 4294967295, which is above INT_MAX.
      unsigned value = static_cast<unsigned>(eval_text_as_integer(arguments));
      if (value == 0)
        *static_cast<int *>(c->var) = INT_MAX;
      else if (value >= unsigned(INT_MAX))
        report_error(_("integer %u out of range"), value);
      else
        *static_cast<int *>(c->var) = int(value);
      break;
    }
    case var_plain_integer:
      if (arguments == nullptr)
        raise_missing_argument(_("integer to set it to."));
      *static_cast<int *>(c->var) = static_cast<int>(eval_text_as_integer(arguments));
      break;
    case var_escaped_string:
      store_string(c, decode_escaped(arguments ? arguments : ""));
      break;
    case var_raw_string:
      store_string(c, new_string(arguments ? arguments : ""));
      break;
    case var_file_name: {
      if (arguments == nullptr)
        raise_missing_argument(_("filename to set it to."));
      // readline returns the expanded name in malloc'd memory, which goes back through free. The
      // setting keeps a pool_copy_string copy instead, because store_string will later release it
      // with checked_free.
      char *expanded = tilde_expand(arguments);
      char *copy = new_string(expanded);
      std::free(expanded);
      store_string(c, copy);
      break;
    }
    case var_keyword:
      set_keyword(arguments, c);
      break;
    default:
      report_error(_("brix internal error: bad var_type in do_setshow_command"));
  }
}

// Prints one sentence: the show text, " is ", the value and a full stop. The value is first
// written to a buffer's stream, so that it reaches uiout as a single field called "value" whatever
// its kind. The cleanup mark covers the buffer until the end.
void do_show(command_element *c) {
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  // Runs before the variable is read, so a hook that updates the variable has its new value shown.
  if (c->before_show_hook != nullptr)
    c->before_show_hook(c);
  const char *doc = c->doc ? c->doc : "";
  // Skips the five characters of "Show ", so "Show the current logfile." leaves "the current
  // logfile." for the sentence. A text shorter than that prints as nothing.
  print_doc_first_line(brix_stdout, std::strlen(doc) >= 5 ? doc + 5 : "");
  uiout_put_text(uiout, " is ");
  uiout_hint_wrap(uiout, "    ");

  ui_file_object *stream = buffer->stream;
  bool quoted = false;
  // Room enough for a 32-bit number: at most 10 digits, a sign and the ending NUL.
  char number[24];
  switch (c->var_type) {
    case var_on_off:
      stream_puts_raw(*static_cast<int *>(c->var) ? "on" : "off", stream);
      break;
    case var_auto_boolean: {
      int value = *static_cast<int *>(c->var);
      // The same encoding that parse_auto_boolean_word returns: 0 is on, 1 is off, anything else
      // reads as auto.
      stream_puts_raw(value == 0 ? "on" : value == 1 ? "off" : "auto", stream);
      break;
    }
    case var_unsigned_limit: {
      unsigned value = *static_cast<unsigned *>(c->var);
      if (value == UINT_MAX) {
        stream_puts_raw("unlimited", stream);
      } else {
        std::snprintf(number, sizeof number, "%u", value);
        stream_puts_raw(number, stream);
      }
      break;
    }
    case var_integer_limit: {
      int value = *static_cast<int *>(c->var);
      if (value == INT_MAX) {
        stream_puts_raw("unlimited", stream);
      } else {
        std::snprintf(number, sizeof number, "%d", value);
        stream_puts_raw(number, stream);
      }
      break;
    }
    case var_plain_integer:
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(*static_cast<int *>(c->var)));
      stream_puts_raw(number, stream);
      break;
    case var_escaped_string: {
      quoted = true;
      // A NULL string writes nothing to the buffer, so it shows as an empty pair of quotes. Here
      // the value is escaped again, with the double quote as the quoting character, to undo what
      // decode_escaped did.
      const char *value = *static_cast<char **>(c->var);
      if (value != nullptr)
        stream_put_escaped_string_raw(value, '"', stream);
      break;
    }
    case var_raw_string:
    case var_file_name: {
      quoted = true;
      const char *value = *static_cast<char **>(c->var);
      if (value != nullptr)
        stream_puts_raw(value, stream);
      break;
    }
    case var_keyword: {
      quoted = true;
      const char *value = *static_cast<const char **>(c->var);
      if (value != nullptr)
        stream_puts_raw(value, stream);
      break;
    }
    default:
      report_error(_("brix internal error: bad var_type in do_setshow_command"));
  }
  if (quoted)
    uiout_put_text(uiout, "\"");
  uiout_put_stream_field(uiout, "value", buffer);
  if (quoted)
    uiout_put_text(uiout, "\"");
  uiout_put_text(uiout, ".\n");
  run_cleanups_to(mark);
}

}  // namespace

// The one place where setting elements are made. The element is registered without a command
// function and then given its type, kind and variable, which do_setshow_command works from. Other
// types are an internal error.
command_element *add_set_or_show_cmd(const char *name, cmd_types type, int help_class,
                                     var_types kind, void *variable, const char *doc,
                                     command_element **list) {
  if (type != set_cmd && type != show_cmd)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "add_set_or_show_cmd", "type == set_cmd || type == show_cmd");
  command_element *c = register_command(name, help_class, nullptr, doc, list);
  c->type = type;
  c->var_type = kind;
  c->var = variable;
  // A handler that does nothing stands in until a caller gives its own, so registering with a NULL
  // handler is allowed.
  set_command_setting_function(c, no_op_setting_handler);
  return c;
}

command_element *register_set_command(const char *name, int help_class, var_types kind,
                                      void *variable, const char *doc, command_element **list) {
  return add_set_or_show_cmd(name, set_cmd, help_class, kind, variable, doc, list);
}

command_element *register_set_and_show(const char *name, int help_class, var_types kind,
                                       void *variable, const char *set_doc,
                                       command_element **set_list_head,
                                       command_element **show_list_head) {
  command_element *c = register_set_command(name, help_class, kind, variable, set_doc, set_list_head);
  add_show_from_set(c, show_list_head);
  return c;
}

command_element *register_set_enum_command(const char *name, int help_class,
                                           const char *const *words, const char **variable,
                                           const char *doc, command_element **list) {
  command_element *c = register_set_command(name, help_class, var_keyword, variable, doc, list);
  c->enum_words = words;
  return c;
}

// Builds the show element from the set element: same name, class, kind and variable, with the text
// reworded. "Set the current logfile." becomes "Show the current logfile." by dropping four
// characters and adding "Show ". A set text that does not begin with "Set " is an internal error.
command_element *add_show_from_set(command_element *set_element, command_element **list) {
  static const char setstring[] = "Set ";
  if (set_element->doc == nullptr ||
      std::strncmp(set_element->doc, setstring, sizeof setstring - 1) != 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "add_show_from_set",
                          "strncmp (setcmd->doc, setstring, sizeof (setstring) - 1) == 0");
  std::string doc = std::string("Show ") + (set_element->doc + 4);
  char *owned = new_string(doc);
  command_element *c = add_set_or_show_cmd(set_element->name, show_cmd, set_element->help_class,
                                           set_element->var_type, set_element->var, owned, list);
  // The text was allocated here, unlike the texts callers pass in, so the element is marked as its
  // owner.
  c->owns_doc = true;
  return c;
}

// Makes both elements over one VARIABLE. A NULL handler leaves the do-nothing one in place, and a
// NULL result pointer means the caller does not need that element.
void register_setting_pair_full(const char *name, int help_class, var_types kind, void *variable,
                                const char *set_doc, const char *show_doc,
                                cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                                command_element **set_list_head,
                                command_element **show_list_head, command_element **set_result,
                                command_element **show_result) {
  command_element *s =
      add_set_or_show_cmd(name, set_cmd, help_class, kind, variable, set_doc, set_list_head);
  if (set_handler != nullptr)
    set_command_setting_function(s, set_handler);
  command_element *w =
      add_set_or_show_cmd(name, show_cmd, help_class, kind, variable, show_doc, show_list_head);
  if (show_handler != nullptr)
    set_command_setting_function(w, show_handler);
  if (set_result != nullptr)
    *set_result = s;
  if (show_result != nullptr)
    *show_result = w;
}

void register_setting_pair(const char *name, int help_class, var_types kind, void *variable,
                           const char *set_doc, const char *show_doc,
                           cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                           command_element **set_list_head, command_element **show_list_head) {
  register_setting_pair_full(name, help_class, kind, variable, set_doc, show_doc, set_handler,
                             show_handler, set_list_head, show_list_head, nullptr, nullptr);
}

command_element *register_boolean_setting(const char *name, int help_class, int *variable,
                                          const char *set_doc, const char *show_doc,
                                          cmd_setting_handler set_handler,
                                          cmd_setting_handler show_handler,
                                          command_element **set_list_head,
                                          command_element **show_list_head) {
  command_element *s = nullptr;
  register_setting_pair_full(name, help_class, var_on_off, variable, set_doc, show_doc,
                             set_handler, show_handler, set_list_head, show_list_head, &s,
                             nullptr);
  // do_set does not consult these words for this kind: parse_boolean_word decides what is
  // accepted, and it also takes words such as "yes" and "0".
  s->enum_words = boolean_words;
  return s;
}

command_element *register_auto_boolean_setting(const char *name, int help_class, int *variable,
                                               const char *set_doc, const char *show_doc,
                                               cmd_setting_handler set_handler,
                                               cmd_setting_handler show_handler,
                                               command_element **set_list_head,
                                               command_element **show_list_head) {
  command_element *s = nullptr;
  register_setting_pair_full(name, help_class, var_auto_boolean, variable, set_doc, show_doc,
                             set_handler, show_handler, set_list_head, show_list_head, &s,
                             nullptr);
  s->enum_words = auto_boolean_words;
  return s;
}

void register_unsigned_setting(const char *name, int help_class, unsigned *variable,
                               const char *set_doc, const char *show_doc,
                               cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                               command_element **set_list_head,
                               command_element **show_list_head) {
  register_setting_pair(name, help_class, var_unsigned_limit, variable, set_doc, show_doc,
                        set_handler, show_handler, set_list_head, show_list_head);
}

namespace {

// The words that mean on and off, tried in this order as prefixes; the
// result is 1 for on, 0 for off, -1 when none fits.
int match_on_off(const std::string &typed) {
  // Since the on words come first, "o" alone means on, while "of" fails against "on" and goes on
  // to match "off". Likewise "e" is on and "n" is off.
  static const char *const on_words[] = {"on", "1", "yes", "enable"};
  static const char *const off_words[] = {"off", "0", "no", "disable"};
  for (const char *w : on_words)
    if (is_prefix(typed, w))
      return 1;
  for (const char *w : off_words)
    if (is_prefix(typed, w))
      return 0;
  return -1;
}

}  // namespace

// No text at all means on, so "set logging overwrite" by itself turns the setting on. Text of
// blanks only is different: it trims to nothing, matches no word and is refused.
int parse_boolean_word(const char *text) {
  if (text == nullptr || *text == '\0')
    return 1;
  int value = match_on_off(trimmed(text));
  if (value < 0)
    report_error(_("\"on\" or \"off\" expected."));
  return value;
}

int parse_auto_boolean_word(const char *text) {
  if (text == nullptr || *text == '\0')
    report_error(_("\"on\", \"off\" or \"auto\" expected."));
  std::string typed = trimmed(text);
  int value = match_on_off(typed);
  // Turns the 1 and 0 of match_on_off into this kind's own codes, 0 for on and 1 for off.
  if (value >= 0)
    return value ? 0 : 1;
  // "a" is enough for auto, but a lone "-" is not enough for "-1", hence the length test.
  if (is_prefix(typed, "auto") || (typed.size() >= 2 && is_prefix(typed, "-1")))
    return 2;
  report_error(_("\"on\", \"off\" or \"auto\" expected."));
}

// Stores or prints first, then runs the element's handler, so a set handler finds the new value
// already in the variable. The notification hook comes last and is told only about set elements.
// If the value is refused, neither runs.
void do_setshow_command(char *arguments, int from_tty, command_element *c) {
  if (c->type == set_cmd)
    do_set(arguments, c);
  else if (c->type == show_cmd)
    do_show(c);
  else
    report_error(_("brix internal error: bad cmd_type in do_setshow_command"));
  if (c->dispatch != nullptr)
    c->dispatch(c, nullptr, from_tty);
  if (c->type == set_cmd && set_notification_hook != nullptr)
    set_notification_hook(c);
}

// Prints every setting in LIST, going into a sublist before moving on to the next element. Each
// open tuple is closed by running the cleanups back to its mark, so the inner marks must be run
// before the outer one.
void show_settings_list(command_element *list, int from_tty, const char *prefix) {
  cleanup_entry *showlist_mark = uiout_open_tuple_with_cleanup(uiout, "showlist");
  for (command_element *c = list; c != nullptr; c = c->next) {
    if (c->subcommands != nullptr && !c->abbrev_only) {
      cleanup_entry *mark = uiout_open_tuple_with_cleanup(uiout, "optionlist");
      // Drops the leading "show ", so "show logging " becomes "logging " and an entry reads
      // "logging overwrite:  " before its value.
      const char *sub_prefix = std::strlen(c->prefix_text) >= 5 ? c->prefix_text + 5 : "";
      uiout_put_string_field(uiout, "prefix", sub_prefix);
      show_settings_list(*c->subcommands, from_tty, sub_prefix);
      run_cleanups_to(mark);
    }
    if (c->type == show_cmd) {
      cleanup_entry *mark = uiout_open_tuple_with_cleanup(uiout, "option");
      uiout_put_text(uiout, prefix);
      uiout_put_string_field(uiout, "name", c->name);
      uiout_put_text(uiout, ":  ");
      do_setshow_command(nullptr, from_tty, c);
      run_cleanups_to(mark);
    }
  }
  run_cleanups_to(showlist_mark);
}
