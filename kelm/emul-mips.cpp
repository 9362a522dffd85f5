// The MIPS emulation "elf32elmip": the ELF template with shared objects,
// the run-time relocation table of --embedded-relocs, and the eight
// built-in scripts, all made from one description so that the variants
// differ only where they must.
#include "kelm/emul-mips.h"

#include <cstring>
#include <string>

#include "jorb/elf/elf.h"
#include "jorb/mips/mips.h"
#include "kelm/emul-elf.h"
#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

enum class variant { normal, combreloc, n, n_upper, shared, shared_combreloc, r, ur };

const char *variant_comment(variant v) {
  switch (v) {
    case variant::normal: return "/* Default linker script, for normal executables */\n";
    case variant::combreloc: return "/* Script for -z combreloc: combine and sort reloc sections */\n";
    case variant::n: return "/* Script for -n: mix text and data on same page */\n";
    case variant::n_upper: return "/* Script for -N: mix text and data on same page; don't align data */\n";
    case variant::shared: return "/* Script for ld --shared: link shared library */\n";
    case variant::shared_combreloc: return "/* Script for --shared -z combreloc: shared library, combine & sort relocs */\n";
    case variant::r: return "/* Script for ld -r: link without relocation */\n";
    case variant::ur: return "/* Script for ld -Ur: link w/out relocation, do create constructors */\n";
  }
  return "";
}

struct builder {
  variant v;
  std::string out;
  bool reloc() const { return v == variant::r || v == variant::ur; }
  bool shared() const { return v == variant::shared || v == variant::shared_combreloc; }
  bool combined() const { return v == variant::combreloc || v == variant::shared_combreloc; }

  // An output section taking PATTERNS (full form) or, in -r scripts, SHORT.
  void section(const std::string &name, const std::string &patterns, const std::string &short_patterns = "",
               const std::string &fill = "") {
    out += "  " + name + (reloc() ? " 0" : "") + " :\n  {\n";
    out += "    " + (reloc() ? (short_patterns.empty() ? "*(" + name + ")" : short_patterns) : patterns) + "\n";
    out += "  }" + fill + "\n";
  }
  void own(const std::string &name) { section(name, "*(" + name + ")"); }
  void line(const std::string &text) {
    if (!reloc()) out += "  " + text + "\n";
  }
};

// Row 3 of the script: each relocation section as .rel and .rela.
struct rel_group {
  const char *name;
  const char *linkonce;  // the .gnu.linkonce letter, or NULL when the group has no wildcards
};
const rel_group rel_groups[] = {
    {"init", nullptr},  {"text", "t"},   {"fini", nullptr}, {"rodata", "r"}, {"data", "d"},
    {"tdata", "td"},    {"tbss", "tb"},  {"ctors", nullptr}, {"dtors", nullptr}, {"got", nullptr},
    {"sdata", "s"},     {"sbss", "sb"},  {"sdata2", "s2"},  {"sbss2", "sb2"},  {"bss", "b"},
};

std::string rel_patterns(const char *kind, const rel_group &g, bool full) {
  std::string n = std::string(kind) + "." + g.name;
  if (!full || g.linkonce == nullptr) return "*(" + n + ")";
  return "*(" + n + " " + n + ".* " + kind + ".gnu.linkonce." + g.linkonce + ".*)";
}

