// User-defined commands, control structures ("while", "if" with "else",
// "loop_break", "loop_continue") and command files.  Bodies are read line
// by line into trees of command_line_node and run later; user-defined
// commands take up to ten arguments, substituted for "$arg0" ... "$arg9".
#pragma once

#include <cstdio>

struct stat;
struct command_element;
struct cleanup_entry;
struct ui_out_builder;
struct ui_file_object;

enum command_control_type {
  ctl_simple = 0,
  ctl_break = 1,
  ctl_continue = 2,
  ctl_while = 3,
  ctl_if = 4,
  ctl_invalid = 5,
};

enum script_line_kind { line_ok = 0, line_end = 1, line_else = 2, line_blank = 3 };

struct command_line_node {
  command_line_node *next;
  char *line;
  command_control_type node_kind;
  int body_total;
  command_line_node **bodies;
};

extern int control_nesting;
extern int user_command_depth;
extern int max_user_call_depth;

// Optional slots a front end may fill; the console leaves them empty.
extern void (*block_begin_hook)(const char *prompt, const char *end_note);
extern void (*block_end_hook)();
extern char *(*line_reading_hook)(const char *prompt);
extern void (*interaction_hook)();

command_line_node *read_command_block(const char *prompt, int from_tty);
command_line_node *read_control_command(command_control_type type, const char *condition);
command_control_type run_control_command(command_line_node *node);
void run_user_command(command_element *c, char *arguments);
void run_command_pre_hook(command_element *c);
void run_command_post_hook(command_element *c);
void print_command_list(ui_out_builder *builder, command_line_node *first, int depth);
command_line_node *copy_command_list_tree(command_line_node *first);
void free_command_list_tree(command_line_node **first);
cleanup_entry *push_free_command_list_cleanup(command_line_node **first);
void run_script_stream(std::FILE *stream, const char *name);
// The command file being read ("source", a start-up script, nested ones
// too) that FILE (its status) is, by the name it was given; or null.
const char *script_being_read(const struct stat &file);
void show_user_definition(command_element *c, ui_file_object *stream);
// A new text with every "$argN" replaced by the running command's argument.
char *substitute_user_args(const char *line);

void handle_define(char *arguments, int from_tty);
void handle_document(char *arguments, int from_tty);
void handle_while(char *arguments, int from_tty);
void handle_if(char *arguments, int from_tty);
void handle_source(char *arguments, int from_tty);
// As "source", but a file that cannot be opened is an error even when not
// from the terminal: for command files named on the command line, which
// were asked for explicitly, unlike the init files.
void source_command_file(char *arguments, int from_tty);
void handle_show_user(char *arguments, int from_tty);
void user_command_stub(char *arguments, int from_tty);
