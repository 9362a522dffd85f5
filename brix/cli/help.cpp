// "help" and "apropos" over the command tables, and the warning a deprecated
// command gives.
#include "brix/cli/help.h"

#include <cctype>
#include <cstring>
#include <string>

#include "brix/cli/command-table.h"
#include "brix/cli/user-commands.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "libtesk/regex.h"

namespace {

void print_entry_line(ui_file_object *stream, const char *prefix, const char *name,
                      const char *doc) {
  stream_print_paged(stream, "%s%s -- ", prefix, name);
  print_doc_first_line(stream, doc);
  stream_puts_paged("\n", stream);
}

void apropos_walk(ui_file_object *stream, command_element *list,
                  libtesk::regex_pattern_buffer *pattern, const char *prefix) {
  for (command_element *c = list; c != nullptr; c = c->next) {
    bool matched = false;
    if (c->name != nullptr) {
      if (libtesk::regex_posix_execute(pattern, c->name, 0, nullptr, 0) == 0) {
        print_entry_line(stream, prefix, c->name, c->doc);
        matched = true;
      }
    }
    if (!matched && c->doc != nullptr) {
      if (libtesk::regex_posix_execute(pattern, c->doc, 0, nullptr, 0) == 0)
        print_entry_line(stream, prefix, c->name, c->doc);
    }
    if (c->subcommands != nullptr)
      apropos_walk(stream, *c->subcommands, pattern, c->prefix_text);
  }
}

}  // namespace

const char *doc_summary_line(const char *doc) {
  static std::string line;
  line.clear();
  if (doc == nullptr)
    return line.c_str();
  const char *p = doc;
  while (*p && *p != '.' && *p != ',' && *p != '\n')
    p++;
  line.assign(doc, std::size_t(p - doc));
  if (!line.empty() && std::islower(static_cast<unsigned char>(line[0])))
    line[0] = char(std::toupper(static_cast<unsigned char>(line[0])));
  return line.c_str();
}

void print_doc_first_line(ui_file_object *, const char *doc) {
  uiout_put_text(uiout, doc_summary_line(doc));
}

void help_list_entries(command_element *list, int selector, const char *prefix, int recurse,
                       ui_file_object *stream) {
  for (command_element *c = list; c != nullptr; c = c->next) {
    if (c->abbrev_only == 0 &&
        (selector == all_commands || (selector == all_classes && c->dispatch == nullptr) ||
         (selector == c->help_class && c->dispatch != nullptr)))
      print_entry_line(stream, prefix, c->name, c->doc);
    if (recurse && c->subcommands != nullptr && c->abbrev_only == 0)
      help_list_entries(*c->subcommands, selector, c->prefix_text, recurse, stream);
  }
}

void print_command_list_help(command_element *list, const char *command_type, int selector,
                             ui_file_object *stream) {
  std::string a, b;
  std::size_t length = std::strlen(command_type);
  if (length > 0) {
    std::string trimmed(command_type, length - 1);
    a = " " + trimmed;
    b = trimmed + " sub";
  }
  if (selector == all_classes)
    stream_print_paged(stream, _("List of classes of %scommands:\n\n"), b.c_str());
  else
    stream_print_paged(stream, _("List of %scommands:\n\n"), b.c_str());
  help_list_entries(list, selector, command_type, selector >= 0, stream);
  if (selector == all_classes) {
    stream_print_paged(stream,
                       _("\nType \"help%s\" followed by a class name for a list of commands in "),
                       a.c_str());
    mark_wrap_point("");
    stream_puts_paged(_("that class."), stream);
  }
  stream_print_paged(stream, _("\nType \"help%s\" followed by %scommand name "), a.c_str(),
                     b.c_str());
  mark_wrap_point("");
  stream_puts_paged(_("for "), stream);
  mark_wrap_point("");
  stream_puts_paged(_("full "), stream);
  mark_wrap_point("");
  stream_puts_paged(_("documentation.\n"), stream);
  stream_puts_paged(_("Command name abbreviations are allowed if unambiguous.\n"), stream);
}

