// The instruction-table extension: a file of extra coprocessor registers
// and instructions (--itbl), read by a small scanner and grammar, turned
// into register symbols and appended opcode-table entries.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Parses table lines into itbl_entry records and later publishes them to the assembler.
// itbl_load_file runs the scanner and parser, which append to entries; itbl_setup_registers then
// enters the register records as symbols and builds a longer copy of the opcode table with the
// instruction records at its end. Loading has to come first, because setup does nothing until
// itbl_have_entries is set. Range queries rely on operand_ranges keeping the same order as the
// appended table entries, counted from first_itbl_entry.
enum entry_kind { e_insn = 0, e_dreg = 1, e_creg = 2, e_greg = 3, e_addr = 4, e_immed = 5, e_nkinds = 6 };

// Bits count from 0 at the low end and start is the high one, so 20-16 covers five bits. A field
// written without a range keeps 31 and 0, the whole word.
struct itbl_field {
  int kind;
  unsigned start, end;
  std::uint32_t flags;
};

struct itbl_entry {
  int processor;
  int kind;
  std::string name;
  std::uint32_t value;
  std::uint32_t flags;
  unsigned start, end;
  std::vector<itbl_field> fields;
};

// Per coprocessor and kind, in the order read; the table's lists run from
// the newest entry, so they are walked from the back.
std::vector<itbl_entry> entries[4][e_nkinds];

template <typename F>
void for_each_newest_first(int processor, int kind, F f) {
  const std::vector<itbl_entry> &v = entries[processor][kind];
  for (auto it = v.rbegin(); it != v.rend(); ++it) f(*it);
}

// The operand fields of the appended opcode entries, in operand order.
struct itbl_range {
  unsigned start, end;
};
// The outer index is the entry's distance from first_itbl_entry, the inner one the operand number.
// Code that appends to the table must push here in the same step, or lookups return another
// instruction's bits.
std::vector<std::vector<itbl_range>> operand_ranges;
const mips_opcode_entry *first_itbl_entry = nullptr;
bool itbl_have_entries = false;
int itbl_insn_count = 0;

// The tokens of an instruction-table file.
enum token_kind { t_end, t_newline, t_keyword, t_proc, t_number, t_name, t_char };

struct token {
  token() = default;
  explicit token(token_kind k) : kind(k) {}
  token_kind kind = t_end;
  int keyword = 0;  // entry_kind of a keyword
  unsigned long number = 0;
  std::string text;
  char c = 0;
};

class scanner {
 public:
  explicit scanner(FILE *f) : file_(f) {}
  int line = 1;

  token next() {
    for (;;) {
      int c = get();
      if (c == EOF) return token(t_end);
      if (c == '#') {
        while ((c = get()) != EOF && c != '\n') {
        }
        // Otherwise c is now the newline, which falls through to the test below, so a line with a
        // trailing comment still ends its entry.
        if (c == EOF) return token(t_end);
      }
      if (c == '\n') {
        ++line;
        return token(t_newline);
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == 'p' && std::isdigit(peek())) {
        int d = get();
        // One digit makes a processor token only when no name character follows: p1 is processor
        // 1, while p10 is an ordinary name. Only one character can be held back, so the p and the
        // digit already read are handed on as the start of the name.
        if (!is_name_char(peek())) {
          token t(t_proc);
          t.number = static_cast<unsigned long>(d - '0');
          return t;
        }
        std::string name = "p";
        name += static_cast<char>(d);
        return name_token(name);
      }
      if (std::isdigit(c)) {
        std::string digits(1, static_cast<char>(c));
        if (c == '0' && (peek() == 'x' || peek() == 'X')) {
          digits += static_cast<char>(get());
          while (std::isxdigit(peek())) digits += static_cast<char>(get());
        } else {
          while (std::isdigit(peek())) digits += static_cast<char>(get());
        }
        token t(t_number);
        // Base 0 makes strtoul follow the C prefixes: 0x1f gives 31 and 010 gives 8, not 10.
        t.number = std::strtoul(digits.c_str(), nullptr, 0);
        return t;
      }
      if (std::isalpha(c) || c == '_') return name_token(std::string(1, static_cast<char>(c)));
      token t(t_char);
      t.c = static_cast<char>(c);
      return t;
    }
  }

