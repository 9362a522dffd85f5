// The new-ABI decoder: names that begin with "_Z".  One routine per
// production of the mangling grammar, writing into a stack of output strings
// that each carry an insertion point, so that a declarator can be placed
// inside text already written.  Every routine returns NULL for success or a
// constant text naming the failure.

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtesk/demangle.h"
#include "libtesk/dyn-string.h"
#include "libtesk/internal-error.h"
#include "libtesk/xmalloc.h"

namespace libtesk {
namespace {

using status_t = const char *;

// Callers here test a status only for null or non-null, so which text comes back does not change
// the control flow. The wording matters where demangle_v3_with_details prints it.
constexpr status_t STATUS_ERROR = "Error.";
constexpr status_t STATUS_INTERNAL_ERROR = "Internal error.";
constexpr status_t STATUS_UNEXPECTED_END_COMPOUND = "Unexpected end of name in <compound-name>.";
constexpr status_t STATUS_BAD_COMPOUND = "Unexpected character in <compound-name>.";
constexpr status_t STATUS_BAD_UNQUALIFIED = "Unexpected character in <unqualified-name>.";
constexpr status_t STATUS_ZERO_LENGTH = "Zero length in <source-name>.";
constexpr status_t STATUS_END_IDENTIFIER = "Unexpected end of name in <identifier>.";
constexpr status_t STATUS_UNKNOWN_OPERATOR = "Unknown code in <operator-name>.";
constexpr status_t STATUS_BAD_CALL_OFFSET = "Unrecognized <call-offset>.";
constexpr status_t STATUS_BAD_SPECIAL = "Unrecognized <special-name>.";
constexpr status_t STATUS_BAD_CTOR = "Unrecognized constructor.";
constexpr status_t STATUS_BAD_DTOR = "Unrecognized destructor.";
constexpr status_t STATUS_BARE_FUNCTION = "Non-pointer or -reference function type.";
constexpr status_t STATUS_BAD_TYPE = "Unexpected character in <type>.";
constexpr status_t STATUS_NON_ALPHA_BUILTIN = "Non-alphabetic <builtin-type> code.";
constexpr status_t STATUS_BAD_BUILTIN = "Unrecognized <builtin-type> code.";
constexpr status_t STATUS_NO_RETURN_TYPE = "Missing function return type.";
constexpr status_t STATUS_NO_PARAMETER = "Missing function parameter.";
constexpr status_t STATUS_PARAM_OUTSIDE = "Template parameter outside of template.";
constexpr status_t STATUS_PARAM_BOUNDS = "Template parameter number out of bounds.";
constexpr status_t STATUS_BAD_BOOL = "Unrecognized bool constant.";
constexpr status_t STATUS_SUBSTITUTION_RANGE = "Substitution number out of range.";
constexpr status_t STATUS_BAD_SUBSTITUTION = "Unrecognized <substitution>.";

// A state the demangler's own steps should never reach.
status_t internal_error() {
  internal_error_reached();
  return STATUS_INTERNAL_ERROR;
}

// The expression is evaluated once and a failure leaves the routine at that point. A routine that
// has pushed an output string or replaced last_name must therefore undo that before it uses this
// macro, or the stack would stay unbalanced; this is why many routines keep the status in a
// variable, pop, and only then test it.
#define RETURN_IF_ERROR(expr)     \
  do {                            \
    if (status_t s_ = (expr); s_) \
      return s_;                  \
  } while (0)

// A missing expected character is reported through one process-wide buffer.
char expected_message[] = "Expected ?";

// Process-wide: set by v3_demangle_symbol, read by the other entries.
bool verbose_switch = false;

// The Java style differs from the C++ one in three places: scopes are joined with "." instead of
// "::", four builtin types take their Java names, and the "*" of a pointer is left out.
constexpr int STYLE_CXX = 0;
constexpr int STYLE_JAVA_OUTPUT = DEMANGLE_JAVA;

// Bounds that keep a hostile name from exhausting the stack or memory:
// nesting of the recursive productions, and bytes written over one decoding
// (substitutions can double the text with every reference).
constexpr int kMaxDepth = 512;
// 8L << 20 is 8388608 bytes. The count covers inserted text and the copies made for substitution
// candidates, not the length of the final result.
constexpr long kMaxWritten = 8L << 20;

// One output string under construction. The stack top receives the text, and NEXT also links
// strings that are on the spare list or that form an argument list, so a string can be on just one
// of these at a time.
struct result_string {
  dyn_string string;
  // Because the offset counts back from the end, text inserted earlier in the string does not
  // disturb the insertion point. With " const" already written the offset is -6, and new text
  // lands ahead of those six bytes.
  int insert_offset;  // 0 or negative: new text goes at length + offset
  result_string *next;
};

// The arguments of one template instance in order, each in its own output string so that a
// parameter reference can copy it. The list owns these strings; NEXT leads to the enclosing list
// on the stack, or to the next spare one.
struct template_arg_list {
  template_arg_list *next;
  result_string *first_argument;
  result_string *last_argument;
};

// A piece of decoded text that later parts of the name may refer to by number. IS_TEMPLATE records
// that the text ended in template arguments of a kind that calls for a return type, which
// demangle_prefix needs when the reference stands for a function's prefix.
struct substitution_def {
  dyn_string text;
  bool is_template;
};

// All that one decoding works on. The grammar routines share it: the cursor moves forward through
// the name, text goes to the top of result_stack, and the substitution table and the template
// argument stack answer back references.
struct demangling_state {
  const char *mangled;
  const char *cursor;
  result_string *result_stack;
  // Entries in use for the present name. It goes back to 0 for each decoding, while
  // substitution_buffers keeps counting the entries whose text buffer exists, so the count is
  // never above that number between calls.
  int substitution_count;
  int substitution_capacity;
  substitution_def *substitution_table;
  template_arg_list *template_arg_stack;
  // The latest source name or standard abbreviation read at this template level, which a
  // constructor or destructor code repeats. It points at outer_last_name, or at a temporary string
  // while template arguments are being read.
  dyn_string *last_name;
  int style;
  // Both kinds stay 0 until a constructor or destructor is decoded and then hold 1 to 3, so 0 can
  // mean "none" to the callers of detail_kind.
  int ctor_kind;
  int dtor_kind;
  // Bounds checking.
  const char *end;
  int depth;
  long written;
  // Storage kept from one decoding to the next: output strings and argument
  // lists out of use, the candidates' buffers and the outermost last name.
  result_string *spare_strings;
  template_arg_list *spare_lists;
  int substitution_buffers;  // leading table entries whose text is allocated
  dyn_string outer_last_name;
  bool busy;
};

// A state whose decoding went past these bounds is not kept for the next:
// the bytes it wrote bound how much its strings grew.
constexpr int kKeptCapacity = 4096;
// The substitution table starts at 10 entries and doubles, so the largest size that is kept is
// 640; a table of 1280 entries is over the limit and is freed.
constexpr int kKeptSubstitutions = 1024;
constexpr long kKeptWritten = 64 * 1024;

// ---- output strings -------------------------------------------------------

// Appends or inserts; text added at the end of a string with room for it
// is the common case and is copied in place.
inline void put_bytes(dyn_string *ds, int pos, const char *text, int n) {
  // The strict comparison leaves one byte for the terminating NUL: with capacity 32 and length 28,
  // three more bytes are copied in place and four go through dyn_string_insert_n.
  if (pos == ds->length && n >= 0 && n < ds->capacity - ds->length) {
    std::memcpy(ds->text + pos, text, static_cast<std::size_t>(n));
    ds->length += n;
    ds->text[ds->length] = '\0';
    return;
  }
  dyn_string_insert_n(ds, pos, text, n);
}

inline void append_bytes(dyn_string *ds, const char *text, int n) {
  put_bytes(ds, ds->length, text, n);
}

inline void append_byte(dyn_string *ds, char c) { put_bytes(ds, ds->length, &c, 1); }

// Takes a spare string if there is one and clears it, so the caller gets empty text in a buffer
// that may already be large. The insertion point and the link are reset here because a reused
// string still has its old values.
result_string *result_string_new(demangling_state *dm) {
  result_string *rs = dm->spare_strings;
  if (rs) {
    dm->spare_strings = rs->next;
    dyn_string_clear(&rs->string);
  } else {
    rs = static_cast<result_string *>(xmalloc(sizeof(result_string)));
    dyn_string_init(&rs->string, 32);
  }
  rs->insert_offset = 0;
  rs->next = nullptr;
  return rs;
}

// Nothing is freed: the string goes to the spare list with its buffer. The string must be off the
// result stack and out of its argument list first, since this overwrites its link.
void result_string_delete(demangling_state *dm, result_string *rs) {
  rs->next = dm->spare_strings;
  dm->spare_strings = rs;
}

template_arg_list *template_arg_list_new(demangling_state *dm) {
  template_arg_list *list = dm->spare_lists;
  if (list)
    dm->spare_lists = list->next;
  else
    list = static_cast<template_arg_list *>(xmalloc(sizeof(template_arg_list)));
  *list = template_arg_list{};
  return list;
}

// Hands the argument strings and then the list itself to the spare lists. The next pointer is read
// before each string is given back, because result_string_delete overwrites it.
void template_arg_list_delete(demangling_state *dm, template_arg_list *list) {
  for (result_string *arg = list->first_argument; arg;) {
    result_string *next = arg->next;
    result_string_delete(dm, arg);
    arg = next;
  }
  list->next = dm->spare_lists;
  dm->spare_lists = list;
}

// Opens a fresh output string, so that what is decoded next can be held aside and placed later,
// out of mangled order. Each push needs a matching result_pop on the success and the failure path
// alike.
status_t result_push(demangling_state *dm) {
  result_string *rs = result_string_new(dm);
  rs->next = dm->result_stack;
  dm->result_stack = rs;
  return nullptr;
}

// The stack must not be empty. Ownership passes to the caller, who wraps the string in Popped or
// links it into an argument list.
result_string *result_pop(demangling_state *dm) {
  result_string *top = dm->result_stack;
  dm->result_stack = top->next;
  top->next = nullptr;
  return top;
}

// Owns a popped (or spare) output string for the rest of a routine.
struct Popped {
  demangling_state *dm;
  result_string *rs;
  Popped(demangling_state *d, result_string *r) : dm(d), rs(r) {}
  Popped(const Popped &) = delete;
  Popped &operator=(const Popped &) = delete;
  ~Popped() {
    if (rs)
      result_string_delete(dm, rs);
  }
  const char *text() const { return rs->string.text; }
  int length() const { return rs->string.length; }
};

dyn_string *result_top(demangling_state *dm) { return &dm->result_stack->string; }

int result_caret_pos(demangling_state *dm) {
  return dm->result_stack->string.length + dm->result_stack->insert_offset;
}

// The total only grows during a decoding, so once the bound is passed each later charge fails too.
// Charging before the copy means that the text that would go over the bound is not written.
status_t charge(demangling_state *dm, int n) {
  dm->written += n;
  return dm->written > kMaxWritten ? STATUS_ERROR : nullptr;
}

// POS is a byte index into the top string. The insertion point needs no adjustment, being kept
// relative to the end, so an insertion ahead of it moves it along with the text.
status_t result_insert_n(demangling_state *dm, int pos, const char *text, int n) {
  RETURN_IF_ERROR(charge(dm, n));
  put_bytes(result_top(dm), pos, text, n);
  return nullptr;
}

status_t result_insert(demangling_state *dm, int pos, const char *text) {
  return result_insert_n(dm, pos, text, static_cast<int>(std::strlen(text)));
}

status_t result_add_n(demangling_state *dm, const char *text, int n) {
  return result_insert_n(dm, result_caret_pos(dm), text, n);
}

status_t result_add(demangling_state *dm, const char *text) {
  return result_add_n(dm, text, static_cast<int>(std::strlen(text)));
}

status_t result_add_string(demangling_state *dm, const dyn_string *ds) {
  return result_add_n(dm, ds->text, ds->length);
}

status_t result_add_char(demangling_state *dm, char c) { return result_add_n(dm, &c, 1); }

// Looks at the byte ahead of the insertion point, not at the last byte of the string; the two
// differ when qualifiers are waiting behind that point. Gives 0 when nothing precedes it.
int result_previous_char(demangling_state *dm) {
  int pos = result_caret_pos(dm);
  return pos > 0 ? static_cast<unsigned char>(result_top(dm)->text[pos - 1]) : 0;
}

// Keeps two equal characters from running together into another token: a closing bracket after
// "A<B<int>" gives "A<B<int> >", and the arguments of an operator template give "operator< <int>".
status_t result_add_separated_char(demangling_state *dm, char c) {
  if (result_previous_char(dm) == static_cast<unsigned char>(c))
    RETURN_IF_ERROR(result_add_char(dm, ' '));
  return result_add_char(dm, c);
}

status_t result_shift_caret(demangling_state *dm, int n) {
  result_string *top = dm->result_stack;
  int offset = top->insert_offset + n;
  // The insertion point has to stay within the string: at most at the end (offset 0) and at least
  // at its first byte (offset equal to minus the length).
  if (offset > 0 || -offset > top->string.length)
    return internal_error();
  top->insert_offset = offset;
  return nullptr;
}

// ---- substitution candidates and template argument lists -------------------

status_t substitution_add(demangling_state *dm, int start, bool is_template) {
  dyn_string *top = result_top(dm);
  int caret = result_caret_pos(dm);
  if (start < 0 || start > caret)
    return internal_error();
  RETURN_IF_ERROR(charge(dm, caret - start));
  if (dm->substitution_count == dm->substitution_capacity) {
    int capacity = dm->substitution_capacity * 2;
    // Growing may move the table, so a pointer from substitution_get must not be held across a
    // call of this routine. demangle_substitution copies the text out at once.
    dm->substitution_table = static_cast<substitution_def *>(xrealloc(
        dm->substitution_table, static_cast<std::size_t>(capacity) * sizeof(substitution_def)));
    dm->substitution_capacity = capacity;
  }
  substitution_def *def = &dm->substitution_table[dm->substitution_count];
  // Entries below substitution_buffers have a text buffer from this or an earlier decoding, which
  // is cleared and reused. An entry beyond them is raw memory and has to be initialized first.
  if (dm->substitution_count++ == dm->substitution_buffers) {
    dyn_string_init(&def->text, caret - start + 1);
    ++dm->substitution_buffers;
  } else {
    dyn_string_clear(&def->text);
  }
  append_bytes(&def->text, top->text + start, caret - start);
  def->is_template = is_template;
  return nullptr;
}

// N counts from 0 in the order of recording. A number that has not been recorded yet gives NULL
// and leaves IS_TEMPLATE as it was.
const dyn_string *substitution_get(demangling_state *dm, int n, bool *is_template) {
  if (n < 0 || n >= dm->substitution_count)
    return nullptr;
  *is_template = dm->substitution_table[n].is_template;
  return &dm->substitution_table[n].text;
}

// The list becomes the one that parameter references are looked up in. It belongs to the state
// from here on, until pop_to_template_arg_list takes it off.
void push_template_arg_list(demangling_state *dm, template_arg_list *list) {
  list->next = dm->template_arg_stack;
  dm->template_arg_stack = list;
}

template_arg_list *current_template_arg_list(demangling_state *dm) {
  return dm->template_arg_stack;
}

// Drops every list pushed since LIST was the innermost one.
void pop_to_template_arg_list(demangling_state *dm, template_arg_list *list) {
  while (dm->template_arg_stack && dm->template_arg_stack != list) {
    template_arg_list *top = dm->template_arg_stack;
    dm->template_arg_stack = top->next;
    template_arg_list_delete(dm, top);
  }
}

// ---- state ----------------------------------------------------------------

// Everything a state owns, for a state that is not kept.
void free_state_storage(demangling_state *dm) {
  for (int i = 0; i < dm->substitution_buffers; ++i)
    std::free(dm->substitution_table[i].text.text);
  std::free(dm->substitution_table);
  for (template_arg_list *list = dm->spare_lists; list;) {
    template_arg_list *next = list->next;
    std::free(list);
    list = next;
  }
  for (result_string *rs = dm->spare_strings; rs;) {
    result_string *next = rs->next;
    std::free(rs->string.text);
    std::free(rs);
    rs = next;
  }
  std::free(dm->outer_last_name.text);
}

// Each thread keeps its last state, so that the next name is decoded in the
// buffers and lists the earlier ones grew.
struct kept_state {
  demangling_state dm{};
  kept_state() = default;
  kept_state(const kept_state &) = delete;
  kept_state &operator=(const kept_state &) = delete;
  ~kept_state() { free_state_storage(&dm); }
};
thread_local kept_state kept;

// Readies a state for NAME, which is not copied and must outlive the decoding. The thread's kept
// state is used unless it is busy, as it is while a caller holds the result of
// demangle_v3_with_details; then a zeroed one is allocated. Release either with demangling_delete.
demangling_state *demangling_new(const char *name, int style) {
  demangling_state *dm = &kept.dm;
  if (dm->busy)
    dm = static_cast<demangling_state *>(xcalloc(1, sizeof(demangling_state)));
  dm->busy = true;
  dm->mangled = name;
  dm->cursor = name;
  dm->end = name + std::strlen(name);
  dm->result_stack = nullptr;
  dm->template_arg_stack = nullptr;
  dm->substitution_count = 0;
  // The null tests tell a state that still has its buffers from a new or reset one. Both start out
  // zeroed, so the table and the name buffer are created here on first use.
  if (!dm->substitution_table) {
    dm->substitution_capacity = 10;
    dm->substitution_table =
        static_cast<substitution_def *>(xmalloc(10 * sizeof(substitution_def)));
  }
  if (!dm->outer_last_name.text)
    dyn_string_init(&dm->outer_last_name, 32);
  dyn_string_clear(&dm->outer_last_name);
  dm->last_name = &dm->outer_last_name;
  dm->style = style;
  dm->ctor_kind = 0;
  dm->dtor_kind = 0;
  dm->depth = 0;
  dm->written = 0;
  return dm;
}

// Ends a decoding after success or failure. Strings and lists still on the stacks go to the spare
// lists first, so that they are either kept for the next name or reached by free_state_storage.
void demangling_delete(demangling_state *dm) {
  while (dm->result_stack)
    result_string_delete(dm, result_pop(dm));
  pop_to_template_arg_list(dm, nullptr);
  // What a long decoding grew (many strings, big buffers) is not kept.
  bool keep = dm == &kept.dm && dm->written <= kKeptWritten &&
              dm->substitution_capacity <= kKeptSubstitutions &&
              dm->outer_last_name.capacity <= kKeptCapacity;
  if (keep) {
    dm->busy = false;
    return;
  }
  free_state_storage(dm);
  // The thread's own state is reset to zeros, not freed, so that the next demangling_new builds
  // its buffers again and the thread's exit does not free the old ones a second time. A state from
  // xcalloc is freed itself.
  if (dm == &kept.dm)
    *dm = demangling_state{};
  else
    std::free(dm);
}

// Counts nesting of the recursive productions.
class Nest {
 public:
  explicit Nest(demangling_state *dm) : dm_(dm) { ++dm_->depth; }
  ~Nest() { --dm_->depth; }
  Nest(const Nest &) = delete;
  Nest &operator=(const Nest &) = delete;
  bool too_deep() const { return dm_->depth > kMaxDepth; }

