// An emulation made only of the core's default hooks, for a linker program
// whose target has no emulation of its own yet.
#pragma once

#include "kelm/kelm.h"

struct generic_emulation_params {
  const char *emulation_name;
  const char *target_name;
  const char *architecture;  // looked up by name before the command line is read
  const char *script;        // the built-in script
};

// The emulation record for P (which must outlive it).  A program holds one
// such emulation: the hooks read the parameters of the last one made.
link_emulation make_generic_emulation(const generic_emulation_params *p);
