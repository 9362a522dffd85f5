// Candidates for completing a command line: command words from the tables,
// the words of enumerated settings, and each command's own completer; the
// line editor's completion hook, with the word breaks chosen for the word
// being completed.  A candidate list is a NULL-terminated array of malloc'd
// strings, or NULL.
#pragma once

struct command_element;

// The default word breaks, and the quote characters (the single quote).
const char *completer_word_breaks();
const char *completer_quote_characters();

char **complete_on_command_list(command_element *list, const char *text, const char *word);
char **complete_on_enum_words(const char *const *words, const char *text, const char *word);
char **no_completion(const char *text, const char *word);
char **complete_filename(const char *text, const char *word);
char **complete_location(const char *text, const char *word);
char **complete_command_word(const char *text, const char *word);
// The candidates for LINE up to POINT, where TEXT is the word at the cursor.
char **complete_command_line(const char *text, const char *line, int point);
// The candidates one at a time: STATE 0 computes the list, later calls
// return the next one, NULL after the last.
char *complete_candidate(const char *text, int state, const char *line, int point);
// The same over the line editor's buffer and cursor.
char *complete_for_line_editor(const char *text, int state);

// The end of the word at TEXT: a quoted part counts as one word; NULL sets
// mean the defaults.
const char *skip_quoted_word_custom(const char *text, const char *quotes, const char *breaks);
const char *skip_quoted_word(const char *text);

// Makes the line editor complete through the functions above.
void install_line_editor_completion();
