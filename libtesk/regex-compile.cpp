// The pattern compiler: reads the pattern once, left to right, emitting
// operations at the end of the program and inserting jumps in front of
// earlier code where a repetition or an alternation needs them.  Every
// position kept while compiling is an offset, so the program may move when
// it grows.

#include "libtesk/regex-program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace libtesk {

using namespace regex_program;

namespace {

struct CompileError {
  int code;
};

// One open group.
struct OpenGroup {
  std::size_t begalt;      // start of the enclosing alternative
  long fixup_alt;          // its reserved exit jump, or -1
  long inner_count_at;     // the start_memory's inner-count byte, or -1
  std::size_t begin;       // where the group's code starts
  unsigned number;
};

bool ascii_class_has(int which, unsigned c) {
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  bool alpha = upper || lower, print = c >= 0x20 && c < 0x7f;
  switch (which) {
  case 0: return alpha || digit;                                   // alnum
  case 1: return alpha;                                            // alpha
  case 2: return c == ' ' || c == '\t';                            // blank
  case 3: return c < 0x20 || c == 0x7f;                            // cntrl
  case 4: return digit;                                            // digit
  case 5: return print && c != ' ';                                // graph
  case 6: return lower;                                            // lower
  case 7: return print;                                            // print
  case 8: return print && c != ' ' && !alpha && !digit;            // punct
  case 9: return c == ' ' || (c >= '\t' && c <= '\r');             // space
  case 10: return upper;                                           // upper
  case 11: return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');  // xdigit
  }
  return false;
}

constexpr const char *kClassNames[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                       "lower", "print", "punct", "space", "upper", "xdigit"};

class Compiler {
public:
  Compiler(const char *pattern, std::size_t length, regex_syntax_bits syntax,
           regex_pattern_buffer *buf)
      : pat_(reinterpret_cast<const unsigned char *>(pattern)), len_(length), syntax_(syntax),
        buf_(buf) {}

  int run() {
    try {
      while (pos_ < len_)
        step();
      if (fixup_alt_ >= 0)
        put_jump(std::size_t(fixup_alt_), RX_OP_JUMP_PAST_ALT, end_);
      if (!groups_.empty())
        throw CompileError{REGEX_EPAREN};
      if (syntax_ & RX_NO_POSIX_BACKTRACKING)
        emit(RX_OP_SUCCEED);
    } catch (const CompileError &e) {
      return e.code;
    } catch (const std::bad_alloc &) {
      return REGEX_ESPACE;
    }
    buf_->used = end_;
    return REGEX_OK;
  }

private:
  bool has(regex_syntax_bits bit) const { return (syntax_ & bit) != 0; }

  // --- The pattern ---------------------------------------------------------
  unsigned char tr(unsigned char c) const { return buf_->translate ? buf_->translate[c] : c; }
  bool at_end() const { return pos_ >= len_; }
  unsigned char fetch() { return tr(pat_[pos_++]); }
  unsigned char fetch_raw() { return pat_[pos_++]; }
  // The translated character K places ahead, or -1 past the end.
  int peek(std::size_t k = 0) const { return pos_ + k < len_ ? tr(pat_[pos_ + k]) : -1; }
  int raw_at(std::size_t i) const { return i < len_ ? pat_[i] : -1; }

  // --- The program ---------------------------------------------------------
  unsigned char *prog() { return buf_->buffer; }

  void reserve(std::size_t n) {
    std::size_t want = end_ + n;
    if (want <= buf_->allocated)
      return;
    if (want > kMaxProgram)
      throw CompileError{REGEX_ESIZE};
    std::size_t size = std::max<std::size_t>(buf_->allocated, 32);
    while (size < want)
      size *= 2;
    size = std::min(size, kMaxProgram);
    auto *grown = static_cast<unsigned char *>(std::realloc(buf_->buffer, size));
    if (!grown)
      throw CompileError{REGEX_ESPACE};
    buf_->buffer = grown;
    buf_->allocated = size;
  }

