// The C and C++ expression parser and its lexer.  The parser descends by
// precedence and writes the expression elements in postfix order, as the
// reductions of the C grammar do; the lexer classifies names against the
// symbol tables of the expression's context block, so the same text can be
// a type, a function, a file or a variable.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Each call of c_expression_lex reads one token from the shared lexer_position, leaves its value
// in c_lval and returns its kind, with 0 as the end of the expression. The parser copies c_lval
// into its own token record at once, because looking ahead lexes further tokens and overwrites it.
// Its parse functions enter with the current token at the start of their construct and leave it
// just past the end, writing operands before the operator that uses them. Name lookups run inside
// the lexer and depend on expression_context_block, so that must be set before a parse starts.
// Errors leave through report_error and do not return.
c_token_value c_lval;

namespace {

bool is_cxx() { return current_language->lang_number == language_cxx; }

// Set while the Objective-C parser runs: the same grammar with message
// expressions, selector and string-object literals, class names asked of
// the program's runtime, and no macro expansion.
bool objc_mode = false;

// The cast keeps bytes above 127, which may arrive as negative values, within the range
// std::isalnum accepts. A '$' counts as a name character anywhere, so "a$b" is a single name.
bool name_char(int c) {
  return c == '_' || c == '$' || std::isalnum(static_cast<unsigned char>(c));
}

// --- The lexer ---------------------------------------------------------------------------

struct operator_token {
  const char *text;
  int token;
  // Only the compound assignments carry an operation here, which the parser writes between two
  // BINOP_ASSIGN_MODIFY opcodes. The other entries hold OP_NULL, and the parser goes by their
  // token instead.
  int opcode;
};

// These must be tried before the two-character table, or ">>=" would be read as ">>" followed by
// "=". The lexer compares exactly three characters, so an entry of another length does not belong
// here.
const operator_token three_char_operators[] = {
    {">>=", C_TOKEN_ASSIGN_MODIFY, BINOP_RSH},
    {"<<=", C_TOKEN_ASSIGN_MODIFY, BINOP_LSH},
};

const operator_token two_char_operators[] = {
    {"+=", C_TOKEN_ASSIGN_MODIFY, BINOP_ADD},
    {"-=", C_TOKEN_ASSIGN_MODIFY, BINOP_SUB},
    {"*=", C_TOKEN_ASSIGN_MODIFY, BINOP_MUL},
    {"/=", C_TOKEN_ASSIGN_MODIFY, BINOP_DIV},
    {"%=", C_TOKEN_ASSIGN_MODIFY, BINOP_REM},
    {"|=", C_TOKEN_ASSIGN_MODIFY, BINOP_BITWISE_IOR},
    {"&=", C_TOKEN_ASSIGN_MODIFY, BINOP_BITWISE_AND},
    {"^=", C_TOKEN_ASSIGN_MODIFY, BINOP_BITWISE_XOR},
    {"++", C_TOKEN_INCREMENT, OP_NULL},
    {"--", C_TOKEN_DECREMENT, OP_NULL},
    {"->", C_TOKEN_ARROW, OP_NULL},
    {"&&", C_TOKEN_ANDAND, OP_NULL},
    {"||", C_TOKEN_OROR, OP_NULL},
    {"::", C_TOKEN_COLONCOLON, OP_NULL},
    {"<<", C_TOKEN_LSH, OP_NULL},
    {">>", C_TOKEN_RSH, OP_NULL},
    {"==", C_TOKEN_EQUAL, OP_NULL},
    {"!=", C_TOKEN_NOTEQUAL, OP_NULL},
    {"<=", C_TOKEN_LEQ, OP_NULL},
    {">=", C_TOKEN_GEQ, OP_NULL},
};

// A word is matched by its full length and its bytes, so the order of the table does not matter
// and "integer" is not mistaken for "int".
struct keyword {
  const char *text;
  int token;
  // In other languages such a word is passed on to classify_name, so a C program may have a
  // variable called "class" or "template" and still print it.
  bool cxx_only;
};

// Keywords are matched before any symbol lookup and so hide a symbol of the same name. Type words
// that are missing here, such as "char", go to classify_name, which asks language_primitive_type
// about them.
const keyword keywords[] = {
    {"unsigned", C_TOKEN_UNSIGNED, false}, {"template", C_TOKEN_TEMPLATE, true},
    {"volatile", C_TOKEN_VOLATILE_KEYWORD, false}, {"struct", C_TOKEN_STRUCT, false},
    {"signed", C_TOKEN_SIGNED_KEYWORD, false}, {"sizeof", C_TOKEN_SIZEOF, false},
    {"double", C_TOKEN_DOUBLE_KEYWORD, false}, {"false", C_TOKEN_FALSEKEYWORD, true},
    {"class", C_TOKEN_CLASS, true}, {"union", C_TOKEN_UNION, false},
    {"short", C_TOKEN_SHORT, false}, {"const", C_TOKEN_CONST_KEYWORD, false},
    {"enum", C_TOKEN_ENUM, false}, {"long", C_TOKEN_LONG, false},
    {"true", C_TOKEN_TRUEKEYWORD, true}, {"int", C_TOKEN_INT_KEYWORD, false},
};

std::string target_set_name() { return charset_target_name(); }

// The bytes of the string tokens of the parse in progress (a token may be
// looked at after the next one is read).
std::deque<std::string> string_store;

// The scan takes every letter and digit in reach and leaves the judgement to c_parse_number.
// "12abc" is therefore reported as one invalid number instead of being split into 12 and a name.
int lex_number() {
  const char *start = lexer_position;
  const char *p = start;
  bool hex = skip_number_prefix(&p);
  bool got_dot = false, got_e = false;
  for (;; p++) {
    // An exponent also sets got_dot, because no point may follow it. After a hexadecimal prefix
    // 'e' is a plain digit: "0x1e+2" stops at the '+' and is a sum, while "1e+2" is one number.
    if (!hex && !got_e && (*p == 'e' || *p == 'E')) {
      got_dot = got_e = true;
    } else if (!got_dot && *p == '.') {
      got_dot = true;
    } else if (got_e && (p[-1] == 'e' || p[-1] == 'E') && (*p == '-' || *p == '+')) {
      // A sign belongs to the number only directly after the exponent letter. In "1.5e-3" the '-'
      // is taken, but in "1e5-3" the preceding character is '5' and the number ends there.
      continue;
    } else if (!std::isalnum(static_cast<unsigned char>(*p))) {
      break;
    }
  }
  int length = int(p - start);
  int token = c_parse_number(start, length, got_dot || got_e, &c_lval);
  if (token == C_TOKEN_ERROR) {
    std::string text(start, std::size_t(length));
    report_error(_("Invalid number \"%s\"."), text.c_str());
  }
  lexer_position = p;
  return token;
}

// Objective-C numbers: letters other than an exponent are no part of a
// decimal number, so "10l" and "1.5f" are invalid.
int lex_objc_number() {
  const char *start = lexer_position;
  const char *p = start;
  // Without a prefix the number is read in the user's input radix, which decides below whether
  // letters are digits.
  int radix = int(input_radix);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    radix = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] != '\0' && std::strchr("tTdD", p[1]) != nullptr) {
    // The test for '\0' is needed because std::strchr also finds the terminator of "tTdD", so a
    // lone "0" at the end of the text would otherwise look like a prefix.
    radix = 10;
    p += 2;
  }
  // A bad character only sets a flag and the scan goes on, so that the error message shows the
  // whole number and not just its beginning.
  bool bad = false, got_dot = false, got_e = false;
  for (;; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isdigit(c))
      continue;
    if (std::isalpha(c)) {
      if (radix > 10) {
        // Letters count from 10 upwards: in radix 16 'f' gives 15 and passes, while 'g' gives 16
        // and is bad.
        if (std::tolower(c) - 'a' + 10 >= radix)
          bad = true;
      } else if (c == 'e' || c == 'E') {
        if (got_e)
          bad = true;
        got_e = true;
        // The sign is stepped over here and the loop's own increment then steps over the exponent
        // letter, or over the sign once p already stands on it.
        if (p[1] == '+' || p[1] == '-')
          p++;
      } else {
        bad = true;
      }
      continue;
    }
    if (c == '.') {
      if (got_dot)
        bad = true;
      got_dot = true;
      continue;
    }
    break;
  }
  std::string text(start, std::size_t(p - start));
  int token = C_TOKEN_ERROR;
  // Any point or exponent makes the number a double; no suffix can choose another type, since the
  // scan has already marked suffix letters as bad. The conversion must use up the whole text, so
  // "1e" fails.
  if (!bad && (got_dot || got_e)) {
    // The text is not empty: the lexer comes here only on a digit, or on a '.' with a digit after
    // it.
    char last = text.back();
    char *end = nullptr;
    long double d = std::strtold(text.c_str(), &end);
    if ((std::isdigit(static_cast<unsigned char>(last)) || last == '.') && *end == '\0') {
      c_lval.floating = d;
      c_lval.type = builtin_type_double;
      token = C_TOKEN_FLOAT;
    }
  } else if (!bad) {
    // c_parse_number works out the radix again from the text, so the prefix is passed along with
    // the digits.
    token = c_parse_number(start, int(text.size()), 0, &c_lval);
  }
  if (token == C_TOKEN_ERROR)
    report_error(_("Invalid number \"%s\"."), text.c_str());
  lexer_position = p;
  return token;
}

