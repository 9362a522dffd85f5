// The expression form and what every language's parser shares: the
// element writers, "$" variables, minimal symbols without debugging
// information, argument counting, the type-operator stack, template-name
// scanning, and the parse driver that turns the parser's postfix output
// into prefix order.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// These globals are the state a parse shares with the language's parser. expression_parse_partial
// resets them before calling parse, and afterwards takes lexer_position as the place where the
// parser stopped. While parsing, the write functions append groups to the record in building; the
// driver then takes that record over, trims it and puts it into prefix order.
const char *lexer_position;
const char *token_start;
int paren_depth;
int comma_terminates;
const block *expression_context_block;
jorb_vma expression_context_pc;
const block *innermost_block;
int expression_debug;
// Arguments counted so far in the innermost open list; the counts of the enclosing lists wait in
// arglist_stack.
int arglist_count;

namespace {

// The expression being built: a record, its capacity and fill count.
expr_record *building;
// Both count elements, not bytes. The fill reaches the record's element_count only once the parse
// has succeeded.
int building_capacity;
int building_fill;

// Nested operands the parse under way is inside.
int nesting_depth;

std::vector<int> arglist_stack;
// Operators and their integer operands share this stack. An operand is pushed before its operator,
// so that popping gives the operator first and then its operand.
std::vector<int> type_stack;
std::vector<char> name_buffer;

// The three types of minimal symbols without debugging information, per
// architecture.
struct msym_types {
  type_node *text;
  type_node *data;
  type_node *unknown;
};
arch_data_slot *msym_types_slot;

// Builds the types once per architecture, as the slot's constructor. Text symbols become functions
// returning int; data symbols get the size of the target's int, so 32 bits give a length of 4.
void *make_msym_types(brixarch *arch) {
  auto *types = new msym_types;
  types->text = type_create_basic(TYPE_CODE_FUNC, 1, 0, "<text variable, no debug info>", nullptr);
  types->text->core->target_type = builtin_type_int;
  types->data = type_create_basic(TYPE_CODE_INT, brixarch_int_bit(arch) / 8, 0,
                                  "<data variable, no debug info>", nullptr);
  types->unknown = type_create_basic(TYPE_CODE_INT, 1, 0,
                                     "<variable (not text or data), no debug info>", nullptr);
  return types;
}

// The elements follow the record at their own alignment.
constexpr std::size_t ELEMENTS_OFFSET =
    (sizeof(expr_record) + alignof(expr_element) - 1) / alignof(expr_element) * alignof(expr_element);

// One element more than the capacity is allocated, so even a capacity of 0 leaves room for one.
std::size_t record_size(int capacity) {
  return ELEMENTS_OFFSET + sizeof(expr_element) * std::size_t(capacity + 1);
}

expr_element *elements_of(expr_record *record) {
  return reinterpret_cast<expr_element *>(reinterpret_cast<char *>(record) + ELEMENTS_OFFSET);
}

expr_record *new_record(int capacity) {
  auto *record = static_cast<expr_record *>(checked_alloc(record_size(capacity)));
  record->language = current_language;
  record->element_count = 0;
  record->elements = elements_of(record);
  return record;
}

// The reallocation may move the record, and elements points inside it, so that pointer is computed
// again. Pointers taken into the old elements are stale after this call.
void grow_to(int capacity) {
  auto *record = static_cast<expr_record *>(checked_realloc(building, record_size(capacity)));
  record->elements = elements_of(record);
  building = record;
  building_capacity = capacity;
}

// Registered as a cleanup for the duration of a parse, to release a half-built record.
void free_building(void *) {
  checked_free(building);
  building = nullptr;
}

void clear_arglists(void *) { arglist_stack.clear(); }

// Element counts and operand counts of the opcode whose group ends at END.
void group_shape(const expr_element *element, int end, int *elements, int *operands) {
  // The group's last element is its opcode, and counted groups keep their length or count just
  // before it. That is enough to size a group from its end. The sizes here must match what the
  // writers emit.
  int op = element[end - 1].opcode;
  switch (op) {
    case OP_SCOPE: {
      // Text takes (length + 16) / 16 elements, which leaves room for a terminating zero: length
      // 15 needs one element, 16 needs two. A scope name of 5 bytes thus makes a group of 6.
      int length = int(element[end - 2].integer);
      *elements = 5 + (length + 16) / 16;
      *operands = 0;
      return;
    }
    case OP_LONG:
    case OP_DOUBLE:
    case OP_VAR_VALUE:
      *elements = 4;
      *operands = 0;
      return;
    case OP_LAST:
    case OP_REGISTER:
    case OP_INTERNALVAR:
      *elements = 3;
      *operands = 0;
      return;
    case OP_COMPLEX_PAIR:
      *elements = 1;
      *operands = 2;
      return;
    // The stored count covers the arguments alone; the extra operand is what is being called. With
    // a count of 2 the group has 3 operands.
    case OP_FUNCALL:
    case OP_FORTRAN_CALL_OR_INDEX:
      *elements = 3;
      *operands = int(element[end - 2].integer) + 1;
      return;
    case OP_MESSAGE_SEND:
      *elements = 4;
      *operands = int(element[end - 2].integer) + 1;
      return;
    case MULTI_SUBSCRIPT:
      *elements = 3;
      *operands = int(element[end - 2].integer) + 1;
      return;
    case OP_BOOL:
      *elements = 3;
      *operands = 0;
      return;
    case UNOP_MEMVAL:
    case UNOP_CAST:
    case BINOP_VAL:
      *elements = 3;
      *operands = 1;
      return;
    case OP_TYPE:
    case UNOP_MAX:
    case UNOP_MIN:
      *elements = 3;
      *operands = 0;
      return;
    case UNOP_CAP:
    case UNOP_CHR:
    case UNOP_ORD:
    case UNOP_ABS:
    case UNOP_FLOAT:
    case UNOP_HIGH:
    case UNOP_ODD:
    case UNOP_TRUNC:
      *elements = 1;
      *operands = 1;
      return;
    // The name is stored inside the group as text, and the expression it applies to is the single
    // operand.
    case OP_LABELED:
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      int length = int(element[end - 2].integer);
      *elements = 4 + (length + 16) / 16;
      *operands = 1;
      return;
    }
    case OP_M2_STRING:
    case OP_STRING:
    case OP_OBJECT_STRING:
    case OP_SELECTOR:
    case OP_BARE_NAME:
    case OP_RAW_TEXT: {
      int length = int(element[end - 2].integer);
      *elements = 4 + (length + 16) / 16;
      *operands = 0;
      return;
    }
    // The length is in bits and there is no terminator: 20 bits make 3 bytes, one text element and
    // a group of 5. With 0 bits there is no text element and the group is 4.
    case OP_BITSTRING: {
      int bits = int(element[end - 2].integer);
      *elements = 4 + ((bits + 7) / 8 + 15) / 16;
      *operands = 0;
      return;
    }
    // The two bounds sit before the closing opcode, lower first, and are inclusive: bounds 0 and 2
    // mean 3 operands.
    case OP_ARRAY:
      *elements = 4;
      *operands = int(element[end - 2].integer - element[end - 3].integer + 1);
      return;
    case TERNOP_COND:
    case TERNOP_SLICE:
    case TERNOP_SLICE_COUNT:
      *elements = 1;
      *operands = 3;
      return;
    case BINOP_ASSIGN_MODIFY:
      *elements = 3;
      *operands = 2;
      return;
    case OP_THIS:
    case OP_OBJC_SELF:
      *elements = 2;
      *operands = 0;
      return;
    // Opcodes without a case of their own are single elements: two operands below BINOP_END,
    // otherwise one. An opcode with any other shape needs a case above, or every walk over the
    // expression loses its place.
    default:
      *elements = 1;
      *operands = op > 0 && op < BINOP_END ? 2 : 1;
      return;
  }
}

