// What the symbol lister, size, strings, the address-to-line mapper and the
// archiver share beyond the routines of every tool: walking an archive's
// members, putting a finished output file in place, restoring file times and
// the questions a core file answers.
#pragma once

#include <sys/stat.h>

#include "jorb/jorb.h"

// Start-up of a tool that reads objects: standard output in large blocks,
// the shared start-up of every tool, the build's target vectors and its
// default target.
void object_tool_start(const char *argv0, const char *locale_dir);

// The member after PREVIOUS (the first when PREVIOUS is NULL), or NULL with
// the library's error code set: jorb_error_no_more_archived_files at the end.
// A member that does not lie after the previous one makes the archive
// malformed, so a looping member chain can never walk for ever.
jorb *tool_next_member(jorb *archive, jorb *previous);

// Whether a member name may become a file in a directory: not empty, not
// "." or "..", and without any directory separator, so a member written
// under its name can never land outside that directory.
bool archiver_safe_member_name(const char *name);

// Gives TEMPORARY the name TARGET; the rename replaces TARGET at once, so a
// failure leaves the old file untouched.  A failed rename warns, deletes the
// temporary file and returns non-zero.
int replace_output_file(const char *temporary, const char *target, bool preserve_dates);

// Sets NAME's access and modification times from STATUS; a failure warns.
void set_file_times(const char *name, const struct stat *status);

// The process's file-creation mask, and the permission bits a file created
// now gets: 0666 less that mask.
mode_t tool_current_umask();
mode_t tool_default_file_mode();

// The core-file questions, checked against the handle's format first.
char *jorb_core_failing_command(jorb *ajorb);
int jorb_core_failing_signal(jorb *ajorb);
jorb_boolean jorb_core_matches_program(jorb *core, jorb *program);
