// The Fortran expression parser, its lexer and number reader.  Calls and
// array references look alike, so a(i, j) is written as one undecided
// argument-list element that the evaluator resolves; complex constants are
// written as pairs.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Turns Fortran expression text into a postfix stream of operands and opcodes.
// fortran_expression_parse builds an f_parser, which draws its tokens from fortran_expression_lex;
// the lexer reads at lexer_position, moves it on and leaves the token's value in f_lval. Names go
// through classify_name, which may try fortran_parse_number on them. The parser descends from
// comma lists through the binary levels to prefix, postfix and primary forms, writing operands
// before their operators. Types take a separate path through parse_type, which gathers declarators
// on a type stack. Errors leave through report_error, which does not return.
enum f_token : int {
  F_END = 0,
  F_INT = 257,
  F_FLOAT = 258,
  F_STRING_LITERAL = 259,
  F_BOOLEAN_LITERAL = 260,
  F_NAME = 261,
  F_TYPENAME = 262,
  F_NAME_OR_INT = 263,
  F_SIZEOF = 264,
  F_ERROR = 265,
  F_INT_KEYWORD = 266,
  F_INT_S2_KEYWORD = 267,
  F_LOGICAL_S1_KEYWORD = 268,
  F_LOGICAL_S2_KEYWORD = 269,
  F_LOGICAL_KEYWORD = 270,
  F_REAL_KEYWORD = 271,
  F_REAL_S8_KEYWORD = 272,
  F_REAL_S16_KEYWORD = 273,
  F_COMPLEX_S8_KEYWORD = 274,
  F_COMPLEX_S16_KEYWORD = 275,
  F_COMPLEX_S32_KEYWORD = 276,
  F_BOOL_AND = 277,
  F_BOOL_OR = 278,
  F_BOOL_NOT = 279,
  F_CHARACTER = 280,
  F_VARIABLE = 281,
  F_EQUAL = 284,
  F_NOTEQUAL = 285,
  F_LESSTHAN = 286,
  F_GREATERTHAN = 287,
  F_LEQ = 288,
  F_GEQ = 289,
};

// Value of one token. Which fields count depends on the token kind: integer for logical constants,
// integer and type for integer constants, floating for real ones, text for strings, type for
// F_TYPENAME, and text, sym and found for F_NAME.
struct f_value {
  std::int64_t integer = 0;
  type_node *type = nullptr;
  long double floating = 0;
  std::string text;
  symbol *sym = nullptr;
  const block *found = nullptr;
};

// Shared by the lexer, classify_name and fortran_parse_number, and handed to the parser by
// address. The lexer does not clear it between tokens, so a field that the current kind does not
// set may still hold an earlier token's value.
f_value f_lval;

const struct {
  const char *text;
  int token;
  int value;
} boolean_literals[] = {
    {".true.", F_BOOLEAN_LITERAL, 1},
    {".TRUE.", F_BOOLEAN_LITERAL, 1},
    {".false.", F_BOOLEAN_LITERAL, 0},
    {".FALSE.", F_BOOLEAN_LITERAL, 0},
};

// The closing dot is part of the spelling, so .eq. cannot match the start of .eqv. and the order
// of entries does not matter. The comparison is exact, hence one entry for lower and one for upper
// case.
const struct {
  const char *text;
  int token;
} dot_operators[] = {
    {".and.", F_BOOL_AND},   {".AND.", F_BOOL_AND},   {".or.", F_BOOL_OR},     {".OR.", F_BOOL_OR},
    {".not.", F_BOOL_NOT},   {".NOT.", F_BOOL_NOT},   {".eq.", F_EQUAL},       {".EQ.", F_EQUAL},
    {".eqv.", F_EQUAL},      {".EQV.", F_EQUAL},      {".neqv.", F_NOTEQUAL},  {".NEQV.", F_NOTEQUAL},
    {".ne.", F_NOTEQUAL},    {".NE.", F_NOTEQUAL},    {".le.", F_LEQ},         {".LE.", F_LEQ},
    {".ge.", F_GEQ},         {".GE.", F_GEQ},         {".gt.", F_GREATERTHAN}, {".GT.", F_GREATERTHAN},
    {".lt.", F_LESSTHAN},    {".LT.", F_LESSTHAN},
};

