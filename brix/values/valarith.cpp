// Value arithmetic with C's promotions: pointer arithmetic, subscripts,
// the numeric binary operations, negation and complement, truth tests,
// equality and ordering, concatenation and repetition, set membership, and
// calls of C++ operator functions for class operands.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brix/intl.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/values/values.h"

namespace {

type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }
int code_of(value_record *v) { return type_code_of(resolved(v)); }
bool big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

// Enums enter arithmetic as unsigned int, whatever their enumerators are. In value_binary_op an
// enum paired with a plain int therefore makes the whole operation unsigned.
value_record *coerce_enum(value_record *v) {
  if (code_of(v) == TYPE_CODE_ENUM)
    return value_convert_to_type(builtin_type_unsigned_int, v);
  return v;
}

// The order matters: a reference is followed first, because the array, function or enum to convert
// may lie behind it. Arrays and functions then become pointers where value_coerce_array allows it,
// and an enum becomes unsigned int; other values pass through unchanged.
value_record *coerce_numeric(value_record *v) {
  return coerce_enum(value_coerce_array(value_coerce_ref(v)));
}

// Wider than integer_or_bool below: negation and complement accept chars, ranges and enums as
// integers, whereas equality and ordering use the narrower test.
bool is_integral_code(int code) {
  return code == TYPE_CODE_INT || code == TYPE_CODE_CHAR || code == TYPE_CODE_BOOL ||
         code == TYPE_CODE_RANGE || code == TYPE_CODE_ENUM;
}

bool integer_or_bool(int code) { return code == TYPE_CODE_INT || code == TYPE_CODE_BOOL; }

// Being noreturn, this lets the division cases call it without a break or a dummy result after it.
[[noreturn]] void arithmetic_error() { report_error(_("Erroneous arithmetic operation.")); }

// Goes through value_contents, so a lazy value is fetched before its bytes are touched.
// inner_offset then skips to the part of the stored object that the value's own type describes.
const unsigned char *bytes_of(value_record *v) { return value_contents(v) + v->inner_offset; }

}  // namespace

// --- Pointers and subscripts ----------------------------------------------------------

int pointer_math_element_size(type_node *pointer_type) {
  // Typedefs are stripped twice, once from the pointer type and once from its target, because the
  // length tested below has to be that of the underlying type.
  type_node *target = type_resolve_typedef(type_target_of(type_resolve_typedef(pointer_type)));
  // A length of zero marks a target without a known size. Scaling by it would make p + 1 equal p,
  // and a division by it would trap, so the request is refused, with the type's name or else its
  // tag in the message when there is one.
  if (target->length == 0) {
    const char *name = type_name_of(target) != nullptr ? type_name_of(target) : target->core->tagname;
    if (name != nullptr)
      report_error(_("Cannot perform pointer math on incomplete type \"%s\", try casting to a "
                     "known type, or void *."),
                   name);
    report_error(_("Cannot perform pointer math on incomplete types, try casting to a known type, "
                   "or void *."));
  }
  return int(target->length);
}

// Pointer plus integer works with the operands in either order and scales by the target's size;
// everything else goes to value_binary_op. That function accepts numbers and booleans alone, so
// pointer plus pointer ends in its error.
value_record *value_plus(value_record *a, value_record *b) {
  a = coerce_numeric(a);
  b = coerce_numeric(b);
  int ca = code_of(a), cb = code_of(b);
  if ((ca == TYPE_CODE_PTR && cb == TYPE_CODE_INT) || (cb == TYPE_CODE_PTR && ca == TYPE_CODE_INT)) {
    value_record *pointer = ca == TYPE_CODE_PTR ? a : b;
    value_record *integer = ca == TYPE_CODE_PTR ? b : a;
    int size = pointer_math_element_size(pointer->type);
    // The size is widened to 64 bits before the multiplication, so a large count does not overflow
    // int. With 4-byte elements, 0x1000 + 3 gives 0x100c, and a count of -1 gives 0xffc.
    jorb_vma address = jorb_vma(value_to_address(pointer) +
                                jorb_vma(std::int64_t(size) * value_to_integer(integer)));
    value_record *result = value_from_address(pointer->type, address);
    // The sum keeps the section of the original pointer, so a later dereference passes the same
    // section on to the value it makes.
    result->obj_section = pointer->obj_section;
    return result;
  }
  return value_binary_op(a, b, BINOP_ADD);
}

