// The i386 ELF back end of the object-file library: the "elf32-i386" vector
// (relocation descriptions, their lookup, the handle's private data, core
// notes) and the pieces of dynamic linking that work on bytes alone: the
// TLS access-model transitions and code rewrites, the GOT use kinds, the
// PLT entries, the reserved GOT words and the dynamic tags.
//
// The configuration checker lists jorb_elf32_i386_vec as its default
// vector.  The link hooks (scanning relocations, sizing and filling the
// dynamic sections, relocating sections) are in i386-link.h and use the
// byte-level pieces built here.
#pragma once

#include "jorb/elf/elf.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Numbers of the i386 ELF format.

enum : unsigned {
  R_386_NONE = 0,
  R_386_32 = 1,
  R_386_PC32 = 2,
  R_386_GOT32 = 3,
  R_386_PLT32 = 4,
  R_386_COPY = 5,
  R_386_GLOB_DAT = 6,
  R_386_JUMP_SLOT = 7,
  R_386_RELATIVE = 8,
  R_386_GOTOFF = 9,
  R_386_GOTPC = 10,
  R_386_TLS_TPOFF = 14,
  R_386_TLS_IE = 15,
  R_386_TLS_GOTIE = 16,
  R_386_TLS_LE = 17,
  R_386_TLS_GD = 18,
  R_386_TLS_LDM = 19,
  R_386_16 = 20,
  R_386_PC16 = 21,
  R_386_8 = 22,
  R_386_PC8 = 23,
  R_386_TLS_LDO_32 = 32,
  R_386_TLS_IE_32 = 33,
  R_386_TLS_LE_32 = 34,
  R_386_TLS_DTPMOD32 = 35,
  R_386_TLS_DTPOFF32 = 36,
  R_386_TLS_TPOFF32 = 37,
  R_386_GNU_VTINHERIT = 250,
  R_386_GNU_VTENTRY = 251,
};

inline constexpr unsigned int ELF_I386_HOWTO_ROWS = 29;
extern const reloc_howto_type elf_howto_table[ELF_I386_HOWTO_ROWS];

// The row of a relocation type, or -1 for a type without one.
int elf_i386_howto_row(unsigned int type);
const reloc_howto_type *elf_i386_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code);
void elf_i386_info_to_howto(jorb *, arelent *, Elf_Internal_Rela *);
void elf_i386_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
jorb_boolean elf_i386_is_local_label_name(jorb *, const char *name);
jorb_boolean elf_i386_grok_prstatus(jorb *, Elf_Internal_Note *);
jorb_boolean elf_i386_grok_psinfo(jorb *, Elf_Internal_Note *);
jorb_boolean elf_i386_fake_sections(jorb *, Elf_Internal_Shdr *, asection *);
elf_reloc_type_class elf_i386_reloc_type_class(const Elf_Internal_Rela *);
void elf_i386_post_process_headers(jorb *, jorb_link_info *);

// ---------------------------------------------------------------------------
// Private data of a handle.

// How a symbol's GOT slot is used.  Bit 2 (value 4) means initial exec.
enum : unsigned char {
  got_kind_unknown = 0,
  got_kind_normal = 1,
  got_kind_tls_gd = 2,
  got_kind_tls_ie = 4,
  got_kind_tls_ie_pos = 5,
  got_kind_tls_ie_neg = 6,
  got_kind_tls_ie_both = 7,
};
inline bool got_kind_is_ie(unsigned char kind) { return (kind & got_kind_tls_ie) != 0; }

struct elf_i386_obj_tdata {
  elf_obj_tdata root;
  // One GOT use kind per local symbol, after the local GOT counts.
  unsigned char *local_got_tls_type;
};

inline elf_i386_obj_tdata *elf_i386_tdata(const jorb *ajorb) {
  return static_cast<elf_i386_obj_tdata *>(ajorb->tdata);
}

jorb_boolean elf_i386_mkobject(jorb *);
jorb_boolean elf_i386_object_p(jorb *);

// The combined GOT use kind of a symbol first used as `old_kind` and now as
// `new_kind`; false when the two cannot share one slot (a normal and a
// thread-local use).
bool elf_i386_merge_got_kind(unsigned char old_kind, unsigned char new_kind, unsigned char *merged);

// ---------------------------------------------------------------------------
// Thread-local storage.

// The access-model transition of a relocation type in a link that is
// (`shared`) or is not building a shared object, for a local symbol (one
// without a hash entry) or a global one.
unsigned int elf_i386_tls_transition(jorb_link_info *, unsigned int r_type, bool is_local);
unsigned int elf_i386_tls_transition(bool shared, unsigned int r_type, bool is_local);

// The link's TLS segment.
struct elf_i386_tls_segment {
  bool present = false;
  jorb_vma start = 0;
  jorb_vma size = 0;
  unsigned int align_power = 0;
};
jorb_vma dtpoff_base(const elf_i386_tls_segment &tls);
jorb_vma tpoff(const elf_i386_tls_segment &tls, jorb_vma address);

// The code templates a TLS access is rewritten with.
extern const jorb_byte elf_i386_tls_gd_le_12[12];
extern const jorb_byte elf_i386_tls_gd_le_11[11];
extern const jorb_byte elf_i386_tls_gd_ie_12[12];
extern const jorb_byte elf_i386_tls_ld_le_11[11];