const char *text_in(const expr_element *elements) { return elements[0].text; }

}  // namespace

// --- Writing elements ------------------------------------------------------------------

void expr_write_element(expr_element element) {
  // Doubling is enough because the driver starts with a capacity of 10, never 0.
  if (building_fill >= building_capacity)
    grow_to(building_capacity * 2);
  building->elements[building_fill++] = element;
}

void expr_write_opcode(int opcode) {
  expr_element e{};
  e.opcode = opcode;
  expr_write_element(e);
}

void expr_write_symbol(symbol *sym) {
  expr_element e{};
  e.sym = sym;
  expr_write_element(e);
}

void expr_write_block(const block *b) {
  expr_element e{};
  e.blk = const_cast<block *>(b);
  expr_write_element(e);
}

void expr_write_integer(std::int64_t value) {
  expr_element e{};
  e.integer = value;
  expr_write_element(e);
}

void expr_write_floating(long double value) {
  expr_element e{};
  e.floating = value;
  expr_write_element(e);
}

void expr_write_type(type_node *type) {
  expr_element e{};
  e.type = type;
  expr_write_element(e);
}

void expr_write_convenience_var(convenience_var *var) {
  expr_element e{};
  e.var = var;
  expr_write_element(e);
}

// Writes the length, the text and the length again; the caller writes the opcodes around them. The
// trailing length serves group_shape, which reads backwards, and the leading one serves
// expr_string_at.
void expr_write_string(const char *text, int length) {
  int k = (length + 16) / 16;
  // Room for the text and both lengths is made at once, because the text is copied in without
  // going through expr_write_element. With fill 8, capacity 10 and length 40, k is 3 and the
  // capacity becomes max(20, 23) = 23.
  if (building_fill + k + 2 >= building_capacity)
    grow_to(std::max(building_capacity * 2, building_fill + k + 12));
  expr_write_integer(length);
  // Taken only after the leading length is written and the record has grown, since growing may
  // move the elements.
  char *bytes = building->elements[building_fill].text;
  // Clearing all k elements first supplies the terminating zero and leaves no stray bytes after
  // the text.
  std::memset(bytes, 0, sizeof(expr_element) * std::size_t(k));
  std::memcpy(bytes, text, std::size_t(length));
  building_fill += k;
  expr_write_integer(length);
}