// A pointer on the left allows two forms, pointer minus integer and pointer minus pointer. With a
// non-pointer on the left the numeric path decides, and it rejects a pointer on the right.
value_record *value_minus(value_record *a, value_record *b) {
  a = coerce_numeric(a);
  b = coerce_numeric(b);
  if (code_of(a) != TYPE_CODE_PTR)
    return value_binary_op(a, b, BINOP_SUB);
  if (code_of(b) == TYPE_CODE_INT) {
    int size = pointer_math_element_size(a->type);
    jorb_vma address =
        jorb_vma(value_to_address(a) - jorb_vma(std::int64_t(size) * value_to_integer(b)));
    return value_from_address(a->type, address);
  }
  // The two pointers count as compatible when their targets have the same length; names and kinds
  // are not compared, so a 4-byte int pointer and a 4-byte float pointer can be subtracted.
  if (code_of(b) == TYPE_CODE_PTR &&
      type_resolve_typedef(type_target_of(resolved(a)))->length ==
          type_resolve_typedef(type_target_of(resolved(b)))->length) {
    std::int64_t length = type_resolve_typedef(type_target_of(resolved(a)))->length;
    // Two targets of length zero pass the test above, so this has to come before the division.
    if (length == 0)
      arithmetic_error();
    // Subtracting as unsigned avoids signed overflow, and the cast back restores the sign. For
    // 4-byte elements, 0x1000 - 0x1010 is -16 bytes and so -4 elements. The division truncates
    // when the distance is not a whole number of elements.
    std::int64_t difference = std::int64_t(std::uint64_t(value_to_integer(a)) -
                                           std::uint64_t(value_to_integer(b)));
    return value_from_integer(builtin_type_long, difference / length);
  }
  report_error(_("First argument of `-' is a pointer and second argument is neither\n"
                 "an integer nor a pointer of the same type."));
}

// Takes an element straight out of the array value, without forming a pointer, which is what lets
// arrays in registers or convenience variables be subscripted. The result keeps the array's kind
// of lvalue and its place, so that it can still be assigned to.
value_record *value_index_rvalue(value_record *array, int index, int lower_bound) {
  type_node *type = resolved(array);
  type_node *element = type_target_of(type);
  std::int64_t length = type_resolve_typedef(element)->length;
  // Computed in 64 bits, because the difference of two ints may not fit in one: 2000000000 -
  // (-2000000000) is 4000000000, which the next test rejects.
  std::int64_t difference = std::int64_t(index) - lower_bound;
  if (difference != std::int64_t(std::int32_t(difference)))
    report_error(_("Value out of range."));
  std::int64_t offset = length * difference;
  // Both halves are needed, since an index below the bound gives a negative offset that would pass
  // the length test. For ten 4-byte elements numbered from 1, index 3 gives offset 8, while index
  // 11 gives 40, equal to the array's length, and is refused.
  if (index < lower_bound || offset >= std::int64_t(type->length))
    report_error(_("no such vector element"));
  value_record *v = value_allocate(element);
  // A lazy array has no bytes to copy yet, so the element stays lazy too and relies on the place
  // and byte_offset set below when it is fetched.
  if (array->lazy)
    v->lazy = 1;
  else
    std::memcpy(v->contents, array->contents + array->inner_offset + offset, std::size_t(length));
  // Part of a convenience variable is marked as a component, so that value_store changes these
  // bytes of the variable instead of replacing it as a whole.
  v->lvalue_kind = array->lvalue_kind == lval_internalvar ? lval_internalvar_component
                                                           : array->lvalue_kind;
  v->place = array->place;
  v->register_number = array->register_number;
  v->frame = array->frame;
  // Offsets accumulate: an element of an element is still located relative to the start of the
  // outermost place.
  v->byte_offset = array->byte_offset + array->inner_offset + int(offset);
  v->obj_section = array->obj_section;
  return v;
}