// Each rewrite works on the contents of one input section (`size` bytes)
// at the relocation's offset.  An instruction sequence other than the one
// the relocation belongs with is reported as an internal error and the
// rewrite still happens, but never outside the section: a sequence that
// would reach before its start or past its end is refused with
// jorb_error_bad_value and nothing is written.
//
// General dynamic to local exec; `next_is_plt32` says whether the
// following relocation is the PLT32 of the call (it is then consumed).
bool elf_i386_tls_gd_to_le(jorb_byte *contents, jorb_size_type size, jorb_vma offset, bool next_is_plt32,
                           std::uint32_t tpoff_value);
// General dynamic to initial exec through the GOT slot at `got_offset`
// (relative to the GOT); `gotie` takes the positive offset (addl).
bool elf_i386_tls_gd_to_ie(jorb_byte *contents, jorb_size_type size, jorb_vma offset, bool next_is_plt32,
                           bool gotie, std::uint32_t got_offset);
// Initial exec (R_386_TLS_IE) to local exec: the field gets -tpoff.
bool elf_i386_tls_ie_to_le(jorb_byte *contents, jorb_size_type size, jorb_vma offset, std::uint32_t field);
// R_386_TLS_IE_32 or R_386_TLS_GOTIE to local exec.
bool elf_i386_tls_gotie_to_le(jorb_byte *contents, jorb_size_type size, jorb_vma offset, std::uint32_t field);
// Local dynamic to local exec.
bool elf_i386_tls_ld_to_le(jorb_byte *contents, jorb_size_type size, jorb_vma offset, bool next_is_plt32);

// ---------------------------------------------------------------------------
// PLT, GOT and dynamic tags.

inline constexpr unsigned int ELF_I386_PLT_ENTRY_SIZE = 16;
inline constexpr unsigned int ELF_I386_GOT_ENTRY_SIZE = 4;
inline constexpr unsigned int ELF_I386_GOT_HEADER_SIZE = 12;
inline constexpr unsigned int ELF_I386_REL_SIZE = 8;
inline constexpr char ELF_I386_DYNAMIC_INTERPRETER[] = "/usr/lib/libc.so.1";
inline constexpr std::uint32_t ELF_I386_DF_TEXTREL = 4, ELF_I386_DF_STATIC_TLS = 0x10;

extern const jorb_byte elf_i386_plt0_entry[ELF_I386_PLT_ENTRY_SIZE];
extern const jorb_byte elf_i386_plt_entry[ELF_I386_PLT_ENTRY_SIZE];
extern const jorb_byte elf_i386_pic_plt0_entry[ELF_I386_PLT_ENTRY_SIZE];
extern const jorb_byte elf_i386_pic_plt_entry[ELF_I386_PLT_ENTRY_SIZE];

// Entry 0: pushes GOT + 4 and jumps through GOT + 8, absolutely (at
// `got_plt_vma`, the address of ".got.plt") or through %ebx in a shared
// object.
void elf_i386_install_plt0(jorb_byte *entry, bool shared, jorb_vma got_plt_vma);
// The entry at `plt_offset` of ".plt" (16, 32, ...): a jump through its
// ".got.plt" word, a push of its relocation's offset in ".rel.plt" and a
// jump back to entry 0.  Returns the value the GOT word starts with: the
// address of the entry's push, for lazy binding.
struct elf_i386_plt_slot {
  jorb_vma got_index;     // word of ".got.plt" (3 for the first entry)
  jorb_vma reloc_offset;  // byte offset of its relocation in ".rel.plt"
};
elf_i386_plt_slot elf_i386_plt_slot_of(jorb_vma plt_offset);
jorb_vma elf_i386_install_plt_entry(jorb_byte *entry, bool shared, jorb_vma plt_vma, jorb_vma plt_offset,
                                    jorb_vma got_plt_vma);
// Words 0 to 2 of ".got.plt": the address of ".dynamic" (0 without one),
// then two zeros.
void elf_i386_install_got_header(jorb_byte *got_plt, jorb_vma dynamic_vma);

// One REL record (8 bytes, little-endian).
void elf_i386_put_rel(jorb_byte *at, jorb_vma offset, unsigned long symndx, unsigned int type);

struct elf_i386_dynamic_values {
  jorb_vma got_vma;       // DT_PLTGOT
  bool have_rel_plt;
  jorb_vma rel_plt_vma;   // DT_JMPREL
  jorb_vma rel_plt_size;  // DT_PLTRELSZ, and taken off DT_RELSZ
};
// Rewrites the ".dynamic" entries of `dyn` (`size` bytes, ELF32 of the
// output's byte order): DT_PLTGOT, DT_JMPREL, DT_PLTRELSZ, DT_RELSZ less the
// PLT relocations, and DT_REL moved past ".rel.plt" when it pointed at its
// start.
void elf_i386_rewrite_dynamic(jorb *output, jorb_byte *dyn, jorb_size_type size,
                              const elf_i386_dynamic_values &values);

// ---------------------------------------------------------------------------
// Back-end records and vectors.

extern const elf_backend_data elf32_bed;
extern const elf_backend_data elf32_i386_freebsd_bed;
extern const jorb_target jorb_elf32_i386_vec;
// The same back end marking its output's OS ABI as FreeBSD; in no list.
extern const jorb_target jorb_elf32_i386_freebsd_vec;
