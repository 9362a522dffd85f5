// The script parser: linker scripts, MRI-compatible scripts, version scripts
// and --defsym texts, read with one token of look-ahead.  The scanner reads a
// token only when the parser looks at it, so each switch of scanner state
// takes effect exactly for the tokens read after it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "kelm/versions.h"

namespace {

// --- tokens -------------------------------------------------------------------

// At most two tokens wait: the look-ahead and one the parser gave back.
struct pending_token {
  int token;
  // A copy of yylval made when the token was read, since the next yylex call may overwrite it.
  script_token_value value;
};
// Slot 0 is the next token to hand out; slot 1 is in use only after lookahead_back has put a name
// in front of a waiting look-ahead.
pending_token pending[2];
int pending_count = 0;
script_token_value current_value;

// Scans at most one token, in whatever scanner state holds at this moment. A peek before a state
// switch therefore fixes the look-ahead in the old state, and the code below relies on that in
// several places.
int peek() {
  if (pending_count == 0) {
    pending[0].token = yylex();
    pending[0].value = yylval;
    pending_count = 1;
  }
  return pending[0].token;
}

// The two tokens read last, newest first: a parse error at a "(" after a
// name is a command this linker does not have, and says so.
int last_tokens[2] = {0, 0};
const char *last_name = nullptr;

int next() {
  int t = peek();
  // current_value belongs to the token just consumed. A later peek leaves it alone, but the next
  // call of next replaces it, so callers copy what they need first.
  current_value = pending[0].value;
  // With one token waiting this copies a stale slot 1, which pending_count then keeps from being
  // read.
  pending[0] = pending[1];
  --pending_count;
  last_tokens[1] = last_tokens[0];
  last_tokens[0] = t;
  if (t == NAME) last_name = current_value.name;
  return t;
}

// Drops tokens left by a parse that ended in a fatal error. last_name may stay, because
// parse_error uses it only when last_tokens shows a NAME.
void lookahead_back_reset() {
  pending_count = 0;
  last_tokens[0] = last_tokens[1] = 0;
}

// Gives back a NAME already read; it is read again before the look-ahead.
void lookahead_back(const char *name) {
  // Room for one waiting token is all there is, so this may be called with at most one pending.
  // parse_statement meets that: it has read the name and peeked once.
  if (pending_count == 1) pending[1] = pending[0];
  pending[0].token = NAME;
  pending[0].value = script_token_value{0, nullptr, name, 0};
  ++pending_count;
}

[[noreturn]] void parse_error() {
  // The parenthesis may have been consumed or may still be the look-ahead, depending on which
  // function failed. For "FOO (x)" at the top level it is still waiting, and the message names
  // FOO.
  const bool at_read_paren = pending_count == 0 && last_tokens[0] == '(' && last_tokens[1] == NAME;
  const bool at_next_paren = pending_count == 1 && pending[0].token == '(' && last_tokens[0] == NAME;
  if ((at_read_paren || at_next_paren) && last_name != nullptr) {
    std::string message = std::string("unsupported script command `") + last_name + "'";
    script_syntax_error(message.c_str());
  }
  script_syntax_error("parse error");
}

// Consumes the token even when it is the wrong one, which does no harm since parse_error does not
// return.
void expect(int token) {
  if (next() != token) parse_error();
}

// Consumes the token only when it matches, so a refused token is still there for the next test.
bool accept(int token) {
  if (peek() != token) return false;
  next();
  return true;
}

const char *expect_name() {
  if (next() != NAME) parse_error();
  return current_value.name;
}

// Nesting of the parser, counted like the entries of a parser stack.
int depth = 0;
// A parenthesised level costs 5, 4 in parse_exp and 1 in parse_unary, so 2000 nested levels reach
// 10000 exactly and one more is refused. This stops deep input before the C++ stack runs out.
constexpr int max_depth = 10000;

struct depth_guard {
  explicit depth_guard(int entries) : n(entries) {
    depth += n;
    if (depth > max_depth) script_syntax_error("parser stack overflow");
  }
  ~depth_guard() { depth -= n; }
  int n;
};

// --- error contexts ---------------------------------------------------------------

const char *error_contexts[20];
int error_context_count = 0;

// A context for the syntax errors of the parse while it lives; a fatal
// error unwinds through it, so the next parse in the process starts clean.
struct error_context {
  explicit error_context(const char *name) {
    // Contexts beyond the array are counted but not stored, so that each destructor still undoes
    // exactly one constructor.
    if (error_context_count < 20) error_contexts[error_context_count] = name;
    ++error_context_count;
  }
  ~error_context() {
    if (error_context_count > 0) --error_context_count;
  }
  // A copy would lower the count a second time when it was destroyed.
  error_context(const error_context &) = delete;
  error_context &operator=(const error_context &) = delete;
};

// --- expressions --------------------------------------------------------------------

exp_node *parse_exp();

// Higher numbers bind tighter, and 0 means the token is no binary operator and ends the
// expression. As in C, "a & b == c" groups as "a & (b == c)".
int binary_precedence(int token) {
  switch (token) {
    case OROR: return 2;
    case ANDAND: return 3;
    case '|': return 4;
    case '&': return 5;
    case EQ: case NE: return 6;
    case '<': case '>': case LE: case GE: return 7;
    case LSHIFT: case RSHIFT: return 8;
    case '+': case '-': return 9;
    case '*': case '/': case '%': return 10;
    default: return 0;
  }
}

exp_node *parse_unary();

// Precedence climbing: operators of at least min_prec are folded into lhs, and a tighter operator
// after rhs is given to rhs first. For 1 + 2 * 3 - 4, the "*" (10) beats the "+" (9), so rhs
// becomes 2 * 3; the loop then takes "-", giving (1 + (2 * 3)) - 4. Equal precedence groups to the
// left: 10 - 4 - 3 is 3.
exp_node *parse_binary_rest(int min_prec, exp_node *lhs) {
  for (;;) {
    int op = peek();
    int prec = binary_precedence(op);
    if (prec == 0 || prec < min_prec) return lhs;
    next();
    exp_node *rhs = parse_unary();
    while (binary_precedence(peek()) > prec) rhs = parse_binary_rest(prec + 1, rhs);
    lhs = exp_new_binary(op, lhs, rhs);
  }
}

// Returns cond unchanged when no "?" follows. The part after ":" may itself continue with "?", so
// "a ? b : c ? d : e" groups as "a ? b : (c ? d : e)".
exp_node *parse_conditional_rest(exp_node *cond) {
  if (peek() != '?') return cond;
  next();
  exp_node *then = parse_exp();
  expect(':');
  exp_node *rest = parse_binary_rest(2, parse_unary());
  rest = parse_conditional_rest(rest);
  return exp_new_trinary('?', cond, then, rest);
}

exp_node *parse_exp() {
  depth_guard g(4);
  // The test for "?" peeks, so on return one token past the expression has been scanned, in the
  // state the expression was read in.
  return parse_conditional_rest(parse_binary_rest(2, parse_unary()));
}

// The expression whose first primary has been read already.
exp_node *parse_exp_from(exp_node *primary) {
  return parse_conditional_rest(parse_binary_rest(2, primary));
}

exp_node *parse_paren_exp() {
  expect('(');
  exp_node *e = parse_exp();
  expect(')');
  return e;
}

const char *parse_paren_name() {
  expect('(');
  const char *name = expect_name();
  expect(')');
  return name;
}

// The output-section statement whose body is being read, if any.
const char *open_output_section = nullptr;

// The data-segment terms place the segment between output sections; inside
// one they would be evaluated against that section and never take a value.
void refuse_inside_output_section(int t) {
  // Null means the term stands between output sections or in a section's address, both read while
  // no body is open.
  if (open_output_section == nullptr) return;
  link_print_error(_("%P%F:%S: %s inside output section `%s'; it may stand only between output sections\n"),
                   t == DATA_SEGMENT_ALIGN ? "DATA_SEGMENT_ALIGN" : "DATA_SEGMENT_END", open_output_section);
}

exp_node *parse_primary() {
  int t = next();
  if (t == DATA_SEGMENT_ALIGN || t == DATA_SEGMENT_END) refuse_inside_output_section(t);
  switch (t) {
    case '(': {
      exp_node *e = parse_exp();
      expect(')');
      return e;
    }
    case INT:
      return exp_new_bigint(current_value.integer, current_value.text);
    case NAME:
      return exp_new_name(NAME, current_value.name);
    case NEXT:
    case ABSOLUTE:
    case ALIGN_K:
    case DATA_SEGMENT_END:
      return exp_new_unary(t, parse_paren_exp());
    case BLOCK:
      // BLOCK (x) builds the same node as ALIGN (x), so evaluation has no separate case for it.
      return exp_new_unary(ALIGN_K, parse_paren_exp());
    case DATA_SEGMENT_ALIGN:
    case MAX_K:
    case MIN_K: {
      expect('(');
      // The operands are parsed in separate statements because C++ does not fix the order in which
      // the arguments of one call are evaluated, and both parses read from the same token stream.
      exp_node *a = parse_exp();
      expect(',');
      exp_node *b = parse_exp();
      expect(')');
      return exp_new_binary(t, a, b);
    }
    case DEFINED:
    case SIZEOF:
    case ADDR:
    case LOADADDR:
      return exp_new_name(t, parse_paren_name());
    case SIZEOF_HEADERS:
      // Takes no argument in parentheses, unlike SIZEOF, so the node has no name.
      return exp_new_name(SIZEOF_HEADERS, nullptr);
    case ASSERT_K: {
      expect('(');
      exp_node *e = parse_exp();
      expect(',');
      const char *message = expect_name();
      expect(')');
      return exp_new_assert(e, message);
    }
    default:
      parse_error();
  }
}

exp_node *parse_unary() {
  depth_guard g(1);
  int t = peek();
  if (t == '-' || t == '!' || t == '~' || t == '+') {
    next();
    // The operand is again a unary expression, so "-a * b" is (-a) * b and "!!x" nests. A "+" adds
    // no node.
    exp_node *operand = parse_unary();
    if (t == '+') return operand;
    return exp_new_unary(t, operand);
  }
  return parse_primary();
}

// An expression read in the expression state, entered now.
exp_node *parse_mustbe_exp() {
  // No token may be waiting here, or it would have been scanned in the outer state. Callers come
  // straight from consuming the operator or the "(".
  lex_enter_expression();
  exp_node *e = parse_exp();
  lex_pop_state();
  return e;
}

// --- assignments ---------------------------------------------------------------------

int assign_op(int token) {
  switch (token) {
    case '=': return '=';
    case PLUSEQ: return '+';
    case MINUSEQ: return '-';
    case MULTEQ: return '*';
    case DIVEQ: return '/';
    case LSHIFTEQ: return LSHIFT;
    case RSHIFTEQ: return RSHIFT;
    case ANDEQ: return '&';
    case OREQ: return '|';
    default: return 0;
  }
}

// An assignment must be closed by ";" or ","; leaving it out is a parse error, not an implied end.
void expect_end() {
  int t = next();
  if (t != ';' && t != ',') parse_error();
}

// NAME op= expression, with NAME read and the operator seen.
void parse_assignment_after_name(const char *name) {
  int op = assign_op(next());
  exp_node *e = parse_mustbe_exp();
  // Compound forms are rewritten, so later stages see plain assignments: "x += 4" becomes "x = x +
  // 4".
  if (op != '=') e = exp_new_binary(op, exp_new_name(NAME, name), e);
  lang_add_assignment_statement(exp_new_assignment('=', name, e));
  expect_end();
}

void parse_provide() {
  // PROVIDE takes a plain "=" alone, and the ";" or "," after the closing parenthesis is required.
  expect('(');
  const char *name = expect_name();
  expect('=');
  exp_node *e = parse_mustbe_exp();
  expect(')');
  lang_add_assignment_statement(exp_new_provide(name, e));
  expect_end();
}

// --- input-section descriptions -------------------------------------------------------

const char *parse_wildcard_name() {
  // The scanner may deliver a lone "*" or "?" as its own token, so these are turned back into
  // pattern text.
  int t = next();
  if (t == NAME) return current_value.name;
  if (t == '*') return "*";
  if (t == '?') return "?";
  parse_error();
}

excluded_name_list *parse_exclude_list() {
  expect('(');
  excluded_name_list *list = nullptr;
  while (peek() != ')') {
    auto *n = static_cast<excluded_name_list *>(lang_obstack_alloc(sizeof(excluded_name_list)));
    n->name = parse_wildcard_name();
    // Names are put at the front, so the list runs backwards: (a b) gives b, then a.
    n->next = list;
    list = n;
    accept(',');
  }
  next();
  return list;
}

// Reads a pattern with an optional EXCLUDE_FILE before it, either bare or inside SORT ( ... ).
// Within SORT the exclusion goes inside the parentheses.
wildcard_spec parse_wildcard_spec() {
  wildcard_spec spec{nullptr, nullptr, false};
  if (peek() == SORT || peek() == SORT_BY_INIT_PRIORITY) {
    // Both sort words lead here; consuming the token tells them apart.
    spec.by_init_priority = next() == SORT_BY_INIT_PRIORITY;
    expect('(');
    if (accept(EXCLUDE_FILE)) spec.exclude_name_list = parse_exclude_list();
    spec.name = parse_wildcard_name();
    expect(')');
    spec.sorted = true;
    return spec;
  }
  if (accept(EXCLUDE_FILE)) spec.exclude_name_list = parse_exclude_list();
  spec.name = parse_wildcard_name();
  return spec;
}

bool starts_wildcard(int t) {
  return t == NAME || t == '*' || t == '?' || t == SORT || t == SORT_BY_INIT_PRIORITY || t == EXCLUDE_FILE;
}

// The caller has consumed the opening bracket, and this consumes the closing one. Like the exclude
// list, the result is in reverse: (.text .data) has .data at its head.
section_pattern_list *parse_section_patterns(int close) {
  section_pattern_list *list = nullptr;
  while (peek() != close) {
    // Refusing any other token here also ends the loop at the end of the script, where peek keeps
    // returning 0.
    if (!starts_wildcard(peek())) parse_error();
    auto *n = static_cast<section_pattern_list *>(lang_obstack_alloc(sizeof(section_pattern_list)));
    n->spec = parse_wildcard_spec();
    n->next = list;
    list = n;
    accept(',');
  }
  next();
  return list;
}

void parse_input_section_spec(bool keep) {
  // The bracket form has patterns for sections but none for a file, so a null file spec is passed.
  if (peek() == '[') {
    next();
    lang_add_wildcard_statement(nullptr, parse_section_patterns(']'), keep);
    return;
  }
  wildcard_spec file = parse_wildcard_spec();
  if (peek() == '(') {
    next();
    lang_add_wildcard_statement(&file, parse_section_patterns(')'), keep);
    return;
  }
  // A file pattern alone takes all the file's sections.
  lang_add_wildcard_statement(&file, nullptr, keep);
}

// --- output-section bodies -----------------------------------------------------------

void parse_statement_list(int terminator);

// The function passed in is the one for the surrounding context, so an included file is parsed as
// more of the same: statements, section items, memory regions or commands.
void parse_include(void (*body)(int)) {
  const char *name = expect_name();
  lex_enter_script();
  // Nothing is peeked between the name and this call, so the next token scanned comes from the new
  // file. Its end arrives as END, which stops the body and is consumed here.
  search_open_script(name);
  body(END);
  expect(END);
  lex_pop_state();
}

void parse_data_or_fill(int t) {
  expect('(');
  exp_node *e = parse_mustbe_exp();
  expect(')');
  if (t == FILL)
    lang_add_fill_statement(exp_eval_fill(e, nullptr, "fill value", lang_first_phase));
  else
    lang_add_data_statement(t, e);
}

void parse_statement() {
  int t = peek();
  switch (t) {
    case ';':
      next();
      return;
    case CREATE_OBJECT_SYMBOLS:
      next();
      lang_add_marker_statement(stmt_object_symbols);
      return;
    case CONSTRUCTORS:
      next();
      lang_add_marker_statement(stmt_constructors);
      return;
    case SORT:
      // SORT ( CONSTRUCTORS ) or a sorted file pattern.
      next();
      expect('(');
      if (accept(CONSTRUCTORS)) {
        expect(')');
        sort_constructors = true;
        lang_add_marker_statement(stmt_constructors);
        return;
      }
      {
        // SORT has been consumed already to look for CONSTRUCTORS, so this repeats the sorted
        // branch of parse_wildcard_spec from after the "(" and sets sorted itself.
        wildcard_spec file{nullptr, nullptr, true};
        if (accept(EXCLUDE_FILE)) file.exclude_name_list = parse_exclude_list();
        file.name = parse_wildcard_name();
        expect(')');
        if (accept('('))
          lang_add_wildcard_statement(&file, parse_section_patterns(')'), false);
        else
          lang_add_wildcard_statement(&file, nullptr, false);
      }
      return;
    case QUAD:
    case SQUAD:
    case LONG:
    case SHORT:
    case BYTE:
    case FILL:
      next();
      parse_data_or_fill(t);
      return;
    case PROVIDE:
      next();
      parse_provide();
      return;
    case INCLUDE:
      next();
      parse_include(parse_statement_list);
      return;
    case KEEP:
      next();
      expect('(');
      parse_input_section_spec(true);
      expect(')');
      return;
    case NAME: {
      next();
      const char *name = current_value.name;
      // A name may begin an assignment or an input-section description, and only the token after
      // it tells which. In "foo = 1;" that is "=", in "foo.o (.text)" it is "(".
      if (assign_op(peek()) != 0) {
        parse_assignment_after_name(name);
        return;
      }
      // A file pattern: give the name back to the description reader.
      lookahead_back(name);
      parse_input_section_spec(false);
      return;
    }
    default:
      if (starts_wildcard(t) || t == '[') {
        parse_input_section_spec(false);
        return;
      }
      parse_error();
  }
}

// Leaves the terminator for the caller to consume. That matters to the scanner: the caller pops
// its state only after the closing token has been taken.
void parse_statement_list(int terminator) {
  while (peek() != terminator) parse_statement();
}

// --- output sections -----------------------------------------------------------------

bool is_section_type(int t) {
  return t == NOLOAD || t == DSECT || t == COPY || t == INFO || t == OVERLAY;
}

lang_section_type section_type_of(int t) {
  switch (t) {
    case NOLOAD: return noload_section;
    case DSECT: return dsect_section;
    case COPY: return copy_section;
    case INFO: return info_section;
    case OVERLAY: return overlay_section;
    default: return normal_section;
  }
}

// The second result of parse_address_and_type. It is overwritten by the next header, so
// parse_output_section copies it at once.
lang_section_type current_section_type = normal_section;

// "( type )" after its "(" was read.
void parse_type_rest() {
  int t = next();
  // Empty parentheses mean a normal section.
  if (t == ')') {
    current_section_type = normal_section;
    return;
  }
  if (!is_section_type(t)) parse_error();
  current_section_type = section_type_of(t);
  expect(')');
}

// [address] [( type )] up to the ":" (not read); in the expression state.
exp_node *parse_address_and_type() {
  exp_node *address = nullptr;
  current_section_type = normal_section;
  int t = peek();
  if (t == ':') return nullptr;
  if (t == BIND) {
    next();
    address = parse_paren_exp();
    if (accept(BLOCK)) parse_paren_exp();
  } else if (t == '(') {
    next();
    // After "(" one more token decides between a type and an address: "(NOLOAD) :" is a type,
    // "(0x1000 + 4) * 2 :" an address.
    int u = peek();
    if (u == ')' || is_section_type(u)) {
      parse_type_rest();
      return nullptr;
    }
    // A parenthesised address.
    exp_node *inner = parse_exp();
    expect(')');
    // The parentheses have been consumed, so their content is passed on as the first operand. This
    // lets "(0x1000 + 4) * 2" continue with "* 2" and not stop at the ")".
    address = parse_exp_from(inner);
  } else {
    address = parse_exp();
  }
  // A type may follow an address, as in "0x1000 (NOLOAD) :". The expression parser stops before
  // this "(" because it is no operator.
  if (accept('(')) parse_type_rest();
  return address;
}

lang_phdr_name *parse_phdr_names() {
  lang_phdr_name *list = nullptr;
  while (peek() == ':') {
    next();
    auto *n = static_cast<lang_phdr_name *>(lang_obstack_alloc(sizeof(lang_phdr_name)));
    n->name = expect_name();
    // Also built from the front: ":text :data" gives data, then text.
    n->next = list;
    list = n;
  }
  return list;
}

struct section_trailer {
  // The region passed on when the script has no ">" part.
  const char *region = "*default*";
  const char *lma_region = nullptr;
  lang_phdr_name *phdrs = nullptr;
  fill_type *fill = nullptr;
};

// > region, AT > region, : phdr..., = fill; in the expression state.
section_trailer parse_trailer(bool with_regions) {
  // The parts are optional but their order is fixed. Overlay members are read without regions,
  // since those are given once, after the overlay's closing brace.
  section_trailer tr;
  if (with_regions) {
    if (accept('>')) tr.region = expect_name();
    if (peek() == AT) {
      next();
      expect('>');
      tr.lma_region = expect_name();
    }
  }
  tr.phdrs = parse_phdr_names();
  if (accept('=')) tr.fill = exp_eval_fill(parse_exp(), nullptr, "fill value", lang_first_phase);
  return tr;
}

void parse_sections_body(int terminator);

void parse_output_section(const char *name) {
  // The token after the name was read in the enclosing state.
  peek();
  // The scanner state changes four times: expression for the header, script for the body,
  // expression for the trailer, then back to the caller's. Each switch is made with no token
  // waiting, or with one already scanned on purpose in the state being left.
  lex_enter_expression();
  exp_node *address = parse_address_and_type();
  lang_section_type type = current_section_type;
  expect(':');
  exp_node *at = nullptr;
  if (accept(AT)) at = parse_paren_exp();
  expect('{');
  lex_pop_state();
  // Opening the section redirects current_statement_list to its body. Without the saved value,
  // later items would be added inside this section.
  lang_statement_list *saved = current_statement_list;
  lang_begin_output_section(name, address, type, 0, nullptr, nullptr, at);
  lex_enter_script();
  // Set after the header, so the data-segment terms stay allowed in the section's address, and
  // cleared before the trailer.
  open_output_section = name;
  parse_statement_list('}');
  open_output_section = nullptr;
  next();
  lex_pop_state();
  lex_enter_expression();
  section_trailer tr = parse_trailer(true);
  peek();
  // The peek just before makes sure the token after the trailer was scanned in the expression
  // state before that state ends.
  lex_pop_state();
  lang_end_output_section(tr.fill, tr.region, tr.phdrs, tr.lma_region);
  current_statement_list = saved;
  accept(',');
}

// The header, the members' names and all trailers are read in the expression state; each member's
// braces and body are read in the script state, pushed and popped around them.
void parse_overlay() {
  lex_enter_expression();
  exp_node *start = nullptr;
  if (peek() != ':') start = parse_exp();
  expect(':');
  bool nocrossrefs = accept(NOCROSSREFS);
  exp_node *at = nullptr;
  if (accept(AT)) at = parse_paren_exp();
  expect('{');
  lang_statement_list *saved = current_statement_list;
  lang_begin_overlay(start);
  while (peek() != '}') {
    const char *member = expect_name();
    lex_enter_script();
    expect('{');
    lang_begin_overlay_section(member);
    open_output_section = member;
    parse_statement_list('}');
    open_output_section = nullptr;
    next();
    lex_pop_state();
    section_trailer tr = parse_trailer(false);
    lang_end_overlay_section(tr.fill, tr.phdrs);
    // Restored after every member, so that the next one starts from the list that was current
    // before the overlay.
    current_statement_list = saved;
    accept(',');
  }
  next();
  section_trailer tr = parse_trailer(true);
  peek();
  lex_pop_state();
  lang_end_overlay(at, nocrossrefs, tr.fill, tr.region, tr.phdrs, tr.lma_region);
  current_statement_list = saved;
  accept(',');
}

void parse_section_group() {
  lex_enter_expression();
  exp_node *address = parse_address_and_type();
  expect(':');
  expect('{');
  lex_pop_state();
  // The group's address becomes an assignment to "." placed ahead of its sections, which then
  // follow on from there.
  lang_add_assignment_statement(exp_new_assignment('=', ".", address));
  parse_sections_body('}');
  next();
}

void parse_sections_item() {
  int t = peek();
  switch (t) {
    case ENTRY:
      next();
      lang_set_entry_symbol(parse_paren_name(), false);
      return;
    case PROVIDE:
      next();
      parse_provide();
      return;
    case INCLUDE:
      next();
      parse_include(parse_sections_body);
      return;
    case OVERLAY:
      next();
      parse_overlay();
      return;
    case GROUP:
      next();
      parse_section_group();
      return;
    case NAME: {
      next();
      const char *name = current_value.name;
      // The same choice as in parse_statement, but here a name without an assignment operator
      // starts an output section, so nothing has to be given back.
      if (assign_op(peek()) != 0) {
        parse_assignment_after_name(name);
        return;
      }
      parse_output_section(name);
      return;
    }
    default:
      parse_error();
  }
}

void parse_sections_body(int terminator) {
  while (peek() != terminator) parse_sections_item();
}

// --- MEMORY and PHDRS ---------------------------------------------------------------

bool is_length_word(int t, const script_token_value &v) {
  // The word can arrive as its own token or as a plain NAME, so both are accepted. The name is
  // looked at only for a NAME token, the one kind sure to carry it.
  if (t == LENGTH) return true;
  return t == NAME && (std::strcmp(v.name, "LENGTH") == 0 || std::strcmp(v.name, "l") == 0 ||
                       std::strcmp(v.name, "len") == 0);
}

void parse_memory_body(int terminator) {
  while (peek() != terminator) {
    if (peek() == INCLUDE) {
      next();
      parse_include(parse_memory_body);
      continue;
    }
    if (accept(',')) continue;
    const char *name = expect_name();
    lang_region *region = lang_find_region(name);
    if (accept('(')) {
      while (peek() != ')') {
        // The "!" applies to the one name after it, and is looked for again before each.
        bool invert = accept('!');
        lang_set_region_flags(region, expect_name(), invert);
      }
      next();
    }
    expect(':');
    expect(ORIGIN);
    expect('=');
    exp_node *origin = parse_mustbe_exp();
    // Origin and length are evaluated at once, in the first phase, and not kept as expressions;
    // current starts at the origin.
    region->origin = exp_eval_address(origin, 0, "origin", lang_first_phase);
    region->current = region->origin;
    accept(',');
    int t = next();
    if (!is_length_word(t, current_value)) parse_error();
    expect('=');
    exp_node *length = parse_mustbe_exp();
    region->length = exp_eval_address(length, ~static_cast<std::uint64_t>(0), "length", lang_first_phase);
  }
}

struct phdr_type_name {
  const char *name;
  unsigned long value;
};
const phdr_type_name phdr_types[] = {
    {"PT_NULL", 0}, {"PT_LOAD", 1}, {"PT_DYNAMIC", 2}, {"PT_INTERP", 3}, {"PT_NOTE", 4},
    {"PT_SHLIB", 5}, {"PT_PHDR", 6}, {"PT_TLS", 7}, {"PT_GNU_EH_FRAME", 0x6474e550}};

struct phdr_qualifier {
  const char *word;  // none for AT
  exp_node *value;
  bool has_value;
};

void parse_phdrs_body() {
  while (peek() != '}') {
    const char *name = expect_name();
    lex_enter_expression();
    exp_node *type = parse_exp();
    // The type is read as an expression, so a number or a computed value passes through as it is.
    // A bare word such as PT_LOAD comes out as a name node and is looked up in the table, here
    // giving 1.
    if (type->type == etree_name && type->code == NAME) {
      bool known = false;
      for (const phdr_type_name &p : phdr_types) {
        if (std::strcmp(type->name, p.name) == 0) {
          type = exp_new_integer(p.value);
          known = true;
          break;
        }
      }
      if (!known) {
        link_print_error(_("%X%P:%S: unknown phdr type `%s' (try integer literal)\n"), type->name);
        // The message has no %F, so parsing goes on; type 0 keeps the entry well formed.
        type = exp_new_integer(0);
      }
    }
    phdr_qualifier quals[64];
    int nquals = 0;
    while (peek() != ';') {
      phdr_qualifier q{nullptr, nullptr, false};
      if (accept(AT)) {
        q.value = parse_paren_exp();
        q.has_value = true;
      } else {
        q.word = expect_name();
        if (peek() == '(') {
          q.value = parse_paren_exp();
          q.has_value = true;
        }
      }
      if (nquals < 64) quals[nquals++] = q;
    }
    next();
    lex_pop_state();
    bool filehdr = false, phdrs = false;
    exp_node *at = nullptr, *flags = nullptr;
    // Applied from last to first, so the first of two equal qualifiers wins: "FLAGS(4) FLAGS(5)"
    // sets 5, then 4.
    for (int i = nquals - 1; i >= 0; --i) {
      phdr_qualifier &q = quals[i];
      if (q.word == nullptr) {
        at = q.value;
      } else if (std::strcmp(q.word, "FILEHDR") == 0 && !q.has_value) {
        // FILEHDR and PHDRS must stand alone and FLAGS must have a value; any other combination
        // falls through to the syntax error.
        filehdr = true;
      } else if (std::strcmp(q.word, "PHDRS") == 0 && !q.has_value) {
        phdrs = true;
      } else if (std::strcmp(q.word, "FLAGS") == 0 && q.has_value) {
        flags = q.value;
      } else {
        link_print_error(_("%X%P:%S: PHDRS syntax error at `%s'\n"), q.word);
      }
    }
    lang_add_phdr(name, type, filehdr, phdrs, at, flags);
  }
}

// --- version nodes --------------------------------------------------------------------

jorb_elf_version_expr *parse_vers_defns(jorb_elf_version_expr *list, bool in_extern) {
  for (;;) {
    int t = peek();
    if (t == VERS_IDENTIFIER || t == NAME) {
      next();
      list = vers_new_pattern(list, current_value.name, vers_pattern_lang);
    } else if (t == EXTERN) {
      next();
      const char *lang = expect_name();
      expect('{');
      // The language applies to the patterns in this block alone, so the outer one is put back
      // after it. Blocks may nest.
      const char *saved = vers_pattern_lang;
      vers_pattern_lang = lang;
      list = parse_vers_defns(list, true);
      vers_pattern_lang = saved;
      accept(';');
      expect('}');
    } else {
      parse_error();
    }
    if (in_extern) {
      // Inside an extern block the last ";" may be left out, as in "{ a; b }". Outside one, every
      // entry needs its ";".
      if (peek() != ';') return list;
      next();
      if (peek() == '}') return list;
      continue;
    }
    if (peek() != ';') parse_error();
    next();
    int u = peek();
    // Stops without consuming the token, so that parse_vers_tag can see a LOCAL after the global
    // patterns.
    if (u == '}' || u == LOCAL || u == GLOBAL) return list;
  }
}

// An empty node leaves both lists null, and patterns without a label count as global. A "local:"
// part is looked for only after an explicit "global:"; after unlabelled patterns the caller's test
// for "}" refuses it.
void parse_vers_tag(jorb_elf_version_expr **globals, jorb_elf_version_expr **locals) {
  *globals = nullptr;
  *locals = nullptr;
  int t = peek();
  if (t == '}') return;
  if (t == GLOBAL) {
    next();
    expect(':');
    *globals = parse_vers_defns(nullptr, false);
    if (peek() == LOCAL) {
      next();
      expect(':');
      *locals = parse_vers_defns(nullptr, false);
    }
    return;
  }
  if (t == LOCAL) {
    next();
    expect(':');
    *locals = parse_vers_defns(nullptr, false);
    return;
  }
  *globals = parse_vers_defns(nullptr, false);
}

// Ends at 0 for a version script of its own and at "}" for a VERSION block in a linker script.
void parse_vers_nodes(int terminator) {
  while (peek() != terminator) {
    const char *tag = nullptr;
    if (peek() == VERS_TAG) {
      next();
      tag = current_value.name;
    }
    expect('{');
    jorb_elf_version_expr *globals, *locals;
    parse_vers_tag(&globals, &locals);
    expect('}');
    jorb_elf_version_deps *deps = nullptr;
    // Only a named node can list nodes it depends on, as in "V2 { ... } V1;". After an unnamed one
    // the ";" must follow directly.
    if (tag != nullptr) {
      while (peek() == VERS_TAG) {
        next();
        deps = vers_add_dependency(deps, current_value.name);
      }
    }
    expect(';');
    vers_register_node(tag, vers_new_node(globals, locals), deps);
  }
}

// --- top level of a script ---------------------------------------------------------------

void parse_input_list() {
  expect('(');
  // Commas are optional and may repeat. The end of the script is none of the accepted tokens, so a
  // missing ")" is an error and not an endless loop.
  for (;;) {
    int t = next();
    if (t == ')') return;
    if (t == ',') continue;
    if (t == NAME) {
      lang_input_file *f = lang_add_input_file(current_value.name, input_search_file, nullptr);
      f->sysrooted = lang_sysrooted_inputs;
    } else if (t == LNAME) {
      lang_add_input_file(current_value.name, input_library, nullptr);
    } else {
      parse_error();
    }
  }
}

void parse_name_list(void (*each)(const char *)) {
  expect('(');
  for (;;) {
    int t = next();
    if (t == ')') return;
    if (t == ',') continue;
    if (t != NAME) parse_error();
    each(current_value.name);
  }
}

void parse_script_commands(int terminator);

void parse_script_command() {
  int t = next();
  switch (t) {
    case ';':
      return;
    case MEMORY:
      expect('{');
      parse_memory_body('}');
      next();
      return;
    case SECTIONS:
      expect('{');
      parse_sections_body('}');
      next();
      return;
    case PHDRS:
      expect('{');
      parse_phdrs_body();
      next();
      return;
    case VERSIONK:
      // Entered before the "{" is read, and left only after the matching "}" has been consumed, so
      // every token of the block is scanned by the version rules.
      lex_enter_version_start();
      expect('{');
      parse_vers_nodes('}');
      next();
      lex_pop_state();
      return;
    case STARTUP:
      lang_set_startup_file(parse_paren_name());
      return;
    case HLL: {
      expect('(');
      bool any = false;
      for (;;) {
        int u = next();
        if (u == ')') break;
        if (u == ',') continue;
        if (u != NAME) parse_error();
        emul_hll(current_value.name);
        any = true;
      }
      // HLL () with an empty list still calls the emulation once, with null.
      if (!any) emul_hll(nullptr);
      return;
    }
    case SYSLIB:
      parse_name_list(emul_syslib);
      return;
    case FLOAT:
      lang_set_float(true);
      return;
    case NOFLOAT:
      lang_set_float(false);
      return;
    case ENTRY:
      lang_set_entry_symbol(parse_paren_name(), false);
      return;
    case PROVIDE:
      parse_provide();
      return;
    case TARGET_K:
      lang_add_target_statement(parse_paren_name());
      return;
    case SEARCH_DIR:
      search_add_library_dir(parse_paren_name(), false);
      return;
    case OUTPUT:
      lang_set_output_name(parse_paren_name(), true);
      return;
    case OUTPUT_FORMAT: {
      expect('(');
      const char *a = expect_name();
      // One name or three are accepted; two end in a parse error at the missing comma.
      if (accept(',')) {
        const char *b = expect_name();
        expect(',');
        const char *c = expect_name();
        expect(')');
        lang_set_output_format(a, b, c, true);
      } else {
        expect(')');
        lang_set_output_format(a, nullptr, nullptr, true);
      }
      return;
    }
    case OUTPUT_ARCH:
      search_set_output_arch(parse_paren_name());
      return;
    case FORCE_COMMON_ALLOCATION:
      link_args.define_common = true;
      return;
    case INHIBIT_COMMON_ALLOCATION:
      link_args.no_define_common = true;
      return;
    case INPUT:
      parse_input_list();
      return;
    // At this level GROUP holds input files. Inside SECTIONS the same word opens a group of output
    // sections, handled by parse_section_group.
    case GROUP: {
      lang_statement_list *saved = current_statement_list;
      lang_begin_group();
      parse_input_list();
      lang_end_group();
      current_statement_list = saved;
      return;
    }
    case MAP:
      lang_add_map_option(parse_paren_name());
      return;
    case INCLUDE:
      parse_include(parse_script_commands);
      return;
    case NOCROSSREFS: {
      expect('(');
      lang_nocrossref *head = nullptr, **tail = &head;
      for (;;) {
        int u = next();
        if (u == ')') break;
        if (u == ',') continue;
        if (u != NAME) parse_error();
        auto *n = static_cast<lang_nocrossref *>(lang_obstack_alloc(sizeof(lang_nocrossref)));
        n->name = current_value.name;
        *tail = n;
        tail = &n->next;
      }
      lang_add_nocrossref_set(head);
      return;
    }
    case EXTERN:
      parse_name_list(lang_add_undefined);
      return;
    case NAME: {
      const char *name = current_value.name;
      // At the top level a name can only begin an assignment. Anything else is an error, which for
      // "FOO (" names FOO as an unsupported command.
      if (assign_op(peek()) == 0) parse_error();
      parse_assignment_after_name(name);
      return;
    }
    default:
      parse_error();
  }
}

void parse_script_commands(int terminator) {
  while (peek() != terminator) parse_script_command();
}

// --- MRI scripts ------------------------------------------------------------------------

const char *mri_name() {
  int t = next();
  if (t != NAME) parse_error();
  return current_value.name;
}

// Handles one command and the end of its line. An empty line returns early because its NEWLINE is
// already consumed.
void parse_mri_command() {
  int t = next();
  switch (t) {
    case NEWLINE:
      return;
    case CHIP:
      parse_exp();
      if (accept(',')) parse_exp();
      break;
    case LIST:
      link_config.map_file = "-";
      break;
    case ORDER:
      while (peek() == NAME || peek() == ',') {
        if (next() == NAME) mri_cmd_order(current_value.name);
      }
      break;
    case ENDWORD:
      break;
    case PUBLIC: {
      const char *name = mri_name();
      // The separator may be "=", "," or nothing, so "PUBLIC x=4", "PUBLIC x,4" and "PUBLIC x 4"
      // mean the same. The ALIGN commands below insist on one.
      if (!accept('=')) accept(',');
      mri_cmd_public(name, parse_exp());
      break;
    }
    case FORMAT:
      mri_set_format(mri_name());
      break;
    case SECT: {
      const char *name = mri_name();
      if (!accept(',')) accept('=');
      mri_cmd_sect(name, parse_exp());
      break;
    }
    case ALIGN_K:
    case ALIGNMOD: {
      const char *name = mri_name();
      if (!accept('=') && !accept(',')) parse_error();
      exp_node *e = parse_exp();
      if (t == ALIGN_K)
        mri_cmd_align(name, e);
      else
        mri_cmd_alignmod(name, e);
      break;
    }
    case ABSOLUTE:
      mri_cmd_absolute(mri_name());
      while (accept(',')) mri_cmd_absolute(mri_name());
      break;
    case LOAD:
      mri_cmd_load(mri_name());
      while (accept(',')) mri_cmd_load(mri_name());
      break;
    case NAMEWORD:
      mri_cmd_name(mri_name());
      break;
    case ALIAS: {
      const char *want = mri_name();
      expect(',');
      // The second operand is a name or a number, and the unused argument is filled with null or
      // 0: "ALIAS foo,3" calls mri_alias with foo, null and 3.
      int u = next();
      if (u == NAME)
        mri_alias(want, current_value.name, 0);
      else if (u == INT)
        mri_alias(want, nullptr, static_cast<int>(current_value.integer));
      else
        parse_error();
      break;
    }
    case BASE:
      mri_cmd_base(parse_exp());
      break;
    case TRUNCATE:
      expect(INT);
      mri_cmd_truncate(static_cast<unsigned int>(current_value.integer));
      break;
    case CASE:
      if (peek() == NAME) {
        next();
        while (accept(',')) mri_name();
      }
      break;
    case EXTERN:
      lang_add_undefined(mri_name());
      while (peek() == NAME || peek() == ',') {
        if (next() == NAME) lang_add_undefined(current_value.name);
      }
      break;
    case START:
      lang_set_entry_symbol(mri_name(), false);
      break;
    case NAME:
      link_print_error(_("%P%F: unrecognised keyword in MRI style script '%s'\n"), current_value.name);
      break;
    default:
      parse_error();
  }
  // The last line may end at the end of the script without a newline. The 0 stays pending and
  // stops the loop in script_parse.
  int end = peek();
  if (end == 0) return;
  expect(NEWLINE);
}

}  // namespace

