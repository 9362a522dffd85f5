// Stand-in for the values and expressions subsystem: integer and floating
// expressions over literals and convenience variables ("$name"), with the
// C operators, assignment to convenience variables and the comma operator.
// Program symbols are unknown because no symbol table can be loaded yet.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/stubs.h"


// Evaluates C-like arithmetic text directly while parsing it, with no syntax tree: the parser
// class descends one method per precedence level, from comma down to primary, and each level
// combines its operands through apply. Results are records owned by value_chain, so a returned
// pointer is good only until the chain is released past it, while convenience variables and
// history hold copies that outlive a release. A prepared expression is just its text, parsed once
// without evaluation to report syntax errors early and parsed again each time it is evaluated. The
// functions after the parser convert, print, copy and release these records for other modules.
struct expr_record {
  std::string text;
};

namespace {

// The builtin types of the current architecture, or stand-ins of the same
// shape for programs that never initialised the debugger's modules.
template <type_node **builtin, int code, int length>
type_node *scalar(const char *name) {
  static type_node *fallback = type_create_basic(code, length, 0, name, nullptr);
  return *builtin != nullptr ? *builtin : fallback;
}
type_node *int_type() { return scalar<&builtin_type_int, TYPE_CODE_INT, 4>("int"); }
type_node *long_long_type() { return scalar<&builtin_type_long_long, TYPE_CODE_INT, 8>("long long"); }
type_node *double_type() { return scalar<&builtin_type_double, TYPE_CODE_FLT, 8>("double"); }
type_node *void_type() { return scalar<&builtin_type_void, TYPE_CODE_VOID, 1>("void"); }

// Every value made since the last release; freed at the end of each command.
std::vector<std::unique_ptr<value_record>> value_chain;
// Keyed by the name without its "$". Records are held by value, so releasing value_chain does not
// disturb a variable.
std::map<std::string, value_record> convenience_variables;

// The chain owns the record and the caller must not delete it. Records are allocated one by one,
// so earlier pointers stay good when the vector grows.
value_record *new_value(type_node *type, std::int64_t integer, double floating) {
  value_chain.push_back(std::make_unique<value_record>(value_record{type, integer, floating, 0, 0, {}}));
  return value_chain.back().get();
}

// The result type follows from the number, not from the operand types: 2147483647 + 1 gives
// 2147483648 as a long long instead of wrapping at 32 bits, and subtracting 1 again gives back an
// int.
value_record *integer_value(std::int64_t n) {
  bool fits = n >= INT32_MIN && n <= INT32_MAX;
  return new_value(fits ? int_type() : long_long_type(), n, 0);
}

value_record *double_value(double d) { return new_value(double_type(), 0, d); }

// Tells which field holds the number: floating for these types, integer for the rest. new_value's
// callers here leave the other field zero.
bool is_floating(value_record *v) { return type_code_of(v->type) == TYPE_CODE_FLT; }

// Void is what lookup returns for an unset variable, so this is where using one in arithmetic is
// reported.
void require_number(value_record *v) {
  if (type_code_of(v->type) == TYPE_CODE_VOID)
    report_error(_("Argument to arithmetic operation not a number or boolean."));
}

// Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic and converted
// back: INT64_MAX + 1 becomes INT64_MIN.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) + std::uint64_t(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) - std::uint64_t(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) * std::uint64_t(b));
}

class parser {
 public:
  // The text is not copied, so it must outlive the parser and any pointer taken from position().
  parser(const char *text, bool evaluate) : p_(text), evaluate_(evaluate) {}

  // Leftover text is an error here: "1 2" parses 1 and then stops at the 2.
  value_record *parse_all() {
    value_record *v = comma();
    skip();
    if (*p_)
      syntax_error();
    return v;
  }

  // Starts below the comma level, so a top-level comma ends the expression and stays unread, while
  // one inside parentheses is still an operator.
  value_record *parse_one() { return assignment(); }
  const char *position() const { return p_; }

 private:
  const char *p_;
  // When false, the text is still parsed in full but operators are not applied and variables are
  // not stored. The conditional and logical operators switch it off for the operand they skip and
  // restore it afterwards.
  bool evaluate_;

