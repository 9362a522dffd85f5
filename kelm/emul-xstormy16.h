// The Xstormy16 emulation of xstormy16-kelm.
#pragma once

#include "kelm/kelm.h"

link_emulation make_xstormy16_emulation();
