// The source languages: C, C++, assembler and the minimal language share
// the C parser, value printer and type printer; their records plug into the
// language table of brix/values.
#pragma once

#include "brix/values/values.h"

// --- The C family (records, characters and strings, fundamental types) ----------------

void c_emit_char(int c, ui_file_object *stream, int quote);
void c_printchar(int c, ui_file_object *stream);
// C, as it is or (LITERAL false) as a backslash escape: \\a \\b \\t \\n \\f \\r \\e, else
// three octal digits.  A literal backslash or QUOTE gets a backslash.
void emit_char_escaped(int c, ui_file_object *stream, int quote, bool literal);
void c_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                int force_ellipses);
type_node *c_create_fundamental_type(objfile *owner, int id);
// Characters in QUOTE-quoted runs with repeat blocks, as the C, Fortran and
// Modula-2 string printers show them.
void print_string_quoted(ui_file_object *stream, const char *bytes, unsigned length, int width,
                         int force_ellipses, char quote, void (*printchar)(int c, ui_file_object *stream));
int c_preprocess_and_parse();
void scan_macro_expansion(char *text);
int scanning_macro_expansion();
void finished_macro_expansion();
void c_family_register_languages();
extern const operator_print_entry c_op_print_table[];
// The builtin types C names: also the list of Objective-C and Pascal.
extern type_node **const c_builtin_types[];
extern const language_definition c_language_defn;
extern const language_definition cxx_language_defn;
extern const language_definition asm_language_defn;
extern const language_definition minimal_language_defn;

// --- The C expression parser and lexer ----------------------------------------------------

// Token numbers of the C lexer; single characters are their own codes.
enum c_token : int {
  C_TOKEN_INT = 257,
  C_TOKEN_FLOAT = 258,
  C_TOKEN_STRING = 259,
  C_TOKEN_NAME = 260,
  C_TOKEN_TYPENAME = 261,
  C_TOKEN_NAME_OR_INT = 262,
  C_TOKEN_STRUCT = 263,
  C_TOKEN_CLASS = 264,
  C_TOKEN_UNION = 265,
  C_TOKEN_ENUM = 266,
  C_TOKEN_SIZEOF = 267,
  C_TOKEN_UNSIGNED = 268,
  C_TOKEN_COLONCOLON = 269,
  C_TOKEN_TEMPLATE = 270,
  C_TOKEN_ERROR = 271,
  C_TOKEN_SIGNED_KEYWORD = 272,
  C_TOKEN_LONG = 273,
  C_TOKEN_SHORT = 274,
  C_TOKEN_INT_KEYWORD = 275,
  C_TOKEN_CONST_KEYWORD = 276,
  C_TOKEN_VOLATILE_KEYWORD = 277,
  C_TOKEN_DOUBLE_KEYWORD = 278,
  C_TOKEN_VARIABLE = 279,
  C_TOKEN_ASSIGN_MODIFY = 280,
  C_TOKEN_TRUEKEYWORD = 281,
  C_TOKEN_FALSEKEYWORD = 282,
  C_TOKEN_OROR = 284,
  C_TOKEN_ANDAND = 285,
  C_TOKEN_EQUAL = 286,
  C_TOKEN_NOTEQUAL = 287,
  C_TOKEN_LEQ = 288,
  C_TOKEN_GEQ = 289,
  C_TOKEN_LSH = 290,
  C_TOKEN_RSH = 291,
  C_TOKEN_INCREMENT = 293,
  C_TOKEN_DECREMENT = 294,
  C_TOKEN_ARROW = 295,
  C_TOKEN_BLOCKNAME = 296,
  C_TOKEN_FILENAME = 297,
  // Objective-C only: @"..." literals, @selector(...) and the runtime's
  // class names.
  C_TOKEN_OBJC_STRING = 298,
  C_TOKEN_SELECTOR = 299,
  C_TOKEN_CLASSNAME = 300,
};

// The semantic value of the last token.
struct c_token_value {
  std::int64_t integer;
  long double floating;
  type_node *type;
  const char *text;  // names and strings
  int length;
  symbol *sym;
  int is_a_field_of_this;
  const block *blk;          // FILENAME
  const block *found_block;  // where a NAME's symbol was found
  int opcode;                // ASSIGN_MODIFY
};
extern c_token_value c_lval;

