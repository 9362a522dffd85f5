// The V850 emulation of v850-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_v850_emulation();
// One of the five built-in scripts: -Ur, -r, -N, -n, default (0 to 4).
const char *v850_builtin_script(int which);
