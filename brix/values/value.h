// Values: typed data with where it came from.  The chain of all values and
// its marks, the value history, convenience variables, conversions of a
// value's bytes to numbers, members and bit fields, variables and
// registers as values, value operations (casts, assignment, composites),
// member and overload resolution, arithmetic, and the printing of values
// with the print, examine and display commands that use it.
#pragma once

#include <cstddef>
#include <cstdint>

// Included by brix/values/values.h, after the type records.

struct type_node;
struct symbol;
struct block;
struct frame_node;
struct ui_file_object;
struct fn_field;
struct expr_record;

// Where a value lives.
enum value_location_kind : int {
  not_lval = 0,
  lval_memory = 1,
  lval_register = 2,
  lval_internalvar = 3,
  lval_internalvar_component = 4,
  lval_reg_frame_relative = 5,
};

struct convenience_var;

struct value_record {
  int lvalue_kind;
  int assignable;
  // Memory: the address; convenience variable or component: the variable;
  // register: its save address (or number) as the frame code gives it;
  // frame register: the first register number.
  union {
    jorb_vma address;
    convenience_var *var;
    int regnum;
  } place;
  int byte_offset;
  int bit_length;
  int bit_start;
  frame_id frame;
  type_node *type;
  type_node *outer_type;
  int inner_offset;
  int target_offset;
  value_record *chain_next;
  short register_number;
  unsigned char lazy;
  unsigned char optimized_away;
  asection *obj_section;
  // The outer type's length of bytes plus 16 spare ones, in target order;
  // they follow the header in the same block.
  unsigned char *contents;
  std::size_t contents_size;
};

// The bytes of the value's own type, after the embedded offset.
inline unsigned char *value_contents_raw(value_record *v) { return v->contents + v->inner_offset; }
// Memory address of a memory value's bytes (place + offset).
inline jorb_vma value_lval_address(const value_record *v) {
  return jorb_vma(v->place.address + jorb_vma(v->byte_offset));
}

struct convenience_var {
  convenience_var *next;
  char *name;
  value_record *value;
};

// Marks of the chain are its head.
using value_chain_mark_type = value_record *;

// --- The chain, history and convenience variables ------------------------------------

value_record *value_allocate(type_node *type);
value_record *value_allocate_repeat(type_node *type, int count);
value_chain_mark_type value_chain_mark();
void value_chain_free_to_mark(value_chain_mark_type mark);
void value_chain_free_all();
void value_chain_unlink(value_record *value);
value_record *value_chain_detach_to_mark(value_chain_mark_type mark);
void value_free(value_record *value);
value_record *value_duplicate(value_record *value);
value_record *value_set_outer_type(value_record *value, type_node *type);

int value_history_record(value_record *value);
value_record *value_history_get(int n);
void value_history_clear();
int value_history_count();
convenience_var *convenience_var_lookup(const char *name);
value_record *convenience_var_value(convenience_var *var);
void convenience_var_set(convenience_var *var, value_record *value);
void convenience_var_set_component(convenience_var *var, int offset, int bit_start,
                                   int bit_length, value_record *value);
const char *convenience_var_name(convenience_var *var);
void convenience_vars_clear();
// Sets the convenience variable NAME to an integer of TYPE.
void convenience_var_set_integer(const char *name, type_node *type, std::int64_t number);

// --- Conversions --------------------------------------------------------------------

std::int64_t value_to_integer(value_record *value);
doublest value_to_double(value_record *value);
jorb_vma value_to_address(value_record *value);
std::int64_t unpack_long(type_node *type, const void *bytes);
doublest unpack_floating(type_node *type, const void *bytes, int *invalid);
jorb_vma unpack_address(type_node *type, const void *bytes);

value_record *value_field_extract(value_record *value, int offset, int field_number,
                                  type_node *type);
value_record *value_field_at(value_record *value, int n);
value_record *value_of_static_member(type_node *type, int n);
value_record *value_of_method(value_record **object, fn_field *methods, int index,
                              type_node *class_type, int offset);
std::int64_t unpack_bitfield(type_node *type, const void *bytes, int field_number);
// Whether field FIELD_NUMBER of TYPE can be unpacked from LENGTH bytes
// (the 64-bit window of a bit field must lie inside them).
bool bitfield_within(type_node *type, int field_number, std::size_t length);
void bitfield_store(void *bytes, std::int64_t field_value, int bit_start, int bit_length);

value_record *value_from_integer(type_node *type, std::int64_t number);
value_record *value_from_address(type_node *pointer_type, jorb_vma address);
value_record *value_from_c_string(const char *text);
value_record *value_from_double(type_node *type, doublest number);

value_record *value_of_return(type_node *type, regcache *registers, int struct_return);
int returns_struct_in_memory(value_record *function, jorb_vma function_address, type_node *type,
                             int compiler_marker);
// The errors value_store_as_return gives for a value it cannot store, so
// that a caller can refuse before it changes anything.
void value_check_storable_as_return(value_record *value);
void value_store_as_return(value_record *value);

