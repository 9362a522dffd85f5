// The ELF linker: the link hash table with the ELF state of every global
// symbol and of the whole dynamic link, adding inputs, the dynamic sections
// and their sizing, symbol versions, the final link with its input sections
// and output relocations, section garbage collection, and the merging of
// exception frames.  Back ends that relocate sections themselves (their
// elf_backend_relocate_section hook) link through it; their other link hooks
// are called where the generic code needs a target's answer.
#pragma once

#include "jorb/elf/elf.h"
#include "jorb/link.h"
#include "jorb/merge.h"

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Entries and the table

// Flag bits of elf_link_hash_entry::elf_link_hash_flags; the values are fixed
// because back ends test them.
inline constexpr std::uint16_t ELF_LINK_HASH_REF_REGULAR = 0x0001;
inline constexpr std::uint16_t ELF_LINK_HASH_DEF_REGULAR = 0x0002;
inline constexpr std::uint16_t ELF_LINK_HASH_REF_DYNAMIC = 0x0004;
inline constexpr std::uint16_t ELF_LINK_HASH_DEF_DYNAMIC = 0x0008;
inline constexpr std::uint16_t ELF_LINK_HASH_REF_REGULAR_NONWEAK = 0x0010;
inline constexpr std::uint16_t ELF_LINK_HASH_DYNAMIC_ADJUSTED = 0x0020;
inline constexpr std::uint16_t ELF_LINK_HASH_BACKEND_0x40 = 0x0040;
inline constexpr std::uint16_t ELF_LINK_HASH_NEEDS_PLT = 0x0080;
inline constexpr std::uint16_t ELF_LINK_NON_ELF = 0x0100;
inline constexpr std::uint16_t ELF_LINK_HIDDEN = 0x0200;
inline constexpr std::uint16_t ELF_LINK_FORCED_LOCAL = 0x0400;
inline constexpr std::uint16_t ELF_LINK_HASH_BACKEND_0x800 = 0x0800;
inline constexpr std::uint16_t ELF_LINK_NON_GOT_REF = 0x1000;
inline constexpr std::uint16_t ELF_LINK_DYNAMIC_DEF = 0x2000;
inline constexpr std::uint16_t ELF_LINK_DYNAMIC_WEAK = 0x4000;

struct elf_linker_section_pointers;
struct jorb_elf_version_tree;

union elf_link_refcount {
  jorb_signed_vma refcount;
  jorb_vma offset;
};

struct elf_link_hash_entry {
  jorb_link_hash_entry root;
  std::int32_t indx;
  std::int32_t dynindx;
  std::uint32_t dynstr_index;
  std::uint32_t elf_hash_value;
  elf_link_hash_entry *weakdef;
  elf_linker_section_pointers *linker_section_pointer;
  union {
    Elf_Internal_Verdef *verdef;
    jorb_elf_version_tree *vertree;
  } verinfo;
  jorb_boolean *vtable_entries_used;
  elf_link_hash_entry *vtable_parent;
  elf_link_refcount got;
  elf_link_refcount plt;
  jorb_size_type size;
  std::uint8_t type;
  std::uint8_t other;
  std::uint16_t elf_link_hash_flags;
  std::uint32_t vtable_entries_size;  // here, beside the small fields, to leave no padding
};

// The value of vtable_parent for a table without a known parent.
inline elf_link_hash_entry *const ELF_VTABLE_NO_PARENT = reinterpret_cast<elf_link_hash_entry *>(~std::uintptr_t{0});

struct jorb_link_needed_list {
  jorb_link_needed_list *next;
  jorb *by;
  const char *name;
};

struct elf_link_loaded_list {
  elf_link_loaded_list *next;
  jorb *ajorb;
};

struct elf_link_local_dynamic_entry {
  elf_link_local_dynamic_entry *next;
  jorb *input_jorb;
  std::int32_t input_indx;
  std::int32_t dynindx;
  Elf_Internal_Sym isym;
};

struct elf_link_tls_segment {
  jorb_vma start;
  jorb_size_type size;
  unsigned int align;
};

// One CIE as parsed.
struct cie_header {
  unsigned int length;
  unsigned int id;
};

struct cie {
  cie_header hdr;
  unsigned char version;
  unsigned char augmentation[20];
  unsigned int code_align;
  int data_align;
  unsigned int ra_column;
  unsigned int augmentation_size;
  elf_link_hash_entry *personality;
  unsigned char per_encoding;
  unsigned char lsda_encoding;
  unsigned char fde_encoding;
  unsigned char initial_insn_length;
  unsigned char make_relative;
  unsigned char make_lsda_relative;
  unsigned char initial_instructions[50];
  // Longer initial instructions are not copied; they are found again in
  // the section's contents, so two such CIEs compare by their real bytes.
  unsigned int full_insn_length;
  const jorb_byte *full_insns;
};

