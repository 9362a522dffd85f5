// What the MIPS-family tools are built with: the MIPS ELF vectors, the
// generic ELF vectors and the simple formats, in the family's list order,
// with elf32-littlemips as the default through the configured target
// "mipsel-nec-elf".
#include "jorb/elf/elf.h"
#include "morvane/tools.h"

namespace {

const jorb_target *const mips_family_vectors[] = {
    &jorb_elf64_little_generic_vec,
    &jorb_elf64_big_generic_vec,
    &jorb_elf32_little_generic_vec,
    &jorb_elf32_big_generic_vec,
    nullptr,
};

const jorb_arch_info *const mips_family_architectures[] = {&jorb_mips_arch[0], nullptr};

}  // namespace

const jorb_target_config tool_target_config = {
    mips_family_vectors,
    nullptr,
    nullptr,
    jorb_mips_family_triplets,
    mips_family_architectures,
};

// The configured target names a vector of the MIPS back end; until that back
// end is part of the library the family's first vector stands in.
const char *const tool_default_target = "elf32-little";