jorb_vma extract_typed_address(const void *bytes, type_node *type);
void store_typed_address(void *bytes, type_node *type, jorb_vma address);
jorb_vma signed_pointer_to_address(type_node *type, const void *bytes);
void address_to_signed_pointer(type_node *type, void *bytes, jorb_vma address);

void values_module_init();

// --- Variables and registers as values ---------------------------------------------

value_record *symbol_value_in_frame(symbol *sym, frame_node *frame);
int symbol_needs_frame(symbol *sym);
value_record *value_from_register(type_node *type, int register_number, frame_node *frame);
value_record *register_value_by_number(int register_number, frame_node *frame);
value_record *locate_var_value(symbol *sym, frame_node *frame);

// --- Value operations ---------------------------------------------------------------

value_record *value_zeroed(type_node *type, int lvalue_kind);
value_record *value_read_at(type_node *type, jorb_vma address, asection *section);
value_record *value_lazy_at(type_node *type, jorb_vma address, asection *section);
void value_fetch_contents(value_record *value);
// The contents, fetched when lazy.
unsigned char *value_contents(value_record *value);
value_record *value_of_symbol_in_block(symbol *sym, const block *b);
value_record *value_array_to_pointer(value_record *array);
value_record *value_function_to_pointer(value_record *function);
value_record *value_address_of(value_record *value);
value_record *value_dereference(value_record *value);
value_record *value_convert_to_type(type_node *type, value_record *value);
value_record *value_store(value_record *target, value_record *source);
value_record *value_repeated(value_record *value, int count);
value_record *value_slice_of(value_record *array, int low, int length);
value_record *value_array_from_elements(int low, int high, value_record **elements);
value_record *value_string_literal(const char *text, int length);
value_record *value_bitstring_literal(const char *bits, int count);
value_record *value_complex_from_parts(value_record *real, value_record *imaginary,
                                       type_node *complex_type);
value_record *value_cast_to_complex(type_node *complex_type, value_record *value);
value_record *inferior_function_value(const char *name);
value_record *inferior_allocate_memory(int length);
jorb_vma inferior_allocate_address(int length);
jorb_vma stack_push_value(jorb_vma sp, value_record *value);
jorb_vma stack_push_arguments(int count, value_record **values, jorb_vma sp);
// The coercions the operations share: a reference becomes its object, an
// array (in languages whose arrays decay) and a function their pointers.
value_record *value_coerce_ref(value_record *value);
value_record *value_coerce_array(value_record *value);
// Called after a store to memory (address, length) or to registers (-1).
extern void (*memory_changed_hook)(jorb_vma address, int length);
extern void (*register_changed_hook)(int regnum);

void valops_module_init();

// --- Members, methods and overloads ------------------------------------------------------

// What struct_method_search answers when a name matched but no overload fits.
value_record *const METHOD_NAME_MATCHED = reinterpret_cast<value_record *>(-1);
extern int overload_resolution;
void valstruct_register_settings();

value_record *struct_field_search(const char *name, value_record *object, int offset,
                                  type_node *type, int looking_for_base);
value_record *struct_method_search(const char *name, value_record **object, value_record **args,
                                   int offset, int *static_flag, type_node *type);
value_record *value_struct_elt(value_record **object, value_record **args, const char *name,
                               int *static_flag, const char *kind);
int typecmp(int static_flag, int varargs, int param_count, const type_field_entry *params,
            value_record **args);
// The data member NAME (not a method) of the structure OBJECT is or
// points to; null when there is none.
value_record *value_data_member(value_record *object, const char *name);
int destructor_name_matches(const char *name, type_node *type);
int check_field(value_record *this_value, const char *name);
int find_overload_match(type_node **arg_types, int arg_count, const char *name, int method,
                        int strict, value_record **object, symbol *function,
                        value_record **method_value, symbol **symbol_out, int *static_flag);
int overload_badness_one(type_node *param, type_node *arg);
int integer_names_match(const char *a, const char *b);
value_record *value_struct_elt_for_reference(type_node *domain, int offset, type_node *class_type,
                                             const char *name, type_node *instantiation);
// The run-time type of what POINTER (a pointer or a reference) refers to.
type_node *value_rtti_of_target(value_record *pointer, int *full, int *top, int *using_enclosing);
value_record *value_complete_object(value_record *value, type_node *rtti, int full, int top,
                                    int using_enclosing);
value_record *value_named_local(const char *name, int complain);
value_record *value_this_object(int complain);

// --- Arithmetic ----------------------------------------------------------------------

value_record *value_plus(value_record *a, value_record *b);
value_record *value_minus(value_record *a, value_record *b);
int pointer_math_element_size(type_node *pointer_type);
value_record *value_index(value_record *array, value_record *index);
value_record *value_index_rvalue(value_record *array, int index, int lower_bound);
int binary_op_is_user_defined(int opcode, value_record *a, value_record *b);
int unary_op_is_user_defined(int opcode, value_record *a);
value_record *value_user_binary_op(value_record *a, value_record *b, int opcode,
                                   int modifying_opcode, int mode);
