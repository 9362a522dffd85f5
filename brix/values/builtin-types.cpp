// The debugger's own types: C scalars of the current architecture's sizes,
// fixed-width integers, vector types, one float type per named format, and
// the settings that belong with them.
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/values/values.h"

// Builds the debugger's own type nodes and keeps global pointers to them, most of which follow the
// current architecture. The builder reads the sizes of the current architecture and fills the
// variables of one macro list, plain scalars first, then the vectors, unions and pointers made
// from them. The module's start-up calls it once, registers every listed variable with the
// architecture swap area, and registers the builder there too, so that it can run again for
// another architecture. The sixteen types for named float formats stand outside the list: they are
// made once at start-up, and each is tied to its format by its position in two parallel tables.
#define BRIX_DEFINE_BUILTIN(n) type_node *builtin_type_##n;
// The same list is expanded again at start-up to register the variables, so a name added to it is
// both defined and registered. It stays null until the builder assigns it.
BRIX_BUILTIN_TYPES(BRIX_DEFINE_BUILTIN)
#undef BRIX_DEFINE_BUILTIN

type_node *builtin_type_ieee_single_big;
type_node *builtin_type_ieee_single_little;
type_node *builtin_type_ieee_double_big;
type_node *builtin_type_ieee_double_little;
type_node *builtin_type_ieee_double_littlebyte_bigword;
type_node *builtin_type_i387_ext;
type_node *builtin_type_m68881_ext;
type_node *builtin_type_i960_ext;
type_node *builtin_type_m88110_ext;
type_node *builtin_type_m88110_harris_ext;
type_node *builtin_type_arm_ext_big;
type_node *builtin_type_arm_ext_littlebyte_bigword;
type_node *builtin_type_ia64_spill_big;
type_node *builtin_type_ia64_spill_little;
type_node *builtin_type_ia64_quad_big;
type_node *builtin_type_ia64_quad_little;

// Zero until the user sets it through the "overload" entry registered at the end of start-up.
int overload_debug_level;

namespace {

// Every caller here passes a length in bytes, for example 4 for int32_t; sizes that the
// architecture gives in bits are converted first.
type_node *basic(int code, int bits_or_bytes, unsigned flags, const char *name) {
  return type_create_basic(code, bits_or_bytes, flags, name, nullptr);
}

// Whole 8-bit bytes: 32 gives 4. A remainder would be dropped, so the bit sizes should be
// multiples of 8.
int bytes(int bits) { return bits / 8; }

// Makes a union whose members are different views of one vector register's bytes. The members are
// added in the order of the list, and their type pointers are taken as they are at the call, so
// each must have been built before. The tag and the plain name are separate strings: the first
// goes to the composite type, the second is set on its core afterwards.
type_node *vector_union(const char *tag, const char *name,
                        std::initializer_list<std::pair<const char *, type_node *>> members) {
  type_node *u = init_composite_type(tag, TYPE_CODE_UNION);
  for (auto [member, type] : members)
    type_add_composite_field(u, member, type);
  // Added to the flags already there, so whatever the union was created with is kept.
  u->core->flags |= TYPE_FLAG_VECTOR;
  u->core->name = name;
  return u;
}

}  // namespace

