// Command tables: every command, setting, help-class heading and
// user-defined command is one command_element in a sorted singly linked
// list.  A prefix command owns a further list for its next words.  Words may
// be abbreviated to any unique prefix; an exact name always wins.
#pragma once

struct command_element;
struct command_line_node;

// Help classes; as a listing selector, all_commands lists every command and
// all_classes only the class headings.
enum command_class : int {
  all_classes = -2,
  all_commands = -1,
  no_class = -1,
  class_running = 0,
  class_data = 1,
  class_stack = 2,
  class_files = 3,
  class_support = 4,
  class_status = 5,
  class_breakpoints = 6,
  class_tracepoints = 7,
  class_aliases = 8,
  class_obscure = 9,
  class_user_defined = 10,
  class_internals = 11,
  class_xdb_alias = 14,
};

enum cmd_types { plain_cmd = 0, set_cmd = 1, show_cmd = 2 };

enum var_types {
  var_on_off = 0,
  var_auto_boolean = 1,
  var_unsigned_limit = 2,
  var_integer_limit = 3,
  var_escaped_string = 4,
  var_raw_string = 5,
  var_file_name = 6,
  var_plain_integer = 7,
  var_keyword = 8,
};

// Bits of command_element::flags.
enum : int {
  CMD_DEPRECATED = 1,
  CMD_WARN_PENDING = 2,
  CMD_OWNS_REPLACEMENT = 4,
};

using cmd_plain_handler = void (*)(char *arguments, int from_tty);
using cmd_setting_handler = void (*)(char *arguments, int from_tty, command_element *c);
using cmd_dispatch = void (*)(command_element *c, char *arguments, int from_tty);
using cmd_completer = char **(*)(const char *text, const char *word);

union cmd_handler {
  cmd_plain_handler plain;
  cmd_setting_handler setting;
};

struct command_element {
  command_element *next;
  const char *name;
  int help_class;
  cmd_dispatch dispatch;
  cmd_handler handler;
  void *context;
  const char *doc;
  int flags;
  const char *replacement;
  void (*before_show_hook)(command_element *c);
  command_element *pre_hook;
  command_element *post_hook;
  int hook_running;
  command_element **subcommands;
  const char *prefix_text;
  signed char allow_unknown_words;
  unsigned char abbrev_only;
  cmd_completer completer;
  cmd_types type;
  void *var;
  var_types var_type;
  const char *const *enum_words;
  command_line_node *user_lines;
  // Runs of the body under way: a redefinition made meanwhile leaves the
  // old body (retired) for the last of them to free.
  int user_lines_running;
  bool user_lines_retired;
  command_element *pre_hook_of;
  command_element *post_hook_of;
  command_element *alias_of;
  // Texts this element allocated and frees when it is removed.
  bool owns_name;
  bool owns_doc;
};

// What find_command_quiet returns for an ambiguous word.
inline command_element *const CMD_LIST_AMBIGUOUS = reinterpret_cast<command_element *>(-1);

// The list heads owned by the command framework, emptied by
// init_command_lists before any module registers.
extern command_element *top_list;
extern command_element *info_list;
extern command_element *set_list;
extern command_element *show_list;
extern command_element *unset_list;
extern command_element *set_history_list;
extern command_element *show_history_list;
extern command_element *unset_history_list;
extern command_element *set_print_list;
extern command_element *show_print_list;
extern command_element *set_check_list;
extern command_element *show_check_list;
extern command_element *enable_list;
extern command_element *enable_break_list;
extern command_element *disable_list;
extern command_element *delete_list;
extern command_element *stop_list;
extern command_element *maintenance_list;
extern command_element *maintenance_info_list;
extern command_element *maintenance_print_list;
extern command_element *maintenance_set_list;
extern command_element *maintenance_show_list;

// Empties every list head above (the setting of the call depth is reset by
// the caller).
void clear_command_list_heads();

command_element *register_command(const char *name, int help_class, cmd_plain_handler handler,
                                  const char *doc, command_element **list);
command_element *register_top_command(const char *name, int help_class, cmd_plain_handler handler,
                                      const char *doc);
command_element *register_info_command(const char *name, cmd_plain_handler handler,
                                       const char *doc);
command_element *register_prefix_command(const char *name, int help_class,
                                         cmd_plain_handler handler, const char *doc,
                                         command_element **subcommands, const char *prefix_text,
                                         int allow_unknown, command_element **list);
command_element *register_abbrev_prefix_command(const char *name, int help_class,
                                                cmd_plain_handler handler, const char *doc,
                                                command_element **subcommands,
                                                const char *prefix_text, int allow_unknown,
                                                command_element **list);
command_element *register_alias(const char *alias_name, const char *existing_name, int help_class,
                                int abbrev_flag, command_element **list);
command_element *register_top_alias(const char *alias_name, const char *existing_name,
                                    int help_class, int abbrev_flag);
command_element *register_info_alias(const char *alias_name, const char *existing_name,
                                     int abbrev_flag);
command_element *deprecate_cmd(command_element *c, const char *replacement);
void remove_command(const char *name, command_element **list);

void call_plain_handler(command_element *c, char *arguments, int from_tty);
void call_setting_handler(command_element *c, char *arguments, int from_tty);
void set_command_function(command_element *c, cmd_plain_handler handler);
void set_command_setting_function(command_element *c, cmd_setting_handler handler);
bool command_function_is(command_element *c, cmd_plain_handler handler);
void set_command_context(command_element *c, void *context);
void *get_command_context(command_element *c);
cmd_types command_setting_kind(command_element *c);
void attach_command_completer(command_element *c, cmd_completer completer);
bool command_has_function(command_element *c);
void call_command_function(command_element *c, char *arguments, int from_tty);

void stub_command_handler(char *arguments, int from_tty);
void no_op_setting_handler(char *arguments, int from_tty, command_element *c);

// Whether C may be part of a command word (the compatibility mode adds some).
bool is_command_word_char(int c);

command_element *match_command_word(const char *word, int length, command_element *list,
                                    int ignore_help_classes, int *count);
command_element *find_command_quiet(char **cursor, command_element *list,
                                    command_element **result_list, int ignore_help_classes);
command_element *find_command(char **cursor, command_element *list, const char *command_type,
                              int allow_unknown, int ignore_help_classes);
int resolve_command_path(const char *text, command_element **alias, command_element **prefix,
                         command_element **command);
