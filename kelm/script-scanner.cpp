// The script scanner: a hand-written longest-match scanner over the stack of
// nested inputs.  Which characters make a name, which words are keywords and
// how numbers are written depend on the state the parser puts it in.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/xmalloc.h"

// Line within the innermost open input. yylex restores it when a nested input ends, from the copy
// that push_input saved.
unsigned int script_line = 1;
const char *script_file_name = nullptr;
// While true, an invalid character or an unclosed quote is reported as an unrecognized file rather
// than as an error in a script.
bool assumed_script = false;
// Values 1 to 4 make the next yylex call return a start token that selects the grammar, before any
// text is read. That call resets it to 0, so it works once per setting.
int parse_mode = 0;
const char *defsym_text = nullptr;
bool parsing_defsym = false;
// Braces open inside the current version node, not counting the node's own: 0 just after its
// opening brace.
int vers_node_depth = 0;
// Value of the last token: name for names and tags, integer and text for INT, token for keywords
// and operators.
script_token_value yylval;

namespace {

// The outermost input takes a slot too, so at most nine can be nested inside it.
constexpr int max_inputs = 10;
constexpr int max_states = 20;

// Holds the complete text of one input, with pos at the next unread character. Buffers are owned
// through current and the interrupted pointers, and are freed by yylex at their end or by
// lex_reset.
struct input_buffer {
  std::string text;
  std::size_t pos = 0;
};

// One entry per input that another interrupted: the interrupted buffer (none
// for the outermost), the nested input's name and the interrupted line.
struct input_entry {
  input_buffer *interrupted;
  const char *name;
  unsigned int line;
};

input_buffer *current = nullptr;
input_entry input_stack[max_inputs];
int input_depth = 0;

// The state in force. state_stack holds only the states it displaced, so at depth 0 there is
// nothing to return to.
lex_state state = lex_state_script;
lex_state state_stack[max_states];
int state_depth = 0;

std::FILE *current_file = nullptr;

// Takes ownership of b, even when the stack is full. The name is kept as a bare pointer and must
// outlive the input. script_line is saved here, so callers may set it to 1 only after this call.
void push_input(input_buffer *b, const char *name, const char *overflow) {
  if (input_depth >= max_inputs) {
    delete b;
    link_print_error(overflow);
  }
  input_stack[input_depth++] = {current, name, script_line};
  current = b;
}

void push_state(lex_state s) {
  // The parser's nesting stays far below the limit; a runaway is a bug in
  // the parser's state handling, not in the script.
  if (state_depth >= max_states) link_print_error(_("%P%F:%S: script states nested too deeply\n"));
  state_stack[state_depth++] = state;
  state = s;
}

// These tests compare fixed ASCII ranges, so the locale has no effect and a negative char value is
// simply no match.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Name characters by state.
bool script_name_char(int c) {
  // strchr also finds the terminating null, so without the test for 0 a null byte in the input
  // would pass as a name character.
  return is_alpha(c) || is_digit(c) || (c != 0 && std::strchr("_.$/\\+-,=:[]~*?", c) != nullptr);
}
bool expr_first_char(int c) { return is_alpha(c) || (c != 0 && std::strchr("_.$/\\~", c) != nullptr); }
bool expr_name_char(int c) {
  return expr_first_char(c) || is_digit(c) || (c != 0 && std::strchr("+-,=:[]", c) != nullptr);
}
// Leaves out "+", "-" and "=", so "a=b+1" splits at the operators here, while expr_name_char would
// run straight through it as one name.
bool defsym_name_char(int c) { return expr_first_char(c) || is_digit(c); }
// Comma and "=" end a name here, unlike in expressions: "a,b" gives a name, a comma and a name.
bool mri_name_char(int c) {
  return expr_first_char(c) || is_digit(c) || (c != 0 && std::strchr("+-:[]", c) != nullptr);
}
bool vers_tag_first(int c) { return is_alpha(c) || c == '_' || c == '.' || c == '$'; }
bool vers_tag_char(int c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '.'; }
bool vers_ident_first(int c) {
  return is_alpha(c) || (c != 0 && std::strchr("_.$*?[]-!^", c) != nullptr);
}

struct keyword {
  const char *word;
  int token;
};

// Consulted only in the script and both states. Short forms such as "o" and "l" are therefore
// ordinary names inside a plain expression.
const keyword script_keywords[] = {
    {"MEMORY", MEMORY}, {"ORIGIN", ORIGIN}, {"o", ORIGIN}, {"org", ORIGIN}, {"LENGTH", LENGTH},
    {"l", LENGTH}, {"len", LENGTH}, {"VERSION", VERSIONK}, {"ENTRY", ENTRY}, {"EXTERN", EXTERN},
    {"MAP", MAP}, {"TARGET", TARGET_K}, {"SEARCH_DIR", SEARCH_DIR}, {"OUTPUT", OUTPUT},
    {"INPUT", INPUT}, {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS},
    {"CONSTRUCTORS", CONSTRUCTORS}, {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION},
    {"INHIBIT_COMMON_ALLOCATION", INHIBIT_COMMON_ALLOCATION}, {"SECTIONS", SECTIONS},
    {"FILL", FILL}, {"STARTUP", STARTUP}, {"OUTPUT_FORMAT", OUTPUT_FORMAT},
    {"OUTPUT_ARCH", OUTPUT_ARCH}, {"HLL", HLL}, {"SYSLIB", SYSLIB}, {"FLOAT", FLOAT},
    {"NOFLOAT", NOFLOAT}, {"QUAD", QUAD}, {"SQUAD", SQUAD}, {"LONG", LONG}, {"SHORT", SHORT},
    {"BYTE", BYTE}, {"SORT", SORT}, {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY}, {"INCLUDE", INCLUDE},
    {"PHDRS", PHDRS}, {nullptr, 0}};

const keyword common_keywords[] = {
    {"BLOCK", BLOCK}, {"BIND", BIND}, {"ALIGN", ALIGN_K},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN}, {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"ADDR", ADDR}, {"LOADADDR", LOADADDR}, {"NEXT", NEXT}, {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"sizeof_headers", SIZEOF_HEADERS}, {"SIZEOF", SIZEOF}, {"GROUP", GROUP},
    {"DEFINED", DEFINED}, {"NOCROSSREFS", NOCROSSREFS}, {"OVERLAY", OVERLAY},
    {"NOLOAD", NOLOAD}, {"DSECT", DSECT}, {"COPY", COPY}, {"INFO", INFO}, {"AT", AT},
    {"PROVIDE", PROVIDE}, {"KEEP", KEEP}, {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"ABSOLUTE", ABSOLUTE}, {"absolute", ABSOLUTE}, {nullptr, 0}};