 private:
  demangling_state *dm_;
};

// ---- reading ----------------------------------------------------------------

int peek_char(demangling_state *dm) {
  return dm->cursor < dm->end ? static_cast<unsigned char>(*dm->cursor) : 0;
}

int peek_char_next(demangling_state *dm) {
  return dm->cursor + 1 < dm->end ? static_cast<unsigned char>(dm->cursor[1]) : 0;
}

void advance_char(demangling_state *dm) {
  if (dm->cursor < dm->end)
    ++dm->cursor;
}

bool end_of_name_p(demangling_state *dm) { return dm->cursor >= dm->end; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }

// On a mismatch the cursor stays where it is and the wanted character replaces the '?', which is
// byte 9 of the message. The returned text is that shared buffer, so the next mismatch rewrites
// it.
status_t demangle_char(demangling_state *dm, int c) {
  if (peek_char(dm) == c) {
    advance_char(dm);
    return nullptr;
  }
  expected_message[9] = static_cast<char>(c);
  return expected_message;
}

const char *scope_separator(demangling_state *dm) {
  return dm->style == STYLE_JAVA_OUTPUT ? "." : "::";
}

// Base 36 takes upper case letters only, 'A' being 10 and 'Z' 35. Anything else gives -1, which is
// what ends the loops that read numbers.
int digit_value(int c, int base) {
  int v;
  if (is_digit(c))
    v = c - '0';
  else if (base == 36 && is_upper(c))
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

// Copies an optionally negative number's text into STR; at least one digit.
status_t demangle_number_literally(demangling_state *dm, dyn_string *str, int base,
                                   bool is_signed) {
  if (base != 10 && base != 36)
    return internal_error();
  if (is_signed && peek_char(dm) == 'n') {
    append_byte(str, '-');
    advance_char(dm);
  }
  if (digit_value(peek_char(dm), base) < 0)
    return STATUS_ERROR;
  while (digit_value(peek_char(dm), base) >= 0) {
    append_byte(str, static_cast<char>(peek_char(dm)));
    advance_char(dm);
  }
  return nullptr;
}

// Reads digits up to the first character that is not one and leaves the cursor on it. In base 36
// "10" is 36. VALUE is set only on success.
status_t demangle_number(demangling_state *dm, int *value, int base, bool is_signed) {
  if (base != 10 && base != 36)
    return internal_error();
  bool negative = false;
  if (is_signed && peek_char(dm) == 'n') {
    negative = true;
    advance_char(dm);
  }
  if (digit_value(peek_char(dm), base) < 0)
    return STATUS_ERROR;
  long long v = 0;
  for (int d; (d = digit_value(peek_char(dm), base)) >= 0; advance_char(dm)) {
    v = v * base + d;
    // The test after each digit keeps the running value at INT_MAX or less before the next
    // multiplication, so the long long cannot overflow even in base 36.
    if (v > INT_MAX)
      return STATUS_ERROR;
  }
  *value = static_cast<int>(negative ? -v : v);
  return nullptr;
}

// ---- grammar ----------------------------------------------------------------

status_t demangle_encoding(demangling_state *dm);
status_t demangle_name(demangling_state *dm, int *encode_return_type);
status_t demangle_type(demangling_state *dm);
status_t demangle_template_args(demangling_state *dm);
status_t demangle_expression(demangling_state *dm);
status_t demangle_substitution(demangling_state *dm, bool *template_p);
status_t demangle_local_name(demangling_state *dm, int *encode_return_type);
status_t demangle_array_type(demangling_state *dm, int *ptr_insert_pos);
status_t demangle_bare_function_type(demangling_state *dm, int *return_type_pos);
status_t demangle_literal(demangling_state *dm);

status_t demangle_mangled_name(demangling_state *dm) {
  RETURN_IF_ERROR(demangle_char(dm, '_'));
  RETURN_IF_ERROR(demangle_char(dm, 'Z'));
  return demangle_encoding(dm);
}

// Reads LENGTH bytes into IDENTIFIER, replacing its content, and moves the cursor past them on
// success. As an example, the eight bytes "a__U24_b" become "a$b": the run "a" is copied,
// hexadecimal 24 gives '$', its closing '_' is dropped, and "b" follows.
status_t demangle_identifier(demangling_state *dm, int length, dyn_string *identifier) {
  dyn_string_clear(identifier);
  // LENGTH comes from the name itself, so it is checked against the bytes that are left before a
  // pointer is formed from it.
  if (length > dm->end - dm->cursor)
    return STATUS_END_IDENTIFIER;
  const char *p = dm->cursor;
  const char *stop = p + length;
  while (p < stop) {
    // "__U", hexadecimal digits and '_' stand for the character of that code.
    if (stop - p >= 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      const char *q = p + 3;
      unsigned code = 0;
      int digits = 0;
      while (q < stop && std::isxdigit(static_cast<unsigned char>(*q))) {
        code = code * 16 + static_cast<unsigned>(digit_value(std::toupper(*q), 36));
        if (code > 0xff)
          return STATUS_ERROR;
        ++q;
        ++digits;
      }
      // "__U" without digits after it is ordinary text. It is copied as three bytes in one step,
      // since going on from its first '_' alone could meet an escape in a different place.
      if (digits == 0) {
        append_bytes(identifier, p, 3);
        p += 3;
        continue;
      }
      // An escape must end in '_' inside the identifier. Code 0 is refused because a NUL in the
      // middle would cut short the text that callers read as a C string.
      if (q == stop || *q != '_' || code == 0)
        return STATUS_ERROR;
      append_byte(identifier, static_cast<char>(code));
      p = q + 1;
      continue;
    }
    // Plain characters up to the next possible escape go in one piece.
    const char *run = p + 1;
    while (run < stop && *run != '_')
      ++run;
    append_bytes(identifier, p, static_cast<int>(run - p));
    p = run;
  }
  dm->cursor = stop;
  const char *t = identifier->text;
  if (identifier->length >= 10 && std::memcmp(t, "_GLOBAL_", 8) == 0 &&
      (t[8] == '.' || t[8] == '_' || t[8] == '$') && t[9] == 'N')
    dyn_string_copy_cstr(identifier, "(anonymous namespace)");
  return nullptr;
}

// The name is read into last_name and copied from there to the output, which is how a constructor
// code that follows finds the class name: after "3Foo" the code "C1" writes "Foo" once more.
status_t demangle_source_name(demangling_state *dm) {
  int length;
  RETURN_IF_ERROR(demangle_number(dm, &length, 10, false));
  if (length == 0)
    return STATUS_ZERO_LENGTH;
  RETURN_IF_ERROR(demangle_identifier(dm, length, dm->last_name));
  return result_add_string(dm, dm->last_name);
}

// NUM_ARGS tells demangle_expression how many operands to read after the code. Texts that are
// words begin with a blank so that "operator" and "new" stay apart.
struct operator_code {
  const char code[3];
  const char *text;
  int num_args;
};

// Sorted by code for the binary search.
const operator_code operator_table[] = {
    {"aN", "&=", 2},      {"aS", "=", 2},   {"aa", "&&", 2},        {"ad", "&", 1},
    {"an", "&", 2},       {"cl", "()", 0},  {"cm", ",", 2},         {"co", "~", 1},
    {"dV", "/=", 2},      {"da", " delete[]", 1}, {"de", "*", 1},   {"dl", " delete", 1},
    {"dv", "/", 2},       {"eO", "^=", 2},  {"eo", "^", 2},         {"eq", "==", 2},
    {"ge", ">=", 2},      {"gt", ">", 2},   {"ix", "[]", 2},        {"lS", "<<=", 2},
    {"le", "<=", 2},      {"ls", "<<", 2},  {"lt", "<", 2},         {"mI", "-=", 2},
    {"mL", "*=", 2},      {"mi", "-", 2},   {"ml", "*", 2},         {"mm", "--", 1},
    {"na", " new[]", 1},  {"ne", "!=", 2},  {"ng", "-", 1},         {"nt", "!", 1},
    {"nw", " new", 1},    {"oR", "|=", 2},  {"oo", "||", 2},        {"or", "|", 2},
    {"pL", "+=", 2},      {"pl", "+", 2},   {"pm", "->*", 2},       {"pp", "++", 1},
    {"ps", "+", 1},       {"pt", "->", 2},  {"qu", "?", 3},         {"rM", "%=", 2},
    {"rS", ">>=", 2},     {"rm", "%", 2},   {"rs", ">>", 2},        {"sz", " sizeof", 1},
};

// The order is by byte value, in which upper case comes before lower case: "aN" and "aS" stand
// ahead of "aa". A new row must be put in that order or the search can miss it and its neighbours.
// At the end of the name a character is 0, which matches no row.
const operator_code *find_operator(int c1, int c2) {
  int lo = 0, hi = static_cast<int>(sizeof operator_table / sizeof operator_table[0]) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    const operator_code *op = &operator_table[mid];
    int cmp = c1 != op->code[0] ? c1 - op->code[0] : c2 - op->code[1];
    if (cmp == 0)
      return op;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// SHORT_NAME writes only the operator's text, as expressions show it.
status_t demangle_operator_name(demangling_state *dm, bool short_name, int *num_args) {
  int c1 = peek_char(dm);
  int c2 = peek_char_next(dm);
  if (c1 == 'v' && is_digit(c2)) {
    advance_char(dm);
    advance_char(dm);
    *num_args = c2 - '0';
    if (!short_name)
      RETURN_IF_ERROR(result_add(dm, "operator "));
    return demangle_source_name(dm);
  }
  if (c1 == 'c' && c2 == 'v') {
    advance_char(dm);
    advance_char(dm);
    *num_args = 1;
    // Within an expression a conversion reads as a cast, "(int)", and its one operand follows in
    // parentheses. Outside an expression it is part of a function's name, "operator int".
    if (short_name) {
      RETURN_IF_ERROR(result_add_char(dm, '('));
      RETURN_IF_ERROR(demangle_type(dm));
      return result_add_char(dm, ')');
    }
    RETURN_IF_ERROR(result_add(dm, "operator "));
    return demangle_type(dm);
  }
  const operator_code *op = find_operator(c1, c2);
  if (!op)
    return STATUS_UNKNOWN_OPERATOR;
  advance_char(dm);
  advance_char(dm);
  *num_args = op->num_args;
  if (!short_name)
    RETURN_IF_ERROR(result_add(dm, "operator"));
  return result_add(dm, op->text);
}

// KIND must be 1 to 3, as demangle_ctor_dtor_name stores it; the array is indexed without a check.
const char *ctor_kind_name(int kind) {
  static const char *const names[] = {"in-charge", "not-in-charge", "allocating"};
  return names[kind - 1];
}

const char *dtor_kind_name(int kind) {
  static const char *const names[] = {"in-charge deleting", "in-charge", "not-in-charge"};
  return names[kind - 1];
}

// Writes last_name again, with '~' in front for a destructor, and records the kind. In
// "_ZN3FooD0Ev" the name "Foo" was read first, so "D0" gives "~Foo" and the whole "Foo::~Foo()".
status_t demangle_ctor_dtor_name(demangling_state *dm) {
  int c = peek_char(dm);
  advance_char(dm);
  int d = peek_char(dm);
  int kind;
  if (c == 'C') {
    if (d < '1' || d > '3')
      return STATUS_BAD_CTOR;
    kind = d - '0';
    dm->ctor_kind = kind;
  } else {
    if (d < '0' || d > '2')
      return STATUS_BAD_DTOR;
    // Destructor digits start at 0 and constructor digits at 1. Adding one turns "D0" into kind 1
    // and "D2" into kind 3, which keeps 0 free for "no destructor" and fits the table of names.
    kind = d - '0' + 1;
    dm->dtor_kind = kind;
    RETURN_IF_ERROR(result_add_char(dm, '~'));
  }
  advance_char(dm);
  RETURN_IF_ERROR(result_add_string(dm, dm->last_name));
  if (verbose_switch) {
    RETURN_IF_ERROR(result_add(dm, " ["));
    RETURN_IF_ERROR(result_add(dm, c == 'C' ? ctor_kind_name(kind) : dtor_kind_name(kind)));
    RETURN_IF_ERROR(result_add_char(dm, ']'));
  }
  return nullptr;
}

// SUPPRESS_RETURN_TYPE is set for constructors and conversion operators,
// whose template instances carry no return type.
status_t demangle_unqualified_name(demangling_state *dm, bool *suppress_return_type) {
  int c = peek_char(dm);
  *suppress_return_type = false;
  if (is_digit(c))
    return demangle_source_name(dm);
  if (is_lower(c)) {
    if (c == 'c' && peek_char_next(dm) == 'v')
      *suppress_return_type = true;
    int num_args;
    return demangle_operator_name(dm, false, &num_args);
  }
  if (c == 'C' || c == 'D') {
    if (c == 'C')
      *suppress_return_type = true;
    return demangle_ctor_dtor_name(dm);
  }
  return STATUS_BAD_UNQUALIFIED;
}

// Writes the components of a nested name up to the closing 'E', which is left for the caller.
// ENCODE_RETURN_TYPE follows the last component: set after template arguments, cleared by a plain
// name after them, so "N3FooIiE3barE" ends with it cleared since bar itself is no template.
status_t demangle_prefix(demangling_state *dm, int *encode_return_type) {
  int start = result_caret_pos(dm);
  bool first = true;
  bool suppress_return_type = false;
  *encode_return_type = 0;
  for (;;) {
    if (end_of_name_p(dm))
      return STATUS_UNEXPECTED_END_COMPOUND;
    int c = peek_char(dm);
    // The 'E' counts as the end only after at least one component; an empty "NE" falls through to
    // the error below.
    if (c == 'E' && !first)
      return nullptr;
    bool is_substitution = false;
    bool template_component = false;
    if (is_digit(c) || is_lower(c) || c == 'C' || c == 'D' || c == 'S') {
      if (!first)
        RETURN_IF_ERROR(result_add(dm, scope_separator(dm)));
      if (c == 'S') {
        bool template_p = false;
        RETURN_IF_ERROR(demangle_substitution(dm, &template_p));
        is_substitution = true;
        *encode_return_type = template_p;
        suppress_return_type = false;
      } else {
        RETURN_IF_ERROR(demangle_unqualified_name(dm, &suppress_return_type));
        *encode_return_type = 0;
      }
    } else if (c == 'Z') {
      RETURN_IF_ERROR(demangle_local_name(dm, encode_return_type));
      suppress_return_type = false;
    } else if (c == 'I' && !first) {
      RETURN_IF_ERROR(demangle_template_args(dm));
      // Arguments of a constructor or conversion operator template do not announce a return type.
      // The flag was set by the name just ahead of these arguments and is still in force here.
      template_component = !suppress_return_type;
      *encode_return_type = template_component;
    } else {
      return STATUS_BAD_COMPOUND;
    }
    first = false;
    // Each prefix is a candidate except the whole name, which demangle_type records if it is a
    // type. In "N3Foo3BarE" this adds "Foo" as S_, and demangle_type then adds "Foo::Bar" as S0_.
    // A component that came from a substitution is not recorded a second time.
    if (!is_substitution && peek_char(dm) != 'E')
      RETURN_IF_ERROR(substitution_add(dm, start, template_component));
  }
}

// Writes the qualifiers in the order they are mangled, one blank between them: "VK" gives
// "volatile const". With none present it writes nothing and succeeds.
status_t demangle_CV_qualifiers(demangling_state *dm) {
  bool any = false;
  for (;;) {
    const char *word;
    switch (peek_char(dm)) {
      case 'r': word = "restrict"; break;
      case 'V': word = "volatile"; break;
      case 'K': word = "const"; break;
      default: return nullptr;
    }
    advance_char(dm);
    if (any)
      RETURN_IF_ERROR(result_add_char(dm, ' '));
    RETURN_IF_ERROR(result_add(dm, word));
    any = true;
  }
}

bool is_cv_qualifier(int c) { return c == 'r' || c == 'V' || c == 'K'; }

status_t demangle_nested_name(demangling_state *dm, int *encode_return_type) {
  RETURN_IF_ERROR(demangle_char(dm, 'N'));
  if (is_cv_qualifier(peek_char(dm))) {
    // The qualifiers of a member function print after its parameters, so
    // they go at the end now and everything else is written in front of them.
    RETURN_IF_ERROR(result_push(dm));
    status_t status = demangle_CV_qualifiers(dm);
    Popped quals(dm, result_pop(dm));
    RETURN_IF_ERROR(status);
    RETURN_IF_ERROR(result_add_char(dm, ' '));
    RETURN_IF_ERROR(result_add_n(dm, quals.text(), quals.length()));
    // The step back covers the blank and the qualifiers. For "_ZNK3Foo3barEv" the string holds "
    // const" and the offset becomes -6; "Foo::bar" and then "()" go in front of it, giving
    // "Foo::bar() const". demangle_encoding puts the offset back afterwards.
    RETURN_IF_ERROR(result_shift_caret(dm, -(quals.length() + 1)));
  }
  RETURN_IF_ERROR(demangle_prefix(dm, encode_return_type));
  return demangle_char(dm, 'E');
}

// Chooses the form of name by its first letter. The finished name is not recorded as a candidate
// here, because a function's name is not one; demangle_type does it when the name is a type.
status_t demangle_name(demangling_state *dm, int *encode_return_type) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  int start = result_caret_pos(dm);
  *encode_return_type = 0;
  bool suppress_return_type = false;
  switch (peek_char(dm)) {
    case 'N':
      return demangle_nested_name(dm, encode_return_type);
    case 'Z':
      return demangle_local_name(dm, encode_return_type);
    case 'S':
      if (peek_char_next(dm) == 't') {
        advance_char(dm);
        advance_char(dm);
        RETURN_IF_ERROR(result_add(dm, "std::"));
        RETURN_IF_ERROR(demangle_unqualified_name(dm, &suppress_return_type));
        if (peek_char(dm) == 'I') {
          // The template's name without arguments is a candidate of its own and must be recorded
          // before the arguments, whose types take the numbers after it.
          RETURN_IF_ERROR(substitution_add(dm, start, false));
          RETURN_IF_ERROR(demangle_template_args(dm));
          *encode_return_type = !suppress_return_type;
        }
        return nullptr;
      } else {
        bool template_p = false;
        RETURN_IF_ERROR(demangle_substitution(dm, &template_p));
        // The name ahead of these arguments came from a substitution, so unlike the other two
        // branches this one does not record it again.
        if (peek_char(dm) == 'I') {
          RETURN_IF_ERROR(demangle_template_args(dm));
          *encode_return_type = 1;
        }
        return nullptr;
      }
    default:
      RETURN_IF_ERROR(demangle_unqualified_name(dm, &suppress_return_type));
      if (peek_char(dm) == 'I') {
        RETURN_IF_ERROR(substitution_add(dm, start, false));
        RETURN_IF_ERROR(demangle_template_args(dm));
        *encode_return_type = !suppress_return_type;
      }
      return nullptr;
  }
}

// The offset is parsed even when it is not printed, since the cursor has to get past it. "n8"
// reads as -8 and prints as " [nv:-8]" in verbose mode.
status_t demangle_nv_offset(demangling_state *dm) {
  int offset;
  RETURN_IF_ERROR(demangle_number(dm, &offset, 10, true));
  if (!verbose_switch)
    return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, " [nv:%d]", offset);
  return result_add(dm, text);
}

status_t demangle_v_offset(demangling_state *dm) {
  int offset, vcall_offset;
  RETURN_IF_ERROR(demangle_number(dm, &offset, 10, true));
  RETURN_IF_ERROR(demangle_char(dm, '_'));
  RETURN_IF_ERROR(demangle_number(dm, &vcall_offset, 10, true));
  if (!verbose_switch)
    return nullptr;
  char text[48];
  std::snprintf(text, sizeof text, " [v:%d,%d]", offset, vcall_offset);
  return result_add(dm, text);
}

// Reads one offset with its leading letter and its closing '_'. For "hn8_" the letter 'h' selects
// the non-virtual form, "n8" is the number and the '_' is taken at the end.
status_t demangle_call_offset(demangling_state *dm) {
  switch (peek_char(dm)) {
    case 'h':
      advance_char(dm);
      RETURN_IF_ERROR(demangle_nv_offset(dm));
      break;
    case 'v':
      advance_char(dm);
      RETURN_IF_ERROR(demangle_v_offset(dm));
      break;
    default:
      return STATUS_BAD_CALL_OFFSET;
  }
  return demangle_char(dm, '_');
}

// Reads the names that begin with 'G' or 'T', which stand for generated objects and thunks. The
// first letter is consumed at once, while the second is only looked at, since for 'h' and 'v' it
// must stay for demangle_call_offset.
status_t demangle_special_name(demangling_state *dm) {
  int c = peek_char(dm);
  advance_char(dm);
  int d = peek_char(dm);
  int unused;
  if (c == 'G') {
    const char *lead;
    if (d == 'V')
      lead = "guard variable for ";
    else if (d == 'R')
      lead = "reference temporary for ";
    else
      return STATUS_BAD_SPECIAL;
    advance_char(dm);
    RETURN_IF_ERROR(result_add(dm, lead));
    return demangle_name(dm, &unused);
  }
  const char *lead = nullptr;
  switch (d) {
    case 'V': lead = "vtable for "; break;
    case 'T': lead = "VTT for "; break;
    case 'I': lead = "typeinfo for "; break;
    case 'F': lead = "typeinfo fn for "; break;
    case 'S': lead = "typeinfo name for "; break;
    case 'J': lead = "java Class for "; break;
    default: break;
  }
  if (lead) {
    advance_char(dm);
    RETURN_IF_ERROR(result_add(dm, lead));
    return demangle_type(dm);
  }
  switch (d) {
    case 'h':
    case 'v':
    case 'c': {
      // Th and Tv are one call offset whose letter is the code itself.
      int offsets = 1;
      // The letter 'c' is only a marker and is passed over; two complete call offsets follow it,
      // each with a letter of its own.
      if (d == 'c') {
        advance_char(dm);
        offsets = 2;
      }
      RETURN_IF_ERROR(result_add(dm, d == 'h'   ? "non-virtual thunk"
                                     : d == 'v' ? "virtual thunk"
                                                : "covariant return thunk"));
      for (int i = 0; i < offsets; ++i)
        RETURN_IF_ERROR(demangle_call_offset(dm));
      RETURN_IF_ERROR(result_add(dm, " to "));
      return demangle_encoding(dm);
    }
    case 'C': {
      advance_char(dm);
      RETURN_IF_ERROR(result_add(dm, "construction vtable for "));
      // The type that comes first in the mangled name is printed last, so it waits in a string of
      // its own: "_ZTC1D8_1B" gives "construction vtable for B-in-D". It is still decoded first,
      // which keeps the substitution numbers right.
      RETURN_IF_ERROR(result_push(dm));
      status_t status = demangle_type(dm);
      Popped derived(dm, result_pop(dm));
      RETURN_IF_ERROR(status);
      int offset;
      RETURN_IF_ERROR(demangle_number(dm, &offset, 10, false));
      RETURN_IF_ERROR(demangle_char(dm, '_'));
      RETURN_IF_ERROR(demangle_type(dm));
      RETURN_IF_ERROR(result_add(dm, "-in-"));
      RETURN_IF_ERROR(result_add_n(dm, derived.text(), derived.length()));
      if (verbose_switch) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " %d", offset);
        RETURN_IF_ERROR(result_add(dm, buf));
      }
      return nullptr;
    }
    default:
      return STATUS_BAD_SPECIAL;
  }
}

