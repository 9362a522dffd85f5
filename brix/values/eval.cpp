// The expression evaluator: a prefix-order expression walked recursively
// (a left-nested run of binary operators in a loop), each subexpression
// through its language's evaluate slot, in one of three
// modes (the value, the type only, or stepping over); and the text entry
// points the commands use.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Owns a parsed expression for one scope and frees it at the end. A copy would free it twice, so
// it is used as a plain local only.
struct expression_owner {
  expr_record *e;
  ~expression_owner() { expression_free(e); }
};

// The result of a subexpression that is stepped over. It is a real integer value, so code that
// converts an operand before it tests the mode, as the slice operators do, still works.
value_record *placeholder() { return value_from_integer(builtin_type_long, 1); }

// Counts the 16-byte units a string takes, with one extra byte beyond its characters: 15
// characters fit in one unit, 16 need two. The position arithmetic of operators with a name or
// text depends on it.
int string_elements(int length) { return (length + 16) / 16; }

type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }

// Any nonzero flag becomes exactly 1, in the truth type of the current language.
value_record *truth(int flag) { return value_from_integer(current_language_truth_type(), flag != 0); }

value_record *eval(type_node *expected, expr_record *e, int *pos, int mode) {
  return eval_subexp_dispatch(expected, e, pos, mode);
}

// Evaluates only to move *POS past one subexpression. A branch that is not wanted must still be
// passed, because the next operand starts where this one ends.
void skip(expr_record *e, int *pos) { eval_subexp_dispatch(nullptr, e, pos, EVAL_MODE_SKIP); }

// Leaves the position alone; the caller steps past the string itself, using LENGTH.
const char *string_operand(expr_record *e, int pc, int *length) {
  return expr_string_at(e, pc + 1, length);
}

// Decides whether eval_subexp_coerced turns an array variable into a pointer. It looks at the
// current language, not at the one recorded in the expression.
bool is_c_like() {
  int n = current_language->lang_number;
  return n == language_c || n == language_cxx || n == language_objc;
}

value_record *evaluate_call(expr_record *e, int *pos, int pc, int mode, type_node *expected);
value_record *evaluate_fortran_call_or_index(expr_record *e, int *pos, int pc, int mode);
value_record *evaluate_array(expr_record *e, int *pos, int pc, int mode, type_node *expected);

value_record *binary_generic(int op, value_record *a, value_record *b, int mode) {
  if (binary_op_is_user_defined(op, a, b))
    return value_user_binary_op(a, b, op, 0, mode);
  // Where only types are wanted, an operand may be a zero made up for its type, so really dividing
  // could fail on it. The result takes the left operand's type instead.
  if (mode == EVAL_MODE_NO_SIDE_EFFECTS && (op == BINOP_DIV || op == BINOP_REM || op == BINOP_MOD))
    return value_zeroed(a->type, not_lval);
  return value_binary_op(a, b, op);
}

// The rest of a binary operator whose left operand A is evaluated: its right
// operand and the operation.
value_record *binary_after_left(int op, value_record *a, expr_record *e, int *pos, int mode) {
  switch (op) {
    case BINOP_ASSIGN: {
      // The left side's type is passed down as the expected one, so that a brace list on the right
      // is built in the shape of the target. Outside normal mode the right side is evaluated only
      // to move the position, and nothing is stored.
      value_record *b = eval(a->type, e, pos, mode);
      if (mode != EVAL_MODE_NORMAL)
        return a;
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, op, 0, mode);
      return value_store(a, b);
    }
    case BINOP_ADD:
    case BINOP_SUB: {
      // In C-like languages an array variable on the right becomes a pointer here.
      // evaluate_binary_run does the same for the innermost left operand.
      value_record *b = eval_subexp_coerced(e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, op, 0, mode);
      return op == BINOP_ADD ? value_plus(a, b) : value_minus(a, b);
    }
    case BINOP_LOGICAL_AND:
    case BINOP_LOGICAL_OR: {
      if (mode == EVAL_MODE_SKIP) {
        skip(e, pos);
        return placeholder();
      }
      // The first pass finds the right operand's type without side effects, since an overloaded
      // operator can only be recognized with both operands at hand. The position is saved so that
      // the operand can be walked a second time.
      int saved = *pos;
      value_record *b = eval(nullptr, e, pos, EVAL_MODE_NO_SIDE_EFFECTS);
      // Without side effects the right operand's value is the one just
      // found: evaluating it again would double the work at each level of
      // a nested "&&".
      bool again = mode != EVAL_MODE_NO_SIDE_EFFECTS;
      // An overloaded operator is a function call and takes both operands, so there is no short
      // circuit in this branch.
      if (binary_op_is_user_defined(op, a, b)) {
        if (again) {
          *pos = saved;
          b = eval(nullptr, e, pos, mode);
        }
        return value_user_binary_op(a, b, op, 0, mode);
      }
      bool left = value_is_true(a) != 0;
      // For "0 && f()" LEFT is false, so the right side is walked again in skip mode: f is not
      // called and the result is 0. For "1 && f()" it is evaluated in the caller's mode.
      bool evaluate_right = op == BINOP_LOGICAL_AND ? left : !left;
      if (again || !evaluate_right) {
        *pos = saved;
        b = eval(nullptr, e, pos, evaluate_right ? mode : EVAL_MODE_SKIP);
      }
      // B can be a mere placeholder after a skip, but its truth is read only when the left operand
      // does not decide the result.
      bool result = op == BINOP_LOGICAL_AND ? left && value_is_true(b) : left || value_is_true(b);
      return truth(result);
    }
    case BINOP_EQUAL:
    case BINOP_NOTEQUAL:
    case BINOP_LESS:
    case BINOP_GTR:
    case BINOP_LEQ:
    case BINOP_GEQ: {
      value_record *b = eval(a->type, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, op, 0, mode);
      int r;
      // The six comparisons come from two primitives, less and equals. ">" swaps the operands, and
      // "<=" is less or equal and not a negated ">", so operands for which both primitives say no
      // compare false.
      switch (op) {
        case BINOP_EQUAL: r = value_equals(a, b); break;
        case BINOP_NOTEQUAL: r = !value_equals(a, b); break;
        case BINOP_LESS: r = value_is_less(a, b); break;
        case BINOP_GTR: r = value_is_less(b, a); break;
        case BINOP_LEQ: r = value_is_less(a, b) || value_equals(a, b); break;
        default: r = value_is_less(b, a) || value_equals(a, b); break;
      }
      return truth(r);
    }
    case BINOP_REPEAT: {
      value_record *b = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (type_code_of(resolved(b)) != TYPE_CODE_INT)
        report_error(_("Non-integral right operand for \"@\" operator."));
      // The count is needed in type-only mode too, because it is part of the resulting array type.
      int count = integer_narrow_checked(value_to_integer(b));
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return value_allocate_repeat(a->type, count);
      return value_repeated(a, count);
    }
    case BINOP_COMMA:
      // The left operand has already been evaluated for its effects; its value is dropped.
      return eval(nullptr, e, pos, mode);
    default: {
      value_record *b = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      return binary_generic(op, a, b, mode);
    }
  }
}

// A left-nested run of binary operators from PC (a long sum) in a loop:
// the innermost left operand, then each operator, innermost first.
value_record *evaluate_binary_run(expr_record *e, int *pos, int pc, int mode) {
  // Each operator of the run must take exactly one element, since the loop below finds them by
  // counting indices down. For a + b + c the elements are + + a b c: the scan stops at a with
  // INNERMOST on the second +, then b is joined through that operator and c through the first.
  while (expr_op_chains_left(e->elements[*pos].opcode))
    (*pos)++;
  int innermost = *pos - 1;
  int op = e->elements[innermost].opcode;
  // Only an innermost + or - wants its left operand as a pointer when that is an array; the other
  // operators take it as it is.
  value_record *a = op == BINOP_ADD || op == BINOP_SUB ? eval_subexp_coerced(e, pos, mode)
                                                       : eval(nullptr, e, pos, mode);
  for (int link = innermost; link >= pc; link--)
    a = binary_after_left(e->elements[link].opcode, a, e, pos, mode);
  return a;
}

}  // namespace

