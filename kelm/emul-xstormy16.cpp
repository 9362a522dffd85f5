// The Xstormy16 emulation "elf32xstormy16": the ELF template without
// shared objects, relaxing every final link, and its built-in scripts,
// which put data in a RAM region and everything read-only in ROM.
#include "kelm/emul-xstormy16.h"

#include <string>

#include "kelm/elf-scripts.h"
#include "kelm/emul-elf.h"
#include "kelm/settings.h"

namespace {

enum class variant { normal, n, n_upper, r, ur };

const char *variant_comment(variant v) {
  switch (v) {
    case variant::normal: return "/* Built-in script: executables */\n";
    case variant::n: return "/* Built-in script for -n */\n";
    case variant::n_upper: return "/* Built-in script for -N: data not page-aligned */\n";
    case variant::r: return "/* Built-in script for -r: relocatable output */\n";
    case variant::ur: return "/* Built-in script for -Ur: relocatable output with constructor tables */\n";
  }
  return "";
}

std::string build_script(variant v) {
  const bool reloc = v == variant::r || v == variant::ur;
  const std::string at = reloc ? " 0" : "";
  // A relocatable output's sections start at 0, which is in no ROM
  // address: its sections are given no region, or every -r link would fail
  // the region check.
  const std::string ram = reloc ? "" : " > RAM", rom = reloc ? "" : " > ROM";
  std::string o = variant_comment(v);
  o += "OUTPUT_FORMAT(\"elf32-xstormy16\", \"elf32-xstormy16\", \"elf32-xstormy16\")\n";
  o += "OUTPUT_ARCH(xstormy16)\n";
  o += "ENTRY(_start)\n";
  if (!reloc) o += "SEARCH_DIR(\"/florp/xstormy16-elf/lib\");\n";
  o += "MEMORY\n{\n  RAM (w) : ORIGIN = 0, LENGTH = 0x7F00\n  ROM (!w) : ORIGIN = 0x8000, LENGTH = 0xFF8000\n}\n";
  o += "SECTIONS\n{\n";
  if (reloc) {
    o += std::string("  .data") + at + " : {\n    *(.data)\n" + (v == variant::ur ? "    SORT(CONSTRUCTORS)\n" : "") +
         "  }" + ram + "\n";
    o += "  .bss" + at + " : {\n    *(.dynbss)\n    *(.bss)\n    *(COMMON)\n  }" + ram + "\n";
    o += "  .int_vec" + at + " : { *(.int_vec) }" + rom + "\n";
    o += "  .rodata" + at + " : { *(.rodata) }" + rom + "\n";
  } else {
    o += "  .data : {\n    __rdata = .;\n    __data = .;\n    *(.data)\n    *(.data.*)\n    *(.gnu.linkonce.d.*)\n"
         "    SORT(CONSTRUCTORS)\n  } > RAM\n";
    o += "  _edata = .;\n  PROVIDE (edata = .);\n  __bss_start = .;\n";
    o += "  .bss : {\n    *(.dynbss)\n    *(.bss)\n    *(.bss.*)\n    *(.gnu.linkonce.b.*)\n    *(COMMON)\n"
         "    . = ALIGN(2);\n  } > RAM\n";
    o += "  . = ALIGN(2);\n  _end = .;\n  __stack = .;\n  PROVIDE (end = .);\n";
    o += "  .int_vec : { *(.int_vec) } > ROM\n";
    o += "  .rodata : { *(.rodata) *(.rodata.*) *(.gnu.linkonce.r.*) } > ROM\n";
    for (const char *t : {"ctors", "dtors"}) {
      const std::string n = std::string(".") + t;
      o += "  " + n + " : {\n    KEEP (*crtbegin*.o(" + n + "))\n    KEEP (*(EXCLUDE_FILE (*crtend*.o ) " + n +
           "))\n    KEEP (*(SORT(" + n + ".*)))\n    KEEP (*(" + n + "))\n  } > ROM\n";
    }
  }
  o += "  .jcr : { KEEP (*(.jcr)) }" + rom + "\n";
  o += "  .eh_frame : { KEEP (*(.eh_frame)) }" + rom + "\n";
  o += "  .gcc_except_table : { *(.gcc_except_table) }" + rom + "\n";
  o += "  .plt : { *(.plt) }" + rom + "\n";
  if (reloc) {
    o += "  .text" + at + " : {\n    *(.text)\n    *(.stub)\n"
         "    *(.gnu.warning)\n  } =0\n";
  } else {
    o += "  .text : {\n    *(.text)\n    *(.text.*)\n    *(.stub)\n"
         "    *(.gnu.warning)\n    *(.gnu.linkonce.t.*)\n  } > ROM =0\n";
  }
  o += "  .init" + at + " : { KEEP (*(.init)) }" + rom + " =0\n";
  o += "  .fini" + at + " : { KEEP (*(.fini)) }" + rom + " =0\n";
  if (!reloc) o += "  PROVIDE (__etext = .);\n  PROVIDE (_etext = .);\n  PROVIDE (etext = .);\n";
  o += elf_script_debug_sections();
  o += "}\n";
  return o;
}

const std::string &script(variant v) {
  static const std::string scripts[] = {build_script(variant::normal), build_script(variant::n),
                                        build_script(variant::n_upper), build_script(variant::r),
                                        build_script(variant::ur)};
  return scripts[static_cast<int>(v)];
}

const elf_emulation_scripts xstormy16_scripts = {
    script(variant::ur).c_str(), script(variant::r).c_str(), script(variant::n_upper).c_str(),
    script(variant::n).c_str(),  nullptr,                    nullptr,
    nullptr,                     script(variant::normal).c_str(),
};

const elf_emulation_params xstormy16_params = {"elf32xstormy16", "elf32-xstormy16", "xstormy16",
                                               jorb_arch_xstormy16, false, &xstormy16_scripts};

// Every final link relaxes: the jump entries of functions that end up
// within reach of a 16-bit pointer are dropped.
void xstormy16_before_allocation() {
  elf_emul_before_allocation();
  if (!link_info.relocateable) link_args.relax = true;
}

}  // namespace

link_emulation make_xstormy16_emulation() {
  link_emulation e = make_elf_emulation(&xstormy16_params);
  e.before_allocation = xstormy16_before_allocation;
  return e;
}
