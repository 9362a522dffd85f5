// The expression form: the flat array of 16-byte elements a language's
// parser writes (operands before operators) and the parse driver turns into
// prefix order; the writers and parser state every language shares; the
// evaluator that turns an expression into a value; and the printing of an
// expression back in source form with the maintenance dumps.
// Included by brix/values/values.h.
#pragma once

#include <cstdint>

struct type_node;
struct symbol;
struct block;
struct msymbol;
struct value_record;
struct convenience_var;
struct language_definition;
struct ui_file_object;

enum exp_opcode : int {
  OP_NULL = 0,
  BINOP_ADD = 1,
  BINOP_SUB = 2,
  BINOP_MUL = 3,
  BINOP_DIV = 4,
  BINOP_REM = 5,
  BINOP_MOD = 6,
  BINOP_LSH = 7,
  BINOP_RSH = 8,
  BINOP_LOGICAL_AND = 9,
  BINOP_LOGICAL_OR = 10,
  BINOP_BITWISE_AND = 11,
  BINOP_BITWISE_IOR = 12,
  BINOP_BITWISE_XOR = 13,
  BINOP_EQUAL = 14,
  BINOP_NOTEQUAL = 15,
  BINOP_LESS = 16,
  BINOP_GTR = 17,
  BINOP_LEQ = 18,
  BINOP_GEQ = 19,
  BINOP_REPEAT = 20,
  BINOP_ASSIGN = 21,
  BINOP_COMMA = 22,
  BINOP_SUBSCRIPT = 23,
  BINOP_EXP = 24,
  BINOP_MIN = 25,
  BINOP_MAX = 26,
  STRUCTOP_MEMBER = 27,
  STRUCTOP_MPTR = 28,
  BINOP_INTDIV = 29,
  BINOP_ASSIGN_MODIFY = 30,
  BINOP_VAL = 31,
  BINOP_INCL = 32,
  BINOP_EXCL = 33,
  BINOP_CONCAT = 34,
  BINOP_ELEMENT_IN_SET = 35,
  BINOP_RANGE = 36,
  BINOP_END = 37,
  TERNOP_COND = 38,
  TERNOP_SLICE = 39,
  TERNOP_SLICE_COUNT = 40,
  MULTI_SUBSCRIPT = 41,
  OP_LONG = 42,
  OP_DOUBLE = 43,
  OP_VAR_VALUE = 44,
  OP_LAST = 45,
  OP_REGISTER = 46,
  OP_INTERNALVAR = 47,
  OP_FUNCALL = 48,
  OP_MESSAGE_SEND = 49,
  OP_FORTRAN_CALL_OR_INDEX = 50,
  OP_COMPLEX_PAIR = 51,
  OP_STRING = 52,
  OP_BITSTRING = 53,
  OP_ARRAY = 54,
  UNOP_CAST = 55,
  UNOP_MEMVAL = 56,
  UNOP_NEG = 57,
  UNOP_LOGICAL_NOT = 58,
  UNOP_COMPLEMENT = 59,
  UNOP_IND = 60,
  UNOP_ADDR = 61,
  UNOP_PREINCREMENT = 62,
  UNOP_POSTINCREMENT = 63,
  UNOP_PREDECREMENT = 64,
  UNOP_POSTDECREMENT = 65,
  UNOP_SIZEOF = 66,
  UNOP_PLUS = 67,
  UNOP_CAP = 68,
  UNOP_CHR = 69,
  UNOP_ORD = 70,
  UNOP_ABS = 71,
  UNOP_FLOAT = 72,
  UNOP_HIGH = 73,
  UNOP_MAX = 74,
  UNOP_MIN = 75,
  UNOP_ODD = 76,
  UNOP_TRUNC = 77,
  UNOP_LOWER = 78,
  UNOP_UPPER = 79,
  UNOP_LENGTH = 80,
  UNOP_RESERVED_81 = 81,
  UNOP_RESERVED_82 = 82,
  UNOP_RESERVED_83 = 83,
  OP_BOOL = 84,
  OP_M2_STRING = 85,
  STRUCTOP_STRUCT = 86,
  STRUCTOP_PTR = 87,
  OP_THIS = 88,
  OP_OBJC_SELF = 89,
  OP_SELECTOR = 90,
  OP_SCOPE = 91,
  OP_LABELED = 92,
  OP_TYPE = 93,
  OP_BARE_NAME = 94,
  OP_RAW_TEXT = 95,
  OP_OBJECT_STRING = 96,
};

union expr_element {
  int opcode;
  std::int64_t integer;
  long double floating;
  symbol *sym;
  block *blk;
  type_node *type;
  convenience_var *var;
  char text[16];
};
static_assert(sizeof(expr_element) == 16, "expression elements are 16 bytes");

struct expr_record {
  const language_definition *language;
  int element_count;
  // Right after the record in the same allocation.
  expr_element *elements;
};

