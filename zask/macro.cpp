// String buffers and the macro processor: .macro definitions with formals
// and defaults, invocations with positional and keyword arguments, .irp,
// .irpc, .rept, .exitm and .purgem.  Expansions are read as nested input.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

// ---------------------------------------------------------------------------
// String buffers, recycled through one free list per power of two.

namespace {

// The header and its text share one allocation, with the text starting at bytes and running past
// the declared length of 1. The next field means something only while the element is on a free
// list.
struct storage_element {
  storage_element *next;
  std::size_t size;
  char bytes[1];
};
// Indexed by power, so an element of 32 bytes waits in slot 5.
storage_element *free_lists[31];
// Every element made, free or in use: a run that ends through its exit
// leaves the buffers in use behind, and the reset frees them all.
std::vector<storage_element *> &all_elements = *new std::vector<storage_element *>;

// Reuses a free element of exactly this power, or allocates one. The power is checked before it is
// used as an index, since the last slot is 30.
storage_element *take_element(int power) {
  if (power > 30) msg_fatal("string buffer larger than 2^30 bytes");
  if (storage_element *e = free_lists[power]) {
    free_lists[power] = e->next;
    return e;
  }
  std::size_t size = static_cast<std::size_t>(1) << power;
  auto *e = static_cast<storage_element *>(libtesk::xmalloc(sizeof(storage_element) + size));
  e->size = size;
  // Only new elements are entered. Recycled ones are already there, and a second entry would make
  // macro_reset free them twice.
  all_elements.push_back(e);
  return e;
}

// POWER has to be the one the element was taken with; a larger value would later hand out a buffer
// with less room than promised.
void give_element(storage_element *e, int power) {
  e->next = free_lists[power];
  free_lists[power] = e;
}

}  // namespace

// Overwrites whatever B held, so a buffer in use must be released first or its element stays out
// of circulation until the reset.
void strbuf_init_pow(string_buffer *b, int power) {
  auto *e = take_element(power);
  b->element = e;
  b->text = e->bytes;
  b->length = 0;
  b->power = power;
}

void strbuf_init(string_buffer *b) { strbuf_init_pow(b, 5); }

// Harmless on a buffer already released, because the null element is checked. The buffer needs a
// new init before anything is appended.
void strbuf_release(string_buffer *b) {
  if (b->element != nullptr) give_element(static_cast<storage_element *>(b->element), b->power);
  b->element = nullptr;
  b->text = nullptr;
  b->length = 0;
}

// Keeps the element, so refilling the buffer to the same length needs no growth.
void strbuf_clear(string_buffer *b) { b->length = 0; }

namespace {
// Keeps the length strictly below the capacity. In a 32-byte buffer, length 30 plus 1 stays put,
// while 31 plus 1 moves to 64 bytes. Growth moves the text, so pointers into it taken earlier must
// not be used afterwards.
void strbuf_room(string_buffer *b, int add) {
  if (b->length + add < (1 << b->power)) return;
  int power = b->power;
  while (b->length + add >= (1 << power)) ++power;
  string_buffer n;
  strbuf_init_pow(&n, power);
  // Copied before the old element is released, while B still owns it.
  std::memcpy(n.text, b->text, static_cast<std::size_t>(b->length));
  n.length = b->length;
  strbuf_release(b);
  *b = n;
}
}  // namespace

void strbuf_append_char(string_buffer *b, int c) {
  strbuf_room(b, 1);
  b->text[b->length++] = static_cast<char>(c);
}

void strbuf_append_bytes(string_buffer *b, const char *p, int n) {
  strbuf_room(b, n);
  std::memcpy(b->text + b->length, p, static_cast<std::size_t>(n));
  b->length += n;
}

void strbuf_append_text(string_buffer *b, const char *text) {
  strbuf_append_bytes(b, text, static_cast<int>(std::strlen(text)));
}