int c_expression_parse();
int c_expression_lex();
int c_parse_number(const char *text, int length, int parsed_float, c_token_value *value);
[[noreturn]] void c_parse_error(const char *message);

// --- C value and type printing ---------------------------------------------------------

int c_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
int c_value_print(value_record *value, ui_file_object *stream, int format, int pretty);
void print_function_address(jorb_vma address, ui_file_object *stream);

// The type printers recurse along targets, members and parameters, and a
// type from damaged debugging data can nest without end (a function whose
// parameter is the function itself).  Each recursive step of a printer
// holds one of these; past a depth no real type reaches it is too deep,
// and the step prints type_too_deep_text or nothing.
class type_print_nesting {
 public:
  type_print_nesting() : too_deep_(++depth_ > limit) {}
  ~type_print_nesting() { --depth_; }
  type_print_nesting(const type_print_nesting &) = delete;
  type_print_nesting &operator=(const type_print_nesting &) = delete;
  bool too_deep() const { return too_deep_; }
  static constexpr int limit = 64;

 private:
  static inline int depth_ = 0;
  bool too_deep_;
};
extern const char type_too_deep_text[];

void c_type_print(type_node *type, const char *name, ui_file_object *stream, int show, int level);
void c_type_print_basetype(type_node *type, ui_file_object *stream, int show, int level);
void c_type_print_varspec_prefix(type_node *type, ui_file_object *stream, int show,
                                 int passed_a_ptr, int need_post_space);
void c_type_print_varspec_suffix(type_node *type, ui_file_object *stream, int show,
                                 int passed_a_ptr, int demangled_args);
void c_type_print_qualifiers(type_node *type, ui_file_object *stream, int need_pre_space,
                             int need_post_space);
void cp_type_print_bases(ui_file_object *stream, type_node *type);
void cp_type_print_method_params(type_node *method_type, const char *prefix, const char *name,
                                 int static_flag, ui_file_object *stream);
void c_type_print_method_params(type_node *method_type, ui_file_object *stream);
int is_conversion_operator_name(type_node *type, int list_index, int overload_index);
const char *strip_scope_prefix(const char *name);

// --- Structures the C way (the fields printer C and C++ share: cp-valprint.cpp) ---------

void cp_print_class_fields(type_node *type, type_node *real_type, const char *bytes, int offset,
                           jorb_vma address, ui_file_object *stream, int format, int recurse,
                           int pretty, type_node **seen_bases, int inside_static_member);
void cp_print_base_classes(type_node *type, type_node *real_type, const char *bytes, int offset,
                           jorb_vma address, ui_file_object *stream, int format, int recurse,
                           int pretty, type_node **seen_bases);
void cp_print_static_member(type_node *type, value_record *value, ui_file_object *stream,
                            int format, int recurse, int pretty);
// A pointer to a data member: PREFIX, the class, "::" and the member.
void cp_print_member_pointer(const char *bytes, type_node *class_type, ui_file_object *stream,
                             const char *prefix);
// A pointer to a method: "&" and the method's demangled name.
void cp_print_method_pointer(const char *bytes, type_node *pointer_type, ui_file_object *stream);
int cp_type_is_vtable_pointer(type_node *type);
int cp_type_is_vtable_member(type_node *type);
void cp_print_register_settings();

// --- What the Modula-2 and Fortran parsers share -------------------------------------

#include <deque>
#include <string>
#include <vector>

// The current token and the ones read ahead of it, over a lexer that
// leaves its semantic value in *LVAL; each token remembers where it began
// (for the error messages).
template <typename Value>
class token_lookahead {
 public:
  struct token {
    int kind = 0;
    Value value{};
    const char *start = nullptr;
  };

  token_lookahead(int (*lex)(), Value *lval) : lex_(lex), lval_(lval) {}

  const token &current() const { return cur_; }

  void advance() {
    if (!ahead_.empty()) {
      cur_ = ahead_.front();
      ahead_.pop_front();
      token_start = cur_.start;
    } else {
      cur_ = read();
    }
  }

  const token &peek(std::size_t n = 0) {
    while (ahead_.size() <= n) {
      const char *saved = token_start;
      ahead_.push_back(read());
      token_start = saved;
    }
    return ahead_[n];
  }