struct eh_cie_fde {
  unsigned int offset;
  unsigned int size;
  asection *sec;
  unsigned int new_offset;
  unsigned char fde_encoding;
  unsigned char lsda_encoding;
  unsigned char lsda_offset;
  unsigned int cie : 1;
  unsigned int removed : 1;
  unsigned int make_relative : 1;
  unsigned int make_lsda_relative : 1;
  unsigned int per_encoding_relative : 1;
};

struct eh_frame_sec_info {
  unsigned int count;
  unsigned int alloced;
  eh_cie_fde entry[1];
};

struct eh_frame_array_ent {
  jorb_vma initial_loc;
  jorb_vma fde;
};

struct eh_frame_hdr_info {
  cie last_cie;
  asection *last_cie_sec;
  asection *hdr_sec;
  unsigned int last_cie_offset;
  unsigned int fde_count;
  unsigned int array_count;
  eh_frame_array_ent *array;
  jorb_boolean table;
  // The bytes the last CIE's long initial instructions were compared from.
  jorb_byte *last_cie_insns;
};

struct elf_link_hash_table {
  jorb_link_hash_table root;
  jorb_boolean dynamic_sections_created;
  jorb *dynobj;
  elf_link_refcount init_refcount;
  elf_link_refcount init_offset;
  jorb_size_type dynsymcount;
  elf_strtab_hash *dynstr;
  jorb_size_type bucketcount;
  jorb_link_needed_list *needed;
  elf_link_hash_entry *hgot;
  void *stab_info;
  void *merge_info;
  eh_frame_hdr_info eh_info;
  elf_link_local_dynamic_entry *dynlocal;
  jorb_link_needed_list *runpath;
  elf_link_tls_segment *tls_segment;
  elf_link_loaded_list *loaded;
  // The buffers the globals of the input being added are read into, kept
  // for the next input: memory already touched costs less than new.
  Elf_Internal_Sym *add_syms;
  jorb_byte *add_ext;
  std::size_t add_syms_count, add_ext_size;
  jorb_boolean add_bufs_busy;
  // The buffer relocations read and not kept go into (elf_link_reloc_buffer).
  Elf_Internal_Rela *reloc_buf;
  std::size_t reloc_buf_count;
  // The block the ".dynamic" entries are added to and its room, grown by
  // doubling so that many entries cost linear memory.
  jorb_byte *dynamic_block;
  jorb_size_type dynamic_room;
  // A symbol the link defines at the file header's address
  // (jorb_elf_define_header_symbol), placed once the segments are known.
  elf_link_hash_entry *header_symbol;
};

inline elf_link_hash_table *elf_hash_table(const jorb_link_info *info) {
  return reinterpret_cast<elf_link_hash_table *>(info->hash);
}
inline bool is_elf_hash_table(const jorb_link_info *info) {
  return info->hash != nullptr && info->hash->type == jorb_link_elf_hash_table;
}
inline elf_link_hash_entry *elf_link_hash_lookup(elf_link_hash_table *t, const char *name, bool create,
                                                 bool copy, bool follow) {
  return reinterpret_cast<elf_link_hash_entry *>(jorb_link_hash_lookup(&t->root, name, create, copy, follow));
}
inline elf_link_hash_entry *elf_entry(jorb_link_hash_entry *h) { return reinterpret_cast<elf_link_hash_entry *>(h); }
// Asks for the link entry of relocation REL's symbol (a hint: the entries of
// one section's relocations lie scattered over the link's table).  SHIFT is
// the symbol index's place in r_info; BYTES, how much of the entry is wanted
// (an entry need not start a cache line, so its last byte is asked for too).
inline void elf_prefetch_reloc_entry(elf_link_hash_entry *const *sym_hashes, std::size_t extsymoff,
                                     std::size_t nsyms, const Elf_Internal_Rela *rel, unsigned int shift,
                                     std::size_t bytes = 64) {
  const std::size_t r_symndx = static_cast<std::size_t>(rel->r_info >> shift);
  if (sym_hashes != nullptr && r_symndx >= extsymoff && r_symndx < nsyms) {
    const auto *entry = reinterpret_cast<const char *>(sym_hashes[r_symndx - extsymoff]);
    if (entry == nullptr) return;
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(entry + at);
    __builtin_prefetch(entry + bytes - 1);
  }
}

// The earlier stage of the same: asks for the slot of sym_hashes holding the
// entry, so that reading it a few relocations later does not wait.
inline void elf_prefetch_reloc_slot(elf_link_hash_entry *const *sym_hashes, std::size_t extsymoff, std::size_t nsyms,
                                    const Elf_Internal_Rela *rel, unsigned int shift) {
  const std::size_t r_symndx = static_cast<std::size_t>(rel->r_info >> shift);
  if (sym_hashes != nullptr && r_symndx >= extsymoff && r_symndx < nsyms)
    __builtin_prefetch(&sym_hashes[r_symndx - extsymoff]);
}

