// What the passes of the DWARF 2 reader share: the reader state of the one
// object file and unit being read, the unit header, abbreviations, DIEs and
// their attributes, and the bounded primitive reads.  Every read of section
// bytes goes through a cursor that knows where its unit or section ends; a
// record that runs past that end is an error, never a read beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brix/readers/readers.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/obstack.h"

struct language_definition;

// --- DWARF codes the reader acts on ---------------------------------------------

enum : unsigned {
  DW_TAG_array_type = 0x01, DW_TAG_class_type = 0x02, DW_TAG_entry_point = 0x03,
  DW_TAG_enumeration_type = 0x04, DW_TAG_formal_parameter = 0x05,
  DW_TAG_imported_declaration = 0x08, DW_TAG_label = 0x0a, DW_TAG_lexical_block = 0x0b,
  DW_TAG_member = 0x0d, DW_TAG_pointer_type = 0x0f, DW_TAG_reference_type = 0x10,
  DW_TAG_compile_unit = 0x11, DW_TAG_string_type = 0x12, DW_TAG_structure_type = 0x13,
  DW_TAG_subroutine_type = 0x15, DW_TAG_typedef = 0x16, DW_TAG_union_type = 0x17,
  DW_TAG_unspecified_parameters = 0x18, DW_TAG_variant = 0x19, DW_TAG_common_block = 0x1a,
  DW_TAG_common_inclusion = 0x1b, DW_TAG_inheritance = 0x1c, DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_module = 0x1e, DW_TAG_ptr_to_member_type = 0x1f, DW_TAG_set_type = 0x20,
  DW_TAG_subrange_type = 0x21, DW_TAG_with_stmt = 0x22, DW_TAG_access_declaration = 0x23,
  DW_TAG_base_type = 0x24, DW_TAG_catch_block = 0x25, DW_TAG_const_type = 0x26,
  DW_TAG_constant = 0x27, DW_TAG_enumerator = 0x28, DW_TAG_file_type = 0x29,
  DW_TAG_friend = 0x2a, DW_TAG_namelist = 0x2b, DW_TAG_namelist_item = 0x2c,
  DW_TAG_packed_type = 0x2d, DW_TAG_subprogram = 0x2e, DW_TAG_template_type_param = 0x2f,
  DW_TAG_template_value_param = 0x30, DW_TAG_thrown_type = 0x31, DW_TAG_try_block = 0x32,
  DW_TAG_variant_part = 0x33, DW_TAG_variable = 0x34, DW_TAG_volatile_type = 0x35,
  DW_TAG_dwarf_procedure = 0x36, DW_TAG_restrict_type = 0x37, DW_TAG_interface_type = 0x38,
  DW_TAG_namespace = 0x39, DW_TAG_imported_module = 0x3a, DW_TAG_unspecified_type = 0x3b,
  DW_TAG_partial_unit = 0x3c, DW_TAG_imported_unit = 0x3d, DW_TAG_MIPS_loop = 0x4081,
  DW_TAG_format_label = 0x4101, DW_TAG_function_template = 0x4102,
  DW_TAG_class_template = 0x4103,
  // A reserved code the reader never gives a tag: padding.
  DW_TAG_padding = 0x00,
};

