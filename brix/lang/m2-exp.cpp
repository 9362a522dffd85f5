// The Modula-2 expression parser and its lexer and number reader.  The
// parser descends by precedence and writes the elements in the order the
// reductions of the Modula-2 grammar write them.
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

// Turns the text at lexer_position into a postfix expression for Modula-2. m2_parse runs a
// recursive-descent parser that pulls tokens from m2lex through a look-ahead queue and writes
// operands before their operators with the expr_write calls. m2lex leaves a token's value in the
// global m2_lval, from which the queue copies it; names are sorted into files, functions, types
// and variables by symbol lookup while lexing. number_sign runs the other way, from parser to
// lexer, and decides whether a literal is signed. Convenience variables are written by the lexer
// itself, so look-ahead must not run past unwritten operands. Errors leave through report_error.
enum m2_token : int {
  T_END = 0,
  T_INT = 256,
  T_UINT,
  T_CHAR,
  T_FLOAT,
  T_STRING,
  T_NAME,
  T_BLOCKNAME,
  T_TYPENAME,
  T_INTERNAL_VAR,
  T_TRUE,
  T_FALSE,
  T_ERROR,
  T_SIZE,
  T_CAP,
  T_ORD,
  T_HIGH,
  T_ABS,
  T_MIN_FUNC,
  T_MAX_FUNC,
  T_FLOAT_FUNC,
  T_VAL,
  T_CHR,
  T_ODD,
  T_TRUNC,
  T_INC,
  T_DEC,
  T_INCL,
  T_EXCL,
  T_IN,
  T_OROR,
  T_LOGICAL_AND,
  T_DIV,
  T_MOD,
  T_NOT,
  T_ASSIGN,
  T_LEQ,
  T_GEQ,
  T_NOTEQUAL,
  T_COLONCOLON,
  T_DOT,
};

// Which members count depends on the token kind. The look-ahead resets the whole record before
// each call of the lexer, so a member the lexer does not set reads as zero, null or empty and not
// as the previous token's value.
struct m2_value {
  std::int64_t integer = 0;
  double floating = 0;
  symbol *sym = nullptr;
  const block *found = nullptr;
  type_node *type = nullptr;
  std::string text;
};

// -1 while the operand of a unary minus is read: numbers there are signed.
int number_sign = 1;
// The lexer's output slot, overwritten by each token read, look-ahead included. The parser must
// use its own copy in cur_.value, which belongs to the current token.
m2_value m2_lval;

// Tried before single characters, so that "<=" is one token and not '<' followed by '='.
const struct {
  const char *text;
  int token;
} two_char_operators[] = {
    {"<>", T_NOTEQUAL}, {":=", T_ASSIGN}, {"<=", T_LEQ}, {">=", T_GEQ}, {"::", T_COLONCOLON},
};

// Matched exactly and in upper case, before any symbol lookup: a program symbol called MAX is
// hidden by the builtin, while "max" is an ordinary name.
const struct {
  const char *text;
  int token;
} keywords[] = {
    {"OR", T_OROR},     {"IN", T_IN},       {"AND", T_LOGICAL_AND}, {"ABS", T_ABS},
    {"CHR", T_CHR},     {"DEC", T_DEC},     {"NOT", T_NOT},         {"DIV", T_DIV},
    {"INC", T_INC},     {"MAX", T_MAX_FUNC}, {"MIN", T_MIN_FUNC},   {"MOD", T_MOD},
    {"ODD", T_ODD},     {"CAP", T_CAP},     {"ORD", T_ORD},         {"VAL", T_VAL},
    {"EXCL", T_EXCL},   {"HIGH", T_HIGH},   {"INCL", T_INCL},       {"SIZE", T_SIZE},
    {"FLOAT", T_FLOAT_FUNC}, {"TRUNC", T_TRUNC},
};

bool name_start(int c) { return std::isalpha(c) || c == '_' || c == '$'; }
// Also false for the terminating zero, which is what stops the name scan in m2lex at the end of
// the text. Callers pass an unsigned char value, as the ctype functions require.
bool name_char(int c) { return std::isalnum(c) || c == '_' || c == '$'; }