// Asks for what a walk over an input's local symbols reads of the section
// each is defined in: the header a few symbols on (it names the section),
// and the section of one nearer, whose header was asked for before.  An
// input of thousands of sections has a symbol for each, and their records
// lie apart.  K is the symbol at hand, N the symbols walked.
inline void elf_prefetch_local_sections(jorb *input, const Elf_Internal_Sym *syms, std::size_t k, std::size_t n) {
  auto header = [&](std::size_t i) -> const Elf_Internal_Shdr * {
    const unsigned int shndx = syms[i].st_shndx;
    if (shndx == SHN_UNDEF || (shndx >= SHN_LORESERVE && shndx <= SHN_HIRESERVE) || shndx >= elf_numsections(input))
      return nullptr;
    return elf_elfsections(input)[shndx];
  };
  if (k + 32 < n)
    if (const Elf_Internal_Shdr *h = header(k + 32)) __builtin_prefetch(&h->jorb_section);
  if (k + 16 < n)
    if (const Elf_Internal_Shdr *h = header(k + 16); h != nullptr && h->jorb_section != nullptr) {
      __builtin_prefetch(&h->jorb_section->flags);
      __builtin_prefetch(&h->jorb_section->output_section);
    }
}

// Follows indirect and warning links.
inline elf_link_hash_entry *elf_follow(elf_link_hash_entry *h) {
  while (h != nullptr &&
         (h->root.type == jorb_link_hash_indirect || h->root.type == jorb_link_hash_warning))
    h = elf_entry(h->root.u.i.link);
  return h;
}
// Walks the table with entries seen as ELF entries.
void elf_link_hash_traverse(elf_link_hash_table *t, jorb_boolean (*f)(elf_link_hash_entry *, void *), void *data);

jorb_hash_entry *_jorb_elf_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string);
jorb_boolean _jorb_elf_link_hash_table_init(elf_link_hash_table *table, jorb *ajorb,
                                            jorb_hash_newfunc_type newfunc);
jorb_link_hash_table *_jorb_elf_link_hash_table_create(jorb *ajorb);
void _jorb_elf_link_hash_table_free(jorb_link_hash_table *table);
void _jorb_elf_link_hash_copy_indirect(const elf_backend_data *bed, elf_link_hash_entry *dir,
                                       elf_link_hash_entry *ind);
void _jorb_elf_link_hash_hide_symbol(jorb_link_info *info, elf_link_hash_entry *h, jorb_boolean force_local);

void jorb_elf_set_dt_needed_name(jorb *ajorb, const char *name);
void jorb_elf_set_dt_needed_soname(jorb *ajorb, const char *name);
jorb_link_needed_list *jorb_elf_get_needed_list(jorb *ajorb, jorb_link_info *info);
jorb_link_needed_list *jorb_elf_get_runpath_list(jorb *ajorb, jorb_link_info *info);
const char *jorb_elf_get_dt_soname(jorb *ajorb);
jorb_boolean jorb_elf_get_jorb_needed_list(jorb *ajorb, jorb_link_needed_list **out);

// Makes the dynamic-string additions that wait, before an entry's
// dynstr_index is read or moved.
inline void elf_link_dynstr_flush(jorb_link_info *info) {
  if (is_elf_hash_table(info) && elf_hash_table(info)->dynstr != nullptr)
    _jorb_elf_strtab_flush(elf_hash_table(info)->dynstr);
}

// The back-end hooks with their generic defaults.
inline void elf_copy_indirect(const elf_backend_data *bed, jorb_link_info *info, elf_link_hash_entry *dir,
                              elf_link_hash_entry *ind) {
  if (ind->dynindx != -1) elf_link_dynstr_flush(info);
  if (bed->elf_backend_copy_indirect_symbol != nullptr)
    (*bed->elf_backend_copy_indirect_symbol)(bed, dir, ind);
  else
    _jorb_elf_link_hash_copy_indirect(bed, dir, ind);
}
inline void elf_hide_symbol(const elf_backend_data *bed, jorb_link_info *info, elf_link_hash_entry *h, bool force) {
  if (bed->elf_backend_hide_symbol != nullptr)
    (*bed->elf_backend_hide_symbol)(info, h, force);
  else
    _jorb_elf_link_hash_hide_symbol(info, h, force);
}

// The handle is an ELF handle of the class of `bed`.
inline bool elf_handle_of_class(jorb *ajorb, const elf_size_info *s) {
  return is_elf_handle(ajorb) && ajorb->format == jorb_object && get_elf_backend_data(ajorb)->s->elfclass == s->elfclass;
}

// ---------------------------------------------------------------------------
// Adding symbols

