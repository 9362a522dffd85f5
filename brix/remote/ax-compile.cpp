// Compiling a parsed expression (prefix form) into agent bytecode for a
// tracepoint: C's conversions and promotions, pointer arithmetic scaled by
// element size, member access and bit-fields, variables by their address
// class; in trace mode every byte the expression reads is recorded.  Also
// the maintenance command that shows the bytecode for an expression.
#include <cstdint>
#include <cstring>
#include <string>

#include "brix/arch/arch.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/remote/ax.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// 1 while compiling for a tracepoint: fetches and disposals record memory.
int trace_mode;

// Operands are expressions themselves, so the helpers for binary operators call back into
// gen_expr, which is defined after them.
void gen_expr(expr_record *e, int *pos, agent_expr_buf *ax, compiled_value *value);

// The line is passed in so that the report names the check that failed instead of this helper.
// Because it does not return, a default case may end with it.
[[noreturn]] void internal(int line, const char *text) {
  report_internal_error(__FILE_NAME__, line, "%s", text);
}

// These short helpers look through typedefs, so callers can pass a declared type as it is. Lengths
// are in bytes.
type_node *resolve(type_node *t) { return type_resolve_typedef(t); }
int code_of(type_node *t) { return type_code_of(resolve(t)); }
int length_of(type_node *t) { return int(resolve(t)->length); }
bool is_unsigned(type_node *t) { return type_is_unsigned(resolve(t)); }
// Enums are not counted. gen_unary_promotion has already turned them into int by the time the
// binary operators ask.
bool is_integer(type_node *t) {
  int c = code_of(t);
  return c == TYPE_CODE_INT || c == TYPE_CODE_CHAR || c == TYPE_CODE_BOOL;
}
bool is_pointer(type_node *t) { return code_of(t) == TYPE_CODE_PTR; }

void emit(agent_expr_buf *ax, agent_op op) { agent_emit_op(ax, op); }

// --- Constants -------------------------------------------------------------------

// A literal, a constant or label symbol, or a negation of one: its value and
// type, with *POS moved past it; false (and *POS unchanged) otherwise.
bool fold_constant(expr_record *e, int *pos, std::int64_t *out, type_node **type) {
  int pc = *pos;
  switch (e->elements[pc].opcode) {
    // A literal takes four elements: the opcode, the type, the value and the opcode again. A
    // variable also takes four, with its symbol in the third.
    case OP_LONG:
      *out = e->elements[pc + 2].integer;
      *type = e->elements[pc + 1].type;
      *pos += 4;
      return true;
    case OP_VAR_VALUE: {
      symbol *sym = e->elements[pc + 2].sym;
      if (sym->addr_class == LOC_CONST) {
        *out = sym->ginfo.value.ivalue;
        *type = sym->type;
      } else if (sym->addr_class == LOC_LABEL) {
        *out = std::int64_t(sym->ginfo.value.address);
        *type = type_pointer_to(sym->type);
      } else {
        // Other variables have no value known at compile time; gen_expr hands them to gen_var_ref.
        return false;
      }
      *pos += 4;
      return true;
    }
    case UNOP_NEG: {
      // Working on a copy of the position lets a failed operand leave *POS alone, so gen_expr can
      // compile the same elements the long way. The negation is done unsigned, where the smallest
      // 64-bit value wraps around instead of overflowing.
      int inner = pc + 1;
      if (!fold_constant(e, &inner, out, type))
        return false;
      *out = std::int64_t(0 - std::uint64_t(*out));
      *pos = inner;
      return true;
    }
    default:
      return false;
  }
}

// --- Values ----------------------------------------------------------------------

void gen_extend(agent_expr_buf *ax, type_node *type) {
  // Stack entries are wider than most C types, so the top one is cut to its type's width and
  // refilled with zeros or copies of the sign. Later steps count on operands being in this form.
  int bits = length_of(type) * 8;
  if (is_unsigned(type))
    ax_zero_ext(ax, bits);
  else
    ax_ext(ax, bits);
}

// Replaces the address on top of the stack with the value stored there.
void gen_fetch(agent_expr_buf *ax, type_node *type) {
  // Recording has to come first, because the ref operation below uses up the address.
  if (trace_mode)
    ax_trace_quick(ax, length_of(type));
  switch (code_of(type)) {
    case TYPE_CODE_PTR:
    case TYPE_CODE_ENUM:
    case TYPE_CODE_INT:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
      break;
    // Just scalars fit in a stack entry. Structures and arrays stay behind as addresses and must
    // not get here.
    default:
      internal(__LINE__, "gen_fetch: bad type code");
  }
  switch (length_of(type)) {
    case 1: emit(ax, aop_ref8); break;
    case 2: emit(ax, aop_ref16); break;
    case 4: emit(ax, aop_ref32); break;
    case 8: emit(ax, aop_ref64); break;
    default: internal(__LINE__, "gen_fetch: strange size");
  }
  // The fetch zero-extends; a signed value needs its sign back.
  if (!is_unsigned(type))
    ax_ext(ax, length_of(type) * 8);
}