// Evaluation modes.
enum : int { EVAL_MODE_NORMAL = 0, EVAL_MODE_SKIP = 1, EVAL_MODE_NO_SIDE_EFFECTS = 2 };

// Type-operator stack entries.
enum type_stack_op : int {
  tp_end = -1,
  tp_pointer = 0,
  tp_reference = 1,
  tp_array = 2,
  tp_function = 3,
  tp_const = 4,
  tp_volatile = 5,
  tp_space_identifier = 6,
};

// --- Parser state, shared with the language parsers --------------------------------

extern const char *lexer_position;
extern const char *token_start;
extern int paren_depth;
extern int comma_terminates;
extern const block *expression_context_block;
extern jorb_vma expression_context_pc;
// The innermost block the expression reads variables from (null: none).
extern const block *innermost_block;
extern int expression_debug;

// --- Writing elements ------------------------------------------------------------------

void expr_write_element(expr_element element);
void expr_write_opcode(int opcode);
void expr_write_symbol(symbol *sym);
void expr_write_block(const block *b);
void expr_write_integer(std::int64_t value);
void expr_write_floating(long double value);
void expr_write_type(type_node *type);
void expr_write_convenience_var(convenience_var *var);
void expr_write_string(const char *text, int length);
void expr_write_bitstring(const char *bytes, int bit_count);
void expr_write_minsym(msymbol *msym);
void expr_write_dollar_variable(const char *text, int length);
void arglist_begin();
int arglist_end();
// The parsers count the arguments of the innermost list here.
extern int arglist_count;

void type_stack_push_op(int op);
void type_stack_push_int(int n);
void type_stack_push_space(const char *name);
int type_stack_pop_op();
int type_stack_pop_int();
type_node *type_stack_apply(type_node *base);
// Sets the stack's entries aside (the parameter types of a function
// declarator are parsed on an empty stack) and puts them back.
void *type_stack_save();
void type_stack_restore(void *saved);

char *token_name_copy(const char *text, int length);
const char *template_name_end(const char *text);
const char *parse_nested_class_names(const char *text, int length);
int length_of_subexp(expr_record *expression, int end);
void expression_to_prefix(expr_record *expression);

// Binary operators that take their left operand first, with no expected
// type, and that no language's own evaluator takes over.  A left-nested
// run of them (a long sum) is walked in a loop by every walk over an
// expression; every other operand is walked by recursion, so the parse
// driver refuses a tree that nests deeper than expression_max_depth
// otherwise.
bool expr_op_chains_left(int opcode);
inline constexpr int expression_max_depth = 1024;

// Held at each point where a parser recurses into a nested operand: past
// expression_max_nesting open at once the parse fails with "Expression
// nested too deeply." instead of exhausting the stack.
inline constexpr int expression_max_nesting = 256;
class expression_nesting {
 public:
  expression_nesting();
  ~expression_nesting();
  expression_nesting(const expression_nesting &) = delete;
  expression_nesting &operator=(const expression_nesting &) = delete;
};
expr_record *expression_parse_partial(const char **cursor, const block *b, int comma_ends);
expr_record *expression_parse_all(const char *text);
void expression_free(expr_record *expression);
void parser_debug_printf(ui_file_object *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// The text stored in a string group that starts at element POSITION (the
// length element), and its length.
const char *expr_string_at(const expr_record *expression, int position, int *length);

void parse_module_init();

// --- Evaluation ------------------------------------------------------------------------

value_record *eval_subexp_dispatch(type_node *expected, expr_record *expression, int *position,
                                   int mode);
value_record *eval_subexp_generic(type_node *expected, expr_record *expression, int *position,
                                  int mode);
value_record *eval_subexp_coerced(expr_record *expression, int *position, int mode);
value_record *eval_subexp_address_of(expr_record *expression, int *position, int mode);
value_record *eval_subexp_sizeof(expr_record *expression, int *position);
value_record *expression_evaluate(expr_record *expression);
value_record *expression_evaluate_type(expr_record *expression);
value_record *eval_text(const char *text);
jorb_vma eval_text_as_address(const char *text);
std::int64_t eval_text_as_integer(const char *text);
jorb_vma eval_text_prefix_as_address(const char **cursor);
value_record *eval_text_up_to_comma(const char **cursor);
type_node *type_from_text(const char *text, int length);
int array_dimension_count(type_node *array_type);

// --- Printing expressions ---------------------------------------------------------------

void expression_print(expr_record *expression, ui_file_object *stream);
void print_subexp(expr_record *expression, int *position, ui_file_object *stream, int precedence);
const char *op_text_of(int opcode);
const char *op_name_of(int opcode);
void expression_dump_raw(expr_record *expression, ui_file_object *stream, const char *note);
void expression_dump_prefix(expr_record *expression, ui_file_object *stream, const char *note);
int expression_dump_subexp(expr_record *expression, ui_file_object *stream, int position);