// The language is the one stored in the expression, which need not be the current language.
value_record *eval_subexp_dispatch(type_node *expected, expr_record *expression, int *position,
                                   int mode) {
  return expression->language->evaluate(expected, expression, position, mode);
}

// Evaluates a subexpression, except that in C-like languages an array variable yields a pointer to
// its first element. The pointer is made from the variable's address, so the array's contents need
// not be read. Anything else takes the ordinary path.
value_record *eval_subexp_coerced(expr_record *e, int *pos, int mode) {
  int pc = *pos;
  if (e->elements[pc].opcode == OP_VAR_VALUE && is_c_like()) {
    symbol *sym = e->elements[pc + 2].sym;
    if (type_code_of(type_resolve_typedef(sym->type)) == TYPE_CODE_ARRAY) {
      *pos += 4;
      const block *b = e->elements[pc + 1].blk;
      // A frame is looked up only for a symbol that needs one and has a block to search by;
      // otherwise null is passed on.
      frame_node *frame = b != nullptr && symbol_needs_frame(sym) ? innermost_frame_in_block(b) : nullptr;
      value_record *address = locate_var_value(sym, frame);
      type_node *element = type_target_of(type_resolve_typedef(sym->type));
      return value_convert_to_type(type_pointer_to(element), address);
    }
  }
  return eval_subexp_dispatch(nullptr, e, pos, mode);
}

// A variable's value where only its type is wanted: the value when it can
// be read (the run-time type of an object needs it), else a zero of its
// type, so that whatis, ptype and sizeof of a variable optimized code has
// no location for at this pc still answer.
value_record *variable_for_its_type(symbol *sym, const block *b) {
  struct request {
    symbol *sym;
    const block *b;
    value_record *value;
  } r{sym, b, nullptr};
  // The callback gets a single untyped pointer, so the arguments and the result travel in one
  // record. It returns 1 so that a zero result can stand for a caught error.
  if (call_catching_errors_quietly(
          [](void *argument) {
            auto *q = static_cast<request *>(argument);
            q->value = value_of_symbol_in_block(q->sym, q->b);
            return 1;
          },
          &r))
    return r.value;
  return value_zeroed(sym->type, not_lval);
}

// Finds the address of an operand, where possible without computing the operand's value. *POS is
// still on the operand's opcode at entry, unlike in the cases of eval_subexp_generic, so the steps
// here count the opcode too.
value_record *eval_subexp_address_of(expr_record *e, int *pos, int mode) {
  int pc = *pos;
  int op = e->elements[pc].opcode;
  switch (op) {
    // &*p is p itself, and what it points at is not read. An overloaded * has to be called first,
    // and the address is then that of its result.
    case UNOP_IND: {
      (*pos)++;
      value_record *v = eval(nullptr, e, pos, mode);
      if (unary_op_is_user_defined(UNOP_IND, v))
        return value_address_of(value_user_unary_op(v, UNOP_IND, mode));
      // &*a of an array is the address of its first element, not the array.
      return value_coerce_array(v);
    }
    case UNOP_MEMVAL: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 3;
      value_record *address = eval(nullptr, e, pos, mode);
      // The address of {type} addr is ADDR itself, seen as a pointer to TYPE.
      return value_convert_to_type(type_pointer_to(type), address);
    }
    case OP_VAR_VALUE: {
      symbol *sym = e->elements[pc + 2].sym;
      const block *b = e->elements[pc + 1].blk;
      // The position moves only inside this test. A variable of reference type leaves it on the
      // opcode, and the general path below evaluates the variable from the start.
      if (type_code_of(type_resolve_typedef(sym->type)) != TYPE_CODE_REF) {
        *pos += 4;
        // No location is worked out when only the type is wanted, but the storage classes listed
        // here, which have no address in memory, are still refused.
        if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
          int c = sym->addr_class;
          if (c == LOC_CONST || c == LOC_REGISTER || c == LOC_REGPARM || c == LOC_CONST_BYTES)
            report_error(_("Attempt to take address of register or constant."));
          return value_zeroed(type_pointer_to(sym->type), not_lval);
        }
        frame_node *frame = b != nullptr && symbol_needs_frame(sym) ? innermost_frame_in_block(b) : nullptr;
        return locate_var_value(sym, frame);
      }
      break;
    }
    default:
      break;
  }
  value_record *v = eval(nullptr, e, pos, mode);
  if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
    // The address of a reference is that of the object it refers to, as
    // when the value is read: there are no pointers to references.
    type_node *t = type_resolve_typedef(v->type);
    // Only a value marked as lying in memory has an address. This is why the type-only results for
    // members and dereferences are created with lval_memory.
    if (v->lvalue_kind == lval_memory)
      return value_zeroed(type_pointer_to(type_code_of(t) == TYPE_CODE_REF ? type_target_of(t) : v->type),
                          not_lval);
    report_error(_("Attempt to take address of non-lval"));
  }
  return value_address_of(v);
}

// Works from types alone, even in normal mode: sizeof (i++) changes nothing and sizeof *p does not
// read through p.
value_record *eval_subexp_sizeof(expr_record *e, int *pos) {
  int pc = *pos;
  int op = e->elements[pc].opcode;
  type_node *type;
  switch (op) {
    case OP_VAR_VALUE:
      // The declared type is enough, so a variable without a readable value still has a size.
      type = e->elements[pc + 2].sym->type;
      *pos += 4;
      break;
    case UNOP_MEMVAL:
      type = e->elements[pc + 1].type;
      *pos += 3;
      // The type is given explicitly, so the address operand is only stepped over.
      skip(e, pos);
      break;
    case UNOP_IND: {
      (*pos)++;
      value_record *v = eval(nullptr, e, pos, EVAL_MODE_NO_SIDE_EFFECTS);
      // The operand is the pointer, not what it points at; the size comes from its target type.
      type_node *t = resolved(v);
      int code = type_code_of(t);
      if (code != TYPE_CODE_PTR && code != TYPE_CODE_REF && code != TYPE_CODE_ARRAY)
        report_error(_("Attempt to take contents of a non-pointer value."));
      type = type_target_of(t);
      break;
    }
    default:
      type = eval(nullptr, e, pos, EVAL_MODE_NO_SIDE_EFFECTS)->type;
      break;
  }
  // The size of a reference is that of the object it refers to.
  type = type_resolve_typedef(type);
  // A reference to a 12-byte structure gives 12, not the size of a pointer.
  if (type_code_of(type) == TYPE_CODE_REF)
    type = type_resolve_typedef(type_target_of(type));
  return value_from_integer(builtin_type_int, type->length);
}

