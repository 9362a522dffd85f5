// The C family: the records of "c", "c++", "asm" and "minimal", how they
// print characters and strings, the fundamental types of C, and the parse
// entry that lets the lexer expand preprocessor macros.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "libtesk/demangle.h"

namespace {

// The place in the user's expression where the lexer left off, held while it reads an expansion
// instead. Non-null is also the sole sign that an expansion is active, so it must be cleared as
// soon as one ends.
const char *macro_original_text;
// The expansion being scanned. It is owned here from scan_macro_expansion until
// finished_macro_expansion frees it, and it is set and cleared together with macro_original_text.
char *macro_expanded_text;

// Both 0 and UINT_MAX stand for "no limit", so callers must ask here before comparing a count with
// a limit.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

// INDEX counts characters, not bytes: index 3 at width 2 reads the bytes at offsets 6 and 7. The
// cast to size_t comes before the multiplication so that the offset is computed in that type
// rather than in unsigned.
unsigned character_at(const char *bytes, unsigned index, int width) {
  return unsigned(bytes_to_unsigned(bytes + std::size_t(index) * unsigned(width), width));
}

void assert_condition(bool condition, const char *function, const char *text) {
  if (!condition)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function, text);
}

// Cleanup for the end of a parse. The test is needed because finished_macro_expansion asserts that
// an expansion is active, and most often the lexer may already have ended it or never begun one.
void end_pending_expansion(void *) {
  if (scanning_macro_expansion())
    finished_macro_expansion();
}

char *cxx_demangle(const char *mangled, int options) {
  return libtesk::cxxdem_demangle(mangled, options);
}

}  // namespace

// The entries are addresses of the type variables, not the types themselves, so the table can be
// constant whatever the variables hold at startup. A null entry ends the list.
type_node **const c_builtin_types[] = {
    &builtin_type_int,           &builtin_type_long,          &builtin_type_short,
    &builtin_type_char,          &builtin_type_float,         &builtin_type_double,
    &builtin_type_void,          &builtin_type_long_long,     &builtin_type_signed_char,
    &builtin_type_unsigned_char, &builtin_type_unsigned_short, &builtin_type_unsigned_int,
    &builtin_type_unsigned_long, &builtin_type_unsigned_long_long, &builtin_type_long_double,
    &builtin_type_complex,       &builtin_type_double_complex, nullptr,
};

namespace {

// The C list with bool added. A new entry must go before the closing null.
type_node **const cxx_builtin_types[] = {
    &builtin_type_int,           &builtin_type_long,          &builtin_type_short,
    &builtin_type_char,          &builtin_type_float,         &builtin_type_double,
    &builtin_type_void,          &builtin_type_long_long,     &builtin_type_signed_char,
    &builtin_type_unsigned_char, &builtin_type_unsigned_short, &builtin_type_unsigned_int,
    &builtin_type_unsigned_long, &builtin_type_unsigned_long_long, &builtin_type_long_double,
    &builtin_type_complex,       &builtin_type_double_complex, &builtin_type_bool,
    nullptr,
};

// Builds one record from the parts in which the four languages differ; the parser, printers,
// number formats and operator table are shared, so a change here reaches all four. The trampoline
// defaults to null, and only "c++" supplies one.
constexpr language_definition c_family_record(const char *name, int number,
                                              type_node **const *types,
                                              value_record *(*this_value)(int),
                                              symbol *(*outer)(const char *, const char *,
                                                               const block *, int, symtab **),
                                              char *(*demangler)(const char *, int),
                                              jorb_vma (*trampoline)(jorb_vma) = nullptr) {
  return language_definition{
      name, number, types, 0, 0, 0, c_preprocess_and_parse, c_parse_error, eval_subexp_generic,
      c_printchar, c_printstr, c_emit_char, c_create_fundamental_type, c_type_print, c_val_print,
      c_value_print, trampoline, this_value, outer, demangler, {"", "", "", ""},
      {"0%lo", "0", "o", ""}, {"%ld", "", "d", ""}, {"0x%lx", "0x", "x", ""}, c_op_print_table, 1,
      0, &builtin_type_char, LANGUAGE_MAGIC};
}

}  // namespace

