// mips-kelm: the linker for little-endian MIPS ELF boards.
#include "kelm/builds.h"

int main(int argc, char **argv) { kelm_main(argc, argv, &mips_kelm_build); }
