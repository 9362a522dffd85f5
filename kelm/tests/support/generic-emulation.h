// An emulation made only of the core's default hooks, for the linker run in
// process by the tests and the fuzz targets: orphans get output sections of
// their own name, and the built-in script is the one given.  No linker
// program has it.
#pragma once

#include "kelm/emulation.h"
#include "kelm/kelm.h"
#include "kelm/search.h"

struct generic_emulation_params {
  const char *emulation_name;
  const char *target_name;
  const char *architecture;  // looked up by name before the command line is read
  const char *script;        // the built-in script
};

// The emulation record for P (which must outlive it).  The hooks read the
// parameters of the last one made.
inline link_emulation make_generic_emulation(const generic_emulation_params *p) {
  static const generic_emulation_params *params;
  params = p;
  link_emulation e{};
  e.before_parse = [] {
    const jorb_arch_info *arch = jorb_scan_arch(params->architecture);
    if (arch != nullptr) {
      output_architecture = arch->arch;
      output_machine = arch->mach;
      output_printable_name = arch->printable_name;
    }
  };
  e.syslib = emul_default_syslib;
  e.hll = emul_default_hll;
  e.after_parse = emul_default_after_parse;
  e.after_open = emul_default_after_open;
  e.after_allocation = emul_default_after_allocation;
  e.set_output_arch = emul_default_set_output_arch;
  e.choose_target = emul_default_choose_target;
  e.get_script = [](int *isfile) {
    *isfile = 0;
    return params->script;
  };
  e.emulation_name = p->emulation_name;
  e.target_name = p->target_name;
  return e;
}