  void skip() {
    while (*p_ == ' ' || *p_ == '\t')
      p_++;
  }

  [[noreturn]] void syntax_error() {
    report_error(_("A syntax error in expression, near `%s'."), p_);
  }

  // Consumes the operator only on a full match. Blanks before it are skipped even when the match
  // fails, which is harmless to the next attempt.
  bool accept(const char *op) {
    skip();
    std::size_t n = std::strlen(op);
    if (std::strncmp(p_, op, n) != 0)
      return false;
    // "<" must not take the first half of "<<" or "<=", nor "=" of "==".
    char next = p_[n];
    if (n == 1 && std::strchr("<>=!&|", op[0]) && (next == '=' || next == op[0]) &&
        !(op[0] == '!' && next == '!'))
      return false;
    // Leaves "+=" and its kin whole. Only assignment() takes those, and only straight after a
    // variable name, so "1 += 2" ends as a syntax error.
    if (n == 1 && std::strchr("+-*/%^", op[0]) && next == '=')
      return false;
    // The same for "<<=" and ">>=", which must not be read as a shift followed by "=".
    if (n == 2 && (op[0] == '<' || op[0] == '>') && op[0] == op[1] && next == '=')
      return false;
    p_ += n;
    return true;
  }

  value_record *comma() {
    value_record *v = assignment();
    while (accept(","))
      v = assignment();
    return v;
  }

  // Tries a variable followed by an assignment operator, and otherwise goes back to the saved
  // position and parses the same text as an ordinary expression.
  value_record *assignment() {
    skip();
    const char *save = p_;
    if (*p_ == '$') {
      std::string name = variable_name();
      skip();
      static const char *const ops[] = {"<<=", ">>=", "+=", "-=", "*=", "/=", "%=",
                                        "&=",  "|=",  "^=", "="};
      for (const char *op : ops) {
        std::size_t n = std::strlen(op);
        // The second test keeps "$x == 3" a comparison, since "=" alone would match its first
        // character.
        if (std::strncmp(p_, op, n) != 0 || (n == 1 && p_[1] == '='))
          continue;
        p_ += n;
        // Recursion makes assignment group to the right: "$a = $b = 3" sets $b first and then $a.
        value_record *rhs = assignment();
        if (!evaluate_)
          return rhs;
        value_record *result = rhs;
        if (n > 1) {
          // Dropping the final "=" leaves the operator for apply: "<<=" becomes "<<". The variable
          // is looked up after the right side has run, so "$x += ($x = 5)" leaves 10. An unset
          // variable is void and makes apply report an error.
          std::string binary(op, n - 1);
          result = apply(binary, lookup(name), rhs);
        }
        convenience_variables[name] = *result;
        // The caller gets a separate record on the chain, not a pointer into the map, so later
        // assignments cannot change it.
        return new_value(result->type, result->integer, result->floating);
      }
    }
    p_ = save;
    return conditional();
  }

  // Both arms are parsed to find where the expression ends, but only the chosen one is evaluated:
  // "1 ? 2 : 1/0" gives 2 with no division error. The last arm calls conditional() again, so
  // chained conditionals group to the right.
  value_record *conditional() {
    value_record *c = logical_or();
    if (!accept("?"))
      return c;
    bool saved = evaluate_;
    // The condition may be a placeholder when evaluation is off, so it is not tested then. Both
    // arms then stay unevaluated too.
    bool truth = evaluate_ ? value_is_true(c) != 0 : false;
    evaluate_ = saved && truth;
    value_record *a = comma();
    if (!accept(":"))
      syntax_error();
    evaluate_ = saved && !truth;
    value_record *b = conditional();
    evaluate_ = saved;
    return truth ? a : b;
  }

  value_record *logical_or() {
    value_record *v = logical_and();
    while (accept("||")) {
      bool saved = evaluate_;
      bool left = evaluate_ && value_is_true(v);
      // A true left side turns evaluation off for the right one, so "1 || 1/0" gives 1. The right
      // value is then only a placeholder, and the test below does not look at it.
      evaluate_ = saved && !left;
      value_record *r = logical_and();
      evaluate_ = saved;
      v = integer_value(evaluate_ ? (left || value_is_true(r)) : 0);
    }
    return v;
  }

