// mips-kelm: the linker for little-endian MIPS ELF boards.
#include "jorb/elf/elf.h"
#include "jorb/mips/mips.h"
#include "jorb/simple-formats.h"
#include "kelm/emul-generic.h"
#include "kelm/kelm.h"

namespace {

const jorb_target *const mips_vectors[] = {
    &jorb_elf32_littlemips_vec,     &jorb_elf32_bigmips_vec,      &jorb_elf64_bigmips_vec,
    &jorb_elf64_littlemips_vec,     &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec,
    &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,  &jorb_srec_vec,
    &jorb_symbolsrec_vec,           &jorb_tekhex_vec,             &jorb_binary_vec,
    &jorb_ihex_vec,                 nullptr,
};

const jorb_arch_info *const mips_architectures[] = {&jorb_mips_arch[0], nullptr};

const jorb_target_config mips_targets = {
    mips_vectors, &jorb_elf32_littlemips_vec, nullptr, jorb_mips_family_triplets, mips_architectures,
};

// Until the MIPS emulation is part of the program: code from 0x400000, then
// read-only data, data and zero-filled data.
const char mips_script[] =
    "/* generic MIPS layout */\n"
    "OUTPUT_FORMAT(\"elf32-littlemips\", \"elf32-bigmips\", \"elf32-littlemips\")\n"
    "OUTPUT_ARCH(mips)\n"
    "ENTRY(_start)\n"
    "SECTIONS\n"
    "{\n"
    "  . = 0x0400000;\n"
    "  .text : { _ftext = . ; *(.text .stub .text.* .gnu.linkonce.t.*) } =0\n"
    "  PROVIDE (__etext = .); PROVIDE (_etext = .); PROVIDE (etext = .);\n"
    "  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }\n"
    "  . = ALIGN(0x40000) + (. & (0x40000 - 1));\n"
    "  .data : { _fdata = . ; *(.data .data.* .gnu.linkonce.d.*) SORT(CONSTRUCTORS) }\n"
    "  _gp = ALIGN(16) + 0x7ff0;\n"
    "  .sdata : { *(.sdata .sdata.* .gnu.linkonce.s.*) }\n"
    "  _edata = .; PROVIDE (edata = .);\n"
    "  __bss_start = .; _fbss = .;\n"
    "  .sbss : { *(.sbss .sbss.* .gnu.linkonce.sb.*) *(.scommon) }\n"
    "  .bss : { *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) . = ALIGN(32 / 8); }\n"
    "  . = ALIGN(32 / 8);\n"
    "  _end = .; PROVIDE (end = .);\n"
    "}\n";

const generic_emulation_params elf32elmip_params = {"elf32elmip", "elf32-littlemips", "mips", mips_script};
link_emulation elf32elmip = make_generic_emulation(&elf32elmip_params);

link_emulation *const emulations[] = {&elf32elmip, nullptr};

const kelm_build mips_kelm_build = {
    "elf32elmip", "mipsel-nec-elf", "mipsel-nec-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR,
    emulations, &mips_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &mips_kelm_build); }
