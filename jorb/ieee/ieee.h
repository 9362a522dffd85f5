// The IEEE-695 object format: the "ieee" vector, its record codes and
// encodings, the per-handle reading and writing state, and the parser every
// part of the reader shares.  Modules are read into memory whole; every
// number, name, count and nesting level is checked against the image.
#pragma once

#include "jorb/libjorb.h"

#include <cstddef>
#include <ctime>

// ---------------------------------------------------------------------------
// Record codes and expression bytes.

namespace ieee {

inline constexpr unsigned MODULE_BEGIN = 0xe0, MODULE_END = 0xe1, ADDRESS_DESCRIPTOR = 0xec,
                          SECTION_TYPE = 0xe6, SECTION_ALIGNMENT = 0xe7, PUBLIC_NAME = 0xe8,
                          EXTERNAL_REFERENCE = 0xe9, LOCAL_NAME = 0xf0, ATTRIBUTE = 0xf1, WEAK_EXTERNAL = 0xf4,
                          SET_CURRENT_SECTION = 0xe5, LOAD_CONSTANT = 0xed, LOAD_WITH_RELOCATION = 0xe4,
                          REPEAT = 0xf7, BLOCK_BEGIN = 0xf8, BLOCK_END = 0xf9, TYPE_DEFINITION = 0xf2,
                          VALUE = 0xe2;
// Second bytes after 0xe2 and 0xf1.
inline constexpr unsigned W = 0xd7, SIZE_PHYSICAL = 0xc1, SIZE_SECTION = 0xd3, BASE_REGION = 0xc2,
                          BASE_SECTION = 0xcc, MAU_SIZE = 0xc6, M_VALUE = 0xcd, SECTION_OFFSET = 0xd2,
                          SYMBOL_VALUE = 0xc9, ATN_VALUE = 0xce, CURRENT_ADDRESS = 0xd0, START_ADDRESS = 0xc7,
                          ATI = 0xc9, ATN = 0xce, EXTERNAL_INFO = 0xd8;
inline constexpr unsigned PLUS = 0xa5, MINUS = 0xa6, COMMA = 0x90, OPEN_1 = 0xba, CLOSE_1 = 0xbb, OPEN_2 = 0xbc,
                          CLOSE_2 = 0xbd, OPEN_3 = 0xbe, CLOSE_3 = 0xbf;
// Variables A to Z.
inline constexpr unsigned VAR_A = 0xc1, VAR_C = 0xc3, VAR_D = 0xc4, VAR_I = 0xc9, VAR_L = 0xcc, VAR_P = 0xd0,
                          VAR_R = 0xd2, VAR_S = 0xd3, VAR_X = 0xd8, VAR_Z = 0xda;

inline constexpr unsigned FIRST_PUBLIC_INDEX = 32, FIRST_REFERENCE_INDEX = 11;
inline constexpr unsigned WRITTEN_FIRST_PUBLIC_INDEX = 34;
inline constexpr unsigned PART_COUNT = 8;
inline constexpr unsigned EXPRESSION_STACK = 10;
// A section number above this is refused: the writer numbers sections from
// 1, and a table indexed by a file's number must stay small.
inline constexpr unsigned MAX_SECTION_NUMBER = 0xffff;

}  // namespace ieee

// ---------------------------------------------------------------------------
// Records of a handle.

// How a relocation names its symbol: 'I' a public symbol, 'X' an external
// reference, 0 none (the expression's section).
struct ieee_symbol_index_type {
  unsigned int index;
  char letter;
};

struct ieee_symbol {
  asymbol symbol;  // first, so a library symbol is an IEEE symbol
  unsigned int index;
  char kind;  // 'I' local, 'D' public, 'X' reference
  ieee_symbol *next;
};

struct ieee_reloc {
  arelent relent;
  ieee_symbol_index_type symbol;
  ieee_reloc *next;
};

struct ieee_section_data {
  asection *section;
  jorb_byte *data;  // the contents: rebuilt when reading, given when writing
  jorb_vma pc;
  ieee_reloc *relocs;
  ieee_reloc **reloc_tail;
};

inline ieee_section_data *ieee_per_section(const asection *s) {
  return static_cast<ieee_section_data *>(s->used_by_jorb);
}

struct ieee_symbol_list {
  ieee_symbol *head = nullptr;
  ieee_symbol **tail = &head;
  unsigned int lowest = 0, highest = 0;
  unsigned int count = 0;
  long base = 0;  // added to an index to give its slot in the symbol table
};