// What is on the stack depends on the kind: an address for a memory lvalue, nothing yet for a
// register lvalue, and the value itself for an rvalue. Afterwards it is the value in all three
// cases, so a second call adds no code.
void gen_rvalue(agent_expr_buf *ax, compiled_value *value) {
  switch (value->kind) {
    case cv_memory_lvalue:
      gen_fetch(ax, value->type);
      break;
    case cv_register_lvalue:
      // The register may be wider than the variable kept in it, hence the extension.
      ax_reg(ax, value->reg);
      gen_extend(ax, value->type);
      break;
    default:
      break;
  }
  value->kind = cv_rvalue;
}

// Loads the operand and lets arrays and functions decay to pointers. Small integers keep their
// type here; gen_arithmetic_promotion or gen_integral_promotion widens them later.
void gen_unary_promotion(agent_expr_buf *ax, compiled_value *value) {
  switch (code_of(value->type)) {
    case TYPE_CODE_FUNC:
      // A function's value is its entry address, already on the stack. Marking it an rvalue keeps
      // gen_rvalue from fetching through it.
      value->type = type_pointer_to(value->type);
      value->kind = cv_rvalue;
      break;
    case TYPE_CODE_ARRAY:
      // The array's address is already on the stack.
      value->type = type_pointer_to(type_target_of(resolve(value->type)));
      value->kind = cv_rvalue;
      break;
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      // Structures are left as lvalues, since gen_struct_ref needs their address.
      return;
    case TYPE_CODE_ENUM:
      value->type = builtin_type_int;
      break;
  }
  gen_rvalue(ax, value);
}

// At equal length the unsigned type counts as wider, as in C, so unsigned int beats int. For two
// types of the same length and sign the answer is false both ways.
bool type_is_wider(type_node *a, type_node *b) {
  return length_of(a) > length_of(b) ||
         (length_of(a) == length_of(b) && is_unsigned(a) && !is_unsigned(b));
}

type_node *wider_type(type_node *a, type_node *b) { return type_is_wider(a, b) ? a : b; }

// Relies on the value being properly extended for FROM. Widening to a signed type then needs no
// code, because the upper bits are already right.
void gen_conversion(agent_expr_buf *ax, type_node *from, type_node *to) {
  // Narrowing keeps the target's bits only, so the extension is to the
  // target's width.
  if (length_of(to) < length_of(from))
    gen_extend(ax, to);
  else if (length_of(to) == length_of(from)) {
    // An int of -1 has all upper bits set on the stack; as an unsigned int it must become
    // 0xffffffff.
    if (is_unsigned(to) != is_unsigned(from))
      gen_extend(ax, to);
  } else if (is_unsigned(to)) {
    // A signed source may have sign bits above the new width: a short of -1 made unsigned int is
    // cut down to 32 bits.
    gen_extend(ax, to);
  }
}

// Runs the conversion into a throwaway buffer and looks at its length, so the answer cannot drift
// from the rules in gen_conversion.
bool conversion_generates_code(type_node *from, type_node *to) {
  agent_expr_buf *scratch = agent_expr_new(0);
  gen_conversion(scratch, from, to);
  bool any = scratch->len > 0;
  agent_expr_free(scratch);
  return any;
}

// Expects the right operand on top of the stack and the left one below it, and leaves them in that
// order. If either is not an integer nothing happens, and the operator's own function sorts out
// the types.
void gen_arithmetic_promotion(agent_expr_buf *ax, compiled_value *left, compiled_value *right) {
  if (!is_integer(left->type) || !is_integer(right->type))
    return;
  // Including int in the choice gives C's minimum: two chars are computed as int, while a short
  // and an unsigned int both become unsigned int.
  type_node *target = wider_type(builtin_type_int, wider_type(left->type, right->type));
  gen_conversion(ax, right->type, target);
  // The left operand is out of reach below the right one, so it is swapped up, converted and
  // swapped back. Asking first avoids two swaps around nothing.
  if (conversion_generates_code(left->type, target)) {
    emit(ax, aop_swap);
    gen_conversion(ax, left->type, target);
    emit(ax, aop_swap);
  }
  // Both sides now have the same type, which is why gen_binop and the integer cases of gen_add and
  // gen_sub look at the left one alone.
  left->type = right->type = target;
}

// For a single operand: a type no wider than int becomes int, an unsigned int stays one, and
// anything wider is left as it is.
void gen_integral_promotion(agent_expr_buf *ax, compiled_value *value) {
  if (!type_is_wider(value->type, builtin_type_int)) {
    gen_conversion(ax, value->type, builtin_type_int);
    value->type = builtin_type_int;
  } else if (!type_is_wider(value->type, builtin_type_unsigned_int)) {
    gen_conversion(ax, value->type, builtin_type_unsigned_int);
    value->type = builtin_type_unsigned_int;
  }
}

