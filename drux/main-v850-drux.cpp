// The v850-drux deliverable.
#include "drux/drux.h"

int main(int argc, char **argv) {
  drux::driver_config config{&drux::v850_target, false};
  return drux::driver_main(argc, argv, config);
}