// Not consulted in the script state, where MAX, MIN and ASSERT are plain names.
const keyword expression_keywords[] = {
    {"MAX", MAX_K}, {"MIN", MIN_K}, {"ASSERT", ASSERT_K}, {nullptr, 0}};

// The word END maps to ENDWORD because the END token already means that a nested input has
// finished. The words here must be in capitals, since mri_keyword derives the small-letter form
// from them.
const keyword mri_keywords[] = {
    {"END", ENDWORD}, {"ALIGNMOD", ALIGNMOD}, {"ALIGN", ALIGN_K}, {"CHIP", CHIP},
    {"BASE", BASE}, {"ALIAS", ALIAS}, {"TRUNCATE", TRUNCATE}, {"LOAD", LOAD},
    {"PUBLIC", PUBLIC}, {"ORDER", ORDER}, {"NAME", NAMEWORD}, {"FORMAT", FORMAT},
    {"CASE", CASE}, {"EXTERN", EXTERN}, {"START", START}, {"SECT", SECT},
    {"ABSOLUTE", ABSOLUTE}, {nullptr, 0}};

// Exact, case-sensitive search. 0 means no match, so no entry before the terminator may use 0 as
// its token.
int find_keyword(const keyword *table, std::string_view word) {
  for (const keyword *k = table; k->word != nullptr; ++k)
    if (word == k->word) return k->token;
  return 0;
}

