// Types, floating-point formats, character sets and target-order numbers:
// the records every typed datum of the debugger is described by, the
// builtin types of the current architecture, type lookup and the C++ class
// queries, and the conversions between target bytes and host numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/arch/arch.h"

struct objfile;
struct block;
struct ui_file_object;

// --- Type records -------------------------------------------------------------

enum type_code : int {
  TYPE_CODE_UNDEF = 0,
  TYPE_CODE_PTR = 1,
  TYPE_CODE_ARRAY = 2,
  TYPE_CODE_STRUCT = 3,
  TYPE_CODE_UNION = 4,
  TYPE_CODE_ENUM = 5,
  TYPE_CODE_FUNC = 6,
  TYPE_CODE_INT = 7,
  TYPE_CODE_FLT = 8,
  TYPE_CODE_VOID = 9,
  TYPE_CODE_SET = 10,
  TYPE_CODE_RANGE = 11,
  TYPE_CODE_STRING = 12,
  TYPE_CODE_BITSTRING = 13,
  TYPE_CODE_ERROR = 14,
  TYPE_CODE_MEMBER = 15,
  TYPE_CODE_METHOD = 16,
  TYPE_CODE_REF = 17,
  TYPE_CODE_CHAR = 18,
  TYPE_CODE_BOOL = 19,
  TYPE_CODE_COMPLEX = 20,
  TYPE_CODE_TYPEDEF = 21,
  TYPE_CODE_TEMPLATE = 22,
  TYPE_CODE_TEMPLATE_ARG = 23,
};

// Qualifiers of one variant (type_node::instance_flags).
enum : unsigned {
  TYPE_FLAG_CONST = 0x20,
  TYPE_FLAG_VOLATILE = 0x40,
  TYPE_FLAG_CODE_SPACE = 0x200,
  TYPE_FLAG_DATA_SPACE = 0x400,
  TYPE_FLAG_ADDRESS_CLASS_1 = 0x2000,
  TYPE_FLAG_ADDRESS_CLASS_2 = 0x4000,
  TYPE_ADDRESS_SPACE_ALL = 0x6600,
  TYPE_ADDRESS_CLASS_ALL = 0x6000,
};

// Properties of a type (type_core::flags).
enum : unsigned {
  TYPE_FLAG_UNSIGNED = 0x1,
  TYPE_FLAG_NOSIGN = 0x2,
  TYPE_FLAG_STUB = 0x4,
  TYPE_FLAG_TARGET_STUB = 0x8,
  TYPE_FLAG_STATIC = 0x10,
  TYPE_FLAG_PROTOTYPED = 0x80,
  TYPE_FLAG_INCOMPLETE = 0x100,
  TYPE_FLAG_VARARGS = 0x800,
  TYPE_FLAG_VECTOR = 0x1000,
  // A class its compiler passes as the address of a copy, never in the
  // argument area itself (one with a user copy constructor or destructor,
  // or with virtual functions).
  TYPE_FLAG_PASSED_BY_REFERENCE = 0x2000,
};

enum bound_kind : int {
  BOUND_SIMPLE = 0,
  BOUND_BY_VALUE_IN_REG = 1,
  BOUND_BY_REF_IN_REG = 2,
  BOUND_BY_VALUE_ON_STACK = 3,
  BOUND_BY_REF_ON_STACK = 4,
  BOUND_CANNOT_BE_DETERMINED = 5,
};

struct type_node;
struct type_core;

// Static kinds of a field.
enum : unsigned { FIELD_NOT_STATIC = 0, FIELD_STATIC_BY_NAME = 1, FIELD_STATIC_BY_ADDRESS = 2 };

struct type_field_entry {
  // The bit offset of a member, an enumerator's value, a range's bound, or
  // for a static member its linkage name or address.
  union {
    std::int64_t bitpos;
    const char *physname;
    jorb_vma physaddr;
  } loc;
  unsigned artificial : 1;
  unsigned static_kind : 2;
  unsigned bitsize : 29;
  type_node *type;
  const char *name;
};

// Method flag bits (fn_field::flags).
enum : unsigned {
  METHOD_IS_CONST = 0x1,
  METHOD_IS_VOLATILE = 0x2,
  METHOD_IS_PRIVATE = 0x4,
  METHOD_IS_PROTECTED = 0x8,
  METHOD_IS_ARTIFICIAL = 0x400,  // made by the compiler, not declared in the source
  METHOD_IS_STUB = 0x800,
};

