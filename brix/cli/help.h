// Help, apropos and deprecation warnings, all drawn from the command tables.
#pragma once

struct command_element;
struct ui_file_object;

// The documentation's first line up to the first '.', ',' or newline, with
// its first letter made upper case.  The text lives in a shared buffer.
const char *doc_summary_line(const char *doc);
void print_doc_first_line(ui_file_object *stream, const char *doc);
void help_list_entries(command_element *list, int selector, const char *prefix, int recurse,
                       ui_file_object *stream);
void print_command_list_help(command_element *list, const char *command_type, int selector,
                             ui_file_object *stream);
void help_all_commands(ui_file_object *stream);
void help_command_text(const char *argument, ui_file_object *stream);
void handle_apropos(char *argument, int from_tty);
// Prints the one-time warning for the deprecated command TEXT names.
void warn_deprecated_command(const char *text);