// Accepts a word written wholly in capitals or wholly in small letters: "ALIGN" and "align" match,
// "Align" does not.
int mri_keyword(std::string_view word) {
  for (const keyword *k = mri_keywords; k->word != nullptr; ++k) {
    std::string_view kw = k->word;
    // Equal lengths keep the indexing below in range and stop a keyword from matching a mere
    // prefix of the word.
    if (word.size() != kw.size()) continue;
    bool upper = true, lower = true;
    for (std::size_t i = 0; i < kw.size(); ++i) {
      if (word[i] != kw[i]) upper = false;
      if (word[i] != static_cast<char>(kw[i] - 'A' + 'a') && !(kw[i] == '_' && word[i] == '_'))
        lower = false;
    }
    if (upper || lower) return k->token;
  }
  return 0;
}

// The both state searches all three tables, script words first. States not named here, such as
// defsym, have no keywords and get 0.
int keyword_for(lex_state s, std::string_view word) {
  int t = 0;
  if (s == lex_state_script || s == lex_state_both) t = find_keyword(script_keywords, word);
  if (t == 0 && (s == lex_state_script || s == lex_state_both || s == lex_state_expression))
    t = find_keyword(common_keywords, word);
  if (t == 0 && (s == lex_state_expression || s == lex_state_both))
    t = find_keyword(expression_keywords, word);
  return t;
}

struct op {
  const char *text;
  int token;
};
// The first match wins, so an operator must come before any shorter one that begins it: "<<=" has
// to precede "<<".
const op operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"||", OROR}, {"==", EQ}, {"!=", NE}, {">=", GE},
    {"<=", LE}, {"<<", LSHIFT}, {">>", RSHIFT}, {"+=", PLUSEQ}, {"-=", MINUSEQ},
    {"*=", MULTEQ}, {"/=", DIVEQ}, {"&=", ANDEQ}, {"|=", OREQ}, {"&&", ANDAND}, {nullptr, 0}};

// Returns the length matched, or 0. A single-character operator is its own token value. The test
// for a null byte is needed because strchr would find the terminator.
int match_operator(const char *p, std::size_t avail, int *token) {
  for (const op *o = operators; o->text != nullptr; ++o) {
    std::size_t n = std::strlen(o->text);
    if (n <= avail && std::memcmp(p, o->text, n) == 0) {
      *token = o->token;
      return static_cast<int>(n);
    }
  }
  if (avail >= 1 && *p != 0 && std::strchr(">,&|~!?*+-/%<=}{)(:;[]", *p) != nullptr) {
    *token = *p;
    return 1;
  }
  return 0;
}

// Token texts live as long as the statements that keep them.
char *copy_text(const char *p, std::size_t n) {
  auto *s = static_cast<char *>(lang_obstack_alloc(n + 1));
  std::memcpy(s, p, n);
  s[n] = '\0';
  return s;
}