void strbuf_append_buf(string_buffer *b, const string_buffer *o) { strbuf_append_bytes(b, o->text, o->length); }

char *strbuf_terminate(string_buffer *b) {
  // The zero is written but not counted, so a later append overwrites it. The pointer returned is
  // good until the buffer next grows or is released.
  strbuf_append_char(b, 0);
  --b->length;
  return b->text;
}

int strbuf_skip_blanks(int i, const string_buffer *b) {
  while (i < b->length && (b->text[i] == ' ' || b->text[i] == '\t')) ++i;
  return i;
}

// Takes at most one comma, and none is required. Starting at 0 in " , x", the result is 3.
int strbuf_skip_comma(int i, const string_buffer *b) {
  i = strbuf_skip_blanks(i, b);
  if (i < b->length && b->text[i] == ',') ++i;
  return strbuf_skip_blanks(i, b);
}

// ---------------------------------------------------------------------------
// Macros

namespace {

// An index of 0 or more is the position among the declared parameters; names made by LOCAL have a
// negative one and take no arguments. An empty actual means the default is used.
struct macro_formal {
  std::string name;
  std::string default_value;
  std::string actual;
  int index;
};

// The body is kept as unsubstituted text, including the characters that ended its lines. The
// records belong to macro_table.
struct macro_record {
  std::string body;
  std::vector<macro_formal> formals;
};

// Keyed by the name in lower case, which makes macro names case-insensitive; parameter names are
// compared exactly.
string_hash_table *macro_table = nullptr;
bool macro_defined = false;
int alternate_syntax = 0, mri_syntax = 0, strip_at = 0;
int (*expr_hook)(const char *, int, string_buffer *, int *) = nullptr;
// The number that \@ stands for. It goes up once per macro invocation, after the body has been
// substituted, so the first invocation sees 0.
unsigned long invocation_counter = 0;
unsigned long local_counter = 0;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char c) { return is_letter(c) || c == '_' || c == '$'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

std::string lower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One body line from the input; the character that ended it, or 0 at end of input.
int read_line_into(std::string &out) {
  if (input_pointer > buffer_limit || input_pointer == nullptr) return 0;
  // A line is counted when reading moves on from its newline, not when the newline itself is read.
  if (input_pointer[-1] == '\n') input_bump_line();
  if (input_pointer >= buffer_limit) {
    buffer_limit = input_next_buffer(&input_pointer);
    if (buffer_limit == nullptr) return 0;
  }
  bool quoted = false;
  while (input_pointer < buffer_limit) {
    char c = *input_pointer;
    if (c == '"') quoted = !quoted;
    // Inside quotes a separator such as a semicolon is ordinary text, but a newline or a zero byte
    // ends the line regardless.
    if (is_end_of_line(static_cast<unsigned char>(c)) && (!quoted || c == '\n' || c == 0)) {
      ++input_pointer;
      // A zero byte is reported as a newline, because 0 is kept for the end of input.
      return c == 0 ? '\n' : c;
    }
    out.push_back(c);
    ++input_pointer;
  }
  return '\n';
}

// Ignores case and requires the word to end there: ENDM matches "endm" but not "endmx".
bool word_matches(const std::string &line, std::size_t at, const char *word) {
  std::size_t n = std::strlen(word);
  if (strncasecmp(line.c_str() + at, word, n) != 0) return false;
  char after = at + n < line.size() ? line[at + n] : 0;
  return !(is_letter(after) || (after >= '0' && after <= '9'));
}

// Collects lines up to the close word matching OPEN; false at end of input.
bool collect_body(const char *open, const char *close, std::string &body) {
  int depth = 1;
  for (;;) {
    std::string line;
    int end = read_line_into(line);
    if (end == 0 && line.empty()) return false;
    std::size_t i = 0;
    if (!alternate_syntax && !mri_syntax) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      std::size_t j = i;
      while (j < line.size() && is_name_char(line[j])) ++j;
      // Steps over a label, so that "x: .endm" is still seen as a closer.
      if (j < line.size() && line[j] == ':') i = j + 1;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The alternate and MRI syntaxes accept these words without the leading dot.
    if (i < line.size() && (line[i] == '.' || alternate_syntax || mri_syntax)) {
      std::size_t w = line[i] == '.' ? i + 1 : i;
      if (word_matches(line, w, open))
        ++depth;
      else if (word_matches(line, w, close) && --depth == 0)
        return true;
    }
    body += line;
    // The original ending character is kept, so statements separated by something other than a
    // newline stay that way in the expansion.
    body.push_back(static_cast<char>(end == 0 ? '\n' : end));
    if (end == 0) return false;
  }
}

std::size_t skip_ws(const std::string &s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

std::size_t get_token(const std::string &s, std::size_t i, std::string &out) {
  out.clear();
  if (i < s.size() && is_name_start(s[i])) {
    while (i < s.size() && is_name_char(s[i])) out.push_back(s[i++]);
    // In the alternate syntax, an ampersand right after a name only joins it to what follows, and
    // is swallowed.
    if (alternate_syntax && i < s.size() && s[i] == '&') ++i;
  }
  return i;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '(' || c == ')' || c == ',' || c == ';' ||
         ((alternate_syntax || mri_syntax) && (c == '<' || c == '>'));
}

// Reads one argument and returns the index after it, leaving a following comma to the caller. At a
// comma it returns an empty argument without moving, which is how an omitted argument is
// expressed.
std::size_t read_argument(const std::string &s, std::size_t i, std::string &out) {
  out.clear();
  i = skip_ws(s, i);
  // A form such as H'1F ends at any separator, for example a parenthesis, where a plain argument
  // would end only at a blank or comma.
  if (i + 1 < s.size() && std::strchr("BDHQbdhq", s[i]) && s[i + 1] == '\'') {
    while (i < s.size() && !is_separator(s[i])) out.push_back(s[i++]);
    return i;
  }
  if (i < s.size() && s[i] == '"') {
    ++i;
    while (i < s.size()) {
      // The enclosing quotes are removed, and a doubled or backslashed quote yields one quote:
      // "a""b" becomes a"b. Without a closing quote, the rest of the text is taken.
      if (s[i] == '"' && i + 1 < s.size() && s[i + 1] == '"') {
        out.push_back('"');
        i += 2;
      } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
        out.push_back('"');
        i += 2;
      } else if (s[i] == '"') {
        ++i;
        break;
      } else {
        out.push_back(s[i++]);
      }
    }
    return i;
  }
  while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') {
    // Quotes in the middle of an argument are kept and protect blanks and commas, so x"a, b"y is a
    // single argument.
    if (s[i] == '"') {
      out.push_back(s[i++]);
      while (i < s.size() && s[i] != '"') out.push_back(s[i++]);
      if (i < s.size()) out.push_back(s[i++]);
      continue;
    }
    out.push_back(s[i++]);
  }
  return i;
}

