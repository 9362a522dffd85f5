// "set logging": everything the debugger prints copied into a log file, or
// sent only there, by replacing the standard output streams with the file
// or a tee of the screen and the file.
#pragma once

#include <cstdio>

extern int logging_overwrite;
extern int logging_redirect;
extern char *logging_filename;

// Opens NAME for a log: appended to (never through a symbolic link), or,
// with OVERWRITE, made afresh as an exclusive temporary beside it that is
// renamed over it at once, so an existing link or file is replaced and not
// written through.  NULL with errno set on failure.
std::FILE *open_log_file(const char *name, bool overwrite);

// Whether STREAM is the log's stream (the tee or the file) while logging,
// so that an interpreter setting up its streams keeps it in place.
struct ui_file_object;
bool is_logging_stream(const ui_file_object *stream);

void init_logging_module();