enum : unsigned {
  DW_AT_sibling = 0x01, DW_AT_location = 0x02, DW_AT_name = 0x03, DW_AT_ordering = 0x09,
  DW_AT_subscr_data = 0x0a, DW_AT_byte_size = 0x0b, DW_AT_bit_offset = 0x0c,
  DW_AT_bit_size = 0x0d, DW_AT_element_list = 0x0f, DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11, DW_AT_high_pc = 0x12, DW_AT_language = 0x13, DW_AT_member = 0x14,
  DW_AT_discr = 0x15, DW_AT_discr_value = 0x16, DW_AT_visibility = 0x17, DW_AT_import = 0x18,
  DW_AT_string_length = 0x19, DW_AT_common_reference = 0x1a, DW_AT_comp_dir = 0x1b,
  DW_AT_const_value = 0x1c, DW_AT_containing_type = 0x1d, DW_AT_default_value = 0x1e,
  DW_AT_inline = 0x20, DW_AT_is_optional = 0x21, DW_AT_lower_bound = 0x22,
  DW_AT_producer = 0x25, DW_AT_prototyped = 0x27, DW_AT_return_addr = 0x2a,
  DW_AT_start_scope = 0x2c, DW_AT_stride_size = 0x2e, DW_AT_upper_bound = 0x2f,
  DW_AT_abstract_origin = 0x31, DW_AT_accessibility = 0x32, DW_AT_address_class = 0x33,
  DW_AT_artificial = 0x34, DW_AT_base_types = 0x35, DW_AT_calling_convention = 0x36,
  DW_AT_count = 0x37, DW_AT_data_member_location = 0x38, DW_AT_decl_column = 0x39,
  DW_AT_decl_file = 0x3a, DW_AT_decl_line = 0x3b, DW_AT_declaration = 0x3c,
  DW_AT_discr_list = 0x3d, DW_AT_encoding = 0x3e, DW_AT_external = 0x3f,
  DW_AT_frame_base = 0x40, DW_AT_friend = 0x41, DW_AT_identifier_case = 0x42,
  DW_AT_macro_info = 0x43, DW_AT_namelist_items = 0x44, DW_AT_priority = 0x45,
  DW_AT_segment = 0x46, DW_AT_specification = 0x47, DW_AT_static_link = 0x48,
  DW_AT_type = 0x49, DW_AT_use_location = 0x4a, DW_AT_variable_parameter = 0x4b,
  DW_AT_virtuality = 0x4c, DW_AT_vtable_elem_location = 0x4d, DW_AT_allocated = 0x4e,
  DW_AT_associated = 0x4f, DW_AT_data_location = 0x50, DW_AT_stride = 0x51,
  DW_AT_entry_pc = 0x52, DW_AT_use_UTF8 = 0x53, DW_AT_extension = 0x54, DW_AT_ranges = 0x55,
  DW_AT_trampoline = 0x56, DW_AT_call_column = 0x57, DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59, DW_AT_MIPS_fde = 0x2001, DW_AT_MIPS_loop_begin = 0x2002,
  DW_AT_MIPS_tail_loop_begin = 0x2003, DW_AT_MIPS_epilog_begin = 0x2004,
  DW_AT_MIPS_loop_unroll_factor = 0x2005, DW_AT_MIPS_software_pipeline_depth = 0x2006,
  DW_AT_MIPS_linkage_name = 0x2007, DW_AT_MIPS_stride = 0x2008,
  DW_AT_MIPS_abstract_name = 0x2009, DW_AT_MIPS_clone_origin = 0x200a,
  DW_AT_MIPS_has_inlines = 0x200b, DW_AT_sf_names = 0x2101, DW_AT_src_info = 0x2102,
  DW_AT_mac_info = 0x2103, DW_AT_src_coords = 0x2104, DW_AT_body_begin = 0x2105,
  DW_AT_body_end = 0x2106, DW_AT_GNU_vector = 0x2107,
};

enum : unsigned {
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e, DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13, DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
};

