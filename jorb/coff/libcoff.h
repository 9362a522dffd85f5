// Private to the COFF layer and its target back ends: the per-handle and
// per-section data, the back-end record through which a target supplies its
// record sizes, swaps and hooks, the generic COFF operations, and the
// template every COFF target vector is made from.
//
// A back end makes its record from jorb_coff_std_backend() (the standard
// swaps and sizes), replaces the slots it has its own hooks for, and makes
// its vector with jorb_coff_target:
//
//   constexpr jorb_coff_backend_data foo_backend = [] {
//     jorb_coff_backend_data b = jorb_coff_std_backend();
//     b._jorb_coff_bad_format_hook = foo_bad_format_hook;
//     ...
//     return b;
//   }();
//   constinit const jorb_target foo_vec = jorb_coff_target("coff-foo", JORB_ENDIAN_BIG, &foo_backend);
#pragma once

#include "jorb/archive.h"
#include "jorb/coff/coff.h"
#include "jorb/libjorb.h"
#include "jorb/link.h"

#include <cstdio>

struct coff_link_hash_entry;
struct coff_final_link_info;
struct coff_line_file_index;

// ---------------------------------------------------------------------------
// Per-handle and per-section data.

struct coff_tdata {
  coff_symbol_type *symbols;        // one record per symbol entry, in file order
  unsigned int *conversion_table;   // raw index -> record index (COFF_NO_RECORD for aux entries)
  int conv_table_size;
  file_ptr sym_filepos;
  combined_entry_type *raw_syments;  // the normalised table
  long raw_syment_count;
  file_ptr relocbase;
  unsigned int local_n_btmask;
  unsigned int local_n_btshft;
  unsigned int local_n_tmask;
  unsigned int local_n_tshift;
  unsigned int local_symesz;
  unsigned int local_auxesz;
  unsigned int local_linesz;
  jorb_byte *external_syms;  // the raw table as read
  jorb_boolean keep_syms;
  char *strings;  // the string table as read, its size word first
  jorb_size_type strings_size;
  jorb_boolean keep_strings;
  jorb_boolean strings_written;
  jorb_boolean pe;
  coff_link_hash_entry **sym_hashes;
  int *local_toc_sym_map;
  jorb_link_info *link_info;
  void *line_info;              // the stabs lookup's state
  void *dwarf2_find_line_info;  // the DWARF 2 lookup's state
  long timestamp;
  flagword flags;
  // Sections by their 1-based number in the file, made on first use.
  asection **sections_by_index;
  unsigned int sections_by_index_count;
  // File names of the C_FILE chain by section and address, made on first use.
  coff_line_file_index *file_index;
};

inline constexpr unsigned int COFF_NO_RECORD = ~0u;

struct coff_section_tdata {
  internal_reloc *relocs;
  jorb_boolean keep_relocs;
  jorb_byte *contents;
  jorb_boolean keep_contents;
  jorb_vma offset;
  unsigned int i;
  const char *function;
  int line_base;
  void *stab_info;
  void *tdata;
};

inline coff_tdata *coff_data(const jorb *ajorb) { return static_cast<coff_tdata *>(ajorb->tdata); }
inline coff_section_tdata *coff_section_data(const asection *sec) {
  return static_cast<coff_section_tdata *>(sec->used_by_jorb);
}
inline coff_symbol_type *coffsymbol(asymbol *symbol) { return reinterpret_cast<coff_symbol_type *>(symbol); }

// Whether the handle is of the COFF family (COFF or XCOFF flavour).
inline bool jorb_family_coff(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_coff_flavour ||
         ajorb->xvec->flavour == jorb_target_xcoff_flavour;
}

// ---------------------------------------------------------------------------
// The back-end record.

enum coff_symbol_classification {
  COFF_SYMBOL_GLOBAL = 0,
  COFF_SYMBOL_COMMON = 1,
  COFF_SYMBOL_UNDEFINED = 2,
  COFF_SYMBOL_LOCAL = 3,
  COFF_SYMBOL_PE_SECTION = 4
};

using coff_swap_in_fn = void (*)(jorb *, const void *ext, void *in);
using coff_swap_out_fn = unsigned int (*)(jorb *, const void *in, void *ext);

