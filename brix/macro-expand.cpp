// The macro expander: preprocessing tokens, replacement of object-like and
// function-like macros with their arguments expanded first, rescanning
// under a guard that keeps a macro from expanding inside itself, and a
// blank wherever two adjacent tokens would otherwise lex as one.  "#",
// "##" and variable arguments are refused.
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/macro.h"
#include "brix/pager.h"
#include "brix/reporting.h"

namespace {

// Unlike assert, this does not depend on NDEBUG. TEXT is what tells one failed condition from
// another.
void check(bool condition, const char *text) {
  if (!condition)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "macro expansion", text);
}

// Either owns its text, which can then grow and must be freed, or is a shared view into text held
// elsewhere, which must outlive it. Tokens, arguments and sources are views; the outputs are
// owned. The text is not null-terminated, so LEN has to be used.
struct text_buffer {
  char *text = nullptr;
  int len = 0;
  // Allocated bytes; 0 for a view and for a buffer whose text was freed or given away.
  int size = 0;
  int shared = 0;
  // Offset of the last token, or -1 when not tracked. When equal to LEN, the text is empty or ends
  // in blanks or a comment, so the next token has nothing to run into.
  int last_token = -1;
  // Set by get_identifier alone; a token without it is not considered for expansion or as a
  // parameter.
  int identifier_token = 0;
};

// LAST_TOKEN stays -1 here, so whoever fills the buffer must set it before tokens are appended.
void init_text_buffer(text_buffer *b) {
  *b = text_buffer{};
  b->size = 1;
  b->text = static_cast<char *>(checked_alloc(1));
}

// The const_cast lets one type serve both uses. SIZE stays 0, so appending text to a view leads
// into resize_buffer, whose check refuses it before anything is written.
void init_shared_text(text_buffer *b, const char *address, int length) {
  *b = text_buffer{};
  b->text = const_cast<char *>(address);
  b->len = length;
  b->shared = 1;
}

// Leaves the buffer empty with SIZE 0, so a second call frees nothing.
void free_buffer(text_buffer *b) {
  check(!b->shared, "! b->shared");
  if (b->size != 0)
    checked_free(b->text);
  b->text = nullptr;
  b->size = 0;
}

void free_buffer_cleanup(void *argument) { free_buffer(static_cast<text_buffer *>(argument)); }

// Doubles until SIZE exceeds N: from 1, a need of 5 gives 8. Doubling zero would loop for ever,
// hence the separate case.
void resize_buffer(text_buffer *b, int n) {
  check(!b->shared, "! b->shared");
  if (b->size == 0)
    b->size = n;
  else
    while (b->size <= n)
      b->size *= 2;
  b->text = static_cast<char *>(checked_realloc(b->text, std::size_t(b->size)));
}

// May move the text, so pointers into B must be worked out again afterwards, and P must not point
// into B. LAST_TOKEN is left to the caller.
void append_chars(text_buffer *b, const char *p, int length) {
  if (b->len + length > b->size)
    resize_buffer(b, b->len + length);
  std::memcpy(b->text + b->len, p, std::size_t(length));
  b->len += length;
}