 private:
  FILE *file_;
  int pending_ = -2;

  int get() {
    if (pending_ != -2) {
      int c = pending_;
      pending_ = -2;
      return c;
    }
    return std::fgetc(file_);
  }
  int peek() {
    if (pending_ == -2) pending_ = std::fgetc(file_);
    return pending_;
  }
  static bool is_name_char(int c) { return c != EOF && (std::isalnum(c) || c == '_'); }

  token name_token(std::string name) {
    while (is_name_char(peek())) name += static_cast<char>(get());
    static const struct {
      const char *lower, *upper;
      int kind;
    } keywords[] = {{"insn", "INSN", e_insn}, {"dreg", "DREG", e_dreg},  {"creg", "CREG", e_creg},
                    {"greg", "GREG", e_greg}, {"immed", "IMMED", e_immed}, {"addr", "ADDR", e_addr}};
    for (const auto &k : keywords)
      if (name == k.lower || name == k.upper) {
        token t(t_keyword);
        t.keyword = k.kind;
        return t;
      }
    token t(t_name);
    t.text = std::move(name);
    return t;
  }
};

// One entry per line: a recursive-descent reading of the table grammar.
class parser {
 public:
  explicit parser(scanner &s) : scan_(s) { advance(); }

  // A bad line is reported and skipped up to its newline, then reading goes on, so the entries
  // before and after it are kept.
  void run() {
    while (tok_.kind != t_end) {
      if (tok_.kind == t_newline) {
        advance();
        continue;
      }
      if (!entry()) {
        std::printf("line %d: %s\n", scan_.line, "parse error");
        while (tok_.kind != t_newline && tok_.kind != t_end) advance();
      }
    }
  }

 private:
  scanner &scan_;
  token tok_;

  void advance() { tok_ = scan_.next(); }
  bool is_char(char c) const { return tok_.kind == t_char && tok_.c == c; }

  // Reads an optional :high-low. With no colon it succeeds and leaves the outputs alone, so the
  // caller's 31 and 0 stand.
  bool range(unsigned *start, unsigned *end) {
    if (!is_char(':')) return true;
    advance();
    if (tok_.kind != t_number) return false;
    *start = static_cast<unsigned>(tok_.number);
    advance();
    if (!is_char('-')) return false;
    advance();
    if (tok_.kind != t_number) return false;
    *end = static_cast<unsigned>(tok_.number);
    advance();
    return true;
  }

  bool flag_term(std::uint32_t *v) {
    if (tok_.kind == t_number) {
      *v = static_cast<std::uint32_t>(tok_.number);
      advance();
      return true;
    }
    if (is_char('[')) {
      advance();
      if (!flag_expr(v)) return false;
      if (!is_char(']')) return false;
      advance();
      return true;
    }
    return false;
  }

  bool flag_expr(std::uint32_t *v) {
    if (!flag_term(v)) return false;
    while (is_char('|')) {
      advance();
      std::uint32_t w;
      if (!flag_term(&w)) return false;
      *v |= w;
    }
    return true;
  }

  bool flags(std::uint32_t *v) {
    *v = 0;
    if (!is_char('*')) return true;
    advance();
    return flag_expr(v);
  }

