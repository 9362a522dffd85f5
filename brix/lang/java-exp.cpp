// The Java expression parser and its lexer.  The lexer looks up no names:
// every name reaches the parser as an identifier, and the parser decides
// whether a name, or a dotted name, is a variable, a field of the implicit
// object, a class with scoped members, or a minimal symbol.  The parser
// descends the layers of the Java grammar (primary, postfix, unary, ...,
// assignment) and writes the expression in postfix order.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "brix/intl.h"
#include "brix/lang/java.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Turns the text of a Java expression into postfix expression elements. java_lex cuts the next
// token from lexer_position and leaves its value in j_lval; a lookahead queue feeds those tokens
// to j_parser, which calls the expr_write functions once the operands of an operator have been
// written. Names are settled only when the parser writes them, by write_expression_name and its
// helpers. Since the lexer can be several tokens ahead, the parser works from its own current
// token and not from the lexer's globals. Errors leave through report_error, which does not
// return.
enum j_token : int {
  J_END = 0,
  // Named tokens start above the range of a character, because tokens such as '(' or '+' are
  // returned as their own character code.
  J_INTEGER = 256,
  J_FLOAT,
  J_IDENTIFIER,
  J_STRING,
  J_BOOLEAN,
  J_NAME_OR_INT,
  J_ERROR,
  J_LONG,
  J_SHORT,
  J_BYTE,
  J_INT,
  J_CHAR,
  J_BOOLEAN_KEYWORD,
  J_DOUBLE,
  J_FLOAT_KEYWORD,
  J_SUPER,
  J_NEW,
  J_VARIABLE,
  J_ASSIGN_MODIFY,
  J_OROR,
  J_ANDAND,
  J_EQUAL,
  J_NOTEQUAL,
  J_LEQ,
  J_GEQ,
  J_LSH,
  J_RSH,
  J_INCREMENT,
  J_DECREMENT,
};

// One record serves every kind of token, and the lexer does not clear it between tokens. Which
// members count depends on the kind: an operator sets only opcode, while J_NAME_OR_INT has both
// text and integer filled.
struct j_value {
  std::uint64_t integer = 0;
  long double floating = 0;
  type_node *type = nullptr;
  std::string text;
  int opcode = 0;
};

j_value j_lval;

// The argument must be in the range of unsigned char, as std::isalnum requires, so callers convert
// a plain char first.
bool word_char(int c) { return std::isalnum(c) || c == '_' || c == '$'; }

// The first match wins, so a longer operator has to stand before its own beginnings. With ">>"
// ahead of ">>=", the text "a >>= 1" would give a shift followed by "=".
const struct {
  const char *text;
  int token;
  int opcode;
} operators[] = {
    {">>=", J_ASSIGN_MODIFY, BINOP_RSH}, {"<<=", J_ASSIGN_MODIFY, BINOP_LSH},
    {"+=", J_ASSIGN_MODIFY, BINOP_ADD},  {"-=", J_ASSIGN_MODIFY, BINOP_SUB},
    {"*=", J_ASSIGN_MODIFY, BINOP_MUL},  {"/=", J_ASSIGN_MODIFY, BINOP_DIV},
    {"%=", J_ASSIGN_MODIFY, BINOP_REM},  {"|=", J_ASSIGN_MODIFY, BINOP_BITWISE_IOR},
    {"&=", J_ASSIGN_MODIFY, BINOP_BITWISE_AND}, {"^=", J_ASSIGN_MODIFY, BINOP_BITWISE_XOR},
    {"++", J_INCREMENT, 0},              {"--", J_DECREMENT, 0},
    {"&&", J_ANDAND, 0},                 {"||", J_OROR, 0},
    {"<<", J_LSH, 0},                    {">>", J_RSH, 0},
    {"==", J_EQUAL, 0},                  {"!=", J_NOTEQUAL, 0},
    {"<=", J_LEQ, 0},                    {">=", J_GEQ, 0},
};

// Words missing here reach the parser as identifiers, "this" among them. The words "if", "true"
// and "false" are handled separately in java_lex.
const struct {
  const char *word;
  int token;
} keywords[] = {
    {"int", J_INT},       {"new", J_NEW},         {"long", J_LONG},     {"byte", J_BYTE},
    {"char", J_CHAR},     {"short", J_SHORT},     {"super", J_SUPER},   {"float", J_FLOAT_KEYWORD},
    {"double", J_DOUBLE}, {"boolean", J_BOOLEAN_KEYWORD},
};