enum : unsigned {
  DW_OP_addr = 0x03, DW_OP_deref = 0x06, DW_OP_const1u = 0x08, DW_OP_const1s = 0x09,
  DW_OP_const2u = 0x0a, DW_OP_const2s = 0x0b, DW_OP_const4u = 0x0c, DW_OP_const4s = 0x0d,
  DW_OP_const8u = 0x0e, DW_OP_const8s = 0x0f, DW_OP_constu = 0x10, DW_OP_consts = 0x11,
  DW_OP_dup = 0x12, DW_OP_drop = 0x13, DW_OP_over = 0x14, DW_OP_pick = 0x15,
  DW_OP_swap = 0x16, DW_OP_rot = 0x17, DW_OP_xderef = 0x18, DW_OP_abs = 0x19,
  DW_OP_and = 0x1a, DW_OP_div = 0x1b, DW_OP_minus = 0x1c, DW_OP_mod = 0x1d, DW_OP_mul = 0x1e,
  DW_OP_neg = 0x1f, DW_OP_not = 0x20, DW_OP_or = 0x21, DW_OP_plus = 0x22,
  DW_OP_plus_uconst = 0x23, DW_OP_shl = 0x24, DW_OP_shr = 0x25, DW_OP_shra = 0x26,
  DW_OP_xor = 0x27, DW_OP_bra = 0x28, DW_OP_eq = 0x29, DW_OP_ge = 0x2a, DW_OP_gt = 0x2b,
  DW_OP_le = 0x2c, DW_OP_lt = 0x2d, DW_OP_ne = 0x2e, DW_OP_skip = 0x2f, DW_OP_lit0 = 0x30,
  DW_OP_lit31 = 0x4f, DW_OP_reg0 = 0x50, DW_OP_reg31 = 0x6f, DW_OP_breg0 = 0x70,
  DW_OP_breg31 = 0x8f, DW_OP_regx = 0x90, DW_OP_fbreg = 0x91, DW_OP_bregx = 0x92,
  DW_OP_piece = 0x93, DW_OP_deref_size = 0x94, DW_OP_xderef_size = 0x95, DW_OP_nop = 0x96,
  DW_OP_push_object_address = 0x97, DW_OP_call2 = 0x98, DW_OP_call4 = 0x99,
  DW_OP_call_ref = 0x9a, DW_OP_GNU_push_tls_address = 0xe0,
};

enum : unsigned {
  DW_ATE_address = 1, DW_ATE_boolean = 2, DW_ATE_complex_float = 3, DW_ATE_float = 4,
  DW_ATE_signed = 5, DW_ATE_signed_char = 6, DW_ATE_unsigned = 7, DW_ATE_unsigned_char = 8,
  DW_ATE_imaginary_float = 9,
};

enum : unsigned { DW_ACCESS_public = 1, DW_ACCESS_protected = 2, DW_ACCESS_private = 3 };
enum : unsigned { DW_VIRTUALITY_none = 0, DW_VIRTUALITY_virtual = 1, DW_VIRTUALITY_pure_virtual = 2 };
// How a class's objects are passed (later producers give it even in
// otherwise DWARF 2 output).
enum : unsigned { DW_CC_pass_by_reference = 4, DW_CC_pass_by_value = 5 };

// --- Records -----------------------------------------------------------------------

struct dwarf2_section_info {
  file_ptr position;
  jorb_size_type size;
  asection *section;
};

struct dwarf2_block {
  std::size_t size;
  const unsigned char *data;
};

struct attribute_value {
  unsigned name;
  unsigned form;
  union {
    std::uint64_t unsnd;
    std::int64_t snd;
    jorb_vma addr;
    const char *str;
    dwarf2_block *blk;
  } u;
};

struct abbrev_attribute_spec {
  unsigned name;
  unsigned form;
};

struct abbrev_entry {
  unsigned number;
  unsigned tag;
  bool has_children;
  unsigned num_attrs;
  abbrev_attribute_spec *attrs;
  abbrev_entry *next;
};

inline constexpr unsigned ABBREV_HASH_SIZE = 121;

struct unit_header {
  std::uint64_t length;
  unsigned version;
  std::uint64_t abbrev_offset;
  unsigned char addr_size;
  signed char signed_addr_p;
  unsigned offset_size;
  unsigned initial_length_size;
  std::size_t offset;
  const unsigned char *first_byte;
  const unsigned char *first_die;
  // One past the unit's last byte: no DIE of the unit is read beyond it.
  const unsigned char *end;
  abbrev_entry *abbrevs[ABBREV_HASH_SIZE];
  // Abbreviations by number, for the small numbers compilers use.
  std::vector<abbrev_entry *> *dense_abbrevs;
  jorb_vma base_address;
  bool base_known;
};

struct die_record {
  unsigned tag;
  bool has_children;
  unsigned abbrev;
  std::size_t offset;
  unsigned num_attrs;
  attribute_value *attrs;
  type_node *type;
  // While its type is being built, the number of that entry of the type
  // reader (0 otherwise), so that a type that refers back to itself is
  // caught instead of recursing without end.
  unsigned long type_entry;
  // Index of the enclosing DIE in the unit's list, -1 for the unit DIE.
  long parent;
};