// Evaluates one node and leaves *POS just past it, in skip mode as well, because the caller reads
// its next operand from there. PC stays on the opcode while the position has already moved over
// it, so the steps in the cases are one less than the node's size: a long constant takes four
// elements and adds 3.
value_record *eval_subexp_generic(type_node *expected, expr_record *e, int *pos, int mode) {
  int pc = *pos;
  int op = e->elements[pc].opcode;
  (*pos)++;
  switch (op) {
    case OP_SCOPE: {
      int length;
      const char *name = expr_string_at(e, pc + 2, &length);
      type_node *type = e->elements[pc + 1].type;
      *pos += 4 + string_elements(length);
      // The text is taken by its stored length, so the name is copied into a string of its own
      // before it is handed on as a C string.
      std::string member(name, std::size_t(length));
      value_record *v = value_struct_elt_for_reference(type, 0, type, member.c_str(), nullptr);
      if (v == nullptr)
        report_error(_("There is no field named %s"), member.c_str());
      return v;
    }
    case OP_LONG:
      *pos += 3;
      return value_from_integer(e->elements[pc + 1].type, e->elements[pc + 2].integer);
    case OP_DOUBLE:
      *pos += 3;
      return value_from_double(e->elements[pc + 1].type, e->elements[pc + 2].floating);
    case OP_VAR_VALUE:
      *pos += 3;
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      // Type-only mode accepts a variable that cannot be read; normal mode reports the error.
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return variable_for_its_type(e->elements[pc + 2].sym, e->elements[pc + 1].blk);
      return value_of_symbol_in_block(e->elements[pc + 2].sym, e->elements[pc + 1].blk);
    case OP_LAST:
      *pos += 2;
      return value_history_get(int(e->elements[pc + 1].integer));
    case OP_REGISTER: {
      *pos += 2;
      int regnum = int(e->elements[pc + 1].integer);
      // Tested before the frame, so that a register in a branch not taken raises no error when no
      // program is running.
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      // Without a live frame there are no registers to read.
      frame_node *frame = selected_frame_if_live();
      if (frame == nullptr)
        report_error(_("No registers."));
      value_record *v = register_value_by_number(regnum, frame);
      if (v == nullptr) {
        const char *name = frame_regnum_to_name(regnum);
        report_error(_("Value of register %s not available."), name != nullptr ? name : "");
      }
      return v;
    }
    case OP_INTERNALVAR:
      *pos += 2;
      return convenience_var_value(e->elements[pc + 1].var);
    case OP_BOOL:
      *pos += 2;
      return truth(int(e->elements[pc + 1].integer));
    case OP_STRING: {
      int length;
      const char *text = string_operand(e, pc, &length);
      *pos += 3 + string_elements(length);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      return value_string_literal(text, length);
    }
    case OP_BITSTRING: {
      // Bits are rounded up to bytes and bytes to 16-byte elements, with no extra byte as for
      // strings: 20 bits take 3 bytes and one element, 130 bits take 17 bytes and two.
      int bits = int(e->elements[pc + 1].integer);
      *pos += 3 + ((bits + 7) / 8 + 15) / 16;
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      return value_bitstring_literal(e->elements[pc + 2].text, bits);
    }
    case OP_ARRAY:
      return evaluate_array(e, pos, pc, mode, expected);
    case TERNOP_SLICE:
    case TERNOP_SLICE_COUNT: {
      value_record *array = eval(nullptr, e, pos, mode);
      // The operands are converted before the mode is tested; a skipped operand is the integer
      // placeholder, so the conversion still succeeds.
      int low = int(value_to_integer(eval(nullptr, e, pos, mode)));
      int third = int(value_to_integer(eval(nullptr, e, pos, mode)));
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      // For TERNOP_SLICE the third operand is the last index, so 2 and 5 give 5 - 2 + 1 = 4
      // elements. For TERNOP_SLICE_COUNT it is already the count.
      return value_slice_of(array, low, op == TERNOP_SLICE ? third - low + 1 : third);
    }
    case TERNOP_COND: {
      value_record *c = eval(nullptr, e, pos, mode);
      // Only the chosen branch is evaluated; the other one is stepped over, before or after it, to
      // keep the position right. In type-only mode the condition's value still chooses the branch,
      // so the type reported is that of this branch alone.
      if (mode != EVAL_MODE_SKIP && value_is_true(c)) {
        value_record *v = eval(nullptr, e, pos, mode);
        skip(e, pos);
        return v;
      }
      if (mode == EVAL_MODE_SKIP) {
        skip(e, pos);
        skip(e, pos);
        return placeholder();
      }
      skip(e, pos);
      return eval(nullptr, e, pos, mode);
    }
    case OP_FUNCALL:
      return evaluate_call(e, pos, pc, mode, expected);
    case OP_COMPLEX_PAIR: {
      value_record *re = eval(nullptr, e, pos, mode);
      value_record *im = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      type_node *complex_type = type_find_by_name("complex*16", nullptr, 1);
      if (complex_type == nullptr)
        report_error(_("BRIX does not (yet) know how to evaluate that kind of expression"));
      return value_complex_from_parts(re, im, complex_type);
    }
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      int length;
      const char *text = string_operand(e, pc, &length);
      *pos += 2 + string_elements(length) + 1;
      std::string name(text, std::size_t(length));
      value_record *object = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      // With this setting on, the pointer is converted to the run-time type of its object first,
      // so that members declared only in the derived class are found. If no such type is known,
      // the pointer stays as it is.
      if (op == STRUCTOP_PTR && print_object_setting) {
        type_node *target = type_resolve_typedef(type_target_of(resolved(object)));
        if (type_code_of(resolved(object)) == TYPE_CODE_PTR && type_code_of(target) == TYPE_CODE_STRUCT) {
          int full = 0, top = 0, using_enclosing = 0;
          if (type_node *real = value_rtti_of_target(object, &full, &top, &using_enclosing))
            object = value_convert_to_type(type_pointer_to(real), object);
        }
      }
      // The object is not read. The zero of the member's type is marked as lying in memory, so
      // that taking its address is accepted where only the type is wanted.
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return value_zeroed(type_find_member_type(object->type, name.c_str(), 0), lval_memory);
      return value_struct_elt(&object, nullptr, name.c_str(), nullptr,
                              op == STRUCTOP_STRUCT ? "structure" : "structure pointer");
    }
    case STRUCTOP_MEMBER:
    case STRUCTOP_MPTR: {
      // Both forms need the object's address: ".*" takes it from the operand, while the operand of
      // "->*" is that pointer already.
      value_record *object = op == STRUCTOP_MEMBER ? eval_subexp_address_of(e, pos, mode)
                                                   : eval(nullptr, e, pos, mode);
      value_record *member = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      type_node *mt = resolved(member);
      type_node *target = type_code_of(mt) == TYPE_CODE_PTR || type_code_of(mt) == TYPE_CODE_REF
                              ? type_resolve_typedef(type_target_of(mt))
                              : nullptr;
      if (target != nullptr && type_code_of(target) == TYPE_CODE_METHOD)
        report_error(_("not implemented: pointer-to-method in pointer-to-member construct"));
      if (target == nullptr || type_code_of(target) != TYPE_CODE_MEMBER)
        report_error(_("non-pointer-to-member value used in pointer-to-member construct"));
      type_node *domain = target->core->vptr_basetype;
      // The object pointer is converted to the member's class before the offset is added, because
      // the offset counts from the start of that class. An object at 0x1000 and a member value of
      // 8 give 0x1008.
      value_record *p = value_convert_to_type(type_pointer_to(domain), object);
      jorb_vma address = jorb_vma(value_to_address(p) + jorb_vma(value_to_integer(member)));
      // The value is lazy: no memory is read until its contents are asked for.
      return value_lazy_at(type_target_of(target), address, nullptr);
    }
    case BINOP_CONCAT: {
      value_record *a = eval_subexp_coerced(e, pos, mode);
      value_record *b = eval_subexp_coerced(e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, op, 0, mode);
      return value_concatenate(a, b);
    }
    case BINOP_ASSIGN:
    case BINOP_ADD:
    case BINOP_SUB:
    case BINOP_MUL:
    case BINOP_DIV:
    case BINOP_REM:
    case BINOP_MOD:
    case BINOP_LSH:
    case BINOP_RSH:
    case BINOP_BITWISE_AND:
    case BINOP_BITWISE_IOR:
    case BINOP_BITWISE_XOR:
    case BINOP_LOGICAL_AND:
    case BINOP_LOGICAL_OR:
    case BINOP_EQUAL:
    case BINOP_NOTEQUAL:
    case BINOP_LESS:
    case BINOP_GTR:
    case BINOP_LEQ:
    case BINOP_GEQ:
    case BINOP_REPEAT:
    case BINOP_COMMA:
      return evaluate_binary_run(e, pos, pc, mode);
    case BINOP_ASSIGN_MODIFY: {
      int modifying = e->elements[pc + 1].opcode;
      *pos += 2;
      // The left operand is evaluated once and serves both as the source of the arithmetic and as
      // the place to store to, so its side effects happen one time.
      value_record *a = eval(nullptr, e, pos, mode);
      value_record *b = eval(a->type, e, pos, mode);
      if (mode != EVAL_MODE_NORMAL)
        return a;
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, BINOP_ASSIGN_MODIFY, modifying, mode);
      value_record *r = modifying == BINOP_ADD   ? value_plus(a, b)
                        : modifying == BINOP_SUB ? value_minus(a, b)
                                                 : value_binary_op(a, b, modifying);
      return value_store(a, r);
    }
    case BINOP_RANGE:
      // Both operands are evaluated even though a range has no value of its own: skip mode must
      // get past them. Ranges with a meaning, those in tuples, are taken apart by evaluate_array
      // and array_tuple_store and do not come through here.
      eval(nullptr, e, pos, mode);
      eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      report_error(_("':' operator used in invalid context"));
    case BINOP_SUBSCRIPT: {
      value_record *a = eval_subexp_coerced(e, pos, mode);
      value_record *b = eval_subexp_coerced(e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (binary_op_is_user_defined(op, a, b))
        return value_user_binary_op(a, b, op, 0, mode);
      // A reference is followed first, so that the test below sees the array or pointer it refers
      // to.
      a = value_coerce_ref(a);
      type_node *t = resolved(a);
      int code = type_code_of(t);
      if (code != TYPE_CODE_ARRAY && code != TYPE_CODE_PTR) {
        if (type_name_of(t) != nullptr)
          report_error(_("cannot subscript something of type `%s'"), type_name_of(t));
        report_error(_("cannot subscript requested type"));
      }
      // What a pointer points at lies in memory, even when the pointer (an
      // array that decayed) is no lvalue itself.
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return value_zeroed(type_target_of(t), code == TYPE_CODE_PTR ? lval_memory : a->lvalue_kind);
      return value_index(a, b);
    }
    case BINOP_ELEMENT_IN_SET: {
      value_record *a = eval_subexp_coerced(e, pos, mode);
      value_record *b = eval_subexp_coerced(e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      return value_set_contains(a, b);
    }
    case MULTI_SUBSCRIPT: {
      int count = int(e->elements[pc + 1].integer);
      *pos += 2;
      value_record *array = eval_subexp_coerced(e, pos, mode);
      for (int i = 0; i < count; i++) {
        if (mode == EVAL_MODE_SKIP) {
          skip(e, pos);
          continue;
        }
        if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
          type_node *t = resolved(array);
          if (type_target_of(t) == nullptr)
            report_error(_("cannot subscript something of type `%s'"),
                         type_name_of(t) != nullptr ? type_name_of(t) : "");
          array = value_zeroed(type_target_of(t), array->lvalue_kind);
          for (i++; i < count; i++)
            skip(e, pos);
          return array;
        }
        // Each index applies to the result of the one before it, so a[i, j] works like a[i][j],
        // and an overloaded subscript operator is looked for at every step.
        value_record *index = eval_subexp_coerced(e, pos, mode);
        if (binary_op_is_user_defined(BINOP_SUBSCRIPT, array, index))
          array = value_user_binary_op(array, index, BINOP_SUBSCRIPT, 0, mode);
        else
          array = value_index(array, index);
      }
      return mode == EVAL_MODE_SKIP ? placeholder() : array;
    }
    case UNOP_NEG:
    case UNOP_COMPLEMENT:
    case UNOP_LOGICAL_NOT: {
      value_record *a = eval(nullptr, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (unary_op_is_user_defined(op, a))
        return value_user_unary_op(a, op, mode);
      if (op == UNOP_NEG)
        return value_negate(a);
      if (op == UNOP_COMPLEMENT)
        return value_bit_complement(a);
      return truth(value_is_zero(a));
    }
    case UNOP_IND: {
      // When a pointer type is expected of the result, its target type is what the operand is told
      // to expect; any other expectation is passed down unchanged.
      type_node *want = expected;
      if (want != nullptr && type_code_of(type_resolve_typedef(want)) == TYPE_CODE_PTR)
        want = type_target_of(type_resolve_typedef(want));
      value_record *a = eval(want, e, pos, mode);
      type_node *target = type_target_of(a->type);
      if (target != nullptr &&
          (type_code_of(target) == TYPE_CODE_METHOD || type_code_of(target) == TYPE_CODE_MEMBER))
        report_error(_("Attempt to dereference pointer to member without an object"));
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (unary_op_is_user_defined(op, a))
        return value_user_unary_op(a, op, mode);
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
        type_node *t = resolved(a);
        int code = type_code_of(t);
        if (code == TYPE_CODE_PTR || code == TYPE_CODE_REF || code == TYPE_CODE_ARRAY)
          return value_zeroed(type_target_of(t), lval_memory);
        // A plain integer is taken as the address of an int, so the type of *0x1000 is int.
        if (code == TYPE_CODE_INT)
          return value_zeroed(builtin_type_int, lval_memory);
        report_error(_("Attempt to take contents of a non-pointer value."));
      }
      return value_dereference(a);
    }
    case UNOP_ADDR:
      if (mode == EVAL_MODE_SKIP) {
        // The OP_SCOPE case looks its member up in every mode and may report an error, so in skip
        // mode the node is stepped over by its size here: five elements and the string.
        if (e->elements[*pos].opcode == OP_SCOPE) {
          int length = int(e->elements[*pos + 2].integer);
          *pos += 5 + string_elements(length);
        } else {
          skip(e, pos);
        }
        return placeholder();
      }
      return eval_subexp_address_of(e, pos, mode);
    case UNOP_SIZEOF:
      if (mode == EVAL_MODE_SKIP) {
        skip(e, pos);
        return placeholder();
      }
      return eval_subexp_sizeof(e, pos);
    case UNOP_CAST: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 2;
      // The cast's type is expected of the operand, so a brace list after a structure cast is
      // built as that structure. It then already has the right type and is returned without a
      // conversion.
      value_record *a = eval(type, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (a->type == type)
        return a;
      return value_convert_to_type(type, a);
    }
    case UNOP_MEMVAL: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 2;
      value_record *a = eval(expected, e, pos, mode);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return value_zeroed(type, lval_memory);
      // The operand gives only an address; the object there is left lazy and is read on first use.
      return value_lazy_at(type, value_to_address(a), nullptr);
    }
    case UNOP_PREINCREMENT:
    case UNOP_PREDECREMENT:
    case UNOP_POSTINCREMENT:
    case UNOP_POSTDECREMENT: {
      value_record *a = eval(expected, e, pos, mode);
      // Incrementing is a side effect, so type-only and skip mode return the operand with nothing
      // stored.
      if (mode != EVAL_MODE_NORMAL)
        return a;
      if (unary_op_is_user_defined(op, a))
        return value_user_unary_op(a, op, mode);
      value_record *one = value_from_integer(builtin_type_char, 1);
      bool up = op == UNOP_PREINCREMENT || op == UNOP_POSTINCREMENT;
      // The copy must be fetched before the store. A copy still lazy would read memory afterwards
      // and give the new value: with i at 5, i++ has to return 5 and leave 6.
      value_record *old_value = value_duplicate(a);
      if (old_value->lazy)
        value_fetch_contents(old_value);
      value_record *stored = value_store(a, up ? value_plus(a, one) : value_minus(a, one));
      return op == UNOP_POSTINCREMENT || op == UNOP_POSTDECREMENT ? old_value : stored;
    }
    case OP_THIS:
      (*pos)++;
      // The position moves before the lookup, and the lookup runs in every mode.
      return value_this_object(1);
    case OP_OBJC_SELF:
      (*pos)++;
      return value_named_local("self", 1);
    case OP_FORTRAN_CALL_OR_INDEX:
      return evaluate_fortran_call_or_index(e, pos, pc, mode);
    case OP_TYPE:
      // Only its type is asked for (whatis of a type name).
      *pos += 2;
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
        return value_allocate(e->elements[pc + 1].type);
      report_error(_("Attempt to use a type name as an expression"));
    case OP_SELECTOR:
    case OP_OBJECT_STRING: {
      int length;
      const char *text = string_operand(e, pc, &length);
      *pos += 2 + string_elements(length) + 1;
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      std::string name(text, std::size_t(length));
      if (op == OP_SELECTOR)
        return value_from_integer(type_pointer_to(builtin_type_void), objc_selector_lookup(name.c_str()));
      // A null object is reported as the need for a running program, since the string object has
      // to be made there.
      value_record *object = objc_make_nsstring(name.c_str(), length + 1);
      if (object == nullptr)
        report_error(_("evaluation of this expression requires the target program to be active"));
      return object;
    }
    case OP_MESSAGE_SEND:
      *pos = pc;
      // The position was put back on the opcode because the message evaluator walks the node from
      // its start. It receives the local eval function for its operands, so these go through the
      // language's slot as well.
      return objc_evaluate_message(e, pos, mode, eval);
    default:
      report_error(_("BRIX does not (yet) know how to evaluate that kind of expression"));
  }
}