  void emit(unsigned char byte) {
    reserve(1);
    prog()[end_++] = byte;
  }

  // Opens N bytes at AT, moving the code after it up.
  void insert(std::size_t at, std::size_t n) {
    reserve(n);
    std::memmove(prog() + at + n, prog() + at, end_ - at);
    std::memset(prog() + at, 0, n);
    end_ += n;
  }

  // Jump offsets count from the byte after the 16-bit field at FIELD.
  void put_offset(std::size_t field, std::size_t target) {
    long offset = long(target) - long(field + 2);
    if (offset < -32768 || offset > 32767)
      throw CompileError{REGEX_ESIZE};
    write16(prog() + field, unsigned(offset) & 0xffff);
  }

  void put_jump(std::size_t at, regex_opcode op, std::size_t target) {
    prog()[at] = op;
    put_offset(at + 1, target);
  }

  // An operation with an offset and a 16-bit number.
  void put_jump2(std::size_t at, regex_opcode op, std::size_t target, unsigned number) {
    put_jump(at, op, target);
    write16(prog() + at + 3, number);
  }

  // --- One pattern character ---------------------------------------------
  void step() {
    std::size_t here = pos_;
    unsigned char c = fetch();
    switch (c) {
    case '^':
      if (here == 0 || has(RX_FREE_ANCHORS) || begline_context(here))
        emit(RX_OP_BEGLINE);
      else
        literal(c);
      return;
    case '$':
      if (here + 1 == len_ || has(RX_FREE_ANCHORS) || endline_context(here + 1))
        emit(RX_OP_ENDLINE);
      else
        literal(c);
      return;
    case '+':
    case '?':
      if (has(RX_BACKSLASH_PLUS_QM) || has(RX_LIMITED_OPS))
        literal(c);
      else
        repetition(c);
      return;
    case '*':
      repetition(c);
      return;
    case '.':
      laststart_ = long(end_);
      emit(RX_OP_ANYCHAR);
      return;
    case '[':
      bracket();
      return;
    case '(':
      if (has(RX_PLAIN_PARENS))
        open_group();
      else
        literal(c);
      return;
    case ')':
      if (has(RX_PLAIN_PARENS))
        close_group(c);
      else
        literal(c);
      return;
    case '\n':
      if (has(RX_NEWLINE_ALT))
        alternation();
      else
        literal(c);
      return;
    case '|':
      if (has(RX_PLAIN_VBAR) && !has(RX_LIMITED_OPS))
        alternation();
      else
        literal(c);
      return;
    case '{':
      if (has(RX_INTERVALS) && has(RX_PLAIN_BRACES))
        interval(here);
      else
        literal(c);
      return;
    case '\\':
      backslash();
      return;
    default:
      literal(c);
      return;
    }
  }

  // ^ right after an open group or an alternation bar, as the syntax writes
  // them, is an anchor.
  bool begline_context(std::size_t here) const {
    int prev = raw_at(here - 1);
    bool escaped = here >= 2 && raw_at(here - 2) == '\\';
    return (prev == '(' && (has(RX_PLAIN_PARENS) || escaped)) ||
           (prev == '|' && (has(RX_PLAIN_VBAR) || escaped));
  }

  // $ right before a close group or an alternation bar is an anchor.
  bool endline_context(std::size_t next) const {
    int n0 = raw_at(next), n1 = raw_at(next + 1);
    bool close = has(RX_PLAIN_PARENS) ? n0 == ')' : n0 == '\\' && n1 == ')';
    bool bar = has(RX_PLAIN_VBAR) ? n0 == '|' : n0 == '\\' && n1 == '|';
    return close || bar;
  }

