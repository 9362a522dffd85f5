// What the linker programs are built with, for their mains and for code
// that runs their links in process.
#pragma once

#include "kelm/kelm.h"

extern const kelm_build mips_kelm_build;
extern const kelm_build v850_kelm_build;