// The number in TEXT (LENGTH characters) into j_lval.
int read_number(const char *text, int length, bool floating) {
  if (floating) {
    std::string copy(text, std::size_t(length));
    char *end = nullptr;
    long double value = std::strtold(copy.c_str(), &end);
    // The conversion has to use up the whole text, so a trailing letter as in "1.5f" makes it
    // J_ERROR.
    if (copy.empty() || end == copy.c_str() || *end != '\0')
      return J_ERROR;
    j_lval.floating = value;
    j_lval.type = builtin_type_double;
    return J_FLOAT;
  }
  const char *p = text;
  int n = length;
  // A prefix overrides input_radix: "0x1F" is 31, "0t19" is 19 and "017" is 15. A bare "0x" is too
  // short for the prefix test and falls to radix 8, where "x" is no digit, so it ends as J_ERROR.
  std::uint64_t radix = input_radix;
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    radix = 16;
    p += 2;
    n -= 2;
  } else if (n > 2 && p[0] == '0' && std::strchr("tTdD", p[1]) != nullptr) {
    radix = 10;
    p += 2;
    n -= 2;
  } else if (n > 0 && p[0] == '0') {
    radix = 8;
  }
  type_node *type = java_int_type;
  if (n > 0 && (p[n - 1] == 'l' || p[n - 1] == 'L')) {
    type = java_long_type;
    n--;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < n; i++) {
    int c = std::tolower(static_cast<unsigned char>(p[i]));
    std::uint64_t digit;
    if (c >= '0' && c <= '9')
      digit = std::uint64_t(c - '0');
    else if (c >= 'a' && c <= 'z')
      digit = std::uint64_t(c - 'a' + 10);
    else
      return J_ERROR;
    if (digit >= radix)
      return J_ERROR;
    // The test is turned round so that it cannot overflow itself. In radix 10, 1844674407370955161
    // may still take the digit 5, which gives UINT64_MAX, but the digit 6 is refused.
    if (value > (UINT64_MAX - digit) / radix)
      report_error(_("Numeric constant too large"));
    value = value * radix + digit;
  }
  // 0x80000000 itself stays an int because the minus sign is a separate token: -2147483648 arrives
  // here as 2147483648. A larger value without an "l" suffix becomes a 64-bit unsigned number.
  if (type == java_int_type && value > 0x80000000u)
    type = builtin_type_uint64;
  j_lval.integer = value;
  j_lval.type = type;
  return J_INTEGER;
}

