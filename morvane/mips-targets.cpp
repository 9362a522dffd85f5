// What the MIPS-family tools are built with: the MIPS ELF vectors, the
// generic ELF vectors and the simple formats, in the family's list order,
// with elf32-littlemips as the default through the configured target
// "mipsel-nec-elf".
#include "jorb/elf/elf.h"
#include "jorb/mips/mips.h"
#include "jorb/simple-formats.h"
#include "morvane/tools.h"

namespace {

const jorb_target *const mips_family_vectors[] = {
    &jorb_elf32_littlemips_vec,
    &jorb_elf32_bigmips_vec,
    &jorb_elf64_bigmips_vec,
    &jorb_elf64_littlemips_vec,
    &jorb_elf64_little_generic_vec,
    &jorb_elf64_big_generic_vec,
    &jorb_elf32_little_generic_vec,
    &jorb_elf32_big_generic_vec,
    &jorb_srec_vec,
    &jorb_symbolsrec_vec,
    &jorb_tekhex_vec,
    &jorb_binary_vec,
    &jorb_ihex_vec,
    nullptr,
};
static_assert(sizeof mips_family_vectors / sizeof mips_family_vectors[0] == 14);

const jorb_arch_info *const mips_family_architectures[] = {&jorb_mips_arch[0], nullptr};

}  // namespace

const jorb_target_config tool_target_config = {
    mips_family_vectors,
    &jorb_elf32_littlemips_vec,
    nullptr,
    jorb_mips_family_triplets,
    mips_family_architectures,
};

const char *const tool_default_target = "mipsel-nec-elf";