void gen_cast(agent_expr_buf *ax, compiled_value *value, type_node *type) {
  gen_rvalue(ax, value);
  switch (code_of(type)) {
    case TYPE_CODE_PTR:
    case TYPE_CODE_ENUM:
    case TYPE_CODE_VOID:
      // These casts change just the recorded type; the bits on the stack stay as they are.
      break;
    case TYPE_CODE_INT:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_BOOL:
      gen_conversion(ax, value->type, type);
      break;
    case TYPE_CODE_ARRAY:
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
    case TYPE_CODE_FUNC:
      // report_error does not return, so this case needs no break. Other cases and functions below
      // end the same way.
      report_error(_("Illegal type cast: intended type must be scalar."));
    default:
      report_error(_("Casts to requested type are not yet implemented."));
  }
  value->type = type;
}

// Adds a constant to the top of the stack. The constant is emitted as a positive number with the
// matching operation, so -8 becomes 8 and a subtraction, and 0 emits nothing.
void gen_offset(agent_expr_buf *ax, std::int64_t offset) {
  if (offset > 0) {
    agent_emit_const(ax, offset);
    emit(ax, aop_add);
  } else if (offset < 0) {
    agent_emit_const(ax, -offset);
    emit(ax, aop_sub);
  }
}

// A negative distance shifts right, filling with zeros. gen_bitfield_ref uses this to move a
// fragment either way with one call.
void gen_left_shift(agent_expr_buf *ax, int distance) {
  if (distance > 0) {
    agent_emit_const(ax, distance);
    emit(ax, aop_lsh);
  } else if (distance < 0) {
    agent_emit_const(ax, -distance);
    emit(ax, aop_rsh_unsigned);
  }
}

// Converts between element counts and bytes on top of the stack, depending on whether OP
// multiplies or divides. For a pointer to a four-byte int, p + 3 turns 3 into 12. Elements of one
// byte need no code.
void gen_scale(agent_expr_buf *ax, agent_op op, type_node *pointer_type) {
  int element = length_of(type_target_of(resolve(pointer_type)));
  if (element != 1) {
    agent_emit_const(ax, element);
    emit(ax, op);
  }
}

void gen_add(agent_expr_buf *ax, compiled_value *value, compiled_value *left,
             compiled_value *right, const char *name) {
  if (is_integer(left->type) && is_pointer(right->type)) {
    // The integer is below the pointer and has to come up to be scaled. It is not swapped back,
    // since the order does not matter for an addition.
    emit(ax, aop_swap);
    gen_scale(ax, aop_mul, right->type);
    value->type = right->type;
  } else if (is_pointer(left->type) && is_integer(right->type)) {
    gen_scale(ax, aop_mul, left->type);
    value->type = left->type;
  } else if (is_integer(left->type) && is_integer(right->type)) {
    value->type = left->type;
  } else {
    report_error(_("Illegal combination of types in %s."), name);
  }
  emit(ax, aop_add);
  // Drops a carry out of the type's width: 0xffffffff + 1 as unsigned int leaves 0x100000000 on
  // the stack and must read 0.
  gen_extend(ax, value->type);
  value->kind = cv_rvalue;
}

void gen_sub(agent_expr_buf *ax, compiled_value *value, compiled_value *left,
             compiled_value *right) {
  if (is_pointer(left->type) && is_integer(right->type)) {
    // The integer is the right operand and so already on top, ready for scaling. An integer minus
    // a pointer matches no branch and is refused below.
    gen_scale(ax, aop_mul, left->type);
    emit(ax, aop_sub);
    gen_extend(ax, left->type);
    value->type = left->type;
  } else if (is_pointer(left->type) && is_pointer(right->type)) {
    // Just the element sizes are compared, so pointers to int and to unsigned int may be
    // subtracted from one another.
    if (length_of(type_target_of(resolve(left->type))) !=
        length_of(type_target_of(resolve(right->type))))
      report_error(_("First argument of `-' is a pointer, but second argument is neither\nan "
                     "integer nor a pointer of the same type."));
    emit(ax, aop_sub);
    gen_scale(ax, aop_div_unsigned, left->type);
    value->type = builtin_type_long;
  } else if (is_integer(left->type) && is_integer(right->type)) {
    emit(ax, aop_sub);
    gen_extend(ax, left->type);
    value->type = left->type;
  } else {
    report_error(_("Illegal combination of types in subtraction."));
  }
  value->kind = cv_rvalue;
}

void gen_binop(agent_expr_buf *ax, compiled_value *value, compiled_value *left,
               compiled_value *right, agent_op op, agent_op op_unsigned, bool extend,
               const char *name) {
  if (!is_integer(left->type) || !is_integer(right->type))
    report_error(_("Illegal combination of types in %s."), name);
  // The operands have been brought to one type, so the left one's sign decides between the two
  // operations.
  emit(ax, is_unsigned(left->type) ? op_unsigned : op);
  // The bitwise operators pass false: combining two properly extended values bit by bit gives a
  // properly extended result. Products and quotients may need trimming.
  if (extend)
    gen_extend(ax, left->type);
  value->type = left->type;
  value->kind = cv_rvalue;
}

