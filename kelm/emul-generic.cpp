// The generic emulation of a linker program: every hook is the core's
// default, orphans get output sections of their own name, and the built-in
// script lays out code, read-only data, data and zero-filled data one after
// the other from the build's text address.  A target's ELF emulation takes
// its place in the program's emulation list.
#include "kelm/emul-generic.h"

#include "kelm/emulation.h"
#include "kelm/search.h"

namespace {

const generic_emulation_params *params;

void generic_before_parse() {
  const jorb_arch_info *arch = jorb_scan_arch(params->architecture);
  if (arch != nullptr) {
    output_architecture = arch->arch;
    output_machine = arch->mach;
    output_printable_name = arch->printable_name;
  }
}

const char *generic_get_script(int *isfile) {
  *isfile = 0;
  return params->script;
}

}  // namespace

link_emulation make_generic_emulation(const generic_emulation_params *p) {
  params = p;
  link_emulation e{};
  e.before_parse = generic_before_parse;
  e.syslib = emul_default_syslib;
  e.hll = emul_default_hll;
  e.after_parse = emul_default_after_parse;
  e.after_open = emul_default_after_open;
  e.after_allocation = emul_default_after_allocation;
  e.set_output_arch = emul_default_set_output_arch;
  e.choose_target = emul_default_choose_target;
  e.get_script = generic_get_script;
  e.emulation_name = p->emulation_name;
  e.target_name = p->target_name;
  return e;
}