// Collects the bytes between the quotes in the target's character set, since they are meant to be
// compared with or stored in the program's memory. The length travels with the token, so a zero
// byte written as an escape does not cut the string short.
int lex_string() {
  std::string bytes;
  const char *p = lexer_position + 1;
  for (;;) {
    char c = *p;
    if (c == '\0')
      report_error(_("Unterminated string in expression."));
    if (c == '"')
      break;
    if (c == '\\') {
      p++;
      // parse_escape_sequence moves p past the escape itself, so neither branch below advances it.
      // The result -2 stands for an escape that yields no character, and nothing is added for it.
      int value = parse_escape_sequence(&p);
      if (value == -2)
        continue;
      bytes += char(value);
      continue;
    }
    int target = 0;
    if (!charset_host_to_target(static_cast<unsigned char>(c), &target)) {
      std::string one(1, c);
      report_error(_("There is no character corresponding to `%s' in the target character set `%s'."),
                   one.c_str(), target_set_name().c_str());
    }
    bytes += char(target);
    p++;
  }
  lexer_position = p + 1;
  // A deque does not move its existing elements when one is added at the end, so the text pointers
  // of earlier string tokens stay valid while more are read. A vector would break them.
  string_store.push_back(bytes);
  c_lval.text = string_store.back().data();
  c_lval.length = int(string_store.back().size());
  return C_TOKEN_STRING;
}

int classify_name(const char *text, int length, bool unquoted);

// A single quote opens either a character constant or a quoted name. The first character is read
// as a constant, and if no closing quote follows it directly, the text is scanned again from the
// opening quote as a name: 'a' is a number and 'ab' a name.
int lex_character() {
  const char *p = lexer_position + 1;
  int value;
  if (*p == '\\') {
    p++;
    value = parse_escape_sequence(&p);
    if (value == -2)
      report_error(_("Invalid character constant."));
  } else if (*p == '\'') {
    report_error(_("Empty character constant."));
  } else {
    int target = 0;
    if (!charset_host_to_target(static_cast<unsigned char>(*p), &target)) {
      std::string text(lexer_position, std::size_t(p + 1 - lexer_position));
      report_error(_("There is no character corresponding to %s in the target character set `%s'."),
                   text.c_str(), target_set_name().c_str());
    }
    value = target;
    // At the end of the text p stays on the terminator, so the test for the closing quote does not
    // read beyond it.
    if (*p)
      p++;
  }
  if (*p == '\'') {
    lexer_position = p + 1;
    // The value passes through signed char, so a character code of 255 becomes -1.
    c_lval.integer = static_cast<signed char>(value);
    c_lval.type = builtin_type_char;
    return C_TOKEN_INT;
  }
  // A quoted name: 'foo::bar'.
  const char *start = lexer_position + 1;
  const char *end = start;
  while (*end != '\0' && *end != '\'')
    end++;
  // A lone quote at the end of the text gives a count of 2 and is called an invalid constant. For
  // "'a" the count is 3, and the error is the unmatched quote below.
  if (end - lexer_position + 1 < 3)
    report_error(_("Invalid character constant."));
  if (*end != '\'')
    report_error(_("Unmatched single quote."));
  // classify_name looks for a following "::" at lexer_position, so the position must be past the
  // closing quote before the call.
  lexer_position = end + 1;
  return classify_name(start, int(end - start), false);
}

// A C++ name that is no symbol by itself may begin a qualified one: a
// namespace has no symbol of its own, while the functions, variables and
// types in it are named with it (geo::scale, geo::Shape::next_).  The
// longest run of TEXT's "::" components that names a symbol becomes the
// token; 0 when none does.
int classify_qualified_name(const char *text) {
  // Each entry is the end of the name after one more component. For "geo::Shape::next_" with TEXT
  // at "geo", the entries end after "Shape" and after "next_". TEXT must lie in the same buffer as
  // lexer_position, directly before it, since the lengths are differences of the two.
  std::vector<const char *> ends;
  const char *p = lexer_position;
  while (p[0] == ':' && p[1] == ':' && (std::isalpha(static_cast<unsigned char>(p[2])) || p[2] == '_')) {
    p += 2;
    while (name_char(*p))
      p++;
    // Template arguments belong to the component, so "::" inside them does not split it.
    if (*p == '<')
      if (const char *end = template_name_end(p))
        p = end;
    ends.push_back(p);
  }
  // The longest name is tried first; otherwise "geo::Shape" would win and "::next_" would be left
  // over.
  for (std::size_t i = ends.size(); i-- > 0;) {
    std::string qualified(text, std::size_t(ends[i] - text));
    if (symtab_lookup_symbol(qualified.c_str(), expression_context_block, DOMAIN_VAR, nullptr,
                             nullptr) != nullptr) {
      // The position moves before classify_name runs, which may take further nested typedefs from
      // there. Passing false for unquoted keeps it from coming back to this function.
      lexer_position = ends[i];
      return classify_name(text, int(ends[i] - text), false);
    }
  }
  return 0;
}

