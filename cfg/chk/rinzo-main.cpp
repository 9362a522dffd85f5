// rinzo_chk: the kernel configuration checker.
#include "cfg/chk/checker.h"

int main(int argc, char **argv) { return rinzo::checker_main(argc, argv); }
