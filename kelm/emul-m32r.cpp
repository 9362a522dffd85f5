// The M32R emulation "m32relf": the ELF template without shared objects,
// and its six built-in scripts, the MIPS layout without the MIPS sections
// and symbols: code from 0x100, a 32-byte data-segment adjustment, a stack
// top at 0x800000.
#include "kelm/emul-m32r.h"

#include <string>

#include "kelm/elf-scripts.h"
#include "kelm/emul-elf.h"

namespace {

const elf_script_params m32r_layout = {
    "\"elf32-m32r\", \"elf32-m32r\", \"elf32-m32r\"",
    "m32r",
    "/florp/m32r-elf/lib",
    ". = 0x100;",
    ". = 0x100;",
    ". = ALIGN(32) + (. & (32 - 1));",
    false,
    "PROVIDE (_stack = 0x800000);",
};

struct scripts_text {
  std::string s[6];
  elf_emulation_scripts table;
  scripts_text() {
    using variant = elf_script_variant;
    const variant order[] = {variant::ur, variant::r, variant::n_upper, variant::n, variant::combreloc, variant::normal};
    for (int i = 0; i < 6; i++) s[i] = elf_generic_script(m32r_layout, order[i]);
    table = {s[0].c_str(), s[1].c_str(), s[2].c_str(), s[3].c_str(), nullptr, nullptr, s[4].c_str(), s[5].c_str()};
  }
};

const scripts_text &scripts() {
  static const scripts_text t;
  return t;
}

elf_emulation_params m32r_params = {"m32relf", "elf32-m32r", "m32r", jorb_arch_m32r, false, nullptr};

}  // namespace

link_emulation make_m32r_emulation() {
  m32r_params.scripts = &scripts().table;
  return make_elf_emulation(&m32r_params);
}