value_record *value_user_unary_op(value_record *a, int opcode, int mode);
value_record *value_binary_op(value_record *a, value_record *b, int opcode);
int value_is_zero(value_record *value);
int value_equals(value_record *a, value_record *b);
int value_is_less(value_record *a, value_record *b);
int value_string_compare(value_record *a, value_record *b);
value_record *value_negate(value_record *value);
value_record *value_bit_complement(value_record *value);
value_record *value_concatenate(value_record *a, value_record *b);
int bitstring_bit_at(type_node *type, const void *bytes, int index);
value_record *value_set_contains(value_record *element, value_record *set);

void valarith_module_init();

// --- Value printing ------------------------------------------------------------------

extern unsigned print_max_elements;  // "elements"; 0 means no limit
extern int print_null_stop;
extern unsigned repeat_count_threshold;
extern int pretty_print_structs;
extern int print_unions;
extern int pretty_print_arrays;
extern int print_address_setting;
extern unsigned input_radix;
extern unsigned output_radix;
extern int default_format_letter;
// The C++ printing settings read by the value printers.
extern int print_object_setting;
extern int print_vtbl_setting;
extern int print_static_members;
// Set while "inspect" prints.
extern int inspect_mode;

int print_typed_contents(type_node *type, const char *bytes, int embedded_offset,
                         jorb_vma address, ui_file_object *stream, int format, int deref_ref,
                         int recurse, int pretty);
int print_value_via_language(value_record *value, ui_file_object *stream, int format,
                             int pretty);
void print_integer_contents(type_node *type, const char *bytes, ui_file_object *stream);
void print_integer_in_format(ui_file_object *stream, int format_letter, int c_syntax,
                             std::int64_t number);
void print_decimal_long(ui_file_object *stream, const char *sign_text, std::uint64_t number);
int integer_narrow_checked(std::int64_t number);
void print_float_contents(const char *bytes, type_node *type, ui_file_object *stream);
void print_binary_bytes(ui_file_object *stream, const unsigned char *bytes, int length);
void print_octal_bytes(ui_file_object *stream, const unsigned char *bytes, int length);
void print_decimal_bytes(ui_file_object *stream, const unsigned char *bytes, int length);
void print_hex_bytes(ui_file_object *stream, const unsigned char *bytes, int length);
void print_array_elements(type_node *type, const char *bytes, jorb_vma address,
                          ui_file_object *stream, int format, int deref_ref, int recurse,
                          int pretty, unsigned first_index);
int read_memory_partially(jorb_vma address, char *buffer, int length, int *error);
int print_string_from_memory(jorb_vma address, int length, int width, ui_file_object *stream);

void valprint_module_init();

// --- Type printing -----------------------------------------------------------------

void type_print_via_language(type_node *type, const char *variable_name, ui_file_object *stream,
                             int show);
void whatis_ptype_common(const char *text, int show);
void print_type_scalar(type_node *type, std::int64_t number, ui_file_object *stream);
void maint_print_type_command(char *argument, int from_tty);

void typeprint_module_init();

// --- Print and examine ---------------------------------------------------------------

struct print_format_spec {
  int repeat_count;
  char format_letter;
  char size_letter;
};

extern unsigned max_symbolic_offset;  // 0 means no limit
extern int print_symbol_filename;

print_format_spec fmt_spec_parse(const char **cursor, int default_format, int default_size);
void fmt_spec_check(print_format_spec spec, const char *command);
void print_value_formatted(value_record *value, int format, int size, ui_file_object *stream);
void print_scalar_with_format(const char *bytes, type_node *type, int format, int size,
                              ui_file_object *stream);
void set_next_examine_address(jorb_vma address);
void print_address_as_hex(jorb_vma address, int c_syntax, ui_file_object *stream);
int address_symbolic_parts(jorb_vma address, int demangle, char **name, int *offset,
                           char **file_name, int *line, int *unmapped);
void print_symbolic_address(jorb_vma address, ui_file_object *stream, int demangle,
                            const char *lead_in);
void print_address_with_symbol(jorb_vma address, ui_file_object *stream);
void print_address_maybe_demangled(jorb_vma address, ui_file_object *stream, int demangle);
void examine_memory(print_format_spec spec, jorb_vma address, asection *section);
// "output" of an expression text, as the command does it.
void cmd_output_value(const char *text, int from_tty);

void printcmd_module_init();

// --- Displays and printf ---------------------------------------------------------------

void display_all();
void display_disable_current();
void display_clear_all();
void display_register_commands();
// SYM's value in FRAME, as a listing of variables shows it: a value that
// cannot be read shows the reason in angle brackets, and the listing goes on.
void print_symbol_value(symbol *sym, frame_node *frame, ui_file_object *stream);
