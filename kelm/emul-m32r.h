// The M32R emulation of m32r-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_m32r_emulation();