// Emits no code. The pointer's value on the stack is already the address a memory lvalue needs, so
// just the description changes.
void gen_deref(compiled_value *value) {
  if (!is_pointer(value->type))
    internal(__LINE__, "gen_deref: expected a pointer");
  value->type = resolve(type_target_of(resolve(value->type)));
  // A function cannot be fetched; its address stands for it, so it stays an rvalue.
  value->kind = code_of(value->type) == TYPE_CODE_FUNC ? cv_rvalue : cv_memory_lvalue;
}

// The counterpart of gen_deref, also without code: a memory lvalue has its address on the stack,
// and calling it an rvalue makes that address the value. A function is left as it is, since
// gen_unary_promotion later makes it a pointer.
void gen_address_of(compiled_value *value) {
  if (code_of(value->type) == TYPE_CODE_FUNC)
    return;
  switch (value->kind) {
    case cv_rvalue:
      report_error(_("Operand of `&' is an rvalue, which has no address."));
    case cv_register_lvalue:
      report_error(_("Operand of `&' is in a register, and has no address."));
    default:
      value->kind = cv_rvalue;
      value->type = type_pointer_to(value->type);
  }
}

// Reads the bits from START up to END, counted from the address on top of the stack, by fetching
// whole bytes in pieces, shifting each into place and combining them.
void gen_bitfield_ref(agent_expr_buf *ax, compiled_value *value, type_node *type, int start,
                      int end) {
  if (end - start > 128)
    internal(__LINE__, "gen_bitfield_ref: bitfield too wide");
  static const agent_op fetches[] = {aop_ref8, aop_ref16, aop_ref32, aop_ref64};
  // Widens the range to byte borders: a field from bit 5 to 14 is read as bits 0 to 16.
  int bound_start = start / 8 * 8;
  int bound_end = (end + 7) / 8 * 8;
  bool big_endian = brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG;
  int offset = bound_start;
  int fragments = 0;
  // The address is on top; each fragment leaves its bits below it.
  for (int i = 3; i >= 0; i--) {
    // Widths are tried from 64 bits down to 8, one time each, taking those that still fit. Three
    // bytes thus become a 16-bit fetch at bit 0 and an 8-bit fetch at bit 16.
    int width = 8 << i;
    if (offset + width > bound_end)
      continue;
    bool last = offset + width == bound_end;
    // The fetch consumes an address, so a copy is kept while more fragments follow. The swap after
    // the fetch brings that unmoved base address back on top, which is why each offset counts from
    // the start.
    if (!last)
      emit(ax, aop_dup);
    gen_offset(ax, offset / 8);
    if (trace_mode)
      ax_trace_quick(ax, width / 8);
    emit(ax, fetches[i]);
    // The shift puts the field's lowest bit at bit 0. For bits 5 to 14 in one 16-bit fetch,
    // big-endian order gives 14 - 16 = -2 and little-endian 0 - 5 = -5, both shifts to the right.
    gen_left_shift(ax, big_endian ? end - (offset + width) : offset - start);
    if (!last)
      emit(ax, aop_swap);
    offset += width;
    fragments++;
  }
  // The last fragment leaves no address behind, so the stack holds just fragments, and one fewer
  // OR than fragments joins them.
  for (; fragments > 1; fragments--)
    emit(ax, aop_bit_or);
  type = resolve(type);
  // Extending to the field's own width, 9 bits in the example, also clears neighbouring bits that
  // were read along with it.
  if (type_is_unsigned(type))
    ax_zero_ext(ax, end - start);
  else
    ax_ext(ax, end - start);
  // With the address gone the result is an rvalue, so gen_address_of will refuse to take the
  // address of a bit-field.
  value->kind = cv_rvalue;
  value->type = type;
}

// Returns the index of the first field with that name. An unknown name ends in report_error, which
// is why no return follows the loop.
int find_field(type_node *type, const char *name) {
  type = resolve(type);
  if (type_n_baseclasses(type) > 0)
    internal(__LINE__, "find_field: derived classes supported");
  for (int i = 0; i < type->core->nfields; i++) {
    const char *field = type->core->fields[i].name;
    // The fields are checked in order, so a nameless one stops the search unless the wanted name
    // comes before it.
    if (field == nullptr || *field == '\0')
      internal(__LINE__, "find_field: anonymous unions not supported");
    if (std::strcmp(field, name) == 0)
      return i;
  }
  const char *tag = type_tag_or_name(type);
  report_error(_("Couldn't find member named `%s' in struct/union `%s'"), name,
               tag != nullptr ? tag : "");
}