namespace {

// a(i, j): a call, a substring or an array element, decided by the type of
// the first operand.
value_record *evaluate_fortran_call_or_index(expr_record *e, int *pos, int pc, int mode) {
  int count = int(e->elements[pc + 1].integer);
  *pos += 2;
  // Skipping is settled before the first operand is looked at, because a placeholder's type could
  // not tell a call from an array.
  if (mode == EVAL_MODE_SKIP) {
    skip(e, pos);
    for (int i = 0; i < count; i++)
      skip(e, pos);
    return placeholder();
  }
  value_record *first = eval(nullptr, e, pos, mode);
  type_node *type = resolved(first);
  switch (type_code_of(type)) {
    case TYPE_CODE_FUNC:
    case TYPE_CODE_PTR: {
      std::vector<value_record *> args;
      // The arguments are evaluated even when only the type is wanted, because the position has to
      // end up past them.
      for (int i = 0; i < count; i++)
        args.push_back(eval_subexp_coerced(e, pos, mode));
      if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
        type_node *ft = type_code_of(type) == TYPE_CODE_PTR ? type_resolve_typedef(type_target_of(type)) : type;
        type_node *result = type_target_of(ft);
        if (result == nullptr)
          report_error(_("Expression of type other than \"Function returning ...\" used as function"));
        return value_zeroed(result, not_lval);
      }
      return call_function_by_hand(first, int(args.size()), args.data());
    }
    case TYPE_CODE_STRING: {
      value_record *low = eval_subexp_coerced(e, pos, mode);
      // A single subscript selects one character; two give a substring from the first position to
      // the last, so 2 and 4 take 4 - 2 + 1 = 3 characters.
      if (count < 2)
        return value_index(first, low);
      value_record *high = eval_subexp_coerced(e, pos, mode);
      for (int i = 2; i < count; i++)
        skip(e, pos);
      if (mode == EVAL_MODE_SKIP)
        return placeholder();
      int l = int(value_to_integer(low)), h = int(value_to_integer(high));
      return value_slice_of(first, l, h - l + 1);
    }
    case TYPE_CODE_ARRAY: {
      // Must come before the loop, which fills fixed arrays of this many entries. The next test
      // also rules out a count of zero, since an array has at least one dimension, so index[count
      // - 1] below exists.
      if (count > FORTRAN_MAX_DIMENSIONS)
        report_error(_("Too many subscripts for F77 (%d Max)"), FORTRAN_MAX_DIMENSIONS);
      if (count != array_dimension_count(type))
        report_error(_("Wrong number of subscripts"));
      std::int64_t index[FORTRAN_MAX_DIMENSIONS], size[FORTRAN_MAX_DIMENSIONS];
      type_node *level = type;
      type_node *innermost = type;
      for (int i = 0; i < count; i++) {
        index[i] = value_to_integer(eval_subexp_coerced(e, pos, mode));
        int upper = 0, lower = 0;
        if (fortran_fetch_upper_bound(level, &upper) != 1)
          report_error(_("Cannot obtain dynamic upper bound"));
        if (fortran_fetch_lower_bound(level, &lower) != 1)
          report_error(_("Cannot obtain dynamic lower bound"));
        // Widened before the subtraction, so extreme bounds cannot overflow an int.
        size[i] = std::int64_t(upper) - lower + 1;
        index[i] -= lower;
        innermost = level;
        level = type_resolve_typedef(type_target_of(level));
      }
      // The first subscript varies fastest. For dimensions 3 and 4 with lower bounds of 1, a(2,3)
      // has the indices 1 and 2: the offset starts at 2 and becomes 2 * 3 + 1 = 7.
      std::int64_t offset = index[count - 1];
      for (int i = count - 2; i >= 0; i--)
        offset = offset * size[i] + index[i];
      value_record *array = value_duplicate(first);
      // The copy is relabelled as the innermost one-dimensional array, so that the pointer made
      // from it steps by single elements, which is the unit of OFFSET. FIRST keeps its own type.
      array->type = innermost;
      value_record *pointer = value_array_to_pointer(array);
      return value_dereference(value_plus(pointer, value_from_integer(builtin_type_f_integer, offset)));
    }
    default:
      report_error(_("Cannot perform substring on this type"));
  }
}