// "-", "*" and "&" each appear twice, once as a binary and once as a prefix operator, so the
// opcode and not the text tells the entries apart. The blank in "sizeof " keeps the word from
// running into its operand. The null string marks the end.
const operator_print_entry c_op_print_table[] = {
    {",", BINOP_COMMA, PREC_COMMA, 0},
    {"=", BINOP_ASSIGN, PREC_ASSIGN, 1},
    {"||", BINOP_LOGICAL_OR, PREC_LOGICAL_OR, 0},
    {"&&", BINOP_LOGICAL_AND, PREC_LOGICAL_AND, 0},
    {"|", BINOP_BITWISE_IOR, PREC_BITWISE_IOR, 0},
    {"^", BINOP_BITWISE_XOR, PREC_BITWISE_XOR, 0},
    {"&", BINOP_BITWISE_AND, PREC_BITWISE_AND, 0},
    {"==", BINOP_EQUAL, PREC_EQUAL, 0},
    {"!=", BINOP_NOTEQUAL, PREC_EQUAL, 0},
    {"<=", BINOP_LEQ, PREC_ORDER, 0},
    {">=", BINOP_GEQ, PREC_ORDER, 0},
    {">", BINOP_GTR, PREC_ORDER, 0},
    {"<", BINOP_LESS, PREC_ORDER, 0},
    {">>", BINOP_RSH, PREC_SHIFT, 0},
    {"<<", BINOP_LSH, PREC_SHIFT, 0},
    {"+", BINOP_ADD, PREC_ADD, 0},
    {"-", BINOP_SUB, PREC_ADD, 0},
    {"*", BINOP_MUL, PREC_MUL, 0},
    {"/", BINOP_DIV, PREC_MUL, 0},
    {"%", BINOP_REM, PREC_MUL, 0},
    {"@", BINOP_REPEAT, PREC_REPEAT, 0},
    {"-", UNOP_NEG, PREC_PREFIX, 0},
    {"!", UNOP_LOGICAL_NOT, PREC_PREFIX, 0},
    {"~", UNOP_COMPLEMENT, PREC_PREFIX, 0},
    {"*", UNOP_IND, PREC_PREFIX, 0},
    {"&", UNOP_ADDR, PREC_PREFIX, 0},
    {"sizeof ", UNOP_SIZEOF, PREC_PREFIX, 0},
    {"++", UNOP_PREINCREMENT, PREC_PREFIX, 0},
    {"--", UNOP_PREDECREMENT, PREC_PREFIX, 0},
    {nullptr, OP_NULL, PREC_NULL, 0},
};

const language_definition c_language_defn =
    c_family_record("c", language_c, c_builtin_types, nullptr, lookup_outer_default, nullptr);
const language_definition cxx_language_defn =
    c_family_record("c++", language_cxx, cxx_builtin_types, value_this_object, cp_outer_lookup,
                    cxx_demangle, cp_thunk_target);
const language_definition asm_language_defn =
    c_family_record("asm", language_asm, c_builtin_types, nullptr, lookup_outer_default, nullptr);
const language_definition minimal_language_defn =
    c_family_record("minimal", language_minimal, c_builtin_types, nullptr, lookup_outer_default,
                    nullptr);

// --- Characters and strings ----------------------------------------------------------------

void c_emit_char(int c, ui_file_object *stream, int quote) {
  // Only the low byte is printed. A sign-extended -1 becomes 255, which keeps the octal form below
  // within three digits.
  c &= 0xff;
  if (const char *escape = charset_target_escape_letter(c)) {
    // Inside a string a short \0 could merge with a digit that follows: a null and then "1" would
    // read as \01. Three digits close the escape.
    if (quote == '"' && std::strcmp(escape, "0") == 0)
      stream_puts_paged("\\000", stream);
    else
      stream_print_paged(stream, "\\%s", escape);
    return;
  }
  int host = 0;
  // The quote and backslash tests use the converted host character, since that is what gets
  // written. A character that does not convert, or does not print literally on the host, falls
  // through to octal.
  if (charset_target_to_host(c, &host) && charset_host_prints_literally(host)) {
    if (host == '\\' || host == quote)
      stream_puts_paged("\\", stream);
    stream_print_paged(stream, "%c", host);
    return;
  }
  // Three digits with leading zeros, so 200 prints as \310 and 1 as \001.
  stream_print_paged(stream, "\\%.3o", unsigned(c));
}

// Unlike c_emit_char, this does no masking or character set conversion: the caller decides through
// LITERAL whether C can be shown as it is. Codes with no letter here, such as 11, come out in
// octal as \013.
void emit_char_escaped(int c, ui_file_object *stream, int quote, bool literal) {
  if (literal) {
    if (c == '\\' || c == quote)
      stream_puts_paged("\\", stream);
    stream_print_paged(stream, "%c", c);
    return;
  }
  switch (c) {
    case 7: stream_puts_paged("\\a", stream); break;
    case 8: stream_puts_paged("\\b", stream); break;
    case 9: stream_puts_paged("\\t", stream); break;
    case 10: stream_puts_paged("\\n", stream); break;
    case 12: stream_puts_paged("\\f", stream); break;
    case 13: stream_puts_paged("\\r", stream); break;
    case 27: stream_puts_paged("\\e", stream); break;
    default: stream_print_paged(stream, "\\%.3o", unsigned(c)); break;
  }
}

