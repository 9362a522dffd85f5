// The MIPS link records and services shared by the relocation pass, the GOT
// and dynamic-section hooks and the final link: the MIPS link hash entry and
// table, the GOT bookkeeping, and the hooks the two back-end records install.
#pragma once

#include "jorb/elf/backend-link.h"
#include "jorb/elf/elf-link.h"
#include "jorb/mips/ecoff.h"
#include "jorb/mips/mips.h"
#include "libtesk/hashtab.h"

#include <cstddef>

struct mips_got_info;

// A link has one entry per global name.  What the relocation passes read or
// set for every relocation comes first, beside the ELF entry's flags (up to
// mips_link_entry_hot_bytes), the rest after; the flags sit together so the
// entry has no padding.
struct mips_link_hash_entry {
  elf_link_hash_entry root;
  // The input and GOT table of the last global GOT entry recorded, so the
  // same input's further references need no table search.
  jorb *got_recorded_input;
  const mips_got_info *got_recorded_table;
  unsigned long possibly_dynamic_relocs;
  asection *fn_stub;
  jorb_boolean readonly_reloc;
  jorb_boolean no_fn_stub;
  jorb_boolean need_fn_stub;
  jorb_boolean forced_local;
  // Whether that entry is reached through gp, not made only because of a
  // dynamic relocation against the symbol.
  jorb_boolean got_recorded_reference;
  asection *call_stub;
  asection *call_fp_stub;
  unsigned long min_dyn_reloc_index;
  // The first input of a program with a data word against the symbol.
  jorb *dyn_reloc_input;
  EXTR esym;
};
inline constexpr std::size_t mips_link_entry_hot_bytes = offsetof(mips_link_hash_entry, call_stub);

struct mips_link_hash_table {
  elf_link_hash_table root;
  jorb_size_type rtproc_count;
  jorb_size_type compact_rel_bytes;
  jorb_boolean rld_map_from_obj_head;
  jorb_vma rld_map_value;
  jorb_boolean saw_mips16_stubs;
};

inline mips_link_hash_table *mips_elf_hash_table(const jorb_link_info *info) {
  return reinterpret_cast<mips_link_hash_table *>(info->hash);
}
inline mips_link_hash_entry *mips_entry(elf_link_hash_entry *h) { return reinterpret_cast<mips_link_hash_entry *>(h); }

struct mips_got_entry {
  jorb *zizu;
  long symndx;
  union {
    jorb_vma address;
    jorb_vma addend;
    mips_link_hash_entry *h;
  } d;
  long gotidx;
  // A stored global entry keeps the (nonzero) hash of d.h's name, so a table
  // that grows need not read every link entry again; 0 reads it from d.h.
  hashval_t h_hash = 0;
  // A global entry made only because the symbol may need a dynamic
  // relocation: no relocation of its input reaches it through gp.
  bool reloc_only = false;
};

struct mips_got_info {
  mips_link_hash_entry *global_gotsym;
  unsigned int global_gotno;
  unsigned int local_gotno;
  unsigned int assigned_gotno;
  htab_t got_entries;
  htab_t jorb2got;
  mips_got_info *next;
};

struct mips_jorb2got_entry {
  jorb *ajorb;
  mips_got_info *g;
};

inline constexpr std::uint64_t DT_MIPS_RLD_VERSION = 0x70000001, DT_MIPS_TIME_STAMP = 0x70000002,
                               DT_MIPS_ICHECKSUM = 0x70000003, DT_MIPS_IVERSION = 0x70000004,
                               DT_MIPS_FLAGS = 0x70000005, DT_MIPS_BASE_ADDRESS = 0x70000006,
                               DT_MIPS_MSYM = 0x70000007, DT_MIPS_CONFLICT = 0x70000008,
                               DT_MIPS_LIBLIST = 0x70000009, DT_MIPS_LOCAL_GOTNO = 0x7000000a,
                               DT_MIPS_CONFLICTNO = 0x7000000b, DT_MIPS_LIBLISTNO = 0x70000010,
                               DT_MIPS_SYMTABNO = 0x70000011, DT_MIPS_UNREFEXTNO = 0x70000012,
                               DT_MIPS_GOTSYM = 0x70000013, DT_MIPS_HIPAGENO = 0x70000014,
                               DT_MIPS_RLD_MAP = 0x70000016, DT_MIPS_OPTIONS = 0x70000029;

inline constexpr unsigned int MIPS_RESERVED_GOTNO = 2;
// The reach of a 16-bit gp offset from gp = GOT start + 0x7ff0.
inline constexpr jorb_size_type MIPS_ELF_GOT_MAX_SIZE = 0x7ff0 + 0x7fff;

// Stub-section names and their prefixes.
inline constexpr const char FN_STUB[] = ".mips16.fn.";
inline constexpr const char CALL_STUB[] = ".mips16.call.";
inline constexpr const char CALL_FP_STUB[] = ".mips16.call.fp.";

