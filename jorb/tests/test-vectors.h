// A small object format of our own, in both byte orders, with the test
// programs' vector list: enough to drive recognition, sections, symbols and
// writing through the real library code without any real format.
//
// Layout (header fields in the vector's header byte order):
//   0  "TOBJ"            4  section count     8  symbol count
//   12 string table offset                    16 string table size
//   20 start address
//   24 sections, 20 bytes each: name offset, flags, vma, size, file position
//   then symbols, 16 bytes each: name offset, value, section, flags
// A symbol's section is an index, or 0xffffffff undefined, 0xfffffffe
// absolute, 0xfffffffd common.
#pragma once

#include "jorb/jorb.h"
#include "jorb/libjorb.h"
#include "jorb/reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jorb_test {

// The reader tests these three before it compares a symbol's section field with the section count,
// so none of them ever reaches the sections array as an index.
inline constexpr std::uint32_t SEC_UNDEF = 0xffffffff;
inline constexpr std::uint32_t SEC_ABS = 0xfffffffe;
inline constexpr std::uint32_t SEC_COM = 0xfffffffd;
// The three sizes are shared by the recogniser, the writer and build_image, so a field added to a
// table has to be added in each of them. With two sections and three symbols the tables end at 24
// + 2 * 20 + 3 * 16 = 112, where the contents begin.
inline constexpr std::size_t HEADER_SIZE = 24;
inline constexpr std::size_t SECTION_SIZE = 20;
inline constexpr std::size_t SYMBOL_SIZE = 16;

// Hangs off the handle's tdata. tobj_object_p fills it when a file is read; tobj_mkobject leaves
// it zeroed for a handle being written, whose symbols come from outsymbols instead.
struct tobj_data {
  asymbol *symbols;
  std::uint32_t symcount;
};

// Per-section contents kept in memory until the handle is written.
struct tobj_section_data {
  // Null until the first tobj_set_section_contents; a section that has contents but was never
  // filled is written as zeros.
  jorb_byte *contents;
};

// The cast is unchecked, so it holds only for a handle whose tdata is null or was set by this
// format.
inline tobj_data *tdata_of(jorb *ajorb) { return static_cast<tobj_data *>(ajorb->tdata); }

