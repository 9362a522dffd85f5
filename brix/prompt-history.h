// The prompt text (optionally formatted with values of expressions), the
// command history of the line editor, and the help texts of "verbose".
#pragma once

struct command_element;

extern int prompt_escape_char;
extern int history_limit;
extern char *history_file_name;

// The text to show as the prompt.
const char *current_prompt();
void set_current_prompt(const char *text);
void history_initialise();
// Writes the command history to NAME as the line editor reads it back, one
// entry a line, through a file that replaces NAME when complete.
void history_save(const char *name);
void handle_show_commands(char *arguments, int from_tty);
void history_size_changed(char *arguments, int from_tty, command_element *c);
// Gives both "verbose" elements the help texts for the current value.
void verbose_setting_changed(command_element *set_element);