// Length of a number at P and its value, or 0.  EXTENDED allows the base
// letter forms of the expression and MRI states.
int match_number(const char *p, std::size_t avail, bool extended, std::uint64_t *value,
                 const char **text) {
  *text = nullptr;
  int best = 0;
  std::uint64_t best_value = 0;
  const char *best_text = nullptr;
  std::size_t best_text_len = 0;
  // "$hex" or "0xhex" or decimal digits, then an optional K or M.
  {
    std::size_t i = 0;
    int base = 0;
    bool prefix0x = false;
    // A "$" counts as a number only when a hexadecimal digit follows. Otherwise it is left to the
    // name rules.
    if (p[0] == '$' && avail > 1 && is_hex(p[1])) {
      i = 1;
      while (i < avail && is_hex(p[i])) ++i;
      base = 16;
    } else if (avail > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex(p[2])) {
      i = 2;
      while (i < avail && is_hex(p[i])) ++i;
      prefix0x = true;
    } else if (is_digit(p[0])) {
      while (i < avail && is_digit(p[i])) ++i;
    }
    if (i > 0) {
      // Drops the "$", for which base 16 is passed explicitly. The "0x" form keeps its prefix and
      // goes with base 0.
      std::string digits(p + (base == 16 ? 1 : 0), p + i);
      std::uint64_t v = jorb_scan_vma(digits.c_str(), nullptr, base);
      std::size_t n = i;
      bool suffix = false;
      // K multiplies by 1024 and M by 1048576, so "4K" has length 2 and value 4096.
      if (n < avail && (p[n] == 'K' || p[n] == 'k')) {
        v <<= 10;
        ++n;
        suffix = true;
      } else if (n < avail && (p[n] == 'M' || p[n] == 'm')) {
        v <<= 20;
        ++n;
        suffix = true;
      }
      best = static_cast<int>(n);
      best_value = v;
      // Only an unsuffixed "0x" number keeps its digits as text: "0x100" gives value 256 and text
      // "100". With a suffix the digits alone would no longer express the value.
      if (prefix0x && !suffix) best_text = p + 2;
      best_text_len = i - 2;
    }
  }
  if (extended) {
    std::size_t i = 0;
    while (i < avail && is_hex(p[i])) ++i;
    // The base letter may itself be a hexadecimal digit (b, d): try the
    // longest run that ends in a base letter.
    for (std::size_t end = i + 1; end >= 2; --end) {
      if (end > avail) continue;
      char c = p[end - 1];
      int base = 0;
      switch (c) {
        case 'H': case 'h': case 'X': case 'x': base = 16; break;
        case 'O': case 'o': base = 8; break;
        case 'B': case 'b': base = 2; break;
        case 'D': case 'd': base = 10; break;
        default: break;
      }
      if (base == 0) continue;
      bool digits_ok = true;
      for (std::size_t k = 0; k + 1 < end; ++k)
        if (!is_hex(p[k])) digits_ok = false;
      if (!digits_ok) continue;
      // The letter form must be strictly longer than the plain one. "12h" beats "12" and gives 18,
      // but in "0x1d" the candidate "0x" has length 2 and loses to the full four characters.
      if (static_cast<int>(end) > best) {
        std::string digits(p, p + end - 1);
        best_text = nullptr;
        best = static_cast<int>(end);
        best_value = jorb_scan_vma(digits.c_str(), nullptr, base);
      }
      break;
    }
  }
  if (best > 0) {
    *value = best_value;
    *text = best_text ? copy_text(best_text, best_text_len) : nullptr;
  }
  return best;
}

// The abort keeps the noreturn promise on every path, as the message call is not known to the
// compiler to end the program.
[[noreturn]] void eof_in_comment() { link_print_error(_("%F%P: EOF in comment\n")); std::abort(); }

// Skips a comment whose "/*" has been read.
void skip_comment(input_buffer *b) {
  const std::string &t = b->text;
  for (;;) {
    if (b->pos >= t.size()) eof_in_comment();
    char c = t[b->pos++];
    if (c == '\n') ++script_line;
    if (c == '*') {
      while (b->pos < t.size() && t[b->pos] == '*') ++b->pos;
      if (b->pos < t.size() && t[b->pos] == '/') {
        ++b->pos;
        return;
      }
    }
  }
}

void report_invalid(const char *context, char c) {
  char shown[8];
  // Without the unsigned conversion a byte above 0x7f could be negative and print as a long octal
  // number. As it is, the longest form is a backslash and three digits, which fits in shown.
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f)
    std::snprintf(shown, sizeof shown, "%c", c);
  else
    std::snprintf(shown, sizeof shown, "\\%03o", u);
  if (assumed_script) {
    jorb_set_error(jorb_error_file_not_recognized);
    link_print_error(_("%F%s: file not recognized: %E\n"), script_file_name ? script_file_name : "");
  }
  link_print_error(_("%P:%S: ignoring invalid character `%s'%s\n"), shown, context);
}