// Serves both byte orders, taking the order from the vector being tried. Sections are made along
// the way, but tdata, the start address and the flags are set only once the whole file has been
// checked.
inline const jorb_target *tobj_object_p(jorb *ajorb) {
  const bool big = ajorb->xvec->header_byteorder == JORB_ENDIAN_BIG;
  jorb_byte header[HEADER_SIZE];
  if (jorb_bread(header, HEADER_SIZE, ajorb) != HEADER_SIZE) {
    // A file shorter than the header is simply not this format, but a failing system call keeps
    // its own error so that it is not mistaken for a mismatch.
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  if (std::memcmp(header, "TOBJ", 4) != 0) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  // The skip and the five words use up exactly the 24 bytes already read, so these calls cannot
  // run short.
  jorb_io::Reader hr(header, HEADER_SIZE, big);
  std::uint32_t nsec, nsym, stroff, strsize, start;
  hr.skip(4);
  hr.u32(nsec);
  hr.u32(nsym);
  hr.u32(stroff);
  hr.u32(strsize);
  hr.u32(start);

  // Both counts come straight from the file, so the products and their sum are checked for
  // overflow first. The sum is formed again below without a check and relies on this one.
  auto sec_bytes = jorb_checked_mul<jorb_size_type>(nsec, SECTION_SIZE);
  auto sym_bytes = jorb_checked_mul<jorb_size_type>(nsym, SYMBOL_SIZE);
  if (!sec_bytes || !sym_bytes || !jorb_checked_add(*sec_bytes, *sym_bytes)) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }

  // State is saved before the first table is read or section made. The returns above have changed
  // nothing but the error and the read position; failures after the save go through fail, which
  // restores the handle.
  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  // The error is set after the restore, so the caller sees this value whatever the restore itself
  // does to the error.
  auto fail = [&](jorb_error_type e) -> const jorb_target * {
    jorb_preserve_restore(ajorb, &preserve);
    jorb_set_error(e);
    return nullptr;
  };

  // Tables that do not fit the file mean the header is not one of ours (or
  // is in the other byte order); contents that do not fit mean truncation.
  jorb_byte *tables = _jorb_alloc_and_read(ajorb, HEADER_SIZE, *sec_bytes + *sym_bytes);
  if (tables == nullptr) return fail(jorb_error_wrong_format);
  jorb_byte *strings = _jorb_alloc_and_read(ajorb, stroff, strsize);
  if (strings == nullptr) return fail(jorb_error_wrong_format);
  // With a null as the last byte, any offset inside the table gives a terminated string, which is
  // why name_at checks only the offset. An empty table passes here, but then every name lookup
  // fails, so it suits only a file without sections and symbols.
  if (strsize != 0 && strings[strsize - 1] != 0) return fail(jorb_error_wrong_format);

  auto name_at = [&](std::uint32_t off) -> const char * {
    return off < strsize ? reinterpret_cast<const char *>(strings + off) : nullptr;
  };

  long file_size = jorb_get_size(ajorb);
  // Sections and symbols lie back to back, so one reader runs through both loops in turn without
  // being moved. Both loops must therefore read every field, even one they do not need.
  jorb_io::Reader r(tables, static_cast<std::size_t>(*sec_bytes + *sym_bytes), big);
  // Kept in file order, so that a symbol's section index finds its section by position and names
  // need not be unique.
  std::vector<asection *> sections;
  for (std::uint32_t i = 0; i < nsec; i++) {
    std::uint32_t name_off, flags, vma, size, filepos;
    r.u32(name_off);
    r.u32(flags);
    r.u32(vma);
    r.u32(size);
    r.u32(filepos);
    const char *name = name_at(name_off);
    if (name == nullptr) return fail(jorb_error_wrong_format);
    // Only a section with contents must lie inside the file. For one without, the size may exceed
    // the file and the position is not looked at.
    if ((flags & SEC_HAS_CONTENTS) &&
        !jorb_range_within(filepos, size, static_cast<jorb_vma>(file_size)))
      return fail(jorb_error_file_truncated);
    asection *s = jorb_make_section_anyway(ajorb, name);
    if (s == nullptr) return fail(jorb_get_error());
    s->flags = flags;
    // The format stores one address and one size, so each fills both of the section's fields.
    s->vma = s->lma = vma;
    s->_raw_size = s->_cooked_size = size;
    s->filepos = filepos;
    sections.push_back(s);
  }

  auto *td = static_cast<tobj_data *>(jorb_zalloc(ajorb, sizeof(tobj_data)));
  // This product uses the size of an asymbol in memory, not the 16 bytes a symbol takes in the
  // file, so the earlier check does not cover it.
  auto sym_array = jorb_checked_mul<jorb_size_type>(nsym, sizeof(asymbol));
  if (td == nullptr || !sym_array) return fail(jorb_error_no_memory);
  td->symbols = static_cast<asymbol *>(jorb_zalloc(ajorb, *sym_array));
  // A null result for a request of zero bytes is not a failure, since a file may have no symbols.
  if (td->symbols == nullptr && nsym != 0) return fail(jorb_error_no_memory);
  td->symcount = nsym;
  for (std::uint32_t i = 0; i < nsym; i++) {
    std::uint32_t name_off, value, section, flags;
    r.u32(name_off);
    r.u32(value);
    r.u32(section);
    r.u32(flags);
    asymbol *sym = &td->symbols[i];
    sym->the_jorb = ajorb;
    sym->name = name_at(name_off);
    if (sym->name == nullptr) return fail(jorb_error_wrong_format);
    sym->value = value;
    sym->flags = flags;
    // Anything that is not a special value must be a real index: with two sections, 0 and 1 are
    // accepted and 2 refuses the whole file.
    if (section == SEC_UNDEF)
      sym->section = &jorb_und_section;
    else if (section == SEC_ABS)
      sym->section = &jorb_abs_section;
    else if (section == SEC_COM)
      sym->section = &jorb_com_section;
    else if (section < nsec)
      sym->section = sections[section];
    else
      return fail(jorb_error_wrong_format);
  }
  // One check after both loops stands for all the reads above.
  if (!r.ok()) return fail(jorb_error_file_truncated);

  // Nothing below can fail, so the saved state can be given up before the results are stored in
  // the handle.
  jorb_preserve_finish(ajorb, &preserve);
  ajorb->tdata = td;
  ajorb->start_address = start;
  if (nsym != 0) ajorb->flags |= HAS_SYMS;
  return ajorb->xvec;
}