void gen_struct_ref(agent_expr_buf *ax, compiled_value *value, const char *name,
                    const char *operator_text, const char *operand_text) {
  // Each round loads the pointer and steps to what it points at. Both operators go through this
  // loop, so `.' on a pointer works like `->', through several levels if need be; the operator
  // texts serve the messages.
  while (is_pointer(value->type)) {
    gen_unary_promotion(ax, value);
    gen_deref(value);
  }
  int code = code_of(value->type);
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
    report_error(_("The left operand of `%s' is not a %s."), operator_text, operand_text);
  // A member is reached by adding to the structure's address, which a value in a register does not
  // have.
  if (value->kind != cv_memory_lvalue)
    report_error(_("Structure does not live in memory."));
  type_node *type = resolve(value->type);
  const type_field_entry &field = type->core->fields[find_field(type, name)];
  int bitpos = int(field.loc.bitpos);
  if (field.bitsize != 0) {
    gen_bitfield_ref(ax, value, field.type, bitpos, bitpos + int(field.bitsize));
    return;
  }
  // An ordinary member at bit 32 lies 4 bytes in. It stays an lvalue, so nested members, `&' and
  // tracing can build on it.
  gen_offset(ax, bitpos / 8);
  value->kind = cv_memory_lvalue;
  value->type = resolve(field.type);
}

// The frame's base for arguments and locals at the expression's scope.
void gen_frame_base(agent_expr_buf *ax) {
  int frame_regnum;
  std::int64_t frame_offset;
  // Which register serves as the frame base, and at what offset, may depend on the code address,
  // so the scope given to agent_expr_new decides how locals are found.
  brixarch_virtual_frame_pointer(current_brixarch, ax->scope, &frame_regnum, &frame_offset);
  ax_reg(ax, frame_regnum);
  gen_offset(ax, frame_offset);
}

// Pushes the variable's address, or its value where it has no place in memory, and records which
// of the two in the kind. Register variables push nothing.
void gen_var_ref(agent_expr_buf *ax, compiled_value *value, symbol *sym) {
  value->type = resolve(sym->type);
  const char *name = symbol_display_name(&sym->ginfo);
  switch (sym->addr_class) {
    case LOC_CONST:
      agent_emit_const(ax, sym->ginfo.value.ivalue);
      value->kind = cv_rvalue;
      break;
    case LOC_LABEL:
      agent_emit_const(ax, std::int64_t(sym->ginfo.value.address));
      value->kind = cv_rvalue;
      break;
    case LOC_BLOCK:
      // A function stands for its entry address, as an rvalue, the form gen_unary_promotion and
      // gen_deref expect.
      agent_emit_const(ax, std::int64_t(sym->ginfo.value.block->start));
      value->kind = cv_rvalue;
      break;
    case LOC_STATIC:
      agent_emit_const(ax, std::int64_t(sym->ginfo.value.address));
      value->kind = cv_memory_lvalue;
      break;
    case LOC_UNRESOLVED: {
      // The search uses the symbol's raw name, while messages show the display name.
      msymbol *m = msymbol_lookup_by_name(sym->ginfo.name, nullptr, nullptr);
      if (m == nullptr)
        report_error(_("Couldn't resolve symbol `%s'."), name);
      agent_emit_const(ax, std::int64_t(m->ginfo.value.address));
      value->kind = cv_memory_lvalue;
      break;
    }
    case LOC_REGISTER:
    case LOC_REGPARM:
      // No code yet: gen_rvalue reads the register when the value is needed, and gen_pop_or_trace
      // mentions it when it is to be recorded.
      value->kind = cv_register_lvalue;
      value->reg = int(sym->ginfo.value.ivalue);
      break;
    case LOC_REGPARM_ADDR:
      // Here the register holds the address of the parameter, so its content can serve as a memory
      // lvalue directly.
      ax_reg(ax, int(sym->ginfo.value.ivalue));
      value->kind = cv_memory_lvalue;
      break;
    case LOC_ARG:
    case LOC_LOCAL:
    case LOC_LOCAL_ARG:
      gen_frame_base(ax);
      gen_offset(ax, sym->ginfo.value.ivalue);
      value->kind = cv_memory_lvalue;
      break;
    case LOC_REF_ARG:
      gen_frame_base(ax);
      gen_offset(ax, sym->ginfo.value.ivalue);
      // The frame slot holds a pointer to the object, which is loaded to become the object's
      // address. In trace mode this also records the slot itself, so the pointer is available when
      // the object is looked up later.
      gen_fetch(ax, builtin_type_void_data_ptr);
      value->kind = cv_memory_lvalue;
      break;
    case LOC_BASEREG:
    case LOC_BASEREG_ARG:
      ax_reg(ax, sym->basereg);
      gen_offset(ax, sym->ginfo.value.ivalue);
      value->kind = cv_memory_lvalue;
      break;
    case LOC_COMPUTED:
    case LOC_COMPUTED_ARG:
      // The kind is not set here, so the symbol's own operation has to fill in VALUE as well as
      // emit the code.
      sym->location_ops->agent_ref(sym, ax, value);
      break;
    case LOC_TYPEDEF:
      report_error(_("Cannot compute value of typedef `%s'."), name);
    case LOC_CONST_BYTES:
      internal(__LINE__, "gen_var_ref: LOC_CONST_BYTES symbols are not supported");
    case LOC_OPTIMIZED_OUT:
      report_error(_("The variable `%s' has been optimized out."), name);
    default:
      report_error(_("Cannot find value of botched symbol `%s'."), name);
  }
}