// Arrays in memory are normally indexed through a pointer, other arrays through
// value_index_rvalue, and bitstrings bit by bit. An operand that is already a pointer skips to the
// dereference at the end.
value_record *value_index(value_record *array, value_record *index) {
  array = value_coerce_ref(array);
  type_node *type = resolved(array);
  int code = type_code_of(type);
  if (code == TYPE_CODE_ARRAY || code == TYPE_CODE_STRING) {
    type_node *range = type->core->nfields > 0 ? type->core->fields[0].type : nullptr;
    std::int64_t low = 0, high = 0;
    // An array whose bounds cannot be determined is treated as starting at 0, so it can still be
    // indexed. Bitstrings below report an error in the same situation.
    if (range == nullptr || type_discrete_bounds(range, &low, &high) < 0)
      low = high = 0;
    std::int64_t i = value_to_integer(index);
    // An array outside memory has no address to decay to, so its element must be cut from the
    // value itself.
    if (array->lvalue_kind != lval_memory)
      return value_index_rvalue(array, int(i), int(low));
    // Where arrays do not decay to pointers, the bounds are checked, but an index outside them
    // just draws a warning and is then handled as pointer arithmetic. In languages with decay the
    // bounds are not checked on this path.
    if (!current_language->arrays_decay_to_pointers) {
      if (i >= low && i <= high)
        return value_index_rvalue(array, int(i), int(low));
      report_warning(_("array or string index out of range"));
    }
    // The pointer made below addresses the first element, so the index must count from zero. With
    // bounds 1..10, index 3 becomes 2.
    if (low != 0)
      index = value_minus(index, value_from_integer(builtin_type_int, low));
    array = value_array_to_pointer(array);
  } else if (code == TYPE_CODE_BITSTRING) {
    type_node *range = type->core->nfields > 0 ? type->core->fields[0].type : nullptr;
    std::int64_t low = 0, high = 0;
    if (range == nullptr || type_discrete_bounds(range, &low, &high) < 0)
      report_error(_("bitstring index out of range"));
    std::int64_t i = value_to_integer(index);
    if (i < low || i > high)
      report_error(_("bitstring index out of range"));
    std::int64_t bit = i - low;
    int byte = int(bit / 8);
    // Bits are numbered from the least significant end of a byte on little-endian targets and from
    // the most significant end on big-endian ones. Bit 10 lies in byte 1 and is shifted by 2 or by
    // 5. bitstring_bit_at follows the same rule.
    int bit_number = big_endian() ? 7 - int(bit % 8) : int(bit % 8);
    int set = (bytes_of(array)[byte] >> bit_number) & 1;
    value_record *v = value_from_integer(current_language_truth_type(), set);
    // The result holds the bit as a truth value but also describes a one-bit field at that byte,
    // so an assignment to it goes through the bitfield code of value_store.
    v->bit_length = 1;
    v->bit_start = bit_number;
    v->lvalue_kind = array->lvalue_kind == lval_internalvar ? lval_internalvar_component
                                                             : array->lvalue_kind;
    v->place = array->place;
    v->byte_offset = array->byte_offset + byte;
    return v;
  }
  // The index is converted by value_plus, and the dereference gives a lazy value, so the element's
  // memory is not read here.
  if (code_of(array) == TYPE_CODE_PTR)
    return value_dereference(value_plus(array, index));
  report_error(_("not an array or string"));
}

// --- User-defined operators -------------------------------------------------------------

int binary_op_is_user_defined(int opcode, value_record *a, value_record *b) {
  // Assignment and concatenation are left to the built-in code even for class operands.
  if (opcode == BINOP_ASSIGN || opcode == BINOP_CONCAT)
    return 0;
  for (value_record *v : {a, b}) {
    type_node *t = resolved(v);
    if (type_code_of(t) == TYPE_CODE_STRUCT)
      return 1;
    if (type_code_of(t) == TYPE_CODE_REF &&
        type_code_of(type_resolve_typedef(type_target_of(t))) == TYPE_CODE_STRUCT)
      return 1;
  }
  return 0;
}

// Taking an address stays built in for classes too. References are followed to the end here, where
// the binary test looks through a single level.
int unary_op_is_user_defined(int opcode, value_record *a) {
  if (opcode == UNOP_ADDR)
    return 0;
  type_node *t = resolved(a);
  while (type_code_of(t) == TYPE_CODE_REF)
    t = type_resolve_typedef(type_target_of(t));
  return type_code_of(t) == TYPE_CODE_STRUCT;
}