int script_parse() {
  // Both resets matter when an earlier parse was cut short by a fatal error, which skips the code
  // that would have cleared this state.
  lookahead_back_reset();
  open_output_section = nullptr;
  // The first token is a marker for the kind of text to parse. Nothing is peeked before the
  // matching scanner state is entered, so the first real token is already read by the right rules.
  int t = next();
  switch (t) {
    case INPUT_SCRIPT:
      lex_enter_both();
      parse_script_commands(0);
      lex_pop_state();
      break;
    case INPUT_MRI_SCRIPT: {
      lex_enter_mri();
      const error_context in_mri("MRI style script");
      while (peek() != 0) parse_mri_command();
      lex_pop_state();
      // Runs once all commands have been read, since MRI commands only collect what the sections
      // are then built from.
      mri_build_sections();
      break;
    }
    case INPUT_VERSION_SCRIPT: {
      lex_enter_version_script();
      const error_context in_version("VERSION script");
      parse_vers_nodes(0);
      lex_pop_state();
      break;
    }
    case INPUT_DEFSYM: {
      lex_enter_defsym();
      const char *name = expect_name();
      expect('=');
      exp_node *e = parse_exp();
      lex_pop_state();
      lang_add_assignment_statement(exp_new_assignment('=', name, e));
      break;
    }
    default:
      parse_error();
  }
  // The loops above stop at the 0 without consuming it. For --defsym this is also what refuses
  // text left over after the expression.
  if (next() != 0) parse_error();
  return 0;
}

void script_syntax_error(const char *message) {
  if (assumed_script)
    link_print_error(_("%P:%s: file format not recognized; treating as linker script\n"),
                     script_file_name ? script_file_name : "");
  // Adds the innermost context, if there is one, to the message, for example "parse error in
  // VERSION script". The bounds keep the index inside the array.
  if (error_context_count >= 1 && error_context_count <= 19)
    link_print_error("%P%F:%S: %s in %s\n", message, error_contexts[error_context_count - 1]);
  link_print_error("%P%F:%S: %s\n", message);
  // The %F message already ends the parse; this makes sure that control cannot return to a caller
  // that counts on that.
  std::abort();
}