// Reads a name and, unless the name ends there or at an 'E', the parameter types of a function. A
// variable has no types after its name and prints as the name alone. The routine also runs for
// encodings inside others, so it leaves the template argument stack and the insertion point as it
// found them.
status_t demangle_encoding(demangling_state *dm) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  template_arg_list *saved_args = current_template_arg_list(dm);
  int saved_offset = dm->result_stack->insert_offset;
  result_string *top = dm->result_stack;
  int start = result_caret_pos(dm);
  status_t status;
  int c = peek_char(dm);
  if (c == 'G' || c == 'T') {
    status = demangle_special_name(dm);
  } else {
    int encode_return_type = 0;
    status = demangle_name(dm, &encode_return_type);
    // In "_Z1fIiEvT_" the name "f<int>" asks for a return type, so "void" is put in at START,
    // ahead of the name, and T_ is looked up in the list that name left on the stack: "void
    // f<int>(int)". For a name that asks for none, the first type is already a parameter.
    if (!status && !end_of_name_p(dm) && peek_char(dm) != 'E')
      status = demangle_bare_function_type(dm, encode_return_type ? &start : nullptr);
  }
  // The lists pushed by the name had to last until the parameter types were read, because those
  // refer to them. After that they would hide the arguments of the enclosing template.
  pop_to_template_arg_list(dm, saved_args);
  // Qualifiers of a member function were written ahead of the insertion
  // point; whatever follows the encoding goes after them.
  if (dm->result_stack == top)
    top->insert_offset = saved_offset;
  return status;
}

