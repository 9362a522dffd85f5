// The m68k back ends of the object-file library: the "elf32-m68k" vector
// (relocation descriptions, processor flags and the pieces of dynamic
// linking that work on bytes and relocations alone), the "coff-m68k" vector
// (its relocation descriptions and hooks on the generic COFF layer), and
// the vector list of the m68k debugger's build.
//
// The debugger lists jorb_m68k_brix_vectors in its jorb_target_config with
// jorb_m68k_default_vector (elf32-m68k), jorb_m68k_triplets and
// jorb_m68k_brix_architectures.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

struct internal_reloc;
struct internal_syment;
struct coff_link_hash_entry;

// ---------------------------------------------------------------------------
// Numbers of the m68k ELF format.

enum : unsigned {
  R_68K_NONE = 0,
  R_68K_32,
  R_68K_16,
  R_68K_8,
  R_68K_PC32,
  R_68K_PC16,
  R_68K_PC8,
  R_68K_GOT32,
  R_68K_GOT16,
  R_68K_GOT8,
  R_68K_GOT32O,
  R_68K_GOT16O,
  R_68K_GOT8O,
  R_68K_PLT32,
  R_68K_PLT16,
  R_68K_PLT8,
  R_68K_PLT32O,
  R_68K_PLT16O,
  R_68K_PLT8O,
  R_68K_COPY,
  R_68K_GLOB_DAT,
  R_68K_JMP_SLOT,
  R_68K_RELATIVE,
  R_68K_GNU_VTINHERIT,
  R_68K_GNU_VTENTRY,
  R_68K_max
};

// e_flags: code for the CPU32 family, and for the plain 68000.
inline constexpr std::uint32_t EF_M68K_CPU32 = 0x00810000, EF_M68K_M68000 = 0x01000000;

inline bool elf_m68k_is_cpu32(std::uint32_t e_flags) { return (e_flags & EF_M68K_CPU32) != 0; }

// ---------------------------------------------------------------------------
// ELF relocations and private flags.

extern const reloc_howto_type elf_m68k_howto_table[R_68K_max];

struct elf_m68k_reloc_map_entry {
  jorb_reloc_code_real_type code;
  unsigned int type;
};
extern const elf_m68k_reloc_map_entry elf_m68k_reloc_map[26];

// The description of a relocation read from a file, by the low byte of
// r_info.  A type above the table is reported as an internal error and gets
// a placeholder that keeps its number (applying it fails).
void rtype_to_howto(jorb *, arelent *, Elf_Internal_Rela *);
const reloc_howto_type *elf32_m68k_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code);
jorb_boolean elf32_m68k_set_private_flags(jorb *, flagword flags);
jorb_boolean elf32_m68k_merge_private_jorb_data(jorb *input, jorb *output);
jorb_boolean elf32_m68k_print_private_jorb_data(jorb *, void *stream);
elf_reloc_type_class elf_m68k_reloc_type_class(const Elf_Internal_Rela *);

// ---------------------------------------------------------------------------
// Dynamic linking: the parts that need no link hash table.
//
// The hooks that walk link hash entries (check_relocs, adjust, size,
// relocate, finish, the GC hooks and the link hash table) belong with the
// generic ELF linker and are not in the back-end record until it is part of
// the library.  What they write is built here: the PLT entries, the GOT
// header and the rewritten dynamic tags.

inline constexpr unsigned int ELF_M68K_GOT_ENTRY_SIZE = 4;
inline constexpr unsigned int ELF_M68K_GOT_HEADER_SIZE = 12;
inline constexpr unsigned int ELF_M68K_RELA_SIZE = 12;
inline constexpr unsigned int ELF_M68K_PLT_ENTRY_SIZE = 20;
inline constexpr unsigned int ELF_M68K_CPU32_PLT_ENTRY_SIZE = 24;
inline constexpr char ELF_M68K_DYNAMIC_INTERPRETER[] = "/usr/lib/libc.so.1";

// The size of every PLT entry (entry 0 included) for code with these flags.
inline unsigned int elf_m68k_plt_entry_size(std::uint32_t e_flags) {
  return elf_m68k_is_cpu32(e_flags) ? ELF_M68K_CPU32_PLT_ENTRY_SIZE : ELF_M68K_PLT_ENTRY_SIZE;
}

// The template bytes of entry 0 and of the other entries.
const jorb_byte *elf_m68k_plt0_template(std::uint32_t e_flags);
const jorb_byte *elf_m68k_plt_entry_template(std::uint32_t e_flags);