// Returns the next token's kind, with its value in j_lval and its beginning in token_start. At
// J_END lexer_position is not moved past the text that ended the expression, so the caller can go
// on from there.
int java_lex() {
  for (;;) {
    token_start = lexer_position;
    const char *p = lexer_position;
    for (const auto &op : operators) {
      std::size_t n = std::strlen(op.text);
      if (std::strncmp(p, op.text, n) == 0) {
        lexer_position += n;
        j_lval.opcode = op.opcode;
        return op.token;
      }
    }
    int c = static_cast<unsigned char>(*p);
    // The end of the line has to be caught before the strchr below, which would find the
    // terminating NUL and report it as an invalid character.
    if (c == 0)
      return J_END;
    if (c == ' ' || c == '\t' || c == '\n') {
      lexer_position++;
      continue;
    }
    if ((c < ' ' && c != '\t' && c != '\n') || std::strchr("#;@\\`", c) != nullptr || c >= 127)
      report_error(_("Invalid character '%c' in expression"), c);
    if (c == '"') {
      std::string text;
      const char *q = p + 1;
      while (*q != '"') {
        if (*q == 0)
          report_error(_("Unterminated string in expression"));
        // A backslash before a newline joins the two lines and adds nothing to the string. Other
        // escapes are decoded by parse_escape_sequence, which moves q past them.
        if (*q == '\\') {
          q++;
          if (*q == '\n') {
            q++;
            continue;
          }
          text += char(parse_escape_sequence(&q));
          continue;
        }
        text += *q++;
      }
      lexer_position = q + 1;
      j_lval.text = text;
      return J_STRING;
    }
    // Quotes enclose either one character or a name. 'a' gives the integer 97 with the Java char
    // type; 'foo' has no quote after its first character, so the value is dropped and the text
    // between the quotes becomes an identifier.
    if (c == '\'') {
      const char *q = p + 1;
      int value;
      if (*q == '\\') {
        q++;
        value = parse_escape_sequence(&q);
      } else if (*q == '\'') {
        report_error(_("Empty character constant"));
      } else {
        // Past the line's NUL lies whatever a longer line left there.
        value = static_cast<unsigned char>(*q);
        if (*q != '\0')
          q++;
      }
      if (*q == '\'') {
        lexer_position = q + 1;
        j_lval.integer = std::uint64_t(value);
        j_lval.type = java_char_type;
        return J_INTEGER;
      }
      // A quoted word: a name.
      const char *close = std::strchr(p + 1, '\'');
      if (close == nullptr) {
        if (std::strlen(p) < 3)
          report_error(_("Invalid character constant"));
        report_error(_("Unmatched single quote"));
      }
      if (close - p + 1 < 3)
        report_error(_("Invalid character constant"));
      lexer_position = close + 1;
      j_lval.text = std::string(p + 1, std::size_t(close - p - 1));
      return J_IDENTIFIER;
    }
    if (c == '(') {
      paren_depth++;
      lexer_position++;
      return c;
    }
    if (c == ')') {
      // A ")" with no "(" of this expression belongs to the text around it, so the expression ends
      // and the character is left in place.
      if (paren_depth == 0)
        return J_END;
      paren_depth--;
      lexer_position++;
      return c;
    }
    // Where the caller uses commas as separators, only a comma outside parentheses ends the
    // expression; inside them it is still a token.
    if (c == ',' && comma_terminates && paren_depth == 0)
      return J_END;
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
      const char *q = p;
      // In a radix above 10, "e" is a digit and not the start of an exponent, so hex begins as
      // true there. The prefix test checks q[1] for 0 because strchr would also match the
      // terminating NUL.
      bool hex = input_radix > 10, fraction = false, exponent = false;
      if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
        q += 2;
        hex = true;
      } else if (q[0] == '0' && q[1] != 0 && std::strchr("tTdD", q[1]) != nullptr) {
        q += 2;
        hex = false;
      }
      // Takes in letters of any kind, so that a bad number like "12abc" is reported whole and not
      // split into a number and a name. A sign is accepted only right after the exponent letter,
      // as in "1e-5".
      for (;; q++) {
        int d = static_cast<unsigned char>(*q);
        if (!hex && !exponent && (d == 'e' || d == 'E')) {
          fraction = exponent = true;
        } else if (!fraction && d == '.') {
          fraction = true;
        } else if (exponent && (q[-1] == 'e' || q[-1] == 'E') && (d == '-' || d == '+')) {
          continue;
        } else if (!std::isalnum(d)) {
          break;
        }
      }
      int length = int(q - p);
      int token = read_number(p, length, fraction || exponent);
      if (token == J_ERROR) {
        std::string text(p, std::size_t(length));
        report_error(_("Invalid number \"%s\""), text.c_str());
      }
      lexer_position = q;
      return token;
    }
    if (!(std::isalpha(c) || c == '_' || c == '$')) {
      lexer_position++;
      return c;
    }
    const char *q = p;
    for (;;) {
      if (*q == '<') {
        // A generic's argument list belongs to the name when it closes.
        const char *close = std::strchr(q, '>');
        q = close != nullptr ? close + 1 : q + 1;
        continue;
      }
      if (!word_char(static_cast<unsigned char>(*q)))
        break;
      q++;
    }
    std::string word(p, std::size_t(q - p));
    // "if" ends the expression, and lexer_position has not been moved yet, so the caller still
    // finds the word there.
    if (word == "if")
      return J_END;
    lexer_position = q;
    for (const auto &k : keywords)
      if (word == k.word)
        return k.token;
    if (word == "true" || word == "false") {
      j_lval.integer = word == "true";
      return J_BOOLEAN;
    }
    j_lval.text = word;
    // Written when the parser takes it: the parser reads ahead of what it
    // has written.
    if (word[0] == '$')
      return J_VARIABLE;
    // With an input radix of 16, a word made of hex digits could be a name or a number: "face" is
    // also 64206. Both readings are kept under J_NAME_OR_INT for parse_primary to choose from.
    // "fog" fails as a number, because "o" is no hex digit, and stays an identifier.
    int first = std::tolower(static_cast<unsigned char>(word[0]));
    if (first >= 'a' && first - 'a' + 10 < int(input_radix)) {
      j_value saved = j_lval;
      if (read_number(word.c_str(), int(word.size()), false) == J_INTEGER) {
        saved.integer = j_lval.integer;
        saved.type = j_lval.type;
        j_lval = saved;
        return J_NAME_OR_INT;
      }
      j_lval = saved;
    }
    return J_IDENTIFIER;
  }
}

// --- Name writers -----------------------------------------------------------------------

void write_field_names(const std::string &dotted) {
  // The object has to be written already, as each part is applied to the result before it: "b.c"
  // writes the selection of b, then that of c. An element that carries an operand has its opcode
  // on both sides of it.
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = dotted.find('.', start);
    std::string part = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    expr_write_opcode(STRUCTOP_STRUCT);
    expr_write_string(part.c_str(), int(part.size()));
    expr_write_opcode(STRUCTOP_STRUCT);
    if (dot == std::string::npos)
      return;
    start = dot + 1;
  }
}