// The token at the current position of buffer B in the current state, or
// -1 when the buffer is used up.
int scan_token(input_buffer *b) {
  const std::string &t = b->text;
  for (;;) {
    if (b->pos >= t.size()) return -1;
    const char *p = t.data() + b->pos;
    std::size_t avail = t.size() - b->pos;
    char c = *p;
    lex_state s = state;
    bool version = s == lex_state_version_start || s == lex_state_version_script ||
                   s == lex_state_version_node;
    const char *context =
        (s == lex_state_expression || s == lex_state_both || s == lex_state_defsym)
            ? " in expression"
            : " in script";

    // Line ends and blanks.
    if (c == '\n') {
      ++b->pos;
      ++script_line;
      // Line ends separate commands in the MRI state, so they become tokens there. Elsewhere they
      // only advance the count.
      if (s == lex_state_mri) return NEWLINE;
      if (s == lex_state_defsym) std::fputc('\n', stdout);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      // A blank is not a separator in the defsym state but an invalid character.
      if (s == lex_state_defsym) {
        ++b->pos;
        report_invalid(context, c);
        continue;
      }
      ++b->pos;
      continue;
    }

    // Comments.
    if (s != lex_state_mri && s != lex_state_defsym && avail >= 2 && c == '/' && p[1] == '*') {
      b->pos += 2;
      skip_comment(b);
      continue;
    }
    // Takes the line end as well, so a "#" line yields no NEWLINE token.
    if (s == lex_state_mri && c == '#') {
      while (b->pos < t.size() && t[b->pos] != '\n') ++b->pos;
      if (b->pos < t.size()) {
        ++b->pos;
        ++script_line;
      }
      continue;
    }
    // Stops before the line end, so NEWLINE still follows, unlike after "#". A "*" or ";" directly
    // before the line end is not a comment and goes on to the operators.
    if (s == lex_state_mri && (c == '*' || c == ';') && avail >= 2 && p[1] != '\n') {
      while (b->pos < t.size() && t[b->pos] != '\n') ++b->pos;
      continue;
    }
    // The line end is left in place for the newline branch to count.
    if (version && c == '#') {
      while (b->pos < t.size() && t[b->pos] != '\n') ++b->pos;
      continue;
    }

    // Quoted names.
    if (c == '"' && (s == lex_state_script || s == lex_state_expression || s == lex_state_both ||
                     s == lex_state_version_node)) {
      const void *close = std::memchr(p + 1, '"', avail - 1);
      if (close != nullptr) {
        std::size_t n = static_cast<const char *>(close) - (p + 1);
        yylval.name = copy_text(p + 1, n);
        b->pos += n + 2;
        return NAME;
      }
      // A quote that never closes would swallow the rest of the script.
      if (assumed_script) report_invalid(context, c);
      link_print_error(_("%F%P:%S: unterminated string\n"));
    }

    // The version states.
    if (s == lex_state_version_start) {
      ++b->pos;
      if (c == '{') {
        // The state is replaced, not pushed, and the same holds for the node states below. One
        // lex_pop_state therefore returns to whatever preceded the version script, however far it
        // got.
        state = lex_state_version_script;
        return '{';
      }
      report_invalid(context, c);
      continue;
    }
    if (s == lex_state_version_script) {
      if (vers_tag_first(c)) {
        std::size_t n = 1;
        while (n < avail && vers_tag_char(p[n])) ++n;
        yylval.name = copy_text(p, n);
        b->pos += n;
        return VERS_TAG;
      }
      ++b->pos;
      if (c == '{') {
        vers_node_depth = 0;
        state = lex_state_version_node;
        return '{';
      }
      if (c == '}' || c == ':' || c == ',' || c == ';') return c;
      report_invalid(context, c);
      continue;
    }
    if (s == lex_state_version_node) {
      if (vers_ident_first(c) || (c == ':' && avail >= 2 && p[1] == ':')) {
        std::size_t n = 0;
        bool first = true;
        while (n < avail) {
          // A double colon continues an identifier and a single one ends it: "a::b" is one token,
          // while "local:" gives LOCAL and then ":".
          if (n + 1 < avail && p[n] == ':' && p[n + 1] == ':' && !first) {
            n += 2;
            continue;
          }
          if (vers_ident_first(p[n]) || (!first && is_digit(p[n]))) {
            ++n;
            first = false;
            continue;
          }
          break;
        }
        if (n > 0) {
          std::string_view word(p, n);
          b->pos += n;
          if (word == "global") return GLOBAL;
          if (word == "local") return LOCAL;
          if (word == "extern") return EXTERN;
          yylval.name = copy_text(p, n);
          return VERS_IDENTIFIER;
        }
      }
      ++b->pos;
      if (c == '{') {
        ++vers_node_depth;
        return '{';
      }
      if (c == '}') {
        // Inner blocks take the depth from 0 to 1 and back to 0. Only the node's own closing brace
        // brings it to -1, which returns to the state between nodes.
        if (--vers_node_depth < 0) state = lex_state_version_script;
        return '}';
      }
      if (c == ':' || c == ',' || c == ';') return c;
      report_invalid(context, c);
      continue;
    }

    // The script, expression, both, defsym and MRI states.
    if (s == lex_state_mri && avail >= 4 &&
        (std::memcmp(p, "LIST", 4) == 0 || std::memcmp(p, "list", 4) == 0)) {
      while (b->pos < t.size() && t[b->pos] != '\n') ++b->pos;
      return LIST;
    }

    std::uint64_t value = 0;
    const char *numtext = nullptr;
    bool extended = s == lex_state_expression || s == lex_state_mri;
    int num_len = match_number(p, avail, extended, &value, &numtext);

    int name_len = 0;
    int lname_len = 0;
    switch (s) {
      case lex_state_script:
        while (static_cast<std::size_t>(name_len) < avail && script_name_char(p[name_len])) ++name_len;
        break;
      case lex_state_expression:
      case lex_state_both:
        if (expr_first_char(c)) {
          name_len = 1;
          while (static_cast<std::size_t>(name_len) < avail && expr_name_char(p[name_len])) ++name_len;
        }
        // Needs at least one name character after "-l". "-lfoo" then has length 5, beats the
        // one-character minus and is returned as LNAME with "foo".
        if (c == '-' && avail >= 3 && p[1] == 'l' && expr_name_char(p[2])) {
          lname_len = 2;
          while (static_cast<std::size_t>(lname_len) < avail && expr_name_char(p[lname_len])) ++lname_len;
        }
        break;
      case lex_state_defsym:
        if (expr_first_char(c)) {
          name_len = 1;
          while (static_cast<std::size_t>(name_len) < avail && defsym_name_char(p[name_len])) ++name_len;
        }
        break;
      case lex_state_mri:
        if (expr_first_char(c)) {
          name_len = 1;
          while (static_cast<std::size_t>(name_len) < avail && mri_name_char(p[name_len])) ++name_len;
        }
        break;
      default:
        break;
    }

    int op_token = 0;
    int op_len = 0;
    // Only these three operators exist in the defsym state. A "*" there matches nothing and is
    // reported as invalid.
    if (s == lex_state_defsym) {
      if (c == '+' || c == '-' || c == '=') {
        op_len = 1;
        op_token = c;
      }
    } else {
      op_len = match_operator(p, avail, &op_token);
    }

    // Keywords: the whole name run must be the keyword.
    int kw_token = 0;
    if (name_len > 0) {
      std::string_view word(p, static_cast<std::size_t>(name_len));
      kw_token = s == lex_state_mri ? mri_keyword(word) : keyword_for(s, word);
    }

    // In the script state "4K" is two characters both as number and as name, so the tie makes it
    // an INT. "4K.o" is longer as a name and becomes a NAME.
    int longest = std::max({num_len, name_len, op_len, lname_len});
    if (longest == 0) {
      // Stepping over the character before reporting it guarantees progress when scanning
      // continues.
      ++b->pos;
      report_invalid(context, c);
      continue;
    }
    // Ties go to operators and keywords, then numbers, then names.
    if (op_len == longest) {
      b->pos += static_cast<std::size_t>(op_len);
      yylval.token = op_token;
      return op_token;
    }
    if (kw_token != 0 && name_len == longest) {
      b->pos += static_cast<std::size_t>(name_len);
      yylval.token = kw_token;
      return kw_token;
    }
    if (num_len == longest) {
      b->pos += static_cast<std::size_t>(num_len);
      yylval.integer = value;
      yylval.text = numtext;
      return INT;
    }
    if (lname_len == longest) {
      yylval.name = copy_text(p + 2, static_cast<std::size_t>(lname_len - 2));
      b->pos += static_cast<std::size_t>(lname_len);
      return LNAME;
    }
    // A name that starts a comment in the script state is the comment.
    if (s == lex_state_script && avail >= 2 && c == '/' && p[1] == '*') {
      b->pos += 2;
      skip_comment(b);
      continue;
    }
    yylval.name = copy_text(p, static_cast<std::size_t>(name_len));
    b->pos += static_cast<std::size_t>(name_len);
    return NAME;
  }
}

}  // namespace