// The section bytes one unit is read from, kept on the objfile for the
// read-in of its partial table.
struct dwarf2_unit_info {
  const unsigned char *info_buffer;
  std::size_t info_size;
  std::size_t unit_offset;
  const unsigned char *abbrev_buffer;
  std::size_t abbrev_size;
  const unsigned char *line_buffer;
  std::size_t line_size;
  const unsigned char *str_buffer;
  std::size_t str_size;
  const unsigned char *macinfo_buffer;
  std::size_t macinfo_size;
  const unsigned char *ranges_buffer;
  std::size_t ranges_size;
  const unsigned char *loc_buffer;
  std::size_t loc_size;
};

// The module-wide state of the reader: one object file and one unit at a
// time.
struct dwarf2_reader_state {
  dwarf2_section_info info, abbrev, line, pubnames, aranges, loc, macinfo, str, frame, eh_frame,
      ranges;
  dwarf2_unit_info data;
  objfile *file;
  jorb *handle;
  bool big_endian;
  // The load offset of the objfile's text section, added to every address.
  jorb_vma baseaddr;
  int unit_language;
  const language_definition *unit_language_defn;
  libtesk::obstack temp_obstack;
  bool temp_obstack_live;
  // The DIEs of the unit being read in, in file order; the attribute
  // arrays live beside them.
  std::vector<die_record> dies;
  std::vector<attribute_value> die_attrs;
  type_node *fundamental_types[29];
  // Static location decoding.
  bool loc_is_register, loc_is_register_offset, loc_is_dereference, loc_frame_base_missing,
      loc_empty;
  int loc_base_register;
  // The frame base of the function being read.
  int frame_base_reg;
  std::int64_t frame_base_offset;
  // Where new symbols go: the file list outside functions, else the local
  // list.
  pending_list **scope_list;
  // The current namespace of the builder.
  const char *namespace_name;
  // The unit's producer is clang, whose DWARF 2 leaves out the accessibility
  // that matches the later standard's default (by the kind of aggregate)
  // rather than DWARF 2's.
  bool unit_by_clang;
  // How deeply DIEs and types are nested in the walk being made.
  int nesting_depth;
};

extern dwarf2_reader_state dwarf2_reader;

// --- Errors ----------------------------------------------------------------------------

// The module name the "Dwarf Error" texts end with.
const char *dwarf2_module_name();
[[noreturn]] void dwarf2_truncated();

// --- Primitive reads over a cursor --------------------------------------------------

struct dwarf2_cursor {
  const unsigned char *p;
  const unsigned char *end;
};

unsigned read_1_byte(dwarf2_cursor &c);
int read_1_signed_byte(dwarf2_cursor &c);
unsigned read_2_bytes(dwarf2_cursor &c);
int read_2_signed_bytes(dwarf2_cursor &c);
std::uint32_t read_4_bytes(dwarf2_cursor &c);
std::int32_t read_4_signed_bytes(dwarf2_cursor &c);
std::uint64_t read_8_bytes(dwarf2_cursor &c);
std::uint64_t read_n_bytes(dwarf2_cursor &c, unsigned n);
std::uint64_t uleb128_get(dwarf2_cursor &c);
std::int64_t sleb128_get(dwarf2_cursor &c);
jorb_vma read_address(dwarf2_cursor &c, const unit_header *header);
std::uint64_t read_offset(dwarf2_cursor &c, const unit_header *header);
// Reads an initial length; fills the header's sizes when one is given.
std::uint64_t unit_length_read(dwarf2_cursor &c, unit_header *header, unsigned *length_size);
// A NUL-terminated string inside the cursor's range.
const char *read_string(dwarf2_cursor &c);

// --- Units, abbreviations, attributes and DIEs ---------------------------------------

const unsigned char *read_comp_unit_head(unit_header *header, const unsigned char *p,
                                         const unsigned char *end, jorb *ajorb);