// The lexer compares as many characters as the entry has and takes the first match, so a longer
// spelling must stand before its own prefix: integer_2 before integer, complex_16 before complex.
const struct {
  const char *text;
  int token;
} keywords[] = {
    {"complex_16", F_COMPLEX_S16_KEYWORD}, {"complex_32", F_COMPLEX_S32_KEYWORD},
    {"character", F_CHARACTER},            {"integer_2", F_INT_S2_KEYWORD},
    {"logical_1", F_LOGICAL_S1_KEYWORD},   {"logical_2", F_LOGICAL_S2_KEYWORD},
    {"complex_8", F_COMPLEX_S8_KEYWORD},   {"integer", F_INT_KEYWORD},
    {"logical", F_LOGICAL_KEYWORD},        {"real_16", F_REAL_S16_KEYWORD},
    {"complex", F_COMPLEX_S8_KEYWORD},     {"sizeof", F_SIZEOF},
    {"real_8", F_REAL_S8_KEYWORD},         {"real", F_REAL_KEYWORD},
};

bool name_char(int c) { return std::isalnum(c) || c == '_' || c == '$'; }

// Decides what a name is, in order: a typedef symbol, a primitive type of the language, an integer
// in the current input radix, and otherwise a plain name. A primitive type name wins even when a
// variable of that name was found. An unknown name still comes back as F_NAME, with sym null.
int classify_name(const std::string &name) {
  f_lval.text = name;
  symbol *sym = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_VAR, nullptr,
                                     nullptr);
  f_lval.sym = sym;
  f_lval.found = lookup_found_block;
  if (sym != nullptr && sym->addr_class == LOC_TYPEDEF) {
    f_lval.type = sym->type;
    return F_TYPENAME;
  }
  if (type_node *primitive = language_primitive_type(name.c_str())) {
    f_lval.type = primitive;
    return F_TYPENAME;
  }
  // A known symbol wins over a number. With an input radix of 16 and no symbol called ff, the name
  // can be read as 15 * 16 + 15 = 255 and comes back as F_NAME_OR_INT.
  if (sym == nullptr) {
    int c = std::tolower(static_cast<unsigned char>(name[0]));
    bool digit = (c >= '0' && c <= '9' && c - '0' < int(input_radix)) ||
                 letter_is_input_digit(c);
    // The number reader writes its result into f_lval, so the name's fields are kept aside and
    // only integer and type are taken over when it succeeds.
    f_value saved = f_lval;
    if (digit && fortran_parse_number(name.c_str(), int(name.size()), 0) == F_INT) {
      saved.integer = f_lval.integer;
      saved.type = f_lval.type;
      f_lval = saved;
      return F_NAME_OR_INT;
    }
    f_lval = saved;
  }
  return F_NAME;
}

}  // namespace