// The first match decides, in this order: function, typedef, qualified C++ name, source file,
// primitive type, other symbol, Objective-C class, and last a name that could be a number.
// lexer_position must already be past the name, because the typedef and qualified cases read on
// from it.
int classify_name(const char *text, int length, bool unquoted) {
  c_lval.text = text;
  c_lval.length = length;
  // c_lval still holds the previous token's values. The parser tests sym and is_a_field_of_this to
  // choose how to write a name, so stale ones would pick the wrong symbol.
  c_lval.sym = nullptr;
  c_lval.is_a_field_of_this = 0;
  c_lval.found_block = nullptr;
  std::string name(text, std::size_t(length));
  int field = 0;
  // The lookup is asked about members of the current object only in languages that have one;
  // elsewhere it gets a null pointer and field stays 0.
  symbol *sym = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_VAR,
                                     is_cxx() || objc_mode ? &field : nullptr, nullptr);
  // lookup_found_block is shared by all symbol lookups and is copied now, before the lookups
  // further down, or those of the next token, replace it.
  c_lval.found_block = lookup_found_block;
  if (sym != nullptr && sym->addr_class == LOC_BLOCK) {
    c_lval.sym = sym;
    return C_TOKEN_BLOCKNAME;
  }
  if (sym == nullptr) {
    c_lval.is_a_field_of_this = field;
  }
  if (sym != nullptr && sym->addr_class == LOC_TYPEDEF) {
    c_lval.type = sym->type;
    // A typedef name followed by "::" and a nested typedef is one name.
    const char *p = lexer_position;
    for (;;) {
      // q runs ahead on trial and p follows only once a nested typedef is confirmed. For "T::*" or
      // "T::member" the "::" is thus left in the text for the parser to handle.
      const char *q = p;
      while (*q == ' ' || *q == '\t')
        q++;
      if (q[0] != ':' || q[1] != ':')
        break;
      q += 2;
      while (*q == ' ' || *q == '\t')
        q++;
      if (!(std::isalpha(static_cast<unsigned char>(*q)) || *q == '_'))
        break;
      const char *r = q;
      while (name_char(*r))
        r++;
      std::string longer = name + "::" + std::string(q, std::size_t(r - q));
      symbol *nested = symtab_lookup_symbol(longer.c_str(), expression_context_block, DOMAIN_VAR,
                                            nullptr, nullptr);
      if (nested == nullptr || nested->addr_class != LOC_TYPEDEF)
        break;
      name = longer;
      c_lval.type = nested->type;
      p = r;
    }
    lexer_position = p;
    c_lval.sym = sym;
    return C_TOKEN_TYPENAME;
  }
  if (sym == nullptr && !field && unquoted && is_cxx())
    if (int token = classify_qualified_name(text))
      return token;
  // File names are tried only when no symbol or member has the name, so a variable hides a source
  // file spelled the same way.
  if (sym == nullptr && !field) {
    if (symtab *table = symtab_find_by_filename(name.c_str())) {
      // The file's static block lets "file::name" find the file's own static symbols.
      c_lval.blk = table->blockvector->blocks[STATIC_BLOCK];
      return C_TOKEN_FILENAME;
    }
  }
  // A typedef from the program has returned above and so takes precedence over the built-in type.
  // A variable with a primitive type's name has not, and the type wins.
  if (type_node *primitive = language_primitive_type(name.c_str())) {
    c_lval.type = primitive;
    return C_TOKEN_TYPENAME;
  }
  if (sym != nullptr) {
    c_lval.sym = sym;
    return C_TOKEN_NAME;
  }
  if (objc_mode) {
    if (std::uint32_t cls = objc_class_lookup(name.c_str())) {
      c_lval.integer = cls;
      symbol *tag = symtab_lookup_symbol(name.c_str(), expression_context_block, DOMAIN_STRUCT,
                                         nullptr, nullptr);
      // The type is filled in only if the debug information has a structure with the class's name.
      // With a null type the class can still receive messages, but parse_typebase reports an error
      // when it is used as a type.
      c_lval.type = tag != nullptr && type_code_of(type_resolve_typedef(tag->type)) == TYPE_CODE_STRUCT
                        ? tag->type
                        : nullptr;
      return C_TOKEN_CLASSNAME;
    }
  }
  int c = std::tolower(static_cast<unsigned char>(text[0]));
  if (letter_is_input_digit(c)) {
    // With input radix 16, "ff" could be a name or 255. Known symbols have returned by now, so the
    // doubt is only about unknown names. The number goes into a local, because c_lval must keep
    // the text for the parser.
    c_token_value number{};
    if (c_parse_number(text, length, 0, &number) == C_TOKEN_INT)
      return C_TOKEN_NAME_OR_INT;
  }
  return C_TOKEN_NAME;
}

}  // namespace

// The loop runs again after white space and at the end of a macro's expansion, neither of which
// makes a token. The longest operators are tried first, then single characters, numbers, keywords
// and finally names.
int c_expression_lex() {
  for (;;) {
    if (!objc_mode && !scanning_macro_expansion()) {
      // The expander works on a copy of the position, so lexer_position stays where it is when the
      // next token is no macro. Text that comes from an expansion is not expanded again here.
      const char *cursor = lexer_position;
      if (char *expansion = macro_expand_next_token(&cursor)) {
        lexer_position = cursor;
        scan_macro_expansion(expansion);
      }
    }
    // Set again on each round, so that after skipped blanks an error message starts at the token
    // itself.
    token_start = lexer_position;
    for (const operator_token &op : three_char_operators)
      if (std::strncmp(lexer_position, op.text, 3) == 0) {
        lexer_position += 3;
        c_lval.opcode = op.opcode;
        return op.token;
      }
    for (const operator_token &op : two_char_operators)
      if (std::strncmp(lexer_position, op.text, 2) == 0) {
        lexer_position += 2;
        c_lval.opcode = op.opcode;
        return op.token;
      }
    char c = *lexer_position;
    switch (c) {
      case '\0':
        // The end of an expansion is not the end of the expression: lexing goes on in the text
        // around the macro. At the real end the position does not move, so the parser may look
        // past it and gets 0 each time.
        if (scanning_macro_expansion()) {
          finished_macro_expansion();
          continue;
        }
        return 0;
      case ' ':
      case '\t':
      case '\n':
        lexer_position++;
        continue;
      case '(':
        paren_depth++;
        lexer_position++;
        return c;
      case ')':
        // A ')' without a matching '(' belongs to whoever called the parser. It ends the
        // expression and is left unread.
        if (paren_depth == 0)
          return 0;
        paren_depth--;
        lexer_position++;
        return c;
      case ',':
        // A comma ends the expression only when the caller asked for that, and never inside
        // parentheses. With comma_terminates set, "f(a,b),c" stops before "c". A comma produced by
        // a macro does not end it either.
        if (comma_terminates && paren_depth == 0 && !scanning_macro_expansion())
          return 0;
        lexer_position++;
        return c;
      case '.':
        // ".5" is a number, while ".x" is the member operator and a name.
        if (std::isdigit(static_cast<unsigned char>(lexer_position[1])))
          return objc_mode ? lex_objc_number() : lex_number();
        lexer_position++;
        return c;
      case '"':
        return lex_string();
      case '@':
        // Outside Objective-C the '@' leaves the switch and becomes the single-character repeat
        // operator below.
        if (!objc_mode)
          break;
        if (std::strncmp(lexer_position, "@selector", 9) == 0) {
          const char *open = std::strchr(lexer_position + 9, '(');
          if (open == nullptr)
            report_error(_("Missing '(' in @selector(...)"));
          const char *q = open + 1;
          // The first character is taken whatever it is, so "@selector()" does not count as an
          // empty selector but reports a missing ')'.
          if (*q != '\0')
            q++;
          while (*q != '\0' && *q != ')')
            q++;
          if (*q != ')')
            report_error(_("Missing ')' in @selector(...)"));
          string_store.emplace_back(open + 1, std::size_t(q - open - 1));
          c_lval.text = string_store.back().data();
          c_lval.length = int(string_store.back().size());
          lexer_position = q + 1;
          return C_TOKEN_SELECTOR;
        }
        if (lexer_position[1] == '"') {
          // lex_string expects the position on the opening quote. Its own token kind is dropped,
          // but the text it left in c_lval is kept.
          lexer_position++;
          lex_string();
          return C_TOKEN_OBJC_STRING;
        }
        break;
      case '\'':
        return lex_character();
      default:
        break;
    }
    if (std::isdigit(static_cast<unsigned char>(c)))
      return objc_mode ? lex_objc_number() : lex_number();
    // std::strchr would also match a '\0', but that case has already been dealt with in the
    // switch.
    if (std::strchr("!%&*+-/:<=>?@[]^{|}~", c) != nullptr) {
      lexer_position++;
      return c;
    }
    if (!(c == '$' || c == '_' || std::isalpha(static_cast<unsigned char>(c))))
      report_error(_("Invalid character '%c' in expression."), c);
    const char *start = lexer_position;
    const char *p = start;
    while (name_char(*p))
      p++;
    // "vec<int>" becomes one name if template_name_end finds a closing end; otherwise the '<' is
    // left over as the less-than operator.
    if (*p == '<')
      if (const char *end = template_name_end(p))
        p = end;
    int length = int(p - start);
    // The word "if" ends the expression and stays unread, because lexer_position is moved only
    // below. This lets a command take a condition after an expression.
    if (length == 2 && std::strncmp(start, "if", 2) == 0 && !scanning_macro_expansion())
      return 0;
    lexer_position = p;
    for (const keyword &k : keywords)
      if (int(std::strlen(k.text)) == length && std::strncmp(start, k.text, std::size_t(length)) == 0 &&
          (!k.cxx_only || is_cxx()))
        return k.token;
    if (*start == '$') {
      // The elements for the variable are written as soon as it is lexed, not when the parser gets
      // to it. This keeps the postfix order only because the parser has written everything to the
      // left of a token before it reads that token; looking further ahead could upset that.
      expr_write_dollar_variable(start, length);
      return C_TOKEN_VARIABLE;
    }
    if (const char *end = parse_nested_class_names(start, length)) {
      lexer_position = end;
      length = int(end - start);
    }
    return classify_name(start, length, true);
  }
}

