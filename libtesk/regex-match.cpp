// The matcher and searcher: interpret a compiled program against a subject
// given as two strings treated as one, backtracking over a stack of failure
// points.

#include "libtesk/regex-program.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace libtesk {

using namespace regex_program;

int regex_failure_limit = 4000;
long regex_step_limit = 20000000;

namespace {

// Items per failure point, the unit of the failure limit.
constexpr std::size_t kItemsPerPoint = 19;

// A failure-point field that holds no program or subject position.
constexpr std::int32_t kNone = -1;

// Group status bits.
enum : unsigned char {
  kActive = 1,
  kMatchedThisIteration = 2,
  kEverMatched = 4,
  kNullableKnown = 8,
  kNullable = 16,
};

using CharSet = std::bitset<256>;

// Failing over a malformed program ends the match with -2.
struct BadProgram {};

class Matcher {
public:
  Matcher(regex_pattern_buffer *buf, const char *s1, int n1, const char *s2, int n2, int stop)
      : buf_(buf), prog_(buf->buffer), size_(buf->used),
        s1_(reinterpret_cast<const unsigned char *>(s1)),
        s2_(reinterpret_cast<const unsigned char *>(s2)), n1_(std::max(n1, 0)),
        n2_(std::max(n2, 0)), total_(n1_ + n2_), stop_(std::clamp(stop, 0, total_)),
        tr_(buf->translate),
        groups_(unsigned(std::min<std::size_t>(buf->re_nsub, kMaxMemoryGroup))),
        start_(groups_ + 1), end_(groups_ + 1), old_start_(groups_ + 1), old_end_(groups_ + 1),
        best_start_(groups_ + 1), best_end_(groups_ + 1), status_(groups_ + 1) {}

  int total() const { return total_; }
  unsigned char at(int d) const { return d < n1_ ? s1_[d] : s2_[d - n1_]; }
  unsigned char tr(unsigned char c) const { return tr_ ? tr_[c] : c; }

  int match(int pos, regex_registers *regs) {
    if (pos < 0 || pos > total_)
      return -1;
    try {
      int d = run(pos);
      if (d < 0)
        return d;
      if (regs && !buf_->no_sub && !fill_registers(regs, pos, d))
        return -2;
      return d - pos;
    } catch (const BadProgram &) {
      return -2;
    } catch (const std::bad_alloc &) {
      return -2;
    }
  }

private:
  bool has(regex_syntax_bits bit) const { return (buf_->syntax & bit) != 0; }

  // --- Program access ------------------------------------------------------
  void need(std::size_t pc, std::size_t n) const {
    if (pc + n > size_)
      throw BadProgram{};
  }
  // The target of the offset field at FIELD.
  std::size_t target(std::size_t field) const {
    need(field, 2);
    long t = long(field) + 2 + read_offset(prog_ + field);
    if (t < 0 || std::size_t(t) > size_)
      throw BadProgram{};
    return std::size_t(t);
  }

  // --- Failure stack -------------------------------------------------------
  bool push(long pc, long d) {
    std::size_t groups = lowest_ <= highest_ ? std::size_t(highest_ - lowest_ + 1) : 0;
    std::size_t needed = stack_.size() + 3 * groups + 4;
    while (needed > room_) {
      if (room_ > std::size_t(regex_failure_limit) * kItemsPerPoint)
        return false;
      room_ *= 2;
    }
    for (int g = lowest_; g <= highest_; ++g) {
      stack_.push_back(start_[g]);
      stack_.push_back(end_[g]);
      stack_.push_back(status_[g]);
    }
    stack_.push_back(lowest_);
    stack_.push_back(highest_);
    stack_.push_back(std::int32_t(pc));
    stack_.push_back(std::int32_t(d));
    point_trail_.push_back(trail_.size());
    return true;
  }

  struct Point {
    long pc, d;
  };

