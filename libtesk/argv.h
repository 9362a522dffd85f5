// Argument vectors: a command-line string split into shell-like words, and
// deep copies of such vectors.  A vector is a malloc'd array of malloc'd
// NUL-terminated strings ended by a NULL pointer; its receiver owns it.
#pragma once

namespace libtesk {

// Splits STRING at unquoted blanks (space and tab).  A backslash takes the
// next character literally; single and double quotes group characters and
// are dropped.  An empty or all-blank string gives one empty word.  NULL for
// a NULL string or when memory runs out.
char **split_into_argv(const char *string);

// A deep copy, or NULL for a NULL vector or when memory runs out.
char **dup_argv(char *const *vector);

// Frees every string and then the array; NULL is ignored.
void free_argv_vector(char **vector);

}  // namespace libtesk
