// v850-as: the assembler for the V850 and V850E.
#include "jorb/jorb.h"
#include "jorb/v850/v850.h"
#include "zask/config/v850/v850.h"

namespace {
// Joins the V850 library configuration to the assembler core: main installs the configuration
// first, then hands control to zask_main with the V850 target record.
const jorb_arch_info *const architectures[] = {jorb_v850_arch, nullptr};
const jorb_target_config config{jorb_v850_family_vectors, jorb_v850_default_vector, nullptr,
                                jorb_v850_family_triplets, architectures};
}  // namespace

int main(int argc, char **argv) {
  jorb_set_target_config(&config);
  zask::zask_main(argc, argv, &zask::v850_target);
}