struct jorb_coff_backend_data {
  void (*_jorb_coff_swap_aux_in)(jorb *, const void *ext, int type, int sclass, int indx, int numaux,
                                 void *in);                                        // 0
  coff_swap_in_fn _jorb_coff_swap_sym_in;                                          // 1
  coff_swap_in_fn _jorb_coff_swap_lineno_in;                                       // 2
  unsigned int (*_jorb_coff_swap_aux_out)(jorb *, const void *in, int type, int sclass, int indx,
                                          int numaux, void *ext);                  // 3
  coff_swap_out_fn _jorb_coff_swap_sym_out;                                        // 4
  coff_swap_out_fn _jorb_coff_swap_lineno_out;                                     // 5
  coff_swap_out_fn _jorb_coff_swap_reloc_out;                                      // 6
  coff_swap_out_fn _jorb_coff_swap_filehdr_out;                                    // 7
  coff_swap_out_fn _jorb_coff_swap_aouthdr_out;                                    // 8
  coff_swap_out_fn _jorb_coff_swap_scnhdr_out;                                     // 9
  unsigned int _jorb_filhsz;                                                       // 10
  unsigned int _jorb_aoutsz;                                                       // 11
  unsigned int _jorb_scnhsz;                                                       // 12
  unsigned int _jorb_symesz;                                                       // 13
  unsigned int _jorb_auxesz;                                                       // 14
  unsigned int _jorb_relsz;                                                        // 15
  unsigned int _jorb_linesz;                                                       // 16
  unsigned int _jorb_filnmlen;                                                     // 17
  jorb_boolean _jorb_coff_long_filenames;                                          // 18
  jorb_boolean _jorb_coff_long_section_names;                                      // 19
  unsigned int _jorb_coff_default_section_alignment_power;                         // 20
  jorb_boolean _jorb_coff_force_symnames_in_strings;                               // 21
  unsigned int _jorb_coff_debug_string_prefix_length;                              // 22
  coff_swap_in_fn _jorb_coff_swap_filehdr_in;                                      // 23
  coff_swap_in_fn _jorb_coff_swap_aouthdr_in;                                      // 24
  coff_swap_in_fn _jorb_coff_swap_scnhdr_in;                                       // 25
  coff_swap_in_fn _jorb_coff_swap_reloc_in;                                        // 26
  jorb_boolean (*_jorb_coff_bad_format_hook)(jorb *, const void *filehdr);         // 27
  jorb_boolean (*_jorb_coff_set_arch_mach_hook)(jorb *, const void *filehdr);      // 28
  void *(*_jorb_coff_mkobject_hook)(jorb *, const void *filehdr, const void *aouthdr);  // 29
  jorb_boolean (*_jorb_styp_to_sec_flags_hook)(jorb *, const void *scnhdr, const char *name,
                                               asection *, flagword *);            // 30
  void (*_jorb_set_alignment_hook)(jorb *, asection *, const void *scnhdr);         // 31
  jorb_boolean (*_jorb_coff_slurp_symbol_table)(jorb *);                           // 32
  jorb_boolean (*_jorb_coff_symname_in_debug)(jorb *, const internal_syment *);    // 33
  jorb_boolean (*_jorb_coff_pointerize_aux_hook)(jorb *, combined_entry_type *table,
                                                 combined_entry_type *symbol, unsigned int indaux,
                                                 combined_entry_type *aux);        // 34
  jorb_boolean (*_jorb_coff_print_aux)(jorb *, std::FILE *, combined_entry_type *table,
                                       combined_entry_type *symbol, combined_entry_type *aux,
                                       unsigned int indaux);                       // 35
  void (*_jorb_coff_reloc16_extra_cases)(jorb *, jorb_link_info *, jorb_link_order *, arelent *,
                                         jorb_byte *, unsigned int *, unsigned int *);  // 36
  int (*_jorb_coff_reloc16_estimate)(jorb *, asection *, arelent *, unsigned int,
                                     jorb_link_info *);                            // 37
  coff_symbol_classification (*_jorb_coff_classify_symbol)(jorb *, internal_syment *);  // 38
  jorb_boolean (*_jorb_coff_compute_section_file_positions)(jorb *);               // 39
  jorb_boolean (*_jorb_coff_start_final_link)(jorb *, jorb_link_info *);           // 40
  jorb_boolean (*_jorb_coff_relocate_section)(jorb *, jorb_link_info *, jorb *, asection *,
                                              jorb_byte *, internal_reloc *, internal_syment *,
                                              asection **);                        // 41
  const reloc_howto_type *(*_jorb_coff_rtype_to_howto)(jorb *, asection *, internal_reloc *,
                                                      coff_link_hash_entry *, internal_syment *,
                                                      jorb_vma *);                 // 42
  jorb_boolean (*_jorb_coff_adjust_symndx)(jorb *, jorb_link_info *, jorb *, asection *,
                                           internal_reloc *, jorb_boolean *);      // 43
  jorb_boolean (*_jorb_coff_link_add_one_symbol)(jorb_link_info *, jorb *, const char *, flagword,
                                                 asection *, jorb_vma, const char *, jorb_boolean,
                                                 jorb_boolean, jorb_link_hash_entry **);  // 44
  jorb_boolean (*_jorb_coff_link_output_has_begun)(jorb *, coff_final_link_info *);  // 45
  jorb_boolean (*_jorb_coff_final_link_postscript)(jorb *, coff_final_link_info *);  // 46

