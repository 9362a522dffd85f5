// xstormy16-kelm: the linker for Xstormy16 boards.
#include "jorb/elf/elf.h"
#include "jorb/simple-formats.h"
#include "jorb/xstormy16/xstormy16.h"
#include "kelm/emul-xstormy16.h"
#include "kelm/kelm.h"

namespace {

// Sets up the Xstormy16 linker and starts it: the tables of object formats, architectures and
// emulations feed one kelm_build record, which main passes to kelm_main. Each of these tables ends
// in a null pointer.
const jorb_target *const xstormy16_vectors[] = {
    &jorb_elf32_xstormy16_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, &jorb_srec_vec,
    &jorb_symbolsrec_vec,      &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec, nullptr,
};

const jorb_arch_info *const xstormy16_architectures[] = {jorb_xstormy16_arch, nullptr};

// The default vector named second must be kept in step with the list by hand; here it is also the
// list's first entry.
const jorb_target_config xstormy16_targets = {xstormy16_vectors, &jorb_elf32_xstormy16_vec, nullptr,
                                              jorb_xstormy16_triplets, xstormy16_architectures};

link_emulation elf32xstormy16 = make_xstormy16_emulation();
link_emulation *const emulations[] = {&elf32xstormy16, nullptr};

const kelm_build xstormy16_kelm_build = {
    "elf32xstormy16", "xstormy16-unknown-elf", "xstormy16-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR,
    emulations, &xstormy16_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &xstormy16_kelm_build); }
