// The command-line module's own commands: the help-class headings, the
// directory commands, "echo", "shell", "make", "edit", "list",
// "disassemble", "help", "apropos", "complete", "info", "show", "quit",
// the script commands and a handful of settings.
#pragma once

#include <string>

struct command_element;

// The debugger's idea of the current directory.
extern char *working_directory_text;
extern int verbose_enabled;
extern int remote_debug;
extern int remote_timeout;
extern command_element *set_debug_list;
extern command_element *show_debug_list;

[[noreturn]] void raise_missing_argument(const char *what);
void init_command_lists();
bool is_the_complete_command(command_element *c);
void register_cli_commands();

// The process's current directory, however long.
std::string current_directory_text();
// The editor command line for "edit": the editor, "+LINE", and the file
// name quoted for the shell, so that names taken from debugging data cannot
// add commands of their own.
std::string edit_command_text(const char *editor, int line, const char *directory,
                              const char *file);
// "cd" simplification of "." and ".." components, in place.
void simplify_directory_text(std::string &text);

void handle_pwd(char *arguments, int from_tty);
void handle_cd(char *arguments, int from_tty);
void handle_echo(char *arguments, int from_tty);
void handle_shell(char *arguments, int from_tty);
void handle_make(char *arguments, int from_tty);
void handle_edit(char *arguments, int from_tty);
void handle_list(char *arguments, int from_tty);
void handle_disassemble(char *arguments, int from_tty);
void handle_help(char *arguments, int from_tty);
void handle_info(char *arguments, int from_tty);
void handle_show(char *arguments, int from_tty);
void handle_complete(char *arguments, int from_tty);
void handle_show_version(char *arguments, int from_tty);
void handle_quit(char *arguments, int from_tty);
void handle_set_debug(char *arguments, int from_tty);
void handle_show_debug(char *arguments, int from_tty);