// Laid out as expr_write_string does, but both lengths count bits and no room is kept for a
// terminator, in step with the OP_BITSTRING case of group_shape.
void expr_write_bitstring(const char *bytes, int bit_count) {
  int byte_count = (bit_count + 7) / 8;
  int k = (byte_count + 15) / 16;
  if (building_fill + k + 2 >= building_capacity)
    grow_to(std::max(building_capacity * 2, building_fill + k + 12));
  expr_write_integer(bit_count);
  char *out = building->elements[building_fill].text;
  std::memset(out, 0, sizeof(expr_element) * std::size_t(k));
  std::memcpy(out, bytes, std::size_t(byte_count));
  building_fill += k;
  expr_write_integer(bit_count);
}

// Writes two groups in postfix order: the symbol's address as a constant, then a UNOP_MEMVAL that
// gives the memory there a type. As there is no debugging information, that type comes only from
// the kind of symbol.
void expr_write_minsym(msymbol *msym) {
  jorb_vma address = msym->ginfo.value.address;
  // With overlays in use, a symbol that has a section is written with its load address instead of
  // the address it was linked with.
  if (overlay_mode != OVERLAY_OFF && msym->ginfo.section_ptr != nullptr)
    address = overlay_to_load_address(address, msym->ginfo.section_ptr);
  expr_write_opcode(OP_LONG);
  expr_write_type(builtin_type_core_addr);
  expr_write_integer(std::int64_t(address));
  expr_write_opcode(OP_LONG);
  auto *types = static_cast<msym_types *>(brixarch_data(current_brixarch, msym_types_slot));
  type_node *type;
  switch (msym->type) {
    case msym_text:
    case msym_file_text:
    case msym_trampoline:
      type = types->text;
      break;
    case msym_data:
    case msym_file_data:
    case msym_bss:
    case msym_file_bss:
      type = types->data;
      break;
    default:
      type = types->unknown;
      break;
  }
  expr_write_opcode(UNOP_MEMVAL);
  expr_write_type(type);
  expr_write_opcode(UNOP_MEMVAL);
}