  value_record *logical_and() {
    value_record *v = bit_or();
    while (accept("&&")) {
      bool saved = evaluate_;
      bool left = evaluate_ && value_is_true(v);
      // The mirror case: a false left side skips the right one, so "0 && 1/0" gives 0.
      evaluate_ = saved && left;
      value_record *r = bit_or();
      evaluate_ = saved;
      v = integer_value(evaluate_ ? (left && value_is_true(r)) : 0);
    }
    return v;
  }

  // From here down to multiplicative() each level parses the tighter level first, then loops over
  // its own operators. The loop groups to the left: "10 - 4 - 3" is (10 - 4) - 3, or 3.
  value_record *bit_or() {
    value_record *v = bit_xor();
    while (accept("|"))
      v = apply("|", v, bit_xor());
    return v;
  }

  value_record *bit_xor() {
    value_record *v = bit_and();
    while (accept("^"))
      v = apply("^", v, bit_and());
    return v;
  }

  value_record *bit_and() {
    value_record *v = equality();
    while (accept("&"))
      v = apply("&", v, equality());
    return v;
  }

  value_record *equality() {
    value_record *v = relational();
    for (;;) {
      if (accept("=="))
        v = apply("==", v, relational());
      else if (accept("!="))
        v = apply("!=", v, relational());
      else
        return v;
    }
  }

  value_record *relational() {
    value_record *v = shift();
    for (;;) {
      // The two-character forms are tried before "<" and ">". Shifts have already been taken by
      // the tighter level.
      if (accept("<="))
        v = apply("<=", v, shift());
      else if (accept(">="))
        v = apply(">=", v, shift());
      else if (accept("<"))
        v = apply("<", v, shift());
      else if (accept(">"))
        v = apply(">", v, shift());
      else
        return v;
    }
  }

  value_record *shift() {
    value_record *v = additive();
    for (;;) {
      if (accept("<<"))
        v = apply("<<", v, additive());
      else if (accept(">>"))
        v = apply(">>", v, additive());
      else
        return v;
    }
  }

  value_record *additive() {
    value_record *v = multiplicative();
    for (;;) {
      if (accept("+"))
        v = apply("+", v, multiplicative());
      else if (accept("-"))
        v = apply("-", v, multiplicative());
      else
        return v;
    }
  }

  value_record *multiplicative() {
    value_record *v = unary();
    for (;;) {
      if (accept("*"))
        v = apply("*", v, unary());
      else if (accept("/"))
        v = apply("/", v, unary());
      else if (accept("%"))
        v = apply("%", v, unary());
      else
        return v;
    }
  }

  value_record *unary() {
    skip();
    // A doubled sign or "-=" is not a unary minus and falls through to primary(), which rejects
    // it. "- -3" with a blank is accepted and gives 3.
    if (*p_ == '-' && p_[1] != '-' && p_[1] != '=') {
      p_++;
      value_record *v = unary();
      if (!evaluate_)
        return v;
      require_number(v);
      // Subtracting from zero with wrap_sub keeps negation of INT64_MIN defined; it yields
      // INT64_MIN again.
      return is_floating(v) ? double_value(-v->floating) : integer_value(wrap_sub(0, v->integer));
    }
    if (*p_ == '+' && p_[1] != '+' && p_[1] != '=') {
      p_++;
      return unary();
    }
    if (*p_ == '!' && p_[1] != '=') {
      p_++;
      value_record *v = unary();
      return evaluate_ ? integer_value(!value_is_true(v)) : v;
    }
    if (*p_ == '~') {
      p_++;
      value_record *v = unary();
      if (!evaluate_)
        return v;
      if (is_floating(v))
        report_error(_("Argument to complement operation not an integer, boolean."));
      require_number(v);
      return integer_value(~v->integer);
    }
    return primary();
  }

  // Expects p_ at the "$" and returns what follows it, which is empty for a lone "$".
  std::string variable_name() {
    const char *q = p_ + 1;
    while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')
      q++;
    std::string name(p_ + 1, std::size_t(q - p_ - 1));
    p_ = q;
    return name;
  }

