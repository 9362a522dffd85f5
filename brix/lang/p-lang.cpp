// Pascal: the language record, characters and strings ('It''s', #10), the
// fundamental types, the two string record shapes, and the
// "pascal_static-members" print setting.
#include <climits>
#include <cstring>

#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

int pascal_static_members = 1;

namespace {

bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }


const operator_print_entry pascal_op_print_table[] = {
    {",", BINOP_COMMA, PREC_COMMA, 0},
    {":=", BINOP_ASSIGN, PREC_ASSIGN, 1},
    {"or", BINOP_BITWISE_IOR, PREC_BITWISE_IOR, 0},
    {"xor", BINOP_BITWISE_XOR, PREC_BITWISE_XOR, 0},
    {"and", BINOP_BITWISE_AND, PREC_BITWISE_AND, 0},
    {"=", BINOP_EQUAL, PREC_EQUAL, 0},
    {"<>", BINOP_NOTEQUAL, PREC_EQUAL, 0},
    {"<=", BINOP_LEQ, PREC_ORDER, 0},
    {">=", BINOP_GEQ, PREC_ORDER, 0},
    {">", BINOP_GTR, PREC_ORDER, 0},
    {"<", BINOP_LESS, PREC_ORDER, 0},
    {"shr", BINOP_RSH, PREC_SHIFT, 0},
    {"shl", BINOP_LSH, PREC_SHIFT, 0},
    {"+", BINOP_ADD, PREC_ADD, 0},
    {"-", BINOP_SUB, PREC_ADD, 0},
    {"*", BINOP_MUL, PREC_MUL, 0},
    {"/", BINOP_DIV, PREC_MUL, 0},
    {"div", BINOP_INTDIV, PREC_MUL, 0},
    {"mod", BINOP_REM, PREC_MUL, 0},
    {"@", BINOP_REPEAT, PREC_REPEAT, 0},
    {"-", UNOP_NEG, PREC_PREFIX, 0},
    {"not", UNOP_LOGICAL_NOT, PREC_PREFIX, 0},
    {"^", UNOP_IND, PREC_SUFFIX, 1},
    {"@", UNOP_ADDR, PREC_PREFIX, 0},
    {"sizeof", UNOP_SIZEOF, PREC_PREFIX, 0},
    {nullptr, OP_NULL, PREC_NULL, 0},
};

const language_definition pascal_language_defn = {
    "pascal",
    language_pascal,
    c_builtin_types,
    2,
    2,
    0,
    pascal_parse,
    pascal_parse_error,
    eval_subexp_generic,
    pascal_printchar,
    pascal_printstr,
    pascal_emit_char,
    pascal_create_fundamental_type,
    pascal_print_type,
    pascal_val_print,
    pascal_value_print,
    nullptr,
    value_this_object,
    lookup_outer_default,
    nullptr,
    {"", "%", "b", ""},
    {"0%lo", "0", "o", ""},
    {"%ld", "", "d", ""},
    {"$%lx", "$", "x", ""},
    pascal_op_print_table,
    1,
    0,
    &builtin_type_char,
    LANGUAGE_MAGIC,
};

bool printable(int c) { return c == '\'' || (c >= 32 && c <= 126) || (c >= 160 && !sevenbit_strings); }

// One character inside or outside a quoted run; the run's state is kept by
// the caller.
void put_character(int c, ui_file_object *stream, bool *in_quotes, const char *quote) {
  c &= 0xff;
  if (printable(c)) {
    if (!*in_quotes) {
      stream_puts_paged(quote, stream);
      *in_quotes = true;
    }
    if (c == '\'')
      stream_puts_paged("''", stream);
    else
      stream_print_paged(stream, "%c", c);
    return;
  }
  if (*in_quotes) {
    stream_puts_paged(quote, stream);
    *in_quotes = false;
  }
  stream_print_paged(stream, "#%d", c);
}

}  // namespace

void pascal_emit_char(int c, ui_file_object *stream, int) {
  bool in_quotes = false;
  put_character(c, stream, &in_quotes, "'");
  if (in_quotes)
    stream_puts_paged("'", stream);
}

void pascal_printchar(int c, ui_file_object *stream) { pascal_emit_char(c, stream, '\''); }

