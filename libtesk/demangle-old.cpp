// The old-style decoder: the manglings that came before the new C++ ABI (the
// project compiler's own, and those of cfront/ARM, Lucid, HP aCC and EDG).
// A recursive-descent reader over a bounded cursor; output is built in
// buffers that grow at either end.  Any unexpected byte, out-of-range count
// or back reference makes the whole name "not demangled".

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "libtesk/demangle-old.h"
#include "libtesk/demangle.h"
#include "libtesk/xmalloc.h"

namespace libtesk {

// Each row pairs a mangled operator code with the text printed for it. Lookups scan from the top
// and take the first match, so row order is part of the data: expression() matches by prefix, and
// "plus" has to stand before "pl", "minus" before "mi". Texts that are words begin with a space
// because operator_text() puts them straight after "operator", giving "operator new".
const cxxdem_operator cxxdem_operators[] = {
    {"nw", " new", DEMANGLE_ANSI},
    {"dl", " delete", DEMANGLE_ANSI},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", DEMANGLE_ANSI},
    {"vd", " delete []", DEMANGLE_ANSI},
    {"as", "=", DEMANGLE_ANSI},
    {"ne", "!=", DEMANGLE_ANSI},
    {"eq", "==", DEMANGLE_ANSI},
    {"ge", ">=", DEMANGLE_ANSI},
    {"gt", ">", DEMANGLE_ANSI},
    {"le", "<=", DEMANGLE_ANSI},
    {"lt", "<", DEMANGLE_ANSI},
    {"plus", "+", 0},
    {"pl", "+", DEMANGLE_ANSI},
    {"apl", "+=", DEMANGLE_ANSI},
    {"minus", "-", 0},
    {"mi", "-", DEMANGLE_ANSI},
    {"ami", "-=", DEMANGLE_ANSI},
    {"mult", "*", 0},
    {"ml", "*", DEMANGLE_ANSI},
    {"amu", "*=", DEMANGLE_ANSI},
    {"aml", "*=", DEMANGLE_ANSI},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", DEMANGLE_ANSI},
    {"amd", "%=", DEMANGLE_ANSI},
    {"trunc_div", "/", 0},
    {"dv", "/", DEMANGLE_ANSI},
    {"adv", "/=", DEMANGLE_ANSI},
    {"truth_andif", "&&", 0},
    {"aa", "&&", DEMANGLE_ANSI},
    {"truth_orif", "||", 0},
    {"oo", "||", DEMANGLE_ANSI},
    {"truth_not", "!", 0},
    {"nt", "!", DEMANGLE_ANSI},
    {"postincrement", "++", 0},
    {"pp", "++", DEMANGLE_ANSI},
    {"postdecrement", "--", 0},
    {"mm", "--", DEMANGLE_ANSI},
    {"bit_ior", "|", 0},
    {"or", "|", DEMANGLE_ANSI},
    {"aor", "|=", DEMANGLE_ANSI},
    {"bit_xor", "^", 0},
    {"er", "^", DEMANGLE_ANSI},
    {"aer", "^=", DEMANGLE_ANSI},
    {"bit_and", "&", 0},
    {"ad", "&", DEMANGLE_ANSI},
    {"aad", "&=", DEMANGLE_ANSI},
    {"bit_not", "~", 0},
    {"co", "~", DEMANGLE_ANSI},
    {"call", "()", 0},
    {"cl", "()", DEMANGLE_ANSI},
    {"alshift", "<<", 0},
    {"ls", "<<", DEMANGLE_ANSI},
    {"als", "<<=", DEMANGLE_ANSI},
    {"arshift", ">>", 0},
    {"rs", ">>", DEMANGLE_ANSI},
    {"ars", ">>=", DEMANGLE_ANSI},
    {"component", "->", 0},
    {"pt", "->", DEMANGLE_ANSI},
    {"rf", "->", DEMANGLE_ANSI},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", DEMANGLE_ANSI},
    {"compound", ", ", 0},
    {"cm", ", ", DEMANGLE_ANSI},
    {"cond", "?:", 0},
    {"cn", "?:", DEMANGLE_ANSI},
    {"max", ">?", 0},
    {"mx", ">?", DEMANGLE_ANSI},
    {"min", "<?", 0},
    {"mn", "<?", DEMANGLE_ANSI},
    {"nop", "", 0},
    {"rm", "->*", DEMANGLE_ANSI},
    {"sz", "sizeof ", DEMANGLE_ANSI},
};

// Derived from the array, so a row added above is picked up by both lookup loops with no other
// change.
const int cxxdem_operator_count = sizeof cxxdem_operators / sizeof cxxdem_operators[0];

namespace {

// ---- limits -------------------------------------------------------------------

// A hostile name must not exhaust the stack, memory or time: nesting of the
// recursive readers is bounded, and so is the work of one top-level call,
// counted as bytes written plus a fixed cost per reader entered and per saved
// state (repeat counts and back references multiply text, and trying one
// separator after another rereads the descriptor).
constexpr int kMaxDepth = 300;
constexpr long kMaxWritten = 1L << 20;
// With nothing else charged, 65,536 readers at 16 units use up the 1,048,576 units exactly; the
// next one trips the flag, because the test in charge() is strictly greater.
constexpr long kReaderCost = 16;

// One global instance serves every demangler, including the inner ones made by demangle_nested(),
// so embedded symbols draw on the same budget as the name around them. It is plain shared state
// without a lock, so top-level calls must not overlap in different threads.
struct Limits {
  int depth = 0;
  long written = 0;
  bool exceeded = false;
  int entries = 0;  // nesting of top-level calls, so only the outermost resets
};
Limits limits;

bool over_limit() { return limits.exceeded; }

// Adds first and tests afterwards. Once the flag is set it stays set until an outermost Entry
// resets it, so later charges also return false and the readers unwind. N may be bytes to be
// written, bytes to be moved or the fixed cost of a reader.
bool charge(long n) {
  limits.written += n;
  if (limits.written > kMaxWritten)
    limits.exceeded = true;
  return !limits.exceeded;
}

// Counts one level of recursion for as long as the object lives. A recursive reader declares it
// first and tests too_deep() straight away. The destructor gives the level back on each return
// path, but the reader cost stays spent. Copying is deleted because a copy would lower the depth
// twice for one rise.
class Nest {
 public:
  Nest() {
    ++limits.depth;
    charge(kReaderCost);
  }
  ~Nest() { --limits.depth; }
  Nest(const Nest &) = delete;
  Nest &operator=(const Nest &) = delete;
  // Also true when the budget is already spent, including by the charge this object's own
  // constructor made. The 301st live level is the first one refused. One nested type usually takes
  // two levels, one in type() and one in declarators().
  bool too_deep() const {
    if (limits.depth > kMaxDepth)
      limits.exceeded = true;
    return limits.exceeded;
  }
};

// ---- output buffers -------------------------------------------------------------

// Empty buffers hold no memory.
struct cxxdem_text {
  // Either all three pointers are null, or b <= p <= e within one heap block that this object
  // owns. The text is not NUL-terminated. length() and empty() need no null test, as subtracting
  // two null pointers gives 0.
  char *b = nullptr;  // begin
  char *p = nullptr;  // end of text
  char *e = nullptr;  // end of allocation

  cxxdem_text() = default;
  // A deep copy, so two objects never free the same block. It goes through append(), so with the
  // budget spent the copy comes out empty; callers rely on a later over_limit() test to notice.
  cxxdem_text(const cxxdem_text &other) { append(other); }
  cxxdem_text &operator=(const cxxdem_text &other) {
    // Without this test, self-assignment would clear the text before copying it. The old block is
    // kept and reused when it is large enough.
    if (this != &other) {
      clear();
      append(other);
    }
    return *this;
  }
  ~cxxdem_text() { std::free(b); }

  std::size_t length() const { return static_cast<std::size_t>(p - b); }
  bool empty() const { return b == p; }
  std::string_view view() const { return {b, length()}; }
  // first() and last() give '\0' for an empty text, so callers can compare the result with a
  // character without testing for emptiness.
  char first() const { return empty() ? '\0' : *b; }
  char last() const { return empty() ? '\0' : p[-1]; }

  // Room for N more bytes: an empty buffer gets max(N, 32), a full one
  // twice (N + length).
  bool need(std::size_t n) {
    // Charged before any allocation, so a refused request leaves the buffer and its text exactly
    // as they were.
    if (!charge(static_cast<long>(n)))
      return false;
    if (!b) {
      std::size_t size = n < 32 ? 32 : n;
      b = p = static_cast<char *>(xmalloc(size));
      e = b + size;
    } else if (static_cast<std::size_t>(e - p) < n) {
      // The length is saved first because xrealloc may move the block, after which p has to be
      // rebuilt from the new b. With 30 bytes in a block of 32 and 5 more wanted, the new size is
      // 2 * (5 + 30) = 70.
      std::size_t len = length();
      std::size_t size = 2 * (n + len);
      b = static_cast<char *>(xrealloc(b, size));
      p = b + len;
      e = b + size;
    }
    return true;
  }

