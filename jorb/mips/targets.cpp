// The MIPS family's ELF vectors as the MIPS deliverables list them.
#include "jorb/mips/mips.h"

const jorb_target *const jorb_mips_family_vectors[] = {
    &jorb_elf32_littlemips_vec,     &jorb_elf32_bigmips_vec,      &jorb_elf64_bigmips_vec,
    &jorb_elf64_littlemips_vec,     &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec,
    &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,  nullptr,
};

const jorb_target *const jorb_mips_default_vector = &jorb_elf32_littlemips_vec;