std::string build_script(variant v) {
  builder b{v, variant_comment(v)};
  std::string &o = b.out;
  o += "OUTPUT_FORMAT(\"elf32-littlemips\", \"elf32-bigmips\",\n\t      \"elf32-littlemips\")\n";
  o += "OUTPUT_ARCH(mips)\n";
  o += "ENTRY(_start)\n";
  if (!b.reloc()) o += "SEARCH_DIR(\"/florp/mipsel-nec-elf/lib\");\n";
  o += "SECTIONS\n{\n";
  o += "  /* Read-only sections, merged into text segment: */\n";
  b.line(b.shared() ? ". = 0x5ffe0000 + SIZEOF_HEADERS;" : ". = 0x0400000;");
  if (!b.shared()) b.own(".interp");
  for (const char *n : {".reginfo", ".hash", ".dynsym", ".dynstr", ".gnu.version", ".gnu.version_d", ".gnu.version_r"})
    b.own(n);
  if (b.combined()) {
    for (const char *kind : {".rel", ".rela"}) {
      std::string full;
      for (const rel_group &g : rel_groups) full += (full.empty() ? "" : "\n      ") + rel_patterns(kind, g, true);
      b.section(std::string(kind) + ".dyn", full);
    }
  } else {
    for (const rel_group &g : rel_groups)
      for (const char *kind : {".rel", ".rela"})
        b.section(std::string(kind) + "." + g.name, rel_patterns(kind, g, true), rel_patterns(kind, g, false));
  }
  b.own(".rel.plt");
  b.own(".rela.plt");
  b.section(".init", "KEEP (*(.init))", "KEEP (*(.init))", " =0");
  b.own(".plt");
  b.section(".text",
            "_ftext = . ;\n    *(.text .stub .text.* .gnu.linkonce.t.*)\n    /* .gnu.warning sections are handled "
            "specially by elf32.em.  */\n    *(.gnu.warning)\n    *(.mips16.fn.*) *(.mips16.call.*)",
            "*(.text .stub)\n    /* .gnu.warning sections are handled specially by elf32.em.  */\n    *(.gnu.warning)",
            " =0");
  b.section(".fini", "KEEP (*(.fini))", "KEEP (*(.fini))", " =0");
  b.line("PROVIDE (__etext = .);");
  b.line("PROVIDE (_etext = .);");
  b.line("PROVIDE (etext = .);");
  b.section(".rodata", "*(.rodata .rodata.* .gnu.linkonce.r.*)", "*(.rodata)");
  b.own(".rodata1");
  auto small2 = [&] {
    b.section(".sdata2", "*(.sdata2 .sdata2.* .gnu.linkonce.s2.*)", "*(.sdata2)");
    b.section(".sbss2", "*(.sbss2 .sbss2.* .gnu.linkonce.sb2.*)", "*(.sbss2)");
  };
  if (!b.shared()) small2();
  // The header has no address even in relocatable output.
  o += "  .eh_frame_hdr : { *(.eh_frame_hdr) }\n";
  o += "  /* Adjust the address for the data segment.  We want to adjust up to\n"
       "     the same address within the page on the next page up.  */\n";
  b.line(v == variant::n_upper ? ". = .;" : ". = ALIGN(0x40000) + (. & (0x40000 - 1));");
  b.line(". = ALIGN(32 / 8);");
  for (const char *arr : {"preinit_array", "init_array", "fini_array"}) {
    if (!b.reloc() && !b.shared()) o += std::string("  PROVIDE (__") + arr + "_start = .);\n";
    b.own(std::string(".") + arr);
    if (!b.reloc() && !b.shared()) o += std::string("  PROVIDE (__") + arr + "_end = .);\n";
  }
  b.section(".data", "_fdata = . ;\n    *(.data .data.* .gnu.linkonce.d.*)\n    SORT(CONSTRUCTORS)",
            v == variant::ur ? "*(.data)\n    SORT(CONSTRUCTORS)" : "*(.data)");
  b.own(".data1");
  b.section(".tdata", "*(.tdata .tdata.* .gnu.linkonce.td.*)", "*(.tdata)");
  b.section(".tbss", "*(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon)", "*(.tbss)");
  b.section(".eh_frame", "KEEP (*(.eh_frame))");
  b.own(".gcc_except_table");
  b.own(".dynamic");
  if (!b.reloc()) {
    for (const char *t : {".ctors", ".dtors"}) {
      std::string n = t;
      b.section(n,
                "KEEP (*crtbegin*.o(" + n + "))\n    KEEP (*(EXCLUDE_FILE (*crtend*.o ) " + n +
                    "))\n    KEEP (*(SORT(" + n + ".*)))\n    KEEP (*(" + n + "))");
    }
  }
  b.section(".jcr", "KEEP (*(.jcr))");
  b.line("_gp = ALIGN(16) + 0x7ff0;");
  b.section(".got", "*(.got.plt) *(.got)");
  o += "  /* We want the small data sections together, so single-instruction offsets\n"
       "     can access them all, and initialized data all before uninitialized, so\n"
       "     we can shorten the on-disk segment size.  */\n";
  b.section(".sdata", "*(.sdata .sdata.* .gnu.linkonce.s.*)", "*(.sdata)");
  b.own(".lit8");
  b.own(".lit4");
  if (b.shared()) small2();
  b.line("_edata = .;");
  b.line("PROVIDE (edata = .);");
  b.line("__bss_start = .;");
  b.line("_fbss = .;");
  b.section(".sbss",
            "PROVIDE (__sbss_start = .);\n    PROVIDE (___sbss_start = .);\n    *(.dynsbss)\n    *(.sbss .sbss.* "
            ".gnu.linkonce.sb.*)\n    *(.scommon)\n    PROVIDE (__sbss_end = .);\n    PROVIDE (___sbss_end = .);",
            "*(.dynsbss)\n    *(.sbss)\n    *(.scommon)");
  b.section(".bss", "*(.dynbss)\n    *(.bss .bss.* .gnu.linkonce.b.*)\n    *(COMMON)\n    . = ALIGN(32 / 8);",
            "*(.dynbss)\n    *(.bss)\n    *(COMMON)");
  b.line(". = ALIGN(32 / 8);");
  b.line("_end = .;");
  b.line("PROVIDE (end = .);");
  o += "  /* Stabs debugging sections.  */\n";
  for (const char *n : {".stab", ".stabstr", ".stab.excl", ".stab.exclstr", ".stab.index", ".stab.indexstr", ".comment"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  o += "  /* DWARF debug sections. */\n";
  for (const char *n : {".debug", ".line", ".debug_srcinfo", ".debug_sfnames", ".debug_aranges", ".debug_pubnames"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  o += "  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }\n";
  for (const char *n : {".debug_abbrev", ".debug_line", ".debug_frame", ".debug_str", ".debug_loc", ".debug_macinfo",
                        ".debug_weaknames", ".debug_funcnames", ".debug_typenames", ".debug_varnames"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  o += "  .gptab.sdata : { *(.gptab.data) *(.gptab.sdata) }\n";
  o += "  .gptab.sbss : { *(.gptab.bss) *(.gptab.sbss) }\n";
  o += "}\n";
  return o;
}

struct scripts_text {
  std::string s[8];
  elf_emulation_scripts table;
  scripts_text() {
    const variant order[] = {variant::ur,     variant::r,         variant::n_upper, variant::n, variant::shared_combreloc,
                             variant::shared, variant::combreloc, variant::normal};
    for (int i = 0; i < 8; i++) s[i] = build_script(order[i]);
    table = {s[0].c_str(), s[1].c_str(), s[2].c_str(), s[3].c_str(),
             s[4].c_str(), s[5].c_str(), s[6].c_str(), s[7].c_str()};
  }
};

const scripts_text &scripts() {
  static const scripts_text t;
  return t;
}

elf_emulation_params mips_params = {"elf32elmip", "elf32-littlemips", "mips", jorb_arch_mips, true, nullptr};

// --- --embedded-relocs -------------------------------------------------------------

constexpr flagword EMBEDDED_FLAGS = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY;

void check_section_relocs(jorb *ajorb, asection *sec, void *) {
  if ((sec->flags & SEC_RELOC) != 0 && sec->reloc_count != 0 && (sec->flags & SEC_DATA) != 0 &&
      std::strcmp(sec->name, ".sdata") != 0)
    link_print_error(_("%B%X: section %s has relocs; cannot use --embedded-relocs\n"), ajorb, sec->name);
}

void mips_after_open() {
  elf_emul_after_open();
  if (!link_args.embedded_relocs || link_info.relocateable) return;
  for (jorb *sub = link_info.input_jorbs; sub != nullptr; sub = sub->link_next) {
    if (jorb_get_flavour(sub) != jorb_target_elf_flavour)
      link_print_error(_("%F%B: all input objects must be ELF for --embedded-relocs\n"), sub);
    if (jorb_get_arch_size(sub) != 32)
      link_print_error(_("%F%B: all input objects must be 32-bit ELF for --embedded-relocs\n"), sub);
    asection *datasec = jorb_get_section_by_name(sub, ".sdata");
    if (datasec != nullptr && datasec->reloc_count > 0) {
      asection *relsec = jorb_make_section(sub, ".rel.sdata");
      if (relsec == nullptr || !jorb_set_section_flags(sub, relsec, EMBEDDED_FLAGS) ||
          !jorb_set_section_size(sub, relsec, static_cast<jorb_size_type>(datasec->reloc_count) * 12))
        link_print_error(_("%F%B: cannot create .rel.sdata section: %E\n"), sub);
      relsec->alignment_power = 2;
    }
    jorb_map_over_sections(sub, check_section_relocs, nullptr);
  }
}

void mips_after_allocation() {
  emul_default_after_allocation();
  if (!link_args.embedded_relocs || link_info.relocateable) return;
  for (jorb *sub = link_info.input_jorbs; sub != nullptr; sub = sub->link_next) {
    asection *datasec = jorb_get_section_by_name(sub, ".sdata");
    if (datasec == nullptr || datasec->reloc_count == 0) continue;
    asection *relsec = jorb_get_section_by_name(sub, ".rel.sdata");
    if (relsec == nullptr) link_internal_error();
    char *errmsg = nullptr;
    if (!jorb_mips_elf32_make_embedded_relocs(sub, &link_info, datasec, relsec, &errmsg)) {
      if (errmsg == nullptr)
        link_print_error(_("%B%X: can not create runtime reloc information: %E\n"), sub);
      else
        link_print_error(_("%X%B: can not create runtime reloc information: %s\n"), sub, errmsg);
    }
  }
}

}  // namespace

link_emulation make_mips_emulation() {
  mips_params.scripts = &scripts().table;
  link_emulation e = make_elf_emulation(&mips_params);
  e.after_open = mips_after_open;
  e.after_allocation = mips_after_allocation;
  return e;
}

const char *mips_builtin_script(int which) {
  const elf_emulation_scripts &t = scripts().table;
  const char *const all[] = {t.ur, t.r, t.n_upper, t.n, t.shared_combreloc, t.shared, t.combreloc, t.normal};
  return which >= 0 && which < 8 ? all[which] : nullptr;
}
