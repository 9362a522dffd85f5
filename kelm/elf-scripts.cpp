// The text of the generic ELF built-in scripts, each variant made from the one
// description, and the debugging sections every script places.
#include "kelm/elf-scripts.h"

namespace {

// Builds a complete linker script as text from a set of target parameters and a variant.
// elf_generic_script walks the output sections in memory order and appends each through a builder,
// which decides by variant whether to write the full patterns, the short ones or nothing.
// Relocatable variants therefore lose addresses, symbols and wildcards without a second
// description. The order of the calls is the order of the output, so moving one changes the
// layout. The debugging sections come from a separate function that other scripts can use too.
const char *variant_comment(elf_script_variant v) {
  switch (v) {
    case elf_script_variant::normal: return "/* Built-in script: executables */\n";
    case elf_script_variant::combreloc: return "/* Built-in script: executables, dynamic relocations in one section per kind */\n";
    case elf_script_variant::n: return "/* Built-in script for -n */\n";
    case elf_script_variant::n_upper: return "/* Built-in script for -N: data not page-aligned */\n";
    case elf_script_variant::shared: return "/* Built-in script for shared objects */\n";
    case elf_script_variant::shared_combreloc: return "/* Built-in script for shared objects, dynamic relocations in one section per kind */\n";
    case elf_script_variant::r: return "/* Built-in script for -r: relocatable output */\n";
    case elf_script_variant::ur: return "/* Built-in script for -Ur: relocatable output with constructor tables */\n";
  }
  return "";
}

// Holds the variant and the growing text. The three tests below split the variants into groups,
// and anything that depends on the kind of output should go through them.
struct builder {
  elf_script_variant v;
  std::string out;
  bool reloc() const { return v == elf_script_variant::r || v == elf_script_variant::ur; }
  bool shared() const { return v == elf_script_variant::shared || v == elf_script_variant::shared_combreloc; }
  bool combined() const { return v == elf_script_variant::combreloc || v == elf_script_variant::shared_combreloc; }

  // An output section taking PATTERNS (full form) or, in -r scripts, SHORT.
  void section(const std::string &name, const std::string &patterns, const std::string &short_patterns = "",
               const std::string &fill = "") {
    // Relocatable output gets the explicit address 0 for each section, because nothing is placed
    // yet.
    out += "  " + name + (reloc() ? " 0" : "") + " :\n  {\n";
    // Without a short form a -r script falls back to the plain section name, so .eh_frame, given
    // as KEEP (*(.eh_frame)), becomes *(.eh_frame) there. A section that must keep its KEEP has to
    // pass it in both forms.
    out += "    " + (reloc() ? (short_patterns.empty() ? "*(" + name + ")" : short_patterns) : patterns) + "\n";
    out += "  }" + fill + "\n";
  }
  void own(const std::string &name) { section(name, "*(" + name + ")"); }
  // Meant for addresses and symbol assignments, which only a final link may fix; -r scripts drop
  // them.
  void line(const std::string &text) {
    if (!reloc()) out += "  " + text + "\n";
  }
};

// Row 3 of the script: each relocation section as .rel and .rela.
struct rel_group {
  const char *name;
  const char *linkonce;  // the .gnu.linkonce letter, or NULL when the group has no wildcards
};
// Used both for separate sections and for the combined ones, so a group added here reaches each
// variant. The order is the order in the script.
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

}  // namespace

