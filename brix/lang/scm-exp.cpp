// The Scheme reader: one datum of Scheme syntax at the lexer position,
// written as expression elements.  Numbers and booleans become SCM
// immediates, names lookups by the interpreter, quoted forms the value the
// interpreter gives them; a list writes its members one after another, so
// the last one is what the expression yields.
#include <cctype>
#include <cstring>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "libtesk/hex.h"

namespace {

// Elements written by the datum being read: an expression of none is
// refused.
int written;

// Writes a tagged SCM word as a constant of the SCM type. Like write_name, it raises written,
// which scheme_expression_parse checks once the datum has been read.
void write_immediate(std::int64_t value) {
  expr_write_opcode(OP_LONG);
  expr_write_type(scheme_scm_type);
  expr_write_integer(value);
  expr_write_opcode(OP_LONG);
  written++;
}

void write_name(const char *text, int length) {
  written++;
  // Names starting with '$' are debugger variables or registers, so they never reach the
  // interpreter's lookup.
  if (text[0] == '$') {
    expr_write_dollar_variable(text, length);
    return;
  }
  expr_write_opcode(OP_BARE_NAME);
  expr_write_string(text, length);
  expr_write_opcode(OP_BARE_NAME);
}

// The token that starts at START and runs to the lexer position: a
// number, else a name.
void write_number_or_name(const char *start) {
  scm_skip_token(0);
  int length = int(lexer_position - start);
  std::int64_t value = scm_parse_number(start, length, 10);
  // SCM_BOOL_F can serve as "not a number" because integer immediates end in binary 10, while the
  // false object ends in 100.
  if (value != SCM_BOOL_F)
    write_immediate(value);
  else
    write_name(start, length);
}

}  // namespace

// Accepts an optional sign and then digits of the radix, and returns the tagged immediate. An
// empty text, a lone sign or a foreign character gives SCM_BOOL_F.
std::int64_t scm_parse_integer(const char *text, int length, int radix) {
  if (length == 0)
    return SCM_BOOL_F;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    text++;
    length--;
    if (length == 0)
      return SCM_BOOL_F;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < length; i++) {
    int d = libtesk::_hex_value[static_cast<unsigned char>(text[i])];
    if (d >= radix)
      return SCM_BOOL_F;
    value = value * std::uint64_t(radix) + std::uint64_t(d);
  }
  // Negating in unsigned arithmetic is defined for every value. The tag is added last: 12 becomes
  // 12 * 4 + 2 = 50, and -5 becomes -18, which an arithmetic shift right by 2 turns back into -5.
  if (negative)
    value = 0 - value;
  return std::int64_t((value << 2) + 2);
}

std::int64_t scm_parse_number(const char *text, int length, int radix) {
  // A lone + or - is the name of a procedure, not a number.
  if (length == 1 && (*text == '+' || *text == '-'))
    return SCM_BOOL_F;
  bool radix_seen = false, exactness_seen = false;
  // Prefixes come in either order, at most one radix and one exactness mark. "#xff" sets radix 16
  // and leaves "ff", giving 255 * 4 + 2 = 1022. A bare "#x" leaves no digits and is refused by
  // scm_parse_integer.
  while (length > 1 && *text == '#') {
    switch (text[1]) {
      case 'b': case 'B': case 'o': case 'O': case 'd': case 'D': case 'x': case 'X': {
        if (radix_seen)
          return SCM_BOOL_F;
        radix_seen = true;
        int c = std::tolower(static_cast<unsigned char>(text[1]));
        radix = c == 'b' ? 2 : c == 'o' ? 8 : c == 'd' ? 10 : 16;
        break;
      }
      case 'e': case 'E':
        if (exactness_seen)
          return SCM_BOOL_F;
        exactness_seen = true;
        break;
      default:
        // Inexact numbers are not read, nor any other prefix.
        return SCM_BOOL_F;
    }
    text += 2;
    length -= 2;
  }
  return scm_parse_integer(text, length, radix);
}

// Moves the lexer to the end of a token. In normal mode it stops on the delimiter without
// consuming it, so a closing parenthesis is left for scm_read_list. In symbol mode it runs past
// the closing "}#", and blanks or parentheses do not end it.
int scm_skip_token(int symbol_mode) {
  for (;;) {
    char c = *lexer_position;
    if (symbol_mode) {
      if (c == '\0')
        return c;
      if (c == '\\') {
        // A backslash just before the end advances by one, not two, so the lexer stops on the NUL
        // instead of running beyond it.
        if (lexer_position[1] == '\0') {
          lexer_position++;
          return '\0';
        }
        lexer_position += 2;
        continue;
      }
      if (c == '}' && lexer_position[1] == '#') {
        lexer_position += 2;
        return '#';
      }
      lexer_position++;
      continue;
    }
    if (c == '\0' || std::strchr(" \t\n\f\r\"();[]", c) != nullptr)
      return c;
    lexer_position++;
  }
}

// Skips blanks and ';' comments and returns the next character already consumed. A caller that
// wants to read from that character must step back by one.
int scm_skip_whitespace() {
  for (;;) {
    char c = *lexer_position++;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
      continue;
    if (c == ';') {
      while (*lexer_position != '\0' && *lexer_position != '\n')
        lexer_position++;
      if (*lexer_position == '\0') {
        // Past the NUL, as for any other character: the caller steps back.
        lexer_position++;
        return '\0';
      }
      lexer_position++;
      continue;
    }
    return c;
  }
}