// Another format that recognises "OTHR" and, like an archive of foreign
// members, reports "ARCH" files as a partial match.
inline const jorb_target *other_object_p(jorb *ajorb) {
  jorb_byte magic[4];
  if (jorb_bread(magic, 4, ajorb) != 4) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  // Accepting a file here sets no tdata and makes no sections.
  if (std::memcmp(magic, "OTHR", 4) == 0) return ajorb->xvec;
  // Both outcomes return null; only the error tells a partial match from no match, so it must be
  // set on this path.
  jorb_set_error(std::memcmp(magic, "ARCH", 4) == 0 ? jorb_error_wrong_object_format
                                                     : jorb_error_wrong_format);
  return nullptr;
}

// Anything at all is a raw image.
inline const jorb_target *binary_object_p(jorb *ajorb) { return ajorb->xvec; }

inline long tobj_symtab_upper_bound(jorb *ajorb) {
  // A null tdata counts as an empty table, as other_object_p and binary_object_p accept files
  // without setting one.
  tobj_data *td = tdata_of(ajorb);
  // The extra pointer is for the null that tobj_canonicalize_symtab puts at the end: three symbols
  // with 8-byte pointers need 32 bytes.
  return static_cast<long>(((td ? td->symcount : 0) + 1) * sizeof(asymbol *));
}

// The caller's array must have room for the bound given above. The pointers lead into the handle's
// own symbol array, so they last no longer than the handle's memory, and the count returned leaves
// out the closing null.
inline long tobj_canonicalize_symtab(jorb *ajorb, asymbol **alocation) {
  tobj_data *td = tdata_of(ajorb);
  std::uint32_t n = td ? td->symcount : 0;
  for (std::uint32_t i = 0; i < n; i++) alocation[i] = &td->symbols[i];
  alocation[n] = nullptr;
  return n;
}

inline jorb_boolean tobj_mkobject(jorb *ajorb) {
  ajorb->tdata = jorb_zalloc(ajorb, sizeof(tobj_data));
  return ajorb->tdata != nullptr;
}

inline jorb_boolean tobj_new_section_hook(jorb *ajorb, asection *sec) {
  // Zeroed memory matters here: a null contents pointer is how tobj_set_section_contents knows the
  // first write.
  sec->used_by_jorb = jorb_zalloc(ajorb, sizeof(tobj_section_data));
  return sec->used_by_jorb != nullptr;
}

inline jorb_boolean tobj_set_section_contents(jorb *ajorb, asection *sec, const void *location,
                                              file_ptr offset, jorb_size_type count) {
  auto *sd = static_cast<tobj_section_data *>(sec->used_by_jorb);
  // The buffer is made on the first write from the section's size at that moment, so the size must
  // be set before and not grow later. Parts that are never written stay zero, and pieces may
  // arrive in any order. The copy relies on offset and count lying within that size.
  if (sd->contents == nullptr) {
    sd->contents = static_cast<jorb_byte *>(jorb_zalloc(ajorb, sec->_raw_size));
    if (sd->contents == nullptr) return false;
  }
  std::memcpy(sd->contents + offset, location, static_cast<std::size_t>(count));
  return true;
}

// Overwrites four bytes that must already exist in the vector. 0x01020304 becomes 01 02 03 04 in
// big order, with shifts 24, 16, 8, 0, and 04 03 02 01 in little order.
inline void put32(std::vector<jorb_byte> &out, std::size_t at, std::uint32_t v, bool big) {
  for (int i = 0; i < 4; i++) out[at + i] = static_cast<jorb_byte>(v >> (big ? 24 - 8 * i : 8 * i));
}