  // Whether the next pattern character applies to the character before it
  // alone, so that character needs an exactn of its own.
  bool operator_follows() const {
    int n0 = raw_at(pos_), n1 = raw_at(pos_ + 1);
    if (n0 == '*' || n0 == '^')
      return true;
    if (has(RX_BACKSLASH_PLUS_QM) ? n0 == '\\' && (n1 == '+' || n1 == '?')
                                  : n0 == '+' || n0 == '?')
      return true;
    return has(RX_INTERVALS) &&
           (has(RX_PLAIN_BRACES) ? n0 == '{' : n0 == '\\' && n1 == '{');
  }

  void literal(unsigned char c) {
    bool start_new = pending_exact_ < 0 ||
                     std::size_t(pending_exact_) + 1 + prog()[pending_exact_] != end_ ||
                     prog()[pending_exact_] == 255 || operator_follows();
    if (start_new) {
      laststart_ = long(end_);
      emit(RX_OP_EXACTN);
      emit(0);
      pending_exact_ = long(end_) - 1;
    }
    emit(c);
    ++prog()[pending_exact_];
  }

  // *, + and ?, with any run of further operators folded in.
  void repetition(unsigned char op) {
    if (laststart_ < 0) {
      if (has(RX_BAD_OPS_INVALID))
        throw CompileError{REGEX_BADRPT};
      if (!has(RX_FREE_OPS)) {
        literal(op);
        return;
      }
    }
    bool zero_ok = false, many_ok = false;
    for (;;) {
      zero_ok |= op != '+';
      many_ok |= op != '?';
      int n0 = peek(), n1 = peek(1);
      if (n0 == '*' || (!has(RX_BACKSLASH_PLUS_QM) && !has(RX_LIMITED_OPS) && (n0 == '+' || n0 == '?'))) {
        op = fetch();
      } else if (has(RX_BACKSLASH_PLUS_QM) && n0 == '\\' && (n1 == '+' || n1 == '?')) {
        ++pos_;
        op = fetch();
      } else {
        break;
      }
    }
    if (laststart_ < 0)
      return;  // nothing to repeat: the operators are dropped

    std::size_t start = std::size_t(laststart_);
    // ".*" before a newline cannot cross it, so its loop need not keep
    // subject positions on the failure stack.
    bool keep_string = many_ok && zero_ok && prog()[start] == RX_OP_ANYCHAR && peek() == '\n' &&
                       !has(RX_DOT_NEWLINE);
    insert(start, 3);
    if (many_ok) {
      reserve(3);
      std::size_t back = end_;
      end_ += 3;
      put_jump(back, keep_string ? RX_OP_JUMP : RX_OP_MAYBE_POP_JUMP, start);
    }
    put_jump(start, keep_string ? RX_OP_ON_FAILURE_KEEP_STRING_JUMP : RX_OP_ON_FAILURE_JUMP, end_);
    if (!zero_ok) {
      // Enter the item once before the loop's failure point exists.
      insert(start, 3);
      put_jump(start, RX_OP_DUMMY_FAILURE_JUMP, start + 6);
    }
    pending_exact_ = -1;
  }