#define JORB_ELF_LINK_CLASS_ROUTINES(N)                                                                          \
  jorb_boolean jorb_elf##N##_jorb_link_add_symbols(jorb *, jorb_link_info *);                                    \
  jorb_boolean jorb_elf##N##_record_link_assignment(jorb *, jorb_link_info *, const char *, jorb_boolean);       \
  Elf_Internal_Rela *_jorb_elf##N##_link_read_relocs(jorb *, asection *, void *, Elf_Internal_Rela *,            \
                                                     jorb_boolean);                                              \
  jorb_boolean jorb_elf##N##_link_create_dynamic_sections(jorb *, jorb_link_info *);                             \
  jorb_boolean jorb_elf##N##_add_dynamic_entry(jorb_link_info *, jorb_vma tag, jorb_vma val);                    \
  jorb_boolean jorb_elf##N##_size_dynamic_sections(jorb *, const char *soname, const char *rpath,                \
                                                   const char *filter_shlib, const char *const *auxiliary,       \
                                                   jorb_link_info *, asection **sinterpptr,                      \
                                                   jorb_elf_version_tree *verdefs);                              \
  jorb_boolean jorb_elf##N##_jorb_final_link(jorb *, jorb_link_info *);                                          \
  jorb_boolean _jorb_elf##N##_gc_sections(jorb *, jorb_link_info *);                                             \
  jorb_boolean _jorb_elf##N##_gc_record_vtinherit(jorb *, asection *, elf_link_hash_entry *, jorb_vma);          \
  jorb_boolean _jorb_elf##N##_gc_record_vtentry(jorb *, asection *, elf_link_hash_entry *, jorb_vma);            \
  jorb_boolean _jorb_elf##N##_gc_common_finalize_got_offsets(jorb *, jorb_link_info *);                          \
  jorb_boolean _jorb_elf##N##_gc_common_final_link(jorb *, jorb_link_info *);                                    \
  jorb_boolean jorb_elf##N##_discard_info(jorb *, jorb_link_info *);                                             \
  jorb_boolean _jorb_elf##N##_reloc_symbol_deleted_p(jorb_vma, void *cookie);                                    \
  jorb_boolean jorb_elf##N##_create_pointer_linker_section(jorb *, jorb_link_info *, elf_linker_section *,       \
                                                           elf_link_hash_entry *, const Elf_Internal_Rela *);    \
  jorb_vma jorb_elf##N##_finish_pointer_linker_section(jorb *, jorb *, jorb_link_info *, elf_linker_section *,    \
                                                       elf_link_hash_entry *, jorb_vma,                          \
                                                       const Elf_Internal_Rela *, int relative_reloc);

struct elf_linker_section;
JORB_ELF_LINK_CLASS_ROUTINES(32)
JORB_ELF_LINK_CLASS_ROUTINES(64)
#undef JORB_ELF_LINK_CLASS_ROUTINES

// Class-independent forms of the routines above; the class comes from the
// handle's back end.
jorb_boolean elf_link_add_symbols(jorb *, jorb_link_info *);
// Defines NAME as a hidden symbol at the address of the file header (the
// start of the first loadable segment), when a regular object refers to it
// and nothing defines it; its value is set when the final link lays out the
// segments.  False only when the definition cannot be made.
jorb_boolean jorb_elf_define_header_symbol(jorb *output, jorb_link_info *info, const char *name);
// The table's buffer for COUNT relocation records, grown as needed and kept
// with the table: passes that read relocations and let them go share memory
// already touched.  NULL when it cannot grow.
Elf_Internal_Rela *elf_link_reloc_buffer(elf_link_hash_table *htab, std::size_t count);
// The final link relocates a section bigger than four times this through
// the start of its buffer in runs of about this many bytes, where the back
// end allows (elf_backend_relocate_window): new memory costs more than the
// extra calls.
extern std::size_t elf_link_window_bytes;
// The relocations of O for one pass over them, given back with
// elf_link_release_relocs.  A mapped input's are not kept (reading them
// again costs less than fresh memory three times their size); they go into
// the table's buffer.
Elf_Internal_Rela *elf_link_relocs_for_pass(jorb *input, asection *o, jorb_link_info *info);
void elf_link_release_relocs(jorb_link_info *info, asection *o, Elf_Internal_Rela *relocs);
Elf_Internal_Rela *elf_link_read_relocs(jorb *, asection *, void *external, Elf_Internal_Rela *internal,
                                        jorb_boolean keep_memory);
// The relocation records of one relocation section whose bytes are IN, into
// INTERNAL (room for ROOM records); touches nothing else, so a worker
// thread may call it.
bool elf_link_swap_relocs_in(jorb *, const Elf_Internal_Shdr *, const jorb_byte *in, Elf_Internal_Rela *internal,
                             std::size_t room);
jorb_boolean elf_link_create_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean elf_add_dynamic_entry(jorb_link_info *, jorb_vma tag, jorb_vma val);
jorb_boolean elf_final_link(jorb *, jorb_link_info *);
// The local symbols of an input: those cached in its symbol table header,
// or read now (`read` says so; give them back through the release routine,
// which keeps a copy in a link that keeps memory).
Elf_Internal_Sym *elf_link_local_symbols(jorb *input, std::size_t count, bool *read);
void elf_link_release_local_symbols(jorb_link_info *, jorb *input, Elf_Internal_Sym *, bool read, std::size_t count);
jorb_boolean elf_gc_common_finalize_got_offsets(jorb *, jorb_link_info *);
jorb_boolean elf_reloc_symbol_deleted_p(jorb_vma offset, void *cookie);