// Fills VALUE only on success. Malformed text returns C_TOKEN_ERROR for the caller to report,
// while an integer that does not fit in 64 bits is reported here. The text need not end at LENGTH,
// which is why it is copied before std::strtold sees it.
int c_parse_number(const char *text, int length, int parsed_float, c_token_value *value) {
  std::string digits(text, std::size_t(length));
  if (parsed_float) {
    type_node *type = builtin_type_double;
    std::string number = digits;
    if (!number.empty()) {
      char last = number.back();
      // One suffix letter is removed and chooses the type: "1.5f" is converted as "1.5" with type
      // float. In "1.5ff" an 'f' remains, the conversion stops at it, and the number is refused.
      if (last == 'f' || last == 'F') {
        type = builtin_type_float;
        number.pop_back();
      } else if (last == 'l' || last == 'L') {
        type = builtin_type_long_double;
        number.pop_back();
      }
    }
    if (number.empty())
      return C_TOKEN_ERROR;
    char *end = nullptr;
    errno = 0;
    long double d = std::strtold(number.c_str(), &end);
    if (end == number.c_str() || *end != '\0')
      return C_TOKEN_ERROR;
    // Hexadecimal floating forms are not C90 numbers.
    if (number.find_first_of("xXpP") != std::string::npos)
      return C_TOKEN_ERROR;
    value->floating = d;
    value->type = type;
    return C_TOKEN_FLOAT;
  }
  const char *p = text;
  int n = length;
  // literal_radix gets the addresses of p and n so that it can step over a prefix; the loop below
  // sees digits and suffixes only.
  int base = literal_radix(&p, &n);
  std::uint64_t number = 0;
  bool unsigned_p = false, found_suffix = false;
  int long_count = 0;
  for (int i = 0; i < n; i++) {
    int c = std::tolower(static_cast<unsigned char>(p[i]));
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base > 10 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    if (digit >= 0) {
      // No digit may follow a suffix, so "1u2" is refused, as is a digit too large for the base,
      // such as 8 in base 8.
      if (found_suffix || digit >= base)
        return C_TOKEN_ERROR;
      // Every digit is checked: in a large radix one step can wrap the
      // whole value round.
      if (!append_digit(number, unsigned(base), unsigned(digit)))
        report_error(_("Numeric constant too large."));
      // A value with the top bit set does not fit a signed 64-bit type, so 0x8000000000000000 is
      // unsigned even without a 'u'.
      if ((number >> 63) != 0)
        unsigned_p = true;
    } else if (c == 'l') {
      // Suffix letters may come in either order and case: "10ul" and "10LU" both give one 'l' and
      // unsigned.
      long_count++;
      found_suffix = true;
      continue;
    } else if (c == 'u') {
      unsigned_p = true;
      found_suffix = true;
      continue;
    } else {
      return C_TOKEN_ERROR;
    }
  }
  // The cast keeps the bits, so the largest 64-bit value is stored as -1; the type chosen next
  // tells readers that it is unsigned.
  value->integer = std::int64_t(number);
  value->type = c_integer_literal_type(number, long_count, unsigned_p);
  return C_TOKEN_INT;
}

// The position goes back to the start of the failing token, so the message quotes the text from
// there on. token_start may still be null if nothing has been lexed.
[[noreturn]] void objc_parse_error(const char *message) {
  if (token_start != nullptr)
    lexer_position = token_start;
  const char *what = message != nullptr ? message : "error";
  if (*lexer_position == '\0')
    report_error(_("A %s near end of expression."), what);
  report_error(_("A %s in expression, near `%s'."), what, lexer_position);
}

[[noreturn]] void c_parse_error(const char *message) {
  if (token_start != nullptr)
    lexer_position = token_start;
  report_error(_("A %s in expression, near `%s'."), message != nullptr ? message : "error",
               lexer_position);
}

// --- The parser -------------------------------------------------------------------------

namespace {

// A copy of everything the lexer left in shared variables for one token, so that several tokens
// can be held at once during lookahead. The text is a pointer and not a copy.
struct token {
  int kind;
  c_token_value value;
  const char *start;
};

class c_parser {
 public:
  int parse() {
    advance();
    // A bare type such as "int *" is accepted as a whole expression. "T::member" also begins with
    // a type name but is a value, so it is passed to the expression parser.
    if (begins_type(cur_.kind) && !starts_qualified_name()) {
      type_node *type = parse_type();
      if (cur_.kind == 0) {
        // An element with operands has its opcode written both before and after them, here and in
        // the functions below. Both copies must agree.
        expr_write_opcode(OP_TYPE);
        expr_write_type(type);
        expr_write_opcode(OP_TYPE);
        return 0;
      }
      syntax_error();
    }
    parse_exp1();
    // Whatever the lexer treats as an end has kind 0; any other token left here could not be
    // fitted into the expression.
    if (cur_.kind != 0)
      syntax_error();
    return 0;
  }

 private:
  token cur_{};
  // Tokens read ahead or put back by keyword_type, in reading order. advance empties this queue
  // before it asks the lexer for more.
  std::deque<token> pending_;

  token lex() {
    token t;
    t.kind = c_expression_lex();
    t.value = c_lval;
    t.start = token_start;
    return t;
  }

  void advance() {
    if (!pending_.empty()) {
      cur_ = pending_.front();
      pending_.pop_front();
    } else {
      cur_ = lex();
    }
  }

  // The token after the current one (and the one after that).
  const token &peek(std::size_t n = 0) {
    // Index 0 is the token after the current one. The reference stays valid while more tokens are
    // queued, but not after an advance removes that token.
    while (pending_.size() <= n)
      pending_.push_back(lex());
    return pending_[n];
  }

  [[noreturn]] void syntax_error() {
    // Lookahead may have left token_start at a later token, so it is put back to the current one
    // before the message is built.
    token_start = cur_.start;
    if (objc_mode)
      objc_parse_error("parse error");
    c_parse_error("parse error");
  }

  void expect(int kind) {
    if (cur_.kind != kind)
      syntax_error();
    advance();
  }

  static bool begins_type(int kind) {
    switch (kind) {
      case C_TOKEN_TYPENAME: case C_TOKEN_STRUCT: case C_TOKEN_CLASS: case C_TOKEN_UNION:
      case C_TOKEN_ENUM: case C_TOKEN_UNSIGNED: case C_TOKEN_SIGNED_KEYWORD: case C_TOKEN_LONG:
      case C_TOKEN_SHORT: case C_TOKEN_INT_KEYWORD: case C_TOKEN_DOUBLE_KEYWORD:
      case C_TOKEN_CONST_KEYWORD: case C_TOKEN_VOLATILE_KEYWORD: case C_TOKEN_TEMPLATE:
      case C_TOKEN_CLASSNAME:
        return true;
      default:
        return false;
    }
  }

  // A member, tag or selector may share its spelling with a type, function or class, and the lexer
  // classifies it as that. Where the grammar wants just a name, all of these kinds are therefore
  // accepted.
  static bool is_name(int kind) {
    return kind == C_TOKEN_NAME || kind == C_TOKEN_BLOCKNAME || kind == C_TOKEN_TYPENAME ||
           kind == C_TOKEN_NAME_OR_INT || kind == C_TOKEN_CLASSNAME;
  }

  // TYPENAME "::" followed by a name or "~": a member, not a type.
  bool starts_qualified_name() {
    // "T::*" does not count, since it begins a pointer-to-member type. The second token is looked
    // at only after the first has matched, which keeps the lookahead short.
    if (cur_.kind != C_TOKEN_TYPENAME || peek().kind != C_TOKEN_COLONCOLON)
      return false;
    int after = peek(1).kind;
    return is_name(after) || after == '~';
  }

  std::string text_of(const token &t) { return std::string(t.value.text, std::size_t(t.value.length)); }

  // --- Types ---------------------------------------------------------------------

  type_node *apply_qualifiers(type_node *type, bool is_const, bool is_volatile, unsigned space) {
    // make_cv_type is given the complete state, so flags already on the type are added in.
    // Applying volatile to a const type leaves it const.
    if (is_const || is_volatile)
      type = make_cv_type(is_const || (type->instance_flags & TYPE_FLAG_CONST),
                          is_volatile || (type->instance_flags & TYPE_FLAG_VOLATILE), type, nullptr);
    if (space != 0)
      type = type_with_address_space(type, space);
    return type;
  }