// Small facts about handles.
inline bool mips_elf64_p(const jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size == 64; }
inline bool mips_newabi_p(const jorb *ajorb) {
  return mips_elf64_p(ajorb) || (elf_elfheader(ajorb)->e_flags & EF_MIPS_ABI2) != 0;
}
inline unsigned int mips_got_entry_size(const jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size / 8; }
inline unsigned int mips_r_type(jorb_vma info) { return static_cast<unsigned int>(info & 0xff); }
inline unsigned long mips_r_sym(const jorb *ajorb, jorb_vma info) {
  const std::uint64_t i = info;
  return static_cast<unsigned long>(mips_elf64_p(ajorb) ? i >> 32 : i >> 8);
}
inline const char *mips_stub_section_name(const jorb *ajorb) { return mips_elf64_p(ajorb) ? ".MIPS.stubs" : ".stub"; }

// ---------------------------------------------------------------------------
// GOT, dynamic relocations and MIPS16 stubs.

jorb_hash_entry *mips_link_hash_newfunc(jorb_hash_entry *, jorb_hash_table *, const char *);
jorb_boolean mips_elf_create_got_section(jorb *, jorb_link_info *, jorb_boolean maybe_exclude);
asection *mips_elf_got_section(jorb *dynobj, jorb_boolean maybe_excluded);
mips_got_info *mips_elf_got_info(jorb *dynobj, asection **sgotp);
asection *mips_elf_rel_dyn_section(jorb *dynobj, jorb_boolean create);
jorb_boolean mips_elf_create_compact_rel_section(jorb *, jorb_link_info *);
asection *mips_elf_create_msym_section(jorb *);
void mips_elf_allocate_dynamic_relocations(jorb *, unsigned int n);
jorb_vma mips_elf_local_got_index(jorb *output, jorb *input, jorb_link_info *, jorb_vma value);
jorb_vma mips_elf_global_got_index(jorb *dynobj, jorb *input, elf_link_hash_entry *);
jorb_vma mips_elf_got_page(jorb *output, jorb *input, jorb_link_info *, jorb_vma value, jorb_vma *offsetp);
jorb_vma mips_elf_got16_entry(jorb *output, jorb *input, jorb_link_info *, jorb_vma value, jorb_boolean external);
jorb_vma mips_elf_got_offset_from_index(jorb *dynobj, jorb *output, jorb *input, jorb_vma index);
jorb_vma mips_elf_adjust_gp(jorb *output, mips_got_info *, jorb *input);
unsigned long mips_elf_get_global_gotsym_index(jorb *dynobj);
// GOT_REFERENCE false: the entry is wanted only for a dynamic relocation.
jorb_boolean mips_elf_record_global_got_symbol(elf_link_hash_entry *, jorb *, jorb_link_info *, mips_got_info *,
                                               jorb_boolean got_reference = true);
jorb_boolean mips_elf_record_local_got_symbol(jorb *, long symndx, jorb_vma addend, mips_got_info *);
jorb_boolean mips_elf_sort_hash_table(jorb_link_info *, unsigned long max_local);
jorb_boolean mips_elf_multi_got(jorb *output, jorb_link_info *, mips_got_info *, asection *got, jorb_size_type pages);
void mips_elf_resolve_final_got_entries(mips_got_info *);
mips_got_info *mips_elf_got_for_ijorb(mips_got_info *, jorb *);
jorb_boolean mips_elf_create_dynamic_relocation(jorb *output, jorb_link_info *, const Elf_Internal_Rela *rel,
                                               mips_link_hash_entry *h, asection *sec, jorb_vma symbol,
                                               jorb_vma *addendp, asection *input_section);
int mips_elf_sort_dynamic_relocs(const void *, const void *);
int mips_elf_sort_dynamic_relocs_64(const void *, const void *);
// The handle whose records the two comparison routines read.
extern jorb *reldyn_sorting_handle;
jorb_boolean mips_elf_stub_section_p(jorb *, asection *);
jorb_boolean mips_elf_check_mips16_stubs(mips_link_hash_entry *, void *);
// Settles a non-primary GOT's global entries (used by the sizing hook).
struct mips_elf_set_global_got_offset_arg {
  mips_got_info *g;
  int value;
  unsigned int needed_relocs;
  jorb_link_info *info;
};
int mips_elf_set_global_got_offset(void **entryp, void *p);

// ---------------------------------------------------------------------------
// Relocation arithmetic and the relocation pass.

jorb_vma mips_elf_sign_extend_bits(jorb_vma value, int bits);
jorb_boolean mips_elf_overflow_p(jorb_vma value, int bits);
inline jorb_vma mips_elf_high_part(jorb_vma value) { return ((value + 0x8000) >> 16) & 0xffff; }
// Worked in 64 bits whatever the address width of the build.
inline jorb_vma mips_elf_higher_part(jorb_vma value) {
  return static_cast<jorb_vma>(((static_cast<std::uint64_t>(value) + 0x80008000ull) >> 32) & 0xffff);
}
inline jorb_vma mips_elf_highest_part(jorb_vma value) {
  return static_cast<jorb_vma>(((static_cast<std::uint64_t>(value) + 0x800080008000ull) >> 48) & 0xffff);
}
jorb_boolean mips_elf_reloc_is_local(jorb *input, const Elf_Internal_Rela *, asection **local_sections,
                                     jorb_boolean check_forced);
