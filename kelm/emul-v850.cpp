// The V850 emulation "v850": the ELF template without shared objects, with
// built-in scripts laid out for the zero, small and tiny data areas, the
// call table and a separate stack section.  The five variants are made from
// one description so they differ only where they must.
#include "kelm/emul-v850.h"

#include <string>

#include "kelm/elf-scripts.h"
#include "kelm/emul-elf.h"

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

struct builder {
  variant v;
  std::string out;
  bool reloc() const { return v == variant::r || v == variant::ur; }

  // An output section: its address (empty for none), its body lines and
  // its fill.
  void section(const std::string &name, const std::string &address, const std::string &body,
               const std::string &fill = "") {
    out += "  " + name + (address.empty() ? "" : " " + address) + " :\n  {\n" + body + "  }" + fill + "\n";
  }
  void own(const std::string &name) { out += "  " + name + " : { *(" + name + ") }\n"; }
  // A symbol definition: kept only in links that place addresses.
  std::string symbol(const std::string &text) const { return reloc() ? "" : "    " + text + "\n"; }
  std::string symbol_ctor(const std::string &text) const {
    return v == variant::r ? "" : "    " + text + "\n";
  }
  void line(const std::string &text) {
    if (!reloc()) out += "  " + text + "\n";
  }
};

std::string lines(std::initializer_list<const char *> patterns) {
  std::string s;
  for (const char *p : patterns) s += std::string("    ") + p + "\n";
  return s;
}

std::string build_script(variant v) {
  builder b{v, variant_comment(v)};
  std::string &o = b.out;
  const bool full = !b.reloc();
  o += "OUTPUT_FORMAT(\"elf32-v850\", \"elf32-v850\", \"elf32-v850\")\n";
  o += "OUTPUT_ARCH(v850)\n";
  o += "ENTRY(_start)\n";
  o += "SEARCH_DIR(.);\n";
  o += "EXTERN(__ctbp __ep __gp);\n";
  o += "SECTIONS\n{\n";
  b.section(".zdata", "0x160", lines({"*(.zdata)", "*(.zbss)", "*(reszdata)", "*(.zcommon)"}));
  b.section(".rozdata", "ALIGN (4)", lines({"*(.rozdata)", "*(romzdata)", "*(romzbss)"}));
  o += "  . = 0x100000;\n";
  for (const char *n : {".interp", ".hash", ".dynsym", ".dynstr"}) b.own(n);
  for (const char *g : {"text", "data", "rodata", "gcc_except_table", "got", "ctors", "dtors", "init", "fini", "bss",
                        "plt"})
    for (const char *kind : {".rel.", ".rela."}) b.own(std::string(kind) + g);
  b.section(".init", "", lines({"KEEP (*(.init))"}), " =0");
  b.own(".plt");
  b.section(".text", "",
            full ? lines({"*(.text)", "*(.text.*)", "*(.gnu.warning)", "*(.gnu.linkonce.t*)"})
                 : lines({"*(.text)", "*(.gnu.warning)",
                          "*(.gnu.linkonce.t*)"}),
            " =0");
  b.line("_etext = .;");
  b.line("PROVIDE (etext = .);");
  b.section(".call_table_data", "ALIGN (4)", b.symbol("PROVIDE(__ctbp = .);") + lines({"*(.call_table_data)"}),
            " = 0xff");
  b.section(".call_table_text", "", lines({"*(.call_table_text)"}));
  b.section(".fini", "", lines({"KEEP (*(.fini))"}), " =0");
  o += "  .rodata : { *(.rodata) " + std::string(full ? "*(.rodata.*) " : "") + "*(.gnu.linkonce.r*) }\n";
  b.own(".rodata1");
  b.section(".data", "",
            full ? lines({"*(.data)", "*(.data.*)", "*(.gnu.linkonce.d*)", "CONSTRUCTORS"})
                 : lines({"*(.data)", "*(.gnu.linkonce.d*)", "CONSTRUCTORS"}));
  b.own(".data1");
  for (const char *t : {"ctors", "dtors"}) {
    const std::string n = std::string(".") + t;
    b.section(n, "",
              b.symbol_ctor("___" + std::string(t) + " = .;") +
                  lines({("KEEP (*(EXCLUDE_FILE (*crtend.o) " + n + "))").c_str(),
                         ("KEEP (*(SORT(" + n + ".*)))").c_str(), ("KEEP (*crtend.o(" + n + "))").c_str()}) +
                  b.symbol_ctor("___" + std::string(t) + "_end = .;"));
  }
  b.section(".jcr", "", lines({"KEEP (*(.jcr))"}));
  b.own(".gcc_except_table");
  o += "  .got : { *(.got.plt) *(.got) }\n";
  b.own(".dynamic");
  b.section(".tdata", "ALIGN (4)",
            b.symbol("PROVIDE (__ep = .);") +
                lines({"*(.tbyte)", "*(.tcommon_byte)", "*(.tdata)", "*(.tbss)", "*(.tcommon)"}));
  b.section(".sdata", "ALIGN (4)", b.symbol("PROVIDE (__gp = . + 0x8000);") + lines({"*(.sdata)"}));
  b.section(".rosdata", "ALIGN (4)", lines({"*(.rosdata)"}));
  b.section(".sbss", "", b.symbol("__sbss_start = .;") + lines({"*(.sbss)", "*(.scommon)"}));
  b.line("_edata  = DEFINED (__sbss_start) ? __sbss_start : . ;");
  b.line("PROVIDE (edata = _edata);");
  b.section(".bss", "",
            b.symbol("__bss_start = DEFINED (__sbss_start) ? __sbss_start : . ;") + b.symbol("__real_bss_start = . ;") +
                lines({"*(.dynbss)", "*(.bss)", "*(COMMON)"}));
  b.line("_end = . ;");
  b.line("PROVIDE (end = .);");
  o += elf_script_debug_sections();
  b.section(".stack", "0x200000", b.symbol("__stack = .;") + lines({"*(.stack)"}));
  o += "}\n";
  return o;
}

struct scripts_text {
  std::string ur, r, n_upper, n, normal;
  elf_emulation_scripts table;
  scripts_text()
      : ur(build_script(variant::ur)),
        r(build_script(variant::r)),
        n_upper(build_script(variant::n_upper)),
        n(build_script(variant::n)),
        normal(build_script(variant::normal)) {
    table = {ur.c_str(), r.c_str(), n_upper.c_str(), n.c_str(), nullptr, nullptr, nullptr, normal.c_str()};
  }
};

const scripts_text &scripts() {
  static const scripts_text t;
  return t;
}

elf_emulation_params v850_params = {"v850", "elf32-v850", "v850", jorb_arch_v850, false, nullptr};

}  // namespace

link_emulation make_v850_emulation() {
  v850_params.scripts = &scripts().table;
  return make_elf_emulation(&v850_params);
}