// Writes the sections and the output symbol table at close.
inline jorb_boolean tobj_write_object_contents(jorb *ajorb) {
  const bool big = ajorb->xvec->header_byteorder == JORB_ENDIAN_BIG;
  std::vector<asection *> secs;
  for (asection *s = ajorb->sections; s; s = s->next) secs.push_back(s);
  // The leading null makes offset 0 the empty name, so the first real name starts at 1. After
  // ".text" the next one starts at 1 + 5 + 1 = 7.
  std::string strtab(1, '\0');
  auto add_string = [&](const char *s) {
    std::uint32_t off = static_cast<std::uint32_t>(strtab.size());
    strtab += s;
    strtab += '\0';
    return off;
  };
  // The count alone bounds the output table; the loop below does not look for a closing null.
  std::size_t nsym = ajorb->symcount;
  std::size_t tables = HEADER_SIZE + secs.size() * SECTION_SIZE + nsym * SYMBOL_SIZE;
  std::vector<jorb_byte> out(tables);
  std::size_t data_pos = tables;
  std::vector<jorb_byte> data;
  for (std::size_t i = 0; i < secs.size(); i++) {
    asection *s = secs[i];
    std::size_t at = HEADER_SIZE + i * SECTION_SIZE;
    put32(out, at, add_string(s->name), big);
    put32(out, at + 4, s->flags, big);
    put32(out, at + 8, static_cast<std::uint32_t>(s->vma), big);
    put32(out, at + 12, static_cast<std::uint32_t>(s->_raw_size), big);
    // The position is taken before this section's bytes are appended. With two sections and no
    // symbols the tables end at 64, so a first section of 10 bytes lies at 64 and the second at
    // 74.
    put32(out, at + 16, static_cast<std::uint32_t>(data_pos + data.size()), big);
    auto *sd = static_cast<tobj_section_data *>(s->used_by_jorb);
    if (s->flags & SEC_HAS_CONTENTS) {
      std::size_t old = data.size();
      data.resize(old + s->_raw_size);
      // The resize has already zeroed the space, so a section without a buffer still takes up its
      // full size and later positions stay right.
      if (sd && sd->contents) std::memcpy(data.data() + old, sd->contents, s->_raw_size);
    }
  }
  for (std::size_t i = 0; i < nsym; i++) {
    asymbol *sym = ajorb->outsymbols[i];
    std::size_t at = HEADER_SIZE + secs.size() * SECTION_SIZE + i * SYMBOL_SIZE;
    std::uint32_t sec = SEC_UNDEF;
    // The special sections are sorted out first because they have no place in the table. For the
    // others the index is written as a table position, so it must agree with the order of the
    // section list walked above.
    if (sym->section == &jorb_abs_section)
      sec = SEC_ABS;
    else if (jorb_is_com_section(sym->section))
      sec = SEC_COM;
    else if (sym->section != &jorb_und_section)
      sec = static_cast<std::uint32_t>(sym->section->index);
    put32(out, at, add_string(sym->name), big);
    put32(out, at + 4, static_cast<std::uint32_t>(sym->value), big);
    put32(out, at + 8, sec, big);
    put32(out, at + 12, sym->flags, big);
  }
  // The header comes last because the string table's offset and size are known only when all
  // contents and names have been gathered.
  std::memcpy(out.data(), "TOBJ", 4);
  put32(out, 4, static_cast<std::uint32_t>(secs.size()), big);
  put32(out, 8, static_cast<std::uint32_t>(nsym), big);
  put32(out, 12, static_cast<std::uint32_t>(tables + data.size()), big);
  put32(out, 16, static_cast<std::uint32_t>(strtab.size()), big);
  put32(out, 20, static_cast<std::uint32_t>(ajorb->start_address), big);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), strtab.begin(), strtab.end());
  // The image is built whole and written from the start of the file in one piece; a short write
  // counts as failure.
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0) return false;
  return jorb_bwrite(out.data(), out.size(), ajorb) == out.size();
}

