// i386-kelm: a linker for the tests of the i386 COFF and ELF back ends, which
// no deliverable links.  The linker core with the generic emulation over the
// object-file vectors of the i386 builds; --oformat coff-i386 (or a script's
// OUTPUT_FORMAT) makes COFF output.
#include "jorb/coff/coff.h"
#include "jorb/i386/i386.h"
#include "jorb/simple-formats.h"
#include "kelm/emul-generic.h"
#include "kelm/kelm.h"

namespace {

const jorb_target *const i386_vectors[] = {
    &jorb_elf32_i386_vec, &i386coff_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
    &jorb_srec_vec,       &jorb_symbolsrec_vec, &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec,
    nullptr,
};

const jorb_arch_info *const i386_architectures[] = {jorb_i386_arch, nullptr};

const jorb_target_config i386_targets = {i386_vectors, &jorb_elf32_i386_vec, nullptr, jorb_i386_checker_triplets,
                                         i386_architectures};

const char i386_script[] =
    "/* generic i386 layout */\n"
    "ENTRY(_start)\n"
    "SECTIONS\n"
    "{\n"
    "  . = 0x08048000 + SIZEOF_HEADERS;\n"
    "  .text : { *(.text .text.*) }\n"
    "  .rodata : { *(.rodata .rodata.* .rdata) }\n"
    "  . = ALIGN(0x1000) + (. & (0x1000 - 1));\n"
    "  .data : { *(.data .data.*) }\n"
    "  .bss : { *(.bss .bss.*) *(COMMON) }\n"
    "  _end = .;\n"
    "}\n";

const generic_emulation_params elf_i386_params = {"elf_i386", "elf32-i386", "i386", i386_script};
link_emulation elf_i386 = make_generic_emulation(&elf_i386_params);

link_emulation *const emulations[] = {&elf_i386, nullptr};

const kelm_build i386_kelm_build = {
    "elf_i386", "i386-pc-elf", "i386-pc-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR, emulations, &i386_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &i386_kelm_build); }