macro_formal *find_formal(std::vector<macro_formal> &formals, const std::string &name) {
  // Searched from the back, so a name added by LOCAL hides a parameter of the same name. The
  // pointer returned is good only until the vector grows.
  for (auto it = formals.rbegin(); it != formals.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// Substitutes the formals into BODY; an error text or null.
const char *substitute(const std::string &body, std::string &out, std::vector<macro_formal> &formals,
                       bool with_locals) {
  // LOCAL names are appended to the caller's vector beyond this point, and cut off again at the
  // end so that they last for one substitution.
  std::size_t locals_start = formals.size();
  std::size_t i = 0;
  bool inquote = false;
  while (i < body.size()) {
    char c = body[i];
    if (c == '&' && !mri_syntax) {
      std::string name;
      std::size_t j = get_token(body, i + 1, name);
      macro_formal *f = name.empty() ? nullptr : find_formal(formals, name);
      if (f != nullptr) {
        // The inserted value is not scanned again, so names inside an argument are not replaced in
        // turn.
        out += f->actual.empty() ? f->default_value : f->actual;
        i = j;
      } else {
        // An unknown name costs only the ampersand: the name itself is copied on the following
        // turns of the loop.
        out.push_back(c);
        ++i;
      }
      continue;
    }
    if (c == '\\' && i + 1 < body.size()) {
      char d = body[i + 1];
      if (d == '(') {
        std::size_t close = body.find(')', i + 2);
        if (close == std::string::npos) return "missplaced )";
        // The text between the parentheses is copied as it stands. An empty pair ends a parameter
        // name: with r for name, \name\()1 gives r1.
        out.append(body, i + 2, close - (i + 2));
        i = close + 1;
        continue;
      }
      if (d == '@') {
        out += std::to_string(invocation_counter);
        i += 2;
        continue;
      }
      if (d == '&') {
        out += "\\&";
        i += 2;
        continue;
      }
      std::string name;
      std::size_t j = get_token(body, i + 1, name);
      macro_formal *f = name.empty() ? nullptr : find_formal(formals, name);
      if (f != nullptr) {
        out += f->actual.empty() ? f->default_value : f->actual;
        i = j;
      } else {
        // The backslash stays when no parameter follows it, so escapes in strings, such as \n,
        // come through unchanged unless a parameter has that name.
        out.push_back('\\');
        ++i;
      }
      continue;
    }
    // The character before is checked so that a name cannot begin inside a number: in 0x10, the
    // x10 is not taken for a name.
    if ((alternate_syntax || mri_syntax) && is_name_start(c) && (i == 0 || !is_name_char(body[i - 1]))) {
      std::string name;
      std::size_t j = get_token(body, i, name);
      if (with_locals && name == "LOCAL" && j < body.size() && (body[j] == ' ' || body[j] == '\t')) {
        j = skip_ws(body, j);
        while (j < body.size() && body[j] != '\n') {
          std::string local;
          j = get_token(body, j, local);
          if (local.empty()) break;
          char buf[16];
          // Each declared name gets a fresh label, LL0001 first and LL000a as the tenth. The
          // counter runs on across invocations, so expansions do not share labels.
          std::snprintf(buf, sizeof buf, "LL%04lx", ++local_counter);
          formals.push_back({local, "", buf, -3});
          j = skip_ws(body, j);
          if (j < body.size() && body[j] == ',') j = skip_ws(body, j + 1);
        }
        i = j;
        continue;
      }
      macro_formal *f = find_formal(formals, name);
      // A bare name inside quotes is left alone; only the forms with an ampersand or a backslash
      // are replaced there.
      if (f != nullptr && !inquote) {
        out += f->actual.empty() ? f->default_value : f->actual;
      } else {
        out += name;
      }
      i = j;
      continue;
    }
    if (c == '"') inquote = !inquote;
    out.push_back(c);
    ++i;
  }
  formals.resize(locals_start);
  return nullptr;
}

// Makes TEXT the innermost input, to be resumed at the present input_pointer afterwards. The
// buffer must be fetched right away, since input_pointer and buffer_limit still describe the outer
// one.
void read_expansion(const std::string &text) {
  input_include_buffer(text.data(), static_cast<int>(text.size()), input_pointer, true);
  buffer_limit = input_next_buffer(&input_pointer);
}

}  // namespace

// Always makes a new table and does not free an earlier one; macro_reset does that.
void macro_module_init(int alternate, int mri, int strip, int (*hook)(const char *, int, string_buffer *, int *)) {
  macro_table = hash_table_create();
  macro_defined = false;
  alternate_syntax = alternate;
  mri_syntax = mri;
  strip_at = strip;
  expr_hook = hook;
}

void macro_set_mri_mode(int on) { mri_syntax = on; }
bool macro_defined_any() { return macro_defined; }

void s_macro_directive(int) {
  // The rest of the line, with the name and parameters, is saved first, because collecting the
  // body moves the input past it.
  std::string line;
  while (input_pointer < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*input_pointer)))
    line.push_back(*input_pointer++);
  if (input_pointer < buffer_limit) ++input_pointer;
  const char *file;
  unsigned where_line;
  // Taken before the body is read, so errors point at the definition and not at the place where
  // reading stopped.
  input_where(&file, &where_line);
  asm_symbol *label = statement_label;

  auto *m = new macro_record();
  if (!collect_body("MACRO", "ENDM", m->body)) {
    msg_error_at(file, where_line, "%s", "unexpected end of file in macro definition");
    delete m;
    return;
  }
  std::size_t i = 0;
  std::string name;
  // A label on the statement supplies the macro's name, and the line then holds only parameters.
  // Without one, the first word of the line is the name.
  if (label != nullptr) {
    name = symbol_name_of(label);
    i = skip_ws(line, i);
  } else {
    i = skip_ws(line, i);
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',') name.push_back(line[i++]);
    i = skip_ws(line, i);
    if (i < line.size() && line[i] == ',') i = skip_ws(line, i + 1);
  }
  bool paren = label != nullptr && i < line.size() && line[i] == '(';
  if (paren) ++i;
  int index = 0;
  // Parameters may be separated by commas or blanks, and the list ends at the first thing that is
  // not a name. For "add a, b=2", a gets index 0, and b index 1 with the default 2.
  for (;;) {
    i = skip_ws(line, i);
    std::string formal;
    i = get_token(line, i, formal);
    if (formal.empty()) break;
    macro_formal f{formal, "", "", index++};
    i = skip_ws(line, i);
    if (i < line.size() && line[i] == '=') i = read_argument(line, i + 1, f.default_value);
    if (macro_formal *old = find_formal(m->formals, formal))
      *old = f;
    else
      m->formals.push_back(f);
    i = skip_ws(line, i);
    if (i < line.size() && line[i] == ',') ++i;
  }
  if (paren) {
    i = skip_ws(line, i);
    if (i >= line.size() || line[i] != ')') {
      msg_error_at(file, where_line, "%s", "missing ) after formals");
      delete m;
      return;
    }
  }
  std::string key = lower(name);
  // Copied to the obstack because key disappears when this function returns.
  char *kept = static_cast<char *>(libtesk::obstack_copy0(&notes, key.c_str(), key.size()));
  auto *old = static_cast<macro_record *>(hash_lookup_value(macro_table, kept));
  hash_set_value(macro_table, kept, m);
  // The old definition is deleted only after the new one has taken its place, so the table does
  // not hold a deleted record.
  delete old;
  macro_defined = true;
  if (label != nullptr) {
    // The label named the macro: the target must not place it later.
    flush_target();
    S_SET_SEGMENT(label, &jorb_und_section);
    symbol_value_set(label, 0);
    symbol_frag_set(label, &zero_address_frag);
  }
  if (key[0] == '.' && directive_lookup(key.c_str() + 1) != nullptr)
    msg_warning("attempt to redefine pseudo-op `%s' ignored", key.c_str());
}