  // --- Bracket lists -------------------------------------------------------
  void bracket() {
    laststart_ = long(end_);
    if (at_end())
      throw CompileError{REGEX_EBRACK};
    bool negated = false;
    if (peek() == '^') {
      ++pos_;
      negated = true;
    }
    unsigned char map[32] = {};
    auto set = [&](unsigned c) { map[c / 8] |= static_cast<unsigned char>(1u << (c % 8)); };
    if (negated && has(RX_NEGATED_LIST_NOT_NEWLINE))
      set('\n');

    constexpr int kAfterClass = -2;
    bool first = true;
    int prev = -1;  // the character a following '-' ranges from
    for (;;) {
      if (at_end())
        throw CompileError{REGEX_EBRACK};
      unsigned char c = fetch();
      if (has(RX_LIST_ESCAPES) && c == '\\') {
        if (at_end())
          throw CompileError{REGEX_EBRACK};
        c = fetch();
        set(c);
        prev = c;
        first = false;
        continue;
      }
      if (c == ']' && !first)
        break;
      if (c == '-' && !first && !at_end() && peek() != ']') {
        if (prev == kAfterClass)
          throw CompileError{REGEX_ERANGE};
        unsigned char hi = fetch();
        if (has(RX_LIST_ESCAPES) && hi == '\\' && !at_end())
          hi = fetch();
        if (unsigned(prev) > hi) {
          if (has(RX_NO_EMPTY_RANGES))
            throw CompileError{REGEX_ERANGE};
        } else {
          for (unsigned ch = unsigned(prev); ch <= hi; ++ch)
            set(tr(static_cast<unsigned char>(ch)));
        }
        prev = hi;
        first = false;
        continue;
      }
      first = false;
      if (has(RX_CHAR_CLASSES) && c == '[' && (peek() == ':' || peek() == '=' || peek() == '.')) {
        unsigned char kind = fetch();
        if (kind == ':') {
          if (char_class(set)) {
            prev = kAfterClass;
            continue;
          }
          set('[');
          set(':');
          prev = ':';
          continue;
        }
        c = single_element(kind);
      }
      set(c);
      prev = c;
    }

    unsigned length = 32;
    while (length > 0 && map[length - 1] == 0)
      --length;
    reserve(2 + length);
    emit(negated ? RX_OP_CHARSET_NOT : RX_OP_CHARSET);
    emit(static_cast<unsigned char>(length));
    for (unsigned i = 0; i < length; ++i)
      emit(map[i]);
  }

  // After "[:": a named class closed by ":]" adds its characters and gives
  // true; anything else leaves the position untouched and gives false.
  template <typename Set> bool char_class(Set &set) {
    std::size_t p = pos_;
    while (p < len_ && pat_[p] != ':' && pat_[p] != ']')
      ++p;
    if (p >= len_ || (pat_[p] == ':' && p + 1 >= len_))
      throw CompileError{REGEX_EEND};
    if (pat_[p] != ':' || pat_[p + 1] != ']')
      return false;
    std::size_t n = p - pos_;
    int which = -1;
    if (n <= 6)
      for (int i = 0; i < 12; ++i)
        if (std::strlen(kClassNames[i]) == n && std::memcmp(kClassNames[i], pat_ + pos_, n) == 0)
          which = i;
    if (which < 0)
      throw CompileError{REGEX_ECTYPE};
    for (unsigned ch = 0; ch < 256; ++ch)
      if (ascii_class_has(which, ch))
        set(tr(static_cast<unsigned char>(ch)));
    pos_ = p + 2;
    return true;
  }

  // After "[=" or "[.": the one character up to "=]" or ".]".
  unsigned char single_element(unsigned char kind) {
    std::size_t p = pos_;
    while (p + 1 < len_ && !(pat_[p] == kind && pat_[p + 1] == ']'))
      ++p;
    if (p + 1 >= len_)
      throw CompileError{REGEX_EEND};
    if (p - pos_ != 1)
      throw CompileError{REGEX_ECOLLATE};
    unsigned char c = tr(pat_[pos_]);
    pos_ = p + 2;
    return c;
  }

  // --- Groups and alternatives -------------------------------------------
  void open_group() {
    unsigned number = ++group_count_;
    buf_->re_nsub = group_count_;
    OpenGroup g{begalt_, fixup_alt_, -1, end_, number};
    if (number <= kMaxMemoryGroup) {
      reserve(3);
      emit(RX_OP_START_MEMORY);
      emit(static_cast<unsigned char>(number));
      emit(0);
      g.inner_count_at = long(end_) - 1;
    }
    groups_.push_back(g);
    fixup_alt_ = -1;
    laststart_ = -1;
    pending_exact_ = -1;
    begalt_ = end_;
  }