  // The target's own pieces of the generic reader and writer.
  // The magic number and extra header flags of the handle's architecture;
  // false when the architecture has no COFF form.
  jorb_boolean (*_jorb_coff_set_flags)(jorb *, unsigned int *magic, unsigned int *flags);  // 47
  // Gives a relocation read from the file its description and addend; the
  // symbol (and its record of this handle, when it has one) are already
  // chosen.  False (with the error set) rejects the whole table.
  jorb_boolean (*_jorb_coff_reloc_in)(jorb *, asection *, const internal_reloc *, asymbol *symbol,
                                      coff_symbol_type *record, arelent *);        // 48
  // The relocation type written for a description.
  unsigned int (*_jorb_coff_reloc_type_out)(jorb *, const reloc_howto_type *);     // 49
};

inline const jorb_coff_backend_data *coff_backend_info(const jorb *ajorb) {
  return static_cast<const jorb_coff_backend_data *>(ajorb->xvec->backend_data);
}

// ---------------------------------------------------------------------------
// The COFF linker: a link whose output is COFF copies the native symbol
// tables, line numbers and relocations of its COFF inputs.

struct coff_link_hash_entry {
  jorb_link_hash_entry root;
  // Index in the output symbol table: -1 not yet written, -2 to be
  // written because a relocation refers to it.
  long indx;
  unsigned short type;
  unsigned char sclass;
  signed char numaux;
  // The input whose aux entries are kept, and those entries.
  jorb *auxjorb;
  internal_auxent *aux;
  unsigned short coff_link_hash_flags;
};

inline constexpr unsigned short COFF_LINK_HASH_PE_SECTION_SYMBOL = 0x1;

struct coff_link_hash_table {
  jorb_link_hash_table root;
  void *stab_info;
};

inline coff_link_hash_table *coff_hash_table(jorb_link_info *info) {
  return reinterpret_cast<coff_link_hash_table *>(info->hash);
}

// One output section's relocations in a relocatable link, and the entries
// of those whose symbol index is known only after the global symbols.
struct coff_link_section_info {
  internal_reloc *relocs;
  coff_link_hash_entry **rel_hashes;
};

// Tag merging: structure, union and enumeration definitions of one name.
struct coff_debug_merge_element {
  coff_debug_merge_element *next;
  const char *name;
  unsigned int type;
  long tagndx;
};

struct coff_debug_merge_type {
  coff_debug_merge_type *next;
  int sclass;
  long indx;
  coff_debug_merge_element *elements;
};

struct coff_debug_merge_hash_entry {
  jorb_hash_entry root;
  coff_debug_merge_type *types;
};

struct coff_final_link_info {
  jorb_link_info *info;
  jorb *output_jorb;
  jorb_boolean failed;
  jorb_boolean global_to_static;
  jorb_strtab_hash *strtab;
  coff_link_section_info *section_info;
  long last_file_index;
  internal_syment last_file;
  long last_bf_index;
  internal_auxent last_bf;
  jorb_hash_table debug_merge;
  jorb_boolean debug_merge_live;
  internal_syment *internal_syms;
  asection **sec_ptrs;
  long *sym_indices;
  jorb_byte *outsyms;
  jorb_byte *linenos;
  jorb_byte *contents;
  jorb_byte *external_relocs;
  internal_reloc *internal_relocs;
};