void write_type(type_node *type) {
  expr_write_opcode(OP_TYPE);
  expr_write_type(type);
  expr_write_opcode(OP_TYPE);
}

// Returns false without writing anything when the name is neither a variable nor a field of the
// implicit object, so callers can go on to other meanings.
bool write_variable(const std::string &name) {
  int field_of_this = 0;
  symbol *sym = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_VAR,
                                     &field_of_this, nullptr);
  // A symbol that only names a type is no variable and is left for the class lookups of the
  // callers.
  if (sym != nullptr && sym->addr_class != LOC_TYPEDEF) {
    if (symbol_needs_frame(sym))
      parse_widen_innermost(lookup_found_block);
    parse_write_variable(nullptr, sym);
    return true;
  }
  if (field_of_this) {
    // A field of the implicit object is written as a selection through "this", which exists only
    // within the block, so the expression is tied to that block as well.
    parse_widen_innermost(expression_context_block);
    expr_write_opcode(OP_THIS);
    expr_write_opcode(OP_THIS);
    expr_write_opcode(STRUCTOP_PTR);
    expr_write_string(name.c_str(), int(name.size()));
    expr_write_opcode(STRUCTOP_PTR);
    return true;
  }
  return false;
}

type_node *class_type_by_name(const std::string &name) {
  type_node *t = java_find_class_type(name.c_str());
  if (t == nullptr || type_code_of(type_resolve_typedef(t)) != TYPE_CODE_STRUCT)
    report_error(_("No class named `%s'"), name.c_str());
  return t;
}

void write_qualified_name(const std::string &text, std::size_t first_dot) {
  // A variable named by the first part wins over a class or package of that name, and the
  // remaining parts are then its fields.
  if (write_variable(text.substr(0, first_dot))) {
    write_field_names(text.substr(first_dot + 1));
    return;
  }
  // The shortest prefix of whole parts that names a class.
  for (std::size_t end = first_dot;; end = text.find('.', end + 1)) {
    // For "java.lang.String.count", the prefixes "java" and "java.lang" are tried before
    // "java.lang.String". Once that is found as a class, "count" is written as its scoped member,
    // and further parts would become field selections. If the whole text names the class, only the
    // type is written.
    std::string prefix = text.substr(0, end);
    if (type_node *t = java_find_class_type(prefix.c_str())) {
      if (end == std::string::npos) {
        write_type(t);
        return;
      }
      std::size_t next = text.find('.', end + 1);
      std::string member = text.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
      expr_write_opcode(OP_SCOPE);
      expr_write_type(t);
      expr_write_string(member.c_str(), int(member.size()));
      expr_write_opcode(OP_SCOPE);
      if (next != std::string::npos)
        write_field_names(text.substr(next + 1));
      return;
    }
    if (end == std::string::npos)
      report_error(_("unknown type `%.*s'"), int(text.size()), text.c_str());
  }
}

// The order settles clashes: a variable hides a class of the same name, and a class hides a
// minimal symbol. If none is found, the message depends on whether symbols are loaded at all.
void write_expression_name(const std::string &text) {
  std::size_t dot = text.find('.');
  if (dot != std::string::npos) {
    write_qualified_name(text, dot);
    return;
  }
  if (write_variable(text))
    return;
  if (type_node *t = java_find_class_type(text.c_str())) {
    write_type(t);
    return;
  }
  if (msymbol *msym = msymbol_lookup_by_name(text.c_str(), nullptr, nullptr)) {
    expr_write_minsym(msym);
    return;
  }
  if (objfiles_have_symtabs() || objfiles_have_partial_symtabs())
    report_error(_("No symbol \"%s\" in current context"), text.c_str());
  report_error(_("No symbol table is loaded.  Use the \"file\" command"));
}

// --- The parser ---------------------------------------------------------------------------

class j_parser {
 public:
  int parse() {
    advance();
    // Input that is only a type, such as "int[]", is written as a type and must end there. A plain
    // class name goes down the expression path and still comes out as a type through
    // write_expression_name.
    if (starts_primitive_type() || is_array_type_name()) {
      type_node *t = parse_type_with_dims();
      if (cur_.kind == J_END) {
        write_type(t);
        return 0;
      }
      syntax_error();
    }
    parse_comma();
    if (cur_.kind != J_END)
      syntax_error();
    return 0;
  }

 private:
  // Reading ahead overwrites j_lval, so the parser takes values from the copy in cur_ and not from
  // j_lval.
  token_lookahead<j_value> tokens_{java_lex, &j_lval};
  token_lookahead<j_value>::token cur_{};