std::string elf_generic_script(const elf_script_params &p, elf_script_variant v) {
  builder b{v, variant_comment(v)};
  std::string &o = b.out;
  o += std::string("OUTPUT_FORMAT(") + p.output_format + ")\n";
  o += std::string("OUTPUT_ARCH(") + p.arch + ")\n";
  o += "ENTRY(_start)\n";
  // This is written straight to the text, not through line(), because it stands outside SECTIONS
  // and takes no indent.
  if (!b.reloc()) o += std::string("SEARCH_DIR(\"") + p.search_dir + "\");\n";
  o += "SECTIONS\n{\n";
  b.line(b.shared() ? p.shared_start : p.text_start);
  // A shared object is itself loaded by the dynamic loader and does not name one.
  if (!b.shared()) b.own(".interp");
  if (p.mips) b.own(".reginfo");
  for (const char *n : {".hash", ".dynsym", ".dynstr", ".gnu.version", ".gnu.version_d", ".gnu.version_r"}) b.own(n);
  if (b.combined()) {
    for (const char *kind : {".rel", ".rela"}) {
      std::string full;
      for (const rel_group &g : rel_groups) full += (full.empty() ? "" : "\n      ") + rel_patterns(kind, g, true);
      // No short form is passed, as the combined variants are never relocatable. All groups share
      // one section per kind here, one pattern to a line.
      b.section(std::string(kind) + ".dyn", full);
    }
  } else {
    for (const rel_group &g : rel_groups)
      for (const char *kind : {".rel", ".rela"})
        b.section(std::string(kind) + "." + g.name, rel_patterns(kind, g, true), rel_patterns(kind, g, false));
  }
  b.own(".rel.plt");
  b.own(".rela.plt");
  // The KEEP is repeated in the short form so that it survives in -r scripts. Startup code is
  // reached by position, and garbage collection could otherwise drop it. The fill of 0 applies to
  // gaps between the pieces.
  b.section(".init", "KEEP (*(.init))", "KEEP (*(.init))", " =0");
  b.own(".plt");
  b.section(".text",
            std::string(p.mips ? "_ftext = . ;\n    " : "") +
                "*(.text .stub .text.* .gnu.linkonce.t.*)\n    *(.gnu.warning)" +
                (p.mips ? "\n    *(.mips16.fn.*) *(.mips16.call.*)" : ""),
            "*(.text .stub)\n    *(.gnu.warning)",
            " =0");
  b.section(".fini", "KEEP (*(.fini))", "KEEP (*(.fini))", " =0");
  b.line("PROVIDE (__etext = .);");
  b.line("PROVIDE (_etext = .);");
  b.line("PROVIDE (etext = .);");
  b.section(".rodata", "*(.rodata .rodata.* .gnu.linkonce.r.*)", "*(.rodata)");
  b.own(".rodata1");
  // These two sections are placed in one of two spots: after the read-only data in most variants,
  // but after .sdata in shared objects. Exactly one of the two calls runs.
  auto small2 = [&] {
    b.section(".sdata2", "*(.sdata2 .sdata2.* .gnu.linkonce.s2.*)", "*(.sdata2)");
    b.section(".sbss2", "*(.sbss2 .sbss2.* .gnu.linkonce.sb2.*)", "*(.sbss2)");
  };
  if (!b.shared()) small2();
  // The header has no address even in relocatable output.
  o += "  .eh_frame_hdr : { *(.eh_frame_hdr) }\n";
  // With -N the data follows the text directly, so the location counter is left where it is
  // instead of being moved to a new page.
  b.line(v == elf_script_variant::n_upper ? ". = .;" : p.data_align);
  // 32 / 8 is 4, so an address of 0x1001 moves up to 0x1004.
  b.line(". = ALIGN(32 / 8);");
  for (const char *arr : {"preinit_array", "init_array", "fini_array"}) {
    // The bounds are for the start code of an executable, so shared objects are excluded too;
    // line() would have left them in.
    if (!b.reloc() && !b.shared()) o += std::string("  PROVIDE (__") + arr + "_start = .);\n";
    const std::string n = std::string(".") + arr;
    // Entries with a priority (".init_array.101") run first, lowest
    // number first; a relocatable output keeps them apart for the link
    // that takes it.  Nothing refers to the arrays but the start code's
    // bounds, so garbage collection must keep them.
    const std::string keep = "KEEP (*(" + n + "))";
    // This array gets no pattern for priorities, so both forms are the same.
    if (n == ".preinit_array")
      b.section(n, keep, keep);
    else
      b.section(n, "KEEP (*(SORT_BY_INIT_PRIORITY(" + n + ".*)))\n    " + keep, keep);
    if (!b.reloc() && !b.shared()) o += std::string("  PROVIDE (__") + arr + "_end = .);\n";
  }
  // Of the two relocatable variants only -Ur places the constructor tables, so it alone keeps
  // SORT(CONSTRUCTORS) in its short form.
  b.section(".data", std::string(p.mips ? "_fdata = . ;\n    " : "") + "*(.data .data.* .gnu.linkonce.d.*)\n    SORT(CONSTRUCTORS)",
            v == elf_script_variant::ur ? "*(.data)\n    SORT(CONSTRUCTORS)" : "*(.data)");
  b.own(".data1");
  b.section(".tdata", "*(.tdata .tdata.* .gnu.linkonce.td.*)", "*(.tdata)");
  b.section(".tbss", "*(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon)", "*(.tbss)");
  b.section(".eh_frame", "KEEP (*(.eh_frame))");
  b.own(".gcc_except_table");
  b.own(".dynamic");
  if (!b.reloc()) {
    // An input section goes to the first pattern that matches it, which fixes the order:
    // crtbegin's piece opens the table, plain entries follow, then the sorted ones with
    // priorities, and crtend's piece, excluded earlier, closes it.
    for (const char *t : {".ctors", ".dtors"}) {
      std::string n = t;
      b.section(n,
                "KEEP (*crtbegin*.o(" + n + "))\n    KEEP (*(EXCLUDE_FILE (*crtend*.o ) " + n +
                    "))\n    KEEP (*(SORT(" + n + ".*)))\n    KEEP (*(" + n + "))");
    }
  }
  b.section(".jcr", "KEEP (*(.jcr))");
  // Small data is reached by signed 16-bit offsets from _gp. With the aligned address at
  // 0x10000000, _gp is 0x10007ff0 and covers 0x0ffffff0 to 0x1000ffef, so the sections meant for
  // it must follow this line closely.
  if (p.mips) b.line("_gp = ALIGN(16) + 0x7ff0;");
  b.section(".got", "*(.got.plt) *(.got)");
  b.section(".sdata", "*(.sdata .sdata.* .gnu.linkonce.s.*)", "*(.sdata)");
  if (p.mips) {
    b.own(".lit8");
    b.own(".lit4");
  }
  if (b.shared()) small2();
  // Marks the end of initialised data; sections placed after the __bss_start line below are meant
  // to take no file space.
  b.line("_edata = .;");
  b.line("PROVIDE (edata = .);");
  b.line("__bss_start = .;");
  if (p.mips) b.line("_fbss = .;");
  b.section(".sbss",
            "PROVIDE (__sbss_start = .);\n    PROVIDE (___sbss_start = .);\n    *(.dynsbss)\n    *(.sbss .sbss.* "
            ".gnu.linkonce.sb.*)\n    *(.scommon)\n    PROVIDE (__sbss_end = .);\n    PROVIDE (___sbss_end = .);",
            "*(.dynsbss)\n    *(.sbss)\n    *(.scommon)");
  // Common symbols come last in .bss, and the final alignment lies inside the braces, so the
  // padding counts towards the section's size.
  b.section(".bss", "*(.dynbss)\n    *(.bss .bss.* .gnu.linkonce.b.*)\n    *(COMMON)\n    . = ALIGN(32 / 8);",
            "*(.dynbss)\n    *(.bss)\n    *(COMMON)");
  b.line(". = ALIGN(32 / 8);");
  b.line("_end = .;");
  b.line("PROVIDE (end = .);");
  o += elf_script_debug_sections();
  if (p.mips) {
    o += "  .gptab.sdata : { *(.gptab.data) *(.gptab.sdata) }\n";
    o += "  .gptab.sbss : { *(.gptab.bss) *(.gptab.sbss) }\n";
  }
  // The target may have no extra statement; when it has one, -r scripts still leave it out.
  if (p.last_statement != nullptr) b.line(p.last_statement);
  o += "}\n";
  return o;
}

// Places each debugging section at address 0, as its contents are not loaded and its offsets count
// from the section's start. The text is the same for each variant.
std::string elf_script_debug_sections() {
  std::string o;
  for (const char *n : {".stab", ".stabstr", ".stab.excl", ".stab.exclstr", ".stab.index", ".stab.indexstr", ".comment"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  for (const char *n : {".debug", ".line", ".debug_srcinfo", ".debug_sfnames", ".debug_aranges", ".debug_pubnames"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  // Written apart from the loops because it also takes in the link-once pieces, which the plain
  // name pattern would miss.
  o += "  .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }\n";
  for (const char *n : {".debug_abbrev", ".debug_line", ".debug_frame", ".debug_str", ".debug_loc", ".debug_macinfo",
                        ".debug_weaknames", ".debug_funcnames", ".debug_typenames", ".debug_varnames"})
    o += std::string("  ") + n + " 0 : { *(" + n + ") }\n";
  return o;
}