jorb_hash_entry *_jorb_coff_link_hash_newfunc(jorb_hash_entry *, jorb_hash_table *, const char *);
jorb_boolean _jorb_coff_link_hash_table_init(coff_link_hash_table *, jorb *, jorb_hash_newfunc_type);
jorb_link_hash_table *_jorb_coff_link_hash_table_create(jorb *);
jorb_hash_entry *_jorb_coff_debug_merge_hash_newfunc(jorb_hash_entry *, jorb_hash_table *, const char *);
jorb_boolean _jorb_coff_link_add_symbols(jorb *, jorb_link_info *);
jorb_boolean _jorb_coff_final_link(jorb *, jorb_link_info *);
jorb_boolean _jorb_coff_write_global_sym(jorb_link_hash_entry *, void *finfo);
jorb_boolean _jorb_coff_write_task_globals(jorb_link_hash_entry *, void *finfo);
jorb_boolean _jorb_coff_reloc_link_order(jorb *, coff_final_link_info *, asection *, jorb_link_order *);
jorb_boolean _jorb_coff_link_input_jorb(coff_final_link_info *, jorb *input);
jorb_boolean _jorb_coff_generic_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *,
                                                 jorb_byte *contents, internal_reloc *relocs,
                                                 internal_syment *syms, asection **sections);
jorb_boolean coff_link_output_has_begun(jorb *, coff_final_link_info *);
jorb_boolean coff_final_link_postscript(jorb *, coff_final_link_info *);

// ---------------------------------------------------------------------------
// Record swapping.

void coff_swap_filehdr_in(jorb *, const void *, void *);
unsigned int coff_swap_filehdr_out(jorb *, const void *, void *);
void coff_swap_aouthdr_in(jorb *, const void *, void *);
unsigned int coff_swap_aouthdr_out(jorb *, const void *, void *);
void coff_swap_scnhdr_in(jorb *, const void *, void *);
unsigned int coff_swap_scnhdr_out(jorb *, const void *, void *);
void coff_swap_sym_in(jorb *, const void *, void *);
unsigned int coff_swap_sym_out(jorb *, const void *, void *);
void coff_swap_aux_in(jorb *, const void *, int type, int sclass, int indx, int numaux, void *);
unsigned int coff_swap_aux_out(jorb *, const void *, int type, int sclass, int indx, int numaux,
                               void *);
void coff_swap_lineno_in(jorb *, const void *, void *);
unsigned int coff_swap_lineno_out(jorb *, const void *, void *);
void coff_swap_reloc_in(jorb *, const void *, void *);
unsigned int coff_swap_reloc_out(jorb *, const void *, void *);

// ---------------------------------------------------------------------------
// Reading.

const jorb_target *coff_object_p(jorb *);
const jorb_target *coff_real_object_p(jorb *, unsigned int nscns, internal_filehdr *,
                                      internal_aouthdr *);
jorb_boolean coff_mkobject(jorb *);
void *coff_mkobject_hook(jorb *, const void *filehdr, const void *aouthdr);
jorb_boolean coff_new_section_hook(jorb *, asection *);
jorb_boolean styp_to_sec_flags(jorb *, const void *scnhdr, const char *name, asection *, flagword *);
asection *coff_section_from_jorb_index(jorb *, int index);
int coff_sizeof_headers(jorb *, jorb_boolean relocatable);
void coff_set_alignment_hook_none(jorb *, asection *, const void *);

jorb_boolean _jorb_coff_get_external_symbols(jorb *);
const char *_jorb_coff_read_string_table(jorb *);
jorb_boolean _jorb_coff_free_symbols(jorb *);
combined_entry_type *coff_get_normalized_symtab(jorb *);
char *copy_name(jorb *, const char *name, std::size_t maxlen);
jorb_boolean coff_slurp_symbol_table(jorb *);
coff_symbol_classification coff_classify_symbol(jorb *, internal_syment *);
const char *_jorb_coff_internal_syment_name(jorb *, const internal_syment *, char *buf);
long coff_get_symtab_upper_bound(jorb *);
long coff_get_symtab(jorb *, asymbol **);
asymbol *coff_make_empty_symbol(jorb *);