namespace {

// Gives the spelling that follows "operator" in a member's name. modifying matters for
// BINOP_ASSIGN_MODIFY alone, where it selects the compound form: BINOP_ADD gives "+=". Null means
// there is no spelling, as for compound shifts, and the caller must turn it into an error.
const char *binary_operator_name(int opcode, int modifying) {
  switch (opcode) {
    case BINOP_ADD: return "+";
    case BINOP_SUB: return "-";
    case BINOP_MUL: return "*";
    case BINOP_DIV: return "/";
    case BINOP_REM: return "%";
    case BINOP_LSH: return "<<";
    case BINOP_RSH: return ">>";
    case BINOP_LOGICAL_AND: return "&&";
    case BINOP_LOGICAL_OR: return "||";
    case BINOP_BITWISE_AND: return "&";
    case BINOP_BITWISE_IOR: return "|";
    case BINOP_BITWISE_XOR: return "^";
    case BINOP_EQUAL: return "==";
    case BINOP_NOTEQUAL: return "!=";
    case BINOP_LESS: return "<";
    case BINOP_GTR: return ">";
    case BINOP_LEQ: return "<=";
    case BINOP_GEQ: return ">=";
    case BINOP_ASSIGN: return "=";
    case BINOP_SUBSCRIPT: return "[]";
    case BINOP_MIN: return "<?";
    case BINOP_MAX: return ">?";
    case BINOP_ASSIGN_MODIFY:
      switch (modifying) {
        case BINOP_ADD: return "+=";
        case BINOP_SUB: return "-=";
        case BINOP_MUL: return "*=";
        case BINOP_DIV: return "/=";
        case BINOP_REM: return "%=";
        case BINOP_BITWISE_AND: return "&=";
        case BINOP_BITWISE_IOR: return "|=";
        case BINOP_BITWISE_XOR: return "^=";
        default: return nullptr;
      }
    default:
      return nullptr;
  }
}

// Looks up the member operator on the object, builds the argument list and makes the call. args[0]
// is the object itself; the rest are the explicit arguments.
value_record *call_user_operator(value_record *a, std::vector<value_record *> args,
                                 const std::string &name, int mode) {
  int static_flag = 0;
  std::vector<value_record *> vector = args;
  // The lookup gets the arguments as a null-terminated list, made in a copy so that args keeps its
  // real size for the loop below.
  vector.push_back(nullptr);
  // The object is passed by address, so the lookup may replace it. The this argument is
  // accordingly taken from a afterwards and not from args[0].
  value_record *function = value_struct_elt(&a, vector.data(), name.c_str(), &static_flag,
                                            "structure");
  if (function == nullptr)
    report_error(_("member function %s not found"), name.c_str());
  std::vector<value_record *> call_args;
  // A static member has no this argument. For the others the object's address is needed, and
  // value_address_of reports an error if the object is not in the program's memory.
  if (!static_flag)
    call_args.push_back(value_address_of(a));
  for (std::size_t i = 1; i < args.size(); i++)
    call_args.push_back(args[i]);
  // Evaluation without side effects must not run code in the program, so a zero value of the
  // return type stands for the result, with int used if that type is unknown.
  if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
    type_node *return_type = type_target_of(type_resolve_typedef(function->type));
    return value_zeroed(return_type != nullptr ? return_type : builtin_type_int, a->lvalue_kind);
  }
  return call_function_by_hand(function, int(call_args.size()), call_args.data());
}

}  // namespace

value_record *value_user_binary_op(value_record *a, value_record *b, int opcode, int modifying,
                                   int mode) {
  // References are resolved first, so the struct test sees the object and the lookup works on it
  // rather than on a reference.
  a = coerce_enum(value_coerce_ref(a));
  b = coerce_enum(value_coerce_ref(b));
  if (code_of(a) != TYPE_CODE_STRUCT)
    report_error(_("Can't do that binary op on that type"));
  const char *op = binary_operator_name(opcode, modifying);
  if (op == nullptr)
    report_error(_("Invalid binary operation specified."));
  std::string name = std::string("operator") + op;
  return call_user_operator(a, {a, b}, name, mode);
}

value_record *value_user_unary_op(value_record *a, int opcode, int mode) {
  a = coerce_enum(value_coerce_ref(a));
  if (code_of(a) != TYPE_CODE_STRUCT)
    report_error(_("Can't do that unary op on that type"));
  const char *op;
  bool postfix = false;
  switch (opcode) {
    case UNOP_NEG: op = "-"; break;
    case UNOP_LOGICAL_NOT: op = "!"; break;
    case UNOP_COMPLEMENT: op = "~"; break;
    case UNOP_IND: op = "*"; break;
    case UNOP_PREINCREMENT: op = "++"; break;
    case UNOP_PREDECREMENT: op = "--"; break;
    case UNOP_POSTINCREMENT: op = "++"; postfix = true; break;
    case UNOP_POSTDECREMENT: op = "--"; postfix = true; break;
    default: report_error(_("Invalid unary operation specified."));
  }
  std::vector<value_record *> args = {a};
  // In C++ the postfix forms of ++ and -- take an extra int argument that tells them from the
  // prefix forms. Passing 0 here picks the postfix overload, as a compiler does.
  if (postfix)
    args.push_back(value_from_integer(builtin_type_int, 0));
  return call_user_operator(a, args, std::string("operator") + op, mode);
}

// --- Numbers -------------------------------------------------------------------------