// Tries the meanings in a fixed order: history value, register, convenience variable. "$" becomes
// OP_LAST 0, "$$" -1, "$5" 5 and "$$3" -3. A register therefore hides a convenience variable of
// the same name.
void expr_write_dollar_variable(const char *text, int length) {
  int negate = 0;
  int i = 1;
  if (length > 1 && text[1] == '$') {
    negate = 1;
    i = 2;
  }
  // Nothing follows the dollar signs, so this is "$" or "$$". It has to be settled before the
  // digit test, which an empty rest would pass.
  if (i == length) {
    expr_write_opcode(OP_LAST);
    expr_write_integer(-negate);
    expr_write_opcode(OP_LAST);
    return;
  }
  bool digits = true;
  for (int j = i; j < length; j++)
    if (!std::isdigit(static_cast<unsigned char>(text[j])))
      digits = false;
  if (digits) {
    std::int64_t n = 0;
    // A history number past the range stays past every history.
    for (int j = i; j < length; j++) {
      int digit = text[j] - '0';
      // The test comes before the multiplication so that n never overflows; once at INT64_MAX it
      // stays there. Negating that value still fits.
      n = n > (INT64_MAX - digit) / 10 ? INT64_MAX : n * 10 + digit;
    }
    expr_write_opcode(OP_LAST);
    expr_write_integer(negate ? -n : n);
    expr_write_opcode(OP_LAST);
    return;
  }
  // Only the first "$" is skipped here, so "$$foo" is looked up as "$foo".
  int regnum = frame_map_name_to_regnum(text + 1, length - 1);
  if (regnum >= 0) {
    expr_write_opcode(OP_REGISTER);
    expr_write_integer(regnum);
    expr_write_opcode(OP_REGISTER);
    return;
  }
  // The token is given by pointer and length, while the lookup takes a C string, hence the
  // terminated copy.
  std::string name(text + 1, std::size_t(length - 1));
  expr_write_opcode(OP_INTERNALVAR);
  expr_write_convenience_var(convenience_var_lookup(name.c_str()));
  expr_write_opcode(OP_INTERNALVAR);
}

// Call when an argument list opens. In f(a, g(b)) the count for f is put aside while g's arguments
// are counted, and arglist_end brings it back.
void arglist_begin() {
  arglist_stack.push_back(arglist_count);
  arglist_count = 0;
}

// Returns the count of the list being closed and restores the enclosing one. Without a matching
// arglist_begin the enclosing count becomes 0.
int arglist_end() {
  int count = arglist_count;
  if (!arglist_stack.empty()) {
    arglist_count = arglist_stack.back();
    arglist_stack.pop_back();
  } else {
    arglist_count = 0;
  }
  return count;
}

// --- The type-operator stack --------------------------------------------------------------

void type_stack_push_op(int op) { type_stack.push_back(op); }
void type_stack_push_int(int n) { type_stack.push_back(n); }
// The flags go on the stack as a plain integer, so tp_space_identifier must be pushed after them.
void type_stack_push_space(const char *name) {
  type_stack.push_back(int(address_space_name_to_flags(name)));
}

// An empty stack reads as tp_end, which is what stops the loop in type_stack_apply.
int type_stack_pop_op() {
  if (type_stack.empty())
    return tp_end;
  int op = type_stack.back();
  type_stack.pop_back();
  return op;
}

int type_stack_pop_int() {
  if (type_stack.empty())
    return 0;
  int n = type_stack.back();
  type_stack.pop_back();
  return n;
}

// Wraps the type in the stacked operators, last pushed first, and empties the stack. Qualifiers
// wait for the next pointer or reference, or for the end: popping tp_const, tp_pointer, tp_end
// over int gives a const pointer to int.
type_node *type_stack_apply(type_node *type) {
  bool pending_const = false, pending_volatile = false;
  unsigned pending_space = 0;
  auto apply_pending = [&]() {
    // Each call passes on the type's other qualifier, so adding const keeps volatile and the
    // reverse.
    if (pending_const)
      type = make_cv_type(1, (type->instance_flags & TYPE_FLAG_VOLATILE) != 0, type, nullptr);
    if (pending_volatile)
      type = make_cv_type((type->instance_flags & TYPE_FLAG_CONST) != 0, 1, type, nullptr);
    if (pending_space != 0)
      type = type_with_address_space(type, pending_space);
    pending_const = pending_volatile = false;
    pending_space = 0;
  };
  for (;;) {
    switch (type_stack_pop_op()) {
      case tp_end:
        apply_pending();
        return type;
      case tp_const:
        pending_const = true;
        break;
      case tp_volatile:
        pending_volatile = true;
        break;
      case tp_space_identifier:
        pending_space = unsigned(type_stack_pop_int());
        break;
      case tp_pointer:
        type = type_pointer_to(type);
        // The qualifiers are applied after the pointer is made, so they qualify the pointer and
        // not its target.
        apply_pending();
        break;
      case tp_reference:
        type = type_reference_to(type);
        apply_pending();
        break;
      case tp_array: {
        int n = type_stack_pop_int();
        // A size of 10 gives the range 0 to 9. A negative size stands for an unknown one: the
        // bound is set to 0, and both range and array are marked as having no determinable upper
        // bound.
        type_node *range = type_make_range(nullptr, builtin_type_int, 0, n >= 0 ? n - 1 : 0);
        if (n < 0)
          range->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
        type = type_make_array(nullptr, type, range);
        if (n < 0)
          type->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
        break;
      }
      case tp_function:
        // As with arrays, pending qualifiers are not applied here; they stay pending for a later
        // step.
        type = type_function_returning(type);
        break;
      default:
        break;
    }
  }
}