// The method at virtual-table index INDEX of the class a member pointer of
// type MEMBER_TYPE belongs to, read from the table of the object *OBJECT
// points to; *OBJECT becomes the pointer "this" is for that method.
value_record *virtual_method_at(value_record **object, type_node *member_type, int index) {
  type_node *method_type = type_resolve_typedef(member_type);
  if (type_code_of(method_type) == TYPE_CODE_MEMBER && type_target_of(method_type) != nullptr)
    method_type = type_resolve_typedef(type_target_of(method_type));
  // The class is looked for in three places in turn: the method type, the member type, and finally
  // the class the object pointer points to.
  type_node *domain = method_type->core->vptr_basetype;
  if (domain == nullptr)
    domain = type_resolve_typedef(member_type)->core->vptr_basetype;
  type_node *pointer = resolved(*object);
  if (domain == nullptr && type_code_of(pointer) == TYPE_CODE_PTR)
    domain = type_target_of(pointer);
  if (domain == nullptr || type_code_of(type_resolve_typedef(domain)) != TYPE_CODE_STRUCT)
    report_error(_("virtual function at index %d not found"), index);
  type_node *klass = type_resolve_typedef(domain);
  // The object pointer must point to the class whose table is searched, so a pointer to another
  // class is converted first.
  if (type_code_of(pointer) == TYPE_CODE_PTR && type_resolve_typedef(type_target_of(pointer)) != klass)
    *object = value_convert_to_type(type_pointer_to(domain), *object);
  // Has to run before HOLDER is worked out, which reads the vptr_basetype filled in here.
  type_fill_vptr_fieldno(klass);
  type_node *holder = klass->core->vptr_basetype != nullptr
                          ? type_resolve_typedef(klass->core->vptr_basetype)
                          : klass;
  // The class that holds the table pointer declares the methods it shares
  // with the class; a method the class adds to that table only the class
  // itself declares.
  for (type_node *declaring : {klass, holder}) {
    cxx_stuff *cxx = type_cxx(declaring);
    for (int g = type_nfn_fields(declaring) - 1; g >= 0; g--) {
      // Completed before the methods' table offsets are read from the group.
      type_complete_stub_method(declaring, g);
      fn_fieldlist &group = cxx->fn_fieldlists[g];
      if (group.length == 0 || group.methods[0].voffset < 2)
        continue;
      for (int m = group.length - 1; m >= 0; m--) {
        // A virtual method's voffset is its table index plus 2: index 3 matches a voffset of 5.
        if (group.methods[m].voffset - 2 != index)
          continue;
        value_record *target = value_dereference(*object);
        // TARGET is passed by address because the lookup may move it to another part of the
        // object; its address afterwards is what the method needs as "this".
        value_record *function = cp_virtual_fn_field_value(&target, group.methods, m, klass, 0);
        if (function == nullptr)
          report_error(_("virtual function at index %d not found"), index);
        *object = value_address_of(target);
        return function;
      }
    }
    // When the class holds the table pointer itself, both entries of the list are the same class,
    // and one pass is enough.
    if (holder == klass)
      break;
  }
  report_error(_("virtual function at index %d not found"), index);
}