  // When the budget is spent the text is dropped without any report, so a reader's true result
  // means something only together with over_limit(). S must not point into this buffer: need() may
  // move the block before the bytes are copied.
  void append(std::string_view s) {
    if (s.empty() || !need(s.size()))
      return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void append(const char *s) {
    if (s)
      append(std::string_view(s));
  }
  void append(const cxxdem_text &t) { append(t.view()); }
  void append(char c) { append(std::string_view(&c, 1)); }

  // Existing text has to be shifted up, so its length is charged as well as the new bytes: putting
  // 1 byte in front of 100 costs 101. A long run of declarator codes, each prepending to a growing
  // text, therefore pays for its quadratic copying.
  void prepend(std::string_view s) {
    if (s.empty() || !need(s.size()) || !charge(static_cast<long>(length())))
      return;
    std::memmove(b + s.size(), b, length());
    std::memcpy(b, s.data(), s.size());
    p += s.size();
  }
  void prepend(const char *s) {
    if (s)
      prepend(std::string_view(s));
  }
  void prepend(const cxxdem_text &t) {
    // Copied first: the source may be this buffer.
    std::string copy(t.view());
    prepend(std::string_view(copy));
  }

  // Only the end moves back; the block stays for reuse and is freed by the destructor.
  void clear() { p = b; }
  void remove_last() {
    if (p > b)
      --p;
  }

  void append_template_index(int index) {
    // The longest result for an int is 'T', a sign, ten digits and the terminator, 13 bytes in
    // all.
    char buf[16];
    std::snprintf(buf, sizeof buf, "T%d", index);
    append(buf);
  }

  // The final text with a terminator, newly allocated.
  char *release() {
    // The result is a separate block that the caller releases with std::free; this buffer keeps
    // its own text. An empty text gives an allocated empty string, not NULL, and the length test
    // below keeps a null b away from memcpy.
    std::size_t len = length();
    char *out = static_cast<char *>(xmalloc(len + 1));
    if (len)
      std::memcpy(out, b, len);
    out[len] = '\0';
    return out;
  }
};

// ---- work state -------------------------------------------------------------------

enum type_kind { tk_none, tk_pointer, tk_reference, tk_integral, tk_bool, tk_char, tk_real };

// Everything the readers of one name share. The three tables serve different back references: 'T'
// and 'N' index type_table, 'K' indexes qualifier_table and 'B' indexes basic_table. An index is
// just the order of insertion, so adding an entry too many, too few or too early changes what the
// later references in the same name mean.
struct cxxdem_work {
  int options = 0;
  std::vector<std::string> type_table;       // mangled texts
  std::vector<std::string> qualifier_table;  // demangled class names
  std::vector<std::string> basic_table;      // demangled basic names
  // Bit 0 means that a constructor name is still owed, to be written by the reader that meets the
  // class. The value 2 comes from a global-keyed prefix and only chooses the words put in front at
  // the end. Both can hold at once: 2 becomes 3 for a pending constructor and drops back to 2 when
  // its name is written. destructor works the same way.
  int constructor = 0;
  int destructor = 0;
  int static_member = 0;
  int type_quals = 0;
  int dll_imported = 0;
  // Printed arguments of a function template, filled by template_args() when asked to save. Once
  // the flag below is set, parameter references are replaced by these texts; before that they
  // print as "T0", "T1" and so on.
  std::vector<std::string> template_args;
  bool template_args_saved = false;
  // Above zero while a parameter list inside a function or member pointer type is being read. Such
  // inner arguments must not enter type_table, or the numbers used by the outer list would shift.
  // It is a counter, not a flag, because these types nest.
  int forgetting_types = 0;
  cxxdem_text previous_argument;
  int repeat_count = 0;