// A relocation of input section O against the local symbol SYMNDX (named
// NAME, or nameless) of a damaged input that lies in no section: the
// message and jorb_error_bad_value.
void elf_report_local_symbol_in_no_section(jorb *input, const asection *o, unsigned long symndx, const char *name);

// The output section named NAME that a dynamic tag points at; when the
// script discarded it, a message and jorb_error_invalid_operation, NULL.
asection *elf_link_tag_output_section(jorb *output, const char *name);

// A section is discarded: its output section is the absolute section and it
// is neither merged nor given for its symbols only.
inline bool elf_discarded_section(const asection *sec) {
  return !jorb_is_abs_section(sec) && sec->output_section != nullptr && jorb_is_abs_section(sec->output_section) &&
         sec->sec_info_type != ELF_INFO_TYPE_MERGE && sec->sec_info_type != ELF_INFO_TYPE_JUST_SYMS;
}

// The index of the first global symbol of an input and the number of
// symbols counted as local there.
struct elf_local_count {
  std::size_t locsymcount;
  std::size_t extsymoff;
};
elf_local_count elf_local_symbol_count(jorb *ajorb);

// ---------------------------------------------------------------------------
// Dynamic symbols and linker-created sections

enum elf_linker_section_enum {
  LINKER_SECTION_UNKNOWN = 0,
  LINKER_SECTION_GOT = 1,
  LINKER_SECTION_PLT = 2,
  LINKER_SECTION_SDATA = 3,
  LINKER_SECTION_SDATA2 = 4,
  LINKER_SECTION_MAX = 5
};

struct elf_linker_section {
  const char *name;
  const char *rel_name;
  const char *bss_name;
  const char *sym_name;
  asection *section;
  asection *bss_section;
  asection *rel_section;
  elf_link_hash_entry *sym_hash;
  jorb_vma initial_size;
  jorb_vma sym_offset;
  jorb_vma hole_size;
  jorb_vma hole_offset;
  jorb_vma max_hole_offset;
  elf_linker_section_enum which;
  jorb_boolean hole_written_p;
  unsigned int alignment;
  flagword flags;
};

struct elf_linker_section_pointers {
  elf_linker_section_pointers *next;
  jorb_vma offset;
  jorb_vma addend;
  elf_linker_section_enum which;
  jorb_boolean written_address_p;
};

jorb_boolean _jorb_elf_create_got_section(jorb *, jorb_link_info *);
jorb_boolean _jorb_elf_create_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean _jorb_elf_link_record_dynamic_symbol(jorb_link_info *, elf_link_hash_entry *);
int elf_link_record_local_dynamic_symbol(jorb_link_info *, jorb *input, long input_indx);
long _jorb_elf_link_lookup_local_dynindx(jorb_link_info *, jorb *input, long input_indx);
jorb_size_type _jorb_elf_link_renumber_dynsyms(jorb *output, jorb_link_info *);
elf_linker_section *_jorb_elf_create_linker_section(jorb *, jorb_link_info *, elf_linker_section_enum,
                                                    const elf_linker_section *defaults);
elf_linker_section_pointers *_jorb_elf_find_pointer_linker_section(elf_linker_section_pointers *, jorb_vma addend,
                                                                   elf_linker_section_enum which);
jorb_boolean _jorb_elf_make_linker_section_rela(jorb *dynobj, elf_linker_section *, int alignment);
jorb_boolean elf_create_pointer_linker_section(jorb *, jorb_link_info *, elf_linker_section *,
                                               elf_link_hash_entry *, const Elf_Internal_Rela *);
jorb_vma elf_finish_pointer_linker_section(jorb *output, jorb *input, jorb_link_info *, elf_linker_section *,
                                           elf_link_hash_entry *, jorb_vma relocation, const Elf_Internal_Rela *,
                                           int relative_reloc);

// ---------------------------------------------------------------------------
// Symbol versions: the records the linker program's version-script parser
// builds.

struct jorb_elf_version_expr {
  jorb_elf_version_expr *next;
  const char *pattern;
  jorb_boolean (*match)(jorb_elf_version_expr *, const char *);
  unsigned int symver : 1;
  unsigned int script : 1;
};

struct jorb_elf_version_deps {
  jorb_elf_version_deps *next;
  jorb_elf_version_tree *version_needed;
};

struct jorb_elf_version_tree {
  jorb_elf_version_tree *next;
  const char *name;
  unsigned int vernum;
  jorb_elf_version_expr *globals;
  jorb_elf_version_expr *locals;
  jorb_elf_version_deps *deps;
  unsigned int name_indx;
  jorb_boolean used;
};

