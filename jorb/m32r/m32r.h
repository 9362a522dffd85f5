// The M32R ELF back end of the object-file library: the M32R numbers of the
// ELF format, the thirteen relocation descriptions with their special
// functions, the small data area with its common section ".scommon", the
// header flags that tell m32r from m32rx objects, and the "elf32-m32r"
// vector.  The linker reaches it only through the vector.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Numbers of the M32R ELF format.

inline constexpr unsigned SHN_M32R_SCOMMON = 0xff00;
// The architecture field of e_flags.
inline constexpr std::uint32_t EF_M32R_ARCH = 0x30000000, E_M32R_ARCH = 0x00000000, E_M32RX_ARCH = 0x10000000;

enum : unsigned {
  R_M32R_NONE = 0,
  R_M32R_16,
  R_M32R_32,
  R_M32R_24,
  R_M32R_10_PCREL,
  R_M32R_18_PCREL,
  R_M32R_26_PCREL,
  R_M32R_HI16_ULO,
  R_M32R_HI16_SLO,
  R_M32R_LO16,
  R_M32R_SDA16,
  R_M32R_GNU_VTINHERIT,
  R_M32R_GNU_VTENTRY,
  R_M32R_max
};

// ---------------------------------------------------------------------------
// Relocations.

extern const reloc_howto_type m32r_howto_table[R_M32R_max];

struct m32r_reloc_map_entry {
  jorb_reloc_code_real_type code;
  unsigned int type;
};
extern const m32r_reloc_map_entry m32r_reloc_map[R_M32R_max];

const reloc_howto_type *m32r_lookup_howto(jorb *, jorb_reloc_code_real_type code);
// The description of a relocation read from a file; a type the table does
// not know is reported and read as R_M32R_NONE.
void m32r_set_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);

// The special functions, used when the library relocates through the
// descriptions (relocatable generic output, relocated contents).
jorb_reloc_status_type m32r_generic_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                          char **message);
jorb_reloc_status_type m32r_10_pcrel_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                           char **message);
jorb_reloc_status_type m32r_hi16_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                       char **message);
jorb_reloc_status_type m32r_lo16_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                       char **message);
jorb_reloc_status_type m32r_elf_sda16_reloc(jorb *, arelent *, asymbol *, void *data, asection *, jorb *output,
                                            char **message);

// The 10-bit pc-relative store of both relocation paths: the distance from
// the word holding the instruction, in words, into the low byte of the
// halfword at `offset`.
jorb_reloc_status_type m32r_do_10_pcrel(jorb *, const reloc_howto_type *, asection *input_section, jorb_byte *data,
                                        jorb_vma offset, asection *symbol_section, jorb_vma symbol_value,
                                        jorb_vma addend);

// The high half of a HI16 relocation at `hi_offset` paired with the LO16 at
// `lo_offset`: the low half is used sign-extended for HI16_SLO (with the
// carry) and zero-extended for HI16_ULO.
void m32r_relocate_hi16(jorb *, unsigned int type, jorb_vma hi_offset, jorb_vma lo_offset, jorb_byte *contents,
                        jorb_vma value);
// Relocated contents through the descriptions; no high half outlives the
// buffer it was met in.
jorb_byte *m32r_get_relocated_section_contents(jorb *output, jorb_link_info *, jorb_link_order *, jorb_byte *data,
                                               jorb_boolean relocatable, asymbol **symbols);

// ---------------------------------------------------------------------------
// Sections, symbols and header flags.

// The process-wide common section of small-data commons.
extern asection m32r_scommon_section;

jorb_boolean m32r_section_index(jorb *, asection *, int *index);
void m32r_symbol_processing(jorb *, asymbol *);
jorb_boolean m32r_object_p(jorb *);
void m32r_final_write(jorb *, jorb_boolean linker);
jorb_boolean m32r_set_private_flags(jorb *, flagword);
jorb_boolean m32r_merge_private_flags(jorb *input, jorb *output);
jorb_boolean m32r_print_private_flags(jorb *, void *stream);

// The link hooks.
struct elf_link_hash_entry;
jorb_boolean m32r_add_symbol_hook(jorb *, jorb_link_info *, const Elf_Internal_Sym *, const char **name,
                                  flagword *, asection **, jorb_vma *);
// The output's small-data base: `_SDA_BASE_`'s address.  Without the symbol
// every call answers dangerous with the message.
jorb_reloc_status_type m32r_final_sda_base(jorb *output, jorb_link_info *, const char **message, jorb_vma *base);
jorb_boolean m32r_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *, jorb_byte *contents,
                                   Elf_Internal_Rela *, Elf_Internal_Sym *local_syms, asection **local_sections);
jorb_boolean m32r_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
asection *m32r_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                            Elf_Internal_Sym *);
jorb_boolean m32r_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);

extern const elf_backend_data m32r_elf_backend;
extern const jorb_target jorb_elf32_m32r_vec;