  Point pop(bool restore) {
    Point p;
    p.d = stack_.back();
    stack_.pop_back();
    p.pc = stack_.back();
    stack_.pop_back();
    int high = stack_.back();
    stack_.pop_back();
    int low = stack_.back();
    stack_.pop_back();
    for (int g = high; g >= low; --g) {
      unsigned char status = static_cast<unsigned char>(stack_.back());
      stack_.pop_back();
      int e = stack_.back();
      stack_.pop_back();
      int s = stack_.back();
      stack_.pop_back();
      if (restore) {
        status_[g] = static_cast<unsigned char>((status & ~(kNullableKnown | kNullable)) |
                                                (status_[g] & (kNullableKnown | kNullable)));
        end_[g] = e;
        start_[g] = s;
      }
    }
    std::size_t height = point_trail_.back();
    point_trail_.pop_back();
    if (restore) {
      lowest_ = low;
      highest_ = high;
      undo_counts(height);
    }
    return p;
  }

  // Loop counts live in the program, so a failure point must bring back the
  // counts it saw: otherwise a pass that failed part way would still have
  // used up one of the repetitions.
  void set_count(std::size_t at, unsigned value) {
    if (!point_trail_.empty())
      trail_.push_back({at, read_count(prog_ + at)});
    write16(prog_ + at, value);
  }
  void undo_counts(std::size_t height) {
    while (trail_.size() > height) {
      write16(prog_ + trail_.back().first, trail_.back().second);
      trail_.pop_back();
    }
  }

  // --- Group bookkeeping ---------------------------------------------------
  void note_consumed() {
    if (matched_done_)
      return;
    matched_done_ = true;
    for (int g = lowest_; g <= highest_; ++g)
      if (status_[g] & kActive)
        status_[g] |= kMatchedThisIteration | kEverMatched;
  }

  // Whether group G, whose body starts at FROM, can match the empty string:
  // its stop_memory is reachable without consuming a character.
  bool nullable(unsigned g, std::size_t from) {
    if (status_[g] & kNullableKnown)
      return status_[g] & kNullable;
    std::vector<bool> seen(size_ + 1);
    std::vector<std::size_t> todo{from};
    bool found = false;
    while (!todo.empty() && !found) {
      std::size_t pc = todo.back();
      todo.pop_back();
      while (pc < size_ && !seen[pc] && !found) {
        seen[pc] = true;
        unsigned char op = prog_[pc];
        switch (op) {
        case RX_OP_STOP_MEMORY:
          need(pc, 3);
          found = prog_[pc + 1] == g;
          pc += 3;
          continue;
        case RX_OP_START_MEMORY:
          pc += 3;
          continue;
        case RX_OP_DUPLICATE:
          pc += 2;
          continue;
        case RX_OP_JUMP:
        case RX_OP_JUMP_PAST_ALT:
        case RX_OP_POP_FAILURE_JUMP:
        case RX_OP_MAYBE_POP_JUMP:
        case RX_OP_DUMMY_FAILURE_JUMP:
          pc = target(pc + 1);
          continue;
        case RX_OP_ON_FAILURE_JUMP:
        case RX_OP_ON_FAILURE_KEEP_STRING_JUMP:
          todo.push_back(target(pc + 1));
          pc += 3;
          continue;
        case RX_OP_SUCCEED_N:
          need(pc, 5);
          if (succeed_n_lower_bound(prog_, pc) == 0)
            todo.push_back(target(pc + 1));
          pc += 5;
          continue;
        case RX_OP_JUMP_N:
          todo.push_back(target(pc + 1));
          pc += 5;
          continue;
        case RX_OP_SET_NUMBER_AT:
          pc += 5;
          continue;
        default:
          if (is_zero_width(op))
            ++pc;
          else  // consumes a character, or ends the program
            pc = size_;
          continue;
        }
      }
    }
    status_[g] |= kNullableKnown | (found ? kNullable : 0);
    return found;
  }

  // --- Loop rewriting ------------------------------------------------------
  // The characters an exactn, charset or charset_not at PC can start with;
  // false when PC holds anything else.
  bool first_chars(std::size_t pc, CharSet &out) const {
    if (pc >= size_)
      return false;
    switch (prog_[pc]) {
    case RX_OP_EXACTN:
      need(pc, 3);
      if (prog_[pc + 1] == 0)
        return false;
      out.reset();
      out.set(prog_[pc + 2]);
      return true;
    case RX_OP_CHARSET:
    case RX_OP_CHARSET_NOT: {
      need(pc, 2);
      unsigned length = prog_[pc + 1];
      need(pc + 2, length);
      bool negated = prog_[pc] == RX_OP_CHARSET_NOT;
      for (unsigned c = 0; c < 256; ++c)
        out[c] = charset_has(prog_ + pc + 2, length, static_cast<unsigned char>(c)) != negated;
      return true;
    }
    default:
      return false;
    }
  }

