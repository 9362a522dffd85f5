// The V850 ELF back end of the object-file library: the V850 numbers of the
// ELF format, the relocation descriptions and the arithmetic that applies
// them, the header flags that tell v850 from v850e objects, the section and
// symbol hooks of the three data-area common sections, and the "elf32-v850"
// vector.
//
// A V850-family deliverable lists the vectors with jorb_v850_family_vectors
// in its jorb_target_config, with jorb_v850_default_vector (elf32-v850) as
// the default of "v850-nec-elf".
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Numbers of the V850 ELF format.

// Commons of the small, tiny and zero data areas.
inline constexpr unsigned SHN_V850_SCOMMON = 0xff00, SHN_V850_TCOMMON = 0xff01, SHN_V850_ZCOMMON = 0xff02;
inline constexpr unsigned SHT_V850_SCOMMON = 0x70000000, SHT_V850_TCOMMON = 0x70000001,
                          SHT_V850_ZCOMMON = 0x70000002;

// The architecture field of e_flags.
inline constexpr std::uint32_t EF_V850_ARCH = 0xf0000000, E_V850_ARCH = 0x00000000, E_V850E_ARCH = 0x10000000;

// Data-area marks a link keeps in a global symbol's st_other.
inline constexpr unsigned char V850_OTHER_SDA = 0x1, V850_OTHER_ZDA = 0x2, V850_OTHER_TDA = 0x4,
                               V850_OTHER_ERROR = 0x80;

enum : unsigned {
  R_V850_NONE = 0,
  R_V850_9_PCREL,
  R_V850_22_PCREL,
  R_V850_HI16_S,
  R_V850_HI16,
  R_V850_LO16,
  R_V850_ABS32,
  R_V850_16,
  R_V850_8,
  R_V850_SDA_16_16_OFFSET,
  R_V850_SDA_15_16_OFFSET,
  R_V850_ZDA_16_16_OFFSET,
  R_V850_ZDA_15_16_OFFSET,
  R_V850_TDA_6_8_OFFSET,
  R_V850_TDA_7_8_OFFSET,
  R_V850_TDA_7_7_OFFSET,
  R_V850_TDA_16_16_OFFSET,
  R_V850_TDA_4_5_OFFSET,
  R_V850_TDA_4_4_OFFSET,
  R_V850_SDA_16_16_SPLIT_OFFSET,
  R_V850_ZDA_16_16_SPLIT_OFFSET,
  R_V850_CALLT_6_7_OFFSET,
  R_V850_CALLT_16_16_OFFSET,
  R_V850_GNU_VTINHERIT,
  R_V850_GNU_VTENTRY,
  R_V850_LONGCALL,
  R_V850_LONGJUMP,
  R_V850_ALIGN,
  R_V850_REL32,
  R_V850_max
};

// ---------------------------------------------------------------------------
// Relocations.

extern const reloc_howto_type v850_howto_table[R_V850_max];

struct v850_reloc_map_entry {
  jorb_reloc_code_real_type code;
  unsigned int type;
};
extern const v850_reloc_map_entry v850_reloc_map[29];

// The vector's relocation-code lookup: the description of a generic code,
// or null.
const reloc_howto_type *v850_lookup_howto(jorb *, jorb_reloc_code_real_type code);
// The description of a relocation read from a file, by the low byte of
// r_info.  A type the table does not know is reported and gets a
// placeholder that keeps its number.
void v850_set_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
void v850_set_howto_rela(jorb *, arelent *, Elf_Internal_Rela *);

// The special functions of the descriptions.  Neither changes the section's
// bytes: V850 objects carry their addends in the relocations.
jorb_reloc_status_type v850_reloc_special(jorb *, arelent *, asymbol *, void *data, asection *input_section,
                                          jorb *output, char **message);
jorb_reloc_status_type v850_reloc_skip(jorb *, arelent *, asymbol *, void *data, asection *input_section,
                                       jorb *output, char **message);

// Stores the final `value` of a relocation of `type` into the instruction or
// data at `place` (in the handle's byte order), with the type's range and
// alignment checks; HI16_S placements are noted so a later LO16 whose low
// half carries can correct them.
jorb_reloc_status_type v850_apply_relocation(jorb *, unsigned int type, jorb_vma value, jorb_byte *place);

// The status v850_relocate_one gives when "__ctbp" is missing; it uses
// jorb_reloc_continue for a missing "__ep" and jorb_reloc_other for a
// missing "__gp".  Other results are jorb_reloc_status_type values.
inline constexpr unsigned int V850_RELOC_NO_CTBP = 8;