  // The outputs are only ever set, not cleared, so calls before and after the base type add up and
  // "const int volatile" gets both. A '@' is taken as an address space only with a name after it;
  // before a number it remains the repeat operator.
  bool parse_qualifiers(bool *is_const, bool *is_volatile, unsigned *space, bool allow_space) {
    bool any = false;
    for (;;) {
      if (cur_.kind == C_TOKEN_CONST_KEYWORD) {
        *is_const = true;
      } else if (cur_.kind == C_TOKEN_VOLATILE_KEYWORD) {
        *is_volatile = true;
      } else if (allow_space && !objc_mode && cur_.kind == '@' && is_name(peek().kind)) {
        advance();
        *space = address_space_name_to_flags(text_of(cur_).c_str());
      } else {
        return any;
      }
      any = true;
      advance();
    }
  }

  // Reads the whole run of type keywords, takes the longest table entry the run begins with, and
  // puts back the words that were not used. The caller must be on one of these keywords, since
  // words[0] is read unchecked.
  type_node *keyword_type() {
    std::vector<int> words;
    std::vector<token> tokens;
    while (cur_.kind == C_TOKEN_SIGNED_KEYWORD || cur_.kind == C_TOKEN_UNSIGNED ||
           cur_.kind == C_TOKEN_LONG || cur_.kind == C_TOKEN_SHORT ||
           cur_.kind == C_TOKEN_INT_KEYWORD || cur_.kind == C_TOKEN_DOUBLE_KEYWORD) {
      words.push_back(cur_.kind);
      tokens.push_back(cur_);
      advance();
    }
    enum { S = C_TOKEN_SIGNED_KEYWORD, U = C_TOKEN_UNSIGNED, L = C_TOKEN_LONG, H = C_TOKEN_SHORT,
           I = C_TOKEN_INT_KEYWORD, D = C_TOKEN_DOUBLE_KEYWORD };
    struct combo {
      std::vector<int> words;
      // The table keeps the address of each built-in type variable and reads it at use. It is
      // built once, on the first call, so stored type pointers would go stale if the variables
      // changed.
      type_node **type;
    };
    static const combo combos[] = {
        {{I}, &builtin_type_int}, {{S}, &builtin_type_int}, {{U}, &builtin_type_unsigned_int},
        {{L}, &builtin_type_long}, {{L, I}, &builtin_type_long}, {{L, S, I}, &builtin_type_long},
        {{L, S}, &builtin_type_long}, {{S, L, I}, &builtin_type_long},
        {{U, L, I}, &builtin_type_unsigned_long}, {{L, U, I}, &builtin_type_unsigned_long},
        {{L, U}, &builtin_type_unsigned_long}, {{L, L}, &builtin_type_long_long},
        {{L, L, I}, &builtin_type_long_long}, {{L, L, S, I}, &builtin_type_long_long},
        {{L, L, S}, &builtin_type_long_long}, {{S, L, L}, &builtin_type_long_long},
        {{S, L, L, I}, &builtin_type_long_long}, {{U, L, L}, &builtin_type_unsigned_long_long},
        {{U, L, L, I}, &builtin_type_unsigned_long_long},
        {{L, L, U}, &builtin_type_unsigned_long_long},
        {{L, L, U, I}, &builtin_type_unsigned_long_long}, {{H}, &builtin_type_short},
        {{H, I}, &builtin_type_short}, {{H, S, I}, &builtin_type_short},
        {{H, S}, &builtin_type_short}, {{U, H, I}, &builtin_type_unsigned_short},
        {{H, U}, &builtin_type_unsigned_short}, {{H, U, I}, &builtin_type_unsigned_short},
        {{D}, &builtin_type_double}, {{L, D}, &builtin_type_long_double},
    };
    const combo *best = nullptr;
    for (const combo &c : combos)
      if (c.words.size() <= words.size() &&
          std::equal(c.words.begin(), c.words.end(), words.begin()) &&
          (best == nullptr || c.words.size() > best->words.size()))
        best = &c;
    // "unsigned NAME" and "signed NAME" where the exact combination is not
    // in the table take the type of that name.
    auto typename_after = [&](std::size_t i, std::string *name) -> bool {
      if (i < tokens.size()) {
        int k = tokens[i].kind;
        if (k == C_TOKEN_INT_KEYWORD) { *name = "int"; return true; }
        if (k == C_TOKEN_LONG) { *name = "long"; return true; }
        if (k == C_TOKEN_SHORT) { *name = "short"; return true; }
        return false;
      }
      if (cur_.kind == C_TOKEN_TYPENAME) {
        *name = text_of(cur_);
        return true;
      }
      return false;
    };
    std::size_t used;
    type_node *type;
    std::string name;
    // "unsigned long" has no entry, so its best match is "unsigned" with one of two words; the
    // name "long" then goes to type_find_unsigned. "unsigned char" gets here with a single keyword
    // and "char" as the current type name. "unsigned long int" is matched in full and goes to the
    // next branch.
    if ((words[0] == U || words[0] == S) &&
        (best == nullptr || best->words.size() < words.size() ||
         (words.size() == 1 && cur_.kind == C_TOKEN_TYPENAME)) &&
        typename_after(1, &name)) {
      used = tokens.size() > 1 ? 2 : 1;
      // With a single keyword the name was the current token, which still has to be passed.
      // Otherwise both words are already off the input.
      if (tokens.size() <= 1)
        advance();
      type = words[0] == U ? type_find_unsigned(name.c_str()) : type_find_signed(name.c_str());
    } else if (best != nullptr) {
      used = best->words.size();
      type = *best->type;
    } else {
      cur_ = tokens[0];
      syntax_error();
    }
    // Words beyond the combination go back in front of the current token.
    if (used < tokens.size()) {
      // The queue is filled from the back to keep reading order: first the current token, then the
      // unused words from last to first, with the first unused word becoming current. After "long
      // int unsigned x", "unsigned" is current and "x" is next.
      pending_.push_front(cur_);
      for (std::size_t i = tokens.size(); i-- > used + 1;)
        pending_.push_front(tokens[i]);
      cur_ = tokens[used];
    }
    return type;
  }

  type_node *parse_typebase() {
    bool is_const = false, is_volatile = false;
    unsigned space = 0;
    // Qualifiers in front of the base take no address space; the second call, after the base,
    // allows one.
    parse_qualifiers(&is_const, &is_volatile, &space, false);
    type_node *type = nullptr;
    switch (cur_.kind) {
      case C_TOKEN_TYPENAME:
        type = cur_.value.type;
        advance();
        break;
      case C_TOKEN_CLASSNAME:
        if (cur_.value.type == nullptr)
          report_error(_("No symbol \"%s\" in current context."), text_of(cur_).c_str());
        type = cur_.value.type;
        advance();
        break;
      case C_TOKEN_STRUCT:
      case C_TOKEN_CLASS:
      case C_TOKEN_UNION:
      case C_TOKEN_ENUM: {
        // Saved because advance replaces the current token, and the keyword still has to choose
        // the lookup.
        int kind = cur_.kind;
        advance();
        if (!is_name(cur_.kind))
          syntax_error();
        std::string name = text_of(cur_);
        block *scope = const_cast<block *>(expression_context_block);
        type = kind == C_TOKEN_UNION ? type_find_union(name.c_str(), scope)
               : kind == C_TOKEN_ENUM ? type_find_enum(name.c_str(), scope)
                                      : type_find_struct(name.c_str(), scope);
        advance();
        break;
      }
      case C_TOKEN_TEMPLATE: {
        advance();
        if (!is_name(cur_.kind))
          syntax_error();
        std::string name = text_of(cur_);
        advance();
        expect('<');
        type_node *argument = parse_type();
        expect('>');
        type = type_find_template(name.c_str(), argument, const_cast<block *>(expression_context_block));
        break;
      }
      case C_TOKEN_SIGNED_KEYWORD:
      case C_TOKEN_UNSIGNED:
      case C_TOKEN_LONG:
      case C_TOKEN_SHORT:
      case C_TOKEN_INT_KEYWORD:
      case C_TOKEN_DOUBLE_KEYWORD:
        type = keyword_type();
        break;
      default:
        syntax_error();
    }
    parse_qualifiers(&is_const, &is_volatile, &space, true);
    return apply_qualifiers(type, is_const, is_volatile, space);
  }

  bool begins_abs_decl(int kind) { return kind == '*' || kind == '&' || kind == '(' || kind == '['; }

  void parse_array_mod() {
    expect('[');
    // -1 records an array without a bound, as in "char []". The size goes on the stack before the
    // operation, so that the operation is on top with its operand under it.
    int size = -1;
    if (cur_.kind == C_TOKEN_INT) {
      size = int(cur_.value.integer);
      advance();
    }
    expect(']');
    type_stack_push_int(size);
    type_stack_push_op(tp_array);
  }