// The index of an entry of the handle's normalised table, or -1.
long coff_entry_index(jorb *, const combined_entry_type *);

// ---------------------------------------------------------------------------
// Relocations, line numbers and symbol queries.

jorb_boolean coff_slurp_reloc_table(jorb *, asection *, asymbol **);
long coff_canonicalize_reloc(jorb *, asection *, arelent **, asymbol **);
long coff_get_reloc_upper_bound(jorb *, asection *);
internal_reloc *_jorb_coff_read_internal_relocs(jorb *, asection *, jorb_boolean cache,
                                                jorb_byte *external_relocs,
                                                jorb_boolean require_internal,
                                                internal_reloc *internal_relocs);
jorb_boolean coff_slurp_line_table(jorb *, asection *);
alent *coff_get_lineno(jorb *, asymbol *);
jorb_boolean coff_find_nearest_line(jorb *, asection *, asymbol **, jorb_vma, const char **,
                                    const char **, unsigned int *);
void coff_print_symbol(jorb *, void *, asymbol *, jorb_print_symbol_type);
void coff_get_symbol_info(jorb *, asymbol *, symbol_info *);
asymbol *coff_jorb_make_debug_symbol(jorb *, void *, unsigned long);
jorb_boolean _jorb_coff_is_local_label_name(jorb *, const char *);
jorb_boolean coff_print_aux(jorb *, std::FILE *, combined_entry_type *, combined_entry_type *,
                            combined_entry_type *, unsigned int);
void dummy_reloc16_extra_cases(jorb *, jorb_link_info *, jorb_link_order *, arelent *, jorb_byte *,
                               unsigned int *, unsigned int *);
int dummy_reloc16_estimate(jorb *, asection *, arelent *, unsigned int, jorb_link_info *);

// ---------------------------------------------------------------------------
// Writing.

jorb_boolean coff_compute_section_file_positions(jorb *);
jorb_boolean coff_set_section_contents(jorb *, asection *, const void *, file_ptr, jorb_size_type);
jorb_boolean coff_write_object_contents(jorb *);
jorb_boolean coff_set_arch_mach(jorb *, jorb_architecture, unsigned long);
long sec_to_styp_flags(const char *name, flagword flags);
unsigned int coff_count_linenumbers(jorb *);
void fixup_symbol_value(jorb *, coff_symbol_type *, internal_syment *);
jorb_boolean coff_renumber_symbols(jorb *, int *first_undef);
void coff_mangle_symbols(jorb *);
jorb_boolean coff_write_symbols(jorb *);
jorb_boolean coff_write_linenumbers(jorb *);
jorb_boolean coff_write_relocs(jorb *, int first_undef);

// ---------------------------------------------------------------------------
// Hooks of the standard record that most targets keep.