// The "@" operator after its left operand LEFT.
void gen_repeat(const compiled_value &left, expr_record *e, int *pos, compiled_value *value) {
  // No code is emitted for the operator: the left operand's address is also that of the array's
  // first element, so just the type changes.
  if (left.kind != cv_memory_lvalue)
    report_error(_("Left operand of `@' must be an object in memory."));
  std::int64_t count;
  type_node *count_type;
  // The count is needed now to build the array type, so it is folded and cannot be computed on the
  // target. Folding also moves *POS past it.
  if (!fold_constant(e, pos, &count, &count_type))
    report_error(_("Right operand of `@' must be a constant, in agent expressions."));
  if (!is_integer(count_type))
    report_error(_("Right operand of `@' must be an integer."));
  if (count <= 0)
    report_error(_("Right operand of `@' must be positive."));
  // A count of 5 gives indexes 0 to 4. Over four-byte ints that is a 20-byte object, the length
  // gen_pop_or_trace then records.
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, count - 1);
  value->type = type_make_array(nullptr, left.type, range);
  value->kind = cv_memory_lvalue;
}

// Leaves nothing of VALUE on the stack; in trace mode an lvalue is
// recorded first.
void gen_pop_or_trace(agent_expr_buf *ax, compiled_value *value) {
  if (trace_mode && value->kind == cv_memory_lvalue) {
    // The trace operation takes the address and this length off the stack. The whole object is
    // recorded, so structures and arrays work without being fetched.
    agent_emit_const(ax, length_of(value->type));
    emit(ax, aop_trace);
  } else if (trace_mode && value->kind == cv_register_lvalue) {
    // Mentioned so that the register shows in the register mask.
    ax_reg(ax, value->reg);
    emit(ax, aop_pop);
  } else {
    // An rvalue needs no recording of its own, since gen_fetch recorded the memory it was computed
    // from.
    emit(ax, aop_pop);
  }
}

// A string is stored in elements of 16 bytes with room for its final zero byte: length 15 takes
// one element, length 16 takes two.
int string_elements(int length) { return (length + 16) / 16; }

// This list, the cases in gen_expr that call gen_binary_run and the handling in
// gen_binary_after_left must agree. An operator listed in gen_expr but missing here would not be
// stepped over, and the two functions would call each other at the same position without end.
bool is_binary_run_link(int op) {
  switch (op) {
    case BINOP_ADD: case BINOP_SUB: case BINOP_MUL: case BINOP_DIV: case BINOP_REM:
    case BINOP_BITWISE_AND: case BINOP_BITWISE_IOR: case BINOP_BITWISE_XOR:
    case BINOP_SUBSCRIPT: case BINOP_REPEAT: case BINOP_COMMA:
      return true;
    default:
      return false;
  }
}

// Binary operator OP after its left operand LEFT: its right operand and
// the operation.
void gen_binary_after_left(int op, compiled_value left, expr_record *e, int *pos,
                           agent_expr_buf *ax, compiled_value *value) {
  // This operator and the comma are handled before the promotions: one must keep its left operand
  // as an lvalue, the other discards it.
  if (op == BINOP_REPEAT) {
    gen_repeat(left, e, pos, value);
    return;
  }
  if (op == BINOP_COMMA) {
    // The left side is dropped before the right is compiled, so just the right value remains. In
    // trace mode `a, b' still records a.
    gen_pop_or_trace(ax, &left);
    gen_expr(e, pos, ax, value);
    return;
  }
  compiled_value right{};
  // The left operand has to be loaded before the right one is compiled. A register lvalue has
  // pushed nothing yet, and loading it later would put it on top of the right operand.
  gen_unary_promotion(ax, &left);
  gen_expr(e, pos, ax, &right);
  gen_unary_promotion(ax, &right);
  gen_arithmetic_promotion(ax, &left, &right);
  switch (op) {
    case BINOP_ADD: gen_add(ax, value, &left, &right, "addition"); break;
    case BINOP_SUB: gen_sub(ax, value, &left, &right); break;
    case BINOP_MUL:
      gen_binop(ax, value, &left, &right, aop_mul, aop_mul, true, "multiplication");
      break;
    case BINOP_DIV:
      gen_binop(ax, value, &left, &right, aop_div_signed, aop_div_unsigned, true, "division");
      break;
    case BINOP_REM:
      gen_binop(ax, value, &left, &right, aop_rem_signed, aop_rem_unsigned, true,
                "remainder");
      break;
    case BINOP_BITWISE_AND:
      gen_binop(ax, value, &left, &right, aop_bit_and, aop_bit_and, false, "bitwise and");
      break;
    case BINOP_BITWISE_IOR:
      gen_binop(ax, value, &left, &right, aop_bit_or, aop_bit_or, false, "bitwise or");
      break;
    case BINOP_BITWISE_XOR:
      gen_binop(ax, value, &left, &right, aop_bit_xor, aop_bit_xor, false,
                "bitwise exclusive-or");
      break;
    case BINOP_SUBSCRIPT:
      // a[i] is compiled as *(a + i); an array on the left has already become a pointer.
      gen_add(ax, value, &left, &right, "array subscripting");
      // gen_add also accepts two integers, so the result still has to be checked for being a
      // pointer.
      if (!is_pointer(value->type))
        report_error(_("Illegal combination of types in array subscripting."));
      gen_deref(value);
      break;
    default:
      internal(__LINE__, "gen_expr: op case sets don't match");
  }
}