// Assigns new nodes to the listed variables, using the sizes of the architecture that is current
// at the call. The order matters: a derived type takes the pointer value of its element type, so a
// line moved above the one that builds its element would pick up null on the first run, or an
// older node on a later one.
void types_build_builtins() {
  brixarch *a = current_brixarch;
  builtin_type_void = basic(TYPE_CODE_VOID, 1, 0, "void");
  // Plain "char" always carries the no-sign flag, which keeps it apart from "signed char" and
  // "unsigned char" of the same length. The unsigned flag is added only where the architecture's
  // char is unsigned.
  builtin_type_char = basic(TYPE_CODE_INT, 1,
                            TYPE_FLAG_NOSIGN | (brixarch_char_signed(a) ? 0 : TYPE_FLAG_UNSIGNED),
                            "char");
  // Has the character type code, whereas the three C char types around it are integers of one
  // byte.
  builtin_type_true_char = basic(TYPE_CODE_CHAR, 1, 0, "true character");
  builtin_type_signed_char = basic(TYPE_CODE_INT, 1, 0, "signed char");
  builtin_type_unsigned_char = basic(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "unsigned char");
  builtin_type_short = basic(TYPE_CODE_INT, bytes(brixarch_short_bit(a)), 0, "short");
  builtin_type_unsigned_short =
      basic(TYPE_CODE_INT, bytes(brixarch_short_bit(a)), TYPE_FLAG_UNSIGNED, "unsigned short");
  builtin_type_int = basic(TYPE_CODE_INT, bytes(brixarch_int_bit(a)), 0, "int");
  builtin_type_unsigned_int =
      basic(TYPE_CODE_INT, bytes(brixarch_int_bit(a)), TYPE_FLAG_UNSIGNED, "unsigned int");
  builtin_type_long = basic(TYPE_CODE_INT, bytes(brixarch_long_bit(a)), 0, "long");
  builtin_type_unsigned_long =
      basic(TYPE_CODE_INT, bytes(brixarch_long_bit(a)), TYPE_FLAG_UNSIGNED, "unsigned long");
  builtin_type_long_long = basic(TYPE_CODE_INT, bytes(brixarch_long_long_bit(a)), 0, "long long");
  builtin_type_unsigned_long_long = basic(TYPE_CODE_INT, bytes(brixarch_long_long_bit(a)),
                                          TYPE_FLAG_UNSIGNED, "unsigned long long");
  builtin_type_float = basic(TYPE_CODE_FLT, bytes(brixarch_float_bit(a)), 0, "float");
  builtin_type_double = basic(TYPE_CODE_FLT, bytes(brixarch_double_bit(a)), 0, "double");
  builtin_type_long_double =
      basic(TYPE_CODE_FLT, bytes(brixarch_long_double_bit(a)), 0, "long double");
  // A complex value holds two floats, so its length in bytes is 2 * bits / 8, or bits / 4: a
  // 32-bit float gives 8 bytes.
  builtin_type_complex = basic(TYPE_CODE_COMPLEX, brixarch_float_bit(a) / 4, 0, "complex");
  // The target type tells what each of the two parts is; it needs the float type built above.
  builtin_type_complex->core->target_type = builtin_type_float;
  // The same sum for two doubles: 64 bits each give 16 bytes.
  builtin_type_double_complex =
      basic(TYPE_CODE_COMPLEX, brixarch_double_bit(a) / 4, 0, "double complex");
  builtin_type_double_complex->core->target_type = builtin_type_double;
  builtin_type_string = basic(TYPE_CODE_STRING, 1, 0, "string");
  // From here to uint128_t the lengths are literal bytes and do not depend on the architecture;
  // this one has no bytes at all.
  builtin_type_int0 = basic(TYPE_CODE_INT, 0, 0, "int0_t");
  builtin_type_int8 = basic(TYPE_CODE_INT, 1, 0, "int8_t");
  builtin_type_uint8 = basic(TYPE_CODE_INT, 1, TYPE_FLAG_UNSIGNED, "uint8_t");
  builtin_type_int16 = basic(TYPE_CODE_INT, 2, 0, "int16_t");
  builtin_type_uint16 = basic(TYPE_CODE_INT, 2, TYPE_FLAG_UNSIGNED, "uint16_t");
  builtin_type_int32 = basic(TYPE_CODE_INT, 4, 0, "int32_t");
  builtin_type_uint32 = basic(TYPE_CODE_INT, 4, TYPE_FLAG_UNSIGNED, "uint32_t");
  builtin_type_int64 = basic(TYPE_CODE_INT, 8, 0, "int64_t");
  builtin_type_uint64 = basic(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "uint64_t");
  builtin_type_int128 = basic(TYPE_CODE_INT, 16, 0, "int128_t");
  builtin_type_uint128 = basic(TYPE_CODE_INT, 16, TYPE_FLAG_UNSIGNED, "uint128_t");
  builtin_type_bool = basic(TYPE_CODE_BOOL, 1, 0, "bool");

  // A rebuild for another architecture turns the setting on again.
  register_boolean_setting(
      "opaque-type-resolution", class_support, &opaque_type_resolution,
      "Set resolution of opaque struct/class/union types (if set before loading symbols).",
      "Show resolution of opaque struct/class/union types (if set before loading symbols).",
      nullptr, nullptr, &set_list, &show_list);
  opaque_type_resolution = 1;

  // The names give the element count and the element's mode: "sf" is a single float, "si", "hi"
  // and "qi" are integers of 4, 2 and 1 bytes. So v8hi is 8 * 2 = 16 bytes and v4hi is 8 bytes.
  builtin_type_v4sf = type_make_vector_record("__builtin_v4sf", builtin_type_float, "f", 4);
  builtin_type_v4si = type_make_vector_record("__builtin_v4si", builtin_type_int32, "f", 4);
  builtin_type_v16qi = type_make_vector_record("__builtin_v16qi", builtin_type_int8, "f", 16);
  builtin_type_v8qi = type_make_vector_record("__builtin_v8qi", builtin_type_int8, "f", 8);
  builtin_type_v8hi = type_make_vector_record("__builtin_v8hi", builtin_type_int16, "f", 8);
  builtin_type_v4hi = type_make_vector_record("__builtin_v4hi", builtin_type_int16, "f", 4);
  builtin_type_v2si = type_make_vector_record("__builtin_v2si", builtin_type_int32, "f", 2);

  // Plain vectors, used as members of the unions below. The first six fill 16 bytes and the last
  // four 8 bytes, given a 4-byte float and an 8-byte double; the integer elements have fixed
  // widths, but float and double follow the architecture.
  builtin_type_v2_double = type_make_vector(builtin_type_double, 2);
  builtin_type_v4_float = type_make_vector(builtin_type_float, 4);
  builtin_type_v2_int64 = type_make_vector(builtin_type_int64, 2);
  builtin_type_v4_int32 = type_make_vector(builtin_type_int32, 4);
  builtin_type_v8_int16 = type_make_vector(builtin_type_int16, 8);
  builtin_type_v16_int8 = type_make_vector(builtin_type_int8, 16);
  builtin_type_v2_float = type_make_vector(builtin_type_float, 2);
  builtin_type_v2_int32 = type_make_vector(builtin_type_int32, 2);
  builtin_type_v4_int16 = type_make_vector(builtin_type_int16, 4);
  builtin_type_v8_int8 = type_make_vector(builtin_type_int8, 8);

  // Each member spans the same 8 bytes: one integer of 8, two elements of 4, four of 2 or eight of
  // 1.
  builtin_type_vec64 = vector_union("__brix_builtin_type_vec64", "builtin_type_vec64",
                                    {{"uint64", builtin_type_int64},
                                     {"v2_float", builtin_type_v2_float},
                                     {"v2_int32", builtin_type_v2_int32},
                                     {"v4_int16", builtin_type_v4_int16},
                                     {"v8_int8", builtin_type_v8_int8}});
  // The integer variant, without the float view.
  builtin_type_vec64i = vector_union("__brix_builtin_type_vec64i", "builtin_type_vec64i",
                                     {{"uint64", builtin_type_int64},
                                      {"v2_int32", builtin_type_v2_int32},
                                      {"v4_int16", builtin_type_v4_int16},
                                      {"v8_int8", builtin_type_v8_int8}});
  builtin_type_vec128 = vector_union("__brix_builtin_type_vec128", "builtin_type_vec128",
                                     {{"uint128", builtin_type_int128},
                                      {"v4_float", builtin_type_v4_float},
                                      {"v4_int32", builtin_type_v4_int32},
                                      {"v8_int16", builtin_type_v8_int16},
                                      {"v16_int8", builtin_type_v16_int8}});
  // Covers the same 16 bytes as vec128 and adds the views as two doubles and two 64-bit integers.
  // The members also come in another order, with the single 128-bit integer last instead of first.
  builtin_type_vec128i = vector_union("__brix_builtin_type_vec128i", "builtin_type_vec128i",
                                      {{"v4_float", builtin_type_v4_float},
                                       {"v2_double", builtin_type_v2_double},
                                       {"v16_int8", builtin_type_v16_int8},
                                       {"v8_int16", builtin_type_v8_int16},
                                       {"v4_int32", builtin_type_v4_int32},
                                       {"v2_int64", builtin_type_v2_int64},
                                       {"uint128", builtin_type_int128}});

  builtin_type_void_data_ptr = type_pointer_to(builtin_type_void);
  // Built in two steps, a function returning void and then a pointer to it; both pointer types
  // need the void type from the top of this function.
  builtin_type_void_func_ptr = type_pointer_to(type_function_returning(builtin_type_void));
  // An unsigned integer as wide as an address, not a pointer type: 32 address bits give a length
  // of 4.
  builtin_type_core_addr =
      basic(TYPE_CODE_INT, bytes(brixarch_addr_bit(a)), TYPE_FLAG_UNSIGNED, "__CORE_ADDR");
  builtin_type_jorb_vma =
      basic(TYPE_CODE_INT, bytes(brixarch_jorb_vma_bit(a)), TYPE_FLAG_UNSIGNED, "__jorb_vma");
}

