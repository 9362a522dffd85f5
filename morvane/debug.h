// The debugging-information layer: a format-neutral store of one object
// file's symbolic debugging information (units, source files, functions,
// blocks, lines, variables, constants and a graph of types), the operations
// readers build it with, the write pass that walks it through a table of
// writer callbacks, and the entries the tools call: reading a file's stabs,
// IEEE-695 or COFF data, printing it as C-like text and writing it as
// IEEE-695 debugging records.
//
// Readers pass a NULL type on to report an earlier failure, so most
// operations take a NULL type as a silent failure.  Names are the callers'
// strings; the store keeps the pointers.  Every record lives in the store's
// arena until debug_destroy.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jorb/jorb.h"

struct objalloc;

enum debug_kind_code {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23,
};
inline constexpr int debug_kind_count = 24;

enum debug_object_kind {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6,
};

enum debug_linkage {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3,
};

enum debug_var_kind {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_VAR_GLOBAL = 1,
  DEBUG_VAR_STATIC = 2,
  DEBUG_VAR_LOCAL_STATIC = 3,
  DEBUG_VAR_LOCAL = 4,
  DEBUG_VAR_REGISTER = 5,
};

enum debug_param_kind {
  DEBUG_PARAM_ILLEGAL = 0,
  DEBUG_PARAM_STACK = 1,
  DEBUG_PARAM_REGISTER = 2,
  DEBUG_PARAM_REFERENCE = 3,
  DEBUG_PARAM_REF_REGISTER = 4,
};

enum debug_visibility {
  DEBUG_VIS_PUBLIC = 0,
  DEBUG_VIS_PROTECTED = 1,
  DEBUG_VIS_PRIVATE = 2,
  DEBUG_VIS_IGNORE = 3,
};

// The vtable offset of a static method variant.
inline constexpr jorb_vma DEBUG_VOFFSET_STATIC = jorb_vma_all_ones;

struct debug_type_record;
using debug_type = debug_type_record *;
struct debug_name_entry;
struct debug_file_record;
struct debug_function_record;
struct debug_block_record;
struct debug_line_chunk;

struct debug_scope_list {
  debug_name_entry *first;
  debug_name_entry **append;  // the link of the last entry
};

struct debug_variable_record {
  debug_var_kind kind;
  debug_type type;
  jorb_vma value;
};

struct debug_typed_const_record {
  debug_type type;
  jorb_vma value;
};

struct debug_name_entry {
  debug_name_entry *next;
  const char *name;
  unsigned int write_mark;
  debug_object_kind kind;
  debug_linkage linkage;
  union {
    debug_type type;  // TYPE and TAG: the NAMED or TAGGED type
    debug_variable_record *variable;
    debug_function_record *function;
    jorb_vma int_constant;
    double float_constant;
    debug_typed_const_record *typed_constant;
  } u;
};

struct debug_file_record {
  debug_file_record *next;
  const char *filename;
  debug_scope_list *globals;
  unsigned int unit_number, file_number;  // where it lies in the search order
};

struct debug_unit_record {
  debug_unit_record *next;
  debug_file_record *files;  // the first is the unit's main file
  debug_line_chunk *lines;
};

struct debug_param_record {
  debug_param_record *next;
  const char *name;
  debug_type type;
  debug_param_kind kind;
  jorb_vma value;
};

struct debug_function_record {
  debug_type return_type;
  debug_param_record *params;
  debug_block_record *blocks;  // the outermost block
};

struct debug_block_record {
  debug_block_record *next;
  debug_block_record *parent;  // NULL for a function's outermost block
  debug_block_record *children;
  jorb_vma start;
  jorb_vma end;  // all ones until the block is closed
  debug_scope_list *locals;
};

inline constexpr int debug_line_chunk_slots = 10;
inline constexpr std::uint32_t debug_unused_line = 0xffffffff;