  // The size of the single consuming operation at PC, or 0.
  std::size_t consuming_size(std::size_t pc) const {
    switch (prog_[pc]) {
    case RX_OP_EXACTN:
      need(pc, 2);
      return 2 + std::size_t(prog_[pc + 1]);
    case RX_OP_CHARSET:
    case RX_OP_CHARSET_NOT:
      need(pc, 2);
      return 2 + std::size_t(prog_[pc + 1]);
    case RX_OP_ANYCHAR:
    case RX_OP_WORDCHAR:
    case RX_OP_NOTWORDCHAR:
      return 1;
    default:
      return 0;
    }
  }

  // Decides, at a maybe_pop_jump at PC, whether the loop's failure point can
  // be dropped.  Only a loop whose body is one consuming operation
  // qualifies: then the latest failure point is the loop's own.  It can go
  // when the program ends after the loop (leaving the loop earlier could
  // only give a shorter match) or when nothing after the loop could start
  // with a character the body starts with.
  bool loop_can_pop(std::size_t pc) const {
    std::size_t loop = target(pc + 1);
    if (loop + 3 >= pc || prog_[loop] != RX_OP_ON_FAILURE_JUMP)
      return false;
    std::size_t body = loop + 3;
    if (body + consuming_size(body) != pc)
      return false;

    std::size_t q = pc + 3;
    for (std::size_t guard = 0; q < size_ && guard <= size_; ++guard) {
      if (prog_[q] == RX_OP_START_MEMORY || prog_[q] == RX_OP_STOP_MEMORY)
        q += 3;
      else if (prog_[q] == RX_OP_DUMMY_FAILURE_JUMP)
        q = target(q + 1);
      else
        break;
    }
    if (q >= size_ || prog_[q] == RX_OP_SUCCEED)
      return true;

    CharSet follow, first;
    if (buf_->newline_anchor && prog_[q] == RX_OP_ENDLINE)
      follow.set('\n');
    else if (!first_chars(q, follow))
      return false;
    if (!first_chars(body, first))
      return false;
    return (follow & first).none();
  }

