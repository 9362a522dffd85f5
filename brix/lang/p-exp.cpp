// The Pascal expression parser and its lexer.  Names may be written in any
// case: the lexer tries the spelling as typed, then upper case, then
// capitalised.  The parser tracks the type of what it has parsed so far,
// so that a name after "." is a field and a Pascal string is indexed
// through its characters.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Single-character tokens such as '+' or '[' travel as their own character code, so the named
// kinds start at 256 to stay clear of them. P_END is 0, the kind returned at the NUL that closes
// the line.
enum p_token : int {
  P_END = 0,
  P_INT = 256,
  P_FLOAT,
  P_STRING,
  P_FIELDNAME,
  P_NAME,
  P_TYPENAME,
  P_NAME_OR_INT,
  P_STRUCT,
  P_CLASS,
  P_SIZEOF,
  P_COLONCOLON,
  P_ERROR,
  P_VARIABLE,
  P_THIS,
  P_TRUEKEYWORD,
  P_FALSEKEYWORD,
  P_ASSIGN,
  P_NOT,
  P_OR,
  P_XOR,
  P_ANDAND,
  P_NOTEQUAL,
  P_LEQ,
  P_GEQ,
  P_LSH,
  P_RSH,
  P_DIV,
  P_MOD,
  P_INCREMENT,
  P_DECREMENT,
  P_BLOCKNAME,
};

// A token fills in just the fields its kind uses, and the lexer does not clear the rest, so the
// others may still hold an earlier token's data. Read a field only after checking the kind.
struct p_value {
  std::int64_t integer = 0;
  type_node *type = nullptr;
  long double floating = 0;
  std::string text;
  symbol *sym = nullptr;
  // The block in which sym was found, copied while the name is lexed because later lookups
  // overwrite the shared lookup_found_block.
  const block *found = nullptr;
  int is_a_field_of_this = 0;
};

p_value p_lval;
// Null means that the type is not known. Parsing goes on in that case, but a name after "." can
// then not be recognised as a field.
type_node *current_type;
// Nonzero only while the name after a "." is being lexed; it turns lookup from symbols to the
// fields of current_type.
int search_field;
std::vector<type_node *> type_stack;

// Sets the type of the indexed or called expression aside, so that the index or the arguments
// start with no type of their own. Each push needs its pop once the bracket closes.
void push_current_type() {
  type_stack.push_back(current_type);
  current_type = nullptr;
}

void pop_current_type() {
  if (!type_stack.empty()) {
    current_type = type_stack.back();
    type_stack.pop_back();
  }
}

bool word_char(int c) { return std::isalnum(c) || c == '_'; }

// The spellings must be lower case, since matches_operator folds only the input. The lexer tries
// these tables before it looks at names, so a plain mod is the operator, while the quoted 'mod'
// goes straight to classify_name.
const struct {
  const char *text;
  int token;
} three_char_ops[] = {
    {"shr", P_RSH}, {"shl", P_LSH}, {"and", P_ANDAND}, {"div", P_DIV}, {"not", P_NOT},
    {"mod", P_MOD}, {"inc", P_INCREMENT}, {"dec", P_DECREMENT}, {"xor", P_XOR},
}, two_char_ops[] = {
    {"or", P_OR}, {"<>", P_NOTEQUAL}, {"<=", P_LEQ}, {">=", P_GEQ}, {":=", P_ASSIGN}, {"::", P_COLONCOLON},
};

// Stops at the first mismatch, so p[n] is read only once n characters have matched. The whole-word
// test keeps "divisor" from being lexed as "div" followed by "isor"; symbols such as "<=" need no
// such test.
bool matches_operator(const char *p, const char *op, std::size_t n) {
  for (std::size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(p[i])) != op[i])
      return false;
  // An alphabetic operator is a whole word.
  if (std::isalpha(static_cast<unsigned char>(op[0])) && word_char(static_cast<unsigned char>(p[n])))
    return false;
  return true;
}