// The three steps of sizing that concern versions.
jorb_boolean elf_link_mark_script_versions(jorb_link_info *, jorb_elf_version_tree *verdefs);
jorb_boolean elf_link_assign_versions(jorb *output, jorb_link_info *, jorb_elf_version_tree **verdefs);
jorb_boolean elf_link_check_script_versions(jorb_link_info *, jorb_elf_version_tree *verdefs);
jorb_boolean elf_link_build_verdefs(jorb *output, jorb_link_info *, const char *soname,
                                    jorb_elf_version_tree *verdefs);
jorb_boolean elf_link_build_verrefs(jorb *output, jorb_link_info *);
// Fixes the symbol flags before dynamic decisions (a table walk).
struct elf_info_failed {
  jorb_boolean failed;
  jorb_link_info *info;
  jorb_elf_version_tree *verdefs;
};
jorb_boolean elf_fix_symbol_flags(elf_link_hash_entry *, elf_info_failed *);

// ---------------------------------------------------------------------------
// The final link's state, shared with the processing of input sections.

struct elf_link_prepare_pool;
struct elf_link_plans;
struct elf_link_pass_writes;

struct elf_final_link_info {
  jorb_link_info *info;
  jorb *output_jorb;
  jorb_strtab_hash *symstrtab;
  asection *dynsym_sec, *hash_sec, *symver_sec;
  asection *first_tls_sec;
  jorb_byte *contents;
  void *external_relocs;
  Elf_Internal_Rela *internal_relocs;
  void *external_syms;
  void *locsym_shndx;
  Elf_Internal_Sym *internal_syms;
  long *indices;
  asection **sections;
  jorb_byte *symbuf;
  std::uint32_t *symshndxbuf;
  unsigned int symbuf_count, symbuf_size, shndxbuf_size;
  elf_link_prepare_pool *prepared;
  elf_link_plans *plans;
  // The planned pass's plain writes to output sections, gathered while each
  // section's writes run on; null when each goes out at once.
  elf_link_pass_writes *pass_writes;
  asection *pass_section;  // the output section whose orders the pass walks
};

// Sections relocated ahead of the final link's pass on worker threads where
// the back end allows (elf_backend_relocate_section_alone); the pass waits
// for an input's sections before it takes the input, uses what is ready and
// relocates the rest itself.  The number of threads (0: chosen from the
// machine; 1: none besides the pass) and the bytes relocated ahead at most
// are settings for tests and benchmarks.
extern unsigned int elf_link_worker_threads;
extern std::size_t elf_link_prepare_budget;
// How many sections the pass has taken relocated from the workers, for tests.
extern std::size_t elf_link_prepared_used;
// Outputs whose contents reach this many bytes are written behind the link
// (_jorb_write_behind_begin); a setting for tests.
extern std::size_t elf_link_write_behind_size;
// Sections of at least this many bytes are relocated in pieces on several
// threads at once; a setting for tests.
extern std::size_t elf_link_split_size;
// Relocated sections of at least this many bytes go to the output's writer
// as they are, smaller ones are copied with the writes around them; the
// workers take runs of inputs of at least this many bytes at a time; with
// the threads chosen from the machine, a worker for each so many bytes to
// relocate at most.  Settings for tests.
extern std::size_t elf_link_lend_size;
extern std::size_t elf_link_batch_size;
extern std::size_t elf_link_bytes_per_worker;
// Tables of at least this many globals have their output symbols made on
// several threads; a setting for tests.  How many links did so, for tests.
extern std::size_t elf_link_threaded_globals_min;
extern std::size_t elf_link_globals_threaded;
// Sections with at least this many relocations have them checked on
// several threads where the back end can; a setting for tests.  How many
// sections were so checked, for tests.
extern std::size_t elf_link_threaded_check_min;
extern std::size_t elf_link_checks_threaded;
// Links of at least this many input sections have --gc-sections' marking
// done on several threads; a setting for tests.  How many links did so,
// for tests.
extern std::size_t elf_link_threaded_gc_min;
extern std::size_t elf_link_gc_marks_threaded;
// How many sections were so relocated, for tests.
extern std::size_t elf_link_sections_split;
// Whether the back end relocates an input's sections in this link with
// nothing but their own bytes, relocations and local symbols, so that
// other threads may do it.
bool elf_link_relocation_alone(elf_final_link_info *);
// Whether workers could take part in a link whose sections with relocations
// come to at most BYTES: when not, no input is looked at for them.
bool elf_link_prepare_may_start(elf_final_link_info *, std::size_t bytes);
elf_link_prepare_pool *elf_link_prepare_start(elf_final_link_info *, const std::vector<jorb *> &order);
void elf_link_prepare_wait(elf_link_prepare_pool *, jorb *input);
// The relocated bytes of section O of INPUT (after elf_link_prepare_wait),
// or NULL when the pass relocates it.
jorb_byte *elf_link_prepared_contents(elf_link_prepare_pool *, jorb *input, asection *o);
// Writes the prepared contents of O (SIZE bytes) where the output takes
// them by lending the buffer to the output's writer when it is written
// behind; FALSE, with nothing done, when it cannot.
bool elf_link_prepared_lend(elf_link_prepare_pool *, jorb *input, asection *o, jorb_size_type size);
void elf_link_prepare_release(elf_link_prepare_pool *, jorb *input);
void elf_link_prepare_stop(elf_link_prepare_pool *);