// Moves the entries out and leaves the stack empty for a nested type. The caller owns the result
// and must pass it to type_stack_restore exactly once, which deletes it.
void *type_stack_save() {
  auto *saved = new std::vector<int>();
  saved->swap(type_stack);
  return saved;
}

// Whatever is on the stack at this point is discarded in favour of the saved entries.
void type_stack_restore(void *saved) {
  auto *entries = static_cast<std::vector<int> *>(saved);
  type_stack.swap(*entries);
  delete entries;
}

// --- Names and templates ---------------------------------------------------------------------

char *token_name_copy(const char *text, int length) {
  // The buffer is shared by all calls, so a returned name lasts only until the next call or the
  // next parse.
  if (name_buffer.size() < std::size_t(length) + 1)
    name_buffer.resize(std::size_t(length) + 1);
  std::memcpy(name_buffer.data(), text, std::size_t(length));
  name_buffer[std::size_t(length)] = '\0';
  return name_buffer.data();
}

// Takes text starting at "<" and returns the position just past the matching ">", or null if this
// does not read as a template argument list. "<int, foo<bar> > x" ends before " x": the inner
// brackets bring depth to 2 and back to 1, and the last ">" makes it 0.
const char *template_name_end(const char *text) {
  if (*text != '<')
    return nullptr;
  int depth = 1;
  int colons = 0;
  bool after_greater = false;
  for (const char *p = text + 1; *p != '\0'; p++) {
    char c = *p;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',' || c == '&' ||
        c == '*' || c == '(' || c == ')' || c == '[' || c == ']' || c == ' ') {
      colons = 0;
      after_greater = false;
      continue;
    }
    if (c == ':') {
      // Two colons in a row are accepted and a third is not. An angle bracket right after a colon
      // is refused as well.
      if (colons >= 2)
        return nullptr;
      colons++;
      after_greater = false;
      continue;
    }
    if (c == '<') {
      if (colons > 0 || after_greater)
        return nullptr;
      depth++;
      continue;
    }
    if (c == '>') {
      // A ">" directly after another is refused, so ">>" never closes two lists; nested lists need
      // a space between.
      if (colons > 0 || after_greater)
        return nullptr;
      after_greater = true;
      if (--depth == 0)
        return p + 1;
      continue;
    }
    return nullptr;
  }
  return nullptr;
}

const char *parse_nested_class_names(const char *, int) { return nullptr; }

// --- Shape and order ---------------------------------------------------------------------

namespace {

// Where the subexpression ending at END starts: walking back, each group
// fills one operand still wanted and wants its own operands in turn.  The
// groups' ends go to GROUP_ENDS when given, last group first.
int subexpression_start(const expr_element *element, int end, std::vector<int> *group_ends) {
  // For a + b with two constants, the groups end at 9, 8 and 4. The operator raises wanted from 1
  // to 2, b lowers it to 1 and a to 0, which leaves position 0.
  int position = end;
  long wanted = 1;
  while (wanted > 0) {
    // A malformed expression can run out of elements while operands are still wanted; this stops
    // the walk before it reads in front of the array.
    if (position < 1)
      report_error(_("?error in length_of_subexp"));
    int elements = 0, operands = 0;
    group_shape(element, position, &elements, &operands);
    if (elements > position)
      report_error(_("?error in length_of_subexp"));
    if (group_ends != nullptr)
      group_ends->push_back(position);
    position -= elements;
    wanted += long(operands) - 1;
  }
  return position;
}

}  // namespace

// Counts the elements of the subexpression that ends just before index end. The expression must
// still be in postfix order.
int length_of_subexp(expr_record *expression, int end) {
  return end - subexpression_start(expression->elements, end, nullptr);
}

