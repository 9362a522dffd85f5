// What the two halves of the DWARF 1 reader share: the entry record, the
// codes of the DWARF version 1 standard the reader uses, and the state of
// the one unit being read.
//
// Every entry is read inside the loaded range and every attribute inside
// its entry; a reference or sibling that points outside the unit, or not
// forward, is refused with a complaint, so no walk loops or reads past the
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/readers/readers.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Tags.
enum : unsigned {
  TAG_padding = 0x0000, TAG_array_type = 0x0001, TAG_class_type = 0x0002,
  TAG_enumeration_type = 0x0004, TAG_formal_parameter = 0x0005, TAG_global_subroutine = 0x0006,
  TAG_global_variable = 0x0007, TAG_label = 0x000a, TAG_lexical_block = 0x000b,
  TAG_local_variable = 0x000c, TAG_member = 0x000d, TAG_pointer_type = 0x000f,
  TAG_reference_type = 0x0010, TAG_compile_unit = 0x0011, TAG_string_type = 0x0012,
  TAG_structure_type = 0x0013, TAG_subroutine = 0x0014, TAG_subroutine_type = 0x0015,
  TAG_typedef = 0x0016, TAG_union_type = 0x0017,
};

// Attributes: name in the high 12 bits, form in the low 4.
enum : unsigned {
  FORM_ADDR = 1, FORM_REF = 2, FORM_BLOCK2 = 3, FORM_BLOCK4 = 4, FORM_DATA2 = 5, FORM_DATA4 = 6,
  FORM_DATA8 = 7, FORM_STRING = 8,
};
enum : unsigned {
  AT_sibling = 0x0012, AT_location = 0x0023, AT_name = 0x0038, AT_fund_type = 0x0055,
  AT_mod_fund_type = 0x0063, AT_user_def_type = 0x0072, AT_mod_u_d_type = 0x0083,
  AT_ordering = 0x0095, AT_subscr_data = 0x00a3, AT_byte_size = 0x00b6, AT_bit_offset = 0x00c5,
  AT_bit_size = 0x00d6, AT_element_list = 0x00f4, AT_short_element_list = 0x00f3,
  AT_stmt_list = 0x0106, AT_low_pc = 0x0111, AT_high_pc = 0x0121, AT_language = 0x0136,
  AT_comp_dir = 0x01b8, AT_producer = 0x0258, AT_prototyped = 0x0278,
};

struct dwarf1_block {
  const unsigned char *data;  // after the length field
  std::size_t size;
};

struct dwarf1_die {
  const unsigned char *position;
  std::size_t length;
  unsigned reference;
  unsigned tag;
  unsigned sibling;
  dwarf1_block location;
  const char *name;
  unsigned fund_type;
  dwarf1_block mod_fund_type;
  unsigned user_def_type;
  dwarf1_block mod_u_d_type;
  unsigned ordering;
  dwarf1_block subscr_data;
  unsigned byte_size;
  unsigned bit_offset;
  unsigned bit_size;
  dwarf1_block element_list;
  bool short_element_list;
  unsigned stmt_list;
  jorb_vma low_pc;
  jorb_vma high_pc;
  unsigned language;
  const char *comp_dir;
  const char *producer;
  const char *prototyped;
  bool has_sibling, has_location, has_fund_type, has_mod_fund_type, has_user_def_type,
      has_mod_u_d_type, has_subscr_data, has_byte_size, has_element_list, has_stmt_list,
      has_low_pc, has_high_pc;
  // Location results; bad_register: a register the architecture does not
  // have, so that the location is dropped.
  bool is_register, optimized_out, is_register_offset, bad_register;
  int base_register;
};

// The per-unit record of a partial table.
struct dwarf1_unit_info {
  file_ptr debug_position;
  unsigned unit_offset;
  unsigned unit_length;
  // 0: none.  Wider than a file position: ".line"'s position and an
  // offset from the file add up to whatever they say.
  std::uint64_t line_position;
};

// The state of the range being read.
struct dwarf1_state {
  objfile *file;
  const unsigned char *buffer;
  std::size_t size;
  unsigned range_offset;
  const unsigned char *lines;
  std::size_t lines_size;
  jorb_vma text_offset;
  int language;
  int die_count;
  const dwarf1_die *current;
  type_node **user_types;
  std::size_t user_type_count;
  type_node *fundamentals[29];
  int depth;
};
extern dwarf1_state dwarf1;

// Puts dwarf1.current back, when the scope ends, to the entry it named when
// the scope began: the entries a scope reads live on its stack, and a
// complaint after it must not name one of them.
struct dwarf1_current_kept {
  const dwarf1_die *saved = dwarf1.current;
  ~dwarf1_current_kept() { dwarf1.current = saved; }
};

void dwarf1_die_begin(dwarf1_die *die, const unsigned char *position, objfile *file);
void dwarf1_die_complete(dwarf1_die *die, objfile *file);
std::uint64_t dwarf1_get(const unsigned char *position, int size, objfile *file);
int dwarf1_attribute_size(unsigned attribute);
void dwarf1_set_language(const dwarf1_die *die);
void dwarf1_producer_note(const char *producer);
void dwarf1_line_numbers(const unsigned char *table, std::size_t size);
// The buffer position an entry reference names (the range's end included),
// or NULL outside the range.
const unsigned char *dwarf1_reference_position(unsigned reference);
// The entry after DIE: its sibling when that lies forward inside [DIE, END),
// else the one right after it.
const unsigned char *dwarf1_next_die(const dwarf1_die *die, const unsigned char *end);
void dwarf1_unit_scope(const dwarf1_die *die, const unsigned char *end, objfile *file);

// The read-in function of DWARF 1 partial tables.
void dwarf1_expand_psymtab(partial_symtab *pst);

// Part two: symbols and types.
void dwarf1_process_dies(const unsigned char *first, const unsigned char *end, objfile *file);
symbol *dwarf1_new_symbol(dwarf1_die *die, objfile *file);
type_node *dwarf1_die_type(const dwarf1_die *die);
// Prints "DIE @ 0x%x \"%s\", " and the rest as a complaint.
void dwarf1_complain(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Nested scopes deeper than this are malformed.
inline constexpr int DWARF1_MAX_DEPTH = 256;