void pascal_printstr(ui_file_object *stream, const char *bytes, unsigned length, int,
                     int force_ellipses) {
  if (!force_ellipses && length > 0 && bytes[length - 1] == 0)
    length--;
  if (length == 0) {
    stream_puts_paged("''", stream);
    return;
  }
  const char *quote = inspect_mode ? "\\'" : "'";
  unsigned printed = 0, i = 0;
  bool in_quotes = false, need_comma = false;
  for (; i < length && (unlimited(print_max_elements) || printed < print_max_elements); i++) {
    if (quit_request_flag)
      raise_quit();
    if (need_comma) {
      stream_puts_paged(", ", stream);
      need_comma = false;
    }
    unsigned reps = 1;
    while (i + reps < length && bytes[i + reps] == bytes[i])
      reps++;
    if (reps > repeat_count_threshold) {
      if (in_quotes) {
        stream_puts_paged(inspect_mode ? "\\', " : "', ", stream);
        in_quotes = false;
      }
      pascal_printchar(static_cast<unsigned char>(bytes[i]), stream);
      stream_print_paged(stream, " <repeats %u times>", reps);
      i += reps - 1;
      printed += repeat_count_threshold;
      need_comma = true;
    } else {
      put_character(static_cast<unsigned char>(bytes[i]), stream, &in_quotes, quote);
      printed++;
    }
  }
  if (in_quotes)
    stream_puts_paged(quote, stream);
  if (force_ellipses || i < length)
    stream_puts_paged("...", stream);
}

type_node *pascal_create_fundamental_type(objfile *owner, int id) {
  brixarch *a = current_brixarch;
  auto basic = [&](int code, int bits, unsigned flags, const char *name) {
    return type_create_basic(code, bits / 8, flags, name, owner);
  };
  int short_bits = brixarch_short_bit(a), int_bits = brixarch_int_bit(a);
  int long_bits = brixarch_long_bit(a), long_long_bits = brixarch_long_long_bit(a);
  switch (id) {
    case 0: return basic(TYPE_CODE_VOID, 8, 0, "void");
    case 2: return basic(TYPE_CODE_CHAR, 8, 0, "char");
    case 3: return basic(TYPE_CODE_INT, 8, 0, "shortint");
    case 4: return basic(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "byte");
    case 5:
    case 6: return basic(TYPE_CODE_INT, short_bits, 0, "integer");
    case 7: return basic(TYPE_CODE_INT, short_bits, TYPE_FLAG_UNSIGNED, "word");
    case 8:
    case 9: return basic(TYPE_CODE_INT, int_bits, 0, "longint");
    case 10: return basic(TYPE_CODE_INT, int_bits, TYPE_FLAG_UNSIGNED, "cardinal");
    case 11:
    case 12: return basic(TYPE_CODE_INT, long_bits, 0, "long");
    case 13: return basic(TYPE_CODE_INT, long_bits, TYPE_FLAG_UNSIGNED, "unsigned long");
    case 14: return basic(TYPE_CODE_INT, long_long_bits, 0, "long long");
    case 15: return basic(TYPE_CODE_INT, long_long_bits, 0, "signed long long");
    case 16: return basic(TYPE_CODE_INT, long_long_bits, TYPE_FLAG_UNSIGNED, "unsigned long long");
    case 17: return basic(TYPE_CODE_FLT, brixarch_float_bit(a), 0, "float");
    case 18: return basic(TYPE_CODE_FLT, brixarch_double_bit(a), 0, "double");
    case 19: return basic(TYPE_CODE_FLT, brixarch_long_double_bit(a), 0, "extended");
    default:
      report_warning(_("internal error: no Pascal fundamental type %d"), id);
      return basic(TYPE_CODE_INT, int_bits, 0, "<?type?>");
  }
}

int pascal_is_string_type(type_node *type, int *length_pos, int *length_size, int *string_pos,
                          int *char_size, const char **array_name) {
  if (type == nullptr)
    return 0;
  type = type_resolve_typedef(type);
  if (type_code_of(type) != TYPE_CODE_STRUCT)
    return 0;
  type_field_entry *f = type->core->fields;
  auto name_is = [](const char *name, const char *wanted) {
    return name != nullptr && std::strcmp(name, wanted) == 0;
  };
  int count = 0, length_field = 0, chars_field = 0;
  if (type->core->nfields == 2 && name_is(f[0].name, "length") && name_is(f[1].name, "st")) {
    count = 2;
    length_field = 0;
    chars_field = 1;
  } else if (type->core->nfields == 3 && name_is(f[0].name, "Capacity") && name_is(f[1].name, "length")) {
    count = 3;
    length_field = 1;
    chars_field = 2;
  } else {
    return 0;
  }
  if (length_pos != nullptr)
    *length_pos = int(f[length_field].loc.bitpos / 8);
  if (length_size != nullptr)
    *length_size = int(type_resolve_typedef(f[length_field].type)->length);
  if (string_pos != nullptr)
    *string_pos = int(f[chars_field].loc.bitpos / 8);
  if (char_size != nullptr)
    *char_size = 1;
  if (array_name != nullptr)
    *array_name = f[chars_field].name;
  return count;
}

void pascal_print_register_settings() {
  register_boolean_setting("pascal_static-members", class_support, &pascal_static_members,
                           _("Set printing of pascal static members."),
                           _("Show printing of pascal static members."), nullptr, nullptr,
                           &set_print_list, &show_print_list);
  pascal_static_members = 1;
}

void pascal_register_language() { language_table_add(&pascal_language_defn); }
