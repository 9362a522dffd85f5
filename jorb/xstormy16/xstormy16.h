// The Xstormy16 ELF back end of the object-file library: the relocation
// descriptions (thirteen and the two vtable types), the 24-bit address
// relocation, 16-bit function pointers resolved through jump entries in
// ".plt" for functions above 0xffff, and the "elf32-xstormy16" vector.  The
// linker reaches it only through the vector.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

enum : unsigned {
  R_XSTORMY16_NONE = 0,
  R_XSTORMY16_32,
  R_XSTORMY16_16,
  R_XSTORMY16_8,
  R_XSTORMY16_PC32,
  R_XSTORMY16_PC16,
  R_XSTORMY16_PC8,
  R_XSTORMY16_REL_12,
  R_XSTORMY16_24,
  R_XSTORMY16_FPTR16,
  R_XSTORMY16_LO16,
  R_XSTORMY16_HI16,
  R_XSTORMY16_12,
  R_XSTORMY16_max,
  R_XSTORMY16_GNU_VTINHERIT = 128,
  R_XSTORMY16_GNU_VTENTRY = 129,
};

extern const reloc_howto_type xstormy16_howto_table[R_XSTORMY16_max];
extern const reloc_howto_type xstormy16_vtable_howtos[2];

struct xstormy16_reloc_map_entry {
  jorb_reloc_code_real_type code;
  unsigned int type;
  const reloc_howto_type *table;
};
extern const xstormy16_reloc_map_entry xstormy16_reloc_map[15];

const reloc_howto_type *xstormy16_lookup_howto(jorb *, jorb_reloc_code_real_type code);
// The description of a relocation read from a file; a type outside both
// tables is reported and read as a placeholder that applies nothing.
void xstormy16_info_to_howto_rela(jorb *, arelent *, Elf_Internal_Rela *);

// The word of a jump entry (or of an R_XSTORMY16_24 field) for `target`:
// target bits 0-7, 0x02, target bits 8-15, target bits 16-23.
inline std::uint32_t xstormy16_jump_word(std::uint32_t target) {
  return 0x00000200u | (target & 0xffu) | ((target & 0xffff00u) << 8);
}
// The 24-bit field: bits 8-15 of the word are kept.
inline std::uint32_t xstormy16_put_24(std::uint32_t word, std::uint32_t value) {
  return (word & 0xff00u) | (value & 0xffu) | ((value << 8) & 0xffff0000u);
}

jorb_reloc_status_type xstormy16_24_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                          char **message);

// The link hooks.
struct elf_link_hash_entry;
jorb_boolean xstormy16_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
jorb_boolean xstormy16_always_size_sections(jorb *, jorb_link_info *);
jorb_boolean xstormy16_relax_section(jorb *, asection *, jorb_link_info *, jorb_boolean *again);
jorb_boolean xstormy16_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *, jorb_byte *contents,
                                        Elf_Internal_Rela *, Elf_Internal_Sym *local_syms, asection **local_sections);
jorb_boolean xstormy16_finish_dynamic_sections(jorb *, jorb_link_info *);
asection *xstormy16_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                 Elf_Internal_Sym *);
jorb_boolean xstormy16_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);

extern const elf_backend_data xstormy16_elf_backend;
extern const jorb_target jorb_elf32_xstormy16_vec;