// Computes the final value of one relocation in a final link (PC-relative
// types against the place, data-area types against their base symbol,
// looked up in the link's hash table) and applies it at contents + offset.
// A field that does not lie inside the input section is out of range.
unsigned int v850_relocate_one(const reloc_howto_type *howto, jorb *input, jorb *output, asection *input_section,
                               jorb_byte *contents, jorb_vma offset, jorb_vma value, jorb_vma addend,
                               jorb_link_info *info, asection *symbol_section, int is_local);

// Reports a status of v850_relocate_one other than ok through the link's
// callbacks; false when the callback asks the link to stop.
jorb_boolean v850_report_relocation_status(jorb_link_info *info, unsigned int status, const char *name,
                                           const reloc_howto_type *howto, jorb *input, asection *section,
                                           jorb_vma offset);

// The HI16_S placements of the section being relocated, newest first.  The
// notes are the library's own, so they outlive any handle; a section's
// relocation starts a new list.
void v850_start_hi16s_list();
void v850_note_hi16s(jorb *, jorb_vma value, jorb_byte *place);
// The place of the newest note of `value`, or null; `*used` tells whether a
// LO16 already corrected it, and the note is marked used.
jorb_byte *v850_find_hi16s(jorb_vma value, bool *used);

// ---------------------------------------------------------------------------
// Header flags, sections and symbols.

jorb_boolean v850_object_p(jorb *);
void v850_final_write(jorb *, jorb_boolean linker);
jorb_boolean v850_set_private_flags(jorb *, flagword flags);
jorb_boolean v850_merge_private_flags(jorb *input, jorb *output);
jorb_boolean v850_print_private_flags(jorb *, void *stream);
jorb_boolean v850_is_local_label(jorb *, const char *name);
jorb_boolean v850_section_index(jorb *, asection *, int *index);
jorb_boolean v850_fake_sections(jorb *, Elf_Internal_Shdr *, asection *);
jorb_boolean v850_section_from_header(jorb *, Elf_Internal_Shdr *, const char *name);
jorb_boolean v850_section_flags(flagword *, Elf_Internal_Shdr *);
void v850_symbol_processing(jorb *, asymbol *);
// The data-area index a symbol's section index stands for: the index of a
// section of one of the three special types gives that area's special
// index; any other index is returned as it is.
unsigned int v850_area_index(jorb *, unsigned int shndx);
// ".scommon", ".tcommon" or ".zcommon" for the three special indices; null
// for any other.
const char *v850_area_common_name(unsigned int shndx);

// The pseudo sections that symbols of the three special indices are put in,
// one of each for the whole run.
extern asection v850_scommon_section;
extern asection v850_tcommon_section;
extern asection v850_zcommon_section;

// ---------------------------------------------------------------------------
// Linking.

// The back end's hooks of the ELF linker.
jorb_boolean v850_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *, jorb_byte *contents,
                                   Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                   asection **local_sections);
jorb_boolean v850_add_symbol_hook(jorb *, jorb_link_info *, const Elf_Internal_Sym *, const char **name,
                                  flagword *flags, asection **section, jorb_vma *value);
jorb_boolean v850_output_symbol_hook(jorb *, jorb_link_info *, const char *name, Elf_Internal_Sym *,
                                     asection *input_section);
jorb_boolean v850_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *relocs);
asection *v850_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                            Elf_Internal_Sym *);
jorb_boolean v850_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);

// Shortens the long calls and long jumps the assembler marked, and keeps
// the marked alignments, in one pass over the section.
jorb_boolean v850_relax_section(jorb *, asection *, jorb_link_info *, jorb_boolean *again);
// Removes `count` bytes at `address` from the section's cached contents,
// moving what lies before `end` down, and adjusts its relocations and the
// symbols defined in it.
jorb_boolean v850_delete_bytes(jorb *, asection *, jorb_vma address, jorb_vma end, int count);

// ---------------------------------------------------------------------------
// The vector and the family's list.

extern const elf_backend_data v850_elf_backend;
extern const jorb_target jorb_elf32_v850_vec;

// elf32-v850, elf32-little, elf32-big, srec, symbolsrec, tekhex, binary,
// ihex; NULL-terminated.
extern const jorb_target *const jorb_v850_family_vectors[];
extern const jorb_target *const jorb_v850_default_vector;
