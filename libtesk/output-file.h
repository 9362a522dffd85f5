// Output files made safely.  New contents go to a temporary created
// exclusively beside the name, registered for removal however the program
// ends, and renamed over the name only once complete: a failed or
// interrupted run never leaves half a file, and a link at the name is
// replaced, never written through.  A character device cannot be replaced
// and is written where it is; a FIFO, socket, directory or block device at
// the name is refused.
#pragma once

#include <sys/types.h>

struct temp_cleanup_entry;

enum output_name_kind {
  output_name_replace,   // nothing there, a regular file, or a link (replaced)
  output_name_in_place,  // a character device, or a link to one (/dev/stdout)
  output_name_refused,   // errno is EISDIR for a directory, else 0
};

// How NAME may be written.
output_name_kind output_name_check(const char *name);

// A temporary beside a name, while it is being written.
struct output_temp {
  char *path = nullptr;  // malloc'd; null when there is none
  temp_cleanup_entry *cleanup = nullptr;
};

// Creates DIR/PREFIXxxxxxx beside NAME (DIR being NAME's directory) with
// the permissions an ordinary new file gets, registers it for removal and
// gives its descriptor; -1 with errno when none can be made.
int output_temp_create(const char *name, const char *prefix, output_temp *temp);

// Renames the temporary over NAME.  On failure the temporary is removed and
// errno tells why; NAME keeps what it held.  True when there is none.
bool output_temp_commit(output_temp *temp, const char *name);

// Removes the temporary (if any) and forgets it.
void output_temp_discard(output_temp *temp);

// After a failed run: removes what the output would have replaced (a
// regular file, or a link itself) so that an old file cannot pass for this
// run's result; a device, a link to one, a file the run has read or
// anything else at NAME stays.
void output_remove_stale(const char *name);