// The pass over many small inputs planned ahead on worker threads, where
// the back end allows it as for the workers above: a worker works out
// everything the pass would do for an input (its local symbols that go
// out, its sections relocated) without doing any of it, and the pass only
// puts out those symbols and writes those bytes, in its order.  An input
// whose working would report anything, or fail, is left to the pass, which
// works it as on one thread.  Taken instead of the workers above for a
// link of at least elf_link_plans_min inputs whose sections with
// relocations come to at most elf_link_plans_bytes_each bytes an input on
// average (settings for tests); how many inputs the pass took planned, for
// tests.
extern std::size_t elf_link_plans_min;
extern std::size_t elf_link_plans_bytes_each;
extern std::size_t elf_link_plans_replayed;
bool elf_link_plans_may_start(elf_final_link_info *, std::size_t inputs, std::size_t relocated_bytes);
// ORDER, the inputs in the pass's order, lives until the plans stop.
elf_link_plans *elf_link_plans_start(elf_final_link_info *, const std::vector<jorb *> &order);
// Puts out INPUT's plan (*OK says whether that went well); false, with
// nothing done, when the pass is to work INPUT itself.
bool elf_link_plans_replay(elf_final_link_info *, jorb *input, jorb_boolean *ok);
void elf_link_plans_stop(elf_link_plans *);
// The planned pass writes thousands of pieces of a few bytes each (an
// input's section, the padding after it): those that run on in one output
// section are gathered and go out as one write.  Writing anything else,
// and the pass's end, put out what is gathered first (elf_link_pass_flush).
// Without gathering (finfo->pass_writes null) each goes out at once.
elf_link_pass_writes *elf_link_pass_writes_start();
void elf_link_pass_writes_stop(elf_link_pass_writes *);
jorb_boolean elf_link_pass_write(elf_final_link_info *, asection *output_section, const jorb_byte *bytes,
                                 file_ptr offset, jorb_size_type size);
// The same for INPUT_SECTION's bytes, written with its input's first
// section while the pass walks another output section's orders
// (finfo->pass_section): a small write is kept until the walk of its own
// section comes to the input section's order (elf_link_pass_taken), where
// it runs on from the padding before it.
jorb_boolean elf_link_pass_write_of(elf_final_link_info *, asection *input_section, asection *output_section,
                                    const jorb_byte *bytes, file_ptr offset, jorb_size_type size);
jorb_boolean elf_link_pass_taken(elf_final_link_info *, asection *input_section);
// A link order of data (padding) the pass meets: false when it is not one
// this gathers, which the pass then writes as before.
bool elf_link_pass_data_order(elf_final_link_info *, asection *output_section, jorb_link_order *,
                              jorb_boolean *ok);
jorb_boolean elf_link_pass_flush(elf_final_link_info *);

// The per-input pass's rules, for the pass and for those working ahead of
// it.  The section of a local symbol (a symbol in a merged section moved to
// its merged place); those of the first COUNT of SYMS.
asection *elf_link_local_section(jorb *output, jorb *input, Elf_Internal_Sym *isym);
void elf_link_local_sections(jorb *output, jorb *input, Elf_Internal_Sym *syms, std::size_t count,
                             asection **sections);
// Where the first COUNT local symbols of INPUT are read from without the
// file: the table the input keeps in memory, or their bytes in its
// mapping; `usable` is false when they are in neither.
struct elf_local_syms_source {
  const Elf_Internal_Sym *kept = nullptr;
  const jorb_byte *mapped = nullptr;
  bool usable = true;
  // Copies them into OUT, COUNT of them.
  void copy(jorb *input, std::size_t count, Elf_Internal_Sym *out) const;
};
elf_local_syms_source elf_link_local_syms_source(jorb *input, std::size_t count);
// Whether the I-th local symbol ISYM (in ISEC) goes out, and as what.
enum class elf_local_out { none, out, failed };
elf_local_out elf_link_local_output(const elf_final_link_info *, jorb *input, std::size_t i,
                                    const Elf_Internal_Sym *isym, asection *isec, Elf_Internal_Sym *osym,
                                    const char **name);
// Whether the pass writes input section O, and the writing of its CONTENTS
// (LENT: a worker's buffer, which may go to the output's writer as it is).
bool elf_link_input_section_written(const asection *o);
bool elf_link_write_input_section(elf_final_link_info *, jorb *input, asection *o, jorb_byte *contents, bool lent);
// How the pass writes input section O: not at all, in the usual way (its
// bytes at its place in its output section), or by the writer of its kind.
enum class elf_input_write { none, plain, special };
elf_input_write elf_link_input_write_kind(const elf_final_link_info *, const asection *o);
// How many bytes of input section O the usual writing writes.
jorb_size_type elf_link_input_written_size(const asection *o);
// Whether section O is relocated in runs through the pass's buffer.
bool elf_link_relocated_in_windows(const elf_final_link_info *, const asection *o, bool emit_relocs);