value_record *value_binary_op(value_record *a, value_record *b, int opcode) {
  a = coerce_enum(value_coerce_ref(a));
  b = coerce_enum(value_coerce_ref(b));
  type_node *ta = resolved(a), *tb = resolved(b);
  int ca = type_code_of(ta), cb = type_code_of(tb);
  auto numeric = [](int c) {
    return c == TYPE_CODE_FLT || c == TYPE_CODE_CHAR || c == TYPE_CODE_INT ||
           c == TYPE_CODE_BOOL || c == TYPE_CODE_RANGE;
  };
  if (!numeric(ca) || !numeric(cb))
    report_error(_("Argument to arithmetic operation not a number or boolean."));

  if (ca == TYPE_CODE_FLT || cb == TYPE_CODE_FLT) {
    doublest x = value_to_double(a), y = value_to_double(b), r = 0;
    switch (opcode) {
      case BINOP_ADD: r = x + y; break;
      case BINOP_SUB: r = x - y; break;
      case BINOP_MUL: r = x * y; break;
      // There is no test for zero here, unlike in the integer paths; the host's floating-point
      // rules decide the result.
      case BINOP_DIV: r = x / y; break;
      case BINOP_EXP:
        // pow sets errno on failure but does not clear it on success, so an old value would
        // otherwise be taken for an error.
        errno = 0;
        r = std::pow(double(x), double(y));
        if (errno != 0)
          report_error(_("Cannot perform exponentiation: %s"), std::strerror(errno));
        break;
      default:
        report_error(_("Integer-only operation on floating point number."));
    }
    unsigned double_bits = unsigned(brixarch_double_bit(current_brixarch));
    // The result is a double unless an operand is wider than the target's double, so float plus
    // float gives a double and long double survives.
    bool wide = ta->length * 8 > double_bits || tb->length * 8 > double_bits;
    return value_from_double(wide ? builtin_type_long_double : builtin_type_double, r);
  }

  // Two booleans have their own small set of operations and keep the left operand's type. One
  // boolean with an integer goes on to the integer path, where it is promoted like a short
  // integer.
  if (ca == TYPE_CODE_BOOL && cb == TYPE_CODE_BOOL) {
    std::int64_t x = value_to_integer(a), y = value_to_integer(b), r;
    switch (opcode) {
      case BINOP_BITWISE_AND: r = x & y; break;
      case BINOP_BITWISE_IOR: r = x | y; break;
      case BINOP_BITWISE_XOR: r = x ^ y; break;
      case BINOP_EQUAL: r = x == y; break;
      case BINOP_NOTEQUAL: r = x != y; break;
      default: report_error(_("Invalid operation on booleans."));
    }
    return value_from_integer(a->type, r);
  }

  unsigned int_length = builtin_type_int->length;
  unsigned len1 = ta->length, len2 = tb->length;
  bool unsigned1 = type_is_unsigned(ta), unsigned2 = type_is_unsigned(tb);
  // C's integer promotion: a type narrower than int becomes a signed int, which can hold all its
  // values. An unsigned char of 200 plus 100 is thus a signed addition giving 300.
  if (len1 < int_length) {
    len1 = int_length;
    unsigned1 = false;
  }
  if (len2 < int_length) {
    len2 = int_length;
    unsigned2 = false;
  }
  unsigned result_length;
  bool unsigned_operation;
  // The longer operand decides the signedness; at equal lengths one unsigned operand is enough.
  // With 8-byte long and 4-byte unsigned int the operation is signed, with int and unsigned int it
  // is unsigned.
  if (len1 > len2) {
    result_length = len1;
    unsigned_operation = unsigned1;
  } else if (len2 > len1) {
    result_length = len2;
    unsigned_operation = unsigned2;
  } else {
    result_length = len1;
    unsigned_operation = unsigned1 || unsigned2;
  }
  // The result type is at least long, even for two ints, and becomes long long when the operands
  // are longer than the target's long.
  bool long_long = result_length > unsigned(brixarch_long_bit(current_brixarch)) / 8;

  if (unsigned_operation) {
    std::uint64_t x = std::uint64_t(value_to_integer(a)), y = std::uint64_t(value_to_integer(b));
    // Sign extension has to be cut back to the operation's width: an int of -1 beside a 4-byte
    // unsigned 1 becomes 4294967295, so -1 < 1u is false as in C. Eight bytes need no mask, and
    // building one would shift by 64, which is undefined.
    if (result_length < 8) {
      std::uint64_t mask = (std::uint64_t(1) << (result_length * 8)) - 1;
      x &= mask;
      y &= mask;
    }
    std::uint64_t r;
    switch (opcode) {
      case BINOP_ADD: r = x + y; break;
      case BINOP_SUB: r = x - y; break;
      case BINOP_MUL: r = x * y; break;
      case BINOP_DIV:
        if (y == 0)
          arithmetic_error();
        r = x / y;
        break;
      case BINOP_REM:
        if (y == 0)
          arithmetic_error();
        r = x % y;
        break;
      // Unlike BINOP_REM, a zero divisor is not an error for BINOP_MOD and gives back the left
      // operand; the signed path agrees.
      case BINOP_MOD: r = y == 0 ? x : x - y * (x / y); break;
      // C++ leaves a shift of a 64-bit number by 64 or more undefined, so those counts give 0
      // explicitly.
      case BINOP_LSH: r = y >= 64 ? 0 : x << y; break;
      case BINOP_RSH: r = y >= 64 ? 0 : x >> y; break;
      case BINOP_BITWISE_AND: r = x & y; break;
      case BINOP_BITWISE_IOR: r = x | y; break;
      case BINOP_BITWISE_XOR: r = x ^ y; break;
      case BINOP_LOGICAL_AND: r = x && y; break;
      case BINOP_LOGICAL_OR: r = x || y; break;
      case BINOP_EQUAL: r = x == y; break;
      case BINOP_NOTEQUAL: r = x != y; break;
      case BINOP_LESS: r = x < y; break;
      case BINOP_MIN: r = x < y ? x : y; break;
      case BINOP_MAX: r = x > y ? x : y; break;
      case BINOP_EXP: r = std::uint64_t(std::pow(double(x), double(y))); break;
      default: report_error(_("Invalid binary operation on numbers."));
    }
    return value_from_integer(long_long ? builtin_type_unsigned_long_long : builtin_type_unsigned_long,
                              std::int64_t(r));
  }

  std::int64_t x = value_to_integer(a), y = value_to_integer(b), r;
  // Signed sums, differences and products are computed as unsigned and cast back, because signed
  // overflow is undefined in C++ while unsigned arithmetic wraps.
  auto wrap = [](std::uint64_t u) { return std::int64_t(u); };
  switch (opcode) {
    case BINOP_ADD: r = wrap(std::uint64_t(x) + std::uint64_t(y)); break;
    case BINOP_SUB: r = wrap(std::uint64_t(x) - std::uint64_t(y)); break;
    case BINOP_MUL: r = wrap(std::uint64_t(x) * std::uint64_t(y)); break;
    case BINOP_DIV:
      if (y == 0)
        arithmetic_error();
      // The one quotient that does not fit wraps, as the target's would.
      r = y == -1 ? wrap(0 - std::uint64_t(x)) : x / y;
      break;
    case BINOP_REM:
      if (y == 0)
        arithmetic_error();
      // The remainder by -1 is 0 for every number. Answering directly avoids dividing the smallest
      // 64-bit integer by -1, which overflows.
      r = y == -1 ? 0 : x % y;
      break;
    case BINOP_MOD:
      if (y == 0) {
        r = x;
      } else if (y == -1) {
        r = 0;
      } else {
        std::int64_t q = x / y;
        if (q < 0 && x % y != 0)
          q--;
        r = wrap(std::uint64_t(x) - std::uint64_t(y) * std::uint64_t(q));
      }
      break;
    case BINOP_LSH: r = y < 0 || y >= 64 ? 0 : wrap(std::uint64_t(x) << y); break;
    // An out-of-range count gives what shifting out the whole number would leave: -1 for a
    // negative number and 0 otherwise.
    case BINOP_RSH: r = y < 0 || y >= 64 ? (x < 0 ? -1 : 0) : x >> y; break;
    case BINOP_BITWISE_AND: r = x & y; break;
    case BINOP_BITWISE_IOR: r = x | y; break;
    case BINOP_BITWISE_XOR: r = x ^ y; break;
    case BINOP_LOGICAL_AND: r = x && y; break;
    case BINOP_LOGICAL_OR: r = x || y; break;
    case BINOP_EQUAL: r = x == y; break;
    case BINOP_NOTEQUAL: r = x != y; break;
    case BINOP_LESS: r = x < y; break;
    case BINOP_MIN: r = x < y ? x : y; break;
    case BINOP_MAX: r = x > y ? x : y; break;
    case BINOP_EXP: r = std::int64_t(std::pow(double(x), double(y))); break;
    default: report_error(_("Invalid binary operation on numbers."));
  }
  return value_from_integer(long_long ? builtin_type_long_long : builtin_type_long, r);
}