void c_printchar(int c, ui_file_object *stream) {
  stream_puts_paged("'", stream);
  // Going through the current language lets another language reuse this function with its own
  // escapes. The quote passed along is what gets an embedded ' escaped.
  current_language->emit_char(c, stream, '\'');
  stream_puts_paged("'", stream);
}

// The walk the C family, Fortran and Modula-2 share: runs of more than
// "print repeats" equal characters as one character and a count, the others
// in QUOTE-quoted segments through the current language's emit_char, at
// most "print elements" of them.
void print_string_quoted(ui_file_object *stream, const char *bytes, unsigned length, int width,
                         int force_ellipses, char quote, void (*printchar)(int c, ui_file_object *stream)) {
  // In inspect mode each quote is written with a backslash before it. The same string opens and
  // closes a segment.
  std::string open = inspect_mode ? std::string("\\") + quote : std::string(1, quote);
  std::string close_comma = open + ", ";
  unsigned printed = 0;
  unsigned i = 0;
  bool in_quotes = false;
  bool need_comma = false;
  // With a threshold of 10 and the C printers, three a's, twenty b's and a c print as "aaa", 'b'
  // <repeats 20 times>, "c". PRINTED then stands at 3 + 10 + 1 = 14, and that is what is held
  // against the element limit.
  for (; i < length && (unlimited(print_max_elements) || printed < print_max_elements);) {
    if (quit_request_flag)
      raise_quit();
    // The comma after a repeat group waits until another element is certain to follow, so output
    // that ends with a group has no trailing comma.
    if (need_comma) {
      stream_puts_paged(", ", stream);
      need_comma = false;
    }
    unsigned c = character_at(bytes, i, width);
    unsigned run = 1;
    // The run is measured up to LENGTH, not up to the element limit, so the count shown is the
    // true one. A short run is measured again from each of its characters, but it only shrinks and
    // so cannot turn into a group halfway.
    while (i + run < length && character_at(bytes, i + run, width) == c)
      run++;
    // The run must exceed the threshold: at 10, ten equal characters stay in quotes and eleven are
    // collapsed.
    if (!unlimited(repeat_count_threshold) && run > repeat_count_threshold) {
      if (in_quotes) {
        stream_puts_paged(close_comma.c_str(), stream);
        in_quotes = false;
      }
      printchar(int(c), stream);
      stream_print_paged(stream, _(" <repeats %u times>"), run);
      i += run;
      // A group costs the threshold, however long the run is.
      printed += repeat_count_threshold;
      need_comma = true;
    } else {
      if (!in_quotes) {
        stream_puts_paged(open.c_str(), stream);
        in_quotes = true;
      }
      current_language->emit_char(int(c), stream, quote);
      i++;
      printed++;
    }
  }
  if (in_quotes)
    stream_puts_paged(open.c_str(), stream);
  if (force_ellipses || i < length)
    stream_puts_paged("...", stream);
}

void c_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                int force_ellipses) {
  // A width of zero or less is read as single bytes, so that character_at gets a usable size.
  if (width <= 0)
    width = 1;
  // Drops one terminating null, so "abc" passed with length 4 prints without it; further nulls
  // before it stay. With FORCE_ELLIPSES the text is taken as cut short, and a final null is kept
  // as data. The length test guards the subtraction.
  if (!force_ellipses && length > 0 && character_at(bytes, length - 1, width) == 0)
    length--;
  if (length == 0) {
    stream_puts_paged("\"\"", stream);
    return;
  }
  print_string_quoted(stream, bytes, length, width, force_ellipses, '"', current_language->printchar);
}

// --- Fundamental types -----------------------------------------------------------------------