// A left-nested run of binary operators (a long sum) compiled in a loop:
// the innermost left operand, then each operator, innermost first.
void gen_binary_run(expr_record *e, int *pos, agent_expr_buf *ax, compiled_value *value) {
  // In prefix form a - b + c is stored as +, -, a, b, c. Looping over the leading operators keeps
  // a sum of thousands of terms from nesting one call per term.
  int outermost = *pos;
  while (is_binary_run_link(e->elements[*pos].opcode))
    (*pos)++;
  // The operators take one element each, so the last one skipped is the innermost. In the example
  // the loop below handles - with b, then + with c, while *pos moves on through the right
  // operands.
  int innermost = *pos - 1;
  compiled_value left{};
  gen_expr(e, pos, ax, &left);
  for (int link = innermost; link >= outermost; link--) {
    compiled_value result{};
    gen_binary_after_left(e->elements[link].opcode, left, e, pos, ax, &result);
    left = result;
  }
  *value = left;
}

void gen_expr(expr_record *e, int *pos, agent_expr_buf *ax, compiled_value *value) {
  std::int64_t constant;
  type_node *constant_type;
  // Folding first turns -5 into one constant instead of a subtraction from zero. When it fails
  // *pos is unchanged and the operator is compiled below.
  if (fold_constant(e, pos, &constant, &constant_type)) {
    agent_emit_const(ax, constant);
    value->kind = cv_rvalue;
    value->type = resolve(constant_type);
    return;
  }
  int pc = *pos;
  int op = e->elements[pc].opcode;
  switch (op) {
    case BINOP_ADD:
    case BINOP_SUB:
    case BINOP_MUL:
    case BINOP_DIV:
    case BINOP_REM:
    case BINOP_BITWISE_AND:
    case BINOP_BITWISE_IOR:
    case BINOP_BITWISE_XOR:
    case BINOP_SUBSCRIPT:
    case BINOP_REPEAT:
    case BINOP_COMMA:
      gen_binary_run(e, pos, ax, value);
      return;
    case OP_VAR_VALUE:
      *pos += 4;
      gen_var_ref(ax, value, e->elements[pc + 2].sym);
      return;
    case OP_REGISTER: {
      // A register takes three elements: the opcode, its number and the opcode again. As with
      // register variables, nothing is pushed yet.
      int regnum = int(e->elements[pc + 1].integer);
      *pos += 3;
      value->kind = cv_register_lvalue;
      value->reg = regnum;
      value->type = register_type(current_brixarch, regnum);
      return;
    }
    case OP_INTERNALVAR:
      report_error(_("BRIX agent expressions cannot use convenience variables."));
    case UNOP_CAST: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 3;
      gen_expr(e, pos, ax, value);
      gen_cast(ax, value, type);
      return;
    }
    case UNOP_MEMVAL: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 3;
      gen_expr(e, pos, ax, value);
      if (value->kind != cv_rvalue)
        internal(__LINE__, "gen_expr: OP_MEMVAL operand isn't an rvalue???");
      value->type = resolve(type);
      // The operand's value is used as an address, so naming it a memory lvalue of the given type
      // is all that is left to do.
      value->kind = cv_memory_lvalue;
      return;
    }
    case UNOP_NEG: {
      (*pos)++;
      // Negation is compiled as 0 - x. The zero is pushed first so that gen_sub finds the operand
      // on top, and its int type gives the result C's promotion, so a negated char is an int.
      compiled_value zero{cv_rvalue, builtin_type_int, 0}, operand{};
      agent_emit_const(ax, 0);
      gen_unary_promotion(ax, &zero);
      gen_expr(e, pos, ax, &operand);
      gen_unary_promotion(ax, &operand);
      gen_arithmetic_promotion(ax, &zero, &operand);
      gen_sub(ax, value, &zero, &operand);
      return;
    }
    case UNOP_LOGICAL_NOT:
      (*pos)++;
      gen_expr(e, pos, ax, value);
      if (!is_integer(value->type) && !is_pointer(value->type))
        report_error(_("Illegal type of operand to `!'."));
      gen_unary_promotion(ax, value);
      emit(ax, aop_log_not);
      // The result is 0 or 1 whatever the operand was, so the type becomes int even for a pointer.
      value->type = builtin_type_int;
      return;
    case UNOP_COMPLEMENT:
      (*pos)++;
      gen_expr(e, pos, ax, value);
      if (!is_integer(value->type))
        report_error(_("Illegal type of operand to `~'."));
      gen_unary_promotion(ax, value);
      // Promotion comes before the inversion, as in C: ~ on an unsigned char of 0 gives the int
      // -1, not 255.
      gen_integral_promotion(ax, value);
      emit(ax, aop_bit_not);
      // Inverting also flips the bits above the type's width, so an unsigned int of 0 has to be
      // cut back to 0xffffffff.
      gen_extend(ax, value->type);
      return;
    case UNOP_IND:
      (*pos)++;
      gen_expr(e, pos, ax, value);
      // Loads a pointer held in memory or a register, and makes an array a pointer to its first
      // element, so `*' works on arrays too.
      gen_unary_promotion(ax, value);
      if (!is_pointer(value->type))
        report_error(_("Argument of unary `*' is not a pointer."));
      gen_deref(value);
      return;
    case UNOP_ADDR:
      (*pos)++;
      gen_expr(e, pos, ax, value);
      gen_address_of(value);
      return;
    case UNOP_SIZEOF: {
      (*pos)++;
      // The operand is compiled only for its type.
      int start = ax->len;
      gen_expr(e, pos, ax, value);
      // Moving the length back throws the operand's code away, fetches and trace operations
      // included, so sizeof reads and records nothing. The operand was not promoted, so an array
      // still has its full size here.
      ax->len = start;
      agent_emit_const(ax, length_of(value->type));
      value->kind = cv_rvalue;
      value->type = builtin_type_int;
      return;
    }
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      int length;
      const char *text = expr_string_at(e, pc + 1, &length);
      // The member name sits between two length words, with an opcode at either end. For a
      // one-letter name the operand therefore starts 4 + 1 = 5 elements after the opcode.
      std::string name(text, std::size_t(length));
      *pos += 4 + string_elements(length);
      gen_expr(e, pos, ax, value);
      if (op == STRUCTOP_STRUCT)
        gen_struct_ref(ax, value, name.c_str(), ".", "structure or union");
      else
        gen_struct_ref(ax, value, name.c_str(), "->", "pointer to a structure or union");
      return;
    }
    case OP_TYPE:
      report_error(_("Attempt to use a type name as an expression."));
    default:
      report_error(_("Unsupported operator in expression."));
  }
}