// Returns 0 if the line does not call a macro. Otherwise it returns 1 even on an error, with ERROR
// set and EXPANSION initialized but empty, so the caller has a buffer to release in both cases.
int macro_invocation_expand(const char *line, string_buffer *expansion, const char **error) {
  *error = nullptr;
  std::string text = line;
  std::size_t i = 0;
  if (i >= text.size() || !(is_name_start(text[i]) || (mri_syntax && text[i] == '.'))) return 0;
  std::string name;
  while (i < text.size() && (is_name_char(text[i]) || (i == 0 && text[i] == '.'))) name.push_back(text[i++]);
  auto *m = static_cast<macro_record *>(hash_lookup_value(macro_table, lower(name).c_str()));
  if (m == nullptr) return 0;
  std::string args = text.substr(i);
  std::size_t cut = args.find_first_of("\n\r");
  if (cut != std::string::npos) args.resize(cut);

  // Works on a copy, so the arguments of one call do not carry over to the next.
  std::vector<macro_formal> formals = m->formals;
  for (macro_formal &f : formals) f.actual.clear();
  std::size_t next_positional = 0;
  bool seen_keyword = false;
  std::size_t p = skip_ws(args, 0);
  while (p < args.size() && error != nullptr && *error == nullptr) {
    std::size_t scan = p;
    while (scan < args.size() && !is_separator(args[scan]) && args[scan] != '=') ++scan;
    // An equals sign before any separator marks a keyword argument. In the alternate syntax it has
    // no such role, and the text is read as a positional argument.
    if (!alternate_syntax && scan < args.size() && args[scan] == '=') {
      std::string fname = args.substr(p, scan - p);
      seen_keyword = true;
      macro_formal *f = find_formal(formals, fname);
      std::string value;
      p = read_argument(args, scan + 1, value);
      if (f == nullptr)
        *error = "macro formal argument does not exist";
      else
        f->actual = value;
    } else {
      std::string value;
      p = read_argument(args, p, value);
      // Positional arguments may come before keywords but not after them.
      if (seen_keyword) {
        *error = "can't mix positional and keyword arguments";
      } else {
        while (next_positional < formals.size() && formals[next_positional].index < 0) ++next_positional;
        if (next_positional >= formals.size())
          *error = "too many positional arguments";
        else
          formals[next_positional++].actual = value;
      }
    }
    if (*error != nullptr) break;
    p = skip_ws(args, p);
    // The comma is optional. For "1,,3" the second argument is read as empty, so the second
    // parameter falls back to its default and 3 goes to the third.
    if (p < args.size() && args[p] == ',') p = skip_ws(args, p + 1);
  }
  std::string out;
  if (*error == nullptr) {
    if (const char *e = substitute(m->body, out, formals, true)) *error = e;
  }
  ++invocation_counter;
  strbuf_init(expansion);
  if (*error == nullptr) strbuf_append_bytes(expansion, out.data(), static_cast<int>(out.size()));
  return 1;
}