// Floating values are compared as numbers because negative zero has its sign bit set and would
// fail the byte test. Other values are zero when the bytes of their type are, so a struct can be
// tested too.
int value_is_zero(value_record *value) {
  value = coerce_numeric(value);
  type_node *t = resolved(value);
  if (type_code_of(t) == TYPE_CODE_FLT)
    return value_to_double(value) == 0;
  const unsigned char *bytes = bytes_of(value);
  for (unsigned i = 0; i < t->length; i++)
    if (bytes[i] != 0)
      return 0;
  return 1;
}

int value_equals(value_record *a, value_record *b) {
  a = coerce_numeric(a);
  b = coerce_numeric(b);
  int ca = code_of(a), cb = code_of(b);
  // Sending integers through value_binary_op applies C's promotions, so a 4-byte -1 equals
  // 4294967295u.
  if (integer_or_bool(ca) && integer_or_bool(cb))
    return int(value_to_integer(value_binary_op(a, b, BINOP_EQUAL)));
  if ((integer_or_bool(ca) || ca == TYPE_CODE_FLT) && (integer_or_bool(cb) || cb == TYPE_CODE_FLT))
    return value_to_double(a) == value_to_double(b);
  if (ca == TYPE_CODE_PTR && integer_or_bool(cb))
    return std::uint32_t(value_to_address(a)) == std::uint32_t(value_to_integer(b));
  if (cb == TYPE_CODE_PTR && integer_or_bool(ca))
    return std::uint32_t(value_to_integer(a)) == std::uint32_t(value_to_address(b));
  // Values of the same kind and size compare by their bytes, which covers pointers and structs.
  // Padding bytes in a struct take part as well.
  if (ca == cb && resolved(a)->length == resolved(b)->length)
    return std::memcmp(bytes_of(a), bytes_of(b), resolved(a)->length) == 0;
  if (ca == TYPE_CODE_STRING && cb == TYPE_CODE_STRING)
    return value_string_compare(a, b) == 0;
  report_error(_("Invalid type combination in equality test."));
}

