// Temporary files: a directory chosen once per process, unique names, and
// exclusive creation so that two processes never share a file.
#pragma once

// The directory for temporary files, with a trailing '/': the first usable
// one of $TMPDIR, $TMP, $TEMP, /var/tmp, /usr/tmp and /tmp, else ".".
// Chosen on the first call; the string belongs to the library.
const char *pick_temp_dir();

// The path (from the checked allocator; the caller frees it and removes the
// file) of a new, empty, closed file named DIR/ccXXXXXX followed by SUFFIX
// (none when NULL).  Aborts when no such file can be made.
char *make_unique_temp_file(const char *suffix);

// Replaces the "XXXXXX" just before the last SUFFIX_LEN characters of
// PATH_TEMPLATE with letters that name a file not yet there, and creates it
// for reading and writing with permissions MODE (under the umask).  Returns
// its descriptor, or -1: with PATH_TEMPLATE unchanged when it holds no
// "XXXXXX" there, emptied when no name could be had.
int mkstemp_with_suffix(char *path_template, int suffix_len, unsigned mode = 0600);