struct ieee_module_data {
  jorb *handle;
  const jorb_byte *image;  // the module as read, W7 + 1 bytes
  jorb_size_type image_size;
  file_ptr part[ieee::PART_COUNT];
  unsigned int mau_bits, maus_per_address;
  const char *processor;
  const char *module_name;
  bool read_symbols, read_data;
  asection **section_table;
  unsigned int section_table_size;
  unsigned int section_count;  // highest section number seen
  ieee_symbol_list publics, references;
  unsigned int symbols_made;
  bool symbol_table_full;
  asymbol *empty_symbol;
  unsigned long relocation_count;  // of the whole handle, bounded by the image
  // Writing: the IEEE-695 inputs whose debug parts go into the output.
  jorb **input_chain;
  unsigned int input_count;
};

inline ieee_module_data *ieee_data(const jorb *ajorb) { return static_cast<ieee_module_data *>(ajorb->tdata); }

// A library: the generic archive record first, so the library closes the
// members it opened; then the directory of member positions.
struct ieee_library_data {
  artdata archive;
  file_ptr *offsets;  // 0 for a deleted member; the first two are not members
  unsigned int count;
};

// ---------------------------------------------------------------------------
// Reading bytes of a module image.

namespace ieee {

// A cursor over [pos, end) of an image.  Every read checks the end; a
// failed read leaves the cursor where it was.
struct Cursor {
  const jorb_byte *data = nullptr;
  std::size_t pos = 0, end = 0;

  bool at_end() const { return pos >= end; }
  int peek(std::size_t ahead = 0) const { return pos + ahead < end ? data[pos + ahead] : -1; }
  void skip(std::size_t n = 1) { pos = n <= end - pos ? pos + n : end; }
  // A number of the format: its low 32 bits.
  bool number(jorb_vma &out);
  // A name: its bytes inside the image, not terminated.
  bool name(const char *&text, std::size_t &length);
  bool bytes(std::size_t n, const jorb_byte *&out);
};

// The end of the part that starts at `start`: the next part's offset, or
// the module end.
std::size_t part_end(const ieee_module_data *m, file_ptr start);

// A NUL-terminated copy of a name in the handle's memory.
char *copy_name(jorb *ajorb, const char *text, std::size_t length);

// The result of an expression.
struct expression_value {
  jorb_vma value = 0;
  ieee_symbol_index_type symbol{0, 0};
  bool pcrel = false;
  bool has_extra = false;
  jorb_vma extra = 0;
  asection *section = nullptr;
};

// Evaluates the expression at the cursor, reading while before the end of
// the current part.  False on a malformed or too deep expression.
bool parse_expression(ieee_module_data *m, Cursor &c, expression_value &out);

// The section of a file number, made on first use (named `name`, or
// " fsec" and the number).
asection *section_entry(ieee_module_data *m, jorb_vma number, const char *name = nullptr);

}  // namespace ieee

// ---------------------------------------------------------------------------
// The vector's operations.

const jorb_target *ieee_recognise_object(jorb *);
const jorb_target *ieee_recognise_library(jorb *);
jorb_boolean ieee_make_module(jorb *);
jorb_boolean ieee_new_section_hook(jorb *, asection *);
long ieee_symtab_upper_bound(jorb *);
long ieee_canonicalize_symtab(jorb *, asymbol **);
asymbol *ieee_make_empty_symbol(jorb *);
void ieee_print_symbol(jorb *, void *stream, asymbol *, jorb_print_symbol_type how);
void ieee_symbol_info(jorb *, asymbol *, symbol_info *);
jorb *ieee_next_library_member(jorb *library, jorb *previous);
int ieee_member_stat(jorb *member, struct stat *buf);

jorb_boolean ieee_read_section_data(jorb *);
jorb_boolean ieee_get_section_contents(jorb *, asection *, void *, file_ptr, jorb_size_type);
long ieee_reloc_upper_bound(jorb *, asection *);
long ieee_canonicalize_reloc(jorb *, asection *, arelent **, asymbol **);
extern const reloc_howto_type ieee_howto_table[6];  // abs32 abs16 abs8 rel32 rel16 rel8

jorb_boolean ieee_set_section_contents(jorb *, asection *, const void *, file_ptr, jorb_size_type);
jorb_boolean ieee_write_object(jorb *);
// The clock of the module's time stamp (the host's time unless replaced).
extern std::time_t (*ieee_time_source)();

extern const jorb_target jorb_ieee_vec;