  // --- The interpreter -----------------------------------------------------
  // Returns the end of the match, -1 or -2.
  int run(int pos) {
    for (unsigned g = 0; g <= groups_; ++g) {
      start_[g] = end_[g] = old_start_[g] = old_end_[g] = -1;
      status_[g] = 0;
    }
    lowest_ = int(groups_) + 1;
    highest_ = 0;
    stack_.clear();
    point_trail_.clear();
    trail_.clear();
    room_ = 5;
    best_set_ = false;
    matched_done_ = false;

    std::size_t pc = 0;
    std::size_t past_start_memory = 0;
    long d = pos;
    // Backtracking over nested loops can take exponential time; a match that
    // needs this many steps from one start is given up as a failure.
    long steps = 0;
    for (;;) {
      if (regex_step_limit > 0 && ++steps > regex_step_limit)
        return -2;
      bool ok = true;
      if (pc >= size_) {
        // Keep looking for a longer match while alternatives remain.
        if (!has(RX_NO_POSIX_BACKTRACKING) && d != stop_ && !stack_.empty()) {
          if (!best_set_ || d > best_d_)
            save_best(d);
          ok = false;
        } else {
          if (best_set_ && d <= best_d_)
            d = restore_best();
          return int(d);
        }
      } else {
        unsigned char op = prog_[pc++];
        switch (op) {
        case RX_OP_NO_OP:
          break;
        case RX_OP_SUCCEED:
          return int(d);

        case RX_OP_EXACTN: {
          need(pc, 1);
          unsigned n = prog_[pc++];
          need(pc, n);
          for (unsigned i = 0; ok && i < n; ++i) {
            if (d >= stop_ || tr(at(int(d))) != prog_[pc + i])
              ok = false;
            else
              ++d;
          }
          pc += n;
          if (ok)
            note_consumed();
          break;
        }
        case RX_OP_ANYCHAR: {
          unsigned char c = d < stop_ ? tr(at(int(d))) : 0;
          ok = d < stop_ && !(c == '\n' && !has(RX_DOT_NEWLINE)) && !(c == 0 && has(RX_DOT_NOT_NUL));
          if (ok) {
            ++d;
            note_consumed();
          }
          break;
        }
        case RX_OP_CHARSET:
        case RX_OP_CHARSET_NOT: {
          need(pc, 1);
          unsigned length = prog_[pc];
          need(pc + 1, length);
          if (d >= stop_) {
            ok = false;
          } else {
            bool in = charset_has(prog_ + pc + 1, length, tr(at(int(d))));
            ok = in != (op == RX_OP_CHARSET_NOT);
          }
          pc += 1 + length;
          if (ok) {
            ++d;
            note_consumed();
          }
          break;
        }
        case RX_OP_WORDCHAR:
        case RX_OP_NOTWORDCHAR:
          ok = d < stop_ && is_word_char(at(int(d))) == (op == RX_OP_WORDCHAR);
          if (ok) {
            ++d;
            note_consumed();
          }
          break;

        case RX_OP_START_MEMORY: {
          need(pc, 2);
          unsigned g = prog_[pc];
          if (g == 0 || g > groups_)
            throw BadProgram{};
          pc += 2;
          old_start_[g] = nullable(g, pc) && start_[g] < 0 ? int(d) : start_[g];
          start_[g] = int(d);
          status_[g] = static_cast<unsigned char>((status_[g] | kActive) & ~kMatchedThisIteration);
          if (lowest_ > highest_)
            lowest_ = int(g);
          highest_ = int(g);
          matched_done_ = false;
          past_start_memory = pc;
          break;
        }
        case RX_OP_STOP_MEMORY: {
          need(pc, 2);
          unsigned g = prog_[pc], inner = prog_[pc + 1];
          if (g == 0 || g > groups_)
            throw BadProgram{};
          pc += 2;
          old_end_[g] = nullable(g, pc) && end_[g] < 0 ? int(d) : end_[g];
          end_[g] = int(d);
          status_[g] &= static_cast<unsigned char>(~kActive);
          close_active(g);
          if ((!(status_[g] & kMatchedThisIteration) || past_start_memory == pc - 3) &&
              leaves_empty_loop(pc, g)) {
            // The group matched nothing in this pass of its loop: leave the
            // loop, keeping what the group matched in the pass before.
            if (status_[g] & kEverMatched) {
              status_[g] &= static_cast<unsigned char>(~kEverMatched);
              for (unsigned r = g; r <= g + inner && r <= groups_; ++r) {
                start_[r] = old_start_[r];
                if (old_end_[r] >= start_[r])
                  end_[r] = old_end_[r];
              }
            }
            std::size_t loop_exit = target(target(pc + 1) + 1);
            if (!push(long(loop_exit), d))
              return -2;
            ok = false;
          }
          break;
        }
        case RX_OP_DUPLICATE: {
          need(pc, 1);
          unsigned g = prog_[pc++];
          if (g == 0 || g > groups_ || start_[g] < 0 || end_[g] < 0) {
            ok = false;
            break;
          }
          for (int i = start_[g]; ok && i < end_[g]; ++i) {
            if (d >= stop_ || tr(at(int(d))) != tr(at(i)))
              ok = false;
            else
              ++d;
          }
          if (ok && end_[g] > start_[g])
            note_consumed();
          break;
        }

        case RX_OP_BEGLINE:
          ok = d == 0 ? !buf_->not_bol : buf_->newline_anchor && at(int(d) - 1) == '\n';
          break;
        case RX_OP_ENDLINE:
          ok = d == total_ ? !buf_->not_eol : buf_->newline_anchor && at(int(d)) == '\n';
          break;
        case RX_OP_BEGBUF:
          ok = d == 0;
          break;
        case RX_OP_ENDBUF:
          ok = d == total_;
          break;
        case RX_OP_WORDBOUND:
        case RX_OP_NOTWORDBOUND: {
          bool bound = d == 0 || d == total_ ||
                       is_word_char(at(int(d) - 1)) != is_word_char(at(int(d)));
          ok = bound == (op == RX_OP_WORDBOUND);
          break;
        }
        case RX_OP_WORDBEG:
          ok = d < total_ && is_word_char(at(int(d))) && (d == 0 || !is_word_char(at(int(d) - 1)));
          break;
        case RX_OP_WORDEND:
          ok = d > 0 && is_word_char(at(int(d) - 1)) && (d == total_ || !is_word_char(at(int(d))));
          break;

        case RX_OP_ON_FAILURE_JUMP:
        case RX_OP_ON_FAILURE_KEEP_STRING_JUMP: {
          std::size_t t = target(pc);
          if (op == RX_OP_ON_FAILURE_JUMP && repeats_empty_pass(pc - 1, t, d)) {
            // The loop's last pass consumed nothing, so another would do
            // the same for ever: leave the loop from where it began.
            pop(true);
            matched_done_ = false;
            pc = t;
            break;
          }
          pc += 2;
          cover_repeated_group(pc);
          if (!push(long(t), op == RX_OP_ON_FAILURE_JUMP ? d : kNone))
            return -2;
          break;
        }
        case RX_OP_DUMMY_FAILURE_JUMP: {
          std::size_t t = target(pc);
          if (!push(kNone, kNone))
            return -2;
          pc = t;
          break;
        }
        case RX_OP_PUSH_DUMMY_FAILURE:
          if (!push(kNone, kNone))
            return -2;
          break;
        case RX_OP_JUMP:
        case RX_OP_JUMP_PAST_ALT:
          pc = target(pc);
          break;
        case RX_OP_POP_FAILURE_JUMP: {
          std::size_t t = target(pc);
          pc = t;
          if (!stack_.empty()) {
            Point p = pop(false);
            // A pass of the loop that consumed nothing would come round
            // again for ever: leave the loop instead.
            if (p.pc != kNone && p.d == d)
              pc = std::size_t(p.pc);
          }
          break;
        }
        case RX_OP_MAYBE_POP_JUMP:
          // Decided once; the program keeps the answer.
          prog_[pc - 1] = loop_can_pop(pc - 1) ? RX_OP_POP_FAILURE_JUMP : RX_OP_JUMP;
          --pc;
          break;
        case RX_OP_SUCCEED_N: {
          need(pc, 4);
          unsigned count = read_count(prog_ + pc + 2);
          if (count > 0) {
            set_count(pc + 2, count - 1);
          } else {
            set_count(pc + 2, 0);
            cover_repeated_group(pc + 4);
            if (!push(long(target(pc)), d))
              return -2;
          }
          pc += 4;
          break;
        }
        case RX_OP_JUMP_N: {
          need(pc, 4);
          unsigned count = read_count(prog_ + pc + 2);
          if (count > 0) {
            set_count(pc + 2, count - 1);
            pc = target(pc);
          } else {
            pc += 4;
          }
          break;
        }
        case RX_OP_SET_NUMBER_AT: {
          need(pc, 4);
          std::size_t t = target(pc);
          need(t, 2);
          set_count(t, read_count(prog_ + pc + 2));
          pc += 4;
          break;
        }
        default:
          std::abort();  // not an operation of any program we compile
        }
      }

      if (ok)
        continue;
      // Fail: resume at the latest failure point that has somewhere to go.
      for (;;) {
        if (stack_.empty()) {
          if (!best_set_)
            return -1;
          return restore_best();
        }
        Point p = pop(true);
        matched_done_ = false;
        if (p.pc == kNone)
          continue;
        pc = std::size_t(p.pc);
        if (p.d != kNone)
          d = p.d;
        break;
      }
    }
  }

