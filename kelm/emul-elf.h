// The ELF emulation template: the hooks all ELF linkers share, instantiated
// with a target's parameters (architecture, shared-object support and its
// built-in scripts).  A target's emulation file fills the parameters and
// may wrap single hooks.
#pragma once

#include "kelm/kelm.h"

// The built-in scripts of one emulation, by variant; NULL where the
// emulation has none (the default script is then used).
struct elf_emulation_scripts {
  const char *ur;              // -Ur
  const char *r;               // -r
  const char *n_upper;         // -N
  const char *n;               // -n
  const char *shared_combreloc;
  const char *shared;
  const char *combreloc;
  const char *normal;
};

struct elf_emulation_params {
  const char *emulation_name;
  const char *target_name;
  const char *architecture;        // looked up by name before the command line is read
  jorb_architecture arch_code;     // used when the name is unknown
  bool shared_supported;           // brings the option hooks and the shared scripts
  const elf_emulation_scripts *scripts;
};

// The emulation record for P (which must outlive it).
link_emulation make_elf_emulation(const elf_emulation_params *p);

// Forgets what a link left in the template's hooks (the places of
// orphans, the bounds of orphan sections, the library being looked for),
// all of it pointing into that link's statements and files.
void elf_emul_reset();

// The template hooks, for emulations that wrap them.
void elf_emul_after_open();
void elf_emul_before_allocation();
