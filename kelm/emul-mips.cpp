// The MIPS emulation "elf32elmip": the ELF template with shared objects,
// the run-time relocation table of --embedded-relocs, and the eight
// built-in scripts, all made from one description so that the variants
// differ only where they must.
#include "kelm/emul-mips.h"

#include <cstring>
#include <string>

#include "jorb/elf/elf.h"
#include "jorb/mips/mips.h"
#include "kelm/elf-scripts.h"
#include "kelm/emul-elf.h"
#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/settings.h"
#include "kelm/statements.h"

namespace {

const elf_script_params mips_layout = {
    "\"elf32-littlemips\", \"elf32-bigmips\", \"elf32-littlemips\"",
    "mips",
    "/florp/mipsel-nec-elf/lib",
    ". = 0x0400000 + SIZEOF_HEADERS;",
    ". = 0x5ffe0000 + SIZEOF_HEADERS;",
    ". = ALIGN(0x40000) + (. & (0x40000 - 1));",
    true,
    nullptr,
};

std::string build_script(elf_script_variant v) { return elf_generic_script(mips_layout, v); }

struct scripts_text {
  std::string s[8];
  elf_emulation_scripts table;
  scripts_text() {
    using variant = elf_script_variant;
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
