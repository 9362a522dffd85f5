// v850-kelm's build: the linker for V850 boards.
#include "jorb/v850/v850.h"
#include "kelm/builds.h"
#include "kelm/emul-v850.h"

namespace {

// Gathers the architecture list, target configuration and emulation of the V850 linker into one
// kelm_build record, which main hands to kelm_main. The architecture and emulation lists each end
// in a null pointer.
const jorb_arch_info *const v850_architectures[] = {&jorb_v850_arch[0], nullptr};

const jorb_target_config v850_targets = {
    jorb_v850_family_vectors, jorb_v850_default_vector, nullptr, jorb_v850_family_triplets, v850_architectures,
};

link_emulation v850 = make_v850_emulation();

link_emulation *const emulations[] = {&v850, nullptr};

}  // namespace

const kelm_build v850_kelm_build = {
    "v850", "v850-nec-elf", "v850-nec-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR, emulations, &v850_targets,
};
