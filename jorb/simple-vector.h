// What the simple formats' vectors share: the stub slots of a format without
// relocations, core files or archive reading, the link slots, and a
// buffered byte reader for the text formats.
#pragma once

#include <cstdint>

#include "jorb/archive.h"
#include "jorb/libjorb.h"
#include "jorb/link.h"
#include "jorb/simple-formats.h"

#include <cstddef>
#include <vector>

// The simple formats link through the generic linker.
constexpr void jorb_simple_link_slots(jorb_target &t) { jorb_generic_link_slots(t); }

// A vector of a byte-order-free format with every slot at its default: the
// format fills in its recogniser, contents and symbol operations.
constexpr jorb_target jorb_simple_vector(const char *name, jorb_flavour flavour, flagword object_flags,
                                         flagword section_flags) {
  jorb_target t{};
  t.name = name;
  t.flavour = flavour;
  t.object_flags = object_flags;
  t.section_flags = section_flags;
  t.symbol_leading_char = 0;
  t.ar_pad_char = ' ';
  t.ar_max_namelen = 16;
  jorb_vector_byte_order(t, JORB_ENDIAN_BIG);
  t.byteorder = JORB_ENDIAN_UNKNOWN;
  t.header_byteorder = JORB_ENDIAN_UNKNOWN;

  for (int f = 0; f < jorb_type_end; f++) {
    t._jorb_check_format[f] = _jorb_dummy_target;
    t._jorb_set_format[f] = jorb_false<jorb *>;
    t._jorb_write_contents[f] = jorb_false<jorb *>;
  }
  // These formats cannot be read as archives, but an archive of them can
  // be made.
  t._jorb_set_format[jorb_archive] = _jorb_generic_mkarchive;
  t._jorb_write_contents[jorb_archive] = _jorb_write_archive_contents;

  t._close_and_cleanup = jorb_true<jorb *>;
  t._jorb_free_cached_info = jorb_true<jorb *>;
  t._new_section_hook = jorb_true<jorb *, asection *>;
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

  t._jorb_slurp_armap = jorb_false<jorb *>;
  t._jorb_slurp_extended_name_table = jorb_false<jorb *>;
  t._jorb_construct_extended_name_table = jorb_false<jorb *, char **, jorb_size_type *, const char **>;
  t._jorb_truncate_arname = jorb_void<jorb *, const char *, char *>;
  t.write_armap = jorb_false<jorb *, unsigned int, orl *, unsigned int, int>;
  t._jorb_read_ar_hdr_fn = jorb_nullvoidptr<void, jorb *>;
  t.openr_next_archived_file = jorb_nullvoidptr<jorb, jorb *, jorb *>;
  t._jorb_get_elt_at_index = jorb_nullvoidptr<jorb, jorb *, unsigned long>;
  t._jorb_stat_arch_elt = jorb_generic_stat_arch_elt;
  t._jorb_update_armap_timestamp = jorb_false<jorb *>;

  t._jorb_get_symtab_upper_bound = jorb_0l<jorb *>;
  t._jorb_canonicalize_symtab = jorb_0l<jorb *, asymbol **>;
  t._jorb_make_empty_symbol = _jorb_generic_make_empty_symbol;
  t._jorb_print_symbol = jorb_void<jorb *, void *, asymbol *, jorb_print_symbol_type>;
  t._jorb_get_symbol_info = jorb_void<jorb *, asymbol *, symbol_info *>;
  t._jorb_is_local_label_name = jorb_generic_is_local_label_name;
  t._get_lineno = jorb_nullvoidptr<alent, jorb *, asymbol *>;
  t._jorb_find_nearest_line =
      jorb_false<jorb *, asection *, asymbol **, jorb_vma, const char **, const char **, unsigned int *>;
  t._jorb_make_debug_symbol = jorb_nullvoidptr<asymbol, jorb *, void *, unsigned long>;
  t._read_minisymbols = _jorb_generic_read_minisymbols;
  t._minisymbol_to_symbol = _jorb_generic_minisymbol_to_symbol;

  t._get_reloc_upper_bound = jorb_0l<jorb *, asection *>;
  t._jorb_canonicalize_reloc = jorb_0l<jorb *, asection *, arelent **, asymbol **>;
  t.reloc_type_lookup = jorb_nullvoidptr<const reloc_howto_type, jorb *, jorb_reloc_code_real_type>;

  t._jorb_set_arch_mach = jorb_default_set_arch_mach;
  t._jorb_set_section_contents = _jorb_generic_set_section_contents;
  t._jorb_sizeof_headers = jorb_0<jorb *, jorb_boolean>;

  t._jorb_get_relocated_section_contents = jorb_generic_get_relocated_section_contents;
  t._jorb_relax_section = jorb_generic_relax_section;
  t._jorb_gc_sections = jorb_generic_gc_sections;
  t._jorb_merge_sections = jorb_generic_merge_sections;
  t._jorb_discard_group = jorb_generic_discard_group;
  jorb_simple_link_slots(t);

  t._jorb_get_dynamic_symtab_upper_bound = _jorb_n1<jorb *>;
  t._jorb_canonicalize_dynamic_symtab = _jorb_n1<jorb *, asymbol **>;
  t._jorb_get_dynamic_reloc_upper_bound = _jorb_n1<jorb *>;
  t._jorb_canonicalize_dynamic_reloc = _jorb_n1<jorb *, arelent **, asymbol **>;
  t.alternative_target = nullptr;
  t.backend_data = nullptr;
  return t;
}

