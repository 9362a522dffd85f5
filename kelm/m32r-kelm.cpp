// m32r-kelm: the linker for M32R ELF boards.
#include "jorb/elf/elf.h"
#include "jorb/m32r/m32r.h"
#include "jorb/simple-formats.h"
#include "kelm/emul-m32r.h"
#include "kelm/kelm.h"

namespace {

// Gives the core its tables for M32R: the object-file vectors, the architectures and a single
// emulation, tied together by one kelm_build that main hands to kelm_main. The vector,
// architecture and emulation lists carry no count, so each must keep its closing nullptr.
const jorb_target *const m32r_vectors[] = {
    &jorb_elf32_m32r_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, &jorb_srec_vec,
    &jorb_symbolsrec_vec, &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec, nullptr,
};

const jorb_arch_info *const m32r_architectures[] = {jorb_m32r_arch, nullptr};

const jorb_target_config m32r_targets = {m32r_vectors, &jorb_elf32_m32r_vec, nullptr, jorb_m32r_triplets,
                                         m32r_architectures};

// Not const like its neighbours, because the emulation list holds pointers to mutable records.
link_emulation m32relf = make_m32r_emulation();
link_emulation *const emulations[] = {&m32relf, nullptr};

const kelm_build m32r_kelm_build = {
    "m32relf", "m32r-unknown-elf", "m32r-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR, emulations, &m32r_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &m32r_kelm_build); }
