// Modula-2: the language record, the builtin types INTEGER, CARDINAL, REAL,
// CHAR and BOOLEAN, characters and strings, the fundamental types.  Values
// and types print through the C printers.
#include <climits>
#include <cstring>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

// Hooks Modula-2 into the debugger by pairing a constant language record with five builtin types
// that are created at run time. modula2_register_language builds the types for the current
// architecture and then adds the record to the language table. The record and the builtin list
// hold the addresses of the type variables, not the types, so both can be constant although the
// variables are null until registration. Callers reach the printing and type-creating functions
// through the record, and much of that work is passed on to the C or shared printers.
type_node *builtin_type_m2_integer;
type_node *builtin_type_m2_cardinal;
type_node *builtin_type_m2_real;
type_node *builtin_type_m2_char;
type_node *builtin_type_m2_bool;

namespace {

// A list of addresses of the type variables, ended by a null pointer. A new builtin type needs its
// variable listed here as well as created in modula2_register_language.
type_node **const m2_builtin_types[] = {&builtin_type_m2_char,     &builtin_type_m2_integer,
                                        &builtin_type_m2_cardinal, &builtin_type_m2_real,
                                        &builtin_type_m2_bool,     nullptr};

// "+" and "-" appear twice, and the opcode tells the binary from the unary form. The entry with
// the null name ends the table and must stay last.
const operator_print_entry m2_op_print_table[] = {
    {"+", BINOP_ADD, PREC_ADD, 0},
    {"+", UNOP_PLUS, PREC_PREFIX, 0},
    {"-", BINOP_SUB, PREC_ADD, 0},
    {"-", UNOP_NEG, PREC_PREFIX, 0},
    {"*", BINOP_MUL, PREC_MUL, 0},
    {"/", BINOP_DIV, PREC_MUL, 0},
    {"DIV", BINOP_INTDIV, PREC_MUL, 0},
    {"MOD", BINOP_REM, PREC_MUL, 0},
    {":=", BINOP_ASSIGN, PREC_ASSIGN, 1},
    {"OR", BINOP_LOGICAL_OR, PREC_LOGICAL_OR, 0},
    {"AND", BINOP_LOGICAL_AND, PREC_LOGICAL_AND, 0},
    {"NOT", UNOP_LOGICAL_NOT, PREC_PREFIX, 0},
    {"=", BINOP_EQUAL, PREC_EQUAL, 0},
    {"<>", BINOP_NOTEQUAL, PREC_EQUAL, 0},
    {"<=", BINOP_LEQ, PREC_ORDER, 0},
    {">=", BINOP_GEQ, PREC_ORDER, 0},
    {">", BINOP_GTR, PREC_ORDER, 0},
    {"<", BINOP_LESS, PREC_ORDER, 0},
    {"^", UNOP_IND, PREC_PREFIX, 0},
    {"@", BINOP_REPEAT, PREC_REPEAT, 0},
    {"CAP", UNOP_CAP, PREC_BUILTIN_FUNCTION, 0},
    {"CHR", UNOP_CHR, PREC_BUILTIN_FUNCTION, 0},
    {"ORD", UNOP_ORD, PREC_BUILTIN_FUNCTION, 0},
    {"FLOAT", UNOP_FLOAT, PREC_BUILTIN_FUNCTION, 0},
    {"HIGH", UNOP_HIGH, PREC_BUILTIN_FUNCTION, 0},
    {"MAX", UNOP_MAX, PREC_BUILTIN_FUNCTION, 0},
    {"MIN", UNOP_MIN, PREC_BUILTIN_FUNCTION, 0},
    {"ODD", UNOP_ODD, PREC_BUILTIN_FUNCTION, 0},
    {"TRUNC", UNOP_TRUNC, PREC_BUILTIN_FUNCTION, 0},
    {nullptr, OP_NULL, PREC_NULL, 0},
};

void m2_print_type(type_node *type, const char *name, ui_file_object *stream, int show, int level) {
  c_type_print(type, name, stream, show, level);
}

int m2_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                 ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  return c_val_print(type, bytes, embedded_offset, address, stream, format, deref_ref, recurse,
                     pretty);
}

// The initializers are positional, so their order must follow the fields of language_definition.
// The number formats write the radix as a suffix: 8 in octal comes out as 10B, and 255 in
// hexadecimal as 0FFH, with a leading 0 so that the number starts with a digit.
const language_definition m2_language_defn = {
    "modula-2",
    language_m2,
    m2_builtin_types,
    2,
    2,
    0,
    m2_parse,
    m2_parse_error,
    eval_subexp_generic,
    m2_printchar,
    m2_printstr,
    m2_emit_char,
    m2_create_fundamental_type,
    m2_print_type,
    m2_val_print,
    c_value_print,
    nullptr,
    value_this_object,
    lookup_outer_default,
    nullptr,
    {"", "", "", ""},
    {"%loB", "", "o", "B"},
    {"%ld", "", "d", ""},
    {"0%lXH", "0", "X", "H"},
    m2_op_print_table,
    0,
    0,
    &builtin_type_m2_char,
    LANGUAGE_MAGIC,
};

}  // namespace

// Masking to eight bits turns a negative char into its byte code, -1 into 255, before the range
// tests. Codes 0 to 31 and 127 to 159 count as unprintable; 160 to 255 are printable only while
// sevenbit_strings is off.
void m2_emit_char(int c, ui_file_object *stream, int quote) {
  c &= 0xff;
  emit_char_escaped(c, stream, quote,
                    !(c < 32 || (c >= 127 && c <= 159) || (c >= 128 && sevenbit_strings)));
}