struct debug_line_chunk {
  debug_line_chunk *next;
  debug_file_record *file;
  std::uint32_t line[debug_line_chunk_slots];
  jorb_vma address[debug_line_chunk_slots];
};

// Type kind data.
struct debug_field_record;
struct debug_base_record;
struct debug_method_record;
struct debug_variant_record;

struct debug_indirect_info {
  debug_type *slot;  // filled later by a reader; empty while undefined
  const char *tag;
};

struct debug_class_info {
  debug_field_record **fields;
  unsigned int write_mark;
  unsigned int id;
  debug_base_record **baseclasses;
  debug_method_record **methods;
  debug_type vptrbase;  // the class holding the vtable pointer (itself when own)
};

struct debug_enum_info {
  const char **names;
  jorb_signed_vma *values;
};

struct debug_function_info {
  debug_type return_type;
  debug_type *arg_types;  // NULL-terminated, or NULL when unknown
  bool varargs;
};

struct debug_range_info {
  debug_type type;
  jorb_signed_vma lower, upper;
};

struct debug_array_info {
  debug_type element_type;
  debug_type range_type;
  jorb_signed_vma lower, upper;
  bool stringp;
};

struct debug_set_info {
  debug_type type;
  bool bitstringp;
};

struct debug_offset_info {
  debug_type base_type;
  debug_type target_type;
};

struct debug_method_info {
  debug_type return_type;
  debug_type domain_type;
  debug_type *arg_types;
  bool varargs;
};

struct debug_named_info {
  debug_name_entry *name;
  debug_type type;
};

struct debug_type_record {
  debug_kind_code kind;
  std::uint32_t size;
  debug_type pointer;  // the cached POINTER type to this one
  bool being_written;  // on the write pass's path right now
  union {
    debug_indirect_info *indirect;
    bool is_unsigned;
    debug_class_info *klass;
    debug_enum_info *enumeration;
    debug_type target;  // POINTER, REFERENCE, CONST, VOLATILE
    debug_function_info *function;
    debug_range_info *range;
    debug_array_info *array;
    debug_set_info *set;
    debug_offset_info *offset;
    debug_method_info *method;
    debug_named_info *named;
  } u;
};

struct debug_field_record {
  const char *name;
  debug_type type;
  debug_visibility visibility;
  bool static_member;
  std::uint32_t bitpos, bitsize;  // data members
  const char *physname;           // static members
};

struct debug_base_record {
  debug_type type;
  std::uint32_t bitpos;
  bool is_virtual;
  debug_visibility visibility;
};

struct debug_method_record {
  const char *name;
  debug_variant_record **variants;
};

struct debug_variant_record {
  const char *physname;
  debug_type type;
  debug_visibility visibility;
  bool constp, volatilep;
  jorb_vma voffset;
  debug_type context;
};

struct debug_class_id_entry {
  debug_class_id_entry *next;
  debug_type type;
  const char *tag;
};

struct debug_compare_pair {
  debug_compare_pair *next;
  debug_type t1, t2;
};

struct debug_store {
  debug_unit_record *units;
  debug_unit_record *current_unit;
  debug_file_record *current_file;
  debug_function_record *current_function;
  debug_block_record *current_block;
  debug_line_chunk *current_line_chunk;
  unsigned int write_mark;
  unsigned int class_id;
  unsigned int base_id;
  debug_line_chunk *write_line_chunk;
  int write_line_index;
  debug_class_id_entry *id_list;
  debug_compare_pair *compare_list;
  // Not part of the model: the arena every record comes from, and how deep
  // the write pass and the comparison are nested right now.
  objalloc *memory;
  int write_depth;
  int compare_depth;
  struct debug_id_index *id_index;  // the class-id list by kind and tag
  struct debug_tag_index *tag_index;  // tag entries by name, for debug_find_tag
  unsigned int unit_count;
};

// ---------------------------------------------------------------------------
// The store: creating, building and naming.