  // Whether the on_failure_jump at PC, whose target is EXIT, heads a loop
  // (the code just before EXIT jumps back to it) and the latest failure
  // point is the one it pushed at this same subject position D.
  bool repeats_empty_pass(std::size_t pc, std::size_t exit, long d) const {
    std::size_t n = stack_.size();
    if (n < 4 || stack_[n - 1] != d || stack_[n - 2] != std::int32_t(exit) || exit < pc + 6)
      return false;
    unsigned char back = prog_[exit - 3];
    return (back == RX_OP_JUMP || back == RX_OP_MAYBE_POP_JUMP || back == RX_OP_POP_FAILURE_JUMP) &&
           target(exit - 2) == pc;
  }

  // A failure point in front of a repeated group must save that group and
  // the groups inside it, although they are not active yet: failing back to
  // it after the group has started again must bring back what the group
  // matched in its last complete pass.
  void cover_repeated_group(std::size_t pc) {
    while (pc < size_ && prog_[pc] == RX_OP_NO_OP)
      ++pc;
    if (pc + 3 > size_ || prog_[pc] != RX_OP_START_MEMORY)
      return;
    unsigned g = prog_[pc + 1], inner = prog_[pc + 2];
    if (g == 0 || g > groups_)
      throw BadProgram{};
    highest_ = int(std::min(g + inner, groups_));
    if (lowest_ > int(g))
      lowest_ = int(g);
  }