void append_char(text_buffer *b, char c) { append_chars(b, &c, 1); }

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_nondigit(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The token is a view into the source text, and offset 0 says that the whole of it is one token.
void set_token(text_buffer *token, const char *start, const char *end) {
  init_shared_text(token, start, int(end - start));
  token->last_token = 0;
}

bool get_comment(text_buffer *token, const char *p, const char *end) {
  if (p + 2 > end || p[0] != '/' || (p[1] != '*' && p[1] != '/'))
    return false;
  const char *start = p;
  if (p[1] == '*') {
    for (p += 2; p + 2 <= end && !(p[0] == '*' && p[1] == '/'); p++) {
    }
    if (p + 2 > end)
      report_error(_("Unterminated comment in macro expansion."));
    set_token(token, start, p + 2);
  } else {
    // The newline is left out of the comment and is skipped later as a blank.
    for (p += 2; p < end && *p != '\n'; p++) {
    }
    set_token(token, start, p);
  }
  return true;
}

// Takes C's preprocessing numbers, which are wider than valid constants: "0x1F" and "10UL" are one
// token each. A sign after an exponent letter belongs to the number, so "1e+5" is one token while
// "1+5" starts with the token "1".
bool get_number(text_buffer *token, const char *p, const char *end) {
  if (p >= end || !(is_digit(*p) || *p == '.'))
    return false;
  const char *start = p++;
  for (;;) {
    if (p + 2 <= end && std::strchr("eEpP.", p[0]) != nullptr && (p[1] == '+' || p[1] == '-'))
      p += 2;
    else if (p < end && (is_digit(*p) || is_nondigit(*p) || *p == '.'))
      p++;
    else
      break;
  }
  set_token(token, start, p);
  return true;
}

// Past the escape sequence whose backslash is at P.
const char *skip_escape(const char *p, const char *end) {
  const char *cursor = p + 1;
  if (cursor >= end)
    return end;
  // Called just for how far it moves the cursor. It is not told where the text ends, hence the
  // clamp that follows.
  parse_escape_sequence(&cursor);
  return cursor > end ? end : cursor;
}

// False means that no character constant starts here; one that starts but is malformed is an
// error. The "L" is taken only with a quote right behind it, so a name such as "Len" is left for
// get_identifier.
bool get_character_constant(text_buffer *token, const char *p, const char *end) {
  const char *start = p;
  if (p < end && *p == 'L' && p + 1 < end && p[1] == '\'')
    p++;
  if (p >= end || *p != '\'')
    return false;
  p++;
  int count = 0;
  for (;;) {
    if (p >= end)
      report_error(_("Unmatched single quote."));
    if (*p == '\'') {
      if (count == 0)
        report_error(_("A character constant must contain at least one character."));
      p++;
      break;
    }
    p = *p == '\\' ? skip_escape(p, end) : p + 1;
    // Counts characters and not bytes, so an escape such as '\n' is one. The count serves to
    // refuse ''.
    count++;
  }
  set_token(token, start, p);
  return true;
}

// Works like the character constant, except that an empty string is accepted and a bare newline is
// refused.
bool get_string_literal(text_buffer *token, const char *p, const char *end) {
  const char *start = p;
  if (p < end && *p == 'L' && p + 1 < end && p[1] == '"')
    p++;
  if (p >= end || *p != '"')
    return false;
  p++;
  for (;;) {
    if (p >= end)
      report_error(_("Unterminated string in expression."));
    if (*p == '"') {
      p++;
      break;
    }
    if (*p == '\n')
      report_error(_("Newline characters may not appear in string constants."));
    p = *p == '\\' ? skip_escape(p, end) : p + 1;
  }
  set_token(token, start, p);
  return true;
}

bool get_identifier(text_buffer *token, const char *p, const char *end) {
  if (p >= end || !is_nondigit(*p))
    return false;
  const char *start = p;
  while (p < end && (is_nondigit(*p) || is_digit(*p)))
    p++;
  set_token(token, start, p);
  // Has to follow set_token, which resets the whole token.
  token->identifier_token = 1;
  return true;
}

// The order does not matter, because get_punctuator looks through the whole list for the longest
// match.
const char *const punctuators[] = {
    "[",  "]",  "(",  ")",  "{",   "}",   ".",  "->", "++", "--", "&",  "*",  "+",  "-",
    "~",  "!",  "/",  "%",  "<<",  ">>",  "<",  ">",  "<=", ">=", "==", "!=", "^",  "|",
    "&&", "||", "?",  ":",  ";",   "...", "=",  "*=", "/=", "%=", "+=", "-=", "<<=", ">>=",
    "&=", "^=", "|=", ",",  "#",   "##",  "<:", ":>", "<%", "%>", "%:", "%:%:",
};
// A forgotten comma would silently join two neighbouring strings into one; the count catches that.
// It has to be changed along with the list.
static_assert(sizeof punctuators / sizeof punctuators[0] == 54);

// Keeps the longest match, so "<<=1" gives "<<=" and not "<" or "<<".
bool get_punctuator(text_buffer *token, const char *p, const char *end) {
  std::size_t best = 0;
  for (const char *punct : punctuators) {
    std::size_t n = std::strlen(punct);
    if (n > best && p + n <= end && std::memcmp(p, punct, n) == 0)
      best = n;
  }
  if (best == 0)
    return false;
  set_token(token, p, p + best);
  return true;
}

// The next token of SRC (which then starts after it); false at its end.
bool get_token(text_buffer *token, text_buffer *src) {
  // SRC is consumed by moving its start forward, which would make an owned buffer impossible to
  // free.
  check(src->shared != 0, "src->shared");
  const char *p = src->text, *end = src->text + src->len;
  for (;;) {
    while (p < end && is_whitespace(*p))
      p++;
    // SRC is left untouched here, so blanks and comments at the end remain in it for the caller to
    // copy.
    if (p >= end)
      return false;
    text_buffer comment;
    if (!get_comment(&comment, p, end))
      break;
    p += comment.len;
  }
  *token = text_buffer{};
  // The order matters: numbers come before punctuators so that ".5" is not split, and quoted
  // constants before identifiers so that L'a' does not yield a name "L". A character nobody
  // claims, such as "@", becomes a token by itself, so the scan moves on.
  if (!get_number(token, p, end) && !get_character_constant(token, p, end) &&
      !get_string_literal(token, p, end) && !get_identifier(token, p, end) &&
      !get_punctuator(token, p, end))
    set_token(token, p, p + 1);
  src->text = const_cast<char *>(p + token->len);
  src->len = int(end - src->text);
  return true;
}

// Whether the text from START up to LENGTH lexes so that its first token
// ends exactly at BOUNDARY.
bool first_token_ends_at(const char *start, int length, int boundary) {
  text_buffer source, token;
  init_shared_text(&source, start, length);
  return get_token(&token, &source) && token.text + token.len == start + boundary;
}

// Appends SRC and lexes again from DEST's last token to see whether that token still ends where it
// did. If not, the append is undone and repeated behind a blank: "+" and "+" would read as "++",
// so they become "+ +". Likewise "/" and "/" would read as a comment and become "/ /".
void append_tokens_without_splicing(text_buffer *dest, const text_buffer *src) {
  int original = dest->len;
  check(dest->last_token != -1, "dest->last_token != -1");
  check(src->last_token != -1, "src->last_token != -1");
  append_chars(dest, src->text, src->len);
  // DEST is empty or ends in blanks, so there is no token to run into.
  if (dest->last_token == original) {
    dest->last_token = original + src->last_token;
    return;
  }
  // Taken after the append, which may have moved the text.
  const char *from = dest->text + dest->last_token;
  if (first_token_ends_at(from, dest->len - dest->last_token, original - dest->last_token)) {
    dest->last_token = original + src->last_token;
    return;
  }
  dest->len = original;
  append_char(dest, ' ');
  append_chars(dest, src->text, src->len);
  from = dest->text + dest->last_token;
  if (first_token_ends_at(from, dest->len - dest->last_token, original - dest->last_token)) {
    // The extra 1 is the blank.
    dest->last_token = original + 1 + src->last_token;
    return;
  }
  report_internal_error(__FILE_NAME__, __LINE__, "unable to avoid splicing tokens during macro expansion");
}

// A list of the macros being expanded, innermost first. The links live in the stack frames of
// expand_invocation and the names in those of maybe_expand, so a guard is valid just while those
// calls run.
struct rescan_guard {
  const char *name;
  const rescan_guard *next;
};

bool guarded(const char *name, const rescan_guard *guard) {
  for (; guard != nullptr; guard = guard->next)
    if (std::strcmp(name, guard->name) == 0)
      return true;
  return false;
}

// Declared ahead because scan, maybe_expand and expand_invocation call each other in a circle.
void scan(text_buffer *dest, text_buffer *src, const rescan_guard *guard, macro_lookup_fn lookup,
          void *data);

// The argument texts of an invocation of NAME at the start of SRC (which
// then starts after the ")"), or false when no "(" follows.
bool collect_arguments(const char *name, text_buffer *src, std::vector<text_buffer> *arguments) {
  // Looks ahead on a copy, so SRC is unmoved when the macro's name stands without a "(".
  text_buffer ahead = *src, token;
  if (!get_token(&token, &ahead) || token.len != 1 || token.text[0] != '(')
    return false;
  *src = ahead;
  arguments->clear();
  arguments->reserve(1);
  for (;;) {
    text_buffer argument;
    // Begins as an empty view, so "F()" gives one empty argument and "F(a,)" gives two, the second
    // empty.
    init_shared_text(&argument, src->text, 0);
    bool started = false;
    int depth = 0;
    for (;;) {
      if (!get_token(&token, src))
        report_error(_("Malformed argument list for macro `%s'."), name);
      bool single = token.len == 1;
      // Commas inside nested parentheses do not separate arguments: "F((a,b),c)" gives "(a,b)" and
      // "c".
      if (single && token.text[0] == '(') {
        depth++;
      } else if (single && token.text[0] == ')') {
        if (depth == 0) {
          arguments->push_back(argument);
          return true;
        }
        depth--;
      } else if (single && token.text[0] == ',' && depth == 0) {
        arguments->push_back(argument);
        break;
      }
      // Starting at the first token and ending after the latest one drops the blanks at both ends
      // but keeps those inside: "( a + b )" gives "a + b".
      if (!started)
        argument.text = token.text;
      started = true;
      argument.len = int(token.text + token.len - argument.text);
    }
  }
}

// Copies the macro's body into the empty DEST, putting the expanded argument in place of each
// parameter name.
void substitute_args(text_buffer *dest, const macro_def_body *def, std::vector<text_buffer> &arguments,
                     const rescan_guard *guard, macro_lookup_fn lookup, void *data) {
  check(dest->len == 0, "dest->len == 0");
  dest->last_token = 0;
  text_buffer replacement, token;
  init_shared_text(&replacement, def->body, int(std::strlen(def->body)));
  for (;;) {
    const char *before = replacement.text;
    if (!get_token(&token, &replacement))
      break;
    // A gap before the token means blanks or comments. They are copied as they are, and LAST_TOKEN
    // is moved to the end to show that nothing can run together there.
    if (token.text > before) {
      append_chars(dest, before, int(token.text - before));
      dest->last_token = dest->len;
    }
    if (token.len == 1 && token.text[0] == '#')
      report_error(_("Stringification is not implemented yet."));
    if (token.len == 2 && std::memcmp(token.text, "##", 2) == 0)
      report_error(_("Token splicing is not implemented yet."));
    if (token.identifier_token) {
      std::string word(token.text, std::size_t(token.len));
      if (word == "__VA_ARGS__")
        report_error(_("Variable-arity macros not implemented yet."));
      int which = -1;
      for (int i = 0; i < def->param_count && which < 0; i++)
        if (word == def->params[i])
          which = i;
      if (which >= 0) {
        text_buffer argument;
        const text_buffer &given = arguments[std::size_t(which)];
        // Scans a fresh view, because scanning uses up its source and a parameter can occur more
        // than once in the body, as in "x*x".
        init_shared_text(&argument, given.text, given.len);
        // Appending straight to DEST also guards the joint with the body: with the body "-x" and
        // the argument "-1" the result is "- -1".
        scan(dest, &argument, guard, lookup, data);
        continue;
      }
    }
    append_tokens_without_splicing(dest, &token);
  }
  if (replacement.len > 0) {
    append_chars(dest, replacement.text, replacement.len);
    dest->last_token = dest->len;
  }
}

// Returns false, with DEST and REST untouched, when a function-like macro's name has no argument
// list behind it. For "#define ADD(a,b) a+b", the text "ADD(1,2)" gives the arguments "1" and "2",
// then the substituted text "1+2", which is scanned once more into DEST.
bool expand_invocation(const char *name, const macro_def_body *def, text_buffer *dest,
                       text_buffer *rest, const rescan_guard *guard, macro_lookup_fn lookup,
                       void *data) {
  // Serves for rescanning the result, so with "#define f f+1" the text "f" becomes "f+1" and stops
  // there.
  rescan_guard inner{name, guard};
  if (def->kind == object_like_macro) {
    text_buffer replacement;
    init_shared_text(&replacement, def->body, int(std::strlen(def->body)));
    scan(dest, &replacement, &inner, lookup, data);
    return true;
  }
  if (def->kind != function_like_macro)
    report_internal_error(__FILE_NAME__, __LINE__, "bad macro definition kind");
  if (def->param_count > 0 && std::strcmp(def->params[def->param_count - 1], "...") == 0)
    report_error(_("Varargs macros not implemented yet."));
  std::vector<text_buffer> arguments;
  if (!collect_arguments(name, rest, &arguments))
    return false;
  int given = int(arguments.size());
  // "F()" is collected as one empty argument, which is right for a macro with one parameter and
  // has to be allowed for a macro with none.
  bool one_empty_for_none = def->param_count == 0 && given == 1 && arguments[0].len == 0;
  if (given != def->param_count && !one_empty_for_none)
    report_error(_("Wrong number of arguments to macro `%s' (expected %d, got %d)."), name,
                 def->param_count, given);
  text_buffer substituted;
  init_text_buffer(&substituted);
  cleanup_entry *mark = push_cleanup(free_buffer_cleanup, &substituted);
  // Arguments expand in the invocation's context: the outer guard.
  substitute_args(&substituted, def, arguments, guard, lookup, data);
  text_buffer result;
  // A view of SUBSTITUTED, made after the substitution because that may move the text. The buffer
  // is freed only once the scan is done with it.
  init_shared_text(&result, substituted.text, substituted.len);
  scan(dest, &result, &inner, lookup, data);
  run_cleanups_to(mark);
  return true;
}

// On false nothing has been written to DEST, and the caller must copy the token itself.
bool maybe_expand(text_buffer *dest, const text_buffer *token, text_buffer *rest,
                  const rescan_guard *guard, macro_lookup_fn lookup, void *data) {
  check(token->shared != 0, "src_first->shared");
  check(rest->shared != 0, "src_rest->shared");
  check(!dest->shared, "! dest->shared");
  if (!token->identifier_token)
    return false;
  // The copy gives the lookup and the guard a null-terminated name, and it has to live until
  // expand_invocation returns.
  std::string name(token->text, std::size_t(token->len));
  if (guarded(name.c_str(), guard))
    return false;
  macro_def_body *def = lookup(name.c_str(), data);
  return def != nullptr && expand_invocation(name.c_str(), def, dest, rest, guard, lookup, data);
}

// Copies SRC to DEST token by token, expanding on the way. Blanks and comments between tokens are
// kept as they are.
void scan(text_buffer *dest, text_buffer *src, const rescan_guard *guard, macro_lookup_fn lookup,
          void *data) {
  check(src->shared != 0, "src->shared");
  check(!dest->shared, "! dest->shared");
  for (;;) {
    const char *before = src->text;
    text_buffer token;
    if (!get_token(&token, src))
      break;
    if (token.text > before) {
      append_chars(dest, before, int(token.text - before));
      dest->last_token = dest->len;
    }
    // SRC is passed on as the text after the token, so an invocation's argument list is consumed
    // from it and the loop goes on behind the ")".
    if (!maybe_expand(dest, &token, src, guard, lookup, data))
      append_tokens_without_splicing(dest, &token);
  }
  // What is left holds no token, just blanks or comments at the end.
  if (src->len > 0) {
    append_chars(dest, src->text, src->len);
    dest->last_token = dest->len;
  }
}

// Hands the text to the caller, who must free it. DEST is emptied, so freeing it later does
// nothing.
char *finish_text(text_buffer *dest) {
  append_char(dest, '\0');
  char *text = dest->text;
  dest->text = nullptr;
  dest->size = 0;
  return text;
}

}  // namespace

