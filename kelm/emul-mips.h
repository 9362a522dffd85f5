// The MIPS emulation of mips-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_mips_emulation();
// One of the eight built-in scripts: -Ur, -r, -N, -n, shared with combined
// relocations, shared, combined relocations, default (0 to 7).
const char *mips_builtin_script(int which);