// Reads length characters, which need not be followed by a terminator. Returns F_FLOAT or F_INT
// with the value in f_lval, or F_ERROR with f_lval untouched; it is left to the caller whether
// F_ERROR is a user error (the lexer) or just means "not a number" (classify_name).
int fortran_parse_number(const char *text, int length, int parsed_float) {
  if (parsed_float) {
    std::string copy(text, std::size_t(length));
    // strtold does not know the Fortran exponent letter d, so 1.5d3 is handed over as 1.5e3 and
    // gives 1500.
    for (char &c : copy)
      if (c == 'd' || c == 'D')
        c = 'e';
    f_lval.floating = std::strtold(copy.c_str(), nullptr);
    return F_FLOAT;
  }
  const char *p = text;
  int n = length;
  // Takes both addresses so that p and n can be moved past a radix prefix; the loop below sees
  // what is left.
  int radix = literal_radix(&p, &n);
  std::uint64_t value = 0, previous = 0;
  bool is_long = false, is_unsigned = false;
  for (int i = 0; i < n; i++) {
    int c = std::tolower(static_cast<unsigned char>(p[i]));
    // A suffix counts only as the very last character, so one letter is accepted: 10l is long and
    // 10u unsigned, while in 10ul the u is taken as a digit and refused.
    if (i == n - 1 && c == 'l') {
      is_long = true;
      continue;
    }
    if (i == n - 1 && c == 'u') {
      is_unsigned = true;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 10;
    else
      return F_ERROR;
    // Letters stand for 10 and up, so this also refuses them in decimal: in 12ab the a is 10,
    // which is not below radix 10.
    if (digit >= radix)
      return F_ERROR;
    previous = value;
    value = value * std::uint64_t(radix) + std::uint64_t(digit);
    // A value that fails to grow has wrapped around 64 bits. The test against zero lets leading
    // zeros through, where value and previous are both 0.
    if (value <= previous && value != 0) {
      is_unsigned = true;
      if (range_checking != 0)
        range_check_violation(_("Overflow on numeric constant."));
    }
  }
  int int_bits = brixarch_int_bit(current_brixarch);
  int long_bits = brixarch_long_bit(current_brixarch);
  int bits;
  type_node *signed_type, *unsigned_type;
  // Shifting a 64-bit value by 64 or more is undefined, so wide ints are settled before the shift.
  bool fits_int = int_bits >= 64 || (value >> int_bits) == 0;
  if (is_long || (int_bits != long_bits && !fits_int)) {
    bits = long_bits;
    signed_type = builtin_type_long;
    unsigned_type = builtin_type_unsigned_long;
  } else {
    bits = int_bits;
    signed_type = builtin_type_int;
    unsigned_type = builtin_type_unsigned_int;
  }
  // The top bit of the chosen width selects the unsigned type. With 32-bit int and 64-bit long,
  // 2147483647 is int, 3000000000 still fits 32 bits but has bit 31 set and becomes unsigned int,
  // and 5000000000 becomes long.
  std::uint64_t high_bit = bits >= 64 ? std::uint64_t(1) << 63 : std::uint64_t(1) << (bits - 1);
  f_lval.integer = std::int64_t(value);
  f_lval.type = is_unsigned || (value & high_bit) != 0 ? unsigned_type : signed_type;
  return F_INT;
}

// Returns the next token and moves lexer_position past it. The end of the text and the word if
// both give F_END without moving, so the position still points at them afterwards.
int fortran_expression_lex() {
  for (;;) {
    // Set again on each turn, so after blanks are skipped it marks the token itself, which is
    // where fortran_parse_error points.
    token_start = lexer_position;
    const char *p = lexer_position;
    // Tried before numbers and punctuation, since both can also begin with a dot. A dot that
    // starts none of these words falls through, so .5 is still read as a number.
    if (*p == '.') {
      for (const auto &b : boolean_literals)
        if (std::strncmp(p, b.text, std::strlen(b.text)) == 0) {
          lexer_position += std::strlen(b.text);
          f_lval.integer = b.value;
          return b.token;
        }
      for (const auto &d : dot_operators)
        if (std::strncmp(p, d.text, std::strlen(d.text)) == 0) {
          lexer_position += std::strlen(d.text);
          return d.token;
        }
    }
    int c = static_cast<unsigned char>(*p);
    switch (c) {
      case 0:
        return F_END;
      case ' ':
      case '\t':
      case '\n':
        lexer_position++;
        continue;
      case '\'': {
        std::string text;
        const char *q = p + 1;
        bool closed = false;
        while (*q != 0) {
          if (*q == '\'') {
            // A doubled quote stands for one quote inside the string: 'it''s' yields it's.
            if (q[1] == '\'') {
              text += '\'';
              q += 2;
              continue;
            }
            closed = true;
            break;
          }
          text += *q++;
        }
        if (!closed || text.empty())
          report_error(_("Invalid character '%c' in expression."), c);
        // Steps over the closing quote. An unclosed string has already left through report_error;
        // otherwise this would move past the terminating zero.
        lexer_position = q + 1;
        f_lval.text = text;
        return F_STRING_LITERAL;
      }
      case '(':
      case ')':
      case ',':
        return lex_paren_or_comma(c, F_END);
      default:
        break;
    }
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
      const char *q = p;
      bool hex = skip_number_prefix(&q), got_dot = false, got_e = false;
      // Finds the end of the number; fortran_parse_number judges its digits. Any run of letters
      // and digits is taken, so 12ab is reported whole as one invalid number.
      for (;; q++) {
        int d = static_cast<unsigned char>(*q);
        bool exponent_letter = d == 'e' || d == 'E' || d == 'd' || d == 'D';
        if (!hex && !got_e && exponent_letter) {
          // Setting got_dot as well means no decimal point is accepted after the exponent: 1e5.2
          // stops after 1e5. In a hex number e and d remain digits.
          got_dot = got_e = true;
        } else if (!hex && !got_dot && d == '.') {
          got_dot = true;
        } else if (got_e && (q[-1] == 'e' || q[-1] == 'E' || q[-1] == 'd' || q[-1] == 'D') &&
                   (d == '-' || d == '+')) {
          // A sign belongs to the number only directly after the exponent letter: 1d-3 is one
          // token, while 1-3 ends at the minus.
          continue;
        } else if (!std::isalnum(d)) {
          break;
        }
      }
      int length = int(q - p);
      int token = fortran_parse_number(p, length, got_dot || got_e);
      if (token == F_ERROR) {
        std::string text(p, std::size_t(length));
        report_error(_("Invalid number \"%s\"."), text.c_str());
      }
      lexer_position = q;
      return token;
    }
    if (std::isalpha(c) || c == '_' || c == '$') {
      const char *q = p;
      while (name_char(static_cast<unsigned char>(*q)))
        q++;
      std::string name(p, std::size_t(q - p));
      // Ends the expression before a trailing condition. It comes before lexer_position is moved,
      // so the caller can go on reading from the if.
      if (name == "if")
        return F_END;
      lexer_position = q;
      for (const auto &k : keywords)
        if (name.compare(0, std::strlen(k.text), k.text) == 0)
          return k.token;
      if (name[0] == '$') {
        // Written to the expression while lexing, so parse_primary has nothing to do for
        // F_VARIABLE but step past it.
        expr_write_dollar_variable(name.c_str(), int(name.size()));
        return F_VARIABLE;
      }
      return classify_name(name);
    }
    if (c < 32 || c > 126 || c == '"' || c == '#' || c == ';' || c == '\\' || c == '`' ||
        !std::ispunct(c))
      report_error(_("Invalid character '%c' in expression."), c);
    // Other punctuation is returned as its own character code. These codes lie below 257, where
    // the named tokens start, so the two cannot collide.
    lexer_position++;
    return c;
  }
}