// Orders numbers, pointers and strings. There is no byte comparison to fall back on as in
// value_equals, so two structs can be tested for equality but not for order.
int value_is_less(value_record *a, value_record *b) {
  a = coerce_numeric(a);
  b = coerce_numeric(b);
  int ca = code_of(a), cb = code_of(b);
  if (integer_or_bool(ca) && integer_or_bool(cb))
    return int(value_to_integer(value_binary_op(a, b, BINOP_LESS)));
  if ((integer_or_bool(ca) || ca == TYPE_CODE_FLT) && (integer_or_bool(cb) || cb == TYPE_CODE_FLT))
    return value_to_double(a) < value_to_double(b);
  if (ca == TYPE_CODE_PTR && cb == TYPE_CODE_PTR)
    return value_to_address(a) < value_to_address(b);
  if (ca == TYPE_CODE_PTR && integer_or_bool(cb))
    return value_to_address(a) < jorb_vma(value_to_integer(b));
  if (cb == TYPE_CODE_PTR && integer_or_bool(ca))
    return jorb_vma(value_to_integer(a)) < value_to_address(b);
  if (ca == TYPE_CODE_STRING && cb == TYPE_CODE_STRING)
    return value_string_compare(a, b) < 0;
  report_error(_("Invalid type combination in ordering comparison."));
}