// Decides what a name stands for, in the order source file, function, type, other symbol. The
// kinds matter to the parser: a T_BLOCKNAME may open a "::" scope, and a T_TYPENAME a cast.
int classify_name(const std::string &name) {
  if (psymtab_find_by_filename(name.c_str()) != nullptr) {
    // A null symbol is how parse_primary tells a file from a function, as both come back as
    // T_BLOCKNAME.
    m2_lval.sym = nullptr;
    return T_BLOCKNAME;
  }
  symbol *sym = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_VAR, nullptr,
                                     nullptr);
  m2_lval.sym = sym;
  // Copied right after the lookup that set it, so that the block belongs to this name and travels
  // with the token.
  m2_lval.found = lookup_found_block;
  if (sym != nullptr && sym->addr_class == LOC_BLOCK)
    return T_BLOCKNAME;
  // Asked with 1 as the last argument because finding no type is normal here; the name is then
  // tried as a variable. A type wins over a variable of the same name, but not over a function,
  // which was tested above.
  if (type_node *t = type_find_by_name(name.c_str(), const_cast<block *>(expression_context_block), 1)) {
    m2_lval.type = t;
    return T_TYPENAME;
  }
  if (sym != nullptr) {
    switch (sym->addr_class) {
      case LOC_TYPEDEF:
        return T_TYPENAME;
      case LOC_UNDEFINED:
        report_error(_("internal:  Undefined class in m2lex()"));
      case LOC_LABEL:
      case LOC_UNRESOLVED:
        report_error(_("internal:  Unforseen case in m2lex()"));
      case LOC_STATIC:
      case LOC_REGISTER:
      case LOC_ARG:
      case LOC_REF_ARG:
      case LOC_REGPARM:
      case LOC_REGPARM_ADDR:
      case LOC_LOCAL:
      case LOC_LOCAL_ARG:
      case LOC_BASEREG:
      case LOC_BASEREG_ARG:
      case LOC_CONST:
      case LOC_CONST_BYTES:
      case LOC_OPTIMIZED_OUT:
      case LOC_COMPUTED:
      case LOC_COMPUTED_ARG:
      case LOC_INDIRECT:
        return T_NAME;
      default:
        report_error(_("unhandled token in m2lex()"));
    }
  }
  if (name.compare(0, 4, "TRUE") == 0) {
    m2_lval.integer = 1;
    return T_TRUE;
  }
  if (name.compare(0, 5, "FALSE") == 0) {
    m2_lval.integer = 0;
    return T_FALSE;
  }
  // An unknown name is no error yet, and its symbol stays null. After a "." it may be a field
  // name; as an operand it goes to parse_write_name, which tries the minimal symbols before it
  // complains.
  return T_NAME;
}

}  // namespace