debug_store *debug_create();
// Frees the store and everything allocated through it.
void debug_destroy(debug_store *store);
// SIZE bytes from the store's arena (zeroed); ends the program when memory
// runs out.
void *debug_alloc(debug_store *store, std::size_t size);
// A copy of TEXT (LENGTH bytes, then a terminator) in the store's arena.
char *debug_save_text(debug_store *store, const char *text, std::size_t length);

bool debug_set_filename(debug_store *store, const char *name);
bool debug_start_source(debug_store *store, const char *name);
bool debug_record_function(debug_store *store, const char *name, debug_type return_type, bool global,
                           jorb_vma address);
bool debug_record_parameter(debug_store *store, const char *name, debug_type type, debug_param_kind kind,
                            jorb_vma value);
bool debug_end_function(debug_store *store, jorb_vma address);
bool debug_start_block(debug_store *store, jorb_vma address);
bool debug_end_block(debug_store *store, jorb_vma address);
bool debug_record_line(debug_store *store, std::uint32_t line, jorb_vma address);
bool debug_start_common_block(debug_store *store, const char *name);
bool debug_end_common_block(debug_store *store, const char *name);
bool debug_record_label(debug_store *store, const char *name, debug_type type, jorb_vma address);

bool debug_record_variable(debug_store *store, const char *name, debug_type type, debug_var_kind kind,
                           jorb_vma value);
bool debug_add_int_constant(debug_store *store, const char *name, jorb_vma value);
bool debug_add_float_constant(debug_store *store, const char *name, double value);
bool debug_add_typed_constant(debug_store *store, const char *name, debug_type type, jorb_vma value);

debug_type debug_new_indirect_type(debug_store *store, debug_type *slot, const char *tag);
debug_type debug_new_void_type(debug_store *store);
debug_type debug_new_int_type(debug_store *store, unsigned int size, bool is_unsigned);
debug_type debug_new_float_type(debug_store *store, unsigned int size);
debug_type debug_new_complex_type(debug_store *store, unsigned int size);
debug_type debug_new_bool_type(debug_store *store, unsigned int size);
debug_type debug_new_struct_type(debug_store *store, bool structp, jorb_vma size, debug_field_record **fields);
debug_type debug_new_class_type(debug_store *store, bool structp, jorb_vma size, debug_field_record **fields,
                                debug_base_record **baseclasses, debug_method_record **methods,
                                debug_type vptrbase, bool ownvptr);
debug_type debug_new_enum_type(debug_store *store, const char **names, jorb_signed_vma *values);
debug_type debug_new_pointer_type(debug_store *store, debug_type target);
debug_type debug_new_function_type(debug_store *store, debug_type return_type, debug_type *arg_types,
                                   bool varargs);
debug_type debug_new_reference_type(debug_store *store, debug_type target);
debug_type debug_new_range_type(debug_store *store, debug_type type, jorb_signed_vma lower,
                                jorb_signed_vma upper);
debug_type debug_new_array_type(debug_store *store, debug_type element_type, debug_type range_type,
                                jorb_signed_vma lower, jorb_signed_vma upper, bool stringp);
debug_type debug_new_set_type(debug_store *store, debug_type type, bool bitstringp);
debug_type debug_new_offset_type(debug_store *store, debug_type base_type, debug_type target_type);
debug_type debug_new_method_type(debug_store *store, debug_type return_type, debug_type domain_type,
                                 debug_type *arg_types, bool varargs);
debug_type debug_new_const_type(debug_store *store, debug_type target);
debug_type debug_new_volatile_type(debug_store *store, debug_type target);
debug_type debug_make_undefined_type(debug_store *store, const char *name, debug_kind_code kind);

debug_field_record *debug_new_field(debug_store *store, const char *name, debug_type type, jorb_vma bitpos,
                                    jorb_vma bitsize, debug_visibility visibility);
debug_base_record *debug_new_base_class(debug_store *store, debug_type type, jorb_vma bitpos, bool is_virtual,
                                        debug_visibility visibility);