status_t demangle_builtin_type(demangling_state *dm) {
  int c = peek_char(dm);
  if (!is_lower(c))
    return STATUS_NON_ALPHA_BUILTIN;
  if (c == 'u') {
    advance_char(dm);
    return demangle_source_name(dm);
  }
  static const char *const cxx_names[26] = {
      "signed char", "bool", "char", "double", "long double", "float", "__float128",
      "unsigned char", "int", "unsigned", nullptr, "long", "unsigned long", "__int128",
      "unsigned __int128", nullptr, nullptr, nullptr, "short", "unsigned short", nullptr,
      "void", "wchar_t", "long long", "unsigned long long", "..."};
  // One entry for each letter from 'a' to 'z', so the index stays in range once is_lower has
  // passed. Null entries are letters with no type here; 'u' is handled above and so needs none.
  const char *name = cxx_names[c - 'a'];
  if (dm->style == STYLE_JAVA_OUTPUT) {
    switch (c) {
      case 'b': name = "boolean"; break;
      case 'c': name = "byte"; break;
      case 'w': name = "char"; break;
      case 'x': name = "long"; break;
      default: break;
    }
  }
  if (!name)
    return STATUS_BAD_BUILTIN;
  advance_char(dm);
  return result_add(dm, name);
}

// "T_" is the first argument of the innermost list and "T0_" the second, so a number in the name
// is one less than the index. The text is copied as it was decoded.
status_t demangle_template_param(demangling_state *dm) {
  RETURN_IF_ERROR(demangle_char(dm, 'T'));
  int n = 0;
  if (peek_char(dm) != '_') {
    RETURN_IF_ERROR(demangle_number(dm, &n, 10, false));
    // INT_MAX is refused so that the increment below cannot overflow.
    if (n == INT_MAX)
      return STATUS_PARAM_BOUNDS;
    ++n;
  }
  RETURN_IF_ERROR(demangle_char(dm, '_'));
  template_arg_list *list = current_template_arg_list(dm);
  if (!list)
    return STATUS_PARAM_OUTSIDE;
  result_string *arg = list->first_argument;
  for (int i = 0; arg && i < n; ++i)
    arg = arg->next;
  if (!arg)
    return STATUS_PARAM_BOUNDS;
  return result_add_string(dm, &arg->string);
}