  void close_group(unsigned char c) {
    if (groups_.empty()) {
      if (has(RX_STRAY_RPAREN_ORDINARY)) {
        literal(c);
        return;
      }
      throw CompileError{REGEX_ERPAREN};
    }
    if (fixup_alt_ >= 0) {
      // Both ways out of the last alternative leave a dummy failure point,
      // so a loop round the group pops that rather than an alternative.
      emit(RX_OP_PUSH_DUMMY_FAILURE);
      put_jump(std::size_t(fixup_alt_), RX_OP_JUMP_PAST_ALT, end_ - 1);
    }
    OpenGroup g = groups_.back();
    groups_.pop_back();
    begalt_ = g.begalt;
    fixup_alt_ = g.fixup_alt;
    laststart_ = long(g.begin);
    pending_exact_ = -1;
    if (g.number <= kMaxMemoryGroup) {
      unsigned inner = std::min(group_count_ - g.number, kMaxMemoryGroup - g.number);
      prog()[g.inner_count_at] = static_cast<unsigned char>(inner);
      reserve(3);
      emit(RX_OP_STOP_MEMORY);
      emit(static_cast<unsigned char>(g.number));
      emit(static_cast<unsigned char>(inner));
    }
  }

  bool group_is_open(unsigned number) const {
    for (const OpenGroup &g : groups_)
      if (g.number == number)
        return true;
    return false;
  }

  void alternation() {
    insert(begalt_, 3);
    put_jump(begalt_, RX_OP_ON_FAILURE_JUMP, end_ + 3);
    if (fixup_alt_ >= 0)
      put_jump(std::size_t(fixup_alt_), RX_OP_JUMP_PAST_ALT, end_);
    fixup_alt_ = long(end_);
    reserve(3);
    emit(RX_OP_JUMP_PAST_ALT);  // filled when the next alternative ends
    emit(0);
    emit(0);
    laststart_ = -1;
    pending_exact_ = -1;
    begalt_ = end_;
  }

  // --- Intervals -----------------------------------------------------------
  // The bound's digits, -1 when there are none; values past the limit stay
  // past it without overflowing.
  int bound() {
    int value = -1;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      int digit = fetch() - '0';
      value = std::min((value < 0 ? 0 : value) * 10 + digit, kMaxRepeat + 1);
    }
    return value;
  }

  // BRACE is the position of the '{'.
  void interval(std::size_t brace) {
    bool literal_ok = has(RX_BAD_INTERVAL_LITERAL);
    auto as_text = [&] {
      pos_ = brace + 1;
      literal(tr('{'));
    };
    auto invalid = [&](int code) {
      if (!literal_ok)
        throw CompileError{code};
      as_text();
    };

    if (at_end())
      return invalid(REGEX_EBRACE);
    int lo = bound(), hi = lo;
    if (!at_end() && peek() == ',') {
      ++pos_;
      hi = bound();
      if (hi < 0)
        hi = kMaxRepeat;
    }
    if (at_end())
      return invalid(REGEX_EBRACE);
    if (lo < 0 || hi > kMaxRepeat || lo > hi)
      return invalid(REGEX_BADBR);
    if (!has(RX_PLAIN_BRACES)) {
      if (fetch_raw() != '\\')
        return invalid(REGEX_BADBR);
      if (at_end())
        return invalid(REGEX_EBRACE);
    }
    if (fetch_raw() != '}')
      return invalid(REGEX_BADBR);

    if (laststart_ < 0) {
      if (has(RX_BAD_OPS_INVALID) && !literal_ok)
        throw CompileError{REGEX_BADRPT};
      if (!has(RX_FREE_OPS))
        return as_text();
      laststart_ = long(end_);  // the interval repeats an empty item
    }

    std::size_t start = std::size_t(laststart_);
    pending_exact_ = -1;
    if (hi == 0) {
      insert(start, 3);
      put_jump(start, RX_OP_JUMP, end_);
      return;
    }
    // [set_number_at (jump_n count := hi-1)] set_number_at (succeed_n count
    // := lo) succeed_n item [jump_n]: the counts are reset on every entry.
    std::size_t prefix = hi > 1 ? 15 : 10;
    insert(start, prefix);
    std::size_t succeed = start + prefix - 5;
    std::size_t exit = end_ + (hi > 1 ? 5 : 0);
    if (hi > 1) {
      std::size_t jump_n = end_;
      reserve(5);
      end_ += 5;
      put_jump2(jump_n, RX_OP_JUMP_N, succeed, unsigned(hi - 1));
      put_jump2(start, RX_OP_SET_NUMBER_AT, jump_n + 3, unsigned(hi - 1));
    }
    put_jump2(succeed - 5, RX_OP_SET_NUMBER_AT, succeed + 3, unsigned(lo));
    put_jump2(succeed, RX_OP_SUCCEED_N, exit, unsigned(lo));
  }