debug_field_record *debug_new_static_member(debug_store *store, const char *name, debug_type type,
                                            const char *physname, debug_visibility visibility);
debug_method_record *debug_new_method(debug_store *store, const char *name, debug_variant_record **variants);
debug_variant_record *debug_new_method_variant(debug_store *store, const char *physname, debug_type type,
                                               debug_visibility visibility, bool constp, bool volatilep,
                                               jorb_vma voffset, debug_type context);
debug_variant_record *debug_new_static_method_variant(debug_store *store, const char *physname,
                                                      debug_type type, debug_visibility visibility,
                                                      bool constp, bool volatilep);

debug_type debug_name_type(debug_store *store, const char *name, debug_type type);
debug_type debug_tag_type(debug_store *store, const char *name, debug_type type);
bool debug_set_type_size(debug_store *store, debug_type type, unsigned int size);
debug_type debug_find_named_type(debug_store *store, const char *name);
debug_type debug_find_tag(debug_store *store, const char *name, debug_kind_code kind);

// ---------------------------------------------------------------------------
// Queries.

debug_type debug_get_real_type(debug_store *store, debug_type type);
debug_kind_code debug_type_kind_of(debug_store *store, debug_type type);
const char *debug_type_name_of(debug_store *store, debug_type type);
jorb_vma debug_type_size_of(debug_store *store, debug_type type);
debug_type debug_return_type_of(debug_store *store, debug_type type);
const debug_type *debug_param_types_of(debug_store *store, debug_type type, bool *varargs);
debug_type debug_target_type_of(debug_store *store, debug_type type);
debug_field_record **debug_fields_of(debug_store *store, debug_type type);
debug_type debug_field_type_of(const debug_field_record *field);
const char *debug_field_name_of(const debug_field_record *field);
jorb_vma debug_field_bitpos_of(const debug_field_record *field);
jorb_vma debug_field_bitsize_of(const debug_field_record *field);
debug_visibility debug_field_visibility_of(const debug_field_record *field);
const char *debug_field_physname_of(const debug_field_record *field);

// ---------------------------------------------------------------------------
// Writing: the callback table and the pass.

struct debug_writer_ops {
  bool (*begin_unit)(void *, const char *filename);
  bool (*begin_source)(void *, const char *filename);
  bool (*type_empty)(void *);
  bool (*type_void)(void *);
  bool (*type_int)(void *, unsigned int size, bool is_unsigned);
  bool (*type_float)(void *, unsigned int size);
  bool (*type_complex)(void *, unsigned int size);
  bool (*type_bool)(void *, unsigned int size);
  bool (*type_enum)(void *, const char *tag, const char **names, jorb_signed_vma *values);
  bool (*type_pointer)(void *);
  bool (*type_function)(void *, int argcount, bool varargs);
  bool (*type_reference)(void *);
  bool (*type_range)(void *, jorb_signed_vma lower, jorb_signed_vma upper);
  bool (*type_array)(void *, jorb_signed_vma lower, jorb_signed_vma upper, bool stringp);
  bool (*type_set)(void *, bool bitstringp);
  bool (*type_offset)(void *);
  bool (*type_method)(void *, bool domainp, int argcount, bool varargs);
  bool (*type_const)(void *);
  bool (*type_volatile)(void *);
  bool (*struct_begin)(void *, const char *tag, unsigned int id, bool structp, unsigned int size);
  bool (*struct_field)(void *, const char *name, jorb_vma bitpos, jorb_vma bitsize, debug_visibility);
  bool (*struct_end)(void *);
  bool (*class_begin)(void *, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                      bool ownvptr);
  bool (*class_static_member)(void *, const char *name, const char *physname, debug_visibility);
  bool (*class_base)(void *, jorb_vma bitpos, bool is_virtual, debug_visibility);
  bool (*class_method_begin)(void *, const char *name);
  bool (*class_method_variant)(void *, const char *physname, debug_visibility, bool constp, bool volatilep,
                               jorb_vma voffset, bool context);
  bool (*class_static_method_variant)(void *, const char *physname, debug_visibility, bool constp,
                                      bool volatilep);
  bool (*class_method_end)(void *);
  bool (*class_end)(void *);
  bool (*type_typedef_ref)(void *, const char *name);
  bool (*type_tag_ref)(void *, const char *name, unsigned int id, debug_kind_code kind);
  bool (*define_typedef)(void *, const char *name);
  bool (*define_tag)(void *, const char *name);
  bool (*const_int)(void *, const char *name, jorb_vma value);
  bool (*const_float)(void *, const char *name, double value);
  bool (*const_typed)(void *, const char *name, jorb_vma value);
  bool (*variable)(void *, const char *name, debug_var_kind kind, jorb_vma value);
  bool (*function_begin)(void *, const char *name, bool global);
  bool (*function_param)(void *, const char *name, debug_param_kind kind, jorb_vma value);
  bool (*block_begin)(void *, jorb_vma address);
  bool (*block_end)(void *, jorb_vma address);
  bool (*function_end)(void *);
  bool (*line)(void *, const char *filename, std::uint32_t line, jorb_vma address);
};