jorb_boolean coff_symname_in_debug_none(jorb *, const internal_syment *);
unsigned int coff_reloc_type_from_howto(jorb *, const reloc_howto_type *);
// The standard record: the swaps and record sizes of plain COFF and the
// generic reader and writer hooks.  The target hooks stay empty: every back
// end sets its magic test, architecture, flags and relocation slots.
constexpr jorb_coff_backend_data jorb_coff_std_backend() {
  jorb_coff_backend_data b{};
  b._jorb_coff_swap_aux_in = coff_swap_aux_in;
  b._jorb_coff_swap_sym_in = coff_swap_sym_in;
  b._jorb_coff_swap_lineno_in = coff_swap_lineno_in;
  b._jorb_coff_swap_aux_out = coff_swap_aux_out;
  b._jorb_coff_swap_sym_out = coff_swap_sym_out;
  b._jorb_coff_swap_lineno_out = coff_swap_lineno_out;
  b._jorb_coff_swap_reloc_out = coff_swap_reloc_out;
  b._jorb_coff_swap_filehdr_out = coff_swap_filehdr_out;
  b._jorb_coff_swap_aouthdr_out = coff_swap_aouthdr_out;
  b._jorb_coff_swap_scnhdr_out = coff_swap_scnhdr_out;
  b._jorb_filhsz = 20;
  b._jorb_aoutsz = 28;
  b._jorb_scnhsz = 40;
  b._jorb_symesz = 18;
  b._jorb_auxesz = 18;
  b._jorb_relsz = 10;
  b._jorb_linesz = 6;
  b._jorb_filnmlen = FILNMLEN;
  b._jorb_coff_long_filenames = false;
  b._jorb_coff_long_section_names = false;
  b._jorb_coff_default_section_alignment_power = 2;
  b._jorb_coff_force_symnames_in_strings = false;
  b._jorb_coff_debug_string_prefix_length = 2;
  b._jorb_coff_swap_filehdr_in = coff_swap_filehdr_in;
  b._jorb_coff_swap_aouthdr_in = coff_swap_aouthdr_in;
  b._jorb_coff_swap_scnhdr_in = coff_swap_scnhdr_in;
  b._jorb_coff_swap_reloc_in = coff_swap_reloc_in;
  b._jorb_coff_mkobject_hook = coff_mkobject_hook;
  b._jorb_styp_to_sec_flags_hook = styp_to_sec_flags;
  b._jorb_set_alignment_hook = coff_set_alignment_hook_none;
  b._jorb_coff_slurp_symbol_table = coff_slurp_symbol_table;
  b._jorb_coff_symname_in_debug = coff_symname_in_debug_none;
  b._jorb_coff_pointerize_aux_hook = nullptr;
  b._jorb_coff_print_aux = coff_print_aux;
  b._jorb_coff_reloc16_extra_cases = dummy_reloc16_extra_cases;
  b._jorb_coff_reloc16_estimate = dummy_reloc16_estimate;
  b._jorb_coff_classify_symbol = coff_classify_symbol;
  b._jorb_coff_compute_section_file_positions = coff_compute_section_file_positions;
  b._jorb_coff_relocate_section = _jorb_coff_generic_relocate_section;
  b._jorb_coff_link_add_one_symbol = _jorb_generic_link_add_one_symbol;
  b._jorb_coff_link_output_has_begun = coff_link_output_has_begun;
  b._jorb_coff_final_link_postscript = coff_final_link_postscript;
  b._jorb_coff_reloc_type_out = coff_reloc_type_from_howto;
  return b;
}