// Handles three shapes of callee: a member by name (. and ->), a pointer to member (.* and ->*),
// and any other expression. Each one fills FUNCTION and ARGS, and the common end either calls the
// function or, in type-only mode, returns a zero of its result type. The operands follow in prefix
// order: the callee first, then COUNT arguments.
value_record *evaluate_call(expr_record *e, int *pos, int pc, int mode, type_node *) {
  int count = int(e->elements[pc + 1].integer);
  *pos += 2;
  int function_op = e->elements[*pos].opcode;
  std::vector<value_record *> args;
  value_record *function = nullptr;
  if (function_op == STRUCTOP_STRUCT || function_op == STRUCTOP_PTR) {
    int length;
    const char *text = expr_string_at(e, *pos + 1, &length);
    std::string name(text, std::size_t(length));
    *pos += 4 + string_elements(length);
    if (mode == EVAL_MODE_SKIP) {
      skip(e, pos);
      for (int i = 0; i < count; i++)
        skip(e, pos);
      return placeholder();
    }
    // "this" must be a pointer: for "." the object's address is taken, for "->" the operand is one
    // already.
    value_record *object = function_op == STRUCTOP_STRUCT ? eval_subexp_address_of(e, pos, mode)
                                                          : eval(nullptr, e, pos, mode);
    args.push_back(object);
    for (int i = 0; i < count; i++)
      args.push_back(eval_subexp_coerced(e, pos, mode));
    // The list handed to value_struct_elt ends with a null pointer: o.f(1, 2) passes {&o, 1, 2,
    // null}. The null is popped again below, so it is not counted as an argument of the call.
    args.push_back(nullptr);
    value_record *target = function_op == STRUCTOP_STRUCT ? value_dereference(object) : object;
    // A data member that holds a function pointer is called with the
    // arguments given: only a method is passed the object.
    if (value_record *member = value_data_member(target, name.c_str())) {
      function = member;
      args.erase(args.begin());
    } else {
      int static_flag = 0;
      if (overload_resolution && e->language->lang_number == language_cxx) {
        std::vector<type_node *> types;
        for (int i = 0; i <= count; i++)
          types.push_back(args[std::size_t(i)]->type);
        value_record *method = nullptr;
        // The object's type counts as the first argument type, hence COUNT + 1.
        find_overload_match(types.data(), count + 1, name.c_str(), 1, 0, &target, nullptr, &method,
                            nullptr, &static_flag);
        function = method;
      } else {
        function = value_struct_elt(&target, args.data(), name.c_str(), &static_flag,
                                    function_op == STRUCTOP_STRUCT ? "structure" : "structure pointer");
      }
      // The lookup received TARGET by address and may have changed it, so "this" is taken again
      // from TARGET and not from the value pushed earlier. A static method gets no object at all.
      args[0] = type_code_of(resolved(target)) == TYPE_CODE_PTR ? target : value_address_of(target);
      if (static_flag)
        args.erase(args.begin());
    }
    args.pop_back();
  } else if (function_op == STRUCTOP_MEMBER || function_op == STRUCTOP_MPTR) {
    (*pos)++;
    if (mode == EVAL_MODE_SKIP) {
      skip(e, pos);
      skip(e, pos);
      for (int i = 0; i < count; i++)
        skip(e, pos);
      return placeholder();
    }
    value_record *object = function_op == STRUCTOP_MEMBER ? eval_subexp_address_of(e, pos, mode)
                                                          : eval(nullptr, e, pos, mode);
    value_record *member = eval(nullptr, e, pos, mode);
    std::int64_t word = value_to_integer(member);
    type_node *mt = resolved(member);
    type_node *method_type = type_target_of(mt) != nullptr ? type_target_of(mt) : mt;
    // A pointer to a function holds its address, which may well have bit
    // 31 set; only a member pointer holds a virtual-table index there.
    int code = type_code_of(type_resolve_typedef(method_type));
    // Bit 31 marks a virtual method and the other 31 bits are its table index: 0x80000003 is index
    // 3. Any other word is used as the function's address.
    if ((word & 0x80000000) && code != TYPE_CODE_FUNC && code != TYPE_CODE_METHOD)
      function = virtual_method_at(&object, method_type, int(word & 0x7fffffff));
    else
      function = value_from_address(type_pointer_to(method_type), jorb_vma(word));
    // Pushed only now, because virtual_method_at may have replaced OBJECT with the pointer its
    // method expects.
    args.push_back(object);
    for (int i = 0; i < count; i++)
      args.push_back(eval_subexp_coerced(e, pos, mode));
  } else {
    int saved = *pos;
    bool typed_arguments = false;
    if (mode != EVAL_MODE_SKIP && function_op == OP_VAR_VALUE && overload_resolution &&
        e->language->lang_number == language_cxx) {
      typed_arguments = true;
      // The overload set of the name decides which function is meant.
      symbol *sym = e->elements[*pos + 2].sym;
      // The argument types are collected through a cursor of their own that starts past the four
      // elements of the variable, so *POS still marks the function.
      int position = *pos + 4;
      std::vector<type_node *> types;
      for (int i = 0; i < count; i++)
        types.push_back(eval(nullptr, e, &position, EVAL_MODE_NO_SIDE_EFFECTS)->type);
      symbol *chosen = nullptr;
      find_overload_match(types.data(), count, symbol_display_name(&sym->ginfo), 0, 0, nullptr, sym,
                          nullptr, &chosen, nullptr);
      // The chosen overload is written into the expression itself. The evaluation just below picks
      // it up, and so does any later evaluation of the same expression.
      if (chosen != nullptr)
        e->elements[*pos + 2].sym = chosen;
      *pos = saved;
    }
    function = eval_subexp_coerced(e, pos, mode);
    type_node *ft = resolved(function);
    if (type_code_of(ft) == TYPE_CODE_PTR)
      ft = type_resolve_typedef(type_target_of(ft));
    int declared = type_code_of(ft) == TYPE_CODE_FUNC ? ft->core->nfields : 0;
    // Arguments that have a declared parameter are evaluated with its type expected; further ones,
    // such as those after an ellipsis, only get the array-to-pointer treatment.
    for (int i = 0; i < count; i++) {
      // Without side effects the arguments' values go unused: once their
      // types are known, evaluating them again would double the work at
      // each level of nested calls.
      if (typed_arguments && mode == EVAL_MODE_NO_SIDE_EFFECTS)
        skip(e, pos);
      else if (i < declared)
        args.push_back(eval(ft->core->fields[i].type, e, pos, mode));
      else
        args.push_back(eval_subexp_coerced(e, pos, mode));
    }
  }
  if (mode == EVAL_MODE_SKIP)
    return placeholder();
  if (function == nullptr)
    report_error(_("Cannot evaluate function -- may be inlined"));
  // Nothing is called for the sake of a type: the result is a zero of the function's return type,
  // found through a function pointer where there is one.
  if (mode == EVAL_MODE_NO_SIDE_EFFECTS) {
    type_node *ft = resolved(function);
    if (type_code_of(ft) == TYPE_CODE_PTR)
      ft = type_resolve_typedef(type_target_of(ft));
    type_node *result = type_target_of(ft);
    if (result == nullptr)
      report_error(_("Expression of type other than \"Function returning ...\" used as function"));
    return value_zeroed(result, not_lval);
  }
  return call_function_by_hand(function, int(args.size()), args.data());
}

