// m68k-test-kelm: a linker for m68k ELF programs, only for the tests.  The
// debugger's tests need m68k programs that qemu-m68k runs, and no other
// linker here links m68k: this is the linker core with the m68k vectors and
// the ELF emulation template over a small built-in script.
#include "jorb/elf/elf.h"
#include "jorb/m68k/m68k.h"
#include "jorb/simple-formats.h"
#include "kelm/emul-elf.h"
#include "kelm/kelm.h"

namespace {

const jorb_target *const m68k_vectors[] = {&jorb_elf32_m68k_vec, &jorb_elf32_big_generic_vec, &jorb_srec_vec,
                                           &jorb_binary_vec, nullptr};

const jorb_target_config m68k_targets = {m68k_vectors, &jorb_elf32_m68k_vec, nullptr, jorb_m68k_triplets,
                                         jorb_m68k_brix_architectures};

// Code and data close together: m68k code reaches its data PC-relative in
// 16 bits.  Data starts on a new page for its own permissions.
const char m68k_script[] =
    "/* m68k test programs */\n"
    "OUTPUT_FORMAT(\"elf32-m68k\")\n"
    "OUTPUT_ARCH(m68k)\n"
    "ENTRY(_start)\n"
    "SECTIONS\n"
    "{\n"
    "  . = 0x80000000 + SIZEOF_HEADERS;\n"
    "  .text : { *(.text .text.* .gnu.linkonce.t.*) } =0\n"
    "  PROVIDE (etext = .);\n"
    "  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }\n"
    "  .eh_frame_hdr : { *(.eh_frame_hdr) }\n"
    "  .eh_frame : { KEEP (*(.eh_frame)) }\n"
    "  . = ALIGN(0x2000) + (. & (0x2000 - 1));\n"
    "  .data : { *(.data .data.* .gnu.linkonce.d.*) }\n"
    "  .got : { *(.got.plt) *(.got) }\n"
    "  _edata = .; PROVIDE (edata = .);\n"
    "  __bss_start = .;\n"
    "  .bss : { *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) . = ALIGN(4); }\n"
    "  _end = .; PROVIDE (end = .);\n"
    "  .comment 0 : { *(.comment) }\n"
    "  .debug_aranges 0 : { *(.debug_aranges) }\n"
    "  .debug_pubnames 0 : { *(.debug_pubnames) }\n"
    "  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }\n"
    "  .debug_abbrev 0 : { *(.debug_abbrev) }\n"
    "  .debug_line 0 : { *(.debug_line) }\n"
    "  .debug_frame 0 : { *(.debug_frame) }\n"
    "  .debug_str 0 : { *(.debug_str) }\n"
    "  .debug_loc 0 : { *(.debug_loc) }\n"
    "  .debug_macinfo 0 : { *(.debug_macinfo) }\n"
    "  /DISCARD/ : { *(.note.GNU-stack) }\n"
    "}\n";

const elf_emulation_scripts m68k_scripts = {nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, m68k_script};
const elf_emulation_params m68kelf_params = {"m68kelf", "elf32-m68k", "m68k", jorb_arch_m68k, false, &m68k_scripts};
link_emulation m68kelf = make_elf_emulation(&m68kelf_params);
link_emulation *const emulations[] = {&m68kelf, nullptr};

const kelm_build m68k_kelm_build = {
    "m68kelf", "m68k-unknown-elf", "m68k-unknown-elf", "/usr/local", "/usr/local/share/locale",
    emulations, &m68k_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &m68k_kelm_build); }