// The generic symbol information, for the symbol slots of these formats.
inline void jorb_simple_get_symbol_info(jorb *, asymbol *symbol, symbol_info *info) {
  jorb_symbol_info(symbol, info);
}

// "The value and flags, then section and name", as the formats with
// symbols print a symbol in full.
void jorb_simple_print_symbol_all(jorb *ajorb, void *stream, asymbol *symbol);

// A character as the text formats' messages show it: itself when
// printable, else a backslash and three octal digits.
void jorb_printable_char(int c, char (&out)[8]);

// A byte a text format did not expect: at the end of the data the file is
// truncated (unless reading failed, ERROR); otherwise FORMAT reports the
// file, line and character and the value is bad.
void jorb_text_bad_byte(jorb *ajorb, unsigned int lineno, int c, bool error, const char *format);

// An address a hex format cannot write: FORMAT reports the file and the
// address (in hex) and the value is bad.
void jorb_text_address_out_of_range(jorb *ajorb, std::uint64_t address, const char *format);

// A section ".secN" of loaded contents (N one more than the sections so
// far), as the hex formats make for each run of contiguous records.
asection *jorb_make_numbered_section(jorb *ajorb, jorb_vma vma, jorb_size_type size, file_ptr filepos);

// Contents waiting to be written at close, as the S-record and Intel-hex
// writers collect them: kept in arrival order, put in address order once.
struct jorb_pending_block {
  jorb_pending_block *next;
  jorb_byte *data;  // a copy owned by the handle
  jorb_vma where;   // load address
  jorb_size_type size;
  // Where the block goes among blocks at its address: after them when it
  // arrived at or above the highest address so far, before them otherwise.
  unsigned int seq;
  bool appended;
};

struct jorb_pending_blocks {
  jorb_pending_block *head;
  jorb_pending_block *tail;
  unsigned int count;
  jorb_vma highest;
};

// Copies COUNT bytes for load address WHERE; false when memory runs out.
bool jorb_add_pending_block(jorb *ajorb, jorb_pending_blocks &blocks, jorb_vma where, const void *data,
                            jorb_size_type count);
// The blocks sorted by address (ties as described above).
std::vector<jorb_pending_block *> jorb_pending_in_order(const jorb_pending_blocks &blocks);

// Section contents of a text format: read whole with READ on first use and
// kept as the section's private data.
jorb_boolean jorb_cached_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                          jorb_size_type count,
                                          bool (*read)(jorb *, asection *, jorb_byte *));

namespace jorb_io {

// Bytes of a handle read in blocks rather than one call per byte.  Reading
// stops at the end of an archive member's data.
class TextInput {
 public:
  static constexpr int END = -1;

  explicit TextInput(jorb *ajorb);
  // Starts reading at POSITION; false when the seek fails.
  bool start(file_ptr position);
  // The next byte, or END at the end of the data or on a read error.
  int get() {
    if (pos_ == len_ && !fill()) return END;
    return buf_[pos_++];
  }
  // Reads COUNT bytes; false when fewer were there.
  bool read(char *out, std::size_t count);
  // Whether reading failed for another reason than the end of the data.
  bool error() const { return error_; }
  // The position of the next byte.
  file_ptr tell() const { return base_ + static_cast<file_ptr>(pos_); }

 private:
  bool fill();

  jorb *ajorb_;
  jorb_byte buf_[16384];
  std::size_t len_ = 0;
  std::size_t pos_ = 0;
  file_ptr base_ = 0;
  jorb_vma limit_;  // bytes the handle holds, for a member; else all ones
  bool error_ = false;
};

}  // namespace jorb_io