// Held as a local object for each nested operand. The limit is checked before counting, so a
// refused level leaves the depth unchanged.
expression_nesting::expression_nesting() {
  if (nesting_depth >= expression_max_nesting)
    report_error(_("Expression nested too deeply."));
  nesting_depth++;
}

expression_nesting::~expression_nesting() { nesting_depth--; }

// Tells which operators can be evaluated along a left-leaning chain by a loop.
// expression_to_prefix charges no extra depth for such a chain, so a + b + c + d has depth 1,
// while a + (b + c) has depth 2.
bool expr_op_chains_left(int opcode) {
  switch (opcode) {
    case BINOP_ADD: case BINOP_SUB: case BINOP_MUL: case BINOP_DIV: case BINOP_REM:
    case BINOP_MOD: case BINOP_LSH: case BINOP_RSH: case BINOP_LOGICAL_AND:
    case BINOP_LOGICAL_OR: case BINOP_BITWISE_AND: case BINOP_BITWISE_IOR:
    case BINOP_BITWISE_XOR: case BINOP_EQUAL: case BINOP_NOTEQUAL: case BINOP_LESS:
    case BINOP_GTR: case BINOP_LEQ: case BINOP_GEQ: case BINOP_REPEAT: case BINOP_ASSIGN:
    case BINOP_COMMA:
      return true;
    default:
      return false;
  }
}

// Works in two passes: the first goes forward through the groups to find where each subexpression
// starts and how deep it is, the second writes the groups out from the root. Neither recurses, so
// a long expression does not use up the call stack.
void expression_to_prefix(expr_record *expression) {
  int count = expression->element_count;
  if (count == 0)
    return;
  // The result overwrites the same array, so the groups are read from a copy.
  const std::vector<expr_element> postfix(expression->elements, expression->elements + count);
  const expr_element *element = postfix.data();

  std::vector<int> group_ends;
  subexpression_start(element, count, &group_ends);

  // In postfix order, each subexpression's start (indexed by its end) and
  // how deep the walks recurse into it.
  struct operand {
    int start;
    int depth;
    bool chains;
  };
  std::vector<int> start_of(std::size_t(count) + 1, 0);
  std::vector<operand> operands_seen;
  // The ends were collected last group first; reversed, each group's operands are met before the
  // group itself. operands_seen works as a stack of finished subexpressions.
  for (auto it = group_ends.rbegin(); it != group_ends.rend(); ++it) {
    int end = *it;
    int elements = 0, operands = 0;
    group_shape(element, end, &elements, &operands);
    if (std::size_t(operands) > operands_seen.size())
      report_error(_("?error in length_of_subexp"));
    int op = element[end - 1].opcode;
    std::size_t first = operands_seen.size() - std::size_t(operands);
    // A subexpression starts where its first operand starts, or at its own first element if it has
    // none.
    int start = operands > 0 ? operands_seen[first].start : end - elements;
    int depth = 0;
    for (std::size_t i = first; i < operands_seen.size(); i++) {
      // Only the leftmost operand can continue a chain, and only if both its operator and this one
      // chain.
      bool looped = i == first && operands_seen[i].chains && expr_op_chains_left(op);
      depth = std::max(depth, operands_seen[i].depth + (looped ? 0 : 1));
    }
    if (depth > expression_max_depth)
      report_error(_("Expression nested too deeply."));
    operands_seen.resize(first);
    operands_seen.push_back({start, depth, expr_op_chains_left(op)});
    start_of[std::size_t(end)] = start;
  }

  // Each group goes out before its operands, which follow in stored order.
  std::vector<int> pending{count};
  int out = 0;
  // For a - b with two constants, the operator ending at 9 goes out first, then 8 and 4 are
  // pushed. Popping takes 4 before 8, which gives the order -, a, b.
  while (!pending.empty()) {
    int end = pending.back();
    pending.pop_back();
    int elements = 0, operands = 0;
    group_shape(element, end, &elements, &operands);
    // The group is copied unchanged. Groups longer than one element carry their opcode at both
    // ends, so they can be read from the front as well.
    std::memcpy(expression->elements + out, element + end - elements,
                sizeof(expr_element) * std::size_t(elements));
    out += elements;
    // The last operand ends where the group starts, each one before it
    // where the next begins: pushed in that order, the first comes out
    // first.
    int operand_end = end - elements;
    for (int i = 0; i < operands; i++) {
      pending.push_back(operand_end);
      operand_end = start_of[std::size_t(operand_end)];
    }
  }
  // A parser may leave trees before the last (a Scheme list does): only
  // the last is converted, and what lies behind it is no expression.
  expression->element_count = out;
}

