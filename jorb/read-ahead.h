// Reading named files ahead: a program about to open many files one after
// another (a linker's inputs) names them first, and a few threads of their
// own open each, learn what it is and read a small one whole while the
// program works on the files before it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "jorb/jorb.h"

// Files up to this size are read whole rather than mapped: one read costs
// less than making a mapping, faulting its page in and unmapping it, and a
// tool that reads a thousand small objects pays that a thousand times.
inline constexpr off_t jorb_read_whole_limit = off_t{1} << 16;

// What the thread got for a file: its status and either the whole file,
// when it is small and regular (the thread let go of its descriptor at
// once, so the program makes no stream for it and closes nothing), or the
// open descriptor (and no bytes).
struct jorb_read_ahead_file {
  int fd = -1;
  struct stat status {};
  jorb_byte *bytes = nullptr;  // std::malloc'd
};

// Starts reading NAMES ahead, in their order; nothing when they are too few
// to be worth threads.  A later start ends the one before.
void jorb_read_ahead_start(std::vector<std::string> names);
// Ends the reading ahead: what was read and not taken is closed and freed.
void jorb_read_ahead_stop();
// For an open of NAME for reading: what a thread read of it, now the
// caller's.  False when it is not among the next names (passed over, out of
// order, never named), when no thread has come to it yet (it never waits
// for that) or could not open it: the caller opens it itself, and
// meets whatever error there is as it would have.  The names before it that
// no open took are passed over.
bool jorb_read_ahead_take(const char *name, jorb_read_ahead_file *out);
// Frees what a take gave and no one kept: its bytes, its descriptor.
void jorb_read_ahead_drop(jorb_read_ahead_file *file);