// Writes entry 0 at `entry` (the PLT's first bytes) for a PLT at `plt_vma`
// and a GOT (".got.plt") at `got_vma`; big-endian.
void elf_m68k_install_plt0(std::uint32_t e_flags, jorb_byte *entry, jorb_vma plt_vma, jorb_vma got_vma);
// Writes the entry at `entry_offset` of the PLT: a jump through the GOT
// slot at `got_slot_vma`, pushing the offset of relocation `rela_index` in
// ".rela.plt", then a branch back to entry 0.
void elf_m68k_install_plt_entry(std::uint32_t e_flags, jorb_byte *entry, jorb_vma plt_vma, jorb_vma entry_offset,
                                jorb_vma got_slot_vma, jorb_vma rela_index);
// Words 0 to 2 of ".got.plt": the address of ".dynamic" (0 without one),
// then two zeros.
void elf_m68k_install_got_header(jorb_byte *got_plt, jorb_vma dynamic_vma);

// The values the dynamic tags of the m68k PLT take once the sections are
// placed.
struct elf_m68k_dynamic_values {
  jorb_vma got_vma;        // DT_PLTGOT
  jorb_vma rela_plt_vma;   // DT_JMPREL
  jorb_vma rela_plt_size;  // DT_PLTRELSZ, and taken off DT_RELASZ
  bool have_rela_plt;
};
// Rewrites the ".dynamic" entries of `dyn` (`size` bytes, of the handle's
// class and byte order): DT_PLTGOT, DT_JMPREL, DT_PLTRELSZ, and DT_RELASZ
// less the PLT relocations, which follow the others.  Other tags stay.
void elf_m68k_rewrite_dynamic(jorb *output, jorb_byte *dyn, jorb_size_type size,
                              const elf_m68k_dynamic_values &values);

// Builds the run-time relocation table of a data section of a final link
// into `relsec`'s contents: per relocation its offset in the output and the
// first 8 bytes of its target's output section name.  Only R_68K_32 is
// allowed, and each must patch a field inside the section.
jorb_boolean jorb_m68k_elf32_create_embedded_relocs(jorb *, jorb_link_info *, asection *datasec,
                                                    asection *relsec, char **errmsg);

// The link hooks of the back end (the ELF linker's GOT and PLT handling).
jorb_link_hash_table *elf_m68k_link_hash_table_create(jorb *);
jorb_boolean elf_m68k_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
asection *elf_m68k_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                Elf_Internal_Sym *);
jorb_boolean elf_m68k_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
jorb_boolean elf_m68k_adjust_dynamic_symbol(jorb_link_info *, elf_link_hash_entry *);
jorb_boolean elf_m68k_size_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean elf_m68k_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *, jorb_byte *contents,
                                       Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections);
jorb_boolean elf_m68k_finish_dynamic_symbol(jorb *, jorb_link_info *, elf_link_hash_entry *, Elf_Internal_Sym *);
jorb_boolean elf_m68k_finish_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean elf_m68k_final_link(jorb *, jorb_link_info *);

extern const elf_backend_data elf_m68k_backend;
extern const jorb_target jorb_elf32_m68k_vec;

// ---------------------------------------------------------------------------
// COFF relocations.

// COFF relocation types of the m68k.
inline constexpr unsigned int R_M68K_RELBYTE = 15, R_M68K_RELWORD = 16, R_M68K_RELLONG = 17,
                              R_M68K_PCRBYTE = 18, R_M68K_PCRWORD = 19, R_M68K_PCRLONG = 20,
                              R_M68K_RELLONG_NEG = 69;

// File magic numbers the vector takes; the first is written.
inline constexpr unsigned int MC68MAGIC = 0x150, MC68KROMAGIC = 0x151, MC68KPGMAGIC = 0x152,
                              M68MAGIC = 0x88, M68TVMAGIC = 0x89;

extern const reloc_howto_type m68k_coff_howto_table[7];

void m68k_coff_set_howto(arelent *, unsigned int type);
unsigned int m68k_coff_reloc_type_of(const reloc_howto_type *);
const reloc_howto_type *m68k_coff_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code);
jorb_boolean m68k_coff_is_local_label_name(jorb *, const char *name);
const reloc_howto_type *m68k_coff_rtype_to_howto(jorb *, asection *, internal_reloc *, coff_link_hash_entry *,
                                                 internal_syment *, jorb_vma *addend);
jorb_boolean jorb_m68k_coff_create_embedded_relocs(jorb *, jorb_link_info *, asection *datasec, asection *relsec,
                                                   char **errmsg);

extern const jorb_target jorb_coff_m68k_vec;

// ---------------------------------------------------------------------------
// The debugger's build.

// elf32-m68k, coff-m68k, ieee, elf32-little, elf32-big, srec, symbolsrec,
// tekhex, binary, ihex; NULL-terminated.
extern const jorb_target *const jorb_m68k_brix_vectors[];
extern const jorb_target *const jorb_m68k_default_vector;
extern const jorb_arch_info *const jorb_m68k_brix_architectures[];
