// i386-kelm: a linker for the tests of the i386 COFF and ELF back ends, which
// no deliverable links.  The linker core with the ELF emulation template over
// the object-file vectors of the i386 builds, with a plain i386 layout for
// programs and shared objects; --oformat coff-i386 (or a script's
// OUTPUT_FORMAT) makes COFF output.
#include <string>

#include "jorb/coff/coff.h"
#include "jorb/i386/i386.h"
#include "jorb/simple-formats.h"
#include "kelm/emul-elf.h"
#include "kelm/kelm.h"

namespace {

// The null entry ends the list, so new vectors go before it.
const jorb_target *const i386_vectors[] = {
    &jorb_elf32_i386_vec, &i386coff_vec, &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
    &jorb_srec_vec,       &jorb_symbolsrec_vec, &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec,
    nullptr,
};

const jorb_arch_info *const i386_architectures[] = {jorb_i386_arch, nullptr};

const jorb_target_config i386_targets = {i386_vectors, &jorb_elf32_i386_vec, nullptr, jorb_i386_checker_triplets,
                                         i386_architectures};

// Programs from 0x08048000 (shared objects from 0), relocations combined.
std::string layout(bool shared, bool relocatable) {
  // In relocatable output each section gets the explicit address 0, as in ".text 0 : { ... }";
  // otherwise addresses follow the location counter.
  const std::string at = relocatable ? " 0" : "";
  std::string s = "OUTPUT_FORMAT(\"elf32-i386\")\nOUTPUT_ARCH(i386)\nENTRY(_start)\nSECTIONS\n{\n";
  // SIZEOF_HEADERS leaves room for the ELF and program headers, so they can be loaded in the same
  // segment as the first sections.
  if (!relocatable) s += shared ? "  . = 0 + SIZEOF_HEADERS;\n" : "  . = 0x08048000 + SIZEOF_HEADERS;\n";
  // Only programs name a dynamic loader here; the shared layout has no .interp line.
  if (!shared && !relocatable) s += "  .interp : { *(.interp) }\n";
  if (!relocatable) {
    for (const char *n : {".hash", ".dynsym", ".dynstr", ".gnu.version", ".gnu.version_d", ".gnu.version_r"})
      s += std::string("  ") + n + " : { *(" + n + ") }\n";
    // Relocations from all these input sections gather in one .rel.dyn, while those for the PLT
    // stay apart in .rel.plt below.
    s += "  .rel.dyn : { *(.rel.init) *(.rel.text .rel.text.*) *(.rel.rodata .rel.rodata.*) "
         "*(.rel.data .rel.data.*) *(.rel.got) *(.rel.bss .rel.bss.*) }\n";
    s += "  .rel.plt : { *(.rel.plt) }\n";
  }
  // KEEP holds .init through section garbage collection, since no symbol need refer to it; =0
  // fills gaps with zero bytes.
  s += "  .init" + at + " : { KEEP (*(.init)) } =0\n";
  if (!relocatable) s += "  .plt : { *(.plt) }\n";
  // Relocatable output takes only the exact name .text, so a section such as .text.foo is not
  // merged and a later link can still place or drop it by itself. The data sections below follow
  // the same rule.
  s += "  .text" + at + " : { *(.text" + (relocatable ? "" : " .stub .text.*") + ") } =0\n";
  s += "  .fini" + at + " : { KEEP (*(.fini)) } =0\n";
  s += "  .rodata" + at + " : { *(.rodata" + (relocatable ? "" : " .rodata.*") + ") }\n";
  // Moves to the next page but keeps the offset within it: 0x08049234 becomes 0x0804a000 + 0x234 =
  // 0x0804a234. Address and file offset stay equal modulo the page size, so writable data gets its
  // own page in memory without padding the file.
  if (!relocatable) s += "  . = ALIGN(0x1000) + (. & (0x1000 - 1));\n";
  s += "  .data" + at + " : { *(.data" + (relocatable ? "" : " .data.*") + ") }\n";
  s += "  .tdata" + at + " : { *(.tdata" + (relocatable ? "" : " .tdata.*") + ") }\n";
  s += "  .tbss" + at + " : { *(.tbss" + (relocatable ? "" : " .tbss.*") + ") }\n";
  if (!relocatable) s += "  .dynamic : { *(.dynamic) }\n  .got : { *(.got) }\n  .got.plt : { *(.got.plt) }\n";
  // Stays after the sections with contents, because .bss takes memory but no file space.
  s += "  .bss" + at + " : { *(.dynbss) *(.bss" + (relocatable ? "" : " .bss.*") + ") *(COMMON) }\n";
  if (!relocatable) s += "  _end = .;\n";
  s += "}\n";
  return s;
}

// These strings must stay defined above i386_scripts and live as long as it does: it keeps their
// c_str() pointers, and initialization within a file runs in order of definition.
const std::string program_script = layout(false, false), shared_script = layout(true, false),
                  relocatable_script = layout(false, true);

// Slots are filled by position, and the eight of them share just three texts.
const elf_emulation_scripts i386_scripts = {
    relocatable_script.c_str(), relocatable_script.c_str(), program_script.c_str(), program_script.c_str(),
    shared_script.c_str(),      shared_script.c_str(),      program_script.c_str(), program_script.c_str(),
};

const elf_emulation_params elf_i386_params = {"elf_i386", "elf32-i386", "i386", jorb_arch_i386, true, &i386_scripts};
link_emulation elf_i386 = make_elf_emulation(&elf_i386_params);

link_emulation *const emulations[] = {&elf_i386, nullptr};

// The first string repeats the emulation name given in elf_i386_params, so change the two
// together.
const kelm_build i386_kelm_build = {
    "elf_i386", "i386-pc-elf", "i386-pc-elf", TESK_INSTALL_PREFIX, TESK_LOCALE_DIR, emulations, &i386_targets,
};

}  // namespace

int main(int argc, char **argv) { kelm_main(argc, argv, &i386_kelm_build); }