// Moves back to the start of the last token read, so the message quotes the text from that token
// on. A null message is replaced by the word error.
[[noreturn]] void fortran_parse_error(const char *message) {
  if (token_start != nullptr)
    lexer_position = token_start;
  report_error(_("A %s in expression, near `%s'."), message != nullptr ? message : "error",
               lexer_position);
}

namespace {


// The kinds that parse_typebase accepts. They decide between a type and an expression at the start
// of the input, after an opening parenthesis and after sizeof, so a new type token has to be added
// in both places.
bool is_type_keyword(int kind) {
  switch (kind) {
    case F_TYPENAME: case F_INT_KEYWORD: case F_INT_S2_KEYWORD: case F_CHARACTER:
    case F_LOGICAL_KEYWORD: case F_LOGICAL_S2_KEYWORD: case F_LOGICAL_S1_KEYWORD:
    case F_REAL_KEYWORD: case F_REAL_S8_KEYWORD: case F_REAL_S16_KEYWORD:
    case F_COMPLEX_S8_KEYWORD: case F_COMPLEX_S16_KEYWORD: case F_COMPLEX_S32_KEYWORD:
      return true;
    default:
      return false;
  }
}

class f_parser : lookahead_parser<f_parser, f_value> {
 public:
  f_parser() : lookahead_parser(fortran_expression_lex, &f_lval, fortran_parse_error) {}

