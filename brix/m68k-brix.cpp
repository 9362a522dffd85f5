// The debugger for m68k boards.
#include "brix/startup.h"

int main(int argc, char **argv) { return brix_main(argc, argv); }