void help_all_commands(ui_file_object *stream) {
  for (command_element *c = top_list; c != nullptr; c = c->next) {
    if (c->abbrev_only)
      continue;
    if (c->subcommands != nullptr)
      help_list_entries(*c->subcommands, all_commands, c->prefix_text, 0, stream);
    else if (c->dispatch == nullptr)
      help_list_entries(top_list, c->help_class, "", 0, stream);
  }
}

void help_command_text(const char *argument, ui_file_object *stream) {
  if (argument == nullptr) {
    print_command_list_help(top_list, "", all_classes, stream);
    return;
  }
  if (std::strcmp(argument, "all") == 0) {
    help_all_commands(stream);
    return;
  }
  std::string scratch = argument;
  char *cursor = scratch.data();
  command_element *c = find_command(&cursor, top_list, "", 0, 0);
  stream_puts_paged(c->doc ? c->doc : "", stream);
  stream_puts_paged("\n", stream);
  if (c->subcommands == nullptr && c->dispatch != nullptr)
    return;
  stream_puts_paged("\n", stream);
  if (c->subcommands != nullptr)
    print_command_list_help(*c->subcommands, c->prefix_text, all_commands, stream);
  else
    print_command_list_help(top_list, "", c->help_class, stream);
  if (c->pre_hook != nullptr || c->post_hook != nullptr)
    stream_puts_paged(_("\nThis command has a hook (or hooks) defined:\n"), stream);
  if (c->pre_hook != nullptr)
    stream_print_paged(stream, _("\tThis command is run after  : %s (pre hook)\n"),
                       c->pre_hook->name);
  if (c->post_hook != nullptr)
    stream_print_paged(stream, _("\tThis command is run before : %s (post hook)\n"),
                       c->post_hook->name);
}

void handle_apropos(char *argument, int) {
  if (argument == nullptr)
    report_error(_("REGEXP string is empty"));
  libtesk::regex_pattern_buffer pattern{};
  int code = libtesk::regex_posix_compile(&pattern, argument, libtesk::REGEX_ICASE);
  if (code != 0) {
    char text[512];
    libtesk::regex_error_text(code, &pattern, text, sizeof text);
    libtesk::regex_posix_free(&pattern);
    report_error(_("Error in regular expression:%s"), text);
  }
  apropos_walk(brix_stdout, top_list, &pattern, "");
  libtesk::regex_posix_free(&pattern);
}

void warn_deprecated_command(const char *text) {
  command_element *alias, *prefix, *command;
  if (!resolve_command_path(text, &alias, &prefix, &command))
    return;
  if (!((alias != nullptr && (alias->flags & CMD_WARN_PENDING)) ||
        (command->flags & CMD_WARN_PENDING)))
    return;
  std::string message = _("Warning:");
  bool command_deprecated = (command->flags & CMD_DEPRECATED) != 0;
  if (alias != nullptr && !command_deprecated) {
    message += " '";
    message += alias->name;
    message += _("', an alias for the");
  }
  message += _(" command '");
  if (prefix != nullptr && prefix->prefix_text != nullptr)
    message += prefix->prefix_text;
  message += command->name;
  if (alias != nullptr && command_deprecated) {
    message += "' (";
    message += alias->name;
    message += _(") is deprecated.\n");
  } else {
    message += _("' is deprecated.\n");
  }
  puts_paged(message.c_str());
  const char *replacement =
      (alias != nullptr && !command_deprecated) ? alias->replacement : command->replacement;
  if (replacement != nullptr)
    print_paged(_("Use '%s'.\n\n"), replacement);
  else
    puts_paged(_("No alternative known.\n\n"));
  if (alias != nullptr)
    alias->flags &= ~CMD_WARN_PENDING;
  command->flags &= ~CMD_WARN_PENDING;
}