  void parse_func_mod() {
    expect('(');
    if (cur_.kind != ')') {
      // The parameter types are read and dropped: function types are built
      // without them.
      void *saved = type_stack_save();
      // An error among the parameters must not leave the type stack changed, so it is restored
      // before the error goes on to the caller.
      try {
        parse_type();
        while (cur_.kind == ',') {
          advance();
          parse_type();
        }
      } catch (...) {
        type_stack_restore(saved);
        throw;
      }
      type_stack_restore(saved);
    }
    expect(')');
    type_stack_push_op(tp_function);
  }

  void parse_direct_abs_decl() {
    bool any = false;
    // A '(' may group a declarator or open a parameter list; one with '*', '&' or '[' after it is
    // a group. In "int (*)(char)" the group pushes the pointer first and the parameter list then
    // pushes the function above it, which makes a pointer to a function returning int.
    if (cur_.kind == '(' && begins_abs_decl(peek().kind) && peek().kind != '(') {
      advance();
      parse_abs_decl();
      expect(')');
      any = true;
    }
    for (;;) {
      if (cur_.kind == '[') {
        parse_array_mod();
      } else if (cur_.kind == '(' &&
                 (peek().kind == ')' || begins_type(peek().kind))) {
        parse_func_mod();
      } else {
        break;
      }
      any = true;
    }
    if (!any)
      syntax_error();
  }

  void parse_abs_decl() {
    expression_nesting guard;
    if (cur_.kind == '*' || cur_.kind == '&') {
      int op = cur_.kind == '*' ? tp_pointer : tp_reference;
      advance();
      // The '*' goes on the stack after what follows it: "int *[3]" pushes the array, then the
      // pointer, and means an array of pointers. A '(' is taken as part of the declarator only if
      // a declarator, a type or ')' comes next.
      if (begins_abs_decl(cur_.kind) && !(cur_.kind == '(' && !begins_abs_decl(peek().kind) &&
                                          peek().kind != ')' && !begins_type(peek().kind)))
        parse_abs_decl();
      type_stack_push_op(op);
      return;
    }
    parse_direct_abs_decl();
  }

  // The base type is built directly, while the declarator after it is collected on the type stack
  // and applied at the end. The stack is shared with enclosing types and is restored on both the
  // normal and the error path.
  type_node *parse_type() {
    // Parameter and template argument types nest.
    expression_nesting guard;
    type_node *base = parse_typebase();
    // "T::*" does not say what type the member has, so int is used: the result is a pointer to an
    // int member of T.
    if (cur_.kind == C_TOKEN_COLONCOLON && peek().kind == '*') {
      advance();
      advance();
      base = type_pointer_to(type_make_member(builtin_type_int, base));
    }
    void *saved = type_stack_save();
    try {
      bool is_const = false, is_volatile = false;
      unsigned space = 0;
      if (parse_qualifiers(&is_const, &is_volatile, &space, true))
        base = apply_qualifiers(base, is_const, is_volatile, space);
      if (begins_abs_decl(cur_.kind) &&
          !(cur_.kind == '(' && !begins_abs_decl(peek().kind) && peek().kind != ')' &&
            !begins_type(peek().kind))) {
        parse_abs_decl();
        // The flags start afresh because qualifiers before the declarator are already in the base.
        // Those after it, as in "char * const", go on the stack and are applied along with the
        // declarator.
        is_const = is_volatile = false;
        space = 0;
        if (parse_qualifiers(&is_const, &is_volatile, &space, true)) {
          if (is_const)
            type_stack_push_op(tp_const);
          if (is_volatile)
            type_stack_push_op(tp_volatile);
          if (space != 0) {
            type_stack_push_int(int(space));
            type_stack_push_op(tp_space_identifier);
          }
        }
        base = type_stack_apply(base);
      }
    } catch (...) {
      type_stack_restore(saved);
      throw;
    }
    type_stack_restore(saved);
    return base;
  }

  // --- Expressions -----------------------------------------------------------------

  void parse_exp1() {
    parse_exp();
    while (cur_.kind == ',') {
      advance();
      parse_exp();
      expr_write_opcode(BINOP_COMMA);
    }
  }

  // The right operands of assignments and conditionals nest as deep as
  // the input goes: each counts as one nesting.
  void parse_exp() {
    parse_conditional();
    if (cur_.kind == '=') {
      advance();
      expression_nesting guard;
      parse_exp();
      expr_write_opcode(BINOP_ASSIGN);
    } else if (cur_.kind == C_TOKEN_ASSIGN_MODIFY) {
      // The operation is part of the current token's value and must be saved before advance
      // replaces it. "a += 2" ends with BINOP_ADD between two BINOP_ASSIGN_MODIFY.
      int op = cur_.value.opcode;
      advance();
      expression_nesting guard;
      parse_exp();
      expr_write_opcode(BINOP_ASSIGN_MODIFY);
      expr_write_opcode(op);
      expr_write_opcode(BINOP_ASSIGN_MODIFY);
    }
  }

  void parse_conditional() {
    parse_binary(0);
    if (cur_.kind == '?') {
      advance();
      expression_nesting guard;
      parse_exp();
      expect(':');
      // The last operand stops before an assignment, so "a ? b : c = d" assigns to the whole
      // conditional. Being a conditional itself, it lets "a ? b : c ? d : e" group to the right.
      parse_conditional();
      expr_write_opcode(TERNOP_COND);
    }
  }

  // Binary operator levels, loosest first.
  static int binary_opcode(int level, int kind) {
    switch (level) {
      case 0: return kind == C_TOKEN_OROR ? BINOP_LOGICAL_OR : -1;
      case 1: return kind == C_TOKEN_ANDAND ? BINOP_LOGICAL_AND : -1;
      case 2: return kind == '|' ? BINOP_BITWISE_IOR : -1;
      case 3: return kind == '^' ? BINOP_BITWISE_XOR : -1;
      case 4: return kind == '&' ? BINOP_BITWISE_AND : -1;
      case 5: return kind == C_TOKEN_EQUAL ? BINOP_EQUAL : kind == C_TOKEN_NOTEQUAL ? BINOP_NOTEQUAL : -1;
      case 6:
        return kind == '<' ? BINOP_LESS : kind == '>' ? BINOP_GTR : kind == C_TOKEN_LEQ ? BINOP_LEQ
               : kind == C_TOKEN_GEQ ? BINOP_GEQ : -1;
      case 7: return kind == C_TOKEN_LSH ? BINOP_LSH : kind == C_TOKEN_RSH ? BINOP_RSH : -1;
      case 8: return kind == '@' ? BINOP_REPEAT : -1;
      case 9: return kind == '+' ? BINOP_ADD : kind == '-' ? BINOP_SUB : -1;
      case 10:
        return kind == '*' ? BINOP_MUL : kind == '/' ? BINOP_DIV : kind == '%' ? BINOP_REM : -1;
      default: return -1;
    }
  }

  // Parses an operand of the next tighter level, then repeats while operators of its own level
  // follow. This groups to the left: "8-3-2" writes 8, 3, subtract, 2, subtract, giving 3. Level
  // 11 lies past the table and leads to the unary operators.
  void parse_binary(int level) {
    if (level > 10) {
      parse_unary();
      return;
    }
    parse_binary(level + 1);
    for (;;) {
      int op = binary_opcode(level, cur_.kind);
      if (op < 0)
        return;
      advance();
      parse_binary(level + 1);
      expr_write_opcode(op);
    }
  }