  int parse() {
    advance();
    // A leading type keyword is read as a type only if the rest of the tokens could be a
    // declarator; parse_primary has no case for a type keyword.
    if (is_type_keyword(cur_.kind) && type_alone())
      write_type_expression(parse_type());
    else
      parse_comma();
    // Parsing may stop early at a token it cannot use; anything left before F_END is an error.
    if (cur_.kind != F_END)
      syntax_error();
    return 0;
  }

 private:
  friend class lookahead_parser<f_parser, f_value>;
  // Must match the number of levels in opcode_at, 0 to 9.
  static constexpr int binary_levels = 10;

  // A type followed only by declarator tokens to the end.
  bool type_alone() {
    // peek(0) is the token after cur_. For integer * the scan meets F_END and answers yes; for
    // real (3) it meets F_INT and answers no.
    for (std::size_t i = 0;; i++) {
      int k = peek(i).kind;
      if (k == F_END)
        return true;
      if (k != '*' && k != '&' && k != '(' && k != ')' && !is_type_keyword(k) && k != ',')
        return false;
    }
  }


  type_node *parse_typebase() {
    type_node *t;
    switch (cur_.kind) {
      case F_TYPENAME: t = cur_.value.type; break;
      case F_INT_KEYWORD: t = builtin_type_f_integer; break;
      case F_INT_S2_KEYWORD: t = builtin_type_f_integer_s2; break;
      case F_CHARACTER: t = builtin_type_f_character; break;
      case F_LOGICAL_KEYWORD: t = builtin_type_f_logical; break;
      case F_LOGICAL_S2_KEYWORD: t = builtin_type_f_logical_s2; break;
      case F_LOGICAL_S1_KEYWORD: t = builtin_type_f_logical_s1; break;
      case F_REAL_KEYWORD: t = builtin_type_f_real; break;
      case F_REAL_S8_KEYWORD: t = builtin_type_f_real_s8; break;
      case F_REAL_S16_KEYWORD: t = builtin_type_f_real_s16; break;
      case F_COMPLEX_S8_KEYWORD: t = builtin_type_f_complex_s8; break;
      case F_COMPLEX_S16_KEYWORD: t = builtin_type_f_complex_s16; break;
      case F_COMPLEX_S32_KEYWORD: t = builtin_type_f_complex_s32; break;
      default: syntax_error();
    }
    advance();
    return t;
  }

  // abs_decl: "*" [abs_decl] | "&" [abs_decl] | direct_abs_decl.
  void parse_abs_decl() {
    expression_nesting guard;
    if (cur_.kind == '*' || cur_.kind == '&') {
      int op = cur_.kind == '*' ? tp_pointer : tp_reference;
      advance();
      // The inner declarator is read first and this operator pushed after it, so *& pushes
      // tp_reference and then tp_pointer.
      if (cur_.kind == '*' || cur_.kind == '&' || cur_.kind == '(')
        parse_abs_decl();
      type_stack_push_op(op);
      return;
    }
    if (cur_.kind == '(') {
      // A parenthesis groups a declarator when * or & follows, and otherwise opens a parameter
      // list. (*)(integer) takes both paths, pushing tp_pointer and then tp_function.
      if (peek().kind == '*' || peek().kind == '&') {
        advance();
        parse_abs_decl();
        expect(')');
      }
      while (cur_.kind == '(') {
        advance();
        // The parameter types are read and dropped.
        while (cur_.kind != ')') {
          if (!is_type_keyword(cur_.kind))
            syntax_error();
          parse_type();
          if (cur_.kind == ',')
            advance();
        }
        advance();
        type_stack_push_op(tp_function);
      }
    }
  }

