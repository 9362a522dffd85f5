// The V850 emulation of v850-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_v850_emulation();