  void parse_unary() {
    // Every other nesting passes here.
    expression_nesting guard;
    int op = -1;
    switch (cur_.kind) {
      case '*': op = UNOP_IND; break;
      case '&': op = UNOP_ADDR; break;
      case '-': op = UNOP_NEG; break;
      case '!': op = UNOP_LOGICAL_NOT; break;
      case '~': op = UNOP_COMPLEMENT; break;
      case C_TOKEN_INCREMENT: op = UNOP_PREINCREMENT; break;
      case C_TOKEN_DECREMENT: op = UNOP_PREDECREMENT; break;
      case C_TOKEN_SIZEOF:
        advance();
        if (cur_.kind == '(' && begins_type(peek().kind)) {
          advance();
          if (!starts_qualified_name()) {
            type_node *type = parse_type();
            expect(')');
            // The size of a type is known while parsing, so it is written as an int constant and
            // no sizeof operator is left to evaluate. The typedef is resolved first to get the
            // length of the real type.
            write_long(builtin_type_int, type_resolve_typedef(type)->length);
            parse_postfix_operators();
            return;
          }
          // "sizeof (T::m)": the parenthesised expression.
          parse_exp1();
          expect(')');
          parse_postfix_operators();
          expr_write_opcode(UNOP_SIZEOF);
          return;
        }
        parse_unary();
        expr_write_opcode(UNOP_SIZEOF);
        return;
      case '(':
        // "(type) x" is a cast of the following unary expression, so "(char)-1" casts -1. "(T::m)"
        // also starts with a type name but is an ordinary expression in parentheses.
        if (begins_type(peek().kind)) {
          advance();
          if (!starts_qualified_name()) {
            type_node *type = parse_type();
            expect(')');
            parse_unary();
            expr_write_opcode(UNOP_CAST);
            expr_write_type(type);
            expr_write_opcode(UNOP_CAST);
            return;
          }
          parse_exp1();
          expect(')');
          parse_postfix_operators();
          return;
        }
        break;
      case '{':
        // "{type} address" reads memory as that type. Without a type after it, the brace begins an
        // array such as "{1, 2}" and is handled by parse_primary.
        if (begins_type(peek().kind)) {
          advance();
          type_node *type = parse_type();
          expect('}');
          parse_unary();
          expr_write_opcode(UNOP_MEMVAL);
          expr_write_type(type);
          expr_write_opcode(UNOP_MEMVAL);
          return;
        }
        break;
      default:
        break;
    }
    if (op >= 0) {
      advance();
      // The operand comes first in the output, so "-*p" writes p, the indirection and then the
      // negation.
      parse_unary();
      expr_write_opcode(op);
      return;
    }
    parse_postfix();
  }

  void write_long(type_node *type, std::int64_t value) {
    expr_write_opcode(OP_LONG);
    expr_write_type(type);
    expr_write_integer(value);
    expr_write_opcode(OP_LONG);
  }

  void write_name_string(int opcode, const std::string &name) {
    expr_write_opcode(opcode);
    expr_write_string(name.data(), int(name.size()));
    expr_write_opcode(opcode);
  }

  // "(" or "{", the comma-separated expressions up to CLOSE, and CLOSE;
  // their count.
  int parse_arglist(int close) {
    advance();
    arglist_begin();
    if (cur_.kind != close) {
      parse_exp();
      arglist_count = 1;
      while (cur_.kind == ',') {
        advance();
        parse_exp();
        arglist_count++;
      }
    }
    expect(close);
    return arglist_end();
  }

  void parse_postfix() {
    parse_primary();
    parse_postfix_operators();
  }

  // Each round applies one operator to the value written so far. "p->v[2]" writes p, the member v,
  // the constant 2 and the subscript, in that order.
  void parse_postfix_operators() {
    for (;;) {
      switch (cur_.kind) {
        case C_TOKEN_ARROW:
        case '.': {
          bool arrow = cur_.kind == C_TOKEN_ARROW;
          advance();
          // The lexer has no token for "->*" or ".*", so they arrive as two tokens. The function
          // returns afterwards because parse_unary has already taken any postfix operators that
          // follow.
          if (cur_.kind == '*') {
            advance();
            parse_unary();
            expr_write_opcode(arrow ? STRUCTOP_MPTR : STRUCTOP_MEMBER);
            return;
          }
          if (starts_qualified_name()) {
            parse_qualified_name();
            // A member named with its class, as in "p->T::m", is turned into the address of the
            // scoped name and then applied like a pointer to member.
            expr_write_opcode(UNOP_ADDR);
            expr_write_opcode(arrow ? STRUCTOP_MPTR : STRUCTOP_MEMBER);
            continue;
          }
          if (!is_name(cur_.kind))
            syntax_error();
          // The member is written by name only; whether the value on the left has such a member is
          // not checked here.
          write_name_string(arrow ? STRUCTOP_PTR : STRUCTOP_STRUCT, text_of(cur_));
          advance();
          continue;
        }
        case '[':
          advance();
          parse_exp1();
          expect(']');
          expr_write_opcode(BINOP_SUBSCRIPT);
          continue;
        case '(': {
          // The function's own elements were written before this point and the arguments now
          // follow, so the call element needs only their count.
          int count = parse_arglist(')');
          expr_write_opcode(OP_FUNCALL);
          expr_write_integer(count);
          expr_write_opcode(OP_FUNCALL);
          continue;
        }
        case C_TOKEN_INCREMENT:
          advance();
          expr_write_opcode(UNOP_POSTINCREMENT);
          continue;
        case C_TOKEN_DECREMENT:
          advance();
          expr_write_opcode(UNOP_POSTDECREMENT);
          continue;
        default:
          return;
      }
    }
  }

  void parse_qualified_name() {
    type_node *type = cur_.value.type;
    type_node *t = type_resolve_typedef(type);
    // The check looks through typedefs, but the element below gets the type as it was written.
    if (type_code_of(t) != TYPE_CODE_STRUCT && type_code_of(t) != TYPE_CODE_UNION)
      report_error(_("`%s' is not defined as an aggregate type."),
                   type_name_of(type) != nullptr ? type_name_of(type) : "");
    advance();
    expect(C_TOKEN_COLONCOLON);
    std::string name;
    if (cur_.kind == '~') {
      advance();
      if (!is_name(cur_.kind))
        syntax_error();
      name = "~" + text_of(cur_);
      // The result is not used, so a wrong destructor name can stop the parse only through an
      // error raised inside the call.
      destructor_name_matches(name.c_str(), type);
    } else {
      if (!is_name(cur_.kind))
        syntax_error();
      name = text_of(cur_);
    }
    advance();
    expr_write_opcode(OP_SCOPE);
    expr_write_type(type);
    expr_write_string(name.data(), int(name.size()));
    expr_write_opcode(OP_SCOPE);
  }

  [[noreturn]] void no_symbol(const std::string &name) {
    // With no symbols loaded at all, the message points to that instead of blaming the name.
    if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
      report_error(_("No symbol table is loaded.  Use the \"file\" command."));
    report_error(_("No symbol \"%s\" in current context."), name.c_str());
  }

  // Looks the name up without a block, so locals are not considered. Next come the minimal
  // symbols, which can name functions and data that have no debug information, and last the error.
  void write_global(const std::string &name) {
    if (symbol *sym = symtab_lookup_symbol(name.c_str(), nullptr, DOMAIN_VAR, nullptr, nullptr)) {
      expr_write_opcode(OP_VAR_VALUE);
      expr_write_block(nullptr);
      expr_write_symbol(sym);
      expr_write_opcode(OP_VAR_VALUE);
      return;
    }
    if (msymbol *msym = msymbol_lookup_by_name(name.c_str(), nullptr, nullptr)) {
      expr_write_minsym(msym);
      return;
    }
    no_symbol(name);
  }

  void note_innermost(symbol *sym, const block *found) {
    // innermost_block ends up as the deepest block whose frame the expression needs. If it is a
    // function's block and a local of a nested block turns up, it moves inwards; a later symbol
    // from the outer block does not move it back. Symbols that need no frame are ignored.
    if (symbol_needs_frame(sym) && found != nullptr &&
        (innermost_block == nullptr || block_within(found, innermost_block)))
      innermost_block = found;
  }

  // BLOCKNAME or FILENAME followed by "::": the block to look names up in.
  const block *parse_block() {
    const block *b;
    if (cur_.kind == C_TOKEN_FILENAME) {
      b = cur_.value.blk;
    } else {
      if (cur_.value.sym == nullptr)
        report_error(_("No file or function \"%s\"."), text_of(cur_).c_str());
      b = cur_.value.sym->ginfo.value.block;
    }
    advance();
    // Nested functions: block "::" function "::" ...
    while (cur_.kind == C_TOKEN_COLONCOLON && is_name(peek().kind) &&
           peek(1).kind == C_TOKEN_COLONCOLON) {
      advance();
      std::string name = text_of(cur_);
      symbol *sym = symtab_lookup_symbol(name.c_str(), b, DOMAIN_VAR, nullptr, nullptr);
      if (sym == nullptr || sym->addr_class != LOC_BLOCK)
        report_error(_("No function \"%s\" in specified context."), name.c_str());
      b = sym->ginfo.value.block;
      advance();
    }
    return b;
  }

