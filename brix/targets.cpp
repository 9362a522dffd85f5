// The object-file library of the m68k debugger: its vectors, default vector,
// triplet patterns and architectures.
#include "brix/targets.h"

#include "brix/arch/arch.h"
#include "jorb/m68k/m68k.h"

namespace {

const jorb_target_config brix_target_config = {jorb_m68k_brix_vectors, jorb_m68k_default_vector,
                                               nullptr, jorb_m68k_triplets,
                                               jorb_m68k_brix_architectures};

}  // namespace

void brix_install_targets() {
  jorb_set_target_config(&brix_target_config);
  jorb_init();
  default_target_vector = jorb_m68k_default_vector;
}
