// Reading a file as an object on a thread of the link, ahead of the loop
// that takes it.  Nothing is said and no section numbered there: what the
// reading would have said is kept, and said when the loop takes the file,
// so that every message comes in its place and every section has the
// number it would have had.
#pragma once

#include <string>
#include <vector>

#include "jorb/libjorb.h"

// A reading done ahead: whether it read the file, and what it said.
struct quiet_reading {
  bool read = false;
  std::vector<std::string> said;  // in order
};

// Reads H as an object into R.  A failure, or a fault that unwinds, leaves
// the handle as it was opened, and keeps nothing of what was said.
void lang_read_quietly(jorb *h, quiet_reading &r);
// When the loop comes to H, read into R: numbers its sections and says what
// its reading said, as if it were read here.
void lang_take_quiet_reading(jorb *h, quiet_reading &r);
