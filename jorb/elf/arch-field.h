// Back ends whose e_flags hold an architecture field telling a base
// processor from its extended one (v850/v850e, m32r/m32rx): the machine
// from the field, the field from the machine, and the merging of inputs'
// flags into the output's.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

struct elf_arch_field {
  jorb_architecture arch;
  std::uint32_t mask;      // the field in e_flags
  std::uint32_t extended;  // its value for the extended processor (the base one's is 0)
  unsigned long base_mach, extended_mach;
};

// The handle's machine from its header's field.
void elf_arch_field_read(jorb *, const elf_arch_field &);
// The header's field from the handle's machine, other bits kept.
void elf_arch_field_write(jorb *, const elf_arch_field &);
// Sets the flags (an assertion when they were set to others before).
jorb_boolean elf_arch_field_set_flags(jorb *, flagword);
// Merges an input's flags into the output's: only an input of the extended
// processor initialises them (and the output's machine).  *MISMATCH tells
// whether an extended input met an output of other flags; false when the
// output's machine could not be set.
jorb_boolean elf_arch_field_merge(jorb *input, jorb *output, const elf_arch_field &, bool *mismatch);
