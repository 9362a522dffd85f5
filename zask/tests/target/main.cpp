// The assembler with the test back end, for end-to-end tests of the core.
#include "jorb/jorb.h"
#include "jorb/mips/mips.h"
#include "zask/tests/target/test-target.h"

namespace {
const jorb_arch_info *const architectures[] = {jorb_mips_arch, nullptr};
const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr,
                                jorb_mips_family_triplets, architectures};
}  // namespace

int main(int argc, char **argv) {
  jorb_set_target_config(&config);
  zask::zask_main(argc, argv, &zask::test_target);
}