  // Nothing is stored until the whole line has parsed. For "p1 insn foo 0x5:24-20, dreg:15-11" the
  // result is value 5 in bits 24 to 20 plus one e_dreg field over bits 15 to 11. On failure the
  // current token stays where parsing stopped, and run skips ahead from there.
  bool entry() {
    if (tok_.kind != t_proc) return false;
    int proc = static_cast<int>(tok_.number);
    advance();
    if (tok_.kind != t_keyword) return false;
    int kind = tok_.keyword;
    advance();
    if (tok_.kind != t_name) return false;
    std::string name = tok_.text;
    advance();
    if (tok_.kind != t_number) return false;
    std::uint32_t value = static_cast<std::uint32_t>(tok_.number);
    advance();
    itbl_entry e{proc, kind, name, value, 0, 31, 0, {}};
    if (kind == e_insn) {
      if (!range(&e.start, &e.end) || !flags(&e.flags)) return false;
      while (is_char(',')) {
        advance();
        if (tok_.kind != t_keyword || tok_.keyword == e_insn) return false;
        itbl_field f{tok_.keyword, 31, 0, 0};
        advance();
        if (!range(&f.start, &f.end) || !flags(&f.flags)) return false;
        e.fields.push_back(f);
      }
    } else if (kind != e_dreg && kind != e_creg && kind != e_greg) {
      return false;
    }
    if (tok_.kind != t_newline && tok_.kind != t_end) return false;
    // The scanner accepts p0 to p9 but entries has room for four processors, so higher ones are
    // parsed, then dropped without a message.
    if (proc > 3) return true;
    entries[proc][kind].push_back(std::move(e));
    if (kind == e_insn) ++itbl_insn_count;
    return true;
  }
};

// Keeps the low bits of value that fit the range and moves them there: 5 in 24-20 gives mask 0x1f
// and result 0x500000. A reversed range yields 0, and a full 32-bit width takes its mask directly
// because shifting a 32-bit value by 32 is undefined.
std::uint32_t place_in_range(std::uint32_t value, unsigned start, unsigned end) {
  if (start < end) return 0;
  unsigned width = start - end + 1;
  std::uint32_t mask = width >= 32 ? 0xffffffffu : ((1u << width) - 1);
  return (value & mask) << end;
}

}  // namespace

int itbl_load_file(const char *path) {
  FILE *f = std::fopen(path, "r");
  if (f != nullptr && input_is_endless_device(f)) {
    std::fclose(f);
    f = nullptr;
  }
  if (f == nullptr) {
    std::printf("Can't open processor instruction specification file \"%s\"\n", path);
    return 1;
  }
  same_file_note_input(path);
  scanner s(f);
  parser p(s);
  p.run();
  std::fclose(f);
  itbl_have_entries = true;
  return 0;
}

bool itbl_have_registers() {
  for (int p = 0; p < 4; ++p)
    for (int k = e_dreg; k <= e_greg; ++k)
      if (!entries[p][k].empty()) return true;
  return false;
}

// The lowest processor wins, then dreg before creg before greg, then the newest definition in a
// list, so a name redefined later in the file gives its later value.
bool itbl_register_value(const char *name, unsigned long *value) {
  for (int p = 0; p < 4; ++p)
    for (int k = e_dreg; k <= e_greg; ++k) {
      const std::vector<itbl_entry> &v = entries[p][k];
      for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (it->name == name) {
          *value = it->value;
          return true;
        }
    }
  return false;
}

// The input is not changed; the result lives in a static buffer that the next call overwrites. For
// "f1,f2" the first call returns f1 and leaves the cursor at f2, the second sets it to null. Each
// separator ends one field, so two in a row give an empty string rather than the end.
char *itbl_next_field(char **cursor) {
  static char buffer[128];
  char *s = *cursor;
  if (s == nullptr || *s == 0) return nullptr;
  std::size_t n = std::strcspn(s, " \t,()");
  // A field longer than the buffer is not a name this table can hold.
  if (n >= sizeof buffer) {
    *cursor = s[n] ? s + n + 1 : nullptr;
    return nullptr;
  }
  std::memcpy(buffer, s, n);
  buffer[n] = 0;
  *cursor = s[n] ? s + n + 1 : nullptr;
  return buffer;
}