  // An unset name gives void instead of an error, so a plain read or copy of it works and only
  // arithmetic or a truth test complains. Reading does not create the variable.
  value_record *lookup(const std::string &name) {
    auto it = convenience_variables.find(name);
    if (it == convenience_variables.end())
      return new_value(void_type(), 0, 0);
    return new_value(it->second.type, it->second.integer, it->second.floating);
  }

  value_record *number() {
    const char *q = p_;
    bool floating = false;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
      q += 2;
      while (std::isxdigit(static_cast<unsigned char>(*q)))
        q++;
    } else {
      while (std::isdigit(static_cast<unsigned char>(*q)))
        q++;
      // A point or exponent hands the whole number to strtod from its start, which also covers
      // forms such as ".5" that have no leading digit.
      if (*q == '.' || *q == 'e' || *q == 'E') {
        floating = true;
        char *end = nullptr;
        double d = std::strtod(p_, &end);
        p_ = end;
        return double_value(d);
      }
    }
    // Digits are saved before the suffix is skipped, so "10UL" converts "10". The suffix has no
    // effect on the type, which integer_value picks from the size.
    std::string digits(p_, std::size_t(q - p_));
    while (*q == 'u' || *q == 'U' || *q == 'l' || *q == 'L')
      q++;
    // Reads to the end of the bad word so that the message shows all of it, as in "12ab".
    if (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_') {
      while (std::isalnum(static_cast<unsigned char>(*q)) || *q == '_')
        q++;
      report_error(_("Invalid number \"%.*s\"."), int(q - p_), p_);
    }
    (void)floating;
    char *end = nullptr;
    // A leading zero means octal, so "010" is 8 and "08" fails the check on end below. Base 0 lets
    // strtoull recognise "0x" itself and read other digits as decimal.
    int base = digits.size() > 1 && digits[0] == '0' && !(digits[1] == 'x' || digits[1] == 'X') ? 8 : 0;
    unsigned long long n = std::strtoull(digits.c_str(), &end, base);
    if (end == nullptr || *end != '\0')
      report_error(_("Invalid number \"%s\"."), digits.c_str());
    p_ = q;
    return integer_value(static_cast<std::int64_t>(n));
  }

  value_record *character() {
    const char *q = p_ + 1;
    int c = static_cast<unsigned char>(*q);
    if (c == '\\') {
      q++;
      int decoded = 0;
      // Named escapes are tried first, then up to three octal digits: '\101' is 1*64 + 0*8 + 1 =
      // 65. Any other escaped character stands for itself.
      if (*q && charset_parse_backslash(static_cast<unsigned char>(*q), &decoded)) {
        c = decoded;
        q++;
      } else if (*q >= '0' && *q <= '7') {
        c = 0;
        for (int i = 0; i < 3 && *q >= '0' && *q <= '7'; i++)
          c = c * 8 + (*q++ - '0');
      } else {
        c = static_cast<unsigned char>(*q);
        if (*q)
          q++;
      }
    } else if (c != 0) {
      q++;
    }
    if (*q != '\'')
      report_error(_("Unmatched single quote."));
    p_ = q + 1;
    return integer_value(c);
  }

  value_record *primary() {
    skip();
    if (std::isdigit(static_cast<unsigned char>(*p_)) ||
        (*p_ == '.' && std::isdigit(static_cast<unsigned char>(p_[1]))))
      return number();
    if (*p_ == '\'')
      return character();
    if (*p_ == '(') {
      p_++;
      // Parentheses restart at the loosest level, so commas and assignments are allowed inside
      // them.
      value_record *v = comma();
      if (!accept(")"))
        syntax_error();
      return v;
    }
    if (*p_ == '$') {
      std::string name = variable_name();
      if (name.empty())
        report_error(_("History is empty."));
      return lookup(name);
    }
    // Names are rejected even when evaluation is off, so a skipped operand or a parse-only pass
    // still reports them.
    if (std::isalpha(static_cast<unsigned char>(*p_)) || *p_ == '_')
      report_error(_("No symbol table is loaded.  Use the \"file\" command."));
    syntax_error();
  }

  value_record *apply(const std::string &op, value_record *a, value_record *b) {
    // Unevaluated operands may be void or a zero divisor, so this return must come before the
    // checks. The value handed back is only a placeholder.
    if (!evaluate_)
      return a;
    require_number(a);
    require_number(b);
    // One floating operand makes the whole operation floating: 1 / 2.0 is 0.5, while 1 / 2 is 0.
    // Comparisons still give an integer 0 or 1, and floating division by zero is not an error
    // here.
    if (is_floating(a) || is_floating(b)) {
      double x = is_floating(a) ? a->floating : double(a->integer);
      double y = is_floating(b) ? b->floating : double(b->integer);
      if (op == "+") return double_value(x + y);
      if (op == "-") return double_value(x - y);
      if (op == "*") return double_value(x * y);
      if (op == "/") return double_value(x / y);
      if (op == "==") return integer_value(x == y);
      if (op == "!=") return integer_value(x != y);
      if (op == "<") return integer_value(x < y);
      if (op == ">") return integer_value(x > y);
      if (op == "<=") return integer_value(x <= y);
      if (op == ">=") return integer_value(x >= y);
      report_error(_("Integer only operation %s."), op.c_str());
    }
    std::int64_t x = a->integer, y = b->integer;
    if (op == "+") return integer_value(wrap_add(x, y));
    if (op == "-") return integer_value(wrap_sub(x, y));
    if (op == "*") return integer_value(wrap_mul(x, y));
    if (op == "/" || op == "%") {
      if (y == 0)
        report_error(_("Division by zero"));
      // The true quotient, 2^63, does not fit and the machine division may trap, so the wrapped
      // quotient and a zero remainder are given directly.
      if (x == INT64_MIN && y == -1)
        return integer_value(op == "/" ? x : 0);
      return integer_value(op == "/" ? x / y : x % y);
    }
    if (op == "&") return integer_value(x & y);
    if (op == "|") return integer_value(x | y);
    if (op == "^") return integer_value(x ^ y);
    // The count is reduced modulo 64 because larger or negative counts are undefined in C++: 1 <<
    // 65 gives 2. The left shift goes through unsigned to keep bits moving into the sign defined.
    if (op == "<<") return integer_value(std::int64_t(std::uint64_t(x) << (y & 63)));
    if (op == ">>") return integer_value(x >> (y & 63));
    if (op == "==") return integer_value(x == y);
    if (op == "!=") return integer_value(x != y);
    if (op == "<") return integer_value(x < y);
    if (op == ">") return integer_value(x > y);
    if (op == "<=") return integer_value(x <= y);
    if (op == ">=") return integer_value(x >= y);
    report_error(_("Invalid binary operation on numbers."));
  }
};

}  // namespace