// Reads from current_file and returns 0 when none is set. A short count is the normal end of the
// file and an error only if ferror says so.
std::size_t lex_read_input(char *buf, std::size_t max) {
  if (current_file == nullptr) return 0;
  std::size_t n = std::fread(buf, 1, max, current_file);
  if (n < max && std::ferror(current_file)) link_print_error(_("%F%P: read in flex scanner failed\n"));
  return n;
}

int yylex() {
  if (parse_mode != 0) {
    int mode = parse_mode;
    // Cleared before returning, otherwise each later call would give the start token again.
    parse_mode = 0;
    switch (mode) {
      case 1: return INPUT_SCRIPT;
      case 2: return INPUT_MRI_SCRIPT;
      case 3: return INPUT_VERSION_SCRIPT;
      case 4: return INPUT_DEFSYM;
      default: link_internal_abort();
    }
  }
  // Cleared so that a token without a text or name does not show the pointers of the one before.
  yylval.text = nullptr;
  yylval.name = nullptr;
  for (;;) {
    // Once the outermost input has ended, further calls keep returning 0 until something new is
    // pushed.
    if (current == nullptr) return 0;
    int token = scan_token(current);
    if (token >= 0) return token;
    // The input ended: go back to the one it interrupted.
    delete current;
    // The decrement comes first, so input_stack[input_depth] is then the entry of the input that
    // just ended.
    --input_depth;
    current = input_stack[input_depth].interrupted;
    // At the end of the outermost input the line stays, for the message
    // about a script that ends too soon.
    if (input_depth == 0) {
      current = nullptr;
      return 0;
    }
    script_line = input_stack[input_depth].line;
    script_file_name = input_stack[input_depth - 1].name;
    return END;
  }
}

