// "set logging": everything the debugger prints copied into a log file, or
// sent only there, by replacing the standard output streams with the file
// or a tee of the screen and the file.
#pragma once

#include <cstdio>

extern int logging_overwrite;
extern int logging_redirect;
extern char *logging_filename;

// Opens NAME for a log: appended to, or, with OVERWRITE or when NAME is a
// symbolic link, made afresh as an exclusive temporary beside it that is
// renamed over it at once, so that a link or file there is replaced and
// never written through.  A character device is written in place.  NULL
// on failure, with errno set, or 0 when NAME is a pipe, a socket or a
// block device, which no log goes to.
std::FILE *open_log_file(const char *name, bool overwrite);
// The error for open_log_file's failure, TEXT naming what failed.
[[noreturn]] void raise_log_file_error(const char *text);

// Whether STREAM is the log's stream (the tee or the file) while logging,
// so that an interpreter setting up its streams keeps it in place.
struct ui_file_object;
bool is_logging_stream(const ui_file_object *stream);

void init_logging_module();