 private:
  token read() {
    *lval_ = Value{};
    token t;
    t.kind = lex_();
    t.value = *lval_;
    t.start = token_start;
    return t;
  }

  int (*lex_)();
  Value *lval_;
  token cur_{};
  std::deque<token> ahead_;
};

// What the Modula-2, Fortran and Pascal parsers share: the current token
// over a look-ahead, the syntax error, and the left-associative binary
// levels, loosest first (Derived::binary_levels of them), whose opcodes
// Derived::opcode_at answers (OP_NULL: none) above Derived::parse_prefix.
template <typename Derived, typename Value>
class lookahead_parser {
 protected:
  using token = typename token_lookahead<Value>::token;

  lookahead_parser(int (*lex)(), Value *lval, void (*parse_error)(const char *))
      : tokens_(lex, lval), parse_error_(parse_error) {}

  void advance() {
    tokens_.advance();
    cur_ = tokens_.current();
  }

  const token &peek(std::size_t n = 0) { return tokens_.peek(n); }

  [[noreturn]] void syntax_error() {
    token_start = cur_.start;
    parse_error_("parse error");
    __builtin_unreachable();
  }

  void expect(int kind) {
    if (cur_.kind != kind)
      syntax_error();
    advance();
  }

  static void write_type_expression(type_node *type) {
    expr_write_opcode(OP_TYPE);
    expr_write_type(type);
    expr_write_opcode(OP_TYPE);
  }

  void parse_binary(int level) {
    Derived &self = static_cast<Derived &>(*this);
    if (level >= Derived::binary_levels) {
      self.parse_prefix();
      return;
    }
    parse_binary(level + 1);
    for (;;) {
      int op = self.opcode_at(level, cur_.kind);
      if (op == OP_NULL)
        return;
      advance();
      parse_binary(level + 1);
      expr_write_opcode(op);
    }
  }

  // The binary levels, then ASSIGN (right-associative) and another
  // assignment.
  void parse_assignment(int assign) {
    parse_binary(0);
    if (cur_.kind == assign) {
      advance();
      expression_nesting guard;
      parse_assignment(assign);
      expr_write_opcode(BINOP_ASSIGN);
    }
  }

  // Assignments separated by ",".
  void parse_comma_list(int assign) {
    parse_assignment(assign);
    while (cur_.kind == ',') {
      advance();
      parse_assignment(assign);
      expr_write_opcode(BINOP_COMMA);
    }
  }

  token_lookahead<Value> tokens_;
  token cur_{};

 private:
  void (*parse_error_)(const char *);
};

// Writers the Modula-2, Fortran and Pascal parsers share (parse-support.cpp).
void parse_write_long(type_node *type, std::int64_t value);
void parse_write_variable(const block *b, symbol *sym);
void parse_widen_innermost(const block *found);
// "No symbol table is loaded.  Use the \"LOAD_COMMAND\" command." or "No
// symbol \"NAME\" in current context.".
[[noreturn]] void parse_no_symbol(const std::string &name, const char *load_command);
// SYM as a variable (widening the innermost block to FOUND when it needs a
// frame), else the minimal symbol NAME, else the error.
void parse_write_name(const std::string &name, symbol *sym, const block *found,
                      const char *load_command);
void parse_write_global(const std::string &name, const char *load_command);
// "(", ")" or "," at the lexer position, C: the character (consumed), or
// END where it ends the expression (a ")" with no "(" open, a "," that ends
// it at the outer level).
int lex_paren_or_comma(int c, int end);
// Skips a "0x" or a "0t"/"0d" prefix of a number at *TEXT; whether the
// digits that follow may be hexadecimal.
bool skip_number_prefix(const char **text);
// The radix of an integer literal: after "0x" 16 and after "0t" or "0d" 10
// (the two characters skipped, when more follow), after a leading "0" 8,
// else the input radix.
int literal_radix(const char **text, int *length);
// Whether the lower-case letter C is a digit in the input radix, for any
// radix the setting holds.
bool letter_is_input_digit(int c);
// VALUE times RADIX plus DIGIT into VALUE; false, VALUE unchanged, when
// that does not fit in 64 bits.
bool append_digit(std::uint64_t &value, unsigned radix, unsigned digit);
// The type of an integer constant the C way: int, long or long long by
// its "l" suffixes and its size, the unsigned one when marked so or when
// the value has that type's sign bit set.
type_node *c_integer_literal_type(std::uint64_t value, int long_count, bool is_unsigned);

