// v850-kelm: the linker for V850 boards.
#include "kelm/builds.h"

int main(int argc, char **argv) { kelm_main(argc, argv, &v850_kelm_build); }
