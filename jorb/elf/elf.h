// The ELF layer of the object-file library: the internal forms of the ELF
// records, the private data kept for each handle, section and symbol, and
// the two constant records a target back end fills to plug in: its
// elf_backend_data and the elf_size_info of its class.
//
// Generic ELF code never asks which machine it serves; it calls a back-end
// hook when one is set and does the generic thing otherwise.
#pragma once

#include "jorb/elf/constants.h"
#include "jorb/libjorb.h"

#include <cstdint>
#include <cstdlib>

struct elf_link_hash_entry;
struct elf_link_hash_table;
struct elf_final_link_info;
struct elf_reloc_cookie;
struct ecoff_debug_swap;
struct elf_strtab_hash;
struct elf_linker_section;

// ---------------------------------------------------------------------------
// Internal forms of the file's records, wide enough for both classes.

struct Elf_Internal_Ehdr {
  unsigned char e_ident[EI_NIDENT];
  jorb_vma e_entry;
  jorb_size_type e_phoff;
  jorb_size_type e_shoff;
  std::uint32_t e_version;
  std::uint32_t e_flags;
  std::uint16_t e_type;
  std::uint16_t e_machine;
  unsigned int e_ehsize;
  unsigned int e_phentsize;
  unsigned int e_phnum;
  unsigned int e_shentsize;
  unsigned int e_shnum;
  unsigned int e_shstrndx;
};

struct Elf_Internal_Phdr {
  std::uint32_t p_type;
  std::uint32_t p_flags;
  jorb_vma p_offset;
  jorb_vma p_vaddr;
  jorb_vma p_paddr;
  jorb_vma p_filesz;
  jorb_vma p_memsz;
  jorb_vma p_align;
};

struct Elf_Internal_Shdr {
  unsigned int sh_name;
  unsigned int sh_type;
  jorb_vma sh_flags;
  jorb_vma sh_addr;
  jorb_size_type sh_size;
  jorb_size_type sh_entsize;
  std::uint32_t sh_link;
  std::uint32_t sh_info;
  file_ptr sh_offset;
  unsigned int sh_addralign;
  asection *jorb_section;
  jorb_byte *contents;
};

struct Elf_Internal_Sym {
  jorb_vma st_value;
  jorb_vma st_size;
  std::uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
  unsigned int st_shndx;
};

// REL and RELA alike; r_info is kept whole even where addresses are 32 bits,
// so the symbol index of an ELF64 record survives in every build.
struct Elf_Internal_Rela {
  jorb_vma r_offset;
  std::uint64_t r_info;
  jorb_vma r_addend;
};

struct Elf_Internal_Dyn {
  jorb_vma d_tag;
  jorb_vma d_un;
};

struct Elf_Internal_Note {
  std::uint32_t namesz;
  std::uint32_t descsz;
  std::uint32_t type;
  char *namedata;
  char *descdata;
  jorb_vma descpos;
};

struct Elf_Internal_Verdaux {
  std::uint32_t vda_name;
  std::uint32_t vda_next;
  const char *vda_nodename;
  Elf_Internal_Verdaux *vda_nextptr;
};

struct Elf_Internal_Verdef {
  std::uint16_t vd_version;
  std::uint16_t vd_flags;
  std::uint16_t vd_ndx;
  std::uint16_t vd_cnt;
  std::uint32_t vd_hash;
  std::uint32_t vd_aux;
  std::uint32_t vd_next;
  jorb *vd_jorb;
  const char *vd_nodename;
  Elf_Internal_Verdef *vd_nextdef;
  Elf_Internal_Verdaux *vd_auxptr;
  unsigned int vd_exp_refno;
};

struct Elf_Internal_Vernaux {
  std::uint32_t vna_hash;
  std::uint16_t vna_flags;
  std::uint16_t vna_other;
  std::uint32_t vna_name;
  std::uint32_t vna_next;
  const char *vna_nodename;
  Elf_Internal_Vernaux *vna_nextptr;
};

struct Elf_Internal_Verneed {
  std::uint16_t vn_version;
  std::uint16_t vn_cnt;
  std::uint32_t vn_file;
  std::uint32_t vn_aux;
  std::uint32_t vn_next;
  jorb *vn_jorb;
  const char *vn_filename;
  Elf_Internal_Vernaux *vn_auxptr;
  Elf_Internal_Verneed *vn_nextref;
};

struct Elf_Internal_Versym {
  std::uint16_t vs_vers;
};

// ---------------------------------------------------------------------------
// The class record and the back-end record.

enum elf_reloc_type_class {
  reloc_class_normal = 0,
  reloc_class_relative = 1,
  reloc_class_plt = 2,
  reloc_class_copy = 3
};

struct elf_symbol_type;

// What a back end makes of a section header of a type of its own: no
// section, a section made from the header alone (its contents at most
// read), or something only the full reading tells.
enum class elf_quick_kind { unknown, none, plain };
// Where the symbols of a reserved section index end up: undefined, in a
// common section, in another (defined), or only the full reading tells.
enum class elf_quick_symbol { unknown, undefined, common, defined };

struct elf_size_info {
  unsigned char sizeof_ehdr, sizeof_phdr, sizeof_shdr, sizeof_rel, sizeof_rela, sizeof_sym,
      sizeof_dyn, sizeof_note, sizeof_hash_entry;
  // External relocations a back end reads into several internal ones.
  unsigned char int_rels_per_ext_rel;
  unsigned char arch_size, file_align, elfclass, ev_current;