  // Tokens taken so far: the position of the current one in the input.
  std::size_t taken_ = 0;
  // What parenthesised_then_operand found for the "(" at each position:
  // one scan answers for every "(" it passes, so nested parentheses are
  // not scanned again from each level.
  std::unordered_map<std::size_t, bool> paren_answers_;

  // The one place that moves to the next token. taken_ has to step together with cur_, because the
  // keys of paren_answers_ are built from it.
  void advance() {
    tokens_.advance();
    cur_ = tokens_.current();
    taken_++;
  }
  const token_lookahead<j_value>::token &peek(std::size_t n = 0) { return tokens_.peek(n); }

  [[noreturn]] void syntax_error() {
    // The lexer may have run past the current token, so token_start is set back for the message to
    // quote the text where parsing stopped.
    token_start = cur_.start;
    java_parse_error("parse error");
  }
  void expect(int kind) {
    if (cur_.kind != kind)
      syntax_error();
    advance();
  }

  static bool is_primitive(int kind) {
    switch (kind) {
      case J_BYTE: case J_SHORT: case J_INT: case J_LONG: case J_CHAR:
      case J_FLOAT_KEYWORD: case J_DOUBLE: case J_BOOLEAN_KEYWORD:
        return true;
      default:
        return false;
    }
  }
  bool starts_primitive_type() const { return is_primitive(cur_.kind); }

  static type_node *primitive_of(int kind) {
    switch (kind) {
      case J_BYTE: return java_byte_type;
      case J_SHORT: return java_short_type;
      case J_INT: return java_int_type;
      case J_LONG: return java_long_type;
      case J_CHAR: return java_char_type;
      case J_FLOAT_KEYWORD: return java_float_type;
      case J_DOUBLE: return java_double_type;
      default: return java_boolean_type;
    }
  }

  // NAME [ ] ...: how many tokens from the lookahead position N a name
  // takes (identifier, then "." and simple names), 0 when none starts there.
  std::size_t name_length_at(std::size_t n) {
    auto at = [&](std::size_t i) -> const token_lookahead<j_value>::token & {
      return i == 0 ? cur_ : peek(i - 1);
    };
    if (at(n).kind != J_IDENTIFIER)
      return 0;
    std::size_t i = n + 1;
    // A "." counts only when a name follows it, so "a.b.c" takes five tokens, while in "a." only
    // the first is taken and the dot is left for the caller.
    while (at(i).kind == '.' && (at(i + 1).kind == J_IDENTIFIER || at(i + 1).kind == J_NAME_OR_INT))
      i += 2;
    return i - n;
  }
  int kind_at(std::size_t i) { return i == 0 ? cur_.kind : peek(i - 1).kind; }

  // Empty brackets are what tells the type "Foo[]" from the subscript "foo[3]". The test only
  // looks ahead and takes no token.
  bool is_array_type_name() {
    std::size_t n = name_length_at(0);
    return n != 0 && kind_at(n) == '[' && kind_at(n + 1) == ']';
  }

  // A dotted name from the current token on.
  std::string parse_name() {
    std::string name = cur_.value.text;
    advance();
    while (cur_.kind == '.' && (peek().kind == J_IDENTIFIER || peek().kind == J_NAME_OR_INT)) {
      advance();
      name += ".";
      name += cur_.value.text;
      advance();
    }
    return name;
  }

  // Takes pairs of empty brackets only; a "[" with something inside is left as a subscript.
  int parse_dims() {
    int dims = 0;
    while (cur_.kind == '[' && peek().kind == ']') {
      advance();
      advance();
      dims++;
    }
    return dims;
  }

  type_node *parse_type_with_dims() {
    if (starts_primitive_type()) {
      type_node *t = primitive_of(cur_.kind);
      advance();
      return java_make_array_type(t, parse_dims());
    }
    std::string name = parse_name();
    int dims = parse_dims();
    return java_make_array_type(class_type_by_name(name), dims);
  }

  void parse_comma() {
    // Each comma is written after its right operand, so "a, b, c" becomes a b , c , in postfix.
    parse_expression();
    while (cur_.kind == ',') {
      advance();
      parse_expression();
      expr_write_opcode(BINOP_COMMA);
    }
  }

  void parse_expression() {
    parse_conditional();
    if (cur_.kind == '=') {
      advance();
      expression_nesting guard;
      parse_conditional();
      expr_write_opcode(BINOP_ASSIGN);
    } else if (cur_.kind == J_ASSIGN_MODIFY) {
      // The operator is saved before advance, which replaces cur_. "x += 2" is written as x, 2 and
      // then BINOP_ADD between two BINOP_ASSIGN_MODIFY opcodes.
      int op = cur_.value.opcode;
      advance();
      expression_nesting guard;
      parse_conditional();
      expr_write_opcode(BINOP_ASSIGN_MODIFY);
      expr_write_opcode(op);
      expr_write_opcode(BINOP_ASSIGN_MODIFY);
    }
  }