value_record *eval_text(const char *text) { return parser(text, true).parse_all(); }

std::int64_t eval_text_as_integer(const char *text) { return value_to_integer(eval_text(text)); }

std::uint64_t eval_text_as_address(const char *text) {
  // Negative results keep their bits, so "-1" becomes the highest 64-bit address.
  return static_cast<std::uint64_t>(value_to_integer(eval_text(text)));
}

// Lets a caller read a comma-separated list one item at a time. The cursor is left at the first
// unread character, normally the comma, which the caller must step over; if parsing fails the
// cursor is not moved.
value_record *eval_text_up_to_comma(const char **cursor) {
  parser p(*cursor, true);
  value_record *v = p.parse_one();
  *cursor = p.position();
  return v;
}

// The record is made only if the parse succeeds, and the caller releases it with expression_free.
// Variables are not read for their final values here, so an unset one is accepted until
// evaluation.
expr_record *expression_parse_all(const char *text) {
  parser(text, false).parse_all();
  return new expr_record{text};
}

value_record *expression_evaluate(expr_record *expression) { return eval_text(expression->text.c_str()); }

void expression_free(expr_record *expression) { delete expression; }

// Void is an error rather than false. A NaN counts as true, since it compares unequal to zero.
int value_is_true(value_record *value) {
  if (type_code_of(value->type) == TYPE_CODE_VOID)
    report_error(_("Value can't be converted to integer."));
  if (is_floating(value))
    return value->floating != 0;
  return value->integer != 0;
}

