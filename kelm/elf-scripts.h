// The built-in scripts of the ELF linkers that share the generic ELF layout
// (MIPS, and M32R by difference from it): one description, eight variants.
#pragma once

#include <string>

enum class elf_script_variant { normal, combreloc, n, n_upper, shared, shared_combreloc, r, ur };

struct elf_script_params {
  const char *output_format;  // the arguments of OUTPUT_FORMAT, quoted
  const char *arch;           // of OUTPUT_ARCH
  const char *search_dir;
  const char *text_start;     // the first assignment, "0x0400000" style
  const char *shared_start;   // the same in shared objects
  const char *data_align;     // the data segment's adjustment
  bool mips;                  // .reginfo, .lit8/.lit4, .gptab, _ftext/_fdata/_gp/_fbss, the .mips16 patterns
  const char *last_statement; // a statement closing SECTIONS, or NULL
};

// The debugging sections every built-in script ends with, each at 0.
std::string elf_script_debug_sections();

// One built-in script of the emulation described by P.
std::string elf_generic_script(const elf_script_params &p, elf_script_variant v);