// A vector with every slot filled: the stubs, then the given recogniser.
inline constexpr jorb_target make_vector(const char *name, jorb_endian order,
                                         const jorb_target *(*object_p)(jorb *)) {
  // Value initialisation leaves any slot not set below null, so a slot added to jorb_target needs
  // a line here before library code can call through it.
  jorb_target t{};
  t.name = name;
  t.flavour = jorb_target_unknown_flavour;
  t.object_flags = HAS_RELOC | EXEC_P | HAS_SYMS;
  t.section_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_DATA;
  t.symbol_leading_char = 0;
  t.ar_pad_char = ' ';
  t.ar_max_namelen = 16;
  jorb_vector_byte_order(t, order);
  // Every format first gets refusing entries; the object entries set after the loop replace
  // theirs, so the loop has to come first.
  for (int f = 0; f < jorb_type_end; f++) {
    t._jorb_check_format[f] = _jorb_dummy_target;
    t._jorb_set_format[f] = jorb_false;
    t._jorb_write_contents[f] = jorb_false;
  }
  t._jorb_check_format[jorb_object] = object_p;
  t._jorb_set_format[jorb_object] = tobj_mkobject;
  t._jorb_write_contents[jorb_object] = tobj_write_object_contents;
  t._close_and_cleanup = jorb_true;
  t._jorb_free_cached_info = jorb_true;
  t._new_section_hook = tobj_new_section_hook;
  t._jorb_get_section_contents = _jorb_generic_get_section_contents;
  t._jorb_get_section_contents_in_window = _jorb_generic_get_section_contents_in_window;
  t._jorb_copy_private_jorb_data = jorb_true;
  t._jorb_merge_private_jorb_data = jorb_true;
  t._jorb_copy_private_section_data = jorb_true;
  t._jorb_copy_private_symbol_data = jorb_true;
  t._jorb_set_private_flags = jorb_true;
  t._jorb_print_private_jorb_data = jorb_true;
  t._core_file_failing_command = _jorb_nocore_core_file_failing_command;
  t._core_file_failing_signal = _jorb_nocore_core_file_failing_signal;
  t._core_file_matches_executable_p = _jorb_nocore_core_file_matches_executable_p;
  t._jorb_slurp_armap = jorb_false;
  t._jorb_slurp_extended_name_table = jorb_false;
  t._jorb_construct_extended_name_table = jorb_false;
  t._jorb_truncate_arname = jorb_void;
  t.write_armap = jorb_false;
  t._jorb_read_ar_hdr_fn = jorb_nullvoidptr;
  t.openr_next_archived_file = jorb_nullvoidptr;
  t._jorb_get_elt_at_index = jorb_nullvoidptr;
  t._jorb_stat_arch_elt = jorb_0;
  t._jorb_update_armap_timestamp = jorb_false;
  t._jorb_get_symtab_upper_bound = tobj_symtab_upper_bound;
  t._jorb_canonicalize_symtab = tobj_canonicalize_symtab;
  t._jorb_make_empty_symbol = _jorb_generic_make_empty_symbol;
  t._jorb_print_symbol = jorb_void;
  // A lambda without captures converts to a plain function pointer; this one only drops the handle
  // and swaps the arguments.
  t._jorb_get_symbol_info = [](jorb *, asymbol *s, symbol_info *i) { jorb_symbol_info(s, i); };
  t._jorb_is_local_label_name = jorb_generic_is_local_label_name;
  t._get_lineno = jorb_nullvoidptr;
  t._jorb_find_nearest_line = jorb_false;
  t._jorb_make_debug_symbol = jorb_nullvoidptr;
  t._read_minisymbols = _jorb_generic_read_minisymbols;
  t._minisymbol_to_symbol = _jorb_generic_minisymbol_to_symbol;
  // There are never relocations, but the caller still needs room for the one null pointer stored
  // by the next function.
  t._get_reloc_upper_bound = [](jorb *, asection *) -> long { return sizeof(arelent *); };
  t._jorb_canonicalize_reloc = [](jorb *, asection *, arelent **r, asymbol **) -> long {
    r[0] = nullptr;
    return 0;
  };
  t.reloc_type_lookup = jorb_default_reloc_type_lookup;
  t._jorb_set_arch_mach = jorb_default_set_arch_mach;
  t._jorb_set_section_contents = tobj_set_section_contents;
  t._jorb_sizeof_headers = jorb_0;
  t._jorb_get_relocated_section_contents = jorb_generic_get_relocated_section_contents;
  t._jorb_relax_section = jorb_generic_relax_section;
  t._jorb_link_hash_table_create = jorb_nullvoidptr;
  t._jorb_link_hash_table_free = jorb_void;
  t._jorb_link_add_symbols = jorb_false;
  t._jorb_link_just_syms = jorb_void;
  t._jorb_final_link = jorb_false;
  t._jorb_link_split_section = jorb_false;
  t._jorb_gc_sections = jorb_generic_gc_sections;
  t._jorb_merge_sections = jorb_generic_merge_sections;
  t._jorb_discard_group = jorb_generic_discard_group;
  t._jorb_get_dynamic_symtab_upper_bound = _jorb_n1;
  t._jorb_canonicalize_dynamic_symtab = _jorb_n1;
  t._jorb_get_dynamic_reloc_upper_bound = _jorb_n1;
  t._jorb_canonicalize_dynamic_reloc = _jorb_n1;
  t.alternative_target = nullptr;
  t.backend_data = nullptr;
  return t;
}