  // Group G has just closed: the highest active group is now the next open
  // one below it, if any.
  void close_active(unsigned g) {
    if (lowest_ == highest_) {
      lowest_ = int(groups_) + 1;
      highest_ = 0;
      return;
    }
    if (int(g) != highest_)
      return;
    int r = int(g) - 1;
    while (r >= lowest_ && !(status_[r] & kActive))
      --r;
    if (r < lowest_) {
      lowest_ = int(groups_) + 1;
      highest_ = 0;
    } else {
      highest_ = r;
    }
  }

  // Whether the operation at PC jumps back to the on_failure_jump that
  // stands right before group G's start_memory.
  bool leaves_empty_loop(std::size_t pc, unsigned g) const {
    if (pc >= size_)
      return false;
    switch (prog_[pc]) {
    case RX_OP_JUMP_N:
    case RX_OP_POP_FAILURE_JUMP:
    case RX_OP_MAYBE_POP_JUMP:
    case RX_OP_JUMP:
    case RX_OP_DUMMY_FAILURE_JUMP:
      break;
    default:
      return false;
    }
    need(pc, 3);
    if (read_offset(prog_ + pc + 1) >= 0)
      return false;
    std::size_t t = target(pc + 1);
    return t + 5 <= size_ && prog_[t] == RX_OP_ON_FAILURE_JUMP && prog_[t + 3] == RX_OP_START_MEMORY &&
           prog_[t + 4] == g;
  }

  void save_best(long d) {
    best_set_ = true;
    best_d_ = d;
    std::copy(start_.begin(), start_.end(), best_start_.begin());
    std::copy(end_.begin(), end_.end(), best_end_.begin());
  }

  int restore_best() {
    std::copy(best_start_.begin(), best_start_.end(), start_.begin());
    std::copy(best_end_.begin(), best_end_.end(), end_.begin());
    return int(best_d_);
  }

  bool fill_registers(regex_registers *regs, int pos, int d) {
    unsigned want = unsigned(buf_->re_nsub) + 2;
    switch (buf_->regs_allocated) {
    case REGEX_REGS_UNALLOCATED: {
      unsigned n = std::max(30u, want);
      auto *s = static_cast<std::int32_t *>(std::malloc(n * sizeof(std::int32_t)));
      auto *e = static_cast<std::int32_t *>(std::malloc(n * sizeof(std::int32_t)));
      if (!s || !e) {
        std::free(s);
        std::free(e);
        return false;
      }
      regs->num_regs = n;
      regs->start = s;
      regs->end = e;
      buf_->regs_allocated = REGEX_REGS_REALLOCATE;
      break;
    }
    case REGEX_REGS_REALLOCATE:
      if (regs->num_regs < want) {
        auto *s = static_cast<std::int32_t *>(std::realloc(regs->start, want * sizeof(std::int32_t)));
        if (s)
          regs->start = s;
        auto *e = static_cast<std::int32_t *>(std::realloc(regs->end, want * sizeof(std::int32_t)));
        if (e)
          regs->end = e;
        if (!s || !e)
          return false;
        regs->num_regs = want;
      }
      break;
    default:
      break;
    }
    if (regs->num_regs == 0)
      return true;
    regs->start[0] = pos;
    regs->end[0] = d;
    unsigned filled = unsigned(std::min<std::size_t>(buf_->re_nsub, regs->num_regs - 1));
    for (unsigned i = 1; i < regs->num_regs; ++i) {
      bool set = i <= filled && i <= groups_ && start_[i] >= 0 && end_[i] >= 0;
      regs->start[i] = set ? start_[i] : -1;
      regs->end[i] = set ? end_[i] : -1;
    }
    return true;
  }