std::int64_t value_to_integer(value_record *value) {
  if (type_code_of(value->type) == TYPE_CODE_VOID)
    report_error(_("Value can't be converted to integer."));
  if (is_floating(value)) {
    // Infinity and NaN, which a floating division by zero can produce, have no integer form.
    // Finite values lose their fraction toward zero: -2.9 gives -2.
    if (!std::isfinite(value->floating))
      report_error(_("Invalid floating value found in program."));
    return static_cast<std::int64_t>(value->floating);
  }
  return value->integer;
}

double value_to_double(value_record *value) {
  if (type_code_of(value->type) == TYPE_CODE_VOID)
    report_error(_("Value can't be converted to integer."));
  return is_floating(value) ? value->floating : double(value->integer);
}


void value_chain_free_all() { value_chain_free_to_mark(0); }

// A mark is the chain's length at that moment, so marks nest: freeing to one drops just the
// records made after it.
value_chain_mark_type value_chain_mark() { return value_chain.size(); }

void value_chain_free_to_mark(value_chain_mark_type mark) {
  // Without this test, a mark beyond the current end would make resize add empty entries.
  if (value_chain.size() > mark)
    value_chain.resize(mark);
}

// --- What breakpoints and run control use (see stubs.h) ----------------------

int convenience_integer_get(const char *name, int *value) {
  auto it = convenience_variables.find(name);
  // Returns 0 and leaves *value untouched when the variable is unset or not an integer. A long
  // long also has the integer code and is accepted.
  if (it == convenience_variables.end() || type_code_of(it->second.type) != TYPE_CODE_INT)
    return 0;
  *value = int(it->second.integer);
  return 1;
}

// The name is given without "$", matching the keys the parser uses, and any earlier value is
// replaced.
void convenience_integer_set(const char *name, std::int64_t value) {
  convenience_variables[name] = value_record{int_type(), value, 0, 0, 0, {}};
}

void value_print_to_stream(value_record *value, ui_file_object *stream) {
  if (is_floating(value))
    stream_print_raw(stream, "%g", value->floating);
  else
    stream_print_raw(stream, "%lld", static_cast<long long>(value->integer));
}

value_record *value_copy_record(value_record *value) {
  // The copy is not on value_chain, so freeing the chain does not release it and the caller must
  // keep track of it.
  auto *copy = static_cast<value_record *>(checked_alloc(sizeof(value_record)));
  *copy = *value;
  return copy;
}

int values_equal_contents(value_record *a, value_record *b) {
  // Types are not compared, but the two fields tell most kinds apart: integer 1 holds 1 and 0.0,
  // while double 1.0 holds 0 and 1.0, so they differ. Zero is equal in both kinds.
  return a->integer == b->integer && a->floating == b->floating;
}

value_record *value_next_of(value_record *) { return nullptr; }
int value_covers_address(value_record *, int, jorb_vma) { return 0; }

void print_address_symbolic_only(jorb_vma address, ui_file_object *stream) {
  stream_print_raw(stream, "%s", address_hex_string_unpadded(address));
}

void examine_default_address_set(jorb_vma address) {
  // Makes the address readable in expressions as "$_".
  convenience_integer_set("_", std::int64_t(address));
}

value_record *value_from_target_bytes(type_node *type, const void *bytes) {
  const auto *b = static_cast<const unsigned char *>(bytes);
  int length = int(type->length);
  std::uint64_t n = 0;
  // The first byte is the most significant, and at most eight bytes are taken: 0x12 0x34 gives
  // 0x1234.
  for (int i = 0; i < length && i < 8; i++)
    n = (n << 8) | b[i];
  // Copies the sign bit upward for signed types narrower than 64 bits. The two bytes 0xFF 0xFE
  // give 0xFFFE, bit 15 is set, and filling the bits above gives -2. At eight bytes the sign is
  // already in place, and a shift by 64 would be undefined.
  if (type_code_of(type) == TYPE_CODE_INT && !type_is_unsigned(type) && length < 8 &&
      (n >> (8 * length - 1)) != 0)
    n |= ~std::uint64_t(0) << (8 * length);
  return new_value(type, std::int64_t(n), 0);
}

int value_history_record(value_record *value) {
  static std::vector<value_record> history;
  // A copy is stored, so the entry survives the release of the chain. The returned number counts
  // from 1.
  history.push_back(*value);
  return int(history.size());
}