bool debug_write_units(debug_store *store, const debug_writer_ops *ops, void *state);
bool debug_types_same(debug_store *store, debug_type t1, debug_type t2);
bool debug_classes_same(debug_store *store, debug_type t1, debug_type t2);

// ---------------------------------------------------------------------------
// The tools' entries.

// The debugging information of HANDLE (SYMBOLS: its COUNT symbols) in a new
// store, or NULL after the messages have been printed.
debug_store *debug_read_from_file(jorb *handle, asymbol **symbols, long count);
bool debug_read_stab_sections(jorb *handle, asymbol **symbols, long count, debug_store *store, bool *found);
bool debug_read_stab_symbols(jorb *handle, asymbol **symbols, long count, debug_store *store, bool *found);
bool debug_read_ieee_records(jorb *handle, debug_store *store, bool *found);
bool debug_read_coff_symbols(jorb *handle, asymbol **symbols, long count, debug_store *store);

// The stabs reader over entries given one at a time (what the section and
// symbol walks use; also for tools that have the entries elsewhere).
struct stab_read_state;
stab_read_state *stab_reader_begin(debug_store *store, jorb *handle, bool sections, asymbol **symbols,
                                   long count);
bool stab_reader_entry(debug_store *store, stab_read_state *state, int type, int desc, jorb_vma value,
                       const char *string);
// Finishes the reading and frees STATE.
bool stab_reader_finish(debug_store *store, stab_read_state *state);
// Frees STATE after a failed reading.
void stab_reader_abandon(stab_read_state *state);

// The ring of the last stab entries, shown when the reader fails.
void debug_save_stab(int type, int desc, jorb_vma value, const char *string);
void debug_print_stab_context();
void debug_free_saved_stabs();

// The IEEE-695 debugging records in BYTES (LENGTH of them) into STORE.
// HANDLE gives the file name for messages, the architecture and the
// section addresses; it may be NULL for a bare buffer.
bool ieee_parse_debug_records(debug_store *store, jorb *handle, const jorb_byte *bytes, jorb_size_type length);

// The store as C-like text on STREAM.
bool debug_print_text(std::FILE *stream, debug_store *store);

// The store as IEEE-695 debugging records in a new ".debug" section of
// OUTPUT.
bool debug_write_ieee(jorb *output, debug_store *store);
// The same records as bytes (a new buffer the caller frees, its length in
// *LENGTH); NULL after a message.  OUTPUT gives the sections the address
// ranges are placed in, and may be NULL.
jorb_byte *debug_write_ieee_bytes(jorb *output, debug_store *store, jorb_size_type *length);
