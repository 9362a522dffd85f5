// Settings: a module's variable that "set NAME VALUE" changes and
// "show NAME" prints.  Two elements share the variable, one in a set list
// and one in a show list; the command loop hands both to do_setshow_command.
#pragma once

#include "brix/cli/command-table.h"

// Declares how a module registers its settings and how "set" and "show" act on them. The register
// functions differ in the kind of variable and in how much they return, but each ends in
// add_set_or_show_cmd, which fills in the element that do_setshow_command later reads. VARIABLE is
// kept by address, so it must live as long as the elements do.
extern const char *const boolean_words[];
extern const char *const auto_boolean_words[];

command_element *add_set_or_show_cmd(const char *name, cmd_types type, int help_class,
                                     var_types kind, void *variable, const char *doc,
                                     command_element **list);
command_element *register_set_command(const char *name, int help_class, var_types kind,
                                      void *variable, const char *doc, command_element **list);
// register_set_command, then add_show_from_set into SHOW_LIST; returns the
// set element.
command_element *register_set_and_show(const char *name, int help_class, var_types kind,
                                       void *variable, const char *set_doc,
                                       command_element **set_list, command_element **show_list);
// WORDS ends with a NULL entry. Both the table and its words are kept by pointer, and *VARIABLE is
// set to point at one of them.
command_element *register_set_enum_command(const char *name, int help_class,
                                           const char *const *words, const char **variable,
                                           const char *doc, command_element **list);
// SET_ELEMENT's text must begin with "Set ", as the show text is made from it.
command_element *add_show_from_set(command_element *set_element, command_element **list);
void register_setting_pair_full(const char *name, int help_class, var_types kind, void *variable,
                                const char *set_doc, const char *show_doc,
                                cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                                command_element **set_list, command_element **show_list,
                                command_element **set_result, command_element **show_result);
void register_setting_pair(const char *name, int help_class, var_types kind, void *variable,
                           const char *set_doc, const char *show_doc,
                           cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                           command_element **set_list, command_element **show_list);
// Returns the set element only; VARIABLE holds 1 for on and 0 for off.
command_element *register_boolean_setting(const char *name, int help_class, int *variable,
                                          const char *set_doc, const char *show_doc,
                                          cmd_setting_handler set_handler,
                                          cmd_setting_handler show_handler,
                                          command_element **set_list,
                                          command_element **show_list);
// VARIABLE holds 0 for on, 1 for off and 2 for auto, so it must not be tested as a plain boolean.
command_element *register_auto_boolean_setting(const char *name, int help_class, int *variable,
                                               const char *set_doc, const char *show_doc,
                                               cmd_setting_handler set_handler,
                                               cmd_setting_handler show_handler,
                                               command_element **set_list,
                                               command_element **show_list);
// A typed 0 is stored as UINT_MAX and means unlimited.
void register_unsigned_setting(const char *name, int help_class, unsigned *variable,
                               const char *set_doc, const char *show_doc,
                               cmd_setting_handler set_handler, cmd_setting_handler show_handler,
                               command_element **set_list, command_element **show_list);

// Returns 1 or 0, with 1 for NULL or empty text; a word it does not know is reported as an error.
int parse_boolean_word(const char *text);
// Unlike parse_boolean_word, treats missing text as an error, and its result is 0 for on.
int parse_auto_boolean_word(const char *text);
void do_setshow_command(char *arguments, int from_tty, command_element *c);
// PREFIX is printed before the name of each setting in LIST itself; sublists use their own.
void show_settings_list(command_element *list, int from_tty, const char *prefix);