// The two differ only in name and byte order, and the size checks tell their files apart. A
// section count of 1 read in the wrong order is 0x01000000, whose table would need 335,544,320
// bytes, so a small image is refused as the wrong format.
inline const jorb_target test_little_vec = make_vector("test-little", JORB_ENDIAN_LITTLE, tobj_object_p);
inline const jorb_target test_big_vec = make_vector("test-big", JORB_ENDIAN_BIG, tobj_object_p);
// Starts from the common slots but replaces the object writer, which would otherwise put out a
// "TOBJ" file under this vector.
inline const jorb_target test_other_vec = [] {
  jorb_target t = make_vector("test-other", JORB_ENDIAN_LITTLE, other_object_p);
  t._jorb_write_contents[jorb_object] = jorb_false;
  return t;
}();
inline const jorb_target test_binary_vec = [] {
  jorb_target t = make_vector("binary", JORB_ENDIAN_UNKNOWN, binary_object_p);
  // A raw image has no place for symbols or relocations, so those flags from make_vector are
  // dropped.
  t.object_flags = EXEC_P;
  return t;
}();

// The closing null ends the list, as it does for the architectures below, so new entries go before
// it.
inline const jorb_target *const test_vectors[] = {&test_little_vec, &test_big_vec, &test_other_vec,
                                                  &test_binary_vec, nullptr};

inline const jorb_arch_info *const test_architectures[] = {jorb_mips_arch, jorb_v850_arch,
                                                           jorb_m68k_arch, nullptr};