  int (*write_out_phdrs)(jorb *, const Elf_Internal_Phdr *, unsigned int);
  jorb_boolean (*write_shdrs_and_ehdr)(jorb *);
  void (*write_relocs)(jorb *, asection *, void *failedp);
  void (*swap_symbol_in)(jorb *, const void *external, const void *shndx, Elf_Internal_Sym *);
  void (*swap_symbol_out)(jorb *, const Elf_Internal_Sym *, void *external, void *shndx);
  jorb_boolean (*slurp_reloc_table)(jorb *, asection *, asymbol **, jorb_boolean dynamic);
  long (*slurp_symbol_table)(jorb *, asymbol **, jorb_boolean dynamic);
  void (*swap_dyn_in)(jorb *, const void *, Elf_Internal_Dyn *);
  void (*swap_dyn_out)(jorb *, const Elf_Internal_Dyn *, void *);
  void (*swap_reloc_in)(jorb *, const jorb_byte *, Elf_Internal_Rela *);
  void (*swap_reloc_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  void (*swap_reloca_in)(jorb *, const jorb_byte *, Elf_Internal_Rela *);
  void (*swap_reloca_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  // Converts records FIRST .. FIRST + COUNT - 1 of one of a section's own
  // relocation tables into entries (int_rels_per_ext_rel each) at ENTRIES,
  // as reading the whole table would, caching nothing in the section: the
  // entries made, -1 with the error set.
  long (*slurp_reloc_records)(jorb *, asection *, Elf_Internal_Shdr *, jorb_size_type first, jorb_size_type count,
                              arelent *entries, asymbol **symbols);
};

// The routine the final link hands a back end for writing its own symbols.
using elf_output_symbol_fn = jorb_boolean (*)(void *finfo, const char *name, Elf_Internal_Sym *,
                                              asection *);

// One per back end, shared by its two byte orders.  Back ends fill it with
// designated initialisers; a hook left NULL (a value left 0) is absent and the
// generic behaviour applies.
struct elf_backend_data {
  jorb_architecture arch;
  int elf_machine_code;
  jorb_vma maxpagesize;
  void (*elf_info_to_howto)(jorb *, arelent *, Elf_Internal_Rela *);
  void (*elf_info_to_howto_rel)(jorb *, arelent *, Elf_Internal_Rela *);
  jorb_boolean (*elf_backend_object_p)(jorb *);
  void (*elf_backend_symbol_processing)(jorb *, asymbol *);
  jorb_boolean (*elf_backend_symbol_table_processing)(jorb *, elf_symbol_type *, unsigned int);
  int (*elf_backend_get_symbol_type)(Elf_Internal_Sym *, int);
  jorb_boolean (*elf_backend_section_processing)(jorb *, Elf_Internal_Shdr *);
  jorb_boolean (*elf_backend_section_from_shdr)(jorb *, Elf_Internal_Shdr *, const char *);
  // For reading a relocatable object's sections from its headers alone
  // (jorb_quick_allocated_sections): whether elf_backend_object_p takes a
  // file with this header (judged by its machine and flags alone), and what
  // elf_backend_section_from_shdr makes of a header of this type.  A back
  // end without them is read only in full.
  jorb_boolean (*elf_backend_quick_header)(const Elf_Internal_Ehdr *);
  elf_quick_kind (*elf_backend_quick_section_kind)(unsigned int sh_type);
  // Where elf_backend_symbol_processing puts a symbol of this reserved
  // section index (or SHN_COMMON).
  elf_quick_symbol (*elf_backend_quick_symbol_place)(unsigned int st_shndx);
  jorb_boolean (*elf_backend_section_flags)(flagword *, Elf_Internal_Shdr *);
  jorb_boolean (*elf_backend_section_from_phdr)(jorb *, Elf_Internal_Phdr *, int);
  jorb_boolean (*elf_backend_fake_sections)(jorb *, Elf_Internal_Shdr *, asection *);
  jorb_boolean (*elf_backend_section_from_jorb_section)(jorb *, asection *, int *);
  jorb_boolean (*elf_add_symbol_hook)(jorb *, jorb_link_info *, const Elf_Internal_Sym *,
                                      const char **, flagword *, asection **, jorb_vma *);
  jorb_boolean (*elf_backend_link_output_symbol_hook)(jorb *, jorb_link_info *, const char *,
                                                      Elf_Internal_Sym *, asection *);
  jorb_boolean (*elf_backend_create_dynamic_sections)(jorb *, jorb_link_info *);
  jorb_boolean (*check_relocs)(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
  jorb_boolean (*elf_backend_adjust_dynamic_symbol)(jorb_link_info *, elf_link_hash_entry *);
  jorb_boolean (*elf_backend_always_size_sections)(jorb *, jorb_link_info *);
  jorb_boolean (*elf_backend_size_dynamic_sections)(jorb *, jorb_link_info *);
  jorb_boolean (*elf_backend_relocate_section)(jorb *output, jorb_link_info *, jorb *input,
                                               asection *, jorb_byte *contents,
                                               Elf_Internal_Rela *relocs,
                                               Elf_Internal_Sym *local_syms,
                                               asection **local_sections);
  jorb_boolean (*elf_backend_finish_dynamic_symbol)(jorb *, jorb_link_info *, elf_link_hash_entry *,
                                                    Elf_Internal_Sym *);
  jorb_boolean (*elf_backend_finish_dynamic_sections)(jorb *, jorb_link_info *);
  void (*elf_backend_begin_write_processing)(jorb *, jorb_link_info *);
  void (*elf_backend_final_write_processing)(jorb *, jorb_boolean linker);
  int (*elf_backend_additional_program_headers)(jorb *);
  jorb_boolean (*elf_backend_modify_segment_map)(jorb *);
  // Called from several threads at once while --gc-sections marks: it only
  // reads.
  asection *(*gc_mark_hook)(asection *, jorb_link_info *, Elf_Internal_Rela *,
                            elf_link_hash_entry *, Elf_Internal_Sym *);
  jorb_boolean (*gc_sweep_hook)(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
  void (*elf_backend_post_process_headers)(jorb *, jorb_link_info *);
  const char *(*elf_backend_print_symbol_all)(jorb *, void *stream, asymbol *);
  jorb_boolean (*elf_backend_output_arch_syms)(jorb *, jorb_link_info *, void *finfo,
                                               elf_output_symbol_fn);
  void (*elf_backend_copy_indirect_symbol)(const elf_backend_data *, elf_link_hash_entry *dir,
                                           elf_link_hash_entry *ind);
  void (*elf_backend_hide_symbol)(jorb_link_info *, elf_link_hash_entry *, jorb_boolean);
  jorb_boolean (*elf_backend_emit_relocs)(jorb *, asection *, Elf_Internal_Shdr *,
                                          Elf_Internal_Rela *);
  unsigned int (*elf_backend_count_relocs)(asection *, Elf_Internal_Rela *);
  jorb_boolean (*elf_backend_grok_prstatus)(jorb *, Elf_Internal_Note *);
  jorb_boolean (*elf_backend_grok_psinfo)(jorb *, Elf_Internal_Note *);
  void (*elf_backend_sprintf_vma)(jorb *, char *, jorb_vma);
  void (*elf_backend_fprintf_vma)(jorb *, void *, jorb_vma);
  elf_reloc_type_class (*elf_backend_reloc_type_class)(const Elf_Internal_Rela *);
  jorb_boolean (*elf_backend_discard_info)(jorb *, elf_reloc_cookie *, jorb_link_info *);
  // The one section elf_backend_discard_info works on, where it works on
  // one: an input without it is not given to the hook, nor are its symbols
  // read for it.
  const char *elf_backend_discard_info_section;
  jorb_boolean (*elf_backend_ignore_discarded_relocs)(asection *);
  jorb_boolean (*elf_backend_write_section)(jorb *, asection *, jorb_byte *);
  // Whether elf_backend_write_section writes SEC itself (it does exactly
  // for these); needed with it.
  jorb_boolean (*elf_backend_writes_section)(const asection *);
  // Where a run of a section's relocations that starts at index START may
  // end (an index after START, COUNT for the rest), so that the relocation
  // pass, given that run alone and the bytes from the run's first offset (0
  // for the first run) up to the next run's, does what it does with the
  // whole section; runs of about WANT bytes.  Set only by back ends whose
  // pass reads and writes nothing but the runs' fields and whose
  // write_section leaves the section to the generic write.
  jorb_size_type (*elf_backend_relocate_window)(jorb *input, asection *sec, const Elf_Internal_Rela *rel,
                                                jorb_size_type count, jorb_size_type start, jorb_size_type want);
  // Whether this link's relocation pass reads shared link data only and
  // writes nothing but the section's own bytes and its copy of the
  // relocations (and the reports it makes), so that several sections may be
  // relocated at once on other threads.  Set only by back ends that say so.
  jorb_boolean (*elf_backend_relocate_section_alone)(jorb *output, jorb_link_info *info);
  // The relocation pass over COUNT relocations from RELOCS of section SEC,
  // as elf_backend_relocate_section does given those alone and the section's
  // reloc_count untouched: runs of one section (relocate_window) may so be
  // relocated at once on several threads.  Set with relocate_window.
  jorb_boolean (*elf_backend_relocate_run)(jorb *output, jorb_link_info *info, jorb *input, asection *sec,
                                           jorb_byte *contents, Elf_Internal_Rela *relocs, jorb_size_type count,
                                           Elf_Internal_Sym *local_syms, asection **local_sections);
  // MIPS only: none 0, IRIX 5 1, IRIX 6 2.
  int (*elf_backend_mips_irix_compat)(jorb *);
  const reloc_howto_type *(*elf_backend_mips_rtype_to_howto)(unsigned int, jorb_boolean rela);
  const ecoff_debug_swap *elf_backend_ecoff_debug_swap;
  int elf_machine_alt1;
  int elf_machine_alt2;
  const elf_size_info *s;
  jorb_vma got_symbol_offset;
  jorb_vma got_header_size;
  jorb_vma plt_header_size;

  unsigned collect : 1;
  unsigned type_change_ok : 1;
  unsigned may_use_rel_p : 1;
  unsigned may_use_rela_p : 1;
  unsigned default_use_rela_p : 1;
  unsigned rela_normal : 1;
  unsigned sign_extend_vma : 1;
  unsigned want_got_plt : 1;
  unsigned plt_readonly : 1;
  unsigned want_plt_sym : 1;
  unsigned plt_not_loaded : 1;
  unsigned plt_alignment : 4;
  unsigned can_gc_sections : 1;
  unsigned can_refcount : 1;
  unsigned want_got_sym : 1;
  unsigned want_dynbss : 1;
  unsigned want_p_paddr_set_to_zero : 1;
};

// ---------------------------------------------------------------------------
// Private data of sections, symbols and handles.

struct jorb_elf_section_data {
  Elf_Internal_Shdr this_hdr;
  // The header of the section's relocations (elf_rel_header reads it):
  // null until the section has relocations read or written, as most have
  // none.
  Elf_Internal_Shdr *rel_hdr;
  Elf_Internal_Shdr *rel_hdr2;
  unsigned int rel_count;
  unsigned int rel_count2;
  int this_idx;
  int rel_idx;
  int rel_idx2;
  int dynindx;
  elf_link_hash_entry **rel_hashes;
  Elf_Internal_Rela *relocs;
  void *local_dynrel;
  asection *sreloc;
  union {
    const char *name;       // a member: its group's name
    asymbol *id;            // the group section itself: its signature symbol
  } group;
  asection *next_in_group;
  void *sec_info;
};

struct elf_symbol_type {
  asymbol symbol;
  Elf_Internal_Sym internal_elf_sym;
  union {
    unsigned int hppa_arg_reloc;
    void *mips_extr;
    void *any;
  } tc_data;
  std::uint16_t version;
};

struct elf_segment_map {
  elf_segment_map *next;
  std::uint32_t p_type;
  std::uint32_t p_flags;
  jorb_vma p_paddr;
  unsigned int p_flags_valid : 1;
  unsigned int p_paddr_valid : 1;
  unsigned int includes_filehdr : 1;
  unsigned int includes_phdrs : 1;
  unsigned int count;
  asection *sections[1];
};

// Size of a segment-map record holding `count` sections.
inline jorb_size_type elf_segment_map_size(unsigned int count) {
  return sizeof(elf_segment_map) + (count > 0 ? count - 1 : 0) * sizeof(asection *);
}

struct sym_sec_cache {
  jorb *ajorb;
  unsigned long indx[32];
  asection *sec[32];
};

// Placeholder relocation descriptions of large types, made per handle.
struct elf_howto_cache;

// The headers of a dynamic object's symbol, string and version tables,
// apart from the rest of the record: most files have none.
struct elf_dynamic_headers {
  Elf_Internal_Shdr dynsymtab_hdr;
  Elf_Internal_Shdr dynstrtab_hdr;
  Elf_Internal_Shdr dynversym_hdr;
  Elf_Internal_Shdr dynverref_hdr;
  Elf_Internal_Shdr dynverdef_hdr;
};

// What looking up source lines keeps between look-ups, apart from the
// rest of the record: a link looks none up.
struct elf_line_lookup {
  void *line_info;
  void *find_line_info;
  void *dwarf1_find_line_info;
  void *dwarf2_find_line_info;
  // The index elf_find_function keeps of the function symbols of each
  // section it was asked about, built once per symbol table.
  void *function_index;
};

struct elf_obj_tdata {
  Elf_Internal_Ehdr elf_header[1];
  Elf_Internal_Shdr **elf_sect_ptr;
  Elf_Internal_Phdr *phdr;
  elf_segment_map *segment_map;
  elf_strtab_hash *strtab_ptr;
  int num_locals;
  int num_globals;
  unsigned int num_elf_sections;
  int num_section_syms;
  asymbol **section_syms;
  Elf_Internal_Shdr symtab_hdr;
  Elf_Internal_Shdr shstrtab_hdr;
  Elf_Internal_Shdr strtab_hdr;
  elf_dynamic_headers *dynamic_headers;  // made with the first (elf_dynamic_headers_of)
  // The header of the table of extended section indices: null until the
  // file has one, as only files of very many sections do.
  Elf_Internal_Shdr *symtab_shndx_hdr;
  unsigned int symtab_section, shstrtab_section;
  unsigned int strtab_section, dynsymtab_section;
  unsigned int symtab_shndx_section;
  unsigned int dynversym_section, dynverdef_section, dynverref_section;
  file_ptr next_file_pos;
  jorb_vma gp;
  unsigned int gp_size;
  jorb_boolean linker;
  Elf_Internal_Shdr **group_sect_ptr;
  int num_group;
  int core_signal;
  int core_pid;
  int core_lwpid;
  char *core_program;
  char *core_command;
  elf_link_hash_entry **sym_hashes;
  void *local_got;
  void *linker_section_pointers;
  const char *dt_name;
  const char *dt_soname;
  jorb_size_type program_header_size;
  elf_line_lookup *line_lookup;  // made with the first (elf_line_lookup_of)
  asection **local_stubs;
  asection *eh_frame_hdr;
  jorb_boolean flags_init;
  unsigned int cverdefs;
  unsigned int cverrefs;
  jorb_boolean bad_symtab;
  Elf_Internal_Verdef *verdef;
  Elf_Internal_Verneed *verref;
  // The linker-made pointer sections, by kind (LINKER_SECTION_MAX of them,
  // made with the first: few links make any).
  elf_linker_section **linker_section;
  asymbol *elf_data_symbol;
  asymbol *elf_text_symbol;
  asection *elf_data_section;
  asection *elf_text_section;

  // Kept by the generic code for its own bookkeeping.
  unsigned char *section_in_progress;  // per slot: being made now (stops link cycles)
  int symtab_like_count;               // SHT_SYMTAB and SHT_DYNSYM headers; -1 = not counted
  unsigned int symtab_like_last;       // the index of the last of them
  elf_howto_cache *howto_cache;
  unsigned int making_index;           // slot whose section is being made now
  jorb_boolean core_file;              // the handle is an ELF core file
  unsigned int *group_of_slot;         // per slot: 1 + the first group listing it, or 0
};

// ---------------------------------------------------------------------------
// Accessors.

inline elf_obj_tdata *elf_tdata(const jorb *ajorb) { return static_cast<elf_obj_tdata *>(ajorb->tdata); }
// The dynamic tables' headers of the handle, made (empty) when first asked
// for; without memory for them, empty headers that nothing keeps.
elf_dynamic_headers &elf_dynamic_headers_of(jorb *ajorb);
// The handle's state of line look-ups, made (empty) when first asked for;
// null when memory is short.
elf_line_lookup *elf_line_lookup_of(jorb *ajorb);
inline Elf_Internal_Ehdr *elf_elfheader(const jorb *ajorb) { return elf_tdata(ajorb)->elf_header; }
inline Elf_Internal_Shdr **elf_elfsections(const jorb *ajorb) { return elf_tdata(ajorb)->elf_sect_ptr; }
inline unsigned int elf_numsections(const jorb *ajorb) { return elf_tdata(ajorb)->num_elf_sections; }
inline jorb_elf_section_data *elf_section_data(const asection *sec) {
  return static_cast<jorb_elf_section_data *>(sec->used_by_jorb);
}
// What a section without relocations reads as the header of its
// relocations: every field zero.
extern const Elf_Internal_Shdr elf_no_rel_hdr;
inline const Elf_Internal_Shdr &elf_rel_header(const jorb_elf_section_data *d) {
  return d->rel_hdr != nullptr ? *d->rel_hdr : elf_no_rel_hdr;
}
// The header of the section's relocations, made (zero) in its owner's
// memory when it has none yet; null when memory is short.
Elf_Internal_Shdr *elf_rel_header_made(asection *sec);
// The header of the handle's table of extended section indices, read as
// every field zero while it has none; made (zero) as the relocations'
// header is.
inline const Elf_Internal_Shdr &elf_symtab_shndx_header(const jorb *ajorb) {
  const Elf_Internal_Shdr *h = elf_tdata(ajorb)->symtab_shndx_hdr;
  return h != nullptr ? *h : elf_no_rel_hdr;
}
Elf_Internal_Shdr *elf_symtab_shndx_header_made(jorb *ajorb);
inline const char *&elf_group_name(asection *sec) { return elf_section_data(sec)->group.name; }
inline asymbol *&elf_group_id(asection *sec) { return elf_section_data(sec)->group.id; }
inline asection *&elf_next_in_group(asection *sec) { return elf_section_data(sec)->next_in_group; }
inline const elf_backend_data *get_elf_backend_data(const jorb *ajorb) {
  return static_cast<const elf_backend_data *>(ajorb->xvec->backend_data);
}
inline elf_symbol_type *elf_symbol_from(jorb *, asymbol *sym) {
  return reinterpret_cast<elf_symbol_type *>(sym);
}
// True when the handle is an ELF handle with its private data made.
inline bool is_elf_handle(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_elf_flavour && ajorb->tdata != nullptr;
}
// The symbol is an ELF symbol of an ELF handle (its record carries ELF data).
inline bool elf_symbol_is_elf(const asymbol *sym) {
  return sym->the_jorb != nullptr && sym->the_jorb->xvec->flavour == jorb_target_elf_flavour &&
         sym->the_jorb->tdata != nullptr;
}

// Section indices skip the reserved range 0xff00 to 0xffff.
inline constexpr unsigned int SHN_LORESERVE_SKIP = SHN_HIRESERVE + 1 - SHN_LORESERVE;
inline bool elf_index_reserved(unsigned int i) { return i >= SHN_LORESERVE && i <= SHN_HIRESERVE; }
inline unsigned int elf_next_index(unsigned int i) {
  return i + 1 == SHN_LORESERVE ? SHN_HIRESERVE + 1 : i + 1;
}
// A file numbers its section headers without a gap: the header at position
// 0xff00 of the table is file index 0xff00 and slot 0x10000 here.  Every
// section index the file stores in a 32-bit field (sh_link, sh_info that
// names a section, group members, extended symbol indices, the name table's
// index in header 0) counts as the file does.  A value that is no index of
// a large table keeps its value.
inline unsigned int elf_index_to_file(unsigned int slot) {
  return slot > SHN_HIRESERVE ? slot - SHN_LORESERVE_SKIP : slot;
}
inline unsigned int elf_index_from_file(unsigned int index) {
  return index >= SHN_LORESERVE && index <= 0xffffffffu - SHN_LORESERVE_SKIP ? index + SHN_LORESERVE_SKIP : index;
}
// sh_info is a section index in relocation sections and wherever
// SHF_INFO_LINK says so; elsewhere it counts or names something else.
inline bool elf_info_is_index(unsigned int type, jorb_vma flags) {
  return type == SHT_REL || type == SHT_RELA || (flags & SHF_INFO_LINK) != 0;
}

// ---------------------------------------------------------------------------
// The class records and class routines.

extern const elf_size_info _jorb_elf32_size_info;
extern const elf_size_info _jorb_elf64_size_info;

#define JORB_ELF_CLASS_ROUTINES(N)                                                              \
  void jorb_elf##N##_swap_symbol_in(jorb *, const void *, const void *, Elf_Internal_Sym *);    \
  void jorb_elf##N##_swap_symbol_out(jorb *, const Elf_Internal_Sym *, void *, void *);         \
  void jorb_elf##N##_swap_phdr_in(jorb *, const void *, Elf_Internal_Phdr *);                   \
  void jorb_elf##N##_swap_phdr_out(jorb *, const Elf_Internal_Phdr *, void *);                  \
  void jorb_elf##N##_swap_reloc_in(jorb *, const jorb_byte *, Elf_Internal_Rela *);             \
  void jorb_elf##N##_swap_reloc_out(jorb *, const Elf_Internal_Rela *, jorb_byte *);            \
  void jorb_elf##N##_swap_reloca_in(jorb *, const jorb_byte *, Elf_Internal_Rela *);            \
  void jorb_elf##N##_swap_reloca_out(jorb *, const Elf_Internal_Rela *, jorb_byte *);           \
  void jorb_elf##N##_swap_dyn_in(jorb *, const void *, Elf_Internal_Dyn *);                     \
  void jorb_elf##N##_swap_dyn_out(jorb *, const Elf_Internal_Dyn *, void *);                    \
  void jorb_elf##N##_swap_ehdr_in(jorb *, const void *, Elf_Internal_Ehdr *);                   \
  void jorb_elf##N##_swap_ehdr_out(jorb *, const Elf_Internal_Ehdr *, void *);                  \
  void jorb_elf##N##_swap_shdr_in(jorb *, const void *, Elf_Internal_Shdr *);                   \
  void jorb_elf##N##_swap_shdr_out(jorb *, const Elf_Internal_Shdr *, void *);                  \
  int jorb_elf##N##_write_out_phdrs(jorb *, const Elf_Internal_Phdr *, unsigned int);           \
  jorb_boolean jorb_elf##N##_write_shdrs_and_ehdr(jorb *);                                      \
  void jorb_elf##N##_write_relocs(jorb *, asection *, void *);                                  \
  jorb_boolean jorb_elf##N##_slurp_reloc_table(jorb *, asection *, asymbol **, jorb_boolean);   \
  long jorb_elf##N##_slurp_symbol_table(jorb *, asymbol **, jorb_boolean);                      \
  const jorb_target *jorb_elf##N##_object_p(jorb *);                                            \
  const jorb_target *jorb_elf##N##_core_file_p(jorb *);                                         \
  char *jorb_elf##N##_core_file_failing_command(jorb *);                                        \
  int jorb_elf##N##_core_file_failing_signal(jorb *);                                           \
  jorb_boolean jorb_elf##N##_core_file_matches_executable_p(jorb *, jorb *);
JORB_ELF_CLASS_ROUTINES(32)
JORB_ELF_CLASS_ROUTINES(64)
#undef JORB_ELF_CLASS_ROUTINES

// Class-independent swapping.
void _jorb_elf_swap_verdef_in(jorb *, const void *, Elf_Internal_Verdef *);
void _jorb_elf_swap_verdef_out(jorb *, const Elf_Internal_Verdef *, void *);
void _jorb_elf_swap_verdaux_in(jorb *, const void *, Elf_Internal_Verdaux *);
void _jorb_elf_swap_verdaux_out(jorb *, const Elf_Internal_Verdaux *, void *);
void _jorb_elf_swap_verneed_in(jorb *, const void *, Elf_Internal_Verneed *);
void _jorb_elf_swap_verneed_out(jorb *, const Elf_Internal_Verneed *, void *);
void _jorb_elf_swap_vernaux_in(jorb *, const void *, Elf_Internal_Vernaux *);
void _jorb_elf_swap_vernaux_out(jorb *, const Elf_Internal_Vernaux *, void *);
void _jorb_elf_swap_versym_in(jorb *, const void *, Elf_Internal_Versym *);
void _jorb_elf_swap_versym_out(jorb *, const Elf_Internal_Versym *, void *);
unsigned long jorb_elf_hash(const char *name);
jorb_byte *elf_read(jorb *ajorb, file_ptr offset, jorb_size_type size);
// Reads into memory from the heap, bounded by the file's size; the caller
// frees it.  NULL with the error recorded.
jorb_byte *elf_read_malloc(jorb *ajorb, file_ptr offset, jorb_size_type size);
// A table of the file read once, in order, and not kept (relocations being
// converted): where the handle maps the file its bytes are read a piece at
// a time from the file itself, so that its pages do not stay with the
// process; otherwise it is read whole (a file read into memory is used in
// place).  A PART of a larger table read in turn is never viewed in place,
// however small, so that the pages of the whole do not stay either.
class elf_table_reader {
 public:
  elf_table_reader(jorb *ajorb, file_ptr offset, jorb_size_type size, bool part = false);
  ~elf_table_reader() { std::free(allocated_); }
  elf_table_reader(const elf_table_reader &) = delete;
  elf_table_reader &operator=(const elf_table_reader &) = delete;
  // Whether the table lies in the file and could be read (else the error is
  // recorded).
  bool ok() const { return whole_ != nullptr || pieces_; }
  // The LENGTH bytes at AT in the table (AT + LENGTH within it, AT never
  // going back); NULL, with the error recorded, when they cannot be read.
  const jorb_byte *at(jorb_size_type at, jorb_size_type length);

 private:
  jorb *ajorb_;
  file_ptr offset_;
  jorb_size_type size_;
  const jorb_byte *whole_ = nullptr;
  jorb_byte *allocated_ = nullptr;
  bool pieces_ = false;
  jorb_size_type start_ = 0, end_ = 0;  // the piece held
};
// Whether [offset, offset + size) lies within the file (for an archive
// member, within the archive): checked before anything a file's sizes ask
// for is allocated.
bool elf_file_range_ok(jorb *ajorb, file_ptr offset, jorb_size_type size);
// A file position moved on by `by`, held at the largest position when the
// sum would leave the range (the write there then fails).
inline file_ptr elf_advance(file_ptr pos, jorb_vma by) {
  constexpr file_ptr most = std::numeric_limits<file_ptr>::max();
  if (pos < 0 || by > static_cast<jorb_vma>(most - pos)) return most;
  return pos + static_cast<file_ptr>(by);
}

// ---------------------------------------------------------------------------
// Recognition and sections from headers.

jorb_boolean jorb_elf_mkobject(jorb *);
jorb_boolean jorb_elf_mkcorefile(jorb *);
jorb_boolean jorb_section_from_shdr(jorb *, unsigned int shindex);
jorb_boolean _jorb_elf_make_section_from_shdr(jorb *, Elf_Internal_Shdr *, const char *name);
// The flags a section made from a header of this type and these flags
// starts with, before its name and the back end add theirs.
flagword elf_header_section_flags(std::uint32_t sh_type, jorb_vma sh_flags);
jorb_byte *jorb_elf_get_str_section(jorb *, unsigned int shindex);
char *jorb_elf_string_from_elf_section(jorb *, unsigned int shindex, unsigned int strindex);
Elf_Internal_Shdr *jorb_elf_find_section(jorb *, const char *name);
asection *jorb_section_from_elf_index(jorb *, unsigned int index);
asection *jorb_section_from_r_symndx(jorb *, sym_sec_cache *, asection *, unsigned long r_symndx);
jorb_boolean _jorb_elf_new_section_hook(jorb *, asection *);
jorb_boolean jorb_section_from_phdr(jorb *, Elf_Internal_Phdr *, int index);
jorb_boolean _jorb_elf_make_section_from_phdr(jorb *, Elf_Internal_Phdr *, int index,
                                              const char *type_name);
jorb_boolean _jorb_elf_close_and_cleanup(jorb *);
// Whether the handle's back end takes files of this machine: its own code
// or an alternative; the generic back end (EM_NONE) any machine no
// compiled-in back end claims.
jorb_boolean elf_machine_taken(jorb *, unsigned int e_machine);
// Whether the back end names E_MACHINE as its own (its code or an alternative).
bool elf_backend_claims(const elf_backend_data *, unsigned int e_machine);
// Installs the ELF answers to the library's generic per-handle queries.
void _jorb_elf_install_generic_hooks();

// ---------------------------------------------------------------------------
// Groups.

jorb_boolean setup_group(jorb *, Elf_Internal_Shdr *, asection *);
const char *group_signature(jorb *, Elf_Internal_Shdr *);
// The headers read at FROM (COUNT of them) have moved to where the section
// table's slots now point: the groups' lists follow them.
void elf_group_headers_moved(jorb *, const Elf_Internal_Shdr *from, unsigned int count);
const char *elf_symbol_name_or_section_name(jorb *, Elf_Internal_Sym *);
void jorb_elf_set_group_contents(jorb *, asection *, void *failedp);
// The symbol that signs the handle's group section GROUP, among SYMBOLS, the
// COUNT symbols of the handle's table in their order (as read); or null.
asymbol *jorb_elf_group_signature_symbol(jorb *, asection *group, asymbol **symbols, long count);
// Makes a local symbol named NAME at the start of the output group section
// GROUP and signs GROUP with it, for a group whose name no symbol of the
// output has: a linker knows a group by its signature's name, and takes
// every group signed by an unnamed section symbol for the same one.  The
// caller puts it in the output's symbol table; null when it cannot be made.
asymbol *jorb_elf_make_group_signature(jorb *output, asection *group, const char *name);
jorb_boolean jorb_elf_discard_group(jorb *, asection *);

// ---------------------------------------------------------------------------
// Symbols.

long _jorb_elf_get_symtab_upper_bound(jorb *);
long _jorb_elf_get_dynamic_symtab_upper_bound(jorb *);
long _jorb_elf_get_symtab(jorb *, asymbol **);
long _jorb_elf_canonicalize_dynamic_symtab(jorb *, asymbol **);
Elf_Internal_Sym *jorb_elf_get_elf_syms(jorb *, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                        std::size_t symoffset, Elf_Internal_Sym *intsym_buf,
                                        void *extsym_buf, void *extshndx_buf);
asymbol *_jorb_elf_make_empty_symbol(jorb *);
void _jorb_elf_get_symbol_info(jorb *, asymbol *, symbol_info *);
jorb_boolean _jorb_elf_is_local_label_name(jorb *, const char *);
alent *_jorb_elf_get_lineno(jorb *, asymbol *);
jorb_boolean elf_map_symbols(jorb *);
jorb_boolean swap_out_syms(jorb *, jorb_strtab_hash **, int relocatable);
int _jorb_elf_symbol_from_jorb_symbol(jorb *, asymbol **);
int _jorb_elf_section_from_jorb_section(jorb *, asection *);
jorb_boolean _jorb_elf_copy_private_symbol_data(jorb *, asymbol *, jorb *, asymbol *);
// True for a symbol of an ELF file whose section the library presents no
// section for (a relocation, symbol or string table): it was read into the
// absolute section, and the index it holds is that file's alone.
bool jorb_elf_symbol_of_unpresented_section(const asymbol *);
// A symbol string table (its first string empty) for about EXPECTED names.
jorb_strtab_hash *_jorb_elf_stringtab_init(unsigned int expected = 0);
jorb_boolean elf_find_function(jorb *, asection *, asymbol **, jorb_vma offset,
                               const char **filename, const char **functionname);
jorb_boolean _jorb_elf_find_nearest_line(jorb *, asection *, asymbol **, jorb_vma,
                                         const char **, const char **, unsigned int *);
// A debugging lookup that found the line but no function leaves the
// function (and a missing file) to the symbol table.
void _jorb_elf_complete_line_function(jorb *, asection *, asymbol **, jorb_vma offset, const char **filename,
                                      const char **functionname);

// ---------------------------------------------------------------------------
// Symbol versions.

jorb_boolean _jorb_elf_slurp_version_tables(jorb *);
// The name of a version index of the handle's dynamic symbols: "" for local,
// "Base" for the base version, the definition's or requirement's name, or ""
// when the handle knows no such version.
const char *_jorb_elf_version_name(jorb *, unsigned int vernum);

// ---------------------------------------------------------------------------
// Relocations.

long _jorb_elf_get_reloc_upper_bound(jorb *, asection *);
long _jorb_elf_canonicalize_reloc(jorb *, asection *, arelent **, asymbol **);
// Converts records FIRST .. FIRST + RELOC_COUNT - 1 of the table REL_HDR.
jorb_boolean elf_slurp_reloc_table_from_section(jorb *, asection *, Elf_Internal_Shdr *rel_hdr,
                                                jorb_size_type first, jorb_size_type reloc_count,
                                                arelent *relents, asymbol **symbols, jorb_boolean dynamic);
// A section's own relocation tables (the second is NULL where there is one)
// and their record counts, checked as every reading of them checks: the
// counts add up to the section's and the tables lie in the file; FALSE with
// the error set otherwise.  A section without relocations has no table.
struct elf_reloc_tables {
  Elf_Internal_Shdr *hdr[2];
  jorb_size_type count[2];
};
jorb_boolean elf_section_reloc_tables(jorb *, asection *, elf_reloc_tables *);
// The record converter of both classes' size records.
long _jorb_elf_slurp_reloc_records(jorb *, asection *, Elf_Internal_Shdr *, jorb_size_type first,
                                   jorb_size_type count, arelent *entries, asymbol **symbols);
long _jorb_elf_get_dynamic_reloc_upper_bound(jorb *);
long _jorb_elf_canonicalize_dynamic_reloc(jorb *, arelent **, asymbol **);
jorb_boolean _jorb_elf_init_reloc_shdr(jorb *, Elf_Internal_Shdr *, asection *, jorb_boolean use_rela_p);
jorb_boolean _jorb_elf_validate_reloc(jorb *, arelent *);
jorb_reloc_status_type jorb_elf_generic_reloc(jorb *, arelent *, asymbol *, void *, asection *,
                                              jorb *, char **);
void _jorb_elf_no_info_to_howto(jorb *, arelent *, Elf_Internal_Rela *);
jorb_reloc_status_type _jorb_elf_rel_vtable_reloc_fn(jorb *, arelent *, asymbol *, void *,
                                                     asection *, jorb *, char **);
elf_reloc_type_class _jorb_elf_reloc_type_class(const Elf_Internal_Rela *);
jorb_vma _jorb_elf_rel_local_sym(jorb *, Elf_Internal_Sym *, asection **, jorb_vma addend);
jorb_vma _jorb_elf_rela_local_sym(jorb *, Elf_Internal_Sym *, asection *, Elf_Internal_Rela *);
jorb_vma _jorb_elf_section_offset(jorb *, jorb_link_info *, asection *, jorb_vma offset);
jorb_boolean _jorb_elf_merge_sections(jorb *, jorb_link_info *);
void _jorb_elf_link_just_syms(asection *, jorb_link_info *);
// A placeholder description carrying one relocation type, named "UNKNOWN".
const reloc_howto_type *_jorb_elf_placeholder_howto(jorb *, unsigned int type);
// A back end's description of a type it does not know (a damaged file's),
// also named "UNKNOWN": applied by the generic relocation path, it is a
// dangerous relocation "unsupported relocation type", never nothing.  Only
// the low eight bits of TYPE are kept.
const reloc_howto_type *_jorb_elf_unsupported_howto(unsigned int type);
jorb_reloc_status_type _jorb_elf_unsupported_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                   char **error_message);

// ---------------------------------------------------------------------------
// Output.

jorb_boolean _jorb_elf_compute_section_file_positions(jorb *, jorb_link_info *);
jorb_boolean _jorb_elf_set_section_contents(jorb *, asection *, const void *, file_ptr,
                                            jorb_size_type);
jorb_boolean _jorb_elf_write_object_contents(jorb *);
jorb_boolean _jorb_elf_write_corefile_contents(jorb *);
int _jorb_elf_sizeof_headers(jorb *, jorb_boolean relocatable);
jorb_boolean prep_headers(jorb *);
void elf_fake_sections(jorb *, asection *, void *failedp);
jorb_boolean assign_section_numbers(jorb *);
void _jorb_elf_assign_file_positions_for_relocs(jorb *);
file_ptr _jorb_elf_assign_file_position_for_section(Elf_Internal_Shdr *, file_ptr, jorb_boolean align);

// ---------------------------------------------------------------------------
// Segments, copying, printing, cores.

jorb_boolean assign_file_positions_except_relocs(jorb *);
jorb_boolean assign_file_positions_for_segments(jorb *);
jorb_boolean map_sections_to_segments(jorb *);
int elf_sort_sections(const void *, const void *);
jorb_size_type get_program_header_size(jorb *);
// After a layout with room reserved for the program headers (the
// scripts' SIZEOF_HEADERS): grows the room to what the layout's segments
// need and says whether it grew, the sections then to be laid out again.
jorb_boolean jorb_elf_reserve_program_headers(jorb *);

jorb_boolean _jorb_elf_copy_private_jorb_data(jorb *, jorb *);
jorb_boolean _jorb_elf_copy_private_section_data(jorb *, asection *, jorb *, asection *);
jorb_boolean copy_private_jorb_data(jorb *, jorb *);

jorb_boolean _jorb_elf_print_private_jorb_data(jorb *, void *);
void jorb_elf_print_symbol(jorb *, void *, asymbol *, jorb_print_symbol_type);
void _jorb_elf_sprintf_vma(jorb *, char *, jorb_vma);
void _jorb_elf_fprintf_vma(jorb *, void *, jorb_vma);
jorb_boolean _jorb_elf_set_arch_mach(jorb *, jorb_architecture, unsigned long);
long jorb_get_elf_phdr_upper_bound(jorb *);
int jorb_get_elf_phdrs(jorb *, void *phdrs);

jorb_boolean elfcore_read_notes(jorb *, file_ptr offset, jorb_size_type size);
jorb_boolean elfcore_grok_note(jorb *, Elf_Internal_Note *);
jorb_boolean elfcore_grok_netbsd_note(jorb *, Elf_Internal_Note *);
jorb_boolean elfcore_read_qnx_note(jorb *, Elf_Internal_Note *);
jorb_boolean _jorb_elfcore_make_pseudosection(jorb *, const char *name, jorb_size_type size,
                                              file_ptr filepos);
jorb_boolean elfcore_make_note_pseudosection(jorb *, const char *name, Elf_Internal_Note *);
char *_jorb_elfcore_strndup(jorb *, const char *start, std::size_t max);
char *elfcore_write_note(jorb *, char *buf, int *bufsiz, const char *name, int type,
                         const void *input, int size);
char *elfcore_write_prfpreg(jorb *, char *buf, int *bufsiz, const void *fpregs, int size);
char *elfcore_write_prxfpreg(jorb *, char *buf, int *bufsiz, const void *xfpregs, int size);
char *_jorb_elf_core_file_failing_command(jorb *);
int _jorb_elf_core_file_failing_signal(jorb *);
jorb_boolean _jorb_elf_core_file_matches_executable_p(jorb *, jorb *);

// ---------------------------------------------------------------------------
// The ELF string table with suffix merging.

struct elf_strtab_hash_entry {
  jorb_hash_entry root;
  unsigned int len;
  unsigned int refcount;
  union {
    jorb_size_type index;
    elf_strtab_hash_entry *suffix;
    elf_strtab_hash_entry *next;
  } u;
};

// An addition that waits: NAME (another table's entry) and where its index goes.
struct elf_strtab_pending {
  const jorb_hash_entry *name;
  std::uint32_t *index;
};

struct elf_strtab_hash {
  jorb_hash_table table;
  jorb_size_type size;
  jorb_size_type alloced;
  jorb_size_type sec_size;
  elf_strtab_hash_entry **array;
  jorb *owner;  // the handle whose arena holds the table, or NULL (heap)
  // Additions not made yet, in their order; every other use of the table
  // makes them first, so it reads as if they had been made at once.
  elf_strtab_pending *pending;
  std::size_t pending_count, pending_alloced;
  bool pending_failed;
};

elf_strtab_hash *_jorb_elf_strtab_init();
// A table kept in a handle's arena: it dies with the handle however the
// handle ends, and freeing it does nothing.
elf_strtab_hash *_jorb_elf_strtab_init_in(jorb *owner);
void _jorb_elf_strtab_free(elf_strtab_hash *);
jorb_size_type _jorb_elf_strtab_add(elf_strtab_hash *, const char *, jorb_boolean copy);
// Adds the symbol name NAME (another table's entry) without its version
// (from an '@' on) when the table is next used, and stores its index in
// *INDEX then (a table in an arena adds at once).  False when out of memory.
jorb_boolean _jorb_elf_strtab_add_later(elf_strtab_hash *, const jorb_hash_entry *name, std::uint32_t *index);
// Makes the additions that wait; false when one of them failed.  Needed
// before an index stored by _jorb_elf_strtab_add_later is read or moved.
jorb_boolean _jorb_elf_strtab_flush(elf_strtab_hash *);
void _jorb_elf_strtab_addref(elf_strtab_hash *, jorb_size_type);
void _jorb_elf_strtab_delref(elf_strtab_hash *, jorb_size_type);
void _jorb_elf_strtab_clear_all_refs(elf_strtab_hash *);
jorb_size_type _jorb_elf_strtab_size(elf_strtab_hash *);
jorb_size_type _jorb_elf_strtab_offset(elf_strtab_hash *, jorb_size_type);
jorb_boolean _jorb_elf_strtab_emit(jorb *, elf_strtab_hash *);
void _jorb_elf_strtab_finalize(elf_strtab_hash *);

// ---------------------------------------------------------------------------
// The generic targets.

extern const jorb_target jorb_elf32_little_generic_vec;
extern const jorb_target jorb_elf32_big_generic_vec;
extern const jorb_target jorb_elf64_little_generic_vec;
extern const jorb_target jorb_elf64_big_generic_vec;
jorb_boolean elf32_generic_link_add_symbols(jorb *, jorb_link_info *);
jorb_boolean elf64_generic_link_add_symbols(jorb *, jorb_link_info *);
void elf_generic_info_to_howto(jorb *, arelent *, Elf_Internal_Rela *);
void elf_generic_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
void elf64_generic_info_to_howto(jorb *, arelent *, Elf_Internal_Rela *);
void elf64_generic_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