// Compares bytes up to the shorter length, then ranks the shorter string first, so "ab" comes
// before "abc". The lengths come from the types and a NUL does not stop the loop. Bytes compare as
// signed: 0x80 is -128 and sorts before 'A'.
int value_string_compare(value_record *a, value_record *b) {
  unsigned la = resolved(a)->length, lb = resolved(b)->length;
  const signed char *x = reinterpret_cast<const signed char *>(bytes_of(a));
  const signed char *y = reinterpret_cast<const signed char *>(bytes_of(b));
  unsigned n = la < lb ? la : lb;
  for (unsigned i = 0; i < n; i++)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

value_record *value_negate(value_record *value) {
  type_node *before = value->type;
  value = coerce_enum(value_coerce_ref(value));
  type_node *t = resolved(value);
  int code = type_code_of(t);
  if (code == TYPE_CODE_FLT)
    return value_from_double(before, -value_to_double(value));
  if (is_integral_code(code)) {
    // Types narrower than int are promoted, so negating a char of 5 gives an int of -5.
    type_node *result = t->length < builtin_type_int->length ? builtin_type_int : before;
    // Negating through unsigned avoids the overflow of the smallest 64-bit integer, which comes
    // back as itself.
    return value_from_integer(result, std::int64_t(0 - std::uint64_t(value_to_integer(value))));
  }
  report_error(_("Argument to negate operation not a number."));
}

value_record *value_bit_complement(value_record *value) {
  type_node *before = value->type;
  value = coerce_enum(value_coerce_ref(value));
  type_node *t = resolved(value);
  if (!is_integral_code(type_code_of(t)))
    report_error(_("Argument to complement operation not an integer or boolean."));
  // The same promotion as in value_negate. The complement of a one-byte true is therefore the int
  // -2, since ~1 is -2, and not false.
  type_node *result = t->length < builtin_type_int->length ? builtin_type_int : before;
  return value_from_integer(result, ~value_to_integer(value));
}

// --- Strings, bitstrings and sets -------------------------------------------------------

namespace {

// The repeated bytes of a repetition, bounded so that a count from the user
// cannot ask for an unbounded buffer.
constexpr std::int64_t MAX_REPEAT_BYTES = 1 << 20;

// Returns the bytes count times over: "ab" with 3 gives "ababab", and a count of 0 gives an empty
// string.
std::string repeat_bytes(const unsigned char *bytes, std::size_t length, std::int64_t count) {
  if (count < 0)
    report_error(_("Invalid number %d of repetitions."), int(count));
  if (std::int64_t(length) * count > MAX_REPEAT_BYTES)
    report_error(_("Repetition of %lld values of %zu bytes is too large."),
                 static_cast<long long>(count), length);
  std::string out;
  for (std::int64_t i = 0; i < count; i++)
    out.append(reinterpret_cast<const char *>(bytes), length);
  return out;
}

}  // namespace

// An integer on the left means repetition, with the count first and the string or char second.
// Strings and chars in any mix are joined. The operands are not coerced here, so a reference ends
// in the error at the bottom.
value_record *value_concatenate(value_record *a, value_record *b) {
  int ca = code_of(a), cb = code_of(b);
  if (ca == TYPE_CODE_INT) {
    std::int64_t count = value_to_integer(a);
    std::string bytes;
    if (cb == TYPE_CODE_STRING) {
      bytes = repeat_bytes(bytes_of(b), resolved(b)->length, count);
    } else if (cb == TYPE_CODE_CHAR) {
      unsigned char c = static_cast<unsigned char>(value_to_integer(b));
      bytes = repeat_bytes(&c, 1, count);
    } else if (cb == TYPE_CODE_BITSTRING || cb == TYPE_CODE_BOOL) {
      report_error(_("unimplemented support for bitstring/boolean repeats"));
    } else {
      report_error(_("can't repeat values of that type"));
    }
    return value_string_literal(bytes.data(), int(bytes.size()));
  }
  if (ca == TYPE_CODE_STRING || ca == TYPE_CODE_CHAR) {
    if (cb != TYPE_CODE_STRING && cb != TYPE_CODE_CHAR)
      report_error(_("Strings can only be concatenated with other strings."));
    std::string bytes;
    auto append = [&](value_record *v, int code) {
      if (code == TYPE_CODE_CHAR)
        bytes.push_back(char(value_to_integer(v)));
      else
        bytes.append(reinterpret_cast<const char *>(bytes_of(v)), resolved(v)->length);
    };
    append(a, ca);
    append(b, cb);
    return value_string_literal(bytes.data(), int(bytes.size()));
  }
  if (ca == TYPE_CODE_BITSTRING || ca == TYPE_CODE_BOOL) {
    if (cb == TYPE_CODE_BITSTRING || cb == TYPE_CODE_BOOL)
      report_error(_("unimplemented support for bitstring/boolean concatenation."));
    report_error(_("Bitstrings or booleans can only be concatenated with other bitstrings or "
                   "booleans."));
  }
  report_error(_("illegal operands for concatenation."));
}

// Returns the bit as 0 or 1, -1 if the index is outside the range, and -2 if the bounds cannot be
// determined, so callers must test for a negative result before using it as a truth value. With
// bounds 5..20, index 14 is bit 9: byte 1, shifted by 1 on little-endian targets and by 6 on
// big-endian ones.
int bitstring_bit_at(type_node *type, const void *bytes, int index) {
  type = type_resolve_typedef(type);
  type_node *range = type->core->nfields > 0 ? type->core->fields[0].type : nullptr;
  std::int64_t low = 0, high = 0;
  if (range == nullptr || type_discrete_bounds(range, &low, &high) < 0)
    return -2;
  if (index < low || index > high)
    return -1;
  std::int64_t bit = index - low;
  int shift = big_endian() ? 7 - int(bit % 8) : int(bit % 8);
  return (static_cast<const unsigned char *>(bytes)[bit / 8] >> shift) & 1;
}

value_record *value_set_contains(value_record *element, value_record *set) {
  type_node *set_type = resolved(set);
  if (type_code_of(set_type) != TYPE_CODE_SET)
    report_error(_("Second argument of 'IN' has wrong type"));
  type_node *element_type = resolved(element);
  // A range is judged by the type it ranges over, so a subrange of an enum is accepted like the
  // enum itself.
  if (type_code_of(element_type) == TYPE_CODE_RANGE)
    element_type = type_resolve_typedef(type_target_of(element_type));
  int code = type_code_of(element_type);
  if (code != TYPE_CODE_ENUM && code != TYPE_CODE_INT && code != TYPE_CODE_CHAR &&
      code != TYPE_CODE_BOOL)
    report_error(_("First argument of 'IN' has wrong type"));
  int bit = bitstring_bit_at(set_type, bytes_of(set), int(value_to_integer(element)));
  // Both failure codes of bitstring_bit_at land here: an element outside the set's range is an
  // error, not a plain "no".
  if (bit < 0)
    report_error(_("First argument of 'IN' not in range"));
  return value_from_integer(current_language_truth_type(), bit);
}

void valarith_module_init() {}