  void parse_conditional() {
    parse_binary(0);
    if (cur_.kind == '?') {
      advance();
      // The third operand calls this method again, so a chain like a ? b : c ? d : e grows the
      // stack without going deeper in parse_unary, whose own guard is gone when it returns. This
      // guard counts those levels.
      expression_nesting guard;
      parse_expression();
      expect(':');
      parse_conditional();
      expr_write_opcode(TERNOP_COND);
    }
  }

  // Levels from loosest: || && | ^ & equality relational shift additive multiplicative.
  static int opcode_at(int level, int kind) {
    // OP_NULL says that the token is no operator of this level, which ends the loop in
    // parse_binary. The highest level here has to match the limit tested there.
    switch (level) {
      case 0: return kind == J_OROR ? BINOP_LOGICAL_OR : OP_NULL;
      case 1: return kind == J_ANDAND ? BINOP_LOGICAL_AND : OP_NULL;
      case 2: return kind == '|' ? BINOP_BITWISE_IOR : OP_NULL;
      case 3: return kind == '^' ? BINOP_BITWISE_XOR : OP_NULL;
      case 4: return kind == '&' ? BINOP_BITWISE_AND : OP_NULL;
      case 5: return kind == J_EQUAL ? BINOP_EQUAL : kind == J_NOTEQUAL ? BINOP_NOTEQUAL : OP_NULL;
      case 6:
        return kind == '<' ? BINOP_LESS : kind == '>' ? BINOP_GTR : kind == J_LEQ ? BINOP_LEQ
               : kind == J_GEQ ? BINOP_GEQ : OP_NULL;
      case 7: return kind == J_LSH ? BINOP_LSH : kind == J_RSH ? BINOP_RSH : OP_NULL;
      case 8: return kind == '+' ? BINOP_ADD : kind == '-' ? BINOP_SUB : OP_NULL;
      case 9:
        return kind == '*' ? BINOP_MUL : kind == '/' ? BINOP_DIV : kind == '%' ? BINOP_REM : OP_NULL;
      default: return OP_NULL;
    }
  }

  // Each level reads its operands one level tighter, which gives the precedence: "1 + 2 * 3" is
  // written as 1 2 3 * +. The loop makes operators of one level group from the left, so "8 - 3 -
  // 2" becomes 8 3 - 2 -, which is 3.
  void parse_binary(int level) {
    if (level > 9) {
      parse_unary();
      return;
    }
    parse_binary(level + 1);
    for (;;) {
      int op = opcode_at(level, cur_.kind);
      if (op == OP_NULL)
        return;
      advance();
      parse_binary(level + 1);
      expr_write_opcode(op);
    }
  }

  void parse_unary() {
    // Every other nesting passes here.
    expression_nesting guard;
    switch (cur_.kind) {
      case J_INCREMENT:
      case J_DECREMENT: {
        int op = cur_.kind == J_INCREMENT ? UNOP_PREINCREMENT : UNOP_PREDECREMENT;
        advance();
        parse_unary();
        expr_write_opcode(op);
        return;
      }
      // A unary plus writes nothing; its operand stands for itself.
      case '+':
        advance();
        parse_unary();
        return;
      case '-':
        advance();
        parse_unary();
        expr_write_opcode(UNOP_NEG);
        return;
      case '*':
        advance();
        parse_unary();
        expr_write_opcode(UNOP_IND);
        return;
      default:
        parse_unary_not_plus_minus();
    }
  }

  // Signs are left out on purpose of the test made after ")": "(a) - b" has to remain a
  // subtraction and must not turn into a cast of -b.
  static bool starts_unary_not_plus_minus(int kind) {
    switch (kind) {
      case '~': case '!': case '(': case '{':
      case J_INTEGER: case J_FLOAT: case J_STRING: case J_BOOLEAN: case J_NAME_OR_INT:
      case J_IDENTIFIER: case J_VARIABLE: case J_NEW: case J_SUPER:
        return true;
      default:
        return false;
    }
  }

  // Call this after the operand has been written, since the cast applies to what stands before it.
  void write_cast(type_node *type) {
    expr_write_opcode(UNOP_CAST);
    expr_write_type(type);
    expr_write_opcode(UNOP_CAST);
  }