  // "[" receiver selector-and-arguments "]": the receiver, the arguments,
  // then the message with its selector and argument count.
  void parse_message() {
    advance();
    bool class_receiver = cur_.kind == C_TOKEN_CLASSNAME ||
                          (cur_.kind == C_TOKEN_TYPENAME && peek().kind != C_TOKEN_COLONCOLON);
    if (class_receiver) {
      // For a class name the lexer has already put the runtime's class value in the token. A name
      // it took for a type needs its own lookup here.
      std::int64_t cls = cur_.value.integer;
      if (cur_.kind == C_TOKEN_TYPENAME) {
        std::string name = text_of(cur_);
        cls = objc_class_lookup(name.c_str());
        if (cls == 0)
          report_error(_("%s is not an ObjC Class"), name.c_str());
      }
      write_long(builtin_type_int, cls);
      advance();
    } else {
      parse_exp();
    }
    std::string selector;
    int count = 0;
    // A single name without a ':' after it is a selector that takes no arguments.
    if (is_name(cur_.kind) && peek().kind != ':') {
      selector = text_of(cur_);
      advance();
    } else {
      do {
        if (is_name(cur_.kind) && peek().kind == ':') {
          selector += text_of(cur_);
          advance();
        } else if (cur_.kind == ',') {
          // Extra arguments after a comma are counted but add nothing to the selector. The
          // continue goes to the loop's test for ']'.
          advance();
          parse_exp();
          count++;
          continue;
        } else if (cur_.kind != ':') {
          syntax_error();
        }
        // The current token is the ':' here, either after a keyword or on its own, since a
        // selector part may have no name.
        advance();
        parse_exp();
        selector += ':';
        count++;
      } while (cur_.kind != ']');
    }
    expect(']');
    std::uint32_t value = objc_selector_lookup(selector.c_str());
    if (value == 0)
      report_error(_("Can't find selector \"%s\""), selector.c_str());
    expr_write_opcode(OP_MESSAGE_SEND);
    expr_write_integer(value);
    expr_write_integer(count);
    expr_write_opcode(OP_MESSAGE_SEND);
  }

  void parse_primary() {
    switch (cur_.kind) {
      case C_TOKEN_INT:
        write_long(cur_.value.type, cur_.value.integer);
        advance();
        return;
      case C_TOKEN_NAME_OR_INT: {
        c_token_value number{};
        // The lexer found that this text is also a valid number and that no symbol has the name,
        // so the number is used. Only the text was kept in the token, which is why it is converted
        // again.
        c_parse_number(cur_.value.text, cur_.value.length, 0, &number);
        write_long(number.type, number.integer);
        advance();
        return;
      }
      case C_TOKEN_FLOAT:
        expr_write_opcode(OP_DOUBLE);
        expr_write_type(cur_.value.type);
        expr_write_floating(cur_.value.floating);
        expr_write_opcode(OP_DOUBLE);
        advance();
        return;
      case C_TOKEN_STRING: {
        std::string bytes = text_of(cur_);
        // A string becomes an array of characters with a closing zero. "ab" writes three constants
        // and the bounds 0 and 2, so the upper bound equals the length without the zero.
        for (char c : bytes)
          write_long(builtin_type_char, static_cast<signed char>(c));
        write_long(builtin_type_char, 0);
        expr_write_opcode(OP_ARRAY);
        expr_write_integer(0);
        expr_write_integer(std::int64_t(bytes.size()));
        expr_write_opcode(OP_ARRAY);
        advance();
        return;
      }
      case C_TOKEN_TRUEKEYWORD:
      case C_TOKEN_FALSEKEYWORD:
        write_long(builtin_type_bool, cur_.kind == C_TOKEN_TRUEKEYWORD);
        advance();
        return;
      case C_TOKEN_VARIABLE:
        // The lexer wrote this variable's elements when it read the token, so it only has to be
        // passed.
        advance();
        return;
      case C_TOKEN_SELECTOR:
      case C_TOKEN_OBJC_STRING:
        // The kind and text are read before advance replaces the current token.
        write_name_string(cur_.kind == C_TOKEN_SELECTOR ? OP_SELECTOR : OP_OBJECT_STRING,
                          text_of(cur_));
        advance();
        return;
      case '[':
        // Only Objective-C has expressions that begin with '['; a subscript is taken by
        // parse_postfix_operators after a value.
        if (!objc_mode)
          syntax_error();
        parse_message();
        return;
      case '(':
        advance();
        parse_exp1();
        expect(')');
        return;
      case '{': {
        int count = parse_arglist('}');
        expr_write_opcode(OP_ARRAY);
        expr_write_integer(0);
        // The bounds are inclusive: "{1, 2, 3}" has a count of 3 and is written with 0 and 2.
        expr_write_integer(count - 1);
        expr_write_opcode(OP_ARRAY);
        return;
      }
      case C_TOKEN_COLONCOLON: {
        advance();
        if (!is_name(cur_.kind))
          syntax_error();
        std::string name = text_of(cur_);
        advance();
        write_global(name);
        return;
      }
      case C_TOKEN_FILENAME:
      case C_TOKEN_BLOCKNAME:
        if (peek().kind == C_TOKEN_COLONCOLON) {
          const block *b = parse_block();
          expect(C_TOKEN_COLONCOLON);
          if (!is_name(cur_.kind))
            syntax_error();
          std::string name = text_of(cur_);
          symbol *sym = symtab_lookup_symbol(name.c_str(), b, DOMAIN_VAR, nullptr, nullptr);
          if (sym == nullptr)
            report_error(_("No symbol \"%s\" in specified context."), name.c_str());
          expr_write_opcode(OP_VAR_VALUE);
          // lookup_found_block still belongs to the lookup just above. The advance must come after
          // this, as lexing the next name would overwrite it.
          expr_write_block(lookup_found_block);
          expr_write_symbol(sym);
          expr_write_opcode(OP_VAR_VALUE);
          advance();
          return;
        }
        if (cur_.kind == C_TOKEN_FILENAME)
          syntax_error();
        [[fallthrough]];
      case C_TOKEN_NAME: {
        std::string name = text_of(cur_);
        // The symbol and its block come from the token and not from the shared variables, which
        // lookahead for "::" may have changed by now. A function name without "::" arrives here
        // too and is written as a plain value.
        if (symbol *sym = cur_.value.sym) {
          note_innermost(sym, cur_.value.found_block);
          expr_write_opcode(OP_VAR_VALUE);
          expr_write_block(nullptr);
          expr_write_symbol(sym);
          expr_write_opcode(OP_VAR_VALUE);
        } else if (cur_.value.is_a_field_of_this) {
          // The current object exists only in a frame of the context block, so the expression is
          // tied to that block unless it already depends on a deeper one.
          if (innermost_block == nullptr ||
              block_within(expression_context_block, innermost_block))
            innermost_block = expression_context_block;
          int self = objc_mode ? OP_OBJC_SELF : OP_THIS;
          // This element has no operands, so its two opcodes stand side by side. The member is
          // then written as if the user had typed "this->name".
          expr_write_opcode(self);
          expr_write_opcode(self);
          write_name_string(STRUCTOP_PTR, name);
        } else {
          write_global(name);
        }
        advance();
        return;
      }
      case C_TOKEN_TYPENAME:
        // A type is a value only as the start of "T::member"; a bare type name inside an
        // expression, as in "1 + T", is a syntax error.
        if (starts_qualified_name()) {
          parse_qualified_name();
          return;
        }
        syntax_error();
      default:
        syntax_error();
    }
  }
};

}  // namespace

int c_expression_parse() {
  // Cleared at the start and not at the end, so string texts from one parse stay valid until the
  // next begins. The parser object is new each time, and no lookahead from a failed parse is
  // carried over.
  string_store.clear();
  c_parser parser;
  return parser.parse();
}

int objc_expression_parse() {
  // The destructor clears the mode even when an error unwinds through the parse; otherwise later C
  // expressions would be lexed as Objective-C. It sets false and does not restore an earlier
  // value.
  struct mode_guard {
    mode_guard() { objc_mode = true; }
    ~mode_guard() { objc_mode = false; }
  } guard;
  return c_expression_parse();
}
