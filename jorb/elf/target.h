// The template every ELF target vector is made from.  A back end makes its
// two vectors (one per byte order) with jorb_elf_target<32 or 64>, naming its
// elf_backend_data, and replaces single slots afterwards in a constexpr
// function when it has its own operation (a relocation lookup, for example):
//
//   constexpr jorb_target make_little() {
//     jorb_target t = jorb_elf_target<32>("elf32-littlefoo", JORB_ENDIAN_LITTLE,
//                                         &foo_backend, &foo_big_vec, foo_link_add_symbols);
//     t.reloc_type_lookup = foo_reloc_type_lookup;
//     return t;
//   }
#pragma once

#include "jorb/elf/elf.h"
#include "jorb/elf/elf-link.h"
#include "jorb/link.h"

namespace jorb_elf_detail {

// Fills in a whole ELF target vector as a compile-time constant from a class width, a byte order
// and a back end. Routines that exist once per ELF class are picked through a traits template
// declared without a body here and specialised for 32 and 64, so another width does not compile.
// The builder starts from a value-initialised vector and assigns its slots group by group. Order
// matters in it: the header accessors copy the data accessors, and the ELF link slots are assigned
// after a helper has had its turn at the vector, so the later assignment wins.
template <int N>
struct class_routines;

template <>
struct class_routines<32> {
  // The auto members take the exact pointer type of each routine, so a routine whose signature
  // differs from its slot is rejected where the builder assigns it.
  static constexpr auto object_p = jorb_elf32_object_p;
  static constexpr auto core_file_p = jorb_elf32_core_file_p;
  static constexpr auto failing_command = jorb_elf32_core_file_failing_command;
  static constexpr auto failing_signal = jorb_elf32_core_file_failing_signal;
  static constexpr auto matches = jorb_elf32_core_file_matches_executable_p;
  static constexpr auto gc_sections = _jorb_elf32_gc_sections;
};

// The member names must match those of the 32-bit specialisation, because the builder reads both
// through the same R:: names. A routine the builder starts to use has to be added to both.
template <>
struct class_routines<64> {
  static constexpr auto object_p = jorb_elf64_object_p;
  static constexpr auto core_file_p = jorb_elf64_core_file_p;
  static constexpr auto failing_command = jorb_elf64_core_file_failing_command;
  static constexpr auto failing_signal = jorb_elf64_core_file_failing_signal;
  static constexpr auto matches = jorb_elf64_core_file_matches_executable_p;
  static constexpr auto gc_sections = _jorb_elf64_gc_sections;
};

}  // namespace jorb_elf_detail