status_t demangle_class_enum_type(demangling_state *dm) {
  int unused;
  return demangle_name(dm, &unused);
}

status_t demangle_function_type(demangling_state *dm, int *return_type_pos) {
  RETURN_IF_ERROR(demangle_char(dm, 'F'));
  if (peek_char(dm) == 'Y') {
    advance_char(dm);
    if (verbose_switch)
      RETURN_IF_ERROR(result_add(dm, " [extern \"C\"] "));
  }
  RETURN_IF_ERROR(demangle_bare_function_type(dm, return_type_pos));
  return demangle_char(dm, 'E');
}

// Writes "()" and the function type after it; *INSERT_POS ends up inside the
// parentheses, where a pointer or member declarator belongs.
status_t function_declarator(demangling_state *dm, int *insert_pos) {
  int fpos = result_caret_pos(dm);
  RETURN_IF_ERROR(result_add(dm, "()"));
  RETURN_IF_ERROR(demangle_function_type(dm, &fpos));
  *insert_pos = fpos + 1;
  return nullptr;
}

// Reads a pointer, reference or member pointer from the outside in and writes it from the inside
// out: the target is decoded first and leaves INSERT_POS where the next declarator goes. All
// levels share SUBSTITUTION_START, so for "PPc" the candidates are "char*" and then "char**".
status_t demangle_type_ptr(demangling_state *dm, int *insert_pos, int substitution_start) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  int c = peek_char(dm);
  switch (c) {
    case 'P':
    case 'R':
      advance_char(dm);
      RETURN_IF_ERROR(demangle_type_ptr(dm, insert_pos, substitution_start));
      // In the Java style a pointer prints nothing, but the candidate at the end is still
      // recorded, since the numbering comes from the mangled name and not from the output.
      if (c == 'R' || dm->style != STYLE_JAVA_OUTPUT) {
        RETURN_IF_ERROR(result_insert_n(dm, *insert_pos, c == 'P' ? "*" : "&", 1));
        ++*insert_pos;
      }
      break;
    case 'M': {
      advance_char(dm);
      RETURN_IF_ERROR(result_push(dm));
      status_t status = demangle_type(dm);
      Popped class_type(dm, result_pop(dm));
      RETURN_IF_ERROR(status);
      // A member function's own qualifiers print after its parameters.
      const char *after = dm->cursor;
      while (after < dm->end && is_cv_qualifier(*after))
        ++after;
      Popped quals_holder(dm, result_string_new(dm));
      dyn_string &quals = quals_holder.rs->string;
      // Only qualifiers with an 'F' right after them belong to the member function. In "M1AKi"
      // they are part of the member's type, so they are left for demangle_type and the result is
      // "int const A::*".
      if (after != dm->cursor && after < dm->end && *after == 'F') {
        RETURN_IF_ERROR(result_push(dm));
        status = demangle_CV_qualifiers(dm);
        Popped q(dm, result_pop(dm));
        if (!status) {
          append_byte(&quals, ' ');
          append_bytes(&quals, q.text(), q.length());
        }
      }
      if (!status) {
        // The member's function or array type is a candidate of its own,
        // as it would be under a pointer.
        if (peek_char(dm) == 'F') {
          status = function_declarator(dm, insert_pos);
          if (!status)
            status = result_add_string(dm, &quals);
          if (!status)
            status = substitution_add(dm, substitution_start, false);
        } else if (peek_char(dm) == 'A') {
          status = demangle_array_type(dm, insert_pos);
          if (!status)
            status = substitution_add(dm, substitution_start, false);
        } else {
          status = demangle_type(dm);
          if (!status && result_previous_char(dm) != ' ')
            status = result_add_char(dm, ' ');
          *insert_pos = result_caret_pos(dm);
        }
      }
      RETURN_IF_ERROR(status);
      // The class was decoded before the member type, as it stands in the name, but prints inside
      // the declarator: "M1AFivE" has "int ()()" with position 5 and becomes "int (A::*)()". The
      // position then moves past "::*" for a declarator further out.
      RETURN_IF_ERROR(result_insert_n(dm, *insert_pos, class_type.text(), class_type.length()));
      *insert_pos += class_type.length();
      RETURN_IF_ERROR(result_insert(dm, *insert_pos, "::*"));
      *insert_pos += 3;
      break;
    }
    case 'F':
      RETURN_IF_ERROR(function_declarator(dm, insert_pos));
      break;
    case 'A':
      RETURN_IF_ERROR(demangle_array_type(dm, insert_pos));
      break;
    default:
      // demangle_type has already recorded this type if it counts as a candidate, hence the direct
      // return past the substitution_add below; recording it twice would shift the later numbers.
      RETURN_IF_ERROR(demangle_type(dm));
      *insert_pos = result_caret_pos(dm);
      return nullptr;
  }
  return substitution_add(dm, substitution_start, false);
}