// --- Modula-2 ---------------------------------------------------------------------------

extern type_node *builtin_type_m2_integer;
extern type_node *builtin_type_m2_cardinal;
extern type_node *builtin_type_m2_real;
extern type_node *builtin_type_m2_char;
extern type_node *builtin_type_m2_bool;
void m2_emit_char(int c, ui_file_object *stream, int quote);
void m2_printchar(int c, ui_file_object *stream);
void m2_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                 int force_ellipses);
type_node *m2_create_fundamental_type(objfile *owner, int id);
int m2_parse();
[[noreturn]] void m2_parse_error(const char *message);
int m2lex();
int m2_parse_number(int length);
void modula2_register_language();

// --- Fortran ------------------------------------------------------------------------------

inline constexpr int FORTRAN_MAX_DIMENSIONS = 7;
inline constexpr int FORTRAN_BOUND_UNAVAILABLE = -999;
extern type_node *builtin_type_f_void;
extern type_node *builtin_type_f_character;
extern type_node *builtin_type_f_logical_s1;
extern type_node *builtin_type_f_integer_s2;
extern type_node *builtin_type_f_logical_s2;
extern type_node *builtin_type_f_integer;
extern type_node *builtin_type_f_logical;
extern type_node *builtin_type_f_real;
extern type_node *builtin_type_f_real_s8;
extern type_node *builtin_type_f_real_s16;
extern type_node *builtin_type_f_complex_s8;
extern type_node *builtin_type_f_complex_s16;
extern type_node *builtin_type_f_complex_s32;
extern type_node *builtin_type_f_string;
void fortran_emit_char(int c, ui_file_object *stream, int quote);
void fortran_printchar(int c, ui_file_object *stream);
void fortran_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                      int force_ellipses);
type_node *fortran_create_fundamental_type(objfile *owner, int id);
int fortran_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                      ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
void fortran_print_type(type_node *type, const char *name, ui_file_object *stream, int show,
                        int level);
// 1 when fetched, FORTRAN_BOUND_UNAVAILABLE when not.
int fortran_fetch_lower_bound(type_node *array, int *bound);
int fortran_fetch_upper_bound(type_node *array, int *bound);
int fortran_expression_parse();
int fortran_expression_lex();
int fortran_parse_number(const char *text, int length, int parsed_float);
[[noreturn]] void fortran_parse_error(const char *message);
void fortran_register_language();
void fortran_register_common_command();

// --- Pascal -------------------------------------------------------------------------------

extern int pascal_static_members;
void pascal_emit_char(int c, ui_file_object *stream, int quote);
void pascal_printchar(int c, ui_file_object *stream);
void pascal_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                     int force_ellipses);
type_node *pascal_create_fundamental_type(objfile *owner, int id);
// 0 when TYPE is no Pascal string record, else its field count (2 or 3);
// every out parameter may be NULL.
int pascal_is_string_type(type_node *type, int *length_pos, int *length_size, int *string_pos,
                          int *char_size, const char **array_name);
int pascal_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                     ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
int pascal_value_print(value_record *value, ui_file_object *stream, int format, int pretty);
void pascal_print_value_fields(type_node *type, const char *bytes, jorb_vma address,
                               ui_file_object *stream, int format, int recurse, int pretty,
                               type_node **seen_bases, int inside_static_member);
int pascal_type_is_vtable_pointer(type_node *type);
int pascal_type_is_vtable_member(type_node *type);
void pascal_print_type(type_node *type, const char *name, ui_file_object *stream, int show,
                       int level);
void pascal_type_print_varspec_prefix(type_node *type, ui_file_object *stream, int show,
                                      int passed_a_pointer);
void pascal_type_print_varspec_suffix(type_node *type, ui_file_object *stream, int show,
                                      int passed_a_pointer, int demangled_args);
void pascal_type_print_base(type_node *type, ui_file_object *stream, int show, int level);
void pascal_print_func_args(type_node *type, ui_file_object *stream);
void pascal_type_print_derivation(ui_file_object *stream, type_node *type);
void pascal_type_print_method_args(const char *physname, const char *method_name,
                                   ui_file_object *stream);