void scm_read_list() {
  for (;;) {
    int c = scm_skip_whitespace();
    if (c == ')' || c == ']')
      return;
    // Undoes the consuming read, so scm_read_datum sees the datum's first character. At the end of
    // the text it also puts the lexer back on the NUL before the error.
    lexer_position--;
    if (c == '\0')
      report_error(_("missing close paren"));
    scm_read_datum();
  }
}

// Reads one datum and dispatches on its first character. A return ends the datum; a continue means
// that just a comment or a mark was passed and the datum is still to come. At the end of the text
// it returns quietly and leaves any complaint to its callers.
void scm_read_datum() {
  // Lists and quoted data nest through here.
  expression_nesting guard;
  for (;;) {
    // After a comment or an unquote the datum still to read may follow
    // blanks.
    while (*lexer_position == ' ' || *lexer_position == '\t' || *lexer_position == '\n')
      lexer_position++;
    char c = *lexer_position;
    if (c == '\0')
      return;
    // start keeps the datum's first character while the lexer moves past it, so the text from
    // start to the lexer position is the complete token.
    const char *start = lexer_position++;
    switch (c) {
      case '"':
        for (;; lexer_position++) {
          if (*lexer_position == '\0')
            report_error(_("non-terminated string literal"));
          if (*lexer_position == '"')
            break;
          // Skipping the character after a backslash keeps an escaped quote from ending the
          // string.
          if (*lexer_position == '\\' && lexer_position[1] != '\0')
            lexer_position++;
        }
        lexer_position++;
        return;
      case '(':
      case '[':
        scm_read_list();
        return;
      case ')':
      case ']':
        report_error(_("unexpected #\\%c"), c);
      case '\'':
      case '`': {
        // The nested read finds where the quoted form ends. The text from the quote mark up to
        // there goes to the interpreter, so '(a b) passes 6 characters. This calls a function in
        // the program during parsing and therefore needs a live process.
        scm_read_datum();
        value_record *v = scm_evaluate_text(start, int(lexer_position - start));
        if (!scm_is_value_type(v->type))
          report_error(_("quoted scm form yields non-SCM value"));
        // A lazy value has no bytes yet; they must be fetched before the raw contents are read
        // below.
        if (v->lazy)
          value_fetch_contents(v);
        write_immediate(
            bytes_to_signed(value_contents_raw(v), int(type_resolve_typedef(v->type)->length)));
        return;
      }
      case ',':
        // Both "," and ",@" are dropped, and the loop goes on to the datum behind them, so ",x"
        // reads like "x".
        if (*lexer_position == '@')
          lexer_position++;
        continue;
      case ':':
        scm_skip_token(0);
        return;
      case '#': {
        char next = *lexer_position;
        switch (next) {
          case '(':
          case '[':
            lexer_position++;
            scm_read_list();
            return;
          case 't': case 'T': case 'f': case 'F':
            lexer_position++;
            write_immediate(next == 't' || next == 'T' ? SCM_BOOL_T : SCM_BOOL_F);
            return;
          case 'b': case 'B': case 'o': case 'O': case 'd': case 'D': case 'x': case 'X':
          case 'e': case 'E': case 'i': case 'I':
            write_number_or_name(start);
            return;
          case '*':
            scm_skip_token(0);
            return;
          case '{':
            scm_skip_token(1);
            return;
          case '\\':
            lexer_position++;
            if (*lexer_position == '\0')
              return;
            // The character after the backslash is taken whatever it is, so #\( is not cut short
            // at a delimiter. The skip that follows covers longer names such as #\space.
            lexer_position++;
            scm_skip_token(0);
            return;
          case '|': {
            // Steps over the opening bar first; otherwise the bar in "#|#" would also count as the
            // start of a closing mark.
            lexer_position++;
            // Block comments nest. In "#| a #| b |# c |#" the depth goes 1, 2, 1, 0, and reading
            // resumes after the last mark.
            for (int depth = 1; depth > 0;) {
              if (*lexer_position == '\0')
                report_error(_("unbalanced comment"));
              if (lexer_position[0] == '#' && lexer_position[1] == '|') {
                depth++;
                lexer_position += 2;
              } else if (lexer_position[0] == '|' && lexer_position[1] == '#') {
                depth--;
                lexer_position += 2;
              } else {
                lexer_position++;
              }
            }
            continue;
          }
          case '\0':
            return;
          default:
            lexer_position++;
            continue;
        }
      }
      default:
        // A sign or a dot may start a number or a name, so the token is tried as a number first;
        // "+" alone falls back to a name.
        if (c == '+' || c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
          write_number_or_name(start);
          return;
        }
        scm_skip_token(0);
        write_name(start, int(lexer_position - start));
        return;
    }
  }
}

int scheme_expression_parse() {
  while (*lexer_position == ' ')
    lexer_position++;
  // The count is global and may hold the total of an earlier parse, so it has to be cleared before
  // the datum is read.
  written = 0;
  scm_read_datum();
  if (written == 0)
    report_error(_("Empty expression."));
  return 0;
}
