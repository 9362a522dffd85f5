// What the V850-family tools are built with: the V850 ELF vector, the
// generic 32-bit ELF vectors and the simple formats, with elf32-v850 as the
// default through the configured target "v850-nec-elf".
#include "jorb/v850/v850.h"
#include "morvane/tools.h"

namespace {

const jorb_arch_info *const v850_family_architectures[] = {&jorb_v850_arch[0], nullptr};

}  // namespace

const jorb_target_config tool_target_config = {
    jorb_v850_family_vectors,
    jorb_v850_default_vector,
    nullptr,
    jorb_v850_family_triplets,
    v850_family_architectures,
};

const char *const tool_default_target = "v850-nec-elf";