  regex_pattern_buffer *buf_;
  unsigned char *prog_;
  std::size_t size_;
  const unsigned char *s1_, *s2_;
  int n1_, n2_, total_, stop_;
  const unsigned char *tr_;
  unsigned groups_;  // groups that record positions

  std::vector<int> start_, end_, old_start_, old_end_, best_start_, best_end_;
  std::vector<unsigned char> status_;
  int lowest_ = 1, highest_ = 0;  // active groups; empty when lowest > highest
  std::vector<std::int32_t> stack_;
  std::size_t room_ = 5;  // the stack's nominal size, for the failure limit
  std::vector<std::size_t> point_trail_;  // per failure point: trail_ height
  std::vector<std::pair<std::size_t, unsigned>> trail_;  // count changes: where, old value
  bool best_set_ = false;
  long best_d_ = 0;
  bool matched_done_ = false;
};

// Branch targets still to walk when building the first-character table.
class BranchStack {
public:
  bool push(std::size_t pc) {
    if (items_.size() + 1 > room_) {
      if (room_ > std::size_t(regex_failure_limit) * kItemsPerPoint)
        return false;
      room_ *= 2;
    }
    items_.push_back(pc);
    return true;
  }
  bool empty() const { return items_.empty(); }
  std::size_t pop() {
    std::size_t pc = items_.back();
    items_.pop_back();
    return pc;
  }

private:
  std::vector<std::size_t> items_;
  std::size_t room_ = 5;
};

}  // namespace

int regex_build_fastmap(regex_pattern_buffer *buf) {
  char *map = buf->fastmap;
  if (!map)
    return 0;
  std::memset(map, 0, 256);
  buf->fastmap_accurate = 1;
  buf->can_be_null = 0;
  const unsigned char *prog = buf->buffer;
  std::size_t size = buf->used;
  auto offset_target = [&](std::size_t field, std::size_t &out) {
    if (field + 2 > size)
      return false;
    long t = long(field) + 2 + read_offset(prog + field);
    if (t < 0 || std::size_t(t) > size)
      return false;
    out = std::size_t(t);
    return true;
  };

  // Every path is walked from each point only once, so loops end.
  std::vector<bool> seen(size + 1);
  BranchStack branches;
  if (!branches.push(0))
    return -2;
  while (!branches.empty()) {
    std::size_t pc = branches.pop();
    for (bool path = true; path;) {
      if (pc >= size) {
        buf->can_be_null = 1;  // the end is reachable without a character
        break;
      }
      if (seen[pc])
        break;
      seen[pc] = true;
      unsigned char op = prog[pc];
      std::size_t t = 0;
      if (is_zero_width(op)) {
        ++pc;
        continue;
      }
      switch (op) {
      case RX_OP_START_MEMORY:
      case RX_OP_STOP_MEMORY:
        pc += 3;
        break;
      case RX_OP_SET_NUMBER_AT:
        pc += 5;
        break;
      case RX_OP_SUCCEED:
        buf->can_be_null = 1;
        path = false;
        break;
      case RX_OP_EXACTN:
        if (pc + 2 < size && prog[pc + 1] > 0)
          map[prog[pc + 2]] = 1;
        path = false;
        break;
      case RX_OP_CHARSET:
      case RX_OP_CHARSET_NOT: {
        unsigned length = pc + 1 < size ? prog[pc + 1] : 0;
        if (pc + 2 + length > size)
          length = 0;
        bool negated = op == RX_OP_CHARSET_NOT;
        for (unsigned c = 0; c < 256; ++c)
          if (charset_has(prog + pc + 2, length, static_cast<unsigned char>(c)) != negated)
            map[c] = 1;
        path = false;
        break;
      }
      case RX_OP_WORDCHAR:
      case RX_OP_NOTWORDCHAR:
        for (unsigned c = 0; c < 256; ++c)
          if (is_word_char(static_cast<unsigned char>(c)) == (op == RX_OP_WORDCHAR))
            map[c] = 1;
        path = false;
        break;
      case RX_OP_ANYCHAR: {
        constexpr unsigned kNewline = '\n';
        char newline = map[kNewline];
        std::memset(map, 1, 256);
        if (!(buf->syntax & RX_DOT_NEWLINE))
          map[kNewline] = newline;
        else if (buf->can_be_null)
          return 0;
        path = false;
        break;
      }
      case RX_OP_DUPLICATE:
        // A back-reference can start with anything, or with nothing.
        buf->can_be_null = 1;
        return 0;
      case RX_OP_JUMP:
      case RX_OP_JUMP_PAST_ALT:
      case RX_OP_POP_FAILURE_JUMP:
      case RX_OP_MAYBE_POP_JUMP:
      case RX_OP_DUMMY_FAILURE_JUMP:
        if (!offset_target(pc + 1, t))
          return -2;
        pc = t;
        break;
      case RX_OP_ON_FAILURE_JUMP:
      case RX_OP_ON_FAILURE_KEEP_STRING_JUMP:
        if (!offset_target(pc + 1, t) || !branches.push(t))
          return -2;
        pc += 3;
        break;
      case RX_OP_SUCCEED_N:
      case RX_OP_JUMP_N:
        if (!offset_target(pc + 1, t) || pc + 5 > size)
          return -2;
        // A loop count of 0 makes either a way out or a way round.
        if ((op == RX_OP_JUMP_N || succeed_n_lower_bound(prog, pc) == 0) && !branches.push(t))
          return -2;
        pc += 5;
        break;
      default:
        std::abort();
      }
    }
  }
  return 0;
}