// The position is that of the leading length; the text starts in the next element. The result
// points into the expression and lasts no longer than it does.
const char *expr_string_at(const expr_record *expression, int position, int *length) {
  *length = int(expression->elements[position].integer);
  return text_in(expression->elements + position + 1);
}

// --- The parse driver ----------------------------------------------------------------------

expr_record *expression_parse_partial(const char **cursor, const block *b, int comma_ends) {
  if (cursor == nullptr || *cursor == nullptr || **cursor == '\0')
    raise_missing_argument(_("expression to compute"));
  comma_terminates = comma_ends;
  lexer_position = *cursor;
  token_start = nullptr;
  paren_depth = 0;
  // An earlier parse that ended in an error may have left entries behind.
  type_stack.clear();
  cleanup_entry *mark = push_cleanup(clear_arglists, nullptr);
  arglist_stack.clear();
  arglist_count = 0;
  // A given block supplies its start as the pc; otherwise the lookup supplies both block and pc.
  if (b != nullptr) {
    expression_context_block = b;
    expression_context_pc = b->start;
  } else {
    jorb_vma pc = 0;
    expression_context_block = selected_block_lookup(&pc);
    expression_context_pc = pc;
  }
  innermost_block = nullptr;
  // Large enough for all the remaining text, so no name taken from it needs a bigger buffer.
  name_buffer.assign(std::strlen(*cursor) + 1, '\0');
  building_capacity = 10;
  building_fill = 0;
  building = new_record(building_capacity);
  push_cleanup(free_building, nullptr);

  if (current_language->parse() != 0)
    current_language->parse_error(nullptr);

  // The parse succeeded, so free_building must no longer run: the record now passes to this
  // function and then to the caller.
  drop_cleanups_to(mark);
  expr_record *expression = building;
  building = nullptr;
  expression->element_count = building_fill;
  // Trims the spare capacity. The record may move, so elements is set again.
  expression = static_cast<expr_record *>(checked_realloc(expression, record_size(building_fill)));
  expression->elements = elements_of(expression);
  if (expression_debug)
    expression_dump_raw(expression, brix_stdlog, "before conversion to prefix form");
  // Frees the record if the conversion or the second dump is left by an exception.
  struct guard {
    expr_record *e;
    ~guard() {
      if (e != nullptr)
        checked_free(e);
    }
  } owner{expression};
  expression_to_prefix(expression);
  if (expression_debug)
    expression_dump_prefix(expression, brix_stdlog, "after conversion to prefix form");
  // The record now belongs to the caller, who releases it with expression_free. The caller's
  // cursor moves only here, so a failed parse leaves it where it was.
  owner.e = nullptr;
  *cursor = lexer_position;
  return expression;
}

expr_record *expression_parse_all(const char *text) {
  const char *cursor = text;
  expr_record *expression = expression_parse_partial(&cursor, nullptr, 0);
  if (*cursor != '\0') {
    // Freed before the error is reported, because report_error does not come back here.
    expression_free(expression);
    report_error(_("Junk after end of expression."));
  }
  return expression;
}

// One call is enough, as the elements share the record's allocation. What the elements point to is
// left alone.
void expression_free(expr_record *expression) { checked_free(expression); }

// Output goes to brix_stderr whatever stream is passed; a different stream only adds a notice in
// front.
void parser_debug_printf(ui_file_object *stream, const char *format, ...) {
  if (stream != brix_stderr)
    stream_puts_raw(" Unknown FILE used.\n", brix_stderr);
  std::va_list args;
  va_start(args, format);
  stream_vprint_raw(brix_stderr, format, args);
  va_end(args);
}

void parse_module_init() {
  // Must run before expr_write_minsym, which finds its types through this slot.
  msym_types_slot = arch_data_slot_register(make_msym_types, nullptr);
  register_set_and_show("expression", class_internals, var_plain_integer, &expression_debug,
                        _("Set expression debugging.\n"
                          "When non-zero, the internal representation of expressions will be "
                          "printed."),
                        &set_debug_list, &show_debug_list);
}