  void parse_unary_not_plus_minus() {
    if (cur_.kind == '~' || cur_.kind == '!') {
      int op = cur_.kind == '~' ? UNOP_COMPLEMENT : UNOP_LOGICAL_NOT;
      advance();
      parse_unary();
      expr_write_opcode(op);
      return;
    }
    if (cur_.kind == '(') {
      // ( PrimitiveType Dims ) UnaryExpression
      if (is_primitive(peek().kind)) {
        advance();
        type_node *t = parse_type_with_dims();
        expect(')');
        // A primitive type name cannot be a variable, so any unary operand may follow and "(int)
        // -1" is a cast.
        parse_unary();
        write_cast(t);
        return;
      }
      // Index 1 is the token after the "(". Everything up to the decision is done by lookahead, so
      // that when this is no cast, parse_postfix can still read the parenthesis from its
      // beginning.
      std::size_t n = name_length_at(1);
      if (n != 0) {
        // ( Name Dims ) UnaryExpressionNotPlusMinus
        std::size_t i = 1 + n;
        int dims = 0;
        while (kind_at(i) == '[' && kind_at(i + 1) == ']') {
          i += 2;
          dims++;
        }
        if (kind_at(i) == ')' && starts_unary_not_plus_minus(kind_at(i + 1))) {
          advance();
          std::string name = parse_name();
          // The count is dropped because the lookahead above already holds it in dims; the call is
          // needed to step over the brackets.
          parse_dims();
          expect(')');
          type_node *t;
          if (dims != 0) {
            t = java_make_array_type(class_type_by_name(name), dims);
          } else {
            // ( Expression ) as a cast: the expression must name a type.
            t = name_as_type(name);
            if (t == nullptr)
              report_error(_("Invalid cast expression"));
            // Without dimensions, a cast to a class becomes a cast to a pointer to it.
            if (type_code_of(type_resolve_typedef(t)) == TYPE_CODE_STRUCT)
              t = type_pointer_to(t);
          }
          parse_unary_not_plus_minus();
          write_cast(t);
          return;
        }
      }
      // ( Expression ) followed by an operand is a cast of a non-type.
      if (parenthesised_then_operand()) {
        // The inside is parsed before the cast is refused, so an error within it, such as an
        // unknown name, is the one reported.
        advance();
        parse_comma_free_expression();
        report_error(_("Invalid cast expression"));
      }
    }
    parse_postfix();
  }

  // The type a parenthesised NAME would be written as (OP_TYPE), or NULL.
  static type_node *name_as_type(const std::string &name) {
    // Follows the order of write_expression_name: a symbol found for the first part keeps the name
    // from being read as a type, and the cast is then refused by the caller.
    std::size_t dot = name.find('.');
    std::string first = name.substr(0, dot);
    if (symtab_lookup_symbol(first.c_str(), expression_context_block, DOMAIN_VAR, nullptr, nullptr) != nullptr)
      return nullptr;
    return java_find_class_type(name.c_str());
  }

  // Whether "(" ... ")" from here is directly followed by an operand.
  bool parenthesised_then_operand() {
    if (auto found = paren_answers_.find(taken_); found != paren_answers_.end())
      return found->second;
    // Holds the positions of the parentheses still open, innermost last. In "((a) b)", the ")"
    // after a closes the inner one, and the answer stored for it is true because b follows; the
    // last ")" gives false for the outer one and ends the scan.
    std::vector<std::size_t> open;
    for (std::size_t i = 0;; i++) {
      int k = kind_at(i);
      if (k == J_END) {
        // Parentheses still open at the end have no match, so each gets false and the parser
        // reports the error when it reads them.
        for (std::size_t at : open)
          paren_answers_[taken_ + at] = false;
        return false;
      }
      if (k == '(') {
        open.push_back(i);
      } else if (k == ')' && !open.empty()) {
        bool answer = starts_unary_not_plus_minus(kind_at(i + 1));
        paren_answers_[taken_ + open.back()] = answer;
        open.pop_back();
        if (open.empty())
          return answer;
      }
    }
  }

  void parse_comma_free_expression() { parse_expression(); }

  void parse_arguments_then_refuse() {
    // The arguments are read in full first, so a mistake in them is reported before the refusal.
    // This method does not return, and callers rely on that when they go on as if no "(" had been
    // there.
    expect('(');
    if (cur_.kind != ')') {
      parse_expression();
      while (cur_.kind == ',') {
        advance();
        parse_expression();
      }
    }
    expect(')');
    report_error(_("Method invocation not implemented"));
  }

  void parse_postfix() {
    parse_primary();
    for (;;) {
      if (cur_.kind == J_INCREMENT) {
        advance();
        expr_write_opcode(UNOP_POSTINCREMENT);
      } else if (cur_.kind == J_DECREMENT) {
        advance();
        expr_write_opcode(UNOP_POSTDECREMENT);
      } else {
        return;
      }
    }
  }

