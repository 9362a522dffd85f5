// Temporary files a program is writing and has not yet put in place: they
// are removed however the program ends before it keeps them, by exit, by
// an interrupt or termination signal, by a crash or by a sanitizer's
// report.
#pragma once

#include <signal.h>

struct temp_cleanup_entry;

// Registers PATH (copied) for removal, as a directory when DIRECTORY is set
// (removed only when empty; entries go newest first, so files registered
// after their directory go before it).  The first call installs the signal
// handlers and the exit handler.
temp_cleanup_entry *temp_cleanup_add(const char *path, bool directory = false);

// Forgets ENTRY (NULL is allowed): the program has kept the file under its
// final name or removed it itself.
void temp_cleanup_release(temp_cleanup_entry *entry);

// Removes every registered file and directory now and forgets them.
void temp_cleanup_now();

// Removes every registered file and directory from a signal handler that
// ends the program next: safe there, as it frees and forgets nothing.
void temp_cleanup_in_handler();

// Holds back the signals that would remove the temporaries while one is
// made and registered, so that none falls between the two.
class temp_cleanup_hold {
 public:
  temp_cleanup_hold();
  ~temp_cleanup_hold();
  temp_cleanup_hold(const temp_cleanup_hold &) = delete;
  temp_cleanup_hold &operator=(const temp_cleanup_hold &) = delete;

 private:
  sigset_t saved_;
};
