// The vectors, default and architectures of the m68k debugger's build.
#include "jorb/aout.h"
#include "jorb/ieee/ieee.h"
#include "jorb/m68k/m68k.h"
#include "jorb/simple-formats.h"

// Constant tables, with no code to run, that name the object formats and the architecture of the
// debugger's build; neither array has a stored count, so nullptr must stay last in both.
const jorb_target *const jorb_m68k_brix_vectors[] = {
    &jorb_elf32_m68k_vec, &jorb_coff_m68k_vec, &jorb_ieee_vec,       &jorb_aout_m68k_vec, &jorb_elf32_little_generic_vec,
    &jorb_elf32_big_generic_vec, &jorb_srec_vec, &jorb_symbolsrec_vec, &jorb_tekhex_vec,
    &jorb_binary_vec,     &jorb_ihex_vec,      nullptr,
};

// Points at the same object as the first entry of the list above, so the default is itself one of
// the listed vectors.
const jorb_target *const jorb_m68k_default_vector = &jorb_elf32_m68k_vec;

const jorb_arch_info *const jorb_m68k_brix_architectures[] = {jorb_m68k_arch, nullptr};