  void parse_selectors() {
    for (;;) {
      // parse_name has already taken the dots of a plain dotted name, so this serves the ones
      // after other operands, as in "(p).x" or "a[1].b".
      if (cur_.kind == '.' && (peek().kind == J_IDENTIFIER || peek().kind == J_NAME_OR_INT)) {
        advance();
        std::string name = cur_.value.text;
        advance();
        if (cur_.kind == '(')
          parse_arguments_then_refuse();
        write_field_names(name);
      } else if (cur_.kind == '[') {
        advance();
        parse_comma();
        expect(']');
        expr_write_opcode(BINOP_SUBSCRIPT);
      } else {
        return;
      }
    }
  }

  void parse_primary() {
    switch (cur_.kind) {
      case J_INTEGER:
        parse_write_long(cur_.value.type, std::int64_t(cur_.value.integer));
        advance();
        break;
      case J_NAME_OR_INT:
        // Before an assignment the word can only be a name, so with radix 16 "face = 1" sets a
        // variable, while "face + 1" uses the number 64206.
        if (peek().kind == '=' || peek().kind == J_ASSIGN_MODIFY) {
          write_expression_name(cur_.value.text);
          advance();
          return;
        }
        parse_write_long(cur_.value.type, std::int64_t(cur_.value.integer));
        advance();
        break;
      case J_FLOAT:
        expr_write_opcode(OP_DOUBLE);
        expr_write_type(cur_.value.type);
        expr_write_floating(cur_.value.floating);
        expr_write_opcode(OP_DOUBLE);
        advance();
        break;
      case J_BOOLEAN:
        parse_write_long(java_boolean_type, std::int64_t(cur_.value.integer));
        advance();
        break;
      case J_STRING:
        expr_write_opcode(OP_STRING);
        expr_write_string(cur_.value.text.c_str(), int(cur_.value.text.size()));
        expr_write_opcode(OP_STRING);
        advance();
        break;
      case '(':
        advance();
        parse_comma();
        expect(')');
        break;
      case '{': {
        advance();
        // The count is shared state, so arglist_begin and arglist_end have to enclose the elements
        // for a nested brace list to keep its own. At least one element is required. "{1, 2, 3}"
        // is written as three values and an OP_ARRAY with bounds 0 and 2.
        arglist_begin();
        parse_expression();
        arglist_count = 1;
        while (cur_.kind == ',') {
          advance();
          parse_expression();
          arglist_count++;
        }
        expect('}');
        int last = arglist_end() - 1;
        expr_write_opcode(OP_ARRAY);
        expr_write_integer(0);
        expr_write_integer(last);
        expr_write_opcode(OP_ARRAY);
        break;
      }
      case J_NEW:
        advance();
        if (starts_primitive_type()) {
          advance();
        } else if (cur_.kind == J_IDENTIFIER) {
          std::string name = parse_name();
          if (cur_.kind == '(') {
            class_type_by_name(name);
            report_internal_error(__FILE_NAME__, __LINE__, "FIXME - ClassInstanceCreationExpression");
          }
        } else {
          syntax_error();
        }
        if (cur_.kind != '[')
          syntax_error();
        report_internal_error(__FILE_NAME__, __LINE__, "FIXME - ArrayCreationExpression");
      case J_SUPER:
        advance();
        expect('.');
        if (cur_.kind != J_IDENTIFIER && cur_.kind != J_NAME_OR_INT)
          syntax_error();
        advance();
        parse_arguments_then_refuse();
        break;
      case J_VARIABLE:
        expr_write_dollar_variable(cur_.value.text.c_str(), int(cur_.value.text.size()));
        advance();
        break;
      case J_IDENTIFIER: {
        std::string name = parse_name();
        // The check comes before the name is written, so a call is refused as a call and not
        // reported as an unknown symbol.
        if (cur_.kind == '(')
          parse_arguments_then_refuse();
        write_expression_name(name);
        break;
      }
      default:
        syntax_error();
    }
    parse_selectors();
  }
};

}  // namespace

// Moves lexer_position back to the start of the token, so both messages quote the input from there
// on. A null message selects the general wording.
[[noreturn]] void java_parse_error(const char *message) {
  if (token_start != nullptr)
    lexer_position = token_start;
  if (message != nullptr)
    report_error(_("%s: near `%s'"), message, lexer_position);
  report_error(_("error in expression, near `%s'"), lexer_position);
}

int java_expression_parse() {
  // Each expression needs a parser of its own, because the stored parenthesis answers are keyed by
  // token positions in one input. lexer_position has to point at the text already, as the parser
  // starts reading there.
  j_parser parser;
  return parser.parse();
}