std::string upper(const std::string &s) {
  std::string out = s;
  for (char &c : out)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string capitalised(const std::string &s) {
  std::string out = s;
  for (std::size_t i = 0; i < out.size(); i++)
    out[i] = char(i == 0 ? std::toupper(static_cast<unsigned char>(out[i]))
                         : std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

// Looks NAME up as a field of current_type (while a field is expected) or
// as a symbol; 1 for a field, 2 for a symbol, 0 for nothing.
int lookup(const std::string &name, symbol **sym, int *field_of_this) {
  *sym = nullptr;
  *field_of_this = 0;
  // Fields are sought through any number of pointers, so p.x works without p^.x. A miss returns 0
  // and does not fall back to symbols, which keeps a variable of the same name from passing for a
  // field.
  if (search_field && current_type != nullptr) {
    type_node *t = current_type;
    while (type_code_of(type_resolve_typedef(t)) == TYPE_CODE_PTR)
      t = type_target_of(type_resolve_typedef(t));
    if (type_find_member_type(t, name.c_str(), 1) != nullptr)
      return 1;
    return 0;
  }
  *sym = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_VAR, field_of_this,
                              nullptr);
  return *sym != nullptr || *field_of_this ? 2 : 0;
}

// Turns a name into a token kind and fills p_lval. The caller must already have moved
// lexer_position past the name, because a nested type name is read on from there. The order of the
// tests decides between kinds: field, function or file, typedef, primitive type, number, plain
// name.
int classify_name(const char *start, std::size_t length) {
  std::string name(start, length);
  symbol *sym;
  int field_of_this;
  int found = lookup(name, &sym, &field_of_this);
  std::string spelled = name;
  if (found == 0) {
    std::string u = upper(name);
    if ((found = lookup(u, &sym, &field_of_this)) != 0)
      spelled = u;
  }
  if (found == 0) {
    std::string c = capitalised(name);
    if ((found = lookup(c, &sym, &field_of_this)) != 0)
      spelled = c;
  }
  // The spelling that was found is kept, not the one typed: if "counter" exists only as "COUNTER",
  // the parser's later lookups and writes use "COUNTER". When nothing matches, the typed form
  // stays.
  p_lval.text = spelled;
  p_lval.sym = sym;
  p_lval.found = lookup_found_block;
  p_lval.is_a_field_of_this = field_of_this;
  if (found == 1)
    return P_FIELDNAME;
  // A function or a source file can stand before "::", so both become P_BLOCKNAME. For a file sym
  // is null, and that is how parse_primary tells them apart.
  if ((sym != nullptr && sym->addr_class == LOC_BLOCK) ||
      (sym == nullptr && symtab_find_by_filename(spelled.c_str()) != nullptr))
    return P_BLOCKNAME;
  if (sym != nullptr && sym->addr_class == LOC_TYPEDEF) {
    p_lval.type = sym->type;
    // NAME :: NESTED where the longer name is a typedef too.
    const char *p = lexer_position;
    // Takes the longest chain of typedefs. For "A::B::x", where A::B is a typedef and A::B::x is
    // not, the loop ends with p after "A::B" and leaves "::x" to be lexed as separate tokens. p
    // moves only after a lookup succeeds, so a failed try consumes nothing.
    for (;;) {
      const char *q = p;
      while (*q == ' ' || *q == '\t')
        q++;
      if (q[0] != ':' || q[1] != ':')
        break;
      q += 2;
      while (*q == ' ' || *q == '\t')
        q++;
      if (!std::isalpha(static_cast<unsigned char>(*q)) && *q != '_')
        break;
      const char *r = q;
      while (word_char(static_cast<unsigned char>(*r)))
        r++;
      std::string longer = spelled + "::" + std::string(q, std::size_t(r - q));
      symbol *nested = symtab_lookup_symbol(longer.c_str(), expression_context_block, DOMAIN_VAR,
                                            nullptr, nullptr);
      if (nested == nullptr || nested->addr_class != LOC_TYPEDEF)
        break;
      spelled = longer;
      p_lval.type = nested->type;
      p = r;
    }
    lexer_position = p;
    p_lval.text = spelled;
    return P_TYPENAME;
  }
  if (type_node *primitive = language_primitive_type(spelled.c_str())) {
    p_lval.type = primitive;
    return P_TYPENAME;
  }
  if (sym == nullptr && !field_of_this) {
    int c = std::tolower(static_cast<unsigned char>(name[0]));
    bool digit = (c >= '0' && c <= '9') || letter_is_input_digit(c);
    // An unknown name may be a number written in letters: where letters count as input digits, as
    // in radix 16, an undefined "ff" gives 255. Known symbols and fields of this were excluded
    // above, so they win over the number.
    if (digit) {
      // Parsing the number writes to p_lval too. The name's fields are kept aside and put back,
      // with only the integer and its type added on success.
      p_value saved = p_lval;
      if (pascal_parse_number(name.c_str(), int(name.size()), 0) == P_INT) {
        saved.integer = p_lval.integer;
        saved.type = p_lval.type;
        p_lval = saved;
        return P_NAME_OR_INT;
      }
      p_lval = saved;
    }
  }
  return P_NAME;
}

}  // namespace

// Converts LENGTH characters at TEXT, which need not end in NUL, and leaves the result in p_lval.
// The caller decides between the floating and the integer reading. Malformed text returns P_ERROR
// with p_lval untouched, leaving the caller to report it or to try something else.
int pascal_parse_number(const char *text, int length, int parsed_float) {
  if (parsed_float) {
    // strtold needs a terminated string and would otherwise read on past the token. The suffix is
    // taken off the copy first: "1.5f" becomes "1.5" with type float.
    std::string copy(text, std::size_t(length));
    type_node *type = builtin_type_double;
    char last = copy.empty() ? 0 : copy.back();
    if (last == 'f' || last == 'F') {
      type = builtin_type_float;
      copy.pop_back();
    } else if (last == 'l' || last == 'L') {
      type = builtin_type_long_double;
      copy.pop_back();
    } else if (!copy.empty() && !std::isdigit(static_cast<unsigned char>(last)) && last != '.') {
      return P_ERROR;
    }
    char *end = nullptr;
    long double value = std::strtold(copy.c_str(), &end);
    // The whole copy must be consumed, so stray letters in the middle, as in "1.2x3", are refused.
    if (end == copy.c_str() || *end != '\0')
      return P_ERROR;
    p_lval.floating = value;
    p_lval.type = type;
    return P_FLOAT;
  }
  const char *p = text;
  int n = length;
  // literal_radix gets p and n by address, so the loop below runs over what it leaves of them and
  // not over text and length.
  int radix = literal_radix(&p, &n);
  std::uint64_t value = 0;
  int long_count = 0;
  bool is_unsigned = false, suffix = false;
  for (int i = 0; i < n; i++) {
    int c = std::tolower(static_cast<unsigned char>(p[i]));
    // Suffix letters are tested before digits and may come in any order, but no digit may follow
    // one: "12ul" is accepted and "12l3" is an error.
    if (c == 'l') {
      long_count++;
      suffix = true;
      continue;
    }
    if (c == 'u') {
      is_unsigned = true;
      suffix = true;
      continue;
    }
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (radix > 10 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return P_ERROR;
    if (suffix || digit >= radix)
      return P_ERROR;
    if (!append_digit(value, unsigned(radix), unsigned(digit)))
      report_error(_("Numeric constant too large."));
  }
  // A value above 2^63-1 turns negative in this signed field. The type is therefore chosen from
  // the unsigned value, along with the suffixes.
  p_lval.integer = std::int64_t(value);
  p_lval.type = c_integer_literal_type(value, long_count, is_unsigned);
  return P_INT;
}

// Returns the next token, leaving its data in p_lval and lexer_position after it. Operators are
// tried first, then quotes, numbers, punctuation and names. The classification depends on
// search_field and current_type, so the parser must set those before it asks for a token.
int pascal_lex() {
  for (;;) {
    // Set again after each skipped blank, so that an error message points at the token and not at
    // the space before it.
    token_start = lexer_position;
    const char *p = lexer_position;
    // No operator matches across the terminating NUL, so the rest of the
    // line is never measured: that would make a long line quadratic.
    for (const auto &op : three_char_ops)
      if (matches_operator(p, op.text, 3)) {
        lexer_position += 3;
        return op.token;
      }
    for (const auto &op : two_char_ops)
      if (matches_operator(p, op.text, 2)) {
        lexer_position += 2;
        return op.token;
      }
    int c = static_cast<unsigned char>(*p);
    switch (c) {
      case 0:
        // The position stays on the NUL, so asking again gives P_END again.
        return P_END;
      case ' ':
      case '\t':
      case '\n':
        lexer_position++;
        continue;
      case '(':
      case ')':
      case ',':
        return lex_paren_or_comma(c, P_END);
      // One quoted character is a character constant and a longer text is a name. 'a' finds the
      // closing quote right after the a and returns 97 as a char; 'foo' does not, so the text up
      // to the next quote goes to classify_name.
      case '\'': {
        const char *q = p + 1;
        int value;
        if (*q == '\\') {
          q++;
          value = parse_escape_sequence(&q);
        } else if (*q == '\'') {
          report_error(_("Empty character constant."));
        } else {
          // Past the line's NUL lies whatever a longer line left there.
          value = static_cast<unsigned char>(*q);
          if (*q != '\0')
            q++;
        }
        if (*q == '\'') {
          lexer_position = q + 1;
          p_lval.integer = value;
          p_lval.type = builtin_type_char;
          return P_INT;
        }
        // A quoted name.
        const char *close = std::strchr(p + 1, '\'');
        if (close == nullptr) {
          if (p[1] == '\0')
            report_error(_("Invalid character constant."));
          report_error(_("Unmatched single quote."));
        }
        // A body of one character leaves close - p at 2. That happens for '\' when the escape
        // takes the closing quote for itself.
        if (close - p < 3)
          report_error(_("Invalid character constant."));
        lexer_position = close + 1;
        return classify_name(p + 1, std::size_t(close - p - 1));
      }
      case '"': {
        std::string text;
        const char *q = p + 1;
        while (*q != '"') {
          if (*q == 0)
            report_error(_("Unterminated string in expression."));
          if (*q == '\\') {
            q++;
            // A backslash before a newline joins the two lines and adds nothing to the string.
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
        p_lval.text = text;
        return P_STRING;
      }
      default:
        break;
    }
    if (std::isdigit(c) || (c == '.' && std::isdigit(static_cast<unsigned char>(p[1])))) {
      const char *q = p;
      // In a prefixed number e is a digit, so 0x1e is one integer; elsewhere it starts an
      // exponent.
      bool hex = skip_number_prefix(&q), got_dot = false, got_e = false;
      for (;; q++) {
        int d = static_cast<unsigned char>(*q);
        if (!hex && !got_e && (d == 'e' || d == 'E')) {
          // Setting got_dot as well keeps a "." out of the exponent.
          got_dot = got_e = true;
        } else if (!got_dot && d == '.') {
          // A sign belongs to the number only right after the e: "1.5e-3" is one token, while
          // "2-1" stops at the minus.
          got_dot = true;
        } else if (got_e && (q[-1] == 'e' || q[-1] == 'E') && (d == '-' || d == '+')) {
          // Letters and digits are taken in even where they do not fit, so "12ab" is reported
          // whole as an invalid number instead of being split into a number and a name.
          continue;
        } else if (!std::isalnum(d)) {
          break;
        }
      }
      int length = int(q - p);
      int token = pascal_parse_number(p, length, got_dot || got_e);
      if (token == P_ERROR) {
        std::string text(p, std::size_t(length));
        report_error(_("Invalid number \"%s\"."), text.c_str());
      }
      lexer_position = q;
      return token;
    }
    // c cannot be 0 here, which matters because strchr would match the terminating NUL. A "."
    // before a digit has already been taken as a number.
    if (std::strchr("+-*/|&^~!@<>[]?:={}", c) != nullptr || c == '.') {
      lexer_position++;
      return c;
    }
    if (!(c == '_' || c == '$' || std::isalpha(c)))
      report_error(_("Invalid character '%c' in expression."), c);
    const char *q = p;
    while (word_char(static_cast<unsigned char>(*q)) || *q == '$')
      q++;
    // A template argument list belongs to the name when it closes.
    if (*q == '<') {
      // The depth count finds the matching ">", so "List<Pair<a,b>>" is one name. In "a<b" nothing
      // closes, q stays put and "<" is lexed next as an operator.
      int depth = 0;
      const char *r = q;
      for (; *r != 0; r++) {
        if (*r == '<')
          depth++;
        else if (*r == '>' && --depth == 0)
          break;
      }
      if (*r == '>')
        q = r + 1;
    }
    std::string word(p, std::size_t(q - p));
    std::string up = upper(word);
    // Tested before lexer_position moves, so the expression ends with "if" still unread.
    if (up == "IF")
      return P_END;
    lexer_position = q;
    if (up == "OBJECT" || up == "CLASS")
      return P_CLASS;
    if (up == "RECORD")
      return P_STRUCT;
    if (up == "SIZEOF")
      return P_SIZEOF;
    if (up == "TRUE" || up == "FALSE") {
      p_lval.integer = up == "TRUE";
      return up == "TRUE" ? P_TRUEKEYWORD : P_FALSEKEYWORD;
    }
    // Self is a keyword only where a symbol "this" is in scope; elsewhere it goes on as an
    // ordinary name.
    if (up == "SELF" &&
        symtab_lookup_symbol("this", expression_context_block, DOMAIN_VAR, nullptr, nullptr) != nullptr)
      return P_THIS;
    if (word[0] == '$') {
      // The variable is written to the expression while it is being lexed, and parse_primary
      // merely steps over the token. Whatever must come before an operand therefore has to be
      // written before the parser advances onto that operand.
      expr_write_dollar_variable(word.c_str(), int(word.size()));
      return P_VARIABLE;
    }
    return classify_name(p, word.size());
  }
}

// Moves lexer_position back to the start of the last token read, so that the text quoted in the
// message begins there. A null message becomes "error".
[[noreturn]] void pascal_parse_error(const char *message) {
  if (token_start != nullptr)
    lexer_position = token_start;
  report_error(_("A %s in expression, near `%s'."), message != nullptr ? message : "error",
               lexer_position);
}

namespace {

// A recursive-descent parser that writes operands first and their operator after them: 1+2*3 comes
// out as 1, 2, 3, multiply, add. The base template handles tokens, comma lists, assignment and
// binary operators, and this class supplies the Pascal grammar. The base is private, hence the
// friend declaration.
class p_parser : lookahead_parser<p_parser, p_value> {
 public:
  p_parser() : lookahead_parser(pascal_lex, &p_lval, pascal_parse_error) {}

  int parse() {
    // These are shared by all parses, and an error leaves the parser without unwinding them. They
    // must be reset before the first advance, since lexing a name already consults them.
    current_type = nullptr;
    search_field = 0;
    type_stack.clear();
    advance();
    // A type name is an expression in itself only when nothing follows: "integer" gives the type,
    // while "integer(x)" goes to parse_comma and becomes a cast.
    if (starts_type() && peek().kind == P_END) {
      type_node *t = parse_type();
      write_type_expression(t);
      current_type = t;
    } else {
      parse_comma();
    }
    // Tokens left over, as in "a b", are an error.
    if (cur_.kind != P_END)
      syntax_error();
    return 0;
  }

 private:
  friend class lookahead_parser<p_parser, p_value>;
  // Must match the levels 0 to 7 that opcode_at answers for.
  static constexpr int binary_levels = 8;

  bool starts_type() {
    return cur_.kind == P_TYPENAME || cur_.kind == P_STRUCT || cur_.kind == P_CLASS ||
           (cur_.kind == '^' && (peek().kind == P_TYPENAME || peek().kind == '^'));
  }

  type_node *parse_typebase() {
    if (cur_.kind == '^') {
      advance();
      // Each "^" wraps the type to its right, so ^^integer is a pointer to a pointer to integer.
      return type_pointer_to(parse_typebase());
    }
    if (cur_.kind == P_STRUCT || cur_.kind == P_CLASS) {
      advance();
      // A record's name may also be known as a type, a function or nothing, so all three kinds are
      // accepted and only the text is used.
      if (cur_.kind != P_NAME && cur_.kind != P_TYPENAME && cur_.kind != P_BLOCKNAME)
        syntax_error();
      type_node *t = type_find_struct(cur_.value.text.c_str(), const_cast<block *>(expression_context_block));
      advance();
      return t;
    }
    if (cur_.kind != P_TYPENAME)
      syntax_error();
    type_node *t = cur_.value.type;
    advance();
    return t;
  }

  type_node *parse_type() {
    type_node *t = parse_typebase();
    // Looks one token further before taking "::", because in T::name the "::" must remain for
    // parse_primary.
    if (cur_.kind == P_COLONCOLON && peek().kind == '*') {
      advance();
      advance();
      return type_make_member(builtin_type_int, t);
    }
    return t;
  }

  // The opcode is written on both sides of its operand, as with the other elements below that
  // carry data. Keep the two equal.
  void write_name(int opcode, const std::string &name) {
    expr_write_opcode(opcode);
    expr_write_string(name.c_str(), int(name.size()));
    expr_write_opcode(opcode);
  }

  void parse_comma() { parse_comma_list(P_ASSIGN); }
  void parse_assign() { parse_assignment(P_ASSIGN); }

  // Levels from loosest: or, xor, and, = <>, ordering, shl shr div mod, + -, * /.
  static int opcode_at(int level, int kind) {
    switch (level) {
      case 0: return kind == P_OR ? BINOP_BITWISE_IOR : OP_NULL;
      case 1: return kind == P_XOR ? BINOP_BITWISE_XOR : OP_NULL;
      case 2: return kind == P_ANDAND ? BINOP_BITWISE_AND : OP_NULL;
      case 3: return kind == '=' ? BINOP_EQUAL : kind == P_NOTEQUAL ? BINOP_NOTEQUAL : OP_NULL;
      case 4:
        return kind == '<' ? BINOP_LESS : kind == '>' ? BINOP_GTR : kind == P_LEQ ? BINOP_LEQ
               : kind == P_GEQ ? BINOP_GEQ : OP_NULL;
      case 5:
        return kind == P_LSH ? BINOP_LSH : kind == P_RSH ? BINOP_RSH : kind == P_DIV ? BINOP_INTDIV
               : kind == P_MOD ? BINOP_REM : OP_NULL;
      case 6: return kind == '+' ? BINOP_ADD : kind == '-' ? BINOP_SUB : OP_NULL;
      case 7: return kind == '*' ? BINOP_MUL : kind == '/' ? BINOP_DIV : OP_NULL;
      default: return OP_NULL;
    }
  }

  // A prefix operator is written after its operand, and the operand takes its postfix parts first:
  // -a.b negates the field b.
  void parse_prefix() {
    // Every nesting passes here.
    expression_nesting guard;
    switch (cur_.kind) {
      case '-':
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_NEG);
        return;
      case '@':
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_ADDR);
        // When the type has no pointer type recorded, current_type becomes null and so unknown.
        if (current_type != nullptr)
          current_type = current_type->pointer_type;
        return;
      case P_NOT:
        advance();
        parse_prefix();
        expr_write_opcode(UNOP_LOGICAL_NOT);
        return;
      case P_INCREMENT:
      case P_DECREMENT: {
        int op = cur_.kind == P_INCREMENT ? UNOP_PREINCREMENT : UNOP_PREDECREMENT;
        advance();
        // inc and dec need parentheses: inc(x) writes x and then the pre-increment.
        expect('(');
        parse_assign();
        expect(')');
        expr_write_opcode(op);
        return;
      }
      default:
        parse_postfix();
    }
  }

  void parse_postfix() {
    parse_primary();
    for (;;) {
      switch (cur_.kind) {
        case '^':
          advance();
          expr_write_opcode(UNOP_IND);
          if (current_type != nullptr)
            current_type = type_target_of(type_resolve_typedef(current_type));
          continue;
        case '.': {
          // The field name is lexed inside the advance, so the flag has to be set before it. It is
          // cleared before the next advance so that the token after the field is looked up as a
          // symbol again.
          search_field = 1;
          advance();
          if (cur_.kind != P_FIELDNAME && cur_.kind != P_NAME)
            syntax_error();
          std::string name = cur_.value.text;
          bool field = cur_.kind == P_FIELDNAME;
          search_field = 0;
          if (!field)
            syntax_error();
          advance();
          write_name(STRUCTOP_STRUCT, name);
          if (current_type != nullptr) {
            // Pointers are followed in the same way as in lookup, so the field is sought in the
            // type where the lexer found it.
            type_node *t = current_type;
            while (type_code_of(type_resolve_typedef(t)) == TYPE_CODE_PTR)
              t = type_target_of(type_resolve_typedef(t));
            current_type = type_find_member_type(t, name.c_str(), 0);
          }
          continue;
        }
        case '[': {
          const char *characters = nullptr;
          // A Pascal string is a record, so s[1] is written as a subscript of its character field.
          // That field must be written before the advance, which may already write a "$" variable
          // used as the index.
          if (current_type != nullptr &&
              pascal_is_string_type(current_type, nullptr, nullptr, nullptr, nullptr, &characters)) {
            write_name(STRUCTOP_STRUCT, characters);
            current_type = type_find_member_type(current_type, characters, 1);
          }
          push_current_type();
          advance();
          parse_comma();
          expect(']');
          pop_current_type();
          expr_write_opcode(BINOP_SUBSCRIPT);
          if (current_type != nullptr)
            current_type = type_target_of(type_resolve_typedef(current_type));
          continue;
        }
        case '(': {
          push_current_type();
          // arglist_count is shared, and an argument may itself be a call, as in f(a, g(b)), so
          // begin and end must stay paired around the arguments. For f(a, b) the count goes to 1
          // and then 2.
          arglist_begin();
          advance();
          if (cur_.kind != ')') {
            arglist_count = 1;
            // Not parse_comma, which would take the separating commas as part of a single
            // argument.
            parse_assign();
            while (cur_.kind == ',') {
              advance();
              arglist_count++;
              parse_assign();
            }
          }
          expect(')');
          expr_write_opcode(OP_FUNCALL);
          expr_write_integer(arglist_end());
          expr_write_opcode(OP_FUNCALL);
          pop_current_type();
          continue;
        }
        default:
          return;
      }
    }
  }

  void parse_primary() {
    switch (cur_.kind) {
      case '(':
        advance();
        parse_comma();
        expect(')');
        return;
      case P_INT:
        // Written before the advance, because lexing the next token can itself write to the
        // expression.
        parse_write_long(cur_.value.type, cur_.value.integer);
        advance();
        return;
      case P_NAME_OR_INT:
        parse_write_long(cur_.value.type, cur_.value.integer);
        advance();
        return;
      case P_FLOAT:
        expr_write_opcode(OP_DOUBLE);
        expr_write_type(cur_.value.type);
        expr_write_floating(cur_.value.floating);
        expr_write_opcode(OP_DOUBLE);
        advance();
        return;
      case P_TRUEKEYWORD:
      case P_FALSEKEYWORD:
        expr_write_opcode(OP_BOOL);
        expr_write_integer(cur_.value.integer);
        expr_write_opcode(OP_BOOL);
        advance();
        return;
      case P_STRING: {
        std::string text = cur_.value.text;
        advance();
        for (char c : text)
          parse_write_long(builtin_type_char, static_cast<unsigned char>(c));
        // The terminating NUL is an element too, so the upper bound is size() and not size() - 1:
        // "abc" writes four characters with bounds 0 to 3, and "" writes one with bounds 0 to 0.
        parse_write_long(builtin_type_char, 0);
        expr_write_opcode(OP_ARRAY);
        expr_write_integer(0);
        expr_write_integer(std::int64_t(text.size()));
        expr_write_opcode(OP_ARRAY);
        return;
      }
      case P_VARIABLE:
        advance();
        return;
      case P_SIZEOF: {
        advance();
        expect('(');
        // Only a type is accepted here, not an expression. The length is read after typedefs are
        // resolved.
        type_node *t = parse_type();
        expect(')');
        parse_write_long(builtin_type_int, std::int64_t(type_resolve_typedef(t)->length));
        return;
      }
      case P_THIS: {
        advance();
        expr_write_opcode(OP_THIS);
        expr_write_opcode(OP_THIS);
        value_record *self = value_this_object(0);
        current_type = self != nullptr ? self->type : nullptr;
        // Self stands for the object and not for its address, so a pointer is dereferenced at once
        // and self.x finds its field. Without an object the type stays unknown.
        if (current_type != nullptr && type_code_of(type_resolve_typedef(current_type)) == TYPE_CODE_PTR) {
          current_type = type_target_of(type_resolve_typedef(current_type));
          expr_write_opcode(UNOP_IND);
        }
        return;
      }
      case P_COLONCOLON: {
        advance();
        std::string name = cur_.value.text;
        advance();
        parse_write_global(name, "file");
        return;
      }
      case P_TYPENAME:
      case P_STRUCT:
      case P_CLASS: {
        type_node *t = parse_type();
        if (cur_.kind == P_COLONCOLON) {
          advance();
          type_node *real = type_resolve_typedef(t);
          if (type_code_of(real) != TYPE_CODE_STRUCT && type_code_of(real) != TYPE_CODE_UNION)
            report_error(_("`%s' is not defined as an aggregate type."),
                         type_name_of(t) != nullptr ? type_name_of(t) : "");
          std::string name = cur_.value.text;
          advance();
          expr_write_opcode(OP_SCOPE);
          expr_write_type(t);
          expr_write_string(name.c_str(), int(name.size()));
          expr_write_opcode(OP_SCOPE);
          return;
        }
        expect('(');
        type_node *from = current_type;
        parse_comma();
        expect(')');
        if (from == nullptr)
          from = current_type;
        // Casting a pointer to a record to a record type goes through the pointer first: with p
        // pointing to a record, TRec(p) writes p, the indirection and then the cast.
        if (current_type != nullptr && type_code_of(type_resolve_typedef(current_type)) == TYPE_CODE_PTR &&
            type_code_of(type_resolve_typedef(type_target_of(type_resolve_typedef(current_type)))) ==
                TYPE_CODE_STRUCT &&
            type_code_of(type_resolve_typedef(t)) == TYPE_CODE_STRUCT)
          expr_write_opcode(UNOP_IND);
        expr_write_opcode(UNOP_CAST);
        expr_write_type(t);
        expr_write_opcode(UNOP_CAST);
        current_type = t;
        return;
      }
      case P_BLOCKNAME: {
        std::string name = cur_.value.text;
        symbol *function = cur_.value.sym;
        advance();
        const block *b = nullptr;
        // The block searched for the name after "::" is the function's own block, or the static
        // block when a file was named.
        if (function != nullptr) {
          b = function->ginfo.value.block;
        } else if (symtab *table = symtab_find_by_filename(name.c_str())) {
          b = table->blockvector->blocks[STATIC_BLOCK];
        } else {
          report_error(_("No file or function \"%s\"."), name.c_str());
        }
        // A function name alone is an ordinary operand, but a file name alone has no value and is
        // refused.
        if (cur_.kind != P_COLONCOLON) {
          if (function == nullptr)
            syntax_error();
          parse_write_variable(nullptr, function);
          current_type = function->type;
          return;
        }
        while (cur_.kind == P_COLONCOLON) {
          advance();
          std::string inner = cur_.value.text;
          symbol *sym = symtab_lookup_symbol(inner.c_str(), b, DOMAIN_VAR, nullptr, nullptr);
          // Every name followed by another "::" must be a function, and its block becomes the next
          // place to search. In outer::inner::x, inner is looked up in outer's block and x in
          // inner's.
          if (cur_.kind == P_BLOCKNAME && peek().kind == P_COLONCOLON) {
            if (sym == nullptr || sym->addr_class != LOC_BLOCK)
              report_error(_("No function \"%s\" in specified context."), inner.c_str());
            b = sym->ginfo.value.block;
            advance();
            continue;
          }
          if (sym == nullptr)
            report_error(_("No symbol \"%s\" in specified context."), inner.c_str());
          // Written before the advance, since lexing another name runs lookups that change
          // lookup_found_block.
          parse_write_variable(lookup_found_block, sym);
          current_type = sym->type;
          advance();
          return;
        }
        return;
      }
      case P_NAME: {
        std::string name = cur_.value.text;
        if (symbol *sym = cur_.value.sym) {
          parse_write_name(name, sym, cur_.value.found, "file");
          current_type = sym->type;
        } else if (cur_.value.is_a_field_of_this) {
          // A bare x that is a field of the current object is written as this->x. Its type is
          // found through value_this_object, and with no object there it is left null.
          parse_widen_innermost(expression_context_block);
          expr_write_opcode(OP_THIS);
          expr_write_opcode(OP_THIS);
          write_name(STRUCTOP_PTR, name);
          value_record *self = value_this_object(0);
          current_type = nullptr;
          if (self != nullptr) {
            type_node *t = type_resolve_typedef(self->type);
            if (type_code_of(t) == TYPE_CODE_PTR)
              t = type_target_of(t);
            current_type = type_find_member_type(t, name.c_str(), 1);
          }
        } else {
          // An unknown name is no syntax error at this point; it is passed on as a global.
          parse_write_global(name, "file");
        }
        advance();
        return;
      }
      default:
        syntax_error();
    }
  }
};

}  // namespace

// Returns 0 when the whole expression has been parsed and written. Failures do not come back as a
// result: they leave through report_error.
int pascal_parse() {
  p_parser parser;
  return parser.parse();
}
