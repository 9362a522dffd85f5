// What the ELF32 and ELF64 MIPS back ends share: the parts of their back-end
// records and vectors that are the same, and the helpers of their special
// functions.
#pragma once

#include "jorb/elf/target.h"
#include "jorb/mips/mips-link.h"
#include "jorb/mips/mips.h"

// The fields both classes' records have alike; each class adds its own.
constexpr elf_backend_data mips_elf_backend_base() {
  elf_backend_data b{};
  b.arch = jorb_arch_mips;
  b.elf_machine_code = EM_MIPS;
  b.maxpagesize = 0x1000;
  b.elf_backend_symbol_processing = _jorb_mips_elf_symbol_processing;
  b.elf_backend_section_processing = _jorb_mips_elf_section_processing;
  b.elf_backend_section_from_shdr = _jorb_mips_elf_section_from_shdr;
  b.elf_backend_quick_section_kind = _jorb_mips_elf_quick_section_kind;
  b.elf_backend_quick_symbol_place = _jorb_mips_elf_quick_symbol_place;
  b.elf_backend_fake_sections = _jorb_mips_elf_fake_sections;
  b.elf_backend_section_from_jorb_section = _jorb_mips_elf_section_from_jorb_section;
  b.elf_add_symbol_hook = _jorb_mips_elf_add_symbol_hook;
  b.elf_backend_link_output_symbol_hook = _jorb_mips_elf_link_output_symbol_hook;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = _jorb_elf_reloc_type_class;
  b.elf_backend_create_dynamic_sections = _jorb_mips_elf_create_dynamic_sections;
  b.check_relocs = _jorb_mips_elf_check_relocs;
  b.elf_backend_adjust_dynamic_symbol = _jorb_mips_elf_adjust_dynamic_symbol;
  b.elf_backend_always_size_sections = _jorb_mips_elf_always_size_sections;
  b.elf_backend_size_dynamic_sections = _jorb_mips_elf_size_dynamic_sections;
  b.elf_backend_relocate_section = _jorb_mips_elf_relocate_section;
  b.elf_backend_finish_dynamic_symbol = _jorb_mips_elf_finish_dynamic_symbol;
  b.elf_backend_finish_dynamic_sections = _jorb_mips_elf_finish_dynamic_sections;
  b.elf_backend_final_write_processing = _jorb_mips_elf_final_write_processing;
  b.elf_backend_additional_program_headers = _jorb_mips_elf_additional_program_headers;
  b.elf_backend_modify_segment_map = _jorb_mips_elf_modify_segment_map;
  b.gc_mark_hook = _jorb_mips_elf_gc_mark_hook;
  b.gc_sweep_hook = _jorb_mips_elf_gc_sweep_hook;
  b.elf_backend_hide_symbol = _jorb_mips_elf_hide_symbol;
  b.elf_backend_ignore_discarded_relocs = _jorb_mips_elf_ignore_discarded_relocs;
  b.elf_backend_write_section = _jorb_mips_elf_write_section;
  b.elf_backend_writes_section = _jorb_mips_elf_writes_section;
  b.elf_backend_relocate_window = _jorb_mips_elf_relocate_window;
  b.elf_backend_relocate_section_alone = _jorb_mips_elf_relocate_section_alone;
  b.elf_backend_relocate_run = _jorb_mips_elf_relocate_run;
  b.got_symbol_offset = 0;
  b.got_header_size = 8;  // two reserved GOT words
  b.plt_header_size = 0;
  b.collect = 1;
  b.type_change_ok = 1;
  b.may_use_rel_p = 1;
  b.can_gc_sections = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  b.plt_alignment = 2;
  return b;
}

// A MIPS vector of either class: the ELF template with the MIPS section
// hook and header-flag operations.
template <int N>
constexpr jorb_target mips_elf_vector(const char *name, jorb_endian order, const elf_backend_data *backend,
                                      const jorb_target *alternative) {
  jorb_target t = jorb_elf_target<N>(name, order, backend, alternative, nullptr);
  t._new_section_hook = _jorb_mips_elf_new_section_hook;
  t._jorb_merge_private_jorb_data = _jorb_mips_elf_merge_private_jorb_data;
  t._jorb_set_private_flags = _jorb_mips_elf_set_private_flags;
  t._jorb_print_private_jorb_data = _jorb_mips_elf_print_private_jorb_data;
  t._jorb_set_section_contents = _jorb_mips_elf_set_section_contents;
  t._jorb_link_hash_table_create = _jorb_mips_elf_link_hash_table_create;
  t._jorb_final_link = _jorb_mips_elf_final_link;
  t._jorb_find_nearest_line = _jorb_mips_elf_find_nearest_line;
  t._jorb_get_relocated_section_contents = _jorb_elf_mips_get_relocated_section_contents;
  if constexpr (N == 64) t._jorb_relax_section = _jorb_mips_elf_relax_section;
  return t;
}

// ---------------------------------------------------------------------------
// Special-function helpers.

namespace mips_reloc {

inline bool is_section_symbol(const asymbol *s) { return (s->flags & SYM_SECTION_SYM) != 0; }
inline bool is_common(const asymbol *s) { return s->section != nullptr && jorb_is_com_section(s->section); }
inline bool is_undefined(const asymbol *s) { return s->section != nullptr && jorb_is_und_section(s->section); }
inline jorb_vma output_vma(const asection *s) {
  return s != nullptr && s->output_section != nullptr ? s->output_section->vma : 0;
}
// Where the symbol's section lies in the output: its output section's
// address plus its offset there.
inline jorb_vma output_place(const asymbol *s) {
  return output_vma(s->section) + (s->section != nullptr ? s->section->output_offset : 0);
}

// The handle whose gp a relocation uses when no output handle was given:
// the owner of the symbol section's output section, else the input itself.
inline jorb *gp_owner(jorb *input, const asymbol *symbol) {
  if (symbol->section != nullptr && symbol->section->output_section != nullptr &&
      symbol->section->output_section->owner != nullptr)
    return symbol->section->output_section->owner;
  return input;
}

// The rule for an unchanged external relocation in relocatable output: it
// only moves with its section.  The ELF64 form also lets a relocation that
// is not partial in place through whatever its addend.
inline bool unchanged_external(arelent *reloc, const asymbol *symbol, asection *sec, jorb *output,
                               bool elf64_form) {
  if (output == nullptr || is_section_symbol(symbol)) return false;
  bool addend_in_record = elf64_form && !reloc->howto->partial_inplace;
  if (reloc->addend != 0 && !addend_in_record) return false;
  reloc->address += sec->output_offset;
  return true;
}

// The gp of a relocation; a gp made up for relocatable output against a
// section symbol is that section's output address plus `made_up_bias`.
jorb_reloc_status_type resolve_gp(jorb *output, asymbol *symbol, bool relocatable, char **error_message,
                                  jorb_vma *gp, jorb_vma made_up_bias);

// The MIPS16 GP-relative relocation once its gp is known.
jorb_reloc_status_type mips16_gprel_apply(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data, asection *sec,
                                          bool relocatable, jorb_vma gp);

// The MIPS16 jump warning, once per flag.
void warn_mips16_link(bool *warned, jorb *ajorb, asection *sec);

// Drops one trailing blank of a core file's command line.
void trim_core_command(char *command);

}  // namespace mips_reloc