type_node *c_create_fundamental_type(objfile *owner, int id) {
  // Read on each call, so the sizes follow the architecture current at that moment.
  brixarch *arch = current_brixarch;
  // Sizes are given in bits and stored in bytes: 32 becomes 4.
  auto basic = [&](int code, int bits, unsigned flags, const char *name) {
    return type_create_basic(code, bits / 8, flags, name, owner);
  };
  int short_bits = brixarch_short_bit(arch), int_bits = brixarch_int_bit(arch);
  int long_bits = brixarch_long_bit(arch), long_long_bits = brixarch_long_long_bit(arch);
  int float_bits = brixarch_float_bit(arch), double_bits = brixarch_double_bit(arch);
  int long_double_bits = brixarch_long_double_bit(arch);
  switch (id) {
    case 0: return basic(TYPE_CODE_VOID, 8, 0, "void");
    case 1: return basic(TYPE_CODE_BOOL, 8, 0, "bool");
    // Plain char carries its own flag, which keeps it distinct from both signed char and unsigned
    // char.
    case 2: return basic(TYPE_CODE_INT, 8, TYPE_FLAG_NOSIGN, "char");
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
    // Differs from 14 in name only.
    case 15: return basic(TYPE_CODE_INT, long_long_bits, 0, "signed long long");
    case 16: return basic(TYPE_CODE_INT, long_long_bits, TYPE_FLAG_UNSIGNED, "unsigned long long");
    case 17: return basic(TYPE_CODE_FLT, float_bits, 0, "float");
    case 18: return basic(TYPE_CODE_FLT, double_bits, 0, "double");
    case 19: return basic(TYPE_CODE_FLT, long_double_bits, 0, "long double");
    // A complex type is as long as its two parts together, and its target type describes one part:
    // with a 32-bit float, 8 bytes with a 4-byte target.
    case 20: {
      type_node *t = basic(TYPE_CODE_FLT, 2 * float_bits, 0, "complex float");
      t->core->target_type = basic(TYPE_CODE_FLT, float_bits, 0, "float");
      return t;
    }
    case 21: {
      type_node *t = basic(TYPE_CODE_FLT, 2 * double_bits, 0, "complex double");
      t->core->target_type = basic(TYPE_CODE_FLT, double_bits, 0, "double");
      return t;
    }
    case 22: {
      type_node *t = basic(TYPE_CODE_FLT, 2 * long_double_bits, 0, "complex long double");
      t->core->target_type = basic(TYPE_CODE_FLT, long_double_bits, 0, "long double");
      return t;
    }
    case 28: return basic(TYPE_CODE_TEMPLATE_ARG, 0, 0, "<template arg>");
    // An unknown id, 23 to 27 included, still yields a type the size of int, so the caller has
    // something to go on with after the warning.
    default:
      report_warning(_("internal error: no C/C++ fundamental type %d"), id);
      return basic(TYPE_CODE_INT, int_bits, 0, "<?type?>");
  }
}

// --- Parsing with macro expansion ---------------------------------------------------------

int c_preprocess_and_parse() {
  // Registered before the parse starts, so that an expansion still active when the parse stops is
  // ended by the cleanup. Otherwise its text would stay allocated and the assertion below would
  // fail on the next parse.
  cleanup_entry *mark = push_cleanup(end_pending_expansion, nullptr);
  assert_condition(macro_original_text == nullptr, "c_preprocess_and_parse", "! macro_original_text");
  int result = c_expression_parse();
  run_cleanups_to(mark);
  return result;
}

// Points the lexer at TEXT and takes ownership of it, so TEXT must be something checked_free can
// release. Expansions do not nest: the previous one must be finished first, as there is only one
// saved position.
void scan_macro_expansion(char *text) {
  assert_condition(macro_original_text == nullptr, "scan_macro_expansion", "! macro_original_text");
  assert_condition(macro_expanded_text == nullptr, "scan_macro_expansion", "! macro_expanded_text");
  // The position must be saved before lexer_position is overwritten below.
  macro_original_text = lexer_position;
  macro_expanded_text = text;
  lexer_position = text;
}

int scanning_macro_expansion() { return macro_original_text != nullptr; }

// Returns the lexer to the text after the macro and releases the expansion. The lexer is moved off
// the buffer before it is freed, and both pointers end up null, as the next scan_macro_expansion
// requires.
void finished_macro_expansion() {
  assert_condition(macro_original_text != nullptr, "finished_macro_expansion", "macro_original_text");
  assert_condition(macro_expanded_text != nullptr, "finished_macro_expansion", "macro_expanded_text");
  lexer_position = macro_original_text;
  macro_original_text = nullptr;
  checked_free(macro_expanded_text);
  macro_expanded_text = nullptr;
}

// The table is handed the addresses of the records, which have static storage and so stay valid
// for the whole run.
void c_family_register_languages() {
  language_table_add(&c_language_defn);
  language_table_add(&cxx_language_defn);
  language_table_add(&asm_language_defn);
  language_table_add(&minimal_language_defn);
}
