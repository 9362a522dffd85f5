// Candidates for completing a command line: command words from the tables,
// the words of enumerated settings, and each command's own completer.  A
// candidate list is a NULL-terminated array of malloc'd strings, or NULL.
#pragma once

struct command_element;

char **complete_on_command_list(command_element *list, const char *text, const char *word);
char **complete_on_enum_words(const char *const *words, const char *text, const char *word);
char **no_completion(const char *text, const char *word);
char **complete_filename(const char *text, const char *word);
char **complete_location(const char *text, const char *word);
char **complete_command_word(const char *text, const char *word);
// The candidates for LINE up to POINT, where TEXT is the word at the cursor.
char **complete_command_line(const char *text, const char *line, int point);