// The order must match the rows of float_types in types_module_init, because the two are joined by
// index alone. A format inserted in one table only would give every later type the wrong format;
// the count of 16 appears in both tables and in the loop.
const floatformat *const all_floatformats[16] = {
    &libtesk::floatformat_ieee_single_big,
    &libtesk::floatformat_ieee_single_little,
    &libtesk::floatformat_ieee_double_big,
    &libtesk::floatformat_ieee_double_little,
    &libtesk::floatformat_ieee_double_littlebyte_bigword,
    &libtesk::floatformat_i387_ext,
    &libtesk::floatformat_m68881_ext,
    &libtesk::floatformat_i960_ext,
    &libtesk::floatformat_m88110_ext,
    &libtesk::floatformat_m88110_ext_harris,
    &libtesk::floatformat_arm_ext_big,
    &libtesk::floatformat_arm_ext_littlebyte_bigword,
    &libtesk::floatformat_ia64_spill_big,
    &libtesk::floatformat_ia64_spill_little,
    &libtesk::floatformat_ia64_quad_big,
    &libtesk::floatformat_ia64_quad_little,
};

// Builds the types for the architecture that is current at start-up, then registers their
// variables, and after them the builder in an entry that has no storage of its own.
void types_module_init() {
  types_build_builtins();
// What is registered is the variable itself, with the size of a pointer, not the type node it
// points to.
#define BRIX_SWAP_BUILTIN(n) arch_swap_area_register(&builtin_type_##n, sizeof(type_node *), nullptr);
  BRIX_BUILTIN_TYPES(BRIX_SWAP_BUILTIN)
#undef BRIX_SWAP_BUILTIN
  arch_swap_area_register(nullptr, 0, types_build_builtins);

  // One row for each float type: the global to fill, the type's name and its length in bytes. The
  // global is held by address so that the loop can assign it.
  struct named {
    type_node **variable;
    const char *name;
    int length;
  };
  // The lengths are those of the stored form, padding included: i387_ext takes 10 bytes, while
  // m68881_ext takes 12 because its 80 bits of value are stored with 16 unused ones.
  const named float_types[16] = {
      {&builtin_type_ieee_single_big, "builtin_type_ieee_single_big", 4},
      {&builtin_type_ieee_single_little, "builtin_type_ieee_single_little", 4},
      {&builtin_type_ieee_double_big, "builtin_type_ieee_double_big", 8},
      {&builtin_type_ieee_double_little, "builtin_type_ieee_double_little", 8},
      {&builtin_type_ieee_double_littlebyte_bigword, "builtin_type_ieee_double_littlebyte_bigword",
       8},
      {&builtin_type_i387_ext, "builtin_type_i387_ext", 10},
      {&builtin_type_m68881_ext, "builtin_type_m68881_ext", 12},
      {&builtin_type_i960_ext, "builtin_type_i960_ext", 12},
      {&builtin_type_m88110_ext, "builtin_type_m88110_ext", 10},
      {&builtin_type_m88110_harris_ext, "builtin_type_m88110_harris_ext", 16},
      {&builtin_type_arm_ext_big, "builtin_type_arm_ext_big", 12},
      {&builtin_type_arm_ext_littlebyte_bigword, "builtin_type_arm_ext_littlebyte_bigword", 12},
      {&builtin_type_ia64_spill_big, "builtin_type_ia64_spill_big", 16},
      {&builtin_type_ia64_spill_little, "builtin_type_ia64_spill_little", 16},
      {&builtin_type_ia64_quad_big, "builtin_type_ia64_quad_big", 16},
      {&builtin_type_ia64_quad_little, "builtin_type_ia64_quad_little", 16},
  };
  // Row i takes format i: for i = 5 both tables hold i387_ext, so that variable gets a 10-byte
  // float type with the i387 format. Neither length nor format depends on the architecture, so
  // these variables are not registered for swapping. The cast only fits the pointer to the field's
  // type; the formats are constants and must not be written through it.
  for (int i = 0; i < 16; i++) {
    *float_types[i].variable = basic(TYPE_CODE_FLT, float_types[i].length, 0, float_types[i].name);
    (*float_types[i].variable)->core->type_specific = const_cast<floatformat *>(all_floatformats[i]);
  }

  // An integer rather than an on/off setting, placed in the debug lists, so it is reached as "set
  // debug overload" and "show debug overload".
  register_set_and_show("overload", no_class, var_plain_integer, &overload_debug_level,
                        "Set debugging of C++ overloading.\n\t\t\t  When enabled, ranking of the "
                        "functions\n\t\t\t  is displayed.",
                        &set_debug_list, &show_debug_list);
}