struct fn_field {
  const char *physname;  // for a stub, the argument-type string until completed
  type_node *type;
  type_node *fcontext;
  unsigned short flags;
  // 0 not virtual, 1 static, n >= 2 virtual with table index n - 2.
  unsigned short voffset;
};

struct fn_fieldlist {
  const char *name;
  int length;
  fn_field *methods;
};

// What the C++ readers know of a class's run-time layout.
struct cp_runtime_layout {
  void *reader_data;
  type_node *primary_base;
};

// A template parameter of a class template: its name and, once known, the
// type it stands for.
struct template_arg {
  const char *name;
  type_node *type;
};

struct cxx_stuff {
  short n_baseclasses;
  short nfn_fields;
  short nfn_fields_total;
  short declared_class;  // 1: declared as a union with a struct code
  unsigned char *virtual_field_bits;
  unsigned char *private_field_bits;
  unsigned char *protected_field_bits;
  // Fields the reader marked as optimized out or of zero length.
  unsigned char *ignore_field_bits;
  fn_fieldlist *fn_fieldlists;
  void *reader_words[2];
  cp_runtime_layout *runtime_layout;
  void *reader_last;
  // A class template's parameters and the classes made from it.
  short ntemplate_args;
  short ninstantiations;
  template_arg *template_args;
  type_node **instantiations;
};

struct type_core {
  int code;
  const char *name;
  const char *tagname;
  int upper_bound_type;
  int lower_bound_type;
  objfile *objfile;
  type_node *target_type;
  unsigned flags;
  short nfields;
  type_field_entry *fields;
  type_node *vptr_basetype;
  int vptr_fieldno;
  // The C++ part of structs and unions, the float format of float types.
  void *type_specific;
};

struct type_node {
  type_node *pointer_type;
  type_node *reference_type;
  type_node *type_chain;
  unsigned instance_flags;
  unsigned length;
  type_core *core;
};

// The all-zero C++ part structs and unions share until a reader needs one.
extern cxx_stuff cxx_struct_default;

inline int type_code_of(const type_node *t) { return t->core->code; }
inline const char *type_name_of(const type_node *t) { return t->core->name; }
inline type_node *type_target_of(const type_node *t) { return t->core->target_type; }
inline unsigned type_flags_of(const type_node *t) { return t->core->flags; }
inline bool type_is_unsigned(const type_node *t) { return (t->core->flags & TYPE_FLAG_UNSIGNED) != 0; }
inline bool type_is_stub(const type_node *t) { return (t->core->flags & TYPE_FLAG_STUB) != 0; }
inline cxx_stuff *type_cxx(const type_node *t) {
  int code = t->core->code;
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_TEMPLATE
             ? static_cast<cxx_stuff *>(t->core->type_specific)
             : nullptr;
}
inline int type_n_baseclasses(const type_node *t) {
  return type_cxx(t) != nullptr ? type_cxx(t)->n_baseclasses : 0;
}
inline int type_nfn_fields(const type_node *t) {
  return type_cxx(t) != nullptr ? type_cxx(t)->nfn_fields : 0;
}
inline const floatformat *type_floatformat(const type_node *t) {
  return static_cast<const floatformat *>(t->core->type_specific);
}
inline bool bit_is_set(const unsigned char *bits, int i) {
  return bits != nullptr && (bits[i >> 3] >> (i & 7)) & 1;
}
inline bool type_field_is_ignored(const type_node *t, int i) {
  return type_cxx(t) != nullptr && bit_is_set(type_cxx(t)->ignore_field_bits, i);
}
// Whether the class records an aCC virtual table, which also holds the
// offsets of its virtual bases.
inline bool type_has_acc_vtable(const type_node *t) {
  return type_cxx(t) != nullptr && type_cxx(t)->runtime_layout != nullptr;
}
inline bool type_base_is_virtual(const type_node *t, int i) {
  return type_cxx(t) != nullptr && bit_is_set(type_cxx(t)->virtual_field_bits, i);
}

// --- Making types -----------------------------------------------------------------

type_node *type_allocate(objfile *owner);
type_node *type_allocate_variant(type_node *type);
void type_reset_core(type_node *type);
type_node *type_make_pointer(type_node *type, type_node **storage);
type_node *type_pointer_to(type_node *type);
type_node *type_make_reference(type_node *type, type_node **storage);
type_node *type_reference_to(type_node *type);
type_node *type_make_function(type_node *type, type_node **storage);
type_node *type_function_returning(type_node *type);
type_node *make_cv_type(int is_const, int is_volatile, type_node *type, type_node **storage);
type_node *type_with_address_space(type_node *type, unsigned space_flags);
type_node *type_variant_with_flags(type_node *type, unsigned flags, type_node **storage);
void replace_type(type_node *new_type, type_node *type);
type_node *type_make_member(type_node *type, type_node *domain);
void type_init_as_member(type_node *node, type_node *domain, type_node *type);
type_node *type_make_method_stub(type_node *type);
void type_init_as_method(type_node *node, type_node *domain, type_node *return_type,
                         type_field_entry *params, int param_count, int varargs);