void s_mexit_directive(int) {
  // Conditionals opened inside the expansion are dropped first, since the text holding their ends
  // will not be read.
  cond_discard_to_depth(macro_nesting_depth);
  input_end_expansion();
  buffer_limit = input_next_buffer(&input_pointer);
  // With no input left, the limit is set to the pointer, so loops that compare the two see an
  // empty buffer.
  if (buffer_limit == nullptr) buffer_limit = input_pointer;
}

void s_purgem_directive(int) {
  if (at_end_of_statement()) {
    ++input_pointer;
    return;
  }
  for (;;) {
    skip_blank();
    char *name = input_pointer;
    // The name is terminated in place in the input buffer, so the character it overwrote is put
    // back before scanning goes on.
    char delim = scan_symbol_end();
    std::string key = lower(name);
    *input_pointer = delim;
    if (!key.empty()) {
      auto *m = static_cast<macro_record *>(hash_delete(macro_table, key.c_str()));
      // A name that is not defined gives a null record, and deleting null does nothing.
      delete m;
    }
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
  }
  expect_end_of_statement();
}

namespace {

// Collects the body even when COUNT is zero or negative, so the block is consumed and an empty
// expansion is read.
void repeat_block(offsetT count, const char *open, const char *close) {
  std::string body;
  const char *file;
  unsigned line;
  input_where(&file, &line);
  if (!collect_body(open, close, body)) {
    msg_error_at(file, line, "%s without %s", open, close);
    return;
  }
  // The copies are made at once, so their size is bounded: a count that
  // would need more is refused rather than left to exhaust memory.
  constexpr std::size_t expansion_limit = std::size_t(64) << 20;
  // Divides instead of multiplying, so a huge count cannot overflow the test. A body of 16 bytes
  // may be repeated up to 4194304 times. The size check also keeps an empty body from dividing by
  // zero.
  if (count > 0 && body.size() > 0 && static_cast<valueT>(count) > expansion_limit / body.size()) {
    msg_error_at(file, line, "repeat count %ld too large (the copies would exceed %lu bytes)", static_cast<long>(count),
                 static_cast<unsigned long>(expansion_limit));
    return;
  }
  std::string text;
  if (count > 0) text.reserve(body.size() * static_cast<std::size_t>(count));
  for (offsetT i = 0; i < count; ++i) text += body;
  read_expansion(text);
}

}  // namespace