// Installs the test vector list with the given default.
inline void use_test_vectors(const jorb_target *default_vector = &test_little_vec) {
  // Static because the library is handed its address, which must stay valid after this function
  // returns. Each call overwrites the same object, so a later call changes the default for the
  // whole program.
  static jorb_target_config config;
  config = {test_vectors, default_vector, nullptr, nullptr, test_architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// A reading handle on a copy of `bytes` in memory, with the default vector.
inline jorb *open_memory(const std::vector<jorb_byte> &bytes, const char *name = "memory") {
  jorb *ajorb = _jorb_new_jorb();
  if (ajorb == nullptr) return nullptr;
  // The default comes from the installed configuration, so use_test_vectors or a similar setup has
  // to run before this.
  if (jorb_find_target("default", ajorb) == nullptr) {
    _jorb_delete_jorb(ajorb);
    return nullptr;
  }
  auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
  bim->size = bytes.size();
  // At least one byte is requested, so an empty file does not depend on what malloc returns for
  // zero.
  bim->buffer = static_cast<jorb_byte *>(jorb_malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) std::memcpy(bim->buffer, bytes.data(), bytes.size());
  // The stream pointer and the flag belong together: the flag says that the pointer is a
  // jorb_in_memory and not an ordinary stream.
  ajorb->iostream = bim;
  ajorb->flags |= JORB_IN_MEMORY;
  ajorb->direction = read_direction;
  // Only the pointer is kept, so the name must outlive the handle; a string literal does.
  ajorb->filename = name;
  return ajorb;
}

// ---------------------------------------------------------------------------
// Building images of the format in memory.

struct Section {
  std::string name;
  flagword flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
  std::uint32_t vma = 0;
  std::vector<jorb_byte> data;
  // With the default flags this makes a damaged image: a size of 0x1000 and no data gives a range
  // past the end of a small file, which tobj_object_p reports as truncated. Without
  // SEC_HAS_CONTENTS it is an ordinary section that takes no file space.
  std::uint32_t size = 0;  // used when data is empty
};

struct Symbol {
  std::string name;
  std::uint32_t value = 0;
  // Absolute by default, so a symbol can stand in an image without sections; otherwise this is a
  // position in the sections passed to build_image.
  std::uint32_t section = SEC_ABS;
  flagword flags = SYM_GLOBAL;
};

// Lays out the same image as tobj_write_object_contents but without a handle, so the two must
// change together. Flags, indexes and sizes go in as given, which lets a test feed the reader
// values that it must refuse.
inline std::vector<jorb_byte> build_image(bool big, const std::vector<Section> &sections,
                                          const std::vector<Symbol> &symbols,
                                          std::uint32_t start = 0) {
  std::string strtab(1, '\0');
  auto add_string = [&](const std::string &s) {
    std::uint32_t off = static_cast<std::uint32_t>(strtab.size());
    strtab += s;
    strtab += '\0';
    return off;
  };
  std::size_t tables = HEADER_SIZE + sections.size() * SECTION_SIZE + symbols.size() * SYMBOL_SIZE;
  std::vector<jorb_byte> out(tables);
  std::vector<jorb_byte> data;
  for (std::size_t i = 0; i < sections.size(); i++) {
    const Section &s = sections[i];
    std::size_t at = HEADER_SIZE + i * SECTION_SIZE;
    // Real data always decides the size; the size field counts only when there is none.
    std::uint32_t size = s.data.empty() ? s.size : static_cast<std::uint32_t>(s.data.size());
    put32(out, at, add_string(s.name), big);
    put32(out, at + 4, s.flags, big);
    put32(out, at + 8, s.vma, big);
    put32(out, at + 12, size, big);
    put32(out, at + 16, static_cast<std::uint32_t>(tables + data.size()), big);
    data.insert(data.end(), s.data.begin(), s.data.end());
  }
  for (std::size_t i = 0; i < symbols.size(); i++) {
    const Symbol &s = symbols[i];
    std::size_t at = HEADER_SIZE + sections.size() * SECTION_SIZE + i * SYMBOL_SIZE;
    put32(out, at, add_string(s.name), big);
    put32(out, at + 4, s.value, big);
    put32(out, at + 8, s.section, big);
    put32(out, at + 12, s.flags, big);
  }
  std::memcpy(out.data(), "TOBJ", 4);
  put32(out, 4, static_cast<std::uint32_t>(sections.size()), big);
  put32(out, 8, static_cast<std::uint32_t>(symbols.size()), big);
  // For one section ".text" with 4 bytes and no symbols, the tables end at 44, the data fills 44
  // to 47, and the 7 bytes of strings start at 48, giving 55 bytes in all.
  put32(out, 12, static_cast<std::uint32_t>(tables + data.size()), big);
  put32(out, 16, static_cast<std::uint32_t>(strtab.size()), big);
  put32(out, 20, start, big);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), strtab.begin(), strtab.end());
  return out;
}

}  // namespace jorb_test