type_node *type_make_range(type_node *storage, type_node *index_type, std::int64_t low,
                           std::int64_t high);
type_node *type_make_array(type_node *storage, type_node *element_type, type_node *range_type);
type_node *type_make_string(type_node *storage, type_node *range_type);
type_node *type_make_set(type_node *storage, type_node *domain_type);
type_node *type_make_vector(type_node *element_type, int count);
type_node *type_make_vector_record(const char *tag, type_node *element_type,
                                   const char *field_name, int count);
type_node *type_create_basic(int code, int length, unsigned flags, const char *name,
                             objfile *owner);
type_node *init_composite_type(const char *tag, int code);
void type_add_composite_field(type_node *type, const char *name, type_node *field_type);
void type_alloc_cxx_part(type_node *type);
type_node *type_fundamental(objfile *owner, int id);
// Zeroed memory on the type's owner: its objfile's type obstack, or the
// permanent store of heap types.
void *type_owner_alloc(objfile *owner, std::size_t size);

// --- Queries ---------------------------------------------------------------------------

type_node *type_resolve_typedef(type_node *type);
// True when the chain of target types from TYPE comes back to a type it has
// passed (damaged debugging data: no real type does that without a struct
// or union in between); the caller cuts the chain.
bool type_target_loops(type_node *type);
int type_discrete_bounds(type_node *type, std::int64_t *low, std::int64_t *high);
const char *type_tag_or_name(type_node *type);
int type_is_dereferenceable(type_node *type);
int type_is_integral(type_node *type);
unsigned address_space_name_to_flags(const char *name);
const char *address_space_flag_name(unsigned flags);

// Non-zero while partial symbol tables are being expanded; stubs are not
// looked up then.
extern int symtab_expansion_depth;
extern int opaque_type_resolution;

// --- Type lookup and C++ class queries -----------------------------------------

type_node *language_primitive_type(const char *name);
type_node *type_find_by_name(const char *name, block *scope, int quiet);
type_node *type_find_unsigned(const char *name);
type_node *type_find_signed(const char *name);
type_node *type_find_struct(const char *name, block *scope);
type_node *type_find_union(const char *name, block *scope);
type_node *type_find_enum(const char *name, block *scope);
type_node *type_find_template(const char *name, type_node *arg_type, block *scope);
type_node *type_find_member_type(type_node *type, const char *name, int quiet);
type_node *type_parse_quietly(const char *text, int length);
void type_complete_one_stub(type_node *type, int list_index, int overload_index);
void type_complete_stub_method(type_node *type, int list_index);
void type_fill_vptr_fieldno(type_node *type);
int type_find_destructor(type_node *type, int *list_index, int *overload_index);
int type_is_ancestor(type_node *base, type_node *dclass);
int type_has_vtable(type_node *dclass);
type_node *type_primary_base(type_node *dclass);
type_node **type_virtual_base_list(type_node *dclass);
int type_virtual_base_count(type_node *dclass);
int type_virtual_base_index(type_node *base, type_node *dclass);
int type_virtual_base_count_skip_primaries(type_node *dclass);
int type_virtual_base_index_skip_primaries(type_node *base, type_node *dclass);
int type_primary_chain_depth(type_node *dclass);
// The byte offset of the virtual base INDEX of TYPE in the object at
// ADDRESS (whose first bytes are BYTES), read through the object's aCC
// virtual table; false when the table does not give it.
bool virtual_base_offset_runtime(type_node *type, int index, const char *bytes, jorb_vma address,
                                 int *offset);
int type_count_virtual_methods(type_node *dclass);

// Prints TYPE for the messages of the member search; the type printer of
// the languages replaces the plain name printed until it exists.
extern void (*type_print_hook)(type_node *type, const char *varstring, ui_file_object *stream,
                               int show);
// Parses a type name in the current language; the expression parser
// supplies it.  NULL: no type name parses.
extern type_node *(*type_name_parser)(const char *text, int length);

// --- Builtin types -------------------------------------------------------------------