void struct_tuple_fill(value_record *v, expr_record *e, int *pos, int mode, int count);
int array_tuple_store(value_record *array, value_record *element_unused, expr_record *e, int *pos,
                      int mode, std::int64_t low, std::int64_t high, type_node *element_type,
                      unsigned element_size);

// Builds the value of a brace list of N = HIGH - LOW + 1 elements. The expected type decides its
// form: a structure, an array or a set is filled in place, and with no such type the elements form
// an array of their own. Skip mode uses that last path too, which walks over the elements and
// builds nothing.
value_record *evaluate_array(expr_record *e, int *pos, int pc, int mode, type_node *expected) {
  int low = int(e->elements[pc + 1].integer);
  int high = int(e->elements[pc + 2].integer);
  *pos += 3;
  int n = high - low + 1;
  type_node *want = expected != nullptr ? type_resolve_typedef(expected) : nullptr;
  if (want != nullptr && mode != EVAL_MODE_SKIP && type_code_of(want) == TYPE_CODE_STRUCT) {
    value_record *v = value_zeroed(expected, not_lval);
    struct_tuple_fill(v, e, pos, mode, n);
    return v;
  }
  if (want != nullptr && mode != EVAL_MODE_SKIP && type_code_of(want) == TYPE_CODE_ARRAY) {
    // The value starts as all zeros, so elements the list does not give stay zero.
    value_record *v = value_zeroed(expected, not_lval);
    type_node *element_type = type_target_of(want);
    unsigned element_size = type_resolve_typedef(element_type)->length;
    std::int64_t lower = 0, upper = 0;
    type_node *range = want->core->nfields > 0 ? want->core->fields[0].type : nullptr;
    // Without usable bounds the limits follow from the sizes: 12 bytes of 4-byte elements give 0
    // to 2. An element size of zero gives an upper bound of -1, so that any element is one too
    // many.
    if (range == nullptr || type_discrete_bounds(range, &lower, &upper) < 0) {
      lower = 0;
      upper = element_size != 0 ? std::int64_t(want->length / element_size) - 1 : -1;
    }
    std::int64_t index = lower;
    for (int i = 0; i < n; i++) {
      if (e->elements[*pos].opcode == BINOP_RANGE || e->elements[*pos].opcode == BINOP_COMMA) {
        index = array_tuple_store(v, nullptr, e, pos, mode, lower, upper, element_type, element_size);
      } else {
        value_record *element = eval(element_type, e, pos, mode);
        if (element->type != element_type)
          element = value_convert_to_type(element_type, element);
        // Tested before the copy, which would otherwise run past the contents of the array.
        if (index > upper)
          report_error(_("Too many array elements"));
        std::memcpy(v->contents + std::size_t(index - lower) * element_size, value_contents(element),
                    element_size);
      }
      index++;
    }
    return v;
  }
  if (want != nullptr && mode != EVAL_MODE_SKIP && type_code_of(want) == TYPE_CODE_SET) {
    value_record *v = value_zeroed(expected, not_lval);
    type_node *element_type = want->core->nfields > 0 ? want->core->fields[0].type : nullptr;
    // Peels ranges and typedefs off to reach the base type the elements are compared with; the
    // bounds are still read from the unpeeled type below.
    while (element_type != nullptr &&
           (type_code_of(element_type) == TYPE_CODE_RANGE || type_code_of(element_type) == TYPE_CODE_TYPEDEF))
      element_type = type_target_of(type_resolve_typedef(element_type));
    std::int64_t lower = 0, upper = 0;
    type_node *range = want->core->nfields > 0 ? want->core->fields[0].type : nullptr;
    if (range == nullptr || type_discrete_bounds(range, &lower, &upper) < 0)
      report_error(_("(power)set type with unknown size"));
    bool big = brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG;
    for (int i = 0; i < n; i++) {
      value_record *first, *last;
      // A range is taken apart here because BINOP_RANGE evaluated by itself is an error. A single
      // element counts as a range from itself to itself.
      if (e->elements[*pos].opcode == BINOP_RANGE) {
        (*pos)++;
        first = eval(element_type, e, pos, mode);
        last = eval(element_type, e, pos, mode);
      } else {
        first = last = eval(element_type, e, pos, mode);
      }
      type_node *t1 = resolved(first), *t2 = resolved(last);
      // Both ends must have the same type code, and enumerations must be the very same type. The
      // next test holds them to the set's element type in the same way.
      if (type_code_of(t1) != type_code_of(t2) ||
          (type_code_of(t1) == TYPE_CODE_ENUM && t1 != t2))
        report_error(_("POWERSET tuple elements of different mode"));
      type_node *et = element_type != nullptr ? type_resolve_typedef(element_type) : nullptr;
      if (et == nullptr || type_code_of(et) != type_code_of(t1) ||
          (type_code_of(t1) == TYPE_CODE_ENUM && et != t1))
        report_error(_("incompatible POWERSET tuple elements"));
      std::int64_t a = value_to_integer(first), b = value_to_integer(last);
      // A range that runs backwards adds nothing: it only warns, and the remaining elements are
      // still processed.
      if (a > b) {
        report_warning(_("empty POWERSET tuple range"));
        continue;
      }
      if (a < lower || b > upper)
        report_error(_("POWERSET tuple element out of range"));
      for (std::int64_t m = a; m <= b; m++) {
        // Bits are numbered from the lower bound. With a lower bound of 0, member 10 is in byte 1
        // at bit 2: the mask is 0x04 in little-endian order and, counted from the other end, 0x20
        // in big-endian order.
        std::int64_t bit = m - lower;
        int shift = big ? 7 - int(bit % 8) : int(bit % 8);
        if (std::size_t(bit / 8) < v->contents_size)
          v->contents[bit / 8] |= static_cast<unsigned char>(1 << shift);
      }
    }
    return v;
  }
  std::vector<value_record *> elements;
  for (int i = 0; i < n; i++)
    elements.push_back(eval_subexp_coerced(e, pos, mode));
  if (mode == EVAL_MODE_SKIP)
    return placeholder();
  return value_array_from_elements(low, high, elements.data());
}