// The backend and alternative pointers are stored as given, so what they point to must live as
// long as the vector. A null link_add_symbols is allowed and selects the ELF linker's own slot.
template <int N>
constexpr jorb_target jorb_elf_target(const char *name, jorb_endian order,
                                      const elf_backend_data *backend,
                                      const jorb_target *alternative,
                                      jorb_boolean (*link_add_symbols)(jorb *, jorb_link_info *)) {
  using R = jorb_elf_detail::class_routines<N>;
  // Any order other than JORB_ENDIAN_BIG gets the little-endian accessors, while byteorder still
  // records the value passed in.
  const bool big = order == JORB_ENDIAN_BIG;
  // The braces matter: a slot that nothing below assigns is value-initialised instead of
  // indeterminate, and before C++20 a constexpr function may not hold an uninitialised variable.
  jorb_target t{};
  t.name = name;
  t.flavour = jorb_target_elf_flavour;
  t.byteorder = order;
  t.header_byteorder = order;
  // The object copier in the tests masks an input's file flags with this set, so a flag left out
  // here is dropped from its copies.
  t.object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | DYNAMIC |
                   WP_TEXT | D_PAGED;
  t.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE |
                    SEC_DATA | SEC_ARCH_BIT_0 | SEC_DEBUGGING | SEC_EXCLUDE | SEC_SORT_ENTRIES |
                    SEC_SMALL_DATA | SEC_MERGE | SEC_STRINGS | SEC_GROUP;
  t.symbol_leading_char = 0;
  t.ar_pad_char = '/';
  // The name field of an archive member header has 16 bytes and a name in it ends with '/', which
  // leaves 15 for the name itself.
  t.ar_max_namelen = 15;

  // The getb and putb routines take the most significant byte first, the getl and putl ones the
  // least. The bytes 12 34 read as 0x1234 through the first kind and 0x3412 through the second.
  t.jorb_getx64 = big ? jorb_getb64 : jorb_getl64;
  t.jorb_getx_signed_64 = big ? jorb_getb_signed_64 : jorb_getl_signed_64;
  t.jorb_putx64 = big ? jorb_putb64 : jorb_putl64;
  t.jorb_getx32 = big ? jorb_getb32 : jorb_getl32;
  t.jorb_getx_signed_32 = big ? jorb_getb_signed_32 : jorb_getl_signed_32;
  t.jorb_putx32 = big ? jorb_putb32 : jorb_putl32;
  t.jorb_getx16 = big ? jorb_getb16 : jorb_getl16;
  t.jorb_getx_signed_16 = big ? jorb_getb_signed_16 : jorb_getl_signed_16;
  t.jorb_putx16 = big ? jorb_putb16 : jorb_putl16;
  // These copies must follow the assignments above or they would pick up empty slots. They are
  // copies, not links: a back end that later replaces a data accessor leaves the header accessor
  // of that width unchanged.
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
  t._jorb_check_format[jorb_object] = R::object_p;
  t._jorb_check_format[jorb_core] = R::core_file_p;
  t._jorb_set_format[jorb_unknown] = jorb_false<jorb *>;
  t._jorb_set_format[jorb_object] = jorb_elf_mkobject;
  t._jorb_set_format[jorb_core] = jorb_elf_mkcorefile;
  t._jorb_write_contents[jorb_unknown] = jorb_false<jorb *>;
  t._jorb_write_contents[jorb_object] = _jorb_elf_write_object_contents;
  t._jorb_write_contents[jorb_core] = _jorb_elf_write_corefile_contents;

  t._close_and_cleanup = _jorb_elf_close_and_cleanup;
  t._jorb_free_cached_info = jorb_true<jorb *>;
  t._new_section_hook = _jorb_elf_new_section_hook;
  t._jorb_get_section_contents = _jorb_generic_get_section_contents;
  t._jorb_get_section_contents_in_window = _jorb_generic_get_section_contents_in_window;
  t._jorb_copy_private_jorb_data = _jorb_elf_copy_private_jorb_data;
  // The template arguments spell out the slot's parameter types, since a function pointer has to
  // match its slot exactly: two handles here, a handle and a flagword for the private flags.
  t._jorb_merge_private_jorb_data = jorb_true<jorb *, jorb *>;
  t._jorb_copy_private_section_data = _jorb_elf_copy_private_section_data;
  t._jorb_copy_private_symbol_data = _jorb_elf_copy_private_symbol_data;
  t._jorb_set_private_flags = jorb_true<jorb *, flagword>;
  t._jorb_print_private_jorb_data = _jorb_elf_print_private_jorb_data;

  t._core_file_failing_command = R::failing_command;
  t._core_file_failing_signal = R::failing_signal;
  t._core_file_matches_executable_p = R::matches;

  // ELF archives carry a "/" symbol map and a "//" long-name table.
  jorb_set_coff_archive_slots(t);

  t._jorb_get_symtab_upper_bound = _jorb_elf_get_symtab_upper_bound;
  t._jorb_canonicalize_symtab = _jorb_elf_get_symtab;
  t._jorb_make_empty_symbol = _jorb_elf_make_empty_symbol;
  t._jorb_print_symbol = jorb_elf_print_symbol;
  t._jorb_get_symbol_info = _jorb_elf_get_symbol_info;
  t._jorb_is_local_label_name = _jorb_elf_is_local_label_name;
  t._get_lineno = _jorb_elf_get_lineno;
  t._jorb_find_nearest_line = _jorb_elf_find_nearest_line;
  t._jorb_make_debug_symbol = jorb_nullvoidptr<asymbol, jorb *, void *, unsigned long>;
  t._read_minisymbols = _jorb_generic_read_minisymbols;
  t._minisymbol_to_symbol = _jorb_generic_minisymbol_to_symbol;

  t._get_reloc_upper_bound = _jorb_elf_get_reloc_upper_bound;
  t._jorb_canonicalize_reloc = _jorb_elf_canonicalize_reloc;
  t.reloc_type_lookup = jorb_default_reloc_type_lookup;

  t._jorb_set_arch_mach = _jorb_elf_set_arch_mach;
  t._jorb_set_section_contents = _jorb_elf_set_section_contents;
  t._jorb_sizeof_headers = _jorb_elf_sizeof_headers;

  t._jorb_get_relocated_section_contents = jorb_generic_get_relocated_section_contents;
  t._jorb_relax_section = jorb_generic_relax_section;
  // A back end that relocates sections itself links through the ELF
  // linker; the others through the generic link hash table and final link,
  // with the back end's routine for adding an input's symbols.  The slots
  // ask the back end at run time.
  jorb_generic_link_slots(t);
  // These assignments must stay after the generic helper. Creation and release are replaced as a
  // pair, so a table is released by the counterpart of the routine that made it.
  t._jorb_link_hash_table_create = elf_link_slot_hash_table_create;
  t._jorb_link_hash_table_free = elf_link_slot_hash_table_free;
  t._jorb_link_add_symbols = link_add_symbols != nullptr ? link_add_symbols : elf_link_slot_add_symbols;
  t._jorb_final_link = elf_link_slot_final_link;
  t._jorb_link_just_syms = _jorb_elf_link_just_syms;
  // Collection does nothing in a link whose table the generic linker made.
  t._jorb_gc_sections = R::gc_sections;
  t._jorb_merge_sections = _jorb_elf_merge_sections;
  t._jorb_discard_group = jorb_elf_discard_group;

  // Callers use these in pairs: the bound gives the size in bytes of the pointer array to
  // allocate, and the canonicalize routine then fills it.
  t._jorb_get_dynamic_symtab_upper_bound = _jorb_elf_get_dynamic_symtab_upper_bound;
  t._jorb_canonicalize_dynamic_symtab = _jorb_elf_canonicalize_dynamic_symtab;
  t._jorb_get_dynamic_reloc_upper_bound = _jorb_elf_get_dynamic_reloc_upper_bound;
  t._jorb_canonicalize_dynamic_reloc = _jorb_elf_canonicalize_dynamic_reloc;

  // Only the address is kept, so two vectors can name each other although one of them is defined
  // later.
  t.alternative_target = alternative;
  t.backend_data = backend;
  return t;
}