// Reads one type and records it as a candidate unless it is builtin, a bare substitution, or was
// recorded further down. Template argument lists pushed on the way are dropped at the end, so a
// parameter type with arguments of its own, such as "1AIcE", does not change what T_ means in the
// next parameter.
status_t demangle_type(demangling_state *dm) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  int start = result_caret_pos(dm);
  template_arg_list *saved_args = current_template_arg_list(dm);
  const char *type_begin = dm->cursor;
  bool is_candidate = true;
  status_t status = nullptr;
  int c = peek_char(dm);
  if (is_digit(c) || c == 'N' || c == 'Z') {
    status = demangle_class_enum_type(dm);
  } else if (is_cv_qualifier(c)) {
    // Qualifiers come first in the name and print after the type: "Kc" gives "char const". For
    // "K3Foo" the inner call records "Foo" first and this one then records "Foo const".
    RETURN_IF_ERROR(result_push(dm));
    status = demangle_CV_qualifiers(dm);
    Popped quals(dm, result_pop(dm));
    RETURN_IF_ERROR(status);
    status = demangle_type(dm);
    if (!status)
      status = result_add_char(dm, ' ');
    if (!status)
      status = result_add_n(dm, quals.text(), quals.length());
  } else if (is_lower(c)) {
    status = demangle_builtin_type(dm);
    is_candidate = false;
  } else {
    switch (c) {
      case 'A':
        status = demangle_array_type(dm, nullptr);
        break;
      case 'C':
      case 'G':
        advance_char(dm);
        status = result_add(dm, c == 'C' ? "complex " : "imaginary ");
        if (!status)
          status = demangle_type(dm);
        break;
      case 'F':
        return STATUS_BARE_FUNCTION;
      case 'P':
      case 'R':
      case 'M': {
        int insert_pos;
        status = demangle_type_ptr(dm, &insert_pos, start);
        // demangle_type_ptr records each level itself, the outermost included.
        is_candidate = false;
        break;
      }
      case 'S': {
        int next = peek_char_next(dm);
        // A numbered reference alone is already in the table. With template arguments after it the
        // combination is a new type and is recorded below.
        if (next == '_' || is_digit(next) || is_upper(next)) {
          bool template_p;
          status = demangle_substitution(dm, &template_p);
          if (!status && peek_char(dm) == 'I')
            status = demangle_template_args(dm);
          else
            is_candidate = false;
        } else {
          status = demangle_class_enum_type(dm);
          // Two characters consumed means a standard abbreviation alone, such as "Ss", which has
          // no number. "SaIcE" and "St3foo" go further and are recorded.
          if (dm->cursor - type_begin == 2)
            is_candidate = false;
        }
        break;
      }
      case 'T':
        status = demangle_template_param(dm);
        if (!status && peek_char(dm) == 'I') {
          // A parameter that is itself a template is recorded before its arguments, and the
          // instance with them after that, so this path adds two candidates.
          status = substitution_add(dm, start, false);
          if (!status)
            status = demangle_template_args(dm);
        }
        break;
      case 'U': {
        advance_char(dm);
        RETURN_IF_ERROR(result_push(dm));
        status = demangle_source_name(dm);
        Popped vendor(dm, result_pop(dm));
        RETURN_IF_ERROR(status);
        status = result_add_n(dm, vendor.text(), vendor.length());
        if (!status)
          status = result_add_char(dm, ' ');
        if (!status)
          status = demangle_type(dm);
        break;
      }
      default:
        return STATUS_BAD_TYPE;
    }
  }
  if (!status && is_candidate)
    status = substitution_add(dm, start, false);
  pop_to_template_arg_list(dm, saved_args);
  return status;
}

// Writes the element type and the dimensions.  An array of arrays prints
// its dimensions in declaration order, int[5][6], so each dimension goes in
// front of those of its element; *DIMS_POS is where that is.
status_t array_dimensions(demangling_state *dm, int *dims_pos) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  RETURN_IF_ERROR(demangle_char(dm, 'A'));
  RETURN_IF_ERROR(result_push(dm));
  status_t status = nullptr;
  int c = peek_char(dm);
  // The digits are written directly to the pushed string, past result_insert_n, so they are
  // charged separately afterwards. An empty dimension, "A_", leaves the string empty and prints as
  // "[]".
  if (is_digit(c)) {
    status = demangle_number_literally(dm, result_top(dm), 10, false);
    if (!status)
      status = charge(dm, result_top(dm)->length);
  } else if (c != '_') {
    status = demangle_expression(dm);
  }
  Popped dimension(dm, result_pop(dm));
  RETURN_IF_ERROR(status);
  RETURN_IF_ERROR(demangle_char(dm, '_'));
  int start = result_caret_pos(dm);
  int element_end;
  if (peek_char(dm) == 'A') {
    RETURN_IF_ERROR(array_dimensions(dm, &element_end));
    RETURN_IF_ERROR(substitution_add(dm, start, false));
  } else {
    RETURN_IF_ERROR(demangle_type(dm));
    element_end = result_caret_pos(dm);
  }
  RETURN_IF_ERROR(result_insert_n(dm, element_end, "[", 1));
  RETURN_IF_ERROR(result_insert_n(dm, element_end + 1, dimension.text(), dimension.length()));
  RETURN_IF_ERROR(result_insert_n(dm, element_end + 1 + dimension.length(), "]", 1));
  *dims_pos = element_end;
  return nullptr;
}

// With PTR_INSERT_POS given, a place for a declarator is opened ahead of the dimensions: "int[5]"
// becomes "int () [5]" with the position at 5, inside the parentheses, so that '*' makes "int (*)
// [5]". NULL is for an array that nothing points to.
status_t demangle_array_type(demangling_state *dm, int *ptr_insert_pos) {
  int dims_pos;
  RETURN_IF_ERROR(array_dimensions(dm, &dims_pos));
  if (ptr_insert_pos) {
    RETURN_IF_ERROR(result_insert(dm, dims_pos, " () "));
    *ptr_insert_pos = dims_pos + 2;
  }
  return nullptr;
}