int array_tuple_store(value_record *array, value_record *, expr_record *e, int *pos, int mode,
                      std::int64_t low, std::int64_t high, type_node *element_type,
                      unsigned element_size) {
  int op = e->elements[*pos].opcode;
  if (op == BINOP_COMMA) {
    // Both sides in order, the left first; a left-nested run in a loop.
    int links = 0;
    while (e->elements[*pos].opcode == BINOP_COMMA) {
      (*pos)++;
      links++;
    }
    // Three entries stand under two commas, so there is one call here and one more for each comma.
    // The commas were passed beforehand, which keeps a long list from nesting calls.
    int index = array_tuple_store(array, nullptr, e, pos, mode, low, high, element_type, element_size);
    for (int i = 0; i < links; i++)
      index = array_tuple_store(array, nullptr, e, pos, mode, low, high, element_type, element_size);
    return index;
  }
  if (op == BINOP_RANGE) {
    (*pos)++;
    std::int64_t first = value_to_integer(eval(nullptr, e, pos, mode));
    std::int64_t last = value_to_integer(eval(nullptr, e, pos, mode));
    // The value is evaluated once and copied to each index of the range, so its side effects are
    // not repeated.
    value_record *element = eval(element_type, e, pos, mode);
    if (element->type != element_type)
      element = value_convert_to_type(element_type, element);
    // Checked before anything is written. A range whose first index is above its last passes this
    // test when both are in bounds, and then copies nothing.
    if (first < low || last > high)
      report_error(_("tuple range index out of range"));
    for (std::int64_t i = first; i <= last; i++)
      std::memcpy(array->contents + std::size_t(i - low) * element_size, value_contents(element),
                  element_size);
    return int(last + 1);
  }
  // evaluate_array calls this function for ranges and commas only, so a single index with its
  // value arrives here through a comma.
  std::int64_t index = value_to_integer(eval(nullptr, e, pos, mode));
  value_record *element = eval(element_type, e, pos, mode);
  if (element->type != element_type)
    element = value_convert_to_type(element_type, element);
  if (index < low || index > high)
    report_error(_("tuple index out of range"));
  std::memcpy(array->contents + std::size_t(index - low) * element_size, value_contents(element),
              element_size);
  return int(index);
}

void struct_tuple_fill(value_record *v, expr_record *e, int *pos, int mode, int count) {
  type_node *type = resolved(v);
  // Remembers the last field set, so an element without a label goes to the field after it.
  int fieldno = -1;
  for (int i = 0; i < count; i++) {
    std::vector<std::string> labels;
    while (e->elements[*pos].opcode == OP_LABELED) {
      int length;
      const char *text = expr_string_at(e, *pos + 1, &length);
      labels.emplace_back(text, std::size_t(length));
      *pos += 4 + string_elements(length);
    }
    std::size_t rounds = labels.empty() ? 1 : labels.size();
    type_node *field_type = nullptr;
    int bitpos = 0, bitsize = 0;
    for (std::size_t round = 0; round < rounds; round++) {
      if (!labels.empty()) {
        fieldno = -1;
        // Base classes take the first entries of the field table and cannot be named by a label,
        // so the search starts after them. Fields without a name are passed over.
        for (int f = type_n_baseclasses(type); f < type->core->nfields; f++)
          if (type->core->fields[f].name != nullptr && labels[round] == type->core->fields[f].name)
            fieldno = f;
        if (fieldno < 0)
          report_error(_("there is no field named %s"), labels[round].c_str());
      } else {
        fieldno++;
        // With one base class the first element moves from -1 to 0 and is then raised to 1, the
        // first field of the class itself.
        if (fieldno < type_n_baseclasses(type))
          fieldno = type_n_baseclasses(type);
        if (fieldno >= type->core->nfields)
          report_error(_("too many initializers"));
        type_field_entry &f = type->core->fields[fieldno];
        // A union whose name starts with the digit 0 holds variants, and position alone does not
        // tell which of them is meant.
        if (type_code_of(type_resolve_typedef(f.type)) == TYPE_CODE_UNION && f.name != nullptr &&
            f.name[0] == '0')
          report_error(_("don't know which variant you want to set"));
      }
      type_field_entry &f = type->core->fields[fieldno];
      field_type = f.type;
      bitpos = int(f.loc.bitpos);
      bitsize = int(f.bitsize);
    }
    value_record *element = eval(field_type, e, pos, mode);
    if (element->type != field_type)
      element = value_convert_to_type(field_type, element);
    // Offsets from debugging information are checked against the value.
    std::size_t length = type_resolve_typedef(field_type)->length;
    std::size_t byte = std::size_t(bitpos / 8);
    if (bitpos < 0 || byte + (bitsize > 0 ? 8 : length) > v->contents_size)
      report_error(_("Field %s lies outside its structure."),
                   type->core->fields[fieldno].name != nullptr ? type->core->fields[fieldno].name : "");
    // A bit-field is stored from the byte it starts in and the bit within that byte: bit position
    // 35 is byte 4, bit 3.
    if (bitsize > 0)
      bitfield_store(v->contents + byte, value_to_integer(element), bitpos % 8, bitsize);
    else
      std::memcpy(v->contents + byte, value_contents(element), length);
  }
}

}  // namespace

// --- Entry points ------------------------------------------------------------------------

value_record *expression_evaluate(expr_record *expression) {
  int position = 0;
  return eval_subexp_dispatch(nullptr, expression, &position, EVAL_MODE_NORMAL);
}

// Runs no side effects: the value returned is good for its type, while its contents may be a
// made-up zero.
value_record *expression_evaluate_type(expr_record *expression) {
  int position = 0;
  return eval_subexp_dispatch(nullptr, expression, &position, EVAL_MODE_NO_SIDE_EFFECTS);
}

// The value is computed before OWNER goes out of scope and frees the expression, so the tree
// exists for the whole evaluation.
value_record *eval_text(const char *text) {
  expression_owner owner{expression_parse_all(text)};
  return expression_evaluate(owner.e);
}

jorb_vma eval_text_as_address(const char *text) { return value_to_address(eval_text(text)); }

std::int64_t eval_text_as_integer(const char *text) { return value_to_integer(eval_text(text)); }

jorb_vma eval_text_prefix_as_address(const char **cursor) {
  expression_owner owner{expression_parse_partial(cursor, nullptr, 0)};
  return value_to_address(expression_evaluate(owner.e));
}

// Differs from the parse in eval_text_prefix_as_address only in the last argument, 1 instead of 0,
// and returns the value itself and not an address.
value_record *eval_text_up_to_comma(const char **cursor) {
  expression_owner owner{expression_parse_partial(cursor, nullptr, 1)};
  return expression_evaluate(owner.e);
}

// TEXT need not be terminated, since LENGTH limits it. It is wrapped as a cast of zero, so
// "unsigned int" is parsed as "(unsigned int)0"; the first element is then UNOP_CAST and the
// second holds the type. No evaluation takes place.
type_node *type_from_text(const char *text, int length) {
  std::string source = "(" + std::string(text, std::size_t(length)) + ")0";
  expression_owner owner{expression_parse_all(source.c_str())};
  if (owner.e->element_count > 0 && owner.e->elements[0].opcode == UNOP_CAST)
    return owner.e->elements[1].type;
  report_error(_("Internal error in eval_type."));
}

// Follows the chain of target types and resolves typedefs at each step: int a[2][3] is an array of
// an array of int, which gives 2. The chain ends at a type without a target.
int array_dimension_count(type_node *array_type) {
  type_node *t = type_resolve_typedef(array_type);
  if (type_code_of(t) != TYPE_CODE_ARRAY)
    report_error(_("Can't get dimensions for a non-array type"));
  int count = 1;
  for (type_node *target = type_target_of(t); target != nullptr; target = type_target_of(target)) {
    target = type_resolve_typedef(target);
    if (type_code_of(target) == TYPE_CODE_ARRAY)
      count++;
  }
  return count;
}