int regex_match_two(regex_pattern_buffer *buffer, const char *string1, int size1,
                    const char *string2, int size2, int start, regex_registers *regs, int stop) {
  try {
    Matcher m(buffer, string1, size1, string2, size2, stop);
    return m.match(start, regs);
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

int regex_match(regex_pattern_buffer *buffer, const char *string, int size, int start,
                regex_registers *regs) {
  return regex_match_two(buffer, nullptr, 0, string, size, start, regs, size);
}

int regex_search_two(regex_pattern_buffer *buffer, const char *string1, int size1,
                     const char *string2, int size2, int start, int range,
                     regex_registers *regs, int stop) {
  try {
    Matcher m(buffer, string1, size1, string2, size2, stop);
    int total = m.total();
    if (start < 0 || start > total)
      return -1;
    long end = long(start) + range;
    if (end < 0)
      range = -start;
    else if (end > total)
      range = total - start;

    // A program anchored at the subject's start can only match there.
    if (buffer->used > 0 && range > 0 &&
        (buffer->buffer[0] == RX_OP_BEGBUF ||
         (buffer->buffer[0] == RX_OP_BEGLINE && !buffer->newline_anchor))) {
      if (start > 0)
        return -1;
      range = 1;
    }

    const char *map = buffer->fastmap;
    if (map && !buffer->fastmap_accurate && regex_build_fastmap(buffer) == -2)
      return -2;

    for (;;) {
      bool skip = false;
      if (map && start < total && !buffer->can_be_null) {
        if (range > 0) {
          while (range > 0 && !map[m.tr(m.at(start))]) {
            ++start;
            --range;
          }
        } else if (!map[m.tr(m.at(start))]) {
          skip = true;
        }
      }
      if (!skip) {
        if (range >= 0 && start == total && map && !buffer->can_be_null)
          return -1;
        int r = m.match(start, regs);
        if (r >= 0)
          return start;
        if (r == -2)
          return -2;
      }
      if (range == 0)
        break;
      if (range > 0) {
        --range;
        ++start;
      } else {
        ++range;
        --start;
      }
    }
    return -1;
  } catch (const std::bad_alloc &) {
    return -2;
  }
}

int regex_search(regex_pattern_buffer *buffer, const char *string, int size, int start, int range,
                 regex_registers *regs) {
  return regex_search_two(buffer, nullptr, 0, string, size, start, range, regs, size);
}

}  // namespace libtesk