jorb_boolean elf_link_output_sym(elf_final_link_info *, const char *name, Elf_Internal_Sym *, asection *);
// Gives SYM, an output symbol of a final link whose value is already its
// address in OUTPUT_SECTION, its thread-local offset.  A symbol typed
// thread-local outside thread-local storage (a V850 tiny-data symbol that
// an assembler typed by the section's name) is an object at its address.
void elf_link_settle_tls_symbol(const elf_final_link_info *, Elf_Internal_Sym *sym, const asection *output_section);
jorb_boolean elf_link_flush_output_syms(elf_final_link_info *);
jorb_boolean elf_link_input_jorb(elf_final_link_info *, jorb *input);
jorb_boolean elf_link_size_reloc_section(jorb *output, Elf_Internal_Shdr *rel_hdr, asection *o);
void elf_link_adjust_relocs(jorb *output, Elf_Internal_Shdr *rel_hdr, unsigned int count,
                            elf_link_hash_entry **rel_hash);
jorb_boolean elf_reloc_link_order(jorb *output, jorb_link_info *, asection *, jorb_link_order *);
std::size_t elf_link_sort_relocs(jorb *output, jorb_link_info *, asection **psec);
jorb_boolean elf_section_ignore_discarded_relocs(asection *);
// The relocations of input section O (REL to RELEND) that refer to a
// discarded section: cleared in debugging sections and link-once groups,
// reported as undefined otherwise.  SECTIONS are the sections of the input's
// local symbols.  False when a report ends the link.
jorb_boolean elf_link_check_discarded_references(jorb_link_info *, jorb *input, asection *o, Elf_Internal_Rela *rel,
                                                 Elf_Internal_Rela *relend, asection **sections);

// ---------------------------------------------------------------------------
// Garbage collection and discarding

struct elf_reloc_cookie {
  Elf_Internal_Rela *rels, *rel, *relend;
  Elf_Internal_Sym *locsyms;
  jorb *ajorb;
  std::size_t locsymcount;
  std::size_t extsymoff;
  elf_link_hash_entry **sym_hashes;
  jorb_boolean bad_symtab;
  // The shift of the symbol index in an info word.
  unsigned int r_sym_shift;
  // Whether `rels` (when it is `checked_rels`) is sorted by offset, so a
  // lookup may search instead of scanning.
  const Elf_Internal_Rela *checked_rels;
  jorb_boolean rels_sorted;
  // When set: the entries (sorted) of every global that is, or leads to, a
  // definition in a discarded section, so a relocation's global is looked
  // up here rather than read; and whether no section of this input is
  // discarded, so its locals need not be looked at.
  const std::vector<const elf_link_hash_entry *> *deleted_globals = nullptr;
  jorb_boolean locals_kept = false;
  // While set, the locals, the deleted globals and whether the locals are
  // kept are still to be found: elf_reloc_symbol_deleted_p has it find them
  // first, so an input whose relocations nothing asks about never reads them.
  void (*complete)(elf_reloc_cookie *) = nullptr;
};

// ---------------------------------------------------------------------------
// Exception frames

jorb_boolean _jorb_elf_discard_section_eh_frame(jorb *, jorb_link_info *, asection *,
                                                jorb_boolean (*reloc_symbol_deleted_p)(jorb_vma, void *),
                                                elf_reloc_cookie *);
jorb_boolean _jorb_elf_discard_section_eh_frame_hdr(jorb *output, jorb_link_info *);
jorb_boolean _jorb_elf_maybe_strip_eh_frame_hdr(jorb_link_info *);
jorb_vma _jorb_elf_eh_frame_section_offset(jorb *output, asection *, jorb_vma offset);
jorb_boolean _jorb_elf_write_section_eh_frame(jorb *output, jorb_link_info *, asection *, jorb_byte *contents);
jorb_boolean _jorb_elf_write_section_eh_frame_hdr(jorb *output, jorb_link_info *);
// Frees the link's exception-frame state (the search table).
void _jorb_elf_eh_frame_free_table(elf_link_hash_table *);

// ---------------------------------------------------------------------------
// The vector slots of a back end that links the ELF way; each slot takes
// the generic linker instead when the handle's back end does not relocate
// sections itself.

jorb_link_hash_table *elf_link_slot_hash_table_create(jorb *);
void elf_link_slot_hash_table_free(jorb_link_hash_table *);
jorb_boolean elf_link_slot_add_symbols(jorb *, jorb_link_info *);
jorb_boolean elf_link_slot_final_link(jorb *, jorb_link_info *);
