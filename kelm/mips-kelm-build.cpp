// mips-kelm's build: the linker for little-endian MIPS ELF boards.
#include "jorb/elf/elf.h"
#include "jorb/mips/mips.h"
#include "jorb/simple-formats.h"
#include "kelm/builds.h"
#include "kelm/emul-mips.h"

namespace {

// The null entry ends the list, so a new vector goes before it.
const jorb_target *const mips_vectors[] = {
    &jorb_elf32_littlemips_vec,     &jorb_elf32_bigmips_vec,      &jorb_elf64_bigmips_vec,
    &jorb_elf64_littlemips_vec,     &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec,
    &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,  &jorb_srec_vec,
    &jorb_symbolsrec_vec,           &jorb_tekhex_vec,             &jorb_binary_vec,
    &jorb_ihex_vec,                 nullptr,
};

const jorb_arch_info *const mips_architectures[] = {&jorb_mips_arch[0], nullptr};

// The little-endian 32-bit vector stands here a second time, outside the list; keep it one of the
// entries of mips_vectors.
const jorb_target_config mips_targets = {
    mips_vectors, &jorb_elf32_littlemips_vec, nullptr, jorb_mips_family_triplets, mips_architectures,
};

link_emulation elf32elmip = make_mips_emulation();

link_emulation *const emulations[] = {&elf32elmip, nullptr};

}  // namespace

// A const object at namespace scope is private to its file unless declared extern first; main in
// mips-kelm.cpp reaches this one through the declaration in kelm/builds.h.
const kelm_build mips_kelm_build = {
    "elf32elmip", "mipsel-nec-elf", "mipsel-nec-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR,
    emulations, &mips_targets,
};