void m2_printchar(int c, ui_file_object *stream) { c_printchar(c, stream); }

void m2_printstr(ui_file_object *stream, const char *bytes, unsigned length, int,
                 int force_ellipses) {
  // An empty string is written directly as a pair of quotes, even when an ellipsis was asked for.
  if (length == 0) {
    stream_puts_paged("\"\"", stream);
    return;
  }
  print_string_quoted(stream, bytes, length, 1, force_ellipses, '"', m2_printchar);
}

// Maps a fundamental type number to a new type belonging to OWNER. Sizes come from the current
// architecture at the time of the call, and each call creates a new type, so a caller that wants
// one shared type must keep it.
type_node *m2_create_fundamental_type(objfile *owner, int id) {
  brixarch *a = current_brixarch;
  // Widths arrive in bits and are handed on in bytes: 32 becomes 4.
  auto basic = [&](int code, int bits, unsigned flags, const char *name) {
    return type_create_basic(code, bits / 8, flags, name, owner);
  };
  int short_bits = brixarch_short_bit(a), int_bits = brixarch_int_bit(a);
  int long_bits = brixarch_long_bit(a), long_long_bits = brixarch_long_long_bit(a);
  int float_bits = brixarch_float_bit(a), double_bits = brixarch_double_bit(a);
  int long_double_bits = brixarch_long_double_bit(a);
  // A complex type is twice as wide as its part and points to the part's type as its target. With
  // a 32-bit float, id 20 gives 8 bytes with target id 17. The recursion stops after one step
  // because the part ids 17 to 19 are plain types.
  auto complex_of = [&](int bits, const char *name, int part_id) {
    type_node *t = basic(TYPE_CODE_COMPLEX, 2 * bits, 0, name);
    t->core->target_type = m2_create_fundamental_type(owner, part_id);
    return t;
  };
  switch (id) {
    case 0: return basic(TYPE_CODE_VOID, 8, 0, "void");
    case 1: return basic(TYPE_CODE_BOOL, 8, TYPE_FLAG_UNSIGNED, "boolean");
    case 2: return basic(TYPE_CODE_INT, 8, 0, "char");
    case 3: return basic(TYPE_CODE_INT, 8, 0, "signed char");
    case 4: return basic(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "unsigned char");
    case 5:
    case 6: return basic(TYPE_CODE_INT, short_bits, 0, "short");
    case 7: return basic(TYPE_CODE_INT, short_bits, TYPE_FLAG_UNSIGNED, "unsigned short");
    case 8:
    case 9: return basic(TYPE_CODE_INT, int_bits, 0, "int");
    case 10: return basic(TYPE_CODE_INT, int_bits, TYPE_FLAG_UNSIGNED, "unsigned int");
    case 11:
    case 12: return basic(TYPE_CODE_INT, long_bits, 0, "long");
    case 13: return basic(TYPE_CODE_INT, long_bits, TYPE_FLAG_UNSIGNED, "unsigned long");
    case 14: return basic(TYPE_CODE_INT, long_long_bits, 0, "long long");
    case 15: return basic(TYPE_CODE_INT, long_long_bits, 0, "signed long long");
    case 16: return basic(TYPE_CODE_INT, long_long_bits, TYPE_FLAG_UNSIGNED, "unsigned long long");
    case 17: return basic(TYPE_CODE_FLT, float_bits, 0, "float");
    case 18: return basic(TYPE_CODE_FLT, double_bits, 0, "double");
    case 19: return basic(TYPE_CODE_FLT, long_double_bits, 0, "long double");
    case 20: return complex_of(float_bits, "complex", 17);
    case 21: return complex_of(double_bits, "double complex", 18);
    case 22: return complex_of(long_double_bits, "long double complex", 19);
    case 23: return basic(TYPE_CODE_STRING, 8, 0, "string");
    case 24: return basic(TYPE_CODE_INT, int_bits, 0, "fixed decimal");
    case 25: return basic(TYPE_CODE_FLT, double_bits, 0, "floating decimal");
    // An unknown number still yields a type, an integer of int size with a placeholder name, so
    // the caller can carry on after the warning.
    default:
      report_warning(_("internal error: no Modula fundamental type %d"), id);
      return basic(TYPE_CODE_INT, int_bits, 0, "<?type?>");
  }
}

// INTEGER, CARDINAL and BOOLEAN take the size of a C int, 4 bytes when int has 32 bits, while REAL
// takes that of float. BOOLEAN is thus not laid out like fundamental type 1, which is a single
// byte. The sizes are fixed here, from the architecture current at registration. The types have no
// owning objfile.
void modula2_register_language() {
  brixarch *a = current_brixarch;
  int int_bytes = brixarch_int_bit(a) / 8;
  builtin_type_m2_integer = type_create_basic(TYPE_CODE_INT, int_bytes, 0, "INTEGER", nullptr);
  builtin_type_m2_cardinal =
      type_create_basic(TYPE_CODE_INT, int_bytes, TYPE_FLAG_UNSIGNED, "CARDINAL", nullptr);
  builtin_type_m2_real =
      type_create_basic(TYPE_CODE_FLT, brixarch_float_bit(a) / 8, 0, "REAL", nullptr);
  builtin_type_m2_char = type_create_basic(TYPE_CODE_CHAR, 1, TYPE_FLAG_UNSIGNED, "CHAR", nullptr);
  builtin_type_m2_bool =
      type_create_basic(TYPE_CODE_BOOL, int_bytes, TYPE_FLAG_UNSIGNED, "BOOLEAN", nullptr);
  language_table_add(&m2_language_defn);
}