void s_rept_directive(int) {
  offsetT count = read_absolute_value();
  expect_end_of_statement();
  repeat_block(count, "REPT", "ENDR");
}

void s_irp_directive(int is_irpc) {
  std::string line;
  while (input_pointer < buffer_limit && !is_end_of_line(static_cast<unsigned char>(*input_pointer)))
    line.push_back(*input_pointer++);
  if (input_pointer < buffer_limit) ++input_pointer;
  const char *file;
  unsigned where_line;
  input_where(&file, &where_line);
  std::string body;
  if (!collect_body(is_irpc ? "IRPC" : "IRP", "ENDR", body)) {
    msg_error_at(file, where_line, "%s", "unexpected end of file in irp or irpc");
    return;
  }
  std::size_t i = skip_ws(line, 0);
  std::string model;
  i = get_token(line, i, model);
  if (model.empty()) {
    msg_error_at(file, where_line, "%s", "missing model parameter");
    return;
  }
  // The model name is treated as a macro with a single parameter, so the same substitution serves
  // both directives.
  std::vector<macro_formal> formals{{model, "", "", 0}};
  i = skip_ws(line, i);
  if (i < line.size() && line[i] == ',') i = skip_ws(line, i + 1);
  std::string out;
  const char *err = nullptr;
  // With no values given, the body is still expanded once, with the model empty.
  if (i >= line.size()) {
    err = substitute(body, out, formals, false);
  } else if (!is_irpc) {
    while (i < line.size() && err == nullptr) {
      i = read_argument(line, i, formals[0].actual);
      // Each call appends to out, so the copies build up in order. LOCAL is not acted on here.
      err = substitute(body, out, formals, false);
      i = skip_ws(line, i);
      if (i < line.size() && line[i] == ',') i = skip_ws(line, i + 1);
    }
  } else {
    if (line[i] == '"') ++i;
    while (i < line.size() && err == nullptr) {
      // A quote ends the list only when nothing but blanks follow; elsewhere it is a character
      // like the others.
      if (line[i] == '"' && skip_ws(line, i + 1) >= line.size()) break;
      formals[0].actual = std::string(1, line[i]);
      err = substitute(body, out, formals, false);
      ++i;
    }
  }
  if (err != nullptr) {
    msg_error_at(file, where_line, "%s", err);
    return;
  }
  read_expansion(out);
}

// Puts the module back to its initial state; macro_module_init has to run again before macros are
// used.
void macro_reset() {
  if (macro_table != nullptr) {
    // The records are deleted while the table can still be walked, and the table goes after them.
    hash_for_each(macro_table, [](const char *, void *value) { delete static_cast<macro_record *>(value); });
    hash_table_destroy(macro_table);
  }
  macro_table = nullptr;
  macro_defined = false;
  alternate_syntax = mri_syntax = strip_at = 0;
  expr_hook = nullptr;
  invocation_counter = local_counter = 0;
  // Covers elements on the free lists and in use alike, so no string buffer from before may be
  // touched afterwards, not even to release it.
  for (storage_element *e : all_elements) std::free(e);
  all_elements.clear();
  // The lists would otherwise hand out the memory just freed.
  for (storage_element *&head : free_lists) head = nullptr;
}

}  // namespace zask