jorb_vma mips_elf_obtain_contents(const reloc_howto_type *, const Elf_Internal_Rela *, jorb *input,
                                  const jorb_byte *contents);

jorb_boolean _jorb_mips_elf_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *,
                                             jorb_byte *contents, Elf_Internal_Rela *relocs,
                                             Elf_Internal_Sym *local_syms, asection **local_sections);
jorb_boolean _jorb_mips_elf_relax_section(jorb *, asection *, jorb_link_info *, jorb_boolean *again);
jorb_byte *_jorb_elf_mips_get_relocated_section_contents(jorb *output, jorb_link_info *, jorb_link_order *,
                                                         jorb_byte *data, jorb_boolean relocatable,
                                                         asymbol **symbols);
asection *_jorb_mips_elf_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                      Elf_Internal_Sym *);
jorb_boolean _jorb_mips_elf_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
jorb_boolean _jorb_mips_elf_discard_info(jorb *, elf_reloc_cookie *, jorb_link_info *);
jorb_boolean _jorb_mips_elf_ignore_discarded_relocs(asection *);
jorb_boolean _jorb_mips_elf_write_section(jorb *, asection *, jorb_byte *);
jorb_boolean _jorb_mips_elf_writes_section(const asection *);
// Whether the link's relocation pass leaves everything but the section
// alone: a static link with no GOT in use and no dynamic sections.
jorb_boolean _jorb_mips_elf_relocate_section_alone(jorb *output, jorb_link_info *info);
jorb_boolean _jorb_mips_elf_relocate_run(jorb *output, jorb_link_info *info, jorb *input, asection *sec,
                                         jorb_byte *contents, Elf_Internal_Rela *relocs, jorb_size_type count,
                                         Elf_Internal_Sym *local_syms, asection **local_sections);
jorb_size_type _jorb_mips_elf_relocate_window(jorb *, asection *, const Elf_Internal_Rela *, jorb_size_type,
                                              jorb_size_type, jorb_size_type);

// ---------------------------------------------------------------------------
// Dynamic sections and symbols, finishing, and the final link.

jorb_link_hash_table *_jorb_mips_elf_link_hash_table_create(jorb *);
jorb_boolean _jorb_mips_elf_create_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean _jorb_mips_elf_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
jorb_boolean _jorb_mips_elf_adjust_dynamic_symbol(jorb_link_info *, elf_link_hash_entry *);
jorb_boolean _jorb_mips_elf_always_size_sections(jorb *, jorb_link_info *);
jorb_boolean _jorb_mips_elf_size_dynamic_sections(jorb *, jorb_link_info *);
void _jorb_mips_elf_copy_indirect_symbol(const elf_backend_data *, elf_link_hash_entry *dir,
                                         elf_link_hash_entry *ind);
void _jorb_mips_elf_hide_symbol(jorb_link_info *, elf_link_hash_entry *, jorb_boolean force_local);
jorb_boolean _jorb_mips_elf_finish_dynamic_symbol(jorb *, jorb_link_info *, elf_link_hash_entry *,
                                                  Elf_Internal_Sym *);
jorb_boolean _jorb_mips_elf_finish_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean _jorb_mips_elf_final_link(jorb *, jorb_link_info *);

// The output's ".mdebug": prepared (inputs accumulated, externals added,
// size set) before the generic final link and written after it.
struct mips_mdebug_state {
  asection *section = nullptr;
  asection *rtproc = nullptr;
  ecoff_debug_info debug{};
  const ecoff_debug_swap *swap = nullptr;
  ecoff_accumulation *handle = nullptr;
};
jorb_boolean mips_elf_mdebug_prepare(jorb *output, jorb_link_info *, asection *mdebug, mips_mdebug_state *);
jorb_boolean mips_elf_mdebug_write(jorb *output, jorb_link_info *, mips_mdebug_state *);
void mips_elf_mdebug_discard(jorb *output, jorb_link_info *, mips_mdebug_state *);
jorb_boolean mips_elf_output_extsym(mips_link_hash_entry *, void *extsym_info);
jorb_boolean mips_elf_create_procedure_table(ecoff_accumulation *, jorb *output, jorb_link_info *, asection *rtproc,
                                             ecoff_debug_info *);
// A gp table, content or events section names the section it describes
// by the rest of its own name: that rest, or null without the prefix.
const char *mips_elf_described_section(const char *name, unsigned int sh_type);
// False, with a message naming the file and the section, when SEC's header
// is of one of those types and its name gives no section of OUTPUT.
jorb_boolean mips_elf_check_described_section(jorb *output, const Elf_Internal_Shdr *, const asection *sec);
void _jorb_mips_elf_final_write_processing(jorb *, jorb_boolean linker);
int _jorb_mips_elf_additional_program_headers(jorb *);
jorb_boolean _jorb_mips_elf_modify_segment_map(jorb *);
jorb_boolean _jorb_mips_elf_set_section_contents(jorb *, asection *, const void *, file_ptr, jorb_size_type);