  cxxdem_work() {
    type_table.reserve(3);
    qualifier_table.reserve(5);
    basic_table.reserve(5);
  }
};

// Indexed by the OR of qualifier_bit() values: 'C' and 'V' give 1 | 2 = 3, "const volatile".
const char *const qualifier_texts[8] = {"",
                                        "const",
                                        "volatile",
                                        "const volatile",
                                        "__restrict",
                                        "const __restrict",
                                        "volatile __restrict",
                                        "const volatile __restrict"};

// Zero for a character that is not a qualifier, which member_pointer() uses to end its loop.
int qualifier_bit(char c) {
  switch (c) {
    case 'C': return 1;
    case 'V': return 2;
    case 'u': return 4;
    default: return 0;
  }
}

bool is_marker(char c) { return c == '$' || c == '.'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A bounded reading position.  Reads past the end see '\0'.
struct Cursor {
  // The cursor only borrows the text, so the characters must outlive it. Copying a cursor is cheap
  // and is how callers try a reading without committing to it.
  const char *p;
  const char *end;

  Cursor(const char *begin, const char *stop) : p(begin), end(stop) {}
  explicit Cursor(std::string_view s) : p(s.data()), end(s.data() + s.size()) {}

  bool at_end() const { return p >= end; }
  std::size_t left() const { return at_end() ? 0 : static_cast<std::size_t>(end - p); }
  // The end of input looks like a '\0' code, so switches and digit tests need no separate bounds
  // check.
  char peek(std::size_t i = 0) const { return i < left() ? p[i] : '\0'; }
  // Clamped to the end, so skipping more characters than are left stops at the end and p never
  // passes it.
  void advance(std::size_t n = 1) { p += n < left() ? n : left(); }
  bool starts_with(std::string_view s) const {
    return left() >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
  }
  std::string_view rest() const { return {p, left()}; }
};

// Position of the first "__" in C's text, or NULL.
const char *find_double_underscore(const char *from, const char *end) {
  for (const char *q = from; q + 1 < end; ++q)
    if (q[0] == '_' && q[1] == '_')
      return q;
  return nullptr;
}

// The readers share one convention: each takes the cursor by reference, consumes what it
// understood and adds its text to an output buffer. After a false result the cursor, the output
// and the tables may all be partly changed, so a caller either gives up on the name or puts back
// copies it took beforehand, as iterate() does.
class OldDemangler {
 public:
  explicit OldDemangler(cxxdem_work *work) : w_(work) {}

  char *internal_demangle(const char *mangled, std::size_t length);
  bool operator_text(std::string_view name, cxxdem_text *out);

 private:
  cxxdem_work *w_;

  bool style(int bits) const { return (w_->options & bits) != 0; }
  bool project_style() const { return style(STYLE_AUTO | STYLE_ZUNT); }
  bool cfront_style() const { return style(STYLE_LUCID | STYLE_ARM | STYLE_HP | STYLE_EDG); }
  bool ansi() const { return style(DEMANGLE_ANSI); }
  bool params() const { return style(DEMANGLE_PARAMS); }
  const char *separator() const { return style(DEMANGLE_JAVA) ? "." : "::"; }

  // Counts.
  static bool plain_count(Cursor &c, int *out);
  static bool single_count(Cursor &c, int *out);
  static bool underscore_count(Cursor &c, int *out);

  bool special_names(Cursor &c, cxxdem_text *decl);
  bool prefix(Cursor &c, cxxdem_text *decl);
  bool iterate(Cursor &c, const char *separator_at, cxxdem_text *decl);
  bool take_separator(Cursor &c, const char *name_start, const char *sep, cxxdem_text *decl);
  bool function_name(std::string_view name, Cursor &c, cxxdem_text *decl);
  bool arm_vtable(Cursor &c, cxxdem_text *decl);
  bool signature(Cursor &c, cxxdem_text *decl);
  bool expect_params(Cursor &c, cxxdem_text *decl, bool *params_read);

  bool class_name(Cursor &c, cxxdem_text *out, std::string *plain_name);
  bool descriptor_class(Cursor &c, cxxdem_text *decl);
  bool parameterised_name(std::string_view name, cxxdem_text *out, std::string *plain_name);
  bool arm_template_args(Cursor &c, cxxdem_text *out);
  bool hp_template_args(Cursor &c, cxxdem_text *out);
  bool qualified(Cursor &c, cxxdem_text *result, bool for_declaration);
  bool scope_name(Cursor &c, cxxdem_text *out);
  bool back_reference(Cursor &c, cxxdem_text *result);
  bool template_type(Cursor &c, cxxdem_text *out, std::string *raw_name, bool remember);
  bool template_args(Cursor &c, cxxdem_text *out, bool save);
  bool template_template_param(Cursor &c, cxxdem_text *out);
  bool template_value(Cursor &c, type_kind kind, cxxdem_text *out);
  bool integral_value(Cursor &c, cxxdem_text *out);
  bool expression(Cursor &c, cxxdem_text *out);
  bool template_param_ref(Cursor &c, cxxdem_text *out);

  bool type(Cursor &c, cxxdem_text *result, type_kind *kind);
  bool declarators(Cursor &c, cxxdem_text *decl, type_kind *kind, cxxdem_text *base,
                   type_kind *base_kind);
  bool member_pointer(Cursor &c, cxxdem_text *decl);
  bool base_type(Cursor &c, cxxdem_text *base, type_kind *kind);
  bool fundamental_type(Cursor &c, cxxdem_text *out, type_kind *kind);
  bool arglist(Cursor &c, cxxdem_text *decl);
  bool remembered_type(int index, cxxdem_text *out);
  void emit_argument(cxxdem_text *decl, const cxxdem_text &arg, bool *need_comma);

  char *demangle_nested(std::string_view name);
};

// Reads all the digits there are. The value is tested after each digit, so v stays far below the
// range of long long and anything above INT_MAX fails. Success therefore gives a value from 0 to
// INT_MAX; zero is accepted, and callers that cannot use it test for it.
bool OldDemangler::plain_count(Cursor &c, int *out) {
  if (!is_digit(c.peek()))
    return false;
  long long v = 0;
  while (is_digit(c.peek())) {
    v = v * 10 + (c.peek() - '0');
    if (v > INT_MAX)
      return false;
    c.advance();
  }
  *out = static_cast<int>(v);
  return true;
}

// A single digit, or several digits when a '_' closes them. "12_" gives 12 and consumes the
// underscore; "12i" gives 1 and leaves "2i", because without the underscore the second digit
// belongs to what follows; "1_" gives 1 and leaves the '_'.
bool OldDemangler::single_count(Cursor &c, int *out) {
  if (!is_digit(c.peek()))
    return false;
  std::size_t n = 0;
  while (is_digit(c.peek(n)))
    ++n;
  if (n > 1 && c.peek(n) == '_') {
    if (!plain_count(c, out))
      return false;
    c.advance();  // the '_'
    return true;
  }
  *out = c.peek() - '0';
  c.advance();
  return true;
}

// Here larger numbers are enclosed on both sides: "7" gives 7, "_12_" gives 12, and "_12" fails
// for want of the closing '_'.
bool OldDemangler::underscore_count(Cursor &c, int *out) {
  if (is_digit(c.peek())) {
    *out = c.peek() - '0';
    c.advance();
    return true;
  }
  if (c.peek() != '_')
    return false;
  c.advance();
  if (!plain_count(c, out) || c.peek() != '_')
    return false;
  c.advance();
  return true;
}

// An embedded symbol numbers its back references from its own start, so it gets fresh tables and
// flags; only the options carry over. The result is NULL or a string that the caller must release
// with std::free.
char *OldDemangler::demangle_nested(std::string_view name) {
  cxxdem_work fresh;
  fresh.options = w_->options;
  OldDemangler inner(&fresh);
  return inner.internal_demangle(name.data(), name.size());
}

// ---- top level --------------------------------------------------------------------

char *OldDemangler::internal_demangle(const char *mangled, std::size_t length) {
  Nest nest;
  if (nest.too_deep())
    return nullptr;
  // A thunk calls this function again on the same work state for its target, so the outer name's
  // flags are set aside here and put back before returning.
  int saved_constructor = w_->constructor;
  int saved_destructor = w_->destructor;
  int saved_static = w_->static_member;
  int saved_quals = w_->type_quals;
  w_->constructor = w_->destructor = w_->type_quals = w_->dll_imported = 0;

  char *result = nullptr;
  if (length > 0) {
    cxxdem_text decl;
    Cursor c(mangled, mangled + length);
    bool ok = false;
    if (project_style()) {
      // Tried on a copy of the cursor. A form that fails halfway may already have written text, so
      // decl is cleared before prefix() starts again from the beginning.
      Cursor s = c;
      if (special_names(s, &decl)) {
        c = s;
        ok = true;
      } else {
        decl.clear();
      }
    }
    if (!ok)
      ok = prefix(c, &decl);
    // A name read completely by the special forms leaves nothing for signature(). A destructor or
    // a plain function name stops in front of its descriptor, which is read here.
    if (ok && !c.at_end())
      ok = signature(c, &decl);
    if (ok && !over_limit()) {
      // These words go on last because signature() puts class names and return types in front of
      // decl; added earlier, they would end up in the middle of the text.
      if (w_->constructor == 2)
        decl.prepend("global constructors keyed to ");
      else if (w_->destructor == 2)
        decl.prepend("global destructors keyed to ");
      else if (w_->dll_imported == 1)
        decl.prepend("import stub for ");
      // The prepend above can itself run over the budget and be dropped, so the flag is tested
      // again before a result is handed out.
      if (!over_limit())
        result = decl.release();
    }
  }
  w_->type_table.clear();
  w_->template_args.clear();
  w_->template_args_saved = false;
  w_->constructor = saved_constructor;
  w_->destructor = saved_destructor;
  w_->static_member = saved_static;
  w_->type_quals = saved_quals;
  return result;
}

bool OldDemangler::special_names(Cursor &c, cxxdem_text *decl) {
  if (!project_style())
    return false;
  // Destructor: the class follows as the descriptor.
  if (c.peek() == '_' && is_marker(c.peek(1)) && c.peek(2) == '_') {
    c.advance(3);
    // Nothing is written yet. For "_$_3Foo" the descriptor reader sees the pending flag and builds
    // "~Foo", then "Foo::~Foo".
    ++w_->destructor;
    return true;
  }
  // Virtual table.
  if (c.starts_with("__vt_") || (c.starts_with("_vt") && is_marker(c.peek(3)))) {
    // The two spellings differ in length: "__vt_" has five characters, "_vt" with its marker has
    // four.
    c.advance(c.peek(1) == '_' ? 5 : 4);
    if (c.at_end())
      return false;
    // One scope per turn, with a marker between them: "_vt$3Foo$3Bar" becomes "Foo::Bar virtual
    // table". A component without a length runs up to the next marker.
    while (!c.at_end()) {
      char ch = c.peek();
      if (ch == 'Q' || ch == 'K' || ch == 't') {
        if (!scope_name(c, decl))
          return false;
      } else if (is_digit(ch)) {
        int n;
        if (!plain_count(c, &n))
          return false;
        if (static_cast<std::size_t>(n) <= c.left()) {
          decl->append(std::string_view(c.p, static_cast<std::size_t>(n)));
          c.advance(static_cast<std::size_t>(n));
        }
      } else {
        const char *start = c.p;
        while (!c.at_end() && !is_marker(c.peek()))
          c.advance();
        decl->append(std::string_view(start, static_cast<std::size_t>(c.p - start)));
      }
      if (c.at_end())
        break;
      if (!is_marker(c.peek()))
        return false;
      c.advance();
      decl->append(separator());
    }
    decl->append(" virtual table");
    return true;
  }
  // Static data member.
  if (c.peek() == '_' && (is_digit(c.peek(1)) || c.peek(1) == 'Q' || c.peek(1) == 't') &&
      (std::memchr(c.p, '$', c.left()) || std::memchr(c.p, '.', c.left()))) {
    // "_3Foo$bar" becomes "Foo::bar". The marker looked for above is what separates this form from
    // an ordinary name with a leading underscore. All that follows the marker is the member's name
    // and is consumed whole, so no descriptor is looked for afterwards.
    c.advance();
    std::string plain;
    if (c.peek() == 'Q' || c.peek() == 't') {
      if (!scope_name(c, decl))
        return false;
    } else if (!class_name(c, decl, &plain)) {
      return false;
    }
    if (!is_marker(c.peek()))
      return false;
    c.advance();
    decl->append(separator());
    decl->append(c.rest());
    c.advance(c.left());
    return true;
  }
  // Thunk.
  if (c.starts_with("__thunk_")) {
    c.advance(8);
    int delta;
    if (!plain_count(c, &delta) || c.peek() != '_')
      return false;
    c.advance();
    // The target is a complete mangled name of its own. Without a readable target there is no
    // result for the thunk either.
    char *target = internal_demangle(c.p, c.left());
    if (!target)
      return false;
    char buf[64];
    // The offset is mangled without its sign, so 8 prints as "delta:-8". The longest text is 47
    // characters and fits the buffer.
    std::snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    decl->append(buf);
    decl->append(target);
    std::free(target);
    c.advance(c.left());
    return true;
  }
  // Type information.
  if (c.starts_with("__t") && (c.peek(3) == 'i' || c.peek(3) == 'f')) {
    bool node = c.peek(3) == 'i';
    // "__ti3Foo" gives "Foo type_info node" and "__tfi" gives "int type_info function". The type
    // has to use up the rest of the name, or the form is rejected.
    c.advance(4);
    cxxdem_text t;
    char ch = c.peek();
    bool ok;
    if (c.at_end()) {
      return false;
    } else if (ch == 'Q' || ch == 'K' || ch == 't') {
      ok = scope_name(c, &t);
    } else {
      type_kind kind;
      ok = type(c, &t, &kind);
    }
    if (!ok || !c.at_end())
      return false;
    decl->append(t);
    decl->append(node ? " type_info node" : " type_info function");
    return true;
  }
  return false;
}

bool OldDemangler::prefix(Cursor &c, cxxdem_text *decl) {
  if (c.left() > 6 && (c.starts_with("_imp__") || c.starts_with("__imp_"))) {
    c.advance(6);
    w_->dll_imported = 1;
  } else if (c.left() >= 11 && c.starts_with("_GLOBAL_") && is_marker(c.peek(8)) &&
             (c.peek(9) == 'D' || c.peek(9) == 'I') && c.peek(10) == c.peek(8)) {
    (c.peek(9) == 'D' ? w_->destructor : w_->constructor) = 2;
    c.advance(11);
    // What follows the key may be a special name or an ordinary one. The special forms are tried
    // on copies, so a failure leaves c and decl untouched for the search below.
    Cursor s = c;
    cxxdem_text d;
    if (special_names(s, &d)) {
      c = s;
      *decl = d;
      return true;
    }
  } else if (style(STYLE_ARM | STYLE_HP | STYLE_EDG) &&
             (c.starts_with("__std__") || c.starts_with("__sti__"))) {
    (c.peek(4) == 'd' ? w_->destructor : w_->constructor) = 2;
    c.advance(7);
  }

  // Remembered so that a global-keyed name whose remainder cannot be read is still reported, with
  // that remainder as it stands.
  const Cursor rest = c;
  bool ok = false;
  const char *scan = find_double_underscore(c.p, c.end);
  if (scan) {
    // In a run of underscores the last two are the separator and the others belong to the name.
    // For "a___3Foo" the first pair is at index 1; moving to index 2 gives the name "a_" and the
    // descriptor "3Foo".
    while (scan + 2 < c.end && scan[2] == '_')
      ++scan;
    char after = scan + 2 < c.end ? scan[2] : '\0';
    if (w_->static_member) {
      ok = (is_digit(after) || after == 't') && iterate(c, scan, decl);
    } else if (scan == c.p && (is_digit(after) || after == 'Q' || after == 't' || after == 'K' ||
                               after == 'H')) {
      if (style(STYLE_LUCID | STYLE_ARM | STYLE_HP) && is_digit(after)) {
        // A cfront local variable: the count, then the name as it stands.
        c.advance(2);
        int n;
        if (plain_count(c, &n)) {
          decl->append(c.rest());
          c.advance(c.left());
          ok = true;
        }
      } else {
        // A name that begins with the separator has no function name, which marks a constructor:
        // "__3Foo" leads to "Foo::Foo". The cfront family spells constructors "__ct", and
        // function_name() counts them there, so they are not counted here.
        if (!cfront_style())
          ++w_->constructor;
        c.advance(2);
        ok = true;
      }
    } else if (scan + 4 <= c.end &&
               ((style(STYLE_ARM) && std::memcmp(scan, "__pt", 4) == 0) ||
                (style(STYLE_EDG) && (std::memcmp(scan, "__tm", 4) == 0 ||
                                      std::memcmp(scan, "__ps", 4) == 0 ||
                                      std::memcmp(scan, "__pt", 4) == 0)))) {
      cxxdem_text t;
      std::string plain;
      if (parameterised_name(c.rest(), &t, &plain)) {
        decl->append(t);
        c.advance(c.left());
        ok = true;
      }
    } else if (scan == c.p) {
      if (cfront_style() && c.starts_with("__vtbl__")) {
        Cursor s = c;
        cxxdem_text d;
        if (arm_vtable(s, &d)) {
          c = s;
          decl->append(d);
          return true;
        }
      }
      // Leading underscores that introduce nothing known are part of the name, so the search
      // restarts behind them. In "__foo__Fi" the separator is the second pair and the name is
      // "__foo", since c itself has not moved.
      const char *q = c.p;
      while (q < c.end && *q == '_')
        ++q;
      const char *next = find_double_underscore(q, c.end);
      if (next) {
        while (next + 2 < c.end && next[2] == '_')
          ++next;
        if (next + 2 < c.end)
          ok = iterate(c, next, decl);
      }
    } else if (scan + 2 < c.end) {
      ok = iterate(c, scan, decl);
    }
  }
  // "_GLOBAL_$I$foo" has no separator after the key, yet it gives "global constructors keyed to
  // foo". Any half-built text is cleared first. A spent budget is excluded, because that has to
  // fail the whole name.
  if (!ok && (w_->constructor == 2 || w_->destructor == 2) && !over_limit()) {
    decl->clear();
    decl->append(rest.rest());
    c = rest;
    c.advance(c.left());
    return true;
  }
  return ok;
}

bool OldDemangler::take_separator(Cursor &c, const char *name_start, const char *sep,
                                  cxxdem_text *decl) {
  // Reads through a separate cursor and moves c only on success. The text left of SEP is the
  // function name and the text two characters after it is the descriptor. The work tables and decl
  // are not protected here; iterate() restores them between attempts.
  Cursor after(sep + 2, c.end);
  if (!function_name(std::string_view(name_start, static_cast<std::size_t>(sep - name_start)),
                     after, decl))
    return false;
  if (!after.at_end() && !signature(after, decl))
    return false;
  c = after;
  return true;
}

bool OldDemangler::iterate(Cursor &c, const char *separator_at, cxxdem_text *decl) {
  const char *name_start = c.p;
  const char *next = find_double_underscore(separator_at + 2, c.end);
  // With a single candidate, or in the cfront styles, there is nothing to fall back to, so the
  // copies below are not made.
  if (cfront_style() || !next)
    return take_separator(c, name_start, separator_at, decl);

  // Try each separator in turn, undoing what a failed attempt remembered.
  const cxxdem_work saved_work = *w_;
  const cxxdem_text saved_decl = *decl;
  // Every retry copies all the tables back, so it is charged by their size. A name with very many
  // "__" pairs then runs out of budget instead of taking time that grows with the square of its
  // length.
  long restore_cost = static_cast<long>(saved_decl.length()) + kReaderCost;
  for (const auto *table : {&w_->type_table, &w_->qualifier_table, &w_->basic_table})
    for (const std::string &entry : *table)
      restore_cost += static_cast<long>(entry.size()) + kReaderCost;
  const char *sep = separator_at;
  for (;;) {
    // In "a__b__3FooFi" the first split leaves the descriptor "b__3FooFi", which fails at its
    // underscore. The second split gives the name "a__b" and the descriptor "3FooFi", hence
    // "Foo::a__b(int)".
    if (take_separator(c, name_start, sep, decl))
      return true;
    if (over_limit() || !charge(restore_cost))
      return false;
    *w_ = saved_work;
    *decl = saved_decl;
    sep = find_double_underscore(sep + 2, c.end);
    if (!sep)
      return false;
    while (sep + 2 < c.end && sep[2] == '_')
      ++sep;
    if (sep + 2 >= c.end)
      return false;
  }
}

bool OldDemangler::operator_text(std::string_view name, cxxdem_text *out) {
  // A length of 0 accepts codes of any length; otherwise only codes of exactly that length
  // qualify. The whole code has to match, unlike the prefix match in expression().
  auto find_code = [](std::string_view code, std::size_t length) -> const cxxdem_operator * {
    for (int i = 0; i < cxxdem_operator_count; ++i) {
      const cxxdem_operator &op = cxxdem_operators[i];
      if ((length == 0 || std::strlen(op.code) == length) && code == op.code)
        return &op;
    }
    return nullptr;
  };
  // A conversion operator is named by its target type, which must use up the entire text: "__opi"
  // becomes "operator int", while leftover characters mean that this is an ordinary name.
  auto conversion = [&](std::string_view type_text) {
    Cursor tc(type_text);
    cxxdem_text t;
    type_kind kind;
    if (type_text.empty() || !type(tc, &t, &kind) || !tc.at_end())
      return false;
    out->append("operator ");
    out->append(t);
    return true;
  };

  if (name.size() > 4 && name.substr(0, 4) == "__op")
    return conversion(name.substr(4));
  if (name.size() == 4 && name.substr(0, 2) == "__" && std::islower((unsigned char)name[2]) &&
      std::islower((unsigned char)name[3])) {
    // "__pl" gives "operator+". Two lower-case letters that are no known code make the function
    // return false, and function_name() then prints the name unchanged.
    if (const cxxdem_operator *op = find_code(name.substr(2), 2)) {
      out->append("operator");
      out->append(op->text);
      return true;
    }
    return false;
  }
  if (name.size() == 5 && name.substr(0, 3) == "__a" && std::islower((unsigned char)name[3]) &&
      std::islower((unsigned char)name[4])) {
    // The 'a' is part of the code, so the search starts at offset 2: "__apl" looks up "apl" and
    // gives "operator+=".
    if (const cxxdem_operator *op = find_code(name.substr(2), 3)) {
      out->append("operator");
      out->append(op->text);
      return true;
    }
    return false;
  }
  if (name.size() >= 3 && name.substr(0, 2) == "op" && is_marker(name[2])) {
    std::string_view rest = name.substr(3);
    // The spelled-out form has no compound rows of its own. "op$assign_plus" drops "assign_",
    // finds "+" for "plus" and adds the "=" afterwards.
    bool assign = name.size() >= 10 && rest.substr(0, 7) == "assign_";
    if (assign)
      rest = rest.substr(7);
    const cxxdem_operator *op = find_code(rest, 0);
    if (!op)
      return false;
    out->append("operator");
    out->append(op->text);
    if (assign)
      out->append("=");
    return true;
  }
  if (name.size() >= 5 && name.substr(0, 4) == "type" && is_marker(name[4]))
    return conversion(name.substr(5));
  return false;
}

bool OldDemangler::function_name(std::string_view name, Cursor &c, cxxdem_text *decl) {
  if (style(STYLE_HP) && c.peek() == 'X') {
    decl->append(name);
    c.advance();
    return hp_template_args(c, decl);
  }
  if (cfront_style() && (name == "__ct" || name == "__dt")) {
    // decl stays empty here. The class name that the descriptor brings supplies the text, so
    // "__ct__3FooFv" ends as "Foo::Foo(void)".
    ++(name == "__ct" ? w_->constructor : w_->destructor);
    return true;
  }
  cxxdem_text op;
  if (operator_text(name, &op)) {
    decl->append(op);
    return true;
  }
  // operator_text() also returns false when the budget runs out, and that must not be mistaken for
  // an ordinary name.
  if (over_limit())
    return false;
  decl->append(name);
  return true;
}

bool OldDemangler::arm_vtable(Cursor &c, cxxdem_text *decl) {
  c.advance(8);  // "__vtbl__"
  cxxdem_text t;
  for (;;) {
    int n;
    if (!plain_count(c, &n) || static_cast<std::size_t>(n) > c.left() || n == 0)
      return false;
    // The innermost class comes first in this mangling, so each further name goes in front:
    // "__vtbl__3Foo__3Bar" gives "Bar::Foo virtual table".
    t.prepend(std::string_view(c.p, static_cast<std::size_t>(n)));
    c.advance(static_cast<std::size_t>(n));
    if (c.at_end())
      break;
    if (!c.starts_with("__"))
      return false;
    c.advance(2);
    t.prepend("::");
  }
  decl->append(t);
  decl->append(" virtual table");
  return true;
}

// ---- descriptor -------------------------------------------------------------------

bool OldDemangler::expect_params(Cursor &c, cxxdem_text *decl, bool *params_read) {
  // In these styles parameter references count only the parameters, so the class recorded while
  // reading the descriptor is removed before the list starts.
  if (style(STYLE_LUCID | STYLE_ARM | STYLE_EDG))
    w_->type_table.clear();
  *params_read = true;
  return arglist(c, decl);
}

// Reads descriptor codes until the input ends; success means that every character was consumed.
// DECL already holds the function name: scopes and return types go in front of it, parameters
// behind. For "bar__C3Fooi", 'C' sets a qualifier bit, "3Foo" gives "Foo::bar", 'i' gives "(int)"
// and the end adds " const", which makes "Foo::bar(int) const".
bool OldDemangler::signature(Cursor &c, cxxdem_text *decl) {
  bool params_read = false;
  bool return_type_expected = false;
  while (!c.at_end()) {
    if (over_limit())
      return false;
    const char *before = c.p;
    char ch = c.peek();
    bool ok = true;
    switch (ch) {
      case 'Q': {
        const char *start = c.p;
        ok = qualified(c, decl, true);
        if (ok) {
          // The class takes a slot of its own, so in the project styles a parameter "T0" names the
          // class itself: "bar__3FooT0" is "Foo::bar(Foo)".
          w_->type_table.emplace_back(start, static_cast<std::size_t>(c.p - start));
          if (project_style())
            ok = expect_params(c, decl, &params_read);
        }
        break;
      }
      case 'K':
        ok = back_reference(c, decl);
        if (ok && project_style())
          ok = expect_params(c, decl, &params_read);
        break;
      case 'S':
        c.advance();
        w_->static_member = 1;
        break;
      case 'C':
      case 'V':
      case 'u':
        c.advance();
        w_->type_quals |= qualifier_bit(ch);
        break;
      case 'L':
        if (style(STYLE_HP)) {
          const char *u = static_cast<const char *>(std::memchr(c.p, '_', c.left()));
          if (!u)
            return false;
          c.p = u + 1;
        } else if (project_style()) {
          ok = expect_params(c, decl, &params_read);
        } else {
          return false;
        }
        break;
      case 'B': {
        cxxdem_text t;
        type_kind kind;
        ok = type(c, &t, &kind);
        if (ok) {
          t.append(separator());
          decl->prepend(t);
          ok = expect_params(c, decl, &params_read);
        }
        break;
      }
      case 'F':
        c.advance();
        if (cfront_style())
          w_->type_table.clear();
        params_read = true;
        ok = arglist(c, decl);
        // A return type after the parameters is read so that the input is used up, but it is not
        // printed.
        if (ok && style(STYLE_AUTO | STYLE_EDG) && c.peek() == '_') {
          c.advance();
          cxxdem_text dropped;
          type_kind kind;
          ok = type(c, &dropped, &kind);
        }
        break;
      case 't': {
        const char *start = c.p;
        cxxdem_text t;
        std::string raw;
        ok = template_type(c, &t, &raw, true);
        if (!ok)
          break;
        w_->type_table.emplace_back(start, static_cast<std::size_t>(c.p - start));
        // A destructor or constructor is named by the template name without its arguments, while
        // the scope keeps them: "Foo<int>::~Foo".
        if (w_->destructor & 1) {
          decl->append("~");
          decl->append(raw);
          --w_->destructor;
        } else if (w_->constructor & 1) {
          decl->append(raw);
          --w_->constructor;
        }
        t.append(separator());
        decl->prepend(t);
        ok = expect_params(c, decl, &params_read);
        break;
      }
      case '_':
        // Only a function template announces a return type. "foo__H1Zi_X01_v" reads the arguments
        // "<int>", then the parameter X01 as "int", and then 'v' here, giving "void
        // foo<int>(int)".
        if (project_style() && return_type_expected) {
          c.advance();
          cxxdem_text t;
          type_kind kind;
          ok = type(c, &t, &kind);
          if (ok) {
            t.append(" ");
            decl->prepend(t);
            return_type_expected = false;
          }
        } else if (style(STYLE_HP) && is_digit(c.peek(1))) {
          c.advance();
          while (is_digit(c.peek()))
            c.advance();
        } else {
          return false;
        }
        break;
      case 'H':
        if (!project_style())
          return false;
        c.advance();
        ok = template_args(c, decl, true);
        if (ok) {
          // A constructor has no return type, so none is awaited. The advance below steps over the
          // '_' that closes the template arguments.
          return_type_expected = !(w_->constructor & 1);
          c.advance();
        }
        break;
      default:
        if (is_digit(ch)) {
          ok = descriptor_class(c, decl);
          // When an 'F' follows, the next turn of the loop reads the parameters; otherwise they
          // start right here without an introducer.
          if (ok && style(STYLE_AUTO | STYLE_ZUNT | STYLE_EDG) && c.peek() != 'F')
            ok = expect_params(c, decl, &params_read);
        } else if (project_style()) {
          ok = expect_params(c, decl, &params_read);
        } else {
          return false;
        }
        break;
    }
    if (!ok)
      return false;
    // Every branch consumes; a reader that stops at once must not spin.
    if (c.p == before)
      return false;
  }
  // A descriptor that never reached a parameter list still gets one: at the end of the input
  // arglist() prints "(void)".
  if (!params_read && project_style() && !arglist(c, decl))
    return false;
  if (params()) {
    if (w_->static_member)
      decl->append(" static");
    if (w_->type_quals & 7) {
      decl->append(" ");
      decl->append(qualifier_texts[w_->type_quals & 7]);
    }
  }
  // Appends made after the budget ran out were dropped, so a text that looks finished here may be
  // cut short; the flag decides.
  return !over_limit();
}

// ---- class names --------------------------------------------------------------------

// Reads "_pt__<count>_<args>" style parameterised names: the marker, a
// count that reaches exactly the end of the name, then '_' and the arguments.
bool OldDemangler::parameterised_name(std::string_view name, cxxdem_text *out,
                                      std::string *plain_name) {
  static const char *const arm_markers[] = {"__pt__"};
  static const char *const edg_markers[] = {"__tm__", "__ps__", "__pt__", "__S"};
  const char *const *markers;
  std::size_t count;
  if (style(STYLE_ARM | STYLE_HP)) {
    markers = arm_markers;
    count = 1;
  } else if (style(STYLE_AUTO | STYLE_EDG)) {
    markers = edg_markers;
    count = 4;
  } else {
    return false;
  }
  for (std::size_t m = 0; m < count; ++m) {
    std::string_view marker(markers[m]);
    for (std::size_t at = name.find(marker); at != std::string_view::npos;
         at = name.find(marker, at + 1)) {
      Cursor c(name.substr(at + marker.size()));
      int n;
      // The count has to cover exactly what is left, its '_' included. In "Foo__pt__2_i" the 2
      // covers "_i" and the result is "Foo<int>". A mismatch means that the marker is just part of
      // the name, and the search goes on with its next occurrence.
      if (!plain_count(c, &n) || static_cast<std::size_t>(n) != c.left() || c.peek() != '_')
        continue;
      c.advance();
      cxxdem_text t;
      t.append(name.substr(0, at));
      t.append("<");
      if (!arm_template_args(c, &t))
        return false;
      *plain_name = std::string(name.substr(0, at));
      out->append(t);
      return true;
    }
  }
  return false;
}

bool OldDemangler::arm_template_args(Cursor &c, cxxdem_text *out) {
  Nest nest;
  if (nest.too_deep())
    return false;
  // Copies the digits as text, so the size of the value does not matter. A '+' is consumed without
  // being printed, and a sign with no digits after it fails.
  auto number = [&](cxxdem_text *t) {
    if (c.peek() == '-') {
      t->append("-");
      c.advance();
    } else if (c.peek() == '+') {
      c.advance();
    }
    if (!is_digit(c.peek()))
      return false;
    while (is_digit(c.peek())) {
      t->append(c.peek());
      c.advance();
    }
    return true;
  };
  while (!c.at_end()) {
    const char *before = c.p;
    // A value with its type is printed as a cast: "XiL5" becomes "(int)5". A bare 'L' value has no
    // type to show.
    if (c.peek() == 'X') {
      c.advance();
      cxxdem_text t;
      type_kind kind;
      if (!type(c, &t, &kind) || c.peek() != 'L')
        return false;
      c.advance();
      out->append("(");
      out->append(t);
      out->append(")");
      if (!number(out))
        return false;
    } else if (c.peek() == 'L') {
      c.advance();
      if (!number(out))
        return false;
    } else {
      cxxdem_text t;
      type_kind kind;
      if (!type(c, &t, &kind))
        return false;
      out->append(t);
    }
    if (c.p == before)
      return false;
    out->append(",");
  }
  // Each argument wrote a comma after itself; the last one is taken back. With no arguments the
  // text still ends in '<' and nothing is removed.
  if (out->last() == ',')
    out->remove_last();
  out->append(">");
  return true;
}

bool OldDemangler::hp_template_args(Cursor &c, cxxdem_text *out) {
  Nest nest;
  if (nest.too_deep())
    return false;
  // The caller has consumed the 'X' that opens the list. "TiSN5_" prints "<int,-5>": a type, then
  // a signed value whose 'N' means negative. The closing '_' is optional and is consumed if
  // present.
  out->append("<");
  bool first = true;
  while (!c.at_end() && c.peek() != '_') {
    char code = c.peek();
    cxxdem_text arg;
    if (code == 'T') {
      c.advance();
      type_kind kind;
      if (!type(c, &arg, &kind))
        return false;
    } else if (code == 'U' || code == 'S') {
      c.advance();
      char sign = c.peek();
      if (sign == 'M') {
        c.advance();
        arg.append("-2147483648");
      } else if (sign == 'N' || sign == 'P') {
        c.advance();
        if (sign == 'N')
          arg.append("-");
        if (!is_digit(c.peek()))
          return false;
        while (is_digit(c.peek())) {
          arg.append(c.peek());
          c.advance();
        }
      } else {
        return false;
      }
      if (code == 'U')
        arg.append("U");
    } else if (code == 'A') {
      c.advance();
      int n;
      if (!plain_count(c, &n) || static_cast<std::size_t>(n) > c.left())
        return false;
      std::string_view symbol(c.p, static_cast<std::size_t>(n));
      c.advance(static_cast<std::size_t>(n));
      arg.append("&");
      if (char *d = demangle_nested(symbol)) {
        arg.append(d);
        std::free(d);
      } else {
        arg.append(symbol);
      }
    } else {
      // An unknown code ends the list instead of failing it; the bracket is closed and the caller
      // has to deal with the remaining characters.
      break;
    }
    if (!first)
      out->append(",");
    first = false;
    out->append(arg);
  }
  out->append(">");
  if (c.peek() == '_')
    c.advance();
  return true;
}

// Two forms of the name come back: OUT gets it with any template arguments, plain_name without
// them, because constructors and destructors repeat only the bare name.
bool OldDemangler::class_name(Cursor &c, cxxdem_text *out, std::string *plain_name) {
  int n;
  if (!plain_count(c, &n) || n == 0 || static_cast<std::size_t>(n) > c.left())
    return false;
  std::string_view name(c.p, static_cast<std::size_t>(n));
  c.advance(static_cast<std::size_t>(n));
  if (style(STYLE_HP) && c.peek() == 'X') {
    c.advance();
    // When there is no '<', find() returns npos and substr() then takes the whole name.
    std::string_view plain = name.substr(0, name.find('<'));
    out->append(plain);
    *plain_name = std::string(plain);
    return hp_template_args(c, out);
  }
  cxxdem_text t;
  if (parameterised_name(name, &t, plain_name)) {
    out->append(t);
    return true;
  }
  if (over_limit())
    return false;
  // The length test comes first because indexes 8 to 10 are read after it. Such a generated name
  // stands for an unnamed namespace and is not printed as it is.
  if (n > 10 && name.substr(0, 8) == "_GLOBAL_" && is_marker(name[8]) && name[9] == 'N' &&
      name[10] == name[8]) {
    out->append("{anonymous}");
    *plain_name = "{anonymous}";
    return true;
  }
  out->append(name);
  *plain_name = std::string(name);
  return true;
}

bool OldDemangler::descriptor_class(Cursor &c, cxxdem_text *decl) {
  const char *start = c.p;
  cxxdem_text name;
  std::string plain;
  if (!class_name(c, &name, &plain))
    return false;
  w_->type_table.emplace_back(start, static_cast<std::size_t>(c.p - start));
  // DECL is extended at its front. A pending destructor first becomes "~Foo", and the scope added
  // below makes it "Foo::~Foo"; an ordinary "bar" simply becomes "Foo::bar". Clearing the pending
  // bit keeps a later class in the same descriptor from writing the name again.
  if (w_->destructor & 1) {
    decl->prepend(plain);
    decl->prepend("~");
    --w_->destructor;
  } else if (w_->constructor & 1) {
    decl->prepend(plain);
    --w_->constructor;
  }
  w_->qualifier_table.emplace_back(name.view());
  w_->basic_table.emplace_back(name.view());
  name.append(separator());
  decl->prepend(name);
  return true;
}

// A class named by a qualified name, a back reference or a template,
// appended to OUT.
bool OldDemangler::scope_name(Cursor &c, cxxdem_text *out) {
  cxxdem_text t;
  if (c.peek() == 't') {
    std::string raw;
    if (!template_type(c, &t, &raw, true))
      return false;
  } else if (!qualified(c, &t, false)) {
    return false;
  }
  out->append(t);
  return true;
}

bool OldDemangler::back_reference(Cursor &c, cxxdem_text *result) {
  c.advance();  // 'K'
  int n;
  if (!single_count(c, &n) || n < 0 || static_cast<std::size_t>(n) >= w_->qualifier_table.size())
    return false;
  std::string name = w_->qualifier_table[static_cast<std::size_t>(n)];
  // An empty result is a type position, where the name stands alone. Otherwise the result already
  // holds what the scope belongs to, so the name and a separator go in front.
  if (result->empty()) {
    result->append(name);
  } else {
    name += separator();
    result->prepend(name);
  }
  return true;
}

bool OldDemangler::qualified(Cursor &c, cxxdem_text *result, bool for_declaration) {
  Nest nest;
  if (nest.too_deep())
    return false;
  if (c.peek() == 'K')
    return back_reference(c, result);
  c.advance();  // 'Q'
  int count;
  if (c.peek() == '_') {
    c.advance();
    if (!plain_count(c, &count) || c.peek() != '_')
      return false;
    c.advance();
  } else {
    // "Q2" carries its count in one digit, from 1 to 9, and an underscore may follow; larger
    // counts are written "Q_12_".
    if (c.peek() < '1' || c.peek() > '9')
      return false;
    count = c.peek() - '0';
    c.advance();
    if (c.peek() == '_')
      c.advance();
  }
  if (count <= 0)
    return false;
  cxxdem_text whole;
  std::string last_name;
  for (int i = 0; i < count; ++i) {
    if (over_limit())
      return false;
    if (c.peek() == '_')
      c.advance();
    if (i > 0)
      whole.append(separator());
    char ch = c.peek();
    bool after_back_reference = false;
    if (ch == 't') {
      cxxdem_text t;
      if (!template_type(c, &t, &last_name, true))
        return false;
      whole.append(t);
    } else if (ch == 'K') {
      cxxdem_text t;
      if (!back_reference(c, &t))
        return false;
      whole.append(t);
      last_name = std::string(t.view());
      after_back_reference = true;
    } else if (style(STYLE_EDG) && is_digit(ch)) {
      int n;
      if (!plain_count(c, &n) || n == 0 || static_cast<std::size_t>(n) > c.left())
        return false;
      std::string_view name(c.p, static_cast<std::size_t>(n));
      c.advance(static_cast<std::size_t>(n));
      // In this style a component may itself be a mangled name. If it cannot be demangled it is
      // used as written.
      if (char *d = demangle_nested(name)) {
        whole.append(d);
        std::free(d);
      } else {
        whole.append(name);
      }
      last_name = std::string(name);
    } else if (is_digit(ch)) {
      cxxdem_text t;
      if (!class_name(c, &t, &last_name))
        return false;
      whole.append(t);
    } else {
      cxxdem_text t;
      type_kind kind;
      const char *before = c.p;
      if (!type(c, &t, &kind) || c.p == before)
        return false;
      whole.append(t);
      last_name = std::string(t.view());
    }
    // Every scope on the way is recorded with its full path: "Q23Foo3Bar" adds "Foo" and then
    // "Foo::Bar". A component that came from a back reference adds no entry, since that would
    // shift later 'K' numbers. basic_table gets the complete name only.
    if (!after_back_reference)
      w_->qualifier_table.emplace_back(whole.view());
  }
  w_->basic_table.emplace_back(whole.view());
  // Only a declaration can owe a constructor or destructor name; a qualified name inside a type
  // must leave the flags alone. The last component is repeated: "Foo::Bar::Bar".
  if (for_declaration && ((w_->constructor & 1) || (w_->destructor & 1))) {
    whole.append(separator());
    if (w_->destructor & 1) {
      whole.append("~");
      --w_->destructor;
    } else {
      --w_->constructor;
    }
    whole.append(last_name);
  }
  if (result->empty()) {
    result->append(whole);
  } else {
    whole.append(separator());
    result->prepend(whole);
  }
  return true;
}

// ---- templates --------------------------------------------------------------------

bool OldDemangler::template_param_ref(Cursor &c, cxxdem_text *out) {
  int index, depth;
  // Two numbers follow, as in "X01": index 0 at depth 1. The depth is read to keep the cursor in
  // step but does not affect the text.
  if (!underscore_count(c, &index) || !underscore_count(c, &depth))
    return false;
  if (!w_->template_args_saved) {
    out->append_template_index(index);
    return true;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= w_->template_args.size())
    return false;
  out->append(w_->template_args[static_cast<std::size_t>(index)]);
  return true;
}

bool OldDemangler::template_type(Cursor &c, cxxdem_text *out, std::string *raw_name,
                                 bool remember) {
  Nest nest;
  if (nest.too_deep())
    return false;
  c.advance();  // 't'
  cxxdem_text name;
  if (c.peek() == 'z') {
    c.advance(2);
    if (!template_param_ref(c, &name))
      return false;
  } else {
    int n;
    if (!plain_count(c, &n) || static_cast<std::size_t>(n) > c.left())
      return false;
    name.append(std::string_view(c.p, static_cast<std::size_t>(n)));
    c.advance(static_cast<std::size_t>(n));
  }
  *raw_name = std::string(name.view());
  cxxdem_text t;
  // A Java array is mangled as a template with one type argument, so "t6JArray1Zi" prints as
  // "int[]" and not with angle brackets.
  if (style(DEMANGLE_JAVA) && name.view() == "JArray" && c.starts_with("1Z")) {
    c.advance(2);
    type_kind kind;
    if (!type(c, &t, &kind))
      return false;
    t.append("[]");
  } else {
    t.append(name);
    if (!template_args(c, &t, false))
      return false;
  }
  if (remember)
    w_->basic_table.emplace_back(t.view());
  out->append(t);
  return true;
}

bool OldDemangler::template_template_param(Cursor &c, cxxdem_text *out) {
  Nest nest;
  if (nest.too_deep())
    return false;
  c.advance();  // 'z'
  int count;
  if (!single_count(c, &count))
    return false;
  // "z1Z3Foo" reads one 'Z' parameter and then the name, giving "template <class> class Foo".
  out->append("template <");
  for (int i = 0; i < count; ++i) {
    if (over_limit())
      return false;
    if (i)
      out->append(", ");
    if (c.peek() == 'Z') {
      c.advance();
      out->append("class");
    } else if (c.peek() == 'z') {
      if (!template_template_param(c, out))
        return false;
    } else {
      type_kind kind;
      const char *before = c.p;
      if (!type(c, out, &kind) || c.p == before)
        return false;
    }
  }
  out->append("> class");
  int n;
  if (!plain_count(c, &n) || static_cast<std::size_t>(n) > c.left())
    return false;
  out->append(" ");
  out->append(std::string_view(c.p, static_cast<std::size_t>(n)));
  c.advance(static_cast<std::size_t>(n));
  return true;
}

bool OldDemangler::template_args(Cursor &c, cxxdem_text *out, bool save) {
  Nest nest;
  if (nest.too_deep())
    return false;
  int count;
  if (!single_count(c, &count))
    return false;
  // The flag is set before the first argument is read, so an argument may refer to those already
  // saved, while a reference to a later one fails the range check.
  if (save) {
    w_->template_args.clear();
    w_->template_args_saved = true;
  }
  out->append("<");
  for (int i = 0; i < count; ++i) {
    // type() can succeed without consuming anything at the end of the input, so without the end
    // test a large count would keep the loop turning with nothing to read.
    if (over_limit() || c.at_end())
      return false;
    if (i)
      out->append(", ");
    cxxdem_text arg;
    if (c.peek() == 'Z') {
      c.advance();
      type_kind kind;
      if (!type(c, &arg, &kind))
        return false;
    } else if (c.peek() == 'z') {
      if (!template_template_param(c, &arg))
        return false;
    } else {
      // A value: its type is read only to learn how to print the value.
      cxxdem_text ignored;
      type_kind kind;
      if (!type(c, &ignored, &kind))
        return false;
      // "2Zii5" gives "<int, 5>": 'Z' marks a type argument, while the second 'i' only says that
      // the 5 is to be printed as an integer. 'Y' means that the value is itself a template
      // parameter.
      if (c.peek() == 'Y') {
        c.advance();
        if (!template_param_ref(c, &arg))
          return false;
      } else if (!template_value(c, kind, &arg)) {
        return false;
      }
    }
    out->append(arg);
    if (save)
      w_->template_args.emplace_back(arg.view());
  }
  // A space separates two closing brackets, as in "Foo<Bar<int> >", so that they do not read as a
  // shift operator.
  out->append(out->last() == '>' ? " >" : ">");
  return true;
}

bool OldDemangler::integral_value(Cursor &c, cxxdem_text *out) {
  char ch = c.peek();
  if (ch == 'E')
    return expression(c, out);
  if (ch == 'Q' || ch == 'K')
    return qualified(c, out, false);
  int value;
  // The accepted spellings of a number are "5", "m5" for -5, "_12_" for 12 and "_m12_" for -12.
  // The sign is written before the digits are read, so a failure leaves it in OUT and the caller
  // has to discard the text.
  if (ch == '_' && c.peek(1) == 'm') {
    c.advance(2);
    out->append("-");
    if (!plain_count(c, &value))
      return false;
    if (c.peek() == '_')
      c.advance();
  } else if (ch == '_') {
    if (!underscore_count(c, &value))
      return false;
    if (value > 9 && c.peek() == '_')
      c.advance();
  } else {
    if (ch == 'm') {
      out->append("-");
      c.advance();
    }
    if (!plain_count(c, &value))
      return false;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  out->append(buf);
  return true;
}

// KIND comes from the argument's type and decides how the mangled number or symbol is shown: 97
// prints as 'a' for a character, 1 as "true" for a bool, and 1 for any integral type. Kinds
// without a case of their own take the integral path.
bool OldDemangler::template_value(Cursor &c, type_kind kind, cxxdem_text *out) {
  switch (kind) {
    case tk_char: {
      if (c.peek() == 'm') {
        out->append("-");
        c.advance();
      }
      int value;
      if (!plain_count(c, &value))
        return false;
      out->append("'");
      out->append(static_cast<char>(value));
      out->append("'");
      return true;
    }
    case tk_bool: {
      int value;
      if (!plain_count(c, &value) || value > 1)
        return false;
      out->append(value ? "true" : "false");
      return true;
    }
    case tk_real: {
      if (c.peek() == 'E')
        return expression(c, out);
      if (c.peek() == 'm') {
        out->append("-");
        c.advance();
      }
      if (!is_digit(c.peek()))
        return false;
      auto digits = [&] {
        while (is_digit(c.peek())) {
          out->append(c.peek());
          c.advance();
        }
      };
      digits();
      if (c.peek() == '.') {
        out->append(".");
        c.advance();
        digits();
      }
      if (c.peek() == 'e') {
        out->append("e");
        c.advance();
        digits();
      }
      return true;
    }
    case tk_pointer:
    case tk_reference: {
      if (c.peek() == 'Q')
        return qualified(c, out, false);
      int n;
      if (!plain_count(c, &n) || static_cast<std::size_t>(n) > c.left())
        return false;
      // A zero length stands for the null pointer. Any other length is followed by a symbol of
      // that many characters, printed with '&' for a pointer and without it for a reference.
      if (n == 0) {
        out->append("0");
        return true;
      }
      std::string_view symbol(c.p, static_cast<std::size_t>(n));
      c.advance(static_cast<std::size_t>(n));
      if (kind == tk_pointer)
        out->append("&");
      if (char *d = demangle_nested(symbol)) {
        out->append(d);
        std::free(d);
      } else {
        out->append(symbol);
      }
      return !over_limit();
    }
    default:
      return integral_value(c, out);
  }
}

bool OldDemangler::expression(Cursor &c, cxxdem_text *out) {
  Nest nest;
  if (nest.too_deep())
    return false;
  c.advance();  // 'E'
  out->append("(");
  // Operands and operators alternate until 'W': "E5pl3W" becomes "(5 + 3)". No precedence is
  // worked out; nested groups are marked in the input by their own 'E'.
  for (;;) {
    if (over_limit() || c.at_end())
      return false;
    if (c.peek() == 'Y') {
      c.advance();
      if (!template_param_ref(c, out))
        return false;
    } else if (!integral_value(c, out)) {
      return false;
    }
    if (c.peek() == 'W') {
      c.advance();
      break;
    }
    const cxxdem_operator *op = nullptr;
    for (int i = 0; i < cxxdem_operator_count && !op; ++i)
      if (c.starts_with(cxxdem_operators[i].code))
        op = &cxxdem_operators[i];
    // An empty code would match anywhere and consume nothing, so it is refused along with an
    // unknown one.
    if (!op || !*op->code)
      return false;
    c.advance(std::strlen(op->code));
    out->append(" ");
    out->append(op->text);
    out->append(" ");
  }
  out->append(")");
  return true;
}

// ---- types --------------------------------------------------------------------

bool OldDemangler::type(Cursor &c, cxxdem_text *result, type_kind *kind) {
  Nest nest;
  if (nest.too_deep())
    return false;
  cxxdem_text decl, base;
  type_kind base_kind = tk_none;
  *kind = tk_none;
  if (!declarators(c, &decl, kind, &base, &base_kind))
    return false;
  // A pointer or reference found by declarators() wins, because the outermost layer decides how a
  // template value is printed. Only without one does the base type's kind count.
  if (*kind == tk_none)
    *kind = base_kind == tk_none ? tk_integral : base_kind;
  // The base goes in front of the declarators collected so far. "PCc" builds "*", then "const *",
  // and with the base "char" the result is "char const *".
  result->append(base);
  if (!decl.empty()) {
    if (!result->empty())
      result->append(" ");
    result->append(decl);
  }
  return !over_limit();
}

// The declarator codes in front of the base type, then the base type.  A
// back reference continues inside the remembered type.
bool OldDemangler::declarators(Cursor &c, cxxdem_text *decl, type_kind *kind, cxxdem_text *base,
                               type_kind *base_kind) {
  Nest nest;
  if (nest.too_deep())
    return false;
  // Arrays and functions bind tighter than '*' and '&', so a pointer already collected needs
  // brackets. "PFi_v" then gives "void (*)(int)"; without them it would read as a function
  // returning a pointer.
  auto wrap = [&] {
    char f = decl->first();
    if (f == '*' || f == '&') {
      decl->prepend("(");
      decl->append(")");
    }
  };
  for (;;) {
    if (over_limit())
      return false;
    char ch = c.peek();
    switch (ch) {
      case 'P':
      case 'p':
        c.advance();
        if (!style(DEMANGLE_JAVA))
          decl->prepend("*");
        if (*kind == tk_none)
          *kind = tk_pointer;
        continue;
      case 'R':
        c.advance();
        decl->prepend("&");
        if (*kind == tk_none)
          *kind = tk_reference;
        continue;
      case 'A': {
        c.advance();
        wrap();
        decl->append("[");
        if (c.peek() != '_' && !integral_value(c, decl))
          return false;
        if (c.peek() != '_')
          return false;
        c.advance();
        decl->append("]");
        continue;
      }
      case 'T': {
        c.advance();
        int n;
        if (!single_count(c, &n) || n < 0 || static_cast<std::size_t>(n) >= w_->type_table.size())
          return false;
        // The entry holds mangled text, which is read again from a copy so that the inner cursor
        // does not point into the table. Declarators already collected apply on top: with entry 0
        // being "i", "PT0" gives "int *". The base type comes from the entry too, hence the
        // return.
        std::string remembered = w_->type_table[static_cast<std::size_t>(n)];
        Cursor inner(remembered);
        return declarators(inner, decl, kind, base, base_kind);
      }
      case 'F': {
        c.advance();
        wrap();
        ++w_->forgetting_types;
        bool ok = arglist(c, decl);
        --w_->forgetting_types;
        if (!ok)
          return false;
        // The '_' divides the parameters from the return type, which the next turns of the loop
        // read as the base type.
        if (c.peek() == '_')
          c.advance();
        else if (!c.at_end())
          return false;
        continue;
      }
      case 'M':
      case 'O':
        if (!member_pointer(c, decl))
          return false;
        continue;
      case 'G':
        c.advance();
        continue;
      case 'C':
      case 'V':
      case 'u':
        c.advance();
        // The code is consumed whether or not it is printed, so the reading does not depend on the
        // display options.
        if (ansi()) {
          if (!decl->empty())
            decl->prepend(" ");
          decl->prepend(qualifier_texts[qualifier_bit(ch)]);
        }
        continue;
      default:
        return base_type(c, base, base_kind);
    }
  }
}

bool OldDemangler::member_pointer(Cursor &c, cxxdem_text *decl) {
  bool method = c.peek() == 'M';
  c.advance();
  // Built outwards around what is there. For "PM3FooFi_v" the "*" becomes "*)", "::*)", "Foo::*)"
  // and "(Foo::*)", then the parameters follow: "void (Foo::*)(int)".
  decl->append(")");
  char ch = c.peek();
  // qualified() adds the separator itself when its result is not empty, and the ")" just appended
  // guarantees that. Adding one here too would print it twice.
  if (ch != 'Q')
    decl->prepend(separator());
  if (is_digit(ch)) {
    int n;
    if (!plain_count(c, &n) || n == 0 || static_cast<std::size_t>(n) > c.left())
      return false;
    decl->prepend(std::string_view(c.p, static_cast<std::size_t>(n)));
    c.advance(static_cast<std::size_t>(n));
  } else if (ch == 'X' || ch == 'Y') {
    c.advance();
    cxxdem_text t;
    if (!template_param_ref(c, &t))
      return false;
    decl->prepend(t);
  } else if (ch == 't') {
    cxxdem_text t;
    std::string raw;
    if (!template_type(c, &t, &raw, true))
      return false;
    decl->prepend(t);
  } else if (ch == 'Q') {
    if (!qualified(c, decl, false))
      return false;
  } else {
    return false;
  }
  decl->prepend("(");
  int quals = 0;
  if (method) {
    while (qualifier_bit(c.peek())) {
      quals |= qualifier_bit(c.peek());
      c.advance();
    }
    if (c.peek() != 'F')
      return false;
    c.advance();
    ++w_->forgetting_types;
    bool ok = arglist(c, decl);
    --w_->forgetting_types;
    if (!ok)
      return false;
  }
  if (c.peek() != '_')
    return false;
  c.advance();
  if (ansi() && quals) {
    decl->append(" ");
    decl->append(qualifier_texts[quals]);
  }
  return true;
}

// Classes, back references and template parameters count as integral, so a template value of such
// a type, an enumeration for instance, is printed as a number.
bool OldDemangler::base_type(Cursor &c, cxxdem_text *base, type_kind *kind) {
  char ch = c.peek();
  if (ch == 'Q' || ch == 'K') {
    *kind = tk_integral;
    return qualified(c, base, false);
  }
  if (ch == 'B') {
    c.advance();
    int n;
    if (!single_count(c, &n) || n < 0 || static_cast<std::size_t>(n) >= w_->basic_table.size())
      return false;
    base->append(w_->basic_table[static_cast<std::size_t>(n)]);
    *kind = tk_integral;
    return true;
  }
  if (ch == 'X' || ch == 'Y') {
    c.advance();
    *kind = tk_integral;
    return template_param_ref(c, base);
  }
  return fundamental_type(c, base, kind);
}

bool OldDemangler::fundamental_type(Cursor &c, cxxdem_text *out, type_kind *kind) {
  auto word = [&](const char *w) {
    if (!out->empty())
      out->append(" ");
    out->append(w);
  };
  // Modifiers may be stacked before the type letter and are joined with spaces: "Ui" gives
  // "unsigned int".
  for (;;) {
    char ch = c.peek();
    if (ch == 'C' || ch == 'V' || ch == 'u') {
      c.advance();
      if (ansi())
        word(qualifier_texts[qualifier_bit(ch)]);
    } else if (ch == 'J') {
      c.advance();
      word("__complex");
    } else if (ch == 'S') {
      c.advance();
      word("signed");
    } else if (ch == 'U') {
      c.advance();
      word("unsigned");
    } else {
      break;
    }
  }
  *kind = tk_integral;
  char ch = c.peek();
  switch (ch) {
    case '\0':
    case '_':
      // No type letter is needed: modifiers alone may form the type, and with none at all the call
      // succeeds without consuming anything. Loops that call type() therefore compare the cursor
      // before and after.
      return true;
    case 'b': word("bool"); *kind = tk_bool; break;
    case 'c': word("char"); *kind = tk_char; break;
    case 'd': word("double"); *kind = tk_real; break;
    case 'f': word("float"); *kind = tk_real; break;
    case 'r': word("long double"); *kind = tk_real; break;
    case 'i': word("int"); break;
    case 'l': word("long"); break;
    case 's': word("short"); break;
    case 'v': word("void"); break;
    case 'x': word("long long"); break;
    case 'w': word("wchar_t"); *kind = tk_char; break;
    case 'G':
    case 'I': {
      if (ch == 'G') {
        if (!is_digit(c.peek(1)))
          return false;
        c.advance(2);
      } else {
        c.advance();
      }
      std::string hex;
      if (c.peek() == '_') {
        c.advance();
        // At most nine hex digits are taken, so the width fits easily in 64 bits. The short form
        // takes exactly two digits: "I20" is hex 20, that is 32, and gives "int32_t"; "I_20_"
        // gives the same.
        while (!c.at_end() && c.peek() != '_' && hex.size() < 9) {
          hex += c.peek();
          c.advance();
        }
        if (c.peek() != '_' || hex.empty())
          return false;
        c.advance();
      } else {
        for (int i = 0; i < 2; ++i) {
          hex += c.peek();
          c.advance();
        }
      }
      unsigned long long width = 0;
      for (char h : hex) {
        // Reading past the end in the short form adds '\0' to the string, and this test rejects
        // it.
        if (!std::isxdigit(static_cast<unsigned char>(h)))
          return false;
        width = width * 16 + static_cast<unsigned long long>(
                                 is_digit(h) ? h - '0' : std::tolower(h) - 'a' + 10);
      }
      char buf[40];
      std::snprintf(buf, sizeof buf, "int%llu_t", width);
      word(buf);
      return true;
    }
    case 't': {
      cxxdem_text t;
      std::string raw;
      if (!template_type(c, &t, &raw, true))
        return false;
      if (!out->empty())
        out->append(" ");
      out->append(t);
      return true;
    }
    default: {
      if (!is_digit(ch))
        return false;
      cxxdem_text t;
      std::string plain;
      if (!class_name(c, &t, &plain))
        return false;
      // Recorded under its printed name so that a later 'B' number can refer to it.
      w_->basic_table.emplace_back(t.view());
      if (!out->empty())
        out->append(" ");
      out->append(t);
      return true;
    }
  }
  c.advance();
  return true;
}

// ---- parameter lists ---------------------------------------------------------------

bool OldDemangler::remembered_type(int index, cxxdem_text *out) {
  // The caller must have checked INDEX against the table; it is used here unchecked.
  std::string remembered = w_->type_table[static_cast<std::size_t>(index)];
  Cursor inner(remembered);
  type_kind kind;
  return type(inner, out, &kind);
}

void OldDemangler::emit_argument(cxxdem_text *decl, const cxxdem_text &arg, bool *need_comma) {
  // With parameters switched off the arguments are still read, which keeps the tables and the
  // cursor right, but nothing is printed.
  if (!params())
    return;
  if (*need_comma)
    decl->append(", ");
  decl->append(arg);
  *need_comma = true;
}

// Stops at a '_', which is left for the caller, or at the 'e' of an ellipsis. DECL receives the
// bracketed list only when parameters are wanted. Each new argument is added to type_table as
// mangled text; repeats and references are not, as they would otherwise shift the numbering.
bool OldDemangler::arglist(Cursor &c, cxxdem_text *decl) {
  if (params()) {
    decl->append("(");
    if (c.at_end())
      decl->append("void");
  }
  bool need_comma = false;
  bool one_based = style(STYLE_LUCID | STYLE_ARM | STYLE_HP | STYLE_EDG);
  while (!c.at_end() && c.peek() != '_' && c.peek() != 'e') {
    if (over_limit())
      return false;
    char ch = c.peek();
    if (ch == 'N' || ch == 'T') {
      // 'T' names one earlier type, 'N' has a repeat count before the number: in the project
      // styles "N21" means entry 1 printed twice.
      c.advance();
      int repeats = 1;
      if (ch == 'N' && !single_count(c, &repeats))
        return false;
      int index;
      // In these styles, with ten or more entries the number may have several digits and no
      // closing '_', so all digits are taken. They count from 1, which makes 0 invalid.
      if (style(STYLE_HP | STYLE_ARM | STYLE_EDG) && w_->type_table.size() >= 10) {
        if (!plain_count(c, &index) || index == 0)
          return false;
      } else if (!single_count(c, &index)) {
        return false;
      }
      if (one_based)
        --index;
      if (index < 0 || static_cast<std::size_t>(index) >= w_->type_table.size())
        return false;
      cxxdem_text arg;
      if (!remembered_type(index, &arg))
        return false;
      // Without parameter printing the repeats show nothing; a huge count
      // must not turn into a long idle loop.
      for (int i = 0; i < repeats && params() && !over_limit(); ++i)
        emit_argument(decl, arg, &need_comma);
      w_->previous_argument = arg;
    } else if (ch == 'n') {
      // Repeats the argument just printed: "in3" gives four ints, the first and three more.
      c.advance();
      int repeats;
      if (!single_count(c, &repeats))
        return false;
      w_->repeat_count = repeats;
      for (; w_->repeat_count > 0 && params() && !over_limit(); --w_->repeat_count)
        emit_argument(decl, w_->previous_argument, &need_comma);
      w_->repeat_count = 0;
    } else {
      const char *start = c.p;
      cxxdem_text arg;
      type_kind kind;
      if (!type(c, &arg, &kind) || c.p == start)
        return false;
      // Only top-level arguments are recorded; lists inside function types are read with the
      // counter raised.
      if (!w_->forgetting_types)
        w_->type_table.emplace_back(start, static_cast<std::size_t>(c.p - start));
      emit_argument(decl, arg, &need_comma);
      w_->previous_argument = arg;
    }
  }
  if (c.peek() == 'e') {
    // "ie" prints "(int,...)"; the comma is left out when nothing was printed before the dots.
    c.advance();
    if (params()) {
      if (need_comma)
        decl->append(",");
      decl->append("...");
    }
  }
  if (params())
    decl->append(")");
  return !over_limit();
}

// Resets the limits for an outermost call and restores them after.
class Entry {
 public:
  Entry() {
    // The old count is 0 only for the outermost call. The assignment overwrites the count just
    // raised, so the fourth value sets it back to 1; with 0 there the destructor would leave it at
    // -1.
    if (limits.entries++ == 0)
      limits = Limits{0, 0, false, 1};
  }
  ~Entry() { --limits.entries; }
  Entry(const Entry &) = delete;
  Entry &operator=(const Entry &) = delete;
};

}  // namespace

// MANGLED must be a NUL-terminated string and not NULL, as its first character is read at once.
// The result is NULL when the name cannot be read in the styles OPTIONS selects, otherwise a new
// string that the caller releases with std::free.
char *cxxdem_old_demangle(const char *mangled, int options) {
  // Every mangling of these styles begins with '_' or holds "__": most
  // words of plain text are turned away before any reader is set up.
  if (mangled[0] != '_' && !std::strstr(mangled, "__"))
    return nullptr;
  // Declared before the demangler runs, so that the budget is fresh before the first reader
  // charges it.
  Entry entry;
  cxxdem_work work;
  work.options = options;
  OldDemangler d(&work);
  return d.internal_demangle(mangled, std::strlen(mangled));
}

bool cxxdem_old_operator_text(std::string_view name, int options, std::string *out) {
  Entry entry;
  cxxdem_work work;
  work.options = options;
  OldDemangler d(&work);
  cxxdem_text t;
  // operator_text() can return true although its last appends were dropped, so the flag is tested
  // as well. OUT is assigned only on success and keeps its old value otherwise.
  if (!d.operator_text(name, &t) || over_limit())
    return false;
  out->assign(t.view());
  return true;
}

}  // namespace libtesk
