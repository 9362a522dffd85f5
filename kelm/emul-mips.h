// The MIPS emulation of mips-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_mips_emulation();