  // --- Backslash sequences -----------------------------------------------
  void backslash() {
    if (at_end())
      throw CompileError{REGEX_EESCAPE};
    std::size_t here = pos_;
    unsigned char c = fetch_raw();
    regex_opcode op = RX_OP_NO_OP;
    bool repeatable = false;
    switch (c) {
    case '(':
      if (has(RX_PLAIN_PARENS))
        break;
      return open_group();
    case ')':
      if (has(RX_PLAIN_PARENS))
        break;
      return close_group(c);
    case '|':
      if (has(RX_PLAIN_VBAR) || has(RX_LIMITED_OPS))
        break;
      return alternation();
    case '{':
      if (!has(RX_INTERVALS) || has(RX_PLAIN_BRACES))
        break;
      return interval(here);
    case '+':
    case '?':
      if (!has(RX_BACKSLASH_PLUS_QM))
        break;
      return repetition(c);
    case 'w': op = RX_OP_WORDCHAR; repeatable = true; break;
    case 'W': op = RX_OP_NOTWORDCHAR; repeatable = true; break;
    case '<': op = RX_OP_WORDBEG; break;
    case '>': op = RX_OP_WORDEND; break;
    case 'b': op = RX_OP_WORDBOUND; break;
    case 'B': op = RX_OP_NOTWORDBOUND; break;
    case '`': op = RX_OP_BEGBUF; break;
    case '\'': op = RX_OP_ENDBUF; break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      if (has(RX_NO_BACKREFS))
        break;
      unsigned number = unsigned(c - '0');
      if (number > group_count_)
        throw CompileError{REGEX_ESUBREG};
      if (group_is_open(number))
        break;
      laststart_ = long(end_);
      emit(RX_OP_DUPLICATE);
      emit(static_cast<unsigned char>(number));
      return;
    }
    default:
      break;
    }
    if (op != RX_OP_NO_OP && !has(RX_NO_EXTENSION_OPS)) {
      if (repeatable)
        laststart_ = long(end_);
      emit(op);
      return;
    }
    literal(tr(c));
  }

  const unsigned char *pat_;
  std::size_t len_;
  std::size_t pos_ = 0;
  regex_syntax_bits syntax_;
  regex_pattern_buffer *buf_;

  std::size_t end_ = 0;       // bytes of program so far
  long laststart_ = -1;       // the last repeatable item, or -1
  long pending_exact_ = -1;   // count byte of the exactn being filled, or -1
  std::size_t begalt_ = 0;    // start of the current alternative
  long fixup_alt_ = -1;       // reserved exit jump of the previous alternative
  std::vector<OpenGroup> groups_;
  unsigned group_count_ = 0;
};

}  // namespace

int regex_compile_program(const char *pattern, std::size_t length, regex_syntax_bits syntax,
                          regex_pattern_buffer *buffer) {
  buffer->syntax = syntax;
  buffer->fastmap_accurate = 0;
  buffer->not_bol = buffer->not_eol = 0;
  buffer->used = 0;
  buffer->re_nsub = 0;
  if (buffer->allocated == 0) {
    auto *p = static_cast<unsigned char *>(std::realloc(buffer->buffer, 32));
    if (!p)
      return REGEX_ESPACE;
    buffer->buffer = p;
    buffer->allocated = 32;
  }
  return Compiler(pattern, length, syntax, buffer).run();
}

}  // namespace libtesk