void itbl_setup_registers() {
  if (!itbl_have_entries) return;
  for (int k = e_dreg; k <= e_greg; ++k)
    for (int p = 0; p < 4; ++p)
      for_each_newest_first(p, k, [](const itbl_entry &e) {
        symbol_hash_enter(symbol_new(e.name.c_str(), reg_section, e.value, &zero_address_frag));
      });
  if (itbl_insn_count == 0) return;

  // The current table is copied, not grown in place, and mips_opcodes switches only once the copy
  // is filled, so a failed allocation leaves the old table in use.
  auto *table = static_cast<mips_opcode_entry *>(
      std::calloc(static_cast<std::size_t>(mips_num_opcodes + itbl_insn_count), sizeof(mips_opcode_entry)));
  if (table == nullptr) {
    std::printf("Unable to allocate memory for new instructions\n");
    return;
  }
  std::memcpy(table, mips_opcodes, sizeof(mips_opcode_entry) * static_cast<std::size_t>(mips_num_opcodes));
  int n = mips_num_opcodes;
  for (int p = 0; p < 4; ++p) {
    for_each_newest_first(p, e_insn, [&](const itbl_entry &entry_read) {
      const itbl_entry *e = &entry_read;
      std::string letters;
      // The operands go where the fields say, and the entry owns every bit
      // its value and fields do not set, so the table check accepts it.
      std::uint32_t field_bits = 0;
      for (const itbl_field &f : e->fields) {
        char letter = f.kind == e_dreg ? 'd' : f.kind == e_creg ? 't' : f.kind == e_greg ? 's'
                      : f.kind == e_addr ? 'a' : f.kind == e_immed ? 'i' : 0;
        if (letter == 0) continue;
        if (!letters.empty()) letters += ',';
        letters += letter;
        field_bits |= place_in_range(0xffffffffu, f.start, f.end);
      }
      mips_opcode_entry entry{};
      entry.name = libtesk::xstrcopy(e->name.c_str());
      entry.operands = libtesk::xstrcopy(letters.c_str());
      // With value 5 in 24-20 and one dreg field in 15-11, match is 0x500000, operands is "d" and
      // mask is 0xffff07ff.
      entry.match = place_in_range(e->value, e->start, e->end);
      entry.mask = ~field_bits;
      entry.flags = 0;
      entry.membership = mips_member::isa1 | mips_member::isa32;
      table[n++] = entry;
      std::vector<itbl_range> ranges;
      for (const itbl_field &f : e->fields)
        if (f.kind >= e_dreg && f.kind <= e_immed) ranges.push_back({f.start, f.end});
      operand_ranges.push_back(std::move(ranges));
    });
  }
  // mips_num_opcodes must still hold the old count here, as it locates the first appended entry;
  // it is raised last.
  first_itbl_entry = table + mips_num_opcodes;
  mips_opcodes = table;
  mips_num_opcodes = n;
}

bool itbl_operand_range(const mips_opcode_entry *e, int index, unsigned *start, unsigned *end) {
  if (first_itbl_entry == nullptr || e < first_itbl_entry) return false;
  std::size_t i = static_cast<std::size_t>(e - first_itbl_entry);
  if (i >= operand_ranges.size() || index < 0 || static_cast<std::size_t>(index) >= operand_ranges[i].size())
    return false;
  *start = operand_ranges[i][static_cast<std::size_t>(index)].start;
  *end = operand_ranges[i][static_cast<std::size_t>(index)].end;
  return true;
}

bool itbl_entry_p(const mips_opcode_entry *e) {
  return first_itbl_entry != nullptr && e >= first_itbl_entry && e < mips_opcodes + mips_num_opcodes;
}

std::uint32_t itbl_place(std::uint32_t value, unsigned start, unsigned end) { return place_in_range(value, start, end); }

}  // namespace zask::mips