#define BRIX_BUILTIN_TYPES(X)                                                                \
  X(void) X(char) X(true_char) X(signed_char) X(unsigned_char) X(short) X(unsigned_short)   \
  X(int) X(unsigned_int) X(long) X(unsigned_long) X(long_long) X(unsigned_long_long)        \
  X(float) X(double) X(long_double) X(complex) X(double_complex) X(string) X(int0)          \
  X(int8) X(uint8) X(int16) X(uint16) X(int32) X(uint32) X(int64) X(uint64) X(int128)      \
  X(uint128) X(bool) X(v4sf) X(v4si) X(v16qi) X(v8qi) X(v8hi) X(v4hi) X(v2si) X(v2_double) \
  X(v4_float) X(v2_int64) X(v4_int32) X(v8_int16) X(v16_int8) X(v2_float) X(v2_int32)     \
  X(v4_int16) X(v8_int8) X(vec64) X(vec64i) X(vec128) X(vec128i) X(void_data_ptr)          \
  X(void_func_ptr) X(core_addr) X(jorb_vma)
#define BRIX_DECLARE_BUILTIN(n) extern type_node *builtin_type_##n;
BRIX_BUILTIN_TYPES(BRIX_DECLARE_BUILTIN)
#undef BRIX_DECLARE_BUILTIN

// The float types of the sixteen named formats, the same on every
// architecture.
extern type_node *builtin_type_ieee_single_big;
extern type_node *builtin_type_ieee_single_little;
extern type_node *builtin_type_ieee_double_big;
extern type_node *builtin_type_ieee_double_little;
extern type_node *builtin_type_ieee_double_littlebyte_bigword;
extern type_node *builtin_type_i387_ext;
extern type_node *builtin_type_m68881_ext;
extern type_node *builtin_type_i960_ext;
extern type_node *builtin_type_m88110_ext;
extern type_node *builtin_type_m88110_harris_ext;
extern type_node *builtin_type_arm_ext_big;
extern type_node *builtin_type_arm_ext_littlebyte_bigword;
extern type_node *builtin_type_ia64_spill_big;
extern type_node *builtin_type_ia64_spill_little;
extern type_node *builtin_type_ia64_quad_big;
extern type_node *builtin_type_ia64_quad_little;

extern int overload_debug_level;

void types_build_builtins();
void types_module_init();
void type_dump(type_node *type, int indent);

// --- Floating-point formats ----------------------------------------------------------

// The host's widest floating number.
using doublest = long double;

doublest floatformat_to_doublest(const floatformat *format, const void *bytes);
void floatformat_from_doublest(const floatformat *format, doublest number, void *bytes);
int floatformat_is_negative(const floatformat *format, const void *bytes);
int floatformat_is_nan(const floatformat *format, const void *bytes);
const char *floatformat_mantissa(const floatformat *format, const void *bytes);
const floatformat *floatformat_for_length(int length);
const floatformat *floatformat_from_type(type_node *type);
doublest extract_floating_by_length(const void *bytes, int length);
void store_floating_by_length(void *bytes, int length, doublest number);
doublest extract_typed_floating(const void *bytes, type_node *type);
void store_typed_floating(void *bytes, type_node *type, doublest number);
void convert_typed_floating(const void *from_bytes, type_node *from_type, void *to_bytes,
                            type_node *to_type);
// The sixteen formats, in the order of their named types.
extern const floatformat *const all_floatformats[16];

// --- Target-order integers -------------------------------------------------------------

std::int64_t bytes_to_signed(const void *bytes, int length);
std::uint64_t bytes_to_unsigned(const void *bytes, int length);
int bytes_to_unsigned_wide(const void *bytes, int length, std::uint64_t *number);
void signed_to_bytes(void *bytes, int length, std::int64_t number);
void unsigned_to_bytes(void *bytes, int length, std::uint64_t number);

// --- Character sets ----------------------------------------------------------------------

const char *charset_host_name();
const char *charset_target_name();
int charset_host_prints_literally(int c);
int charset_target_control_char(int c, int *control);
const char *charset_target_escape_letter(int c);
int charset_parse_backslash(int letter, int *target_char);
int charset_host_to_target(int c, int *target_char);
int charset_target_to_host(int c, int *host_char);
struct charset_entry;
charset_entry *charset_lookup_checked(const char *name);
void charset_check_host_usable(charset_entry *set);
void charset_set_pair(charset_entry *host, charset_entry *target);
void charset_module_init();

// --- Values, expressions and languages ---------------------------------------------------

#include "brix/values/expression.h"
#include "brix/values/language.h"
#include "brix/values/value.h"
#include "brix/lang/cp-abi.h"