// Reads the types up to an 'E' or the end of the name, leaving the 'E' for the caller.
// RETURN_TYPE_POS is null when the first type is a parameter; otherwise it says where the return
// type goes and ends up just after that type and its blank.
status_t demangle_bare_function_type(demangling_state *dm, int *return_type_pos) {
  if (return_type_pos) {
    if (end_of_name_p(dm) || peek_char(dm) == 'E')
      return STATUS_NO_RETURN_TYPE;
    RETURN_IF_ERROR(result_push(dm));
    status_t status = demangle_type(dm);
    Popped return_type(dm, result_pop(dm));
    RETURN_IF_ERROR(status);
    RETURN_IF_ERROR(
        result_insert_n(dm, *return_type_pos, return_type.text(), return_type.length()));
    *return_type_pos += return_type.length();
    RETURN_IF_ERROR(result_insert_n(dm, *return_type_pos, " ", 1));
    *return_type_pos += 1;
  }
  RETURN_IF_ERROR(result_add_char(dm, '('));
  int parameters = 0;
  int printed = 0;
  while (!end_of_name_p(dm) && peek_char(dm) != 'E') {
    ++parameters;
    // A 'v' counts as a parameter but prints nothing, so "v" gives "()". A list without even that
    // is an error, which is why parameters and printed ones are counted separately.
    if (peek_char(dm) == 'v') {
      advance_char(dm);
      continue;
    }
    if (printed++)
      RETURN_IF_ERROR(result_add(dm, ", "));
    RETURN_IF_ERROR(demangle_type(dm));
  }
  if (parameters == 0)
    return STATUS_NO_PARAMETER;
  return result_add_char(dm, ')');
}

// Reads one argument: a literal or an external name after 'L', an expression after 'X', or else a
// type. The first two have an 'E' of their own, apart from the one that ends the whole list.
status_t demangle_template_arg(demangling_state *dm) {
  switch (peek_char(dm)) {
    case 'L':
      advance_char(dm);
      if (peek_char(dm) == 'Z') {
        advance_char(dm);
        RETURN_IF_ERROR(demangle_encoding(dm));
      } else if (peek_char(dm) == '_' && peek_char_next(dm) == 'Z') {
        advance_char(dm);
        advance_char(dm);
        RETURN_IF_ERROR(demangle_encoding(dm));
      } else {
        RETURN_IF_ERROR(demangle_literal(dm));
      }
      return demangle_char(dm, 'E');
    case 'X':
      advance_char(dm);
      RETURN_IF_ERROR(demangle_expression(dm));
      return demangle_char(dm, 'E');
    default:
      return demangle_type(dm);
  }
}

// Each argument is decoded in a string of its own, which goes into the list and is also copied to
// the output. The list is pushed only once it is complete, so a T_ inside the arguments still
// refers to the enclosing template. On success it stays on the stack for the encoding or type
// around it to drop.
status_t demangle_template_args(demangling_state *dm) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  RETURN_IF_ERROR(demangle_char(dm, 'I'));
  // Names read inside the arguments must not become the constructor name of
  // the class these arguments belong to.
  dyn_string *saved_last_name = dm->last_name;
  Popped inner_name(dm, result_string_new(dm));
  dm->last_name = &inner_name.rs->string;
  template_arg_list *list = template_arg_list_new(dm);
  status_t status = result_add_separated_char(dm, '<');
  bool first = true;
  while (!status) {
    if (!first)
      status = result_add(dm, ", ");
    first = false;
    if (!status)
      status = result_push(dm);
    if (status)
      break;
    status = demangle_template_arg(dm);
    // The string is popped and linked into the list before the status is looked at, so that a
    // failed argument is handed back together with the list.
    result_string *arg = result_pop(dm);
    if (list->last_argument)
      list->last_argument->next = arg;
    else
      list->first_argument = arg;
    list->last_argument = arg;
    if (!status)
      status = result_add_string(dm, &arg->string);
    if (status || peek_char(dm) == 'E' || end_of_name_p(dm))
      break;
  }
  if (!status)
    status = demangle_char(dm, 'E');
  if (!status)
    status = result_add_separated_char(dm, '>');
  // Restored on both paths, since inner_name goes back to the spare strings when the routine
  // returns. In "_ZN3FooIiEC1Ev" the constructor thus still finds "Foo".
  dm->last_name = saved_last_name;
  if (status) {
    template_arg_list_delete(dm, list);
    return status;
  }
  push_template_arg_list(dm, list);
  return nullptr;
}

// Writes common types without a cast: "b1" is "true", "in3" is "-3" and "l5" is "5l". Other types,
// and all of them in verbose mode, show the type first, so "x5" gives "(long long)5".
status_t demangle_literal(demangling_state *dm) {
  int c = peek_char(dm);
  if (!verbose_switch && is_lower(c)) {
    if (c == 'b') {
      advance_char(dm);
      int v = peek_char(dm);
      if (v != '0' && v != '1')
        return STATUS_BAD_BOOL;
      advance_char(dm);
      return result_add(dm, v == '1' ? "true" : "false");
    }
    bool integer_class = std::strchr("achijstw", c) != nullptr;
    bool long_class = c == 'l' || c == 'm';
    if (integer_class || long_class) {
      advance_char(dm);
      Popped value(dm, result_string_new(dm));
      status_t status = demangle_number_literally(dm, &value.rs->string, 10, true);
      if (!status)
        status = result_add_string(dm, &value.rs->string);
      if (!status && long_class)
        status = result_add_char(dm, 'l');
      return status;
    }
  }
  RETURN_IF_ERROR(result_add_char(dm, '('));
  RETURN_IF_ERROR(demangle_type(dm));
  RETURN_IF_ERROR(result_add_char(dm, ')'));
  Popped value(dm, result_string_new(dm));
  status_t status = demangle_number_literally(dm, &value.rs->string, 10, true);
  if (!status)
    status = result_add_string(dm, &value.rs->string);
  return status;
}

// The leaves of an expression: a template parameter, an external name or a literal. The name is
// accepted both with and without the '_' ahead of its 'Z', as in demangle_template_arg.
status_t demangle_expr_primary(demangling_state *dm) {
  if (peek_char(dm) == 'T')
    return demangle_template_param(dm);
  RETURN_IF_ERROR(demangle_char(dm, 'L'));
  if (peek_char(dm) == '_' && peek_char_next(dm) == 'Z') {
    advance_char(dm);
    advance_char(dm);
    RETURN_IF_ERROR(demangle_encoding(dm));
  } else if (peek_char(dm) == 'Z') {
    advance_char(dm);
    RETURN_IF_ERROR(demangle_encoding(dm));
  } else {
    RETURN_IF_ERROR(demangle_literal(dm));
  }
  return demangle_char(dm, 'E');
}

status_t demangle_scope_expression(demangling_state *dm) {
  RETURN_IF_ERROR(demangle_char(dm, 's'));
  RETURN_IF_ERROR(demangle_char(dm, 'r'));
  RETURN_IF_ERROR(demangle_type(dm));
  RETURN_IF_ERROR(result_add(dm, "::"));
  return demangle_encoding(dm);
}

// Operands are put in parentheses whatever they are, so the output needs no knowledge of operator
// precedence.
status_t parenthesized_expression(demangling_state *dm) {
  RETURN_IF_ERROR(result_add_char(dm, '('));
  RETURN_IF_ERROR(demangle_expression(dm));
  return result_add_char(dm, ')');
}

status_t demangle_expression(demangling_state *dm) {
  Nest nest(dm);
  if (nest.too_deep())
    return STATUS_ERROR;
  int c = peek_char(dm);
  if (c == 'L' || c == 'T')
    return demangle_expr_primary(dm);
  if (c == 's' && peek_char_next(dm) == 'r')
    return demangle_scope_expression(dm);
  if (c == 's' && peek_char_next(dm) == 't') {
    advance_char(dm);
    advance_char(dm);
    RETURN_IF_ERROR(result_add(dm, " sizeof("));
    RETURN_IF_ERROR(demangle_type(dm));
    return result_add_char(dm, ')');
  }
  // The operator is mangled ahead of its operands but prints between them, so its text waits
  // aside. "plLi1ELi2E" becomes "(1)+(2)", a single operand follows its operator, and three print
  // as "(a)?(b):(c)".
  RETURN_IF_ERROR(result_push(dm));
  int num_args = 0;
  status_t status = demangle_operator_name(dm, true, &num_args);
  Popped op(dm, result_pop(dm));
  RETURN_IF_ERROR(status);
  if (num_args >= 2)
    RETURN_IF_ERROR(parenthesized_expression(dm));
  RETURN_IF_ERROR(result_add_n(dm, op.text(), op.length()));
  if (num_args >= 1)
    RETURN_IF_ERROR(parenthesized_expression(dm));
  if (num_args >= 3) {
    RETURN_IF_ERROR(result_add_char(dm, ':'));
    RETURN_IF_ERROR(parenthesized_expression(dm));
  }
  return nullptr;
}

// The abbreviations with a letter. LAST_NAME is what a constructor of the type is called, so
// "_ZNSsC1Ev" gives "std::string::string()". Rows with a null VERBOSE_TEXT use the short form in
// both modes, so their VERBOSE_LAST_NAME is not read.
struct standard_substitution {
  char code;
  const char *text;
  const char *verbose_text;
  const char *last_name;
  const char *verbose_last_name;
  bool is_template;
};