  type_node *parse_type() {
    type_node *base = parse_typebase();
    // Parameter types come through here while an outer declarator is still being gathered, so the
    // stack is saved and put back on both the normal and the throwing path.
    void *saved = type_stack_save();
    type_node *t;
    try {
      if (cur_.kind == '*' || cur_.kind == '&' || (cur_.kind == '(' && peek().kind != F_END))
        parse_abs_decl();
      t = type_stack_apply(base);
    } catch (...) {
      type_stack_restore(saved);
      throw;
    }
    type_stack_restore(saved);
    return t;
  }

  void parse_comma() { parse_comma_list('='); }
  void parse_assign() { parse_assignment('='); }

  // Levels from loosest: .OR., .AND., |, ^, &, equality, order, @, + -, * / %.
  static int opcode_at(int level, int kind) {
    // OP_NULL means the token is no operator of this level. A higher level binds tighter: in a + b
    // * c the * is found at 9 and the + at 8, so the product is formed first.
    switch (level) {
      case 0: return kind == F_BOOL_OR ? BINOP_LOGICAL_OR : OP_NULL;
      case 1: return kind == F_BOOL_AND ? BINOP_LOGICAL_AND : OP_NULL;
      case 2: return kind == '|' ? BINOP_BITWISE_IOR : OP_NULL;
      case 3: return kind == '^' ? BINOP_BITWISE_XOR : OP_NULL;
      case 4: return kind == '&' ? BINOP_BITWISE_AND : OP_NULL;
      case 5: return kind == F_EQUAL ? BINOP_EQUAL : kind == F_NOTEQUAL ? BINOP_NOTEQUAL : OP_NULL;
      case 6:
        return kind == F_LESSTHAN      ? BINOP_LESS
               : kind == F_LEQ         ? BINOP_LEQ
               : kind == F_GREATERTHAN ? BINOP_GTR
               : kind == F_GEQ         ? BINOP_GEQ
                                       : OP_NULL;
      case 7: return kind == '@' ? BINOP_REPEAT : OP_NULL;
      case 8: return kind == '+' ? BINOP_ADD : kind == '-' ? BINOP_SUB : OP_NULL;
      case 9:
        return kind == '*' ? BINOP_MUL : kind == '/' ? BINOP_DIV : kind == '%' ? BINOP_REM : OP_NULL;
      default: return OP_NULL;
    }
  }

  void parse_prefix() {
    // Every nesting passes here.
    expression_nesting guard;
    int op = OP_NULL;
    switch (cur_.kind) {
      case '*': op = UNOP_IND; break;
      case '&': op = UNOP_ADDR; break;
      case '-': op = UNOP_NEG; break;
      case F_BOOL_NOT: op = UNOP_LOGICAL_NOT; break;
      case '~': op = UNOP_COMPLEMENT; break;
      case F_SIZEOF:
        // sizeof of a type is known at once and is written as an integer constant, with typedefs
        // resolved to get the length. For an expression UNOP_SIZEOF is written after the operand.
        if (peek().kind == '(' && is_type_keyword(peek(1).kind)) {
          advance();
          advance();
          type_node *t = parse_type();
          expect(')');
          parse_write_long(builtin_type_f_integer, std::int64_t(type_resolve_typedef(t)->length));
          parse_call_suffix();
          return;
        }
        op = UNOP_SIZEOF;
        break;
      default:
        parse_postfix();
        return;
    }
    advance();
    // The operand is another prefix form, so -a * b negates a before multiplying. Its code is
    // written first and the opcode after it.
    parse_prefix();
    expr_write_opcode(op);
  }