void abbrev_table_read(unit_header *header);
abbrev_entry *abbrev_lookup(unsigned number, const unit_header *header);
void abbrev_table_clear(unit_header *header);
void attribute_value_read(attribute_value *attr, unsigned form, dwarf2_cursor &c,
                          const unit_header *header);
// The unit's DIE list, read into the reader state; the first is the unit
// DIE.
die_record *read_unit_dies(const unit_header *header);
void die_list_free();
die_record *die_sibling(die_record *die);
// The children of DIE, in order (walked with die_sibling).
die_record *die_first_child(die_record *die);
// Whether DIE lies inside a function or lexical block, rather than at
// file scope (directly or within namespaces, classes or enumerations).
bool die_in_code_scope(const die_record *die);
// The C++ scope DIE is declared in, from its enclosing namespaces and
// classes, outermost first and joined by "::" ("geo::Shape"); "" at file
// scope or inside code.
std::string die_enclosing_scope(const die_record *die);
attribute_value *die_attribute(die_record *die, unsigned name);
std::size_t die_ref_offset(const attribute_value *attr, const unit_header *header);
die_record *die_ref_lookup(std::size_t offset);
const char *die_name(die_record *die);
const char *die_linkage_name(die_record *die);
die_record *die_extension(die_record *die, const unit_header *header);
void die_dump(die_record *die);
bool attribute_is_block(const attribute_value *attr);
bool attribute_is_constant(const attribute_value *attr);
// An attribute's value as a constant (0 for other forms).
std::int64_t attribute_constant(const attribute_value *attr, std::int64_t default_value);
void unit_language_set(unsigned dw_language);
void dwarf2_locate_sections(jorb *ajorb);

// The temporary obstack of one pass.
void dwarf2_temp_obstack_begin();
void dwarf2_temp_obstack_end(void *unused);

// --- Partial symbols -----------------------------------------------------------------

void dwarf2_build_unit_psymtab(unit_header *header);

// --- Full symbols ----------------------------------------------------------------------

void dwarf2_expand_psymtab(partial_symtab *pst);
void process_die(die_record *die, const unit_header *header);
bool die_pc_bounds(die_record *die, jorb_vma *low, jorb_vma *high, const unit_header *header);
symbol *die_new_symbol(die_record *die, type_node *type, const unit_header *header);
std::int64_t location_block_decode(const dwarf2_block *blk, const unit_header *header);

// --- Types -------------------------------------------------------------------------------

type_node *die_type_of(die_record *die, const unit_header *header);
type_node *die_containing_type_of(die_record *die, const unit_header *header);
type_node *die_to_type(die_record *die, const unit_header *header);
void read_type_die(die_record *die, const unit_header *header);
void read_struct_type(die_record *die, const unit_header *header);
void read_enum_type(die_record *die, const unit_header *header);
void read_function_type(die_record *die, const unit_header *header);
type_node *unit_fundamental_type(int id);

// --- Lines and macros ------------------------------------------------------------------

struct line_file_entry {
  const char *name;
  unsigned dir_index;
  unsigned mod_time;
  unsigned length;
};

struct line_program_header {
  std::uint64_t total_length;
  unsigned version;
  std::uint64_t header_length;
  unsigned char minimum_instruction_length;
  unsigned char default_is_stmt;
  int line_base;
  unsigned char line_range;
  unsigned char opcode_base;
  std::vector<unsigned char> standard_opcode_lengths;
  std::vector<const char *> include_dirs;
  std::vector<line_file_entry> file_names;
  const unsigned char *statement_program_start;
  const unsigned char *statement_program_end;
};

line_program_header *line_header_read(std::uint64_t offset, const unit_header *header);
void line_header_free(line_program_header *lh);
void line_program_run(line_program_header *lh, const char *comp_dir, const unit_header *header);
jorb_vma line_address_adjust(jorb_vma address);
void unit_function_list_reset();
void unit_function_list_add(const char *name, jorb_vma low, jorb_vma high);
void macro_info_read(line_program_header *lh, std::uint64_t offset, const char *comp_dir,
                     const unit_header *header);

// --- Locations -----------------------------------------------------------------------

void symbol_location_attach(const attribute_value *attr, symbol *sym, const unit_header *header);