char *macro_expand_text(const char *text, macro_lookup_fn lookup, void *data) {
  text_buffer src, dest;
  init_shared_text(&src, text, int(std::strlen(text)));
  init_text_buffer(&dest);
  // Equal to the length of the empty buffer, so the first token has nothing to run into.
  dest.last_token = 0;
  cleanup_entry *mark = push_cleanup(free_buffer_cleanup, &dest);
  scan(&dest, &src, nullptr, lookup, data);
  // Dropped and not run, since the text goes to the caller; on an error the cleanup would have
  // freed it.
  drop_cleanups_to(mark);
  return finish_text(&dest);
}

char *macro_expand_text_once(const char *, macro_lookup_fn, void *) {
  report_error(_("Expand-once not implemented yet."));
}

// Expands at most the one invocation at *CURSOR and on success moves the cursor behind it: for
// "MAX(a,b)+1" it ends up at "+1". Null means that the text is used up or that its next token is
// not an invocation, and then *CURSOR is unchanged.
char *macro_expand_next_token(const char **cursor, macro_lookup_fn lookup, void *data) {
  text_buffer src, dest, token;
  init_shared_text(&src, *cursor, int(std::strlen(*cursor)));
  init_text_buffer(&dest);
  dest.last_token = 0;
  cleanup_entry *mark = push_cleanup(free_buffer_cleanup, &dest);
  // Nothing to hand over on this path, so the cleanup is run to free DEST.
  if (!get_token(&token, &src) || !maybe_expand(&dest, &token, &src, nullptr, lookup, data)) {
    run_cleanups_to(mark);
    return nullptr;
  }
  drop_cleanups_to(mark);
  *cursor = src.text;
  return finish_text(&dest);
}