// A COFF vector over a back-end record, linking through the COFF linker.
constexpr jorb_target jorb_coff_target(const char *name, jorb_endian order,
                                       const jorb_coff_backend_data *backend) {
  const bool big = order == JORB_ENDIAN_BIG;
  jorb_target t{};
  t.name = name;
  t.flavour = jorb_target_coff_flavour;
  t.byteorder = order;
  t.header_byteorder = order;
  t.object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_DATA;
  t.symbol_leading_char = 0;
  t.ar_pad_char = '/';
  t.ar_max_namelen = 15;

  t.jorb_getx64 = big ? jorb_getb64 : jorb_getl64;
  t.jorb_getx_signed_64 = big ? jorb_getb_signed_64 : jorb_getl_signed_64;
  t.jorb_putx64 = big ? jorb_putb64 : jorb_putl64;
  t.jorb_getx32 = big ? jorb_getb32 : jorb_getl32;
  t.jorb_getx_signed_32 = big ? jorb_getb_signed_32 : jorb_getl_signed_32;
  t.jorb_putx32 = big ? jorb_putb32 : jorb_putl32;
  t.jorb_getx16 = big ? jorb_getb16 : jorb_getl16;
  t.jorb_getx_signed_16 = big ? jorb_getb_signed_16 : jorb_getl_signed_16;
  t.jorb_putx16 = big ? jorb_putb16 : jorb_putl16;
  t.jorb_h_getx64 = t.jorb_getx64;
  t.jorb_h_getx_signed_64 = t.jorb_getx_signed_64;
  t.jorb_h_putx64 = t.jorb_putx64;
  t.jorb_h_getx32 = t.jorb_getx32;
  t.jorb_h_getx_signed_32 = t.jorb_getx_signed_32;
  t.jorb_h_putx32 = t.jorb_putx32;
  t.jorb_h_getx16 = t.jorb_getx16;
  t.jorb_h_getx_signed_16 = t.jorb_getx_signed_16;
  t.jorb_h_putx16 = t.jorb_putx16;

  t._jorb_check_format[jorb_unknown] = _jorb_dummy_target;
  t._jorb_check_format[jorb_object] = coff_object_p;
  t._jorb_check_format[jorb_core] = coff_object_p;
  t._jorb_set_format[jorb_unknown] = jorb_false<jorb *>;
  t._jorb_set_format[jorb_object] = coff_mkobject;
  t._jorb_set_format[jorb_core] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_unknown] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_object] = coff_write_object_contents;
  t._jorb_write_contents[jorb_core] = jorb_false<jorb *>;
  jorb_set_coff_archive_slots(t);

  t._close_and_cleanup = jorb_true<jorb *>;
  t._jorb_free_cached_info = jorb_true<jorb *>;
  t._new_section_hook = coff_new_section_hook;
  t._jorb_get_section_contents = _jorb_generic_get_section_contents;
  t._jorb_get_section_contents_in_window = _jorb_generic_get_section_contents_in_window;
  t._jorb_copy_private_jorb_data = jorb_true<jorb *, jorb *>;
  t._jorb_merge_private_jorb_data = jorb_true<jorb *, jorb *>;
  t._jorb_copy_private_section_data = jorb_true<jorb *, asection *, jorb *, asection *>;
  t._jorb_copy_private_symbol_data = jorb_true<jorb *, asymbol *, jorb *, asymbol *>;
  t._jorb_set_private_flags = jorb_true<jorb *, flagword>;
  t._jorb_print_private_jorb_data = jorb_true<jorb *, void *>;

  t._core_file_failing_command = _jorb_nocore_core_file_failing_command;
  t._core_file_failing_signal = _jorb_nocore_core_file_failing_signal;
  t._core_file_matches_executable_p = _jorb_nocore_core_file_matches_executable_p;

  t._jorb_get_symtab_upper_bound = coff_get_symtab_upper_bound;
  t._jorb_canonicalize_symtab = coff_get_symtab;
  t._jorb_make_empty_symbol = coff_make_empty_symbol;
  t._jorb_print_symbol = coff_print_symbol;
  t._jorb_get_symbol_info = coff_get_symbol_info;
  t._jorb_is_local_label_name = _jorb_coff_is_local_label_name;
  t._get_lineno = coff_get_lineno;
  t._jorb_find_nearest_line = coff_find_nearest_line;
  t._jorb_make_debug_symbol = coff_jorb_make_debug_symbol;
  t._read_minisymbols = _jorb_generic_read_minisymbols;
  t._minisymbol_to_symbol = _jorb_generic_minisymbol_to_symbol;

  t._get_reloc_upper_bound = coff_get_reloc_upper_bound;
  t._jorb_canonicalize_reloc = coff_canonicalize_reloc;
  t.reloc_type_lookup = jorb_default_reloc_type_lookup;

  t._jorb_set_arch_mach = coff_set_arch_mach;
  t._jorb_set_section_contents = coff_set_section_contents;
  t._jorb_sizeof_headers = coff_sizeof_headers;

  t._jorb_get_relocated_section_contents = jorb_generic_get_relocated_section_contents;
  t._jorb_relax_section = jorb_generic_relax_section;
  t._jorb_link_hash_table_create = _jorb_coff_link_hash_table_create;
  t._jorb_link_hash_table_free = _jorb_generic_link_hash_table_free;
  t._jorb_link_add_symbols = _jorb_coff_link_add_symbols;
  t._jorb_link_just_syms = _jorb_generic_link_just_syms;
  t._jorb_final_link = _jorb_coff_final_link;
  t._jorb_link_split_section = _jorb_generic_link_split_section;
  t._jorb_gc_sections = jorb_generic_gc_sections;
  t._jorb_merge_sections = jorb_generic_merge_sections;
  t._jorb_discard_group = jorb_generic_discard_group;

  t._jorb_get_dynamic_symtab_upper_bound = _jorb_n1<jorb *>;
  t._jorb_canonicalize_dynamic_symtab = _jorb_n1<jorb *, asymbol **>;
  t._jorb_get_dynamic_reloc_upper_bound = _jorb_n1<jorb *>;
  t._jorb_canonicalize_dynamic_reloc = _jorb_n1<jorb *, arelent **, asymbol **>;

  t.alternative_target = nullptr;
  t.backend_data = backend;
  return t;
}
