// The m68k-drux deliverable.
#include "drux/drux.h"

int main(int argc, char **argv) {
  drux::driver_config config{&drux::m68k_target, false};
  return drux::driver_main(argc, argv, config);
}