// These wrappers give the two release functions the void pointer signature that push_cleanup
// takes.
void free_agent_expr(void *x) { agent_expr_free(static_cast<agent_expr_buf *>(x)); }
void free_expression(void *e) { expression_free(static_cast<expr_record *>(e)); }

void maintenance_agent_command(char *arguments, int) {
  if (overlay_mode != OVERLAY_OFF)
    report_error(_("BRIX can't do agent expression translation with overlays."));
  if (arguments == nullptr || *arguments == '\0')
    raise_missing_argument(_("expression to translate"));
  expr_record *expression = expression_parse_all(arguments);
  // From here on an error during compilation also releases the parsed expression.
  cleanup_entry *mark = push_cleanup(free_expression, expression);
  // Locals are resolved as seen from the innermost frame, so the result depends on where the
  // program is stopped.
  jorb_vma scope = get_frame_pc(frame_current_innermost());
  agent_expr_buf *ax = compile_trace_expression(scope, expression);
  // compile_trace_expression has dropped its own cleanup by the time it returns, so the buffer
  // belongs to this function and is registered here. Running the cleanups back to the mark frees
  // the buffer first, then the expression.
  push_cleanup(free_agent_expr, ax);
  ax_disassemble(brix_stdout, ax);
  run_cleanups_to(mark);
  suppress_command_repeat();
}

}  // namespace

// The caller owns the returned buffer and must free it. The finished code leaves the stack empty:
// what it yields is the recorded memory and registers.
agent_expr_buf *compile_trace_expression(jorb_vma scope, expr_record *expression) {
  agent_expr_buf *ax = agent_expr_new(scope);
  // If compiling ends in an error, this cleanup frees the half-built buffer. On success it is
  // dropped without being run, so that the buffer survives for the caller.
  cleanup_entry *mark = agent_expr_free_on_unwind(ax);
  // The mode is a global that is not restored afterwards, so both entry points have to set it
  // before calling gen_expr.
  trace_mode = 1;
  int pos = 0;
  compiled_value value{};
  gen_expr(expression, &pos, ax, &value);
  // gen_expr leaves the last value as it found it, possibly an lvalue not yet read. This step
  // records it; without it, tracing a plain variable would collect nothing.
  gen_pop_or_trace(ax, &value);
  agent_emit_op(ax, aop_end);
  drop_cleanups_to(mark);
  return ax;
}

// Neither a final pop nor an end operation is added: the result stays on the stack, or in a
// register, as VALUE describes, and the caller can go on from there. The caller also owns the
// buffer.
agent_expr_buf *compile_expression(expr_record *expression, compiled_value *value) {
  agent_expr_buf *ax = agent_expr_new(0);
  cleanup_entry *mark = agent_expr_free_on_unwind(ax);
  trace_mode = 0;
  int pos = 0;
  *value = compiled_value{};
  gen_expr(expression, &pos, ax, value);
  drop_cleanups_to(mark);
  return ax;
}

void agent_register_commands() {
  // Hung on maintenance_list, so the command is typed as a subcommand of that list.
  register_command("agent", class_internals, maintenance_agent_command,
                   "Translate an expression into remote agent bytecode.", &maintenance_list);
}