// Reads the LENGTH characters at lexer_position as one literal. On success it steps over them and
// sets m2_lval; on T_ERROR the position stays put and m2lex reports the text. A suffix overrides
// the input radix: "0FFH" is 255, "17B" is octal 15, and "17C" is the character with code 15.
int m2_parse_number(int length) {
  const char *p = lexer_position;
  int radix = int(input_radix);
  bool is_char = false;
  int digits = length;
  char last = length > 0 ? p[length - 1] : 0;
  if (last == 'H') {
    radix = 16;
    digits--;
  } else if (last == 'B' || last == 'C') {
    radix = 8;
    is_char = last == 'C';
    digits--;
  }
  std::string text(p, std::size_t(digits));
  // The radix test comes after the suffix test, so a fraction is refused both with a radix suffix
  // and when the input radix is not 10.
  if (text.find('.') != std::string::npos) {
    if (radix != 10)
      report_error(_("Floating point numbers must be base 10."));
    m2_lval.floating = std::atof(text.c_str());
    lexer_position += length;
    return T_FLOAT;
  }
  if (radix == 10)
    for (char c : text)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        report_error(_("Invalid digit '%c' in number."), c);
  // The minus itself is not applied here. For "-5" the value stays 5 and merely becomes a T_INT;
  // parse_prefix writes the negation afterwards.
  bool is_signed = number_sign == -1;
  std::uint64_t n = 0;
  for (char c : text) {
    std::uint64_t previous = n;
    n *= std::uint64_t(radix);
    int digit;
    if (radix == 8 && (c == '8' || c == '9'))
      report_error(_("Invalid digit '%c' in octal number."), c);
    if (std::isdigit(static_cast<unsigned char>(c)))
      digit = c - '0';
    else if (radix == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return T_ERROR;
    // Catches digits too large for other input radixes, such as 3 when the radix is 2.
    if (digit >= radix)
      return T_ERROR;
    n += std::uint64_t(digit);
    // The value should grow with each digit, so one that did not has overflowed. Unsigned literals
    // are compared in their low 32 bits: at the last digit of 4294967296 the low word drops from
    // 429496729 to 0. Signed ones are compared negated and must keep falling, as from -1 to -12.
    // With a previous value of 0 there is nothing to compare.
    if (range_checking != 0 && previous != 0 && digit != 0) {
      // Negated as the unsigned words they are: -(2^63) has no signed form.
      bool overflow = is_signed ? std::int64_t(0 - n) >= std::int64_t(0 - previous)
                                : (n & 0xffffffffu) <= (previous & 0xffffffffu);
      if (overflow)
        range_check_violation(_("Overflow on numeric constant."));
    }
  }
  lexer_position += length;
  m2_lval.integer = std::int64_t(n);
  if (is_char)
    return T_CHAR;
  return is_signed ? T_INT : T_UINT;
}

// Returns the next token kind, leaving its value in m2_lval and lexer_position just behind it.
// T_END comes at the end of the text, at a word "if", and where lex_paren_or_comma says the
// expression stops.
int m2lex() {
  for (;;) {
    // Set again on each pass, so that after skipped blanks it marks the token itself; error
    // messages quote the text from here.
    token_start = lexer_position;
    const char *p = lexer_position;
    for (const auto &op : two_char_operators)
      if (p[0] == op.text[0] && p[1] == op.text[1]) {
        lexer_position += 2;
        return op.token;
      }
    char c = *p;
    switch (c) {
      case 0:
        return T_END;
      case ' ':
      case '\t':
      case '\n':
        lexer_position++;
        continue;
      case '(':
      case ')':
      case ',':
        return lex_paren_or_comma(c, T_END);
      case '.':
        // ".5" is a number and goes on to the digit scan below; any other dot selects a field.
        if (std::isdigit(static_cast<unsigned char>(p[1])))
          break;
        lexer_position++;
        return T_DOT;
      case '#': case '&': case '*': case '+': case '-': case '/': case '<': case '=': case '>':
      case '@': case '[': case ']': case '^': case '{': case '}': case '~':
        lexer_position++;
        return c;
      case '\'':
      case '"': {
        const char *q = p + 1;
        for (; *q != c; q++) {
          // The end of the text is tested here and again after a backslash, so the scan cannot run
          // past the terminating zero.
          if (*q == 0)
            report_error(_("Unterminated string or character constant."));
          // A backslash takes the next character with it, so an escaped quote does not close the
          // string.
          if (*q == '\\') {
            q++;
            if (std::isdigit(static_cast<unsigned char>(*q))) {
              int n = 0;
              while (n < 3 && std::isdigit(static_cast<unsigned char>(q[1])))
                q++, n++;
            } else if (*q == 0) {
              report_error(_("Unterminated string or character constant."));
            }
          }
        }
        std::string text(p + 1, std::size_t(q - p - 1));
        lexer_position = q + 1;
        // One character between quotes is a T_CHAR whichever quote is used: "A" and 'A' both give
        // 65. The cast keeps bytes above 127 positive. An empty string stays a T_STRING.
        if (text.size() == 1) {
          m2_lval.integer = static_cast<unsigned char>(text[0]);
          return T_CHAR;
        }
        m2_lval.text = text;
        return T_STRING;
      }
      default:
        break;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
      const char *q = p;
      bool got_dot = false;
      for (;; q++) {
        // Takes in hexadecimal digits and suffixes whatever the radix; m2_parse_number judges them
        // once the last character is known. "12A" in radix 10 is thus refused as one bad number
        // and not split into 12 and a name.
        if (std::isdigit(static_cast<unsigned char>(*q)) || (*q >= 'A' && *q <= 'F') || *q == 'H')
          continue;
        if (*q == '.' && !got_dot) {
          got_dot = true;
          continue;
        }
        // A lower-case exponent counts only after a dot, and its sign belongs to the number:
        // "1.5e-3" is one token.
        if ((*q == 'e' || *q == 'E') && got_dot) {
          if (q[1] == '+' || q[1] == '-')
            q++;
          continue;
        }
        break;
      }
      int length = int(q - p);
      int token = m2_parse_number(length);
      if (token == T_ERROR) {
        std::string text(p, std::size_t(length));
        report_error(_("Invalid number \"%s\"."), text.c_str());
      }
      return token;
    }
    if (!name_start(static_cast<unsigned char>(c)))
      report_error(_("Invalid character '%c' in expression."), c);
    const char *q = p;
    while (name_char(static_cast<unsigned char>(*q)))
      q++;
    std::string name(p, std::size_t(q - p));
    // lexer_position is left in front of the "if", so whoever asked for the parse finds the
    // condition still unread.
    if (name == "if")
      return T_END;
    lexer_position = q;
    for (const auto &k : keywords)
      if (name == k.text)
        return k.token;
    m2_lval.text = name;
    if (name[0] == '$') {
      // Written while lexing, not while parsing. The order still comes out right because the
      // operands to the left are written by the time this token is read: in "a + $x", a is written
      // before the "+" is passed, and the addition after $x.
      expr_write_dollar_variable(name.c_str(), int(name.size()));
      return T_INTERNAL_VAR;
    }
    return classify_name(name);
  }
}

[[noreturn]] void m2_parse_error(const char *message) {
  // The lexer has usually moved beyond the offending token. syntax_error first sets token_start to
  // the start of the current token, so the message quotes from there even when more tokens were
  // read ahead.
  if (token_start != nullptr)
    lexer_position = token_start;
  report_error(_("A %s in expression, near `%s'."), message != nullptr ? message : "error",
               lexer_position);
}

namespace {


// Recursive descent over the shared look-ahead parser: the base class runs the binary levels and
// calls back opcode_at and parse_prefix here. On entry to a parse function cur_ is the first token
// of its construct, and on return the first one after it.
class m2_parser : lookahead_parser<m2_parser, m2_value> {
 public:
  m2_parser() : lookahead_parser(m2lex, &m2_lval, m2_parse_error) {}

  int parse() {
    advance();
    // A type name by itself is a type expression. One with more behind it, as in "CARDINAL(5)", is
    // a cast and takes the ordinary path, hence the look at the next token.
    if (cur_.kind == T_TYPENAME && (peek().kind == T_END))
      write_type_expression(parse_type());
    else
      parse_assign();
    // Catches leftovers such as the second operand in "a b", which no rule above has consumed.
    if (cur_.kind != T_END)
      syntax_error();
    return 0;
  }

 private:
  // The base class calls the private parse_prefix and opcode_at, and casts itself to this class
  // through private inheritance; both need this friendship.
  friend class lookahead_parser<m2_parser, m2_value>;
  // Must equal the number of levels in opcode_at, 0 to 5: parse_binary goes to parse_prefix on
  // reaching this value.
  static constexpr int binary_levels = 6;

  [[noreturn]] static void sets() { report_error(_("Sets are not implemented.")); }

  type_node *parse_type() {
    // The type is looked up by name again, and the one in the token is not used: the lexer can
    // return T_TYPENAME for a typedef symbol without having set it.
    if (cur_.kind != T_TYPENAME)
      syntax_error();
    type_node *t = type_find_by_name(cur_.value.text.c_str(),
                                     const_cast<block *>(expression_context_block), 0);
    advance();
    return t;
  }

  // ":=" is not associative: a second one is a syntax error.
  void parse_assign() {
    parse_binary(0);
    if (cur_.kind == T_ASSIGN) {
      advance();
      parse_binary(0);
      expr_write_opcode(BINOP_ASSIGN);
      if (cur_.kind == T_ASSIGN)
        syntax_error();
    }
  }

  // Levels from loosest: relations, OR, AND, @, + -, * / DIV MOD.
  static int opcode_at(int level, int kind) {
    // OP_NULL ends the loop of a level and hands the token to the looser one. For "1 + 2 * 3"
    // level 4 reads 1, level 5 takes 2 * 3, and the output is 1 2 3 MUL ADD. Relations are
    // loosest, so "a = b OR c" means a = (b OR c).
    switch (level) {
      case 0:
        switch (kind) {
          case '<': return BINOP_LESS;
          case '>': return BINOP_GTR;
          case T_LEQ: return BINOP_LEQ;
          case T_GEQ: return BINOP_GEQ;
          case '=': return BINOP_EQUAL;
          case T_NOTEQUAL:
          case '#': return BINOP_NOTEQUAL;
          case T_IN: sets();
          default: return OP_NULL;
        }
      case 1: return kind == T_OROR ? BINOP_LOGICAL_OR : OP_NULL;
      case 2: return kind == T_LOGICAL_AND ? BINOP_LOGICAL_AND : OP_NULL;
      case 3: return kind == '@' ? BINOP_REPEAT : OP_NULL;
      case 4: return kind == '+' ? BINOP_ADD : kind == '-' ? BINOP_SUB : OP_NULL;
      case 5:
        switch (kind) {
          case '*': return BINOP_MUL;
          case '/': return BINOP_DIV;
          case T_DIV: return BINOP_INTDIV;
          case T_MOD: return BINOP_REM;
          default: return OP_NULL;
        }
      default: return OP_NULL;
    }
  }

  // Prefix operators bind tighter than the binary ones and looser than the postfix ones: "-a * b"
  // is (-a) * b, and "-a^" negates what a points to.
  void parse_prefix() {
    // Every nesting passes here.
    expression_nesting guard;
    switch (cur_.kind) {
      case '-': {
        // The operand's numbers are read under the sign; the token after
        // the minus has not been read yet.
        number_sign = -1;
        advance();
        parse_prefix();
        number_sign = 1;
        expr_write_opcode(UNOP_NEG);
        return;
      }
      case '+':
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_PLUS);
        return;
      case T_NOT:
      case '~':
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_LOGICAL_NOT);
        return;
      case T_SIZE:
        // SIZE of a type is folded into an int constant here. Any other operand, such as
        // "SIZE(x)", is parsed as an expression, its parentheses being those of a primary. The
        // tests short-circuit, so tokens are read ahead only as far as the pattern fits.
        if (peek().kind == '(' && peek(1).kind == T_TYPENAME && peek(2).kind == ')') {
          advance();
          advance();
          type_node *t = parse_type();
          expect(')');
          parse_write_long(builtin_type_int, std::int64_t(type_resolve_typedef(t)->length));
          return;
        }
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_SIZEOF);
        return;
      default:
        parse_postfix();
    }
  }

  // Starts behind the opening bracket, consumes CLOSE and returns the number of arguments; the
  // arguments themselves are written on the way.
  int parse_arglist(int close) {
    // In "f(g(1, 2), 3)" the inner list sets the shared arglist_count while the outer one is still
    // counting, so each list depends on this call being paired with arglist_end.
    arglist_begin();
    if (cur_.kind != close) {
      arglist_count = 1;
      parse_assign();
      while (cur_.kind == ',') {
        advance();
        arglist_count++;
        parse_assign();
      }
    }
    expect(close);
    return arglist_end();
  }

  void parse_postfix() {
    parse_primary();
    for (;;) {
      switch (cur_.kind) {
        case '^':
          advance();
          expr_write_opcode(UNOP_IND);
          continue;
        case T_DOT: {
          advance();
          // A field may share its name with a file, function or type, and the lexer classifies it
          // without knowing that a dot came before.
          if (cur_.kind != T_NAME && cur_.kind != T_BLOCKNAME && cur_.kind != T_TYPENAME)
            syntax_error();
          // Copied first, as advance replaces cur_ and its text.
          std::string name = cur_.value.text;
          advance();
          expr_write_opcode(STRUCTOP_STRUCT);
          expr_write_string(name.c_str(), int(name.size()));
          expr_write_opcode(STRUCTOP_STRUCT);
          continue;
        }
        case '[': {
          advance();
          // "a[]" is refused, whereas a call with no arguments, "f()", is allowed. Several indices
          // make one element: "a[i, j]" writes MULTI_SUBSCRIPT with count 2.
          if (cur_.kind == ']')
            syntax_error();
          int count = parse_arglist(']');
          expr_write_opcode(MULTI_SUBSCRIPT);
          expr_write_integer(count);
          expr_write_opcode(MULTI_SUBSCRIPT);
          continue;
        }
        case '(': {
          advance();
          int count = parse_arglist(')');
          expr_write_opcode(OP_FUNCALL);
          expr_write_integer(count);
          expr_write_opcode(OP_FUNCALL);
          continue;
        }
        default:
          return;
      }
    }
  }

  void parse_builtin(int opcode) {
    advance();
    expect('(');
    parse_assign();
    expect(')');
    expr_write_opcode(opcode);
  }

  // The argument is a type, so no operand is written: the type sits inside the element, between
  // the two opcodes.
  void parse_type_builtin(int opcode) {
    advance();
    expect('(');
    type_node *t = parse_type();
    expect(')');
    expr_write_opcode(opcode);
    expr_write_type(t);
    expr_write_opcode(opcode);
  }

  void parse_primary() {
    switch (cur_.kind) {
      case '(':
        advance();
        parse_assign();
        expect(')');
        return;
      case T_INT:
        // Written before the advance, which would replace the value in cur_.
        parse_write_long(builtin_type_m2_integer, cur_.value.integer);
        advance();
        return;
      case T_UINT:
        parse_write_long(builtin_type_m2_cardinal, cur_.value.integer);
        advance();
        return;
      case T_CHAR:
        parse_write_long(builtin_type_m2_char, cur_.value.integer);
        advance();
        return;
      case T_FLOAT:
        expr_write_opcode(OP_DOUBLE);
        expr_write_type(builtin_type_m2_real);
        expr_write_floating(cur_.value.floating);
        expr_write_opcode(OP_DOUBLE);
        advance();
        return;
      case T_STRING: {
        std::string text = cur_.value.text;
        advance();
        expr_write_opcode(OP_M2_STRING);
        expr_write_string(text.c_str(), int(text.size()));
        expr_write_opcode(OP_M2_STRING);
        return;
      }
      case T_TRUE:
      case T_FALSE:
        expr_write_opcode(OP_BOOL);
        expr_write_integer(cur_.value.integer);
        expr_write_opcode(OP_BOOL);
        advance();
        return;
      // m2lex wrote the variable when it read the token; writing here would put it in twice.
      case T_INTERNAL_VAR:
        advance();
        return;
      case T_CAP: parse_builtin(UNOP_CAP); return;
      case T_ORD: parse_builtin(UNOP_ORD); return;
      case T_ABS: parse_builtin(UNOP_ABS); return;
      case T_HIGH: parse_builtin(UNOP_HIGH); return;
      case T_FLOAT_FUNC: parse_builtin(UNOP_FLOAT); return;
      case T_CHR: parse_builtin(UNOP_CHR); return;
      case T_ODD: parse_builtin(UNOP_ODD); return;
      case T_TRUNC: parse_builtin(UNOP_TRUNC); return;
      case T_MIN_FUNC: parse_type_builtin(UNOP_MIN); return;
      case T_MAX_FUNC: parse_type_builtin(UNOP_MAX); return;
      case T_VAL: {
        advance();
        expect('(');
        type_node *t = parse_type();
        expect(',');
        // The value is written first and the type goes into the BINOP_VAL element after it, though
        // the source names the type first.
        parse_assign();
        expect(')');
        expr_write_opcode(BINOP_VAL);
        expr_write_type(t);
        expr_write_opcode(BINOP_VAL);
        return;
      }
      case T_INC:
      case T_DEC: {
        bool inc = cur_.kind == T_INC;
        advance();
        expect('(');
        parse_assign();
        // "INC(x, 3)" becomes an assignment x += 3, with the operation between the two opcodes,
        // while "INC(x)" becomes a pre-increment.
        if (cur_.kind == ',') {
          advance();
          parse_assign();
          expect(')');
          expr_write_opcode(BINOP_ASSIGN_MODIFY);
          expr_write_opcode(inc ? BINOP_ADD : BINOP_SUB);
          expr_write_opcode(BINOP_ASSIGN_MODIFY);
          return;
        }
        expect(')');
        expr_write_opcode(inc ? UNOP_PREINCREMENT : UNOP_PREDECREMENT);
        return;
      }
      case T_INCL:
      case T_EXCL:
        sets();
      case '{': {
        // "{TYPE} x" reinterprets the memory of x as TYPE. The operand is a prefix expression, so
        // in "{CARDINAL} a + 1" the type applies to a alone. Other uses of the brace would be
        // sets.
        if (peek().kind == T_TYPENAME && peek(1).kind == '}') {
          advance();
          type_node *t = parse_type();
          expect('}');
          parse_prefix();
          expr_write_opcode(UNOP_MEMVAL);
          expr_write_type(t);
          expr_write_opcode(UNOP_MEMVAL);
          return;
        }
        sets();
      }
      case T_TYPENAME: {
        if (peek().kind == '{')
          sets();
        type_node *t = parse_type();
        expect('(');
        parse_assign();
        expect(')');
        expr_write_opcode(UNOP_CAST);
        expr_write_type(t);
        expr_write_opcode(UNOP_CAST);
        return;
      }
      // A function or file name: either the scope before "::" or, for a function, a value by
      // itself. The scope is the function's own block, or the static block of the file.
      case T_BLOCKNAME: {
        std::string name = cur_.value.text;
        symbol *function = cur_.value.sym;
        const block *b = nullptr;
        if (function != nullptr && function->addr_class == LOC_BLOCK) {
          b = function->ginfo.value.block;
        } else if (symtab *table = symtab_find_by_filename(name.c_str())) {
          b = table->blockvector->blocks[STATIC_BLOCK];
        }
        advance();
        if (cur_.kind != T_COLONCOLON) {
          // A file has no symbol and means nothing without a "::" after it.
          if (function == nullptr)
            syntax_error();
          parse_write_variable(nullptr, function);
          return;
        }
        while (cur_.kind == T_COLONCOLON) {
          advance();
          std::string inner = cur_.value.text;
          if (cur_.kind == T_BLOCKNAME && peek().kind == T_COLONCOLON) {
            // Looked up again within the scope reached so far, because the lexer searched from the
            // expression's context block. Each function followed by another "::" narrows the
            // scope: in "file::outer::x", x is searched from the block of outer.
            symbol *nested = symtab_lookup_symbol(inner.c_str(), b, DOMAIN_VAR, nullptr, nullptr);
            if (nested == nullptr || nested->addr_class != LOC_BLOCK)
              report_error(_("No function \"%s\" in specified context."), inner.c_str());
            b = nested->ginfo.value.block;
            advance();
            continue;
          }
          if (cur_.kind != T_NAME && cur_.kind != T_BLOCKNAME)
            syntax_error();
          symbol *sym = symtab_lookup_symbol(inner.c_str(), b, DOMAIN_VAR, nullptr, nullptr);
          if (sym == nullptr)
            report_error(_("No symbol \"%s\" in specified context."), inner.c_str());
          // lookup_found_block is the one set by the lookup just above; the block in the token
          // came from the lexer's search in another scope.
          parse_write_variable(lookup_found_block, sym);
          advance();
          return;
        }
        return;
      }
      case T_NAME:
        parse_write_name(cur_.value.text, cur_.value.sym, cur_.value.found, "symbol-file");
        advance();
        return;
      default:
        syntax_error();
    }
  }
};

}  // namespace

int m2_parse() {
  // An error raised inside the operand of a unary minus leaves the parser before the sign is put
  // back, so each parse starts by resetting it. It must precede the first token read.
  number_sign = 1;
  m2_parser parser;
  return parser.parse();
}