const standard_substitution standard_substitutions[] = {
    {'a', "std::allocator", nullptr, "allocator", nullptr, true},
    {'b', "std::basic_string", nullptr, "basic_string", nullptr, true},
    {'s', "std::string", "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "string", "basic_string", false},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >", "istream",
     "basic_istream", false},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >", "ostream",
     "basic_ostream", false},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >", "iostream",
     "basic_iostream", false},
};

// Numbers are base 36 and one less than the table index: "S_" is entry 0, "S0_" entry 1, "SZ_"
// entry 36 and "S10_" entry 37. TEMPLATE_P tells the caller whether the text stands for a
// template.
status_t demangle_substitution(demangling_state *dm, bool *template_p) {
  RETURN_IF_ERROR(demangle_char(dm, 'S'));
  *template_p = false;
  int c = peek_char(dm);
  if (c == '_' || is_digit(c) || is_upper(c)) {
    int n = 0;
    if (c != '_') {
      RETURN_IF_ERROR(demangle_number(dm, &n, 36, false));
      if (n == INT_MAX)
        return STATUS_SUBSTITUTION_RANGE;
      ++n;
    }
    RETURN_IF_ERROR(demangle_char(dm, '_'));
    const dyn_string *text = substitution_get(dm, n, template_p);
    if (!text)
      return STATUS_SUBSTITUTION_RANGE;
    return result_add_string(dm, text);
  }
  // Writes "std" without a separator because demangle_prefix adds one ahead of the next component.
  // demangle_name treats "St" itself and writes "std::" there.
  if (c == 't') {
    advance_char(dm);
    return result_add(dm, "std");
  }
  for (const standard_substitution &sub : standard_substitutions) {
    if (sub.code != c)
      continue;
    advance_char(dm);
    bool long_form = verbose_switch && sub.verbose_text;
    RETURN_IF_ERROR(result_add(dm, long_form ? sub.verbose_text : sub.text));
    dyn_string_copy_cstr(dm->last_name, long_form ? sub.verbose_last_name : sub.last_name);
    *template_p = sub.is_template;
    return nullptr;
  }
  return STATUS_BAD_SUBSTITUTION;
}

// The discriminator tells apart equal names in one function. "_0" is the second of them and prints
// as " [#1]" in verbose mode. SUPPRESS_FIRST leaves the first one, which has no number, unmarked.
status_t demangle_discriminator(demangling_state *dm, bool suppress_first) {
  if (peek_char(dm) == '_') {
    advance_char(dm);
    if (!is_digit(peek_char(dm)))
      return STATUS_ERROR;
    int n;
    RETURN_IF_ERROR(demangle_number(dm, &n, 10, false));
    if (verbose_switch) {
      char buf[24];
      // The addition is done in long long, as the number may be INT_MAX.
      std::snprintf(buf, sizeof buf, " [#%lld]", static_cast<long long>(n) + 1);
      RETURN_IF_ERROR(result_add(dm, buf));
    }
  } else if (!suppress_first && verbose_switch) {
    RETURN_IF_ERROR(result_add(dm, " [#0]"));
  }
  return nullptr;
}

// Writes the enclosing function and then what is inside it: "Z1fvE1x" gives "f()::x". The
// parameter list of the inner encoding stops at the 'E', which is checked here.
status_t demangle_local_name(demangling_state *dm, int *encode_return_type) {
  RETURN_IF_ERROR(demangle_char(dm, 'Z'));
  RETURN_IF_ERROR(demangle_encoding(dm));
  RETURN_IF_ERROR(demangle_char(dm, 'E'));
  RETURN_IF_ERROR(result_add(dm, "::"));
  *encode_return_type = 0;
  if (peek_char(dm) == 's') {
    advance_char(dm);
    RETURN_IF_ERROR(result_add(dm, "string literal"));
    return demangle_discriminator(dm, false);
  }
  RETURN_IF_ERROR(demangle_name(dm, encode_return_type));
  return demangle_discriminator(dm, true);
}

// ---- entries ------------------------------------------------------------------

// Runs PRODUCTION over all of NAME: the text, newly allocated, or NULL.
// Text left after a complete name is a construct this decoder does not know
// (an ABI tag, a clone suffix), and a bare type that stops early would let
// any identifier "decode"; either makes the name not demangled.
char *decode_whole(const char *name, int style, status_t (*production)(demangling_state *)) {
  demangling_state *dm = demangling_new(name, style);
  status_t status = result_push(dm);
  if (!status)
    status = production(dm);
  if (!status && !end_of_name_p(dm))
    status = STATUS_ERROR;
  char *text = nullptr;
  if (!status) {
    const dyn_string *top = result_top(dm);
    // The text is copied out, terminating NUL included, because the string belongs to the state
    // and goes back to the spare strings or is freed in demangling_delete.
    text = static_cast<char *>(xmalloc(static_cast<std::size_t>(top->length) + 1));
    std::memcpy(text, top->text, static_cast<std::size_t>(top->length) + 1);
  }
  demangling_delete(dm);
  return text;
}

// A name without the "_Z" prefix, or with nothing after it, comes back as a copy. NULL therefore
// means that a name of the new ABI could not be decoded.
char *cp_demangle(const char *name, int style) {
  if (std::strlen(name) <= 2 || name[0] != '_' || name[1] != 'Z')
    return xstrcopy(name);
  return decode_whole(name, style, demangle_mangled_name);
}

// Decodes for the sake of the recorded kinds and returns the live state, which the caller must
// give to demangling_delete; until then the thread's kept state stays busy. Unlike decode_whole it
// does not require that the whole name was used.
demangling_state *demangle_v3_with_details(const char *name) {
  if (name[0] != '_' || name[1] != 'Z')
    return nullptr;
  demangling_state *dm = demangling_new(name, STYLE_CXX);
  if (status_t status = result_push(dm)) {
    std::fprintf(stderr, "%s\n", status);
    std::abort();
  }
  if (demangle_mangled_name(dm)) {
    demangling_delete(dm);
    return nullptr;
  }
  return dm;
}

// Turns every "JArray<" element ">" into element "[]", nesting included.
char *rewrite_java_arrays(const dyn_string *text) {
  static const char kOpen[] = "JArray<";
  constexpr int kOpenLength = sizeof kOpen - 1;
  dyn_string *out = dyn_string_new(text->length + 1);
  // One entry per open '<': whether it opened a JArray.  Angle brackets
  // nested deeper than this are copied as they stand.
  bool is_array[1024];
  constexpr int kMaxOpen = sizeof is_array;
  int depth = 0;
  bool closed_array = false;
  const char *p = text->text;
  const char *end = p + text->length;
  while (p < end) {
    if (end - p >= kOpenLength && std::memcmp(p, kOpen, kOpenLength) == 0 && depth < kMaxOpen) {
      is_array[depth++] = true;
      p += kOpenLength;
      closed_array = false;
      continue;
    }
    // Only a bracket that closes a JArray is replaced. Any other '>' goes on to the copying below,
    // which takes its entry off the stack as well.
    if (*p == '>' && depth > 0 && is_array[depth - 1]) {
      --depth;
      dyn_string_append_cstr(out, "[]");
      ++p;
      closed_array = true;
      continue;
    }
    // The blank that kept "> >" apart has nothing left to separate.
    if (*p == ' ' && p + 1 < end && p[1] == '>' &&
        (closed_array || (depth > 0 && is_array[depth - 1]))) {
      ++p;
      continue;
    }
    if (*p == '<' && depth < kMaxOpen)
      is_array[depth++] = false;
    else if (*p == '>' && depth > 0)
      --depth;
    closed_array = false;
    dyn_string_append_char(out, *p++);
  }
  return dyn_string_release(out);
}

}  // namespace

// A name without "_Z" is tried as a bare type, but only if the caller asks for types: "PKc" then
// gives "char const*". The verbose switch is set before decoding starts because the grammar
// routines read it as they go.
char *v3_demangle_symbol(const char *mangled, int options) {
  bool abi_name = mangled[0] == '_' && mangled[1] == 'Z';
  if (!abi_name && !(options & DEMANGLE_TYPES))
    return nullptr;
  verbose_switch = (options & DEMANGLE_VERBOSE) != 0;
  return abi_name ? cp_demangle(mangled, STYLE_CXX)
                  : decode_whole(mangled, STYLE_CXX, demangle_type);
}

char *java_v3_demangle(const char *mangled) {
  char *text = cp_demangle(mangled, STYLE_JAVA_OUTPUT);
  if (!text)
    return nullptr;
  // DECODED only borrows TEXT so that the rewriting can read it; the buffer is freed after the
  // rewritten copy has been made. A parameter "P6JArrayIiE" is "JArray<int>" at this point, its
  // '*' being left out in the Java style, and ends as "int[]".
  dyn_string decoded{0, static_cast<int>(std::strlen(text)), text};
  char *rewritten = rewrite_java_arrays(&decoded);
  std::free(text);
  return rewritten;
}

namespace {

// The member pointer chooses which kind to read. Gives 0 when the name does not decode or no such
// function was met. The value is copied before the state is released, since that may reset or free
// it.
int detail_kind(const char *mangled, int demangling_state::*kind) {
  demangling_state *dm = demangle_v3_with_details(mangled);
  if (!dm)
    return 0;
  int value = dm->*kind;
  demangling_delete(dm);
  return value;
}

}  // namespace

int v3_ctor_kind(const char *mangled) { return detail_kind(mangled, &demangling_state::ctor_kind); }

int v3_dtor_kind(const char *mangled) { return detail_kind(mangled, &demangling_state::dtor_kind); }

#undef RETURN_IF_ERROR

}  // namespace libtesk