// Reads the whole file at once, so the scanner never waits on it later. The file is not closed
// here. An empty file is valid and ends at the next scan.
void lex_push_include_file(std::FILE *file, const char *name) {
  // Owned here until pushed: a failed read is fatal, and a caller that goes
  // on in the same process must not lose the buffer.
  auto b = std::make_unique<input_buffer>();
  // lex_read_input takes its file from this variable. It is set back to null after the loop, so a
  // later call reads nothing.
  current_file = file;
  char block[16384];
  for (;;) {
    std::size_t n = lex_read_input(block, sizeof block);
    b->text.append(block, n);
    // A file that exactly fills the last block costs one more read, which returns 0 and ends the
    // loop.
    if (n < sizeof block) break;
  }
  current_file = nullptr;
  push_input(b.release(), name, _("%F:includes nested too deeply\n"));
  script_line = 1;
}

// Copies the text, so the caller's string may go away afterwards. It must be a terminated string
// and not null.
void lex_scan_string(const char *text) {
  auto *b = new input_buffer;
  b->text = text;
  push_input(b, "redirect", _("%F: macros nested too deeply\n"));
  script_line = 1;
}

// Each of these saves the current state and needs a matching lex_pop_state. A switch affects only
// text not yet scanned: a token the parser has already read ahead keeps its old meaning.
void lex_enter_script() { push_state(lex_state_script); }
void lex_enter_expression() { push_state(lex_state_expression); }
void lex_enter_both() { push_state(lex_state_both); }
void lex_enter_defsym() { push_state(lex_state_defsym); }
void lex_enter_mri() { push_state(lex_state_mri); }
void lex_enter_version_start() { push_state(lex_state_version_start); }
void lex_enter_version_script() { push_state(lex_state_version_script); }
void lex_pop_state() {
  // With nothing saved the state stays as it is, so an extra pop does no harm.
  if (state_depth > 0) state = state_stack[--state_depth];
}

// Frees every open buffer from the innermost outwards, ending at the null that the outermost entry
// holds. It also drops all saved states, so pops still due from an abandoned parse find nothing to
// restore.
void lex_reset() {
  while (current != nullptr) {
    delete current;
    current = input_depth > 0 ? input_stack[--input_depth].interrupted : nullptr;
  }
  input_depth = 0;
  state_depth = 0;
  state = lex_state_script;
}