  void parse_call_suffix() {
    while (cur_.kind == '(') {
      advance();
      // Nested calls share arglist_count, so each arglist_begin needs its arglist_end: in a(b(1),
      // 2) the inner list is counted while the outer one is open.
      arglist_begin();
      if (cur_.kind != ')') {
        arglist_count = 1;
        parse_assign();
        // A range such as 2:5 writes both bounds and counts as two; further arguments add to that.
        if (cur_.kind == ':') {
          advance();
          parse_assign();
          arglist_count = 2;
        }
        while (cur_.kind == ',') {
          advance();
          arglist_count++;
          parse_assign();
        }
      }
      expect(')');
      int count = arglist_end();
      // The opcode stands on both sides of the count. For a(i, j) the stream is a, i, j, then the
      // opcode, 2 and the opcode.
      expr_write_opcode(OP_FORTRAN_CALL_OR_INDEX);
      expr_write_integer(count);
      expr_write_opcode(OP_FORTRAN_CALL_OR_INDEX);
    }
  }

  void parse_postfix() {
    parse_primary();
    parse_call_suffix();
  }

  void parse_primary() {
    switch (cur_.kind) {
      case '(': {
        if (is_type_keyword(peek().kind)) {
          advance();
          type_node *t = parse_type();
          expect(')');
          // The cast takes a prefix form, so (real) a * b casts a alone. The operand is written
          // before the cast and its type.
          parse_prefix();
          expr_write_opcode(UNOP_CAST);
          expr_write_type(t);
          expr_write_opcode(UNOP_CAST);
          return;
        }
        advance();
        // Not parse_comma, because the comma here separates the two parts of a complex constant:
        // (1.0, 2.0) writes both numbers and then OP_COMPLEX_PAIR.
        parse_assign();
        if (cur_.kind == ',') {
          advance();
          parse_assign();
          expect(')');
          expr_write_opcode(OP_COMPLEX_PAIR);
          return;
        }
        expect(')');
        return;
      }
      case F_INT:
        parse_write_long(cur_.value.type, cur_.value.integer);
        advance();
        return;
      // The lexer gives this kind only when no symbol has the name, so it is written as a constant
      // like F_INT.
      case F_NAME_OR_INT:
        parse_write_long(cur_.value.type, cur_.value.integer);
        advance();
        return;
      case F_FLOAT:
        // Real constants are written as real*8, whichever exponent letter they had.
        expr_write_opcode(OP_DOUBLE);
        expr_write_type(builtin_type_f_real_s8);
        expr_write_floating(cur_.value.floating);
        expr_write_opcode(OP_DOUBLE);
        advance();
        return;
      case F_BOOLEAN_LITERAL:
        expr_write_opcode(OP_BOOL);
        expr_write_integer(cur_.value.integer);
        expr_write_opcode(OP_BOOL);
        advance();
        return;
      case F_STRING_LITERAL: {
        // Copied out because advance replaces cur_; the other constants are written before
        // advancing instead.
        std::string text = cur_.value.text;
        advance();
        expr_write_opcode(OP_STRING);
        expr_write_string(text.c_str(), int(text.size()));
        expr_write_opcode(OP_STRING);
        return;
      }
      case F_VARIABLE:
        advance();
        return;
      case F_NAME:
        parse_write_name(cur_.value.text, cur_.value.sym, cur_.value.found, "file");
        advance();
        return;
      default:
        syntax_error();
    }
  }
};

}  // namespace

// Returns 0 on success; a failure leaves through report_error and does not come back here.
int fortran_expression_parse() {
  f_parser parser;
  return parser.parse();
}