int pascal_parse();
[[noreturn]] void pascal_parse_error(const char *message);
int pascal_lex();
int pascal_parse_number(const char *text, int length, int parsed_float);
void pascal_print_register_settings();
void pascal_register_language();

// --- Objective-C --------------------------------------------------------------------------

void objc_emit_char(int c, ui_file_object *stream, int quote);
void objc_printchar(int c, ui_file_object *stream);
void objc_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses);
// LENGTH bytes copied to memory the program allocates; a pointer to char.
value_record *text_in_inferior(const char *bytes, int length);
symbol *objc_lookup_struct_type(const char *name, const block *b, int noerr);
// 0 when the program's runtime does not know the name (or there is none).
std::uint32_t objc_class_lookup(const char *name);
std::uint32_t objc_selector_lookup(const char *name);
// Null without a running program.
value_record *objc_make_nsstring(const char *bytes, int length);
// A message expression at *POS, its operands evaluated with EVAL.
value_record *objc_evaluate_message(expr_record *e, int *pos, int mode,
                                    value_record *(*eval)(type_node *, expr_record *, int *, int));
// Method texts ("-[Class sel:]", "sel:"): each cuts TEXT up in place and
// returns the text after the method, or null when TEXT is none.
char *parse_selector(char *text, char **selector);
char *parse_method(char *text, char *type, char **cls, char **category, char **selector);
void find_methods(symtab *table, char type, const char *cls, const char *category,
                  const char *selector, symbol **found, int *total, int *with_symbols);
int objc_expression_parse();
[[noreturn]] void objc_parse_error(const char *message);

// --- Scheme -------------------------------------------------------------------------------

inline constexpr std::int64_t SCM_BOOL_F = 8564;
inline constexpr std::int64_t SCM_BOOL_T = 9076;
extern type_node *scheme_scm_type;
int scm_is_value_type(type_node *type);
// Word INDEX of the cell at X in the program's memory.
std::int64_t scm_cell_word(std::int64_t x, int index);
std::int64_t scm_value_as_long(type_node *type, const void *bytes);
int scm_in_eval_source();
value_record *scm_lookup_in_inferior(const char *name);
value_record *scm_evaluate_text(const char *text, int length);
value_record *scheme_evaluate(type_node *expected, expr_record *e, int *pos, int mode);
void scheme_printchar(int c, ui_file_object *stream);
void scheme_printstr(ui_file_object *stream, const char *bytes, unsigned length, int width,
                     int force_ellipses);
int scheme_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                     ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
int scheme_value_print(value_record *value, ui_file_object *stream, int format, int pretty);
void scm_print_object(std::int64_t x, ui_file_object *stream, int format, int depth);
void scm_print_list(std::int64_t x, ui_file_object *stream, int format, int depth);
void scm_print_unknown(const char *kind, std::int64_t x, ui_file_object *stream);
int scheme_expression_parse();
void scm_read_datum();
void scm_read_list();
std::int64_t scm_parse_number(const char *text, int length, int radix);
std::int64_t scm_parse_integer(const char *text, int length, int radix);
int scm_skip_token(int symbol_mode);
int scm_skip_whitespace();

// --- What the value printers share (valprint-support.cpp) -------------------------------

// BYTES of TYPE in FORMAT, or with none (when DEFAULT_TOO) in the default
// format letter; false when there is no format to print in.
bool print_scalar_if_formatted(const char *bytes, type_node *type, int format, bool default_too,
                               ui_file_object *stream);
// A floating number, in FORMAT when there is one.
void print_float_formatted(const char *bytes, type_node *type, int format, ui_file_object *stream);
// A function: "{TYPE} " and its address, or its bytes in FORMAT.
void print_function_value(const char *bytes, type_node *type, jorb_vma address, int format,
                          ui_file_object *stream);
// "<error type>" or "<incomplete type>".
void print_valueless_type(type_node *type, ui_file_object *stream);
// Whether value_print shows TYPE in front of the value: a pointer or a
// reference, but not an unnamed pointer to plain char (a string).
bool pointer_type_shown(type_node *type);

// Objective-C: the method-name demangler and the method search of linespecs.
char *objc_demangle_name(const char *name);
const char *objc_find_method_impls(symtab *table, block *b, const char *text, symbol **found,
                                   int *total, int *with_symbols);
void objc_register_language();
void scheme_register_language();
