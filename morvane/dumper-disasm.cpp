// Disassembly of each object: the symbols sorted once so every address can be
// named as symbol plus offset, sections cut into ranges between symbols, code
// through the architecture's printer and data as text, runs of zeros
// collapsed, raw bytes beside the instructions, relocations inline and source
// positions before the lines they belong to.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libtesk/xmalloc.h"
#include "morvane/dumper.h"
#include "morvane/tools.h"
#include "opcodes/disasm.h"

namespace {

// Shorter zero runs are disassembled; at the end of a range, runs under this
// are shown as "...".
constexpr jorb_vma skip_zeroes = 8;
constexpr jorb_vma skip_zeroes_at_end = 3;

unsigned int octets_per_unit(jorb *handle) {
  unsigned int opb = jorb_octets_per_byte(handle);
  return opb == 0 ? 1 : opb;
}

bool is_marker_name(const char *name) {
  return std::strstr(name, "zunt_compiled") != nullptr || std::strstr(name, "drux2_compiled") != nullptr;
}

// The symbols that can name an address, in address order, with the indexes
// of each section's symbols so lookups preferring a section stay cheap.
struct sorted_symbols {
  std::vector<asymbol *> syms;
  std::vector<jorb_vma> values;
  std::unordered_map<const asection *, std::vector<long>> by_section;

  long count() const { return static_cast<long>(syms.size()); }
  const std::vector<long> *of_section(const asection *s) const {
    auto it = by_section.find(s);
    return it == by_section.end() ? nullptr : &it->second;
  }
};

// A symbol's place in the order, worked out once: a large object sorts
// millions of them.
struct symbol_key {
  jorb_vma value;
  int section_order;
  // The flag steps of the order in one number, first step highest: a bit is
  // set where the symbol goes after one that lacks it.
  unsigned char rank;
  asymbol *sym;
};

bool is_file_symbol(const asymbol *s, const char *name, std::size_t len) {
  return (s->flags & SYM_FILE) != 0 ||
         (len >= 2 && name[len - 2] == '.' && (name[len - 1] == 'o' || name[len - 1] == 'a'));
}

// dumper_symbol_order: true when A goes before B.
bool symbol_before(const symbol_key &a, const symbol_key &b) {
  if (a.value != b.value) return a.value < b.value;
  if (a.section_order != b.section_order) return a.section_order < b.section_order;
  if (a.rank != b.rank) return a.rank < b.rank;
  return std::strcmp(a.sym->name, b.sym->name) < 0;
}

// Marker names, file symbols, debugging symbols go after the others,
// functions before, locals after, globals before, names starting with '.'
// after.
unsigned char symbol_rank(const asymbol *s, std::size_t len) {
  const bool steps[] = {is_marker_name(s->name),         is_file_symbol(s, s->name, len),
                        (s->flags & SYM_DEBUGGING) != 0, (s->flags & SYM_FUNCTION) == 0,
                        (s->flags & SYM_LOCAL) != 0,     (s->flags & SYM_GLOBAL) == 0,
                        s->name[0] == '.'};
  unsigned rank = 0;
  for (bool step : steps) rank = rank << 1 | (step ? 1u : 0u);
  return static_cast<unsigned char>(rank);
}

void sort_symbols(const dumper_object &object, sorted_symbols &out) {
  std::vector<symbol_key> keys;
  keys.reserve(static_cast<std::size_t>(object.symbol_count));
  for (long i = 0; i < object.symbol_count; i++) {
    asymbol *s = object.symbols[i];
    // dumper_drop_unprintable_symbols
    if (s == nullptr || s->name == nullptr || s->name[0] == '\0') continue;
    if ((s->flags & SYM_DEBUGGING) != 0 || s->section == nullptr) continue;
    if (jorb_is_und_section(s->section) || jorb_is_com_section(s->section)) continue;
    const std::size_t len = std::strlen(s->name);
    keys.push_back(symbol_key{jorb_asymbol_value(s), s->section->id, symbol_rank(s, len), s});
  }
  std::stable_sort(keys.begin(), keys.end(), symbol_before);
  out.syms.resize(keys.size());
  out.values.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); i++) {
    out.syms[i] = keys[i].sym;
    out.values[i] = keys[i].value;
    out.by_section[keys[i].sym->section].push_back(static_cast<long>(i));
  }
}

// What the printer's callbacks need of the dump in progress.
// The library's hexadecimal form of an address, made here for every line:
// the library's printer is a formatted print of a fixed number of digits
// (learnt once per object), which this reproduces without the formatter.
class vma_formatter {
 public:
  explicit vma_formatter(jorb *handle) : handle_(handle) {
    char buf[64];
    jorb_sprintf_vma(handle, buf, 0);
    const std::size_t n = std::strlen(buf);
    fixed_ = n > 0 && n <= 16 && std::strspn(buf, "0") == n;
    digits_ = static_cast<int>(n);
  }
  // Writes the digits and a terminator into BUF, which holds 64 bytes.
  void format(char *buf, jorb_vma value) const {
    if (!fixed_) {
      jorb_sprintf_vma(handle_, buf, value);
      return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::uint64_t v = value;
    for (int i = digits_ - 1; i >= 0; i--, v >>= 4) buf[i] = hex[v & 15];
    buf[digits_] = '\0';
  }

 private:
  jorb *handle_;
  bool fixed_ = false;
  int digits_ = 0;
};

struct disasm_state {
  const dumper_object *object = nullptr;
  jorb *handle = nullptr;
  asection *section = nullptr;
  bool require_section = false;
  sorted_symbols symbols;
  const vma_formatter *vma_text = nullptr;
};

disasm_state *state_of(disasm_context *ctx) { return static_cast<disasm_state *>(ctx->caller_data); }

// The growing text one instruction prints into.
struct text_buffer {
  std::vector<char> data = std::vector<char>(120);
  std::size_t length = 0;
  void clear() {
    length = 0;
    data[0] = '\0';
  }
};

int print_to_stream(void *stream, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  int n = std::vfprintf(static_cast<std::FILE *>(stream), format, args);
  va_end(args);
  return n;
}

void append_text(text_buffer *buffer, const char *text, std::size_t n) {
  std::size_t capacity = buffer->data.size();
  while (capacity - buffer->length < n + 1) capacity *= 2;
  if (capacity != buffer->data.size()) buffer->data.resize(capacity);
  std::memcpy(buffer->data.data() + buffer->length, text, n);
  buffer->length += n;
  buffer->data[buffer->length] = '\0';
}

// dumper_buffer_printf.  Printers send most of their text one name, one
// character or one number at a time, so those forms skip the formatter.
int buffer_printf(void *stream, const char *format, ...) {
  auto *buffer = static_cast<text_buffer *>(stream);
  std::va_list args;
  va_start(args, format);
  if (format[0] == '%' && format[1] != '\0' && format[2] == '\0') {
    char digits[16];
    const char *text = nullptr;
    std::size_t n = 0;
    switch (format[1]) {
      case 's':
        text = va_arg(args, const char *);
        n = std::strlen(text);
        break;
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        text = digits;
        n = 1;
        break;
      case 'd':
        n = static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%d", va_arg(args, int)));
        text = digits;
        break;
      default:
        break;
    }
    if (text != nullptr) {
      va_end(args);
      append_text(buffer, text, n);
      return static_cast<int>(n);
    }
  }
  int n = std::vsnprintf(buffer->data.data() + buffer->length, buffer->data.size() - buffer->length,
                         format, args);
  va_end(args);
  if (n < 0) tool_fail("%s", tool_text("Out of virtual memory"));
  const std::size_t need = static_cast<std::size_t>(n) + 1;
  if (buffer->data.size() - buffer->length < need) {
    std::size_t capacity = buffer->data.size();
    while (capacity - buffer->length < need) capacity *= 2;
    buffer->data.resize(capacity);
    va_start(args, format);
    std::vsnprintf(buffer->data.data() + buffer->length, need, format, args);
    va_end(args);
  }
  buffer->length += static_cast<std::size_t>(n);
  return n;
}

// dumper_print_hex_vma
void print_hex_vma(jorb_vma value, disasm_context *ctx, bool skip_zeros) {
  char buf[64];
  state_of(ctx)->vma_text->format(buf, value);
  const char *p = buf;
  if (skip_zeros)
    while (p[0] == '0' && p[1] != '\0') ++p;
  ctx->print_fn(ctx->out_stream, "%s", p);
}

// dumper_print_symbol_name
void print_symbol_name(jorb *handle, disasm_context *ctx, asymbol *sym) {
  const char *name = sym->name != nullptr ? sym->name : "";
  char *shown = dumper.demangle && *name != '\0' ? tool_demangle(handle, name) : nullptr;
  if (ctx != nullptr)
    ctx->print_fn(ctx->out_stream, "%s", shown != nullptr ? shown : name);
  else
    std::fputs(shown != nullptr ? shown : name, stdout);
  std::free(shown);
}

bool inside_section(jorb *handle, const asection *sec, jorb_vma vma) {
  return vma >= sec->vma && vma - sec->vma < sec->_raw_size / octets_per_unit(handle);
}

// dumper_find_symbol_for_address: the symbol to name VMA by, or NULL.
asymbol *find_symbol_for_address(const disasm_state &st, asection *sec, jorb_vma vma,
                                 bool require_section, long *place) {
  const sorted_symbols &ss = st.symbols;
  const long n = ss.count();
  if (n < 1) return nullptr;

  // The last symbol whose value is not above VMA (or the first of all when
  // every one is above), then the first of the symbols sharing its value.
  long min = 0, max = n;
  while (min + 1 < max) {
    long mid = (min + max) / 2;
    if (ss.values[mid] > vma)
      max = mid;
    else if (ss.values[mid] < vma)
      min = mid;
    else {
      min = mid;
      break;
    }
  }
  long thisplace = std::lower_bound(ss.values.begin(), ss.values.begin() + min, ss.values[min]) -
                   ss.values.begin();

  auto wanted_elsewhere = [&](long at) {
    return ss.syms[at]->section != sec &&
           (require_section || ((st.handle->flags & HAS_RELOC) != 0 && inside_section(st.handle, sec, vma)));
  };

  if (wanted_elsewhere(thisplace)) {
    const std::vector<long> *mine = ss.of_section(sec);
    if (mine != nullptr && !mine->empty()) {
      // The last symbol of the section among those up to the end of this
      // value's run, moved to the first of its own value.
      const long run_end =
          std::upper_bound(ss.values.begin(), ss.values.end(), ss.values[thisplace]) - ss.values.begin() - 1;
      auto up = std::upper_bound(mine->begin(), mine->end(), run_end);
      if (up != mine->begin()) {
        const jorb_vma value = ss.values[*(up - 1)];
        auto first = std::lower_bound(mine->begin(), up, value,
                                      [&](long idx, jorb_vma v) { return ss.values[idx] < v; });
        thisplace = *first;
      } else {
        // None at or below: the first later one of the section.
        auto later = std::upper_bound(mine->begin(), mine->end(), thisplace);
        if (later != mine->end()) thisplace = *later;
      }
    }
    if (wanted_elsewhere(thisplace)) return nullptr;
  }

  if (place != nullptr) *place = thisplace;
  return ss.syms[thisplace];
}

// dumper_print_address_with_symbol
void print_address_with_symbol(jorb *handle, asection *sec, asymbol *sym, jorb_vma vma,
                               disasm_context *ctx, bool skip_zeros) {
  print_hex_vma(vma, ctx, skip_zeros);
  if (sym == nullptr) {
    ctx->print_fn(ctx->out_stream, " <%s", sec->name);
    const jorb_vma base = sec->vma;
    if (vma < base) {
      ctx->print_fn(ctx->out_stream, "-0x");
      print_hex_vma(base - vma, ctx, true);
    } else if (vma > base) {
      ctx->print_fn(ctx->out_stream, "+0x");
      print_hex_vma(vma - base, ctx, true);
    }
  } else {
    ctx->print_fn(ctx->out_stream, " <");
    print_symbol_name(handle, ctx, sym);
    const jorb_vma value = jorb_asymbol_value(sym);
    if (value > vma) {
      ctx->print_fn(ctx->out_stream, "-0x");
      print_hex_vma(value - vma, ctx, true);
    } else if (vma > value) {
      ctx->print_fn(ctx->out_stream, "+0x");
      print_hex_vma(vma - value, ctx, true);
    }
  }
  ctx->print_fn(ctx->out_stream, ">");
}

// dumper_print_address_and_symbol
void print_address_and_symbol(jorb_vma vma, disasm_context *ctx, bool skip_zeros) {
  disasm_state &st = *state_of(ctx);
  if (st.symbols.count() < 1) {
    ctx->print_fn(ctx->out_stream, "0x");
    print_hex_vma(vma, ctx, skip_zeros);
    return;
  }
  asymbol *sym = find_symbol_for_address(st, st.section, vma, st.require_section, nullptr);
  print_address_with_symbol(st.handle, st.section, sym, vma, ctx, skip_zeros);
}

// dumper_print_insn_address
void print_insn_address(jorb_vma vma, disasm_context *ctx) {
  print_address_and_symbol(vma, ctx, !dumper.prefix_addresses);
}

// dumper_symbol_at_address
int symbol_at_address(jorb_vma vma, disasm_context *ctx) {
  disasm_state &st = *state_of(ctx);
  if (st.symbols.count() < 1) return 0;
  asymbol *sym = find_symbol_for_address(st, st.section, vma, st.require_section, nullptr);
  return sym != nullptr && jorb_asymbol_value(sym) == vma;
}

// A copy of each vector with a forced data byte order, made once and kept
// for the run: handles keep pointing at it until they are closed.
const jorb_target *vector_with_byte_order(const jorb_target *original, jorb_endian order) {
  struct forced {
    const jorb_target *original;
    jorb_endian order;
    std::unique_ptr<jorb_target> copy;
  };
  static std::vector<forced> copies;
  for (const forced &f : copies)
    if (f.original == original && f.order == order) return f.copy.get();
  auto copy = std::make_unique<jorb_target>(*original);
  copy->byteorder = order;
  copies.push_back(forced{original, order, std::move(copy)});
  return copies.back().copy.get();
}

// Formats an address as the line start of a disassembly line: leading zeros
// after the skipped prefix become blanks, a lone last zero stays.
void append_line_address(std::string &out, const vma_formatter &text, jorb_vma vma, std::size_t skip) {
  char buf[64];
  text.format(buf, vma);
  char *s = buf + std::min(skip, std::strlen(buf));
  char *p = s;
  for (; *p == '0'; ++p) *p = ' ';
  if (*p == '\0' && p > s) *--p = '0';
  out += s;
  out += ":\t";
}

// The bytes of the section being disassembled, which the printer reads
// through its context's window.  A big section is held a piece at a time,
// read as the dump reaches it: whole, it would stay in memory to the end
// of its dump.  Each piece holds a margin around the range being printed,
// for the printers read a little before the address they print (MIPS16
// looks at the instruction before) and the whole instruction after it.
class section_window {
 public:
  section_window(jorb *handle, asection *section, disasm_context &ctx)
      : handle_(handle), section_(section), ctx_(ctx), size_(section->_raw_size),
        opb_(octets_per_unit(handle)) {}
  ~section_window() { ctx_.window = nullptr; }
  section_window(const section_window &) = delete;
  section_window &operator=(const section_window &) = delete;

  // False, after a report naming the file, when the section cannot be read.
  bool open() {
    if (size_ <= whole_limit) {
      whole_ = dumper_read_section(handle_, section_);
      if (whole_.data == nullptr) return false;
      show(whole_.data, 0, size_);
      return true;
    }
    if ((section_->flags & SEC_CONSTRUCTOR) == 0 && !_jorb_section_size_plausible(handle_, section_)) {
      dumper_report_file_error(jorb_get_filename(handle_));
      return false;
    }
    return true;
  }

  // Makes octets [FROM, TO) of the section readable, with the margin around
  // them; false after a report naming the file.
  bool cover(jorb_vma from, jorb_vma to) {
    const jorb_vma lo = from > margin ? from - margin : 0;
    const jorb_vma hi = std::min<jorb_vma>(size_, to + margin);
    if (ctx_.window != nullptr && lo >= start_ && hi <= end_) return true;
    const jorb_vma start = lo - lo % opb_;
    const jorb_vma end = std::min<jorb_vma>(size_, std::max<jorb_vma>(hi, start + piece));
    piece_.resize(static_cast<std::size_t>(end - start));
    if (!_jorb_get_section_piece(handle_, section_, piece_.data(), static_cast<file_ptr>(start), end - start)) {
      ctx_.window = nullptr;
      dumper_report_file_error(jorb_get_filename(handle_));
      return false;
    }
    show(piece_.data(), start, end);
    return true;
  }

  // The byte at octet AT of the section, which a call of cover holds.
  jorb_byte operator[](jorb_vma at) const { return base_[at - start_]; }
  // Whether octet AT is held.
  bool holds(jorb_vma at) const { return at >= start_ && at < end_; }

 private:
  static constexpr jorb_size_type whole_limit = jorb_size_type{1} << 20;
  static constexpr jorb_vma piece = jorb_vma{1} << 18;
  static constexpr jorb_vma margin = 4096;

  void show(const jorb_byte *base, jorb_vma start, jorb_vma end) {
    base_ = base;
    start_ = start;
    end_ = end;
    // The printer only reads its window.
    ctx_.window = const_cast<jorb_byte *>(base);
    ctx_.window_address = section_->vma + start / opb_;
    ctx_.window_length = static_cast<unsigned int>(std::min<jorb_vma>(end - start, 0xffffffffu));
  }

  jorb *handle_;
  asection *section_;
  disasm_context &ctx_;
  jorb_size_type size_;
  unsigned int opb_;
  dumper_section_bytes whole_;
  std::vector<jorb_byte> piece_;
  const jorb_byte *base_ = nullptr;
  jorb_vma start_ = 0, end_ = 0;
};

class range_printer {
 public:
  range_printer(disasm_state &st, disasm_context &ctx, disasm_printer printer, const section_window &data,
                jorb_vma data_size, dumper_section_relocs *relocs)
      : st_(st), ctx_(ctx), printer_(printer), data_(data), data_size_(data_size), relocs_(relocs),
        opb_(octets_per_unit(st.handle)) {}

  // dumper_disassemble_range
  void print(bool is_code, jorb_vma first, jorb_vma end);

 private:
  void append_chunks(jorb_vma from, jorb_vma to, int chunk);
  void print_inline_relocations(jorb_vma offset, jorb_vma octets, bool &need_newline);

  disasm_state &st_;
  disasm_context &ctx_;
  disasm_printer printer_;
  const section_window &data_;
  jorb_vma data_size_;
  dumper_section_relocs *relocs_;  // NULL when none are shown
  unsigned int opb_;
  text_buffer text_;
  std::string line_;
};

void range_printer::append_chunks(jorb_vma from, jorb_vma to, int chunk) {
  static constexpr char hex[] = "0123456789abcdef";
  const bool reverse = chunk > 1 && ctx_.display_byte_order == JORB_ENDIAN_LITTLE;
  for (jorb_vma j = from; j < to; j += static_cast<jorb_vma>(chunk)) {
    for (int k = 0; k < chunk; k++) {
      const jorb_vma at = j + static_cast<jorb_vma>(reverse ? chunk - 1 - k : k);
      if (at >= data_size_ || !data_.holds(at)) continue;
      line_ += hex[data_[at] >> 4];
      line_ += hex[data_[at] & 15];
    }
    line_ += ' ';
  }
}

void range_printer::print_inline_relocations(jorb_vma offset, jorb_vma octets, bool &need_newline) {
  if ((st_.section->flags & SEC_RELOC) == 0 || !dumper.relocations || relocs_ == nullptr) return;
  char type_buf[24];
  for (arelent *q; (q = relocs_->peek()) != nullptr && q->address >= offset && q->address < offset + octets / opb_;
       relocs_->advance()) {
    std::fputs(dumper.wide ? "\t" : "\t\t\t", stdout);
    print_hex_vma(st_.section->vma + q->address, &ctx_, true);
    std::printf(": %s\t", dumper_reloc_type_text(q->howto, type_buf, sizeof type_buf));
    asymbol *sym = q->sym_ptr_ptr != nullptr ? *q->sym_ptr_ptr : nullptr;
    if (sym == nullptr) {
      std::fputs("*unknown*", stdout);
    } else if (sym->name != nullptr && sym->name[0] != '\0') {
      print_symbol_name(st_.handle, &ctx_, sym);
    } else {
      const char *name = sym->section != nullptr ? sym->section->name : nullptr;
      std::fputs(name != nullptr && *name != '\0' ? name : "*unknown*", stdout);
    }
    if (q->addend != 0) {
      std::fputs("+0x", stdout);
      print_hex_vma(q->addend, &ctx_, true);
    }
    std::putchar('\n');
    need_newline = false;
  }
}

void range_printer::print(bool is_code, jorb_vma first, jorb_vma end) {
  asection *section = st_.section;
  jorb *handle = st_.handle;
  int line_width = is_code ? 4 : 16;

  std::size_t skip_chars = 0;
  if (!dumper.prefix_addresses) {
    char buf[64];
    jorb_sprintf_vma(handle, buf, section->vma + section->_raw_size / opb_);
    const char *s = buf;
    while (s[0] == '0' && s[1] == '0' && s[2] == '0' && s[3] == '0' && s[4] == '0') {
      skip_chars += 4;
      s += 4;
    }
  }

  const bool raw = dumper.prefix_addresses ? dumper.show_raw_insn > 0 : dumper.show_raw_insn >= 0;
  ctx_.insn_info_set = 0;
  const jorb_vma stop_octet = end * opb_;
  jorb_vma offset = first;
  while (offset < end) {
    jorb_vma octets = 0;
    bool need_newline = false;
    const jorb_vma at_octet = offset * opb_;

    jorb_vma z = at_octet;
    if (!dumper.disassemble_zeroes)
      while (z < stop_octet && data_[z] == 0) ++z;
    if (!dumper.disassemble_zeroes && (ctx_.insn_info_set == 0 || ctx_.delay_slots == 0) &&
        (z - at_octet >= skip_zeroes || (z == stop_octet && z - at_octet < skip_zeroes_at_end))) {
      std::fputs("\t...\n", stdout);
      // Before more code, skip whole words only, so an instruction that
      // starts with a zero byte is not eaten.
      if (z != stop_octet) z = at_octet + ((z - at_octet) & ~static_cast<jorb_vma>(3));
      octets = z - at_octet;
    } else {
      // The lookup adds the (adjusted) section address back.  A linked
      // file's line data holds the addresses it was linked at, so the
      // adjustment comes off again; a relocatable file's line data was
      // relocated against the adjusted addresses and matches them as it is.
      if (dumper.line_numbers || dumper.source) {
        const jorb_vma lookup = (handle->flags & HAS_RELOC) != 0 ? offset : offset - dumper.adjust_vma;
        dumper_show_line_info(*st_.object, section, lookup);
      }

      line_.clear();
      if (!dumper.prefix_addresses) {
        append_line_address(line_, *st_.vma_text, section->vma + offset, skip_chars);
      } else {
        // The symbolic address goes straight out, so what is collected so
        // far goes first.
        st_.require_section = true;
        print_insn_address(section->vma + offset, &ctx_);
        st_.require_section = false;
        std::putchar(' ');
      }

      if (is_code) {
        text_.clear();
        ctx_.print_fn = buffer_printf;
        ctx_.out_stream = &text_;
        ctx_.line_bytes = 0;
        ctx_.chunk_bytes = 0;
        ctx_.printer_flags = 0;
        int n = printer_(section->vma + offset, &ctx_);
        ctx_.print_fn = print_to_stream;
        ctx_.out_stream = stdout;
        if (ctx_.line_bytes != 0) line_width = ctx_.line_bytes;
        if (n < 0) {
          std::fwrite(line_.data(), 1, line_.size(), stdout);
          if (text_.length != 0) {
            std::fwrite(text_.data.data(), 1, text_.length, stdout);
            std::putchar('\n');
          }
          break;
        }
        // A printer that consumed nothing would hold the dump in place.
        octets = n > 0 ? static_cast<jorb_vma>(n) : opb_;
      } else {
        octets = static_cast<jorb_vma>(line_width);
        if (offset + octets / opb_ > end) octets = (end - offset) * opb_;
        text_.clear();
        if (text_.data.size() <= octets) text_.data.resize(static_cast<std::size_t>(octets) + 1);
        for (jorb_vma j = at_octet; j < at_octet + octets; ++j) {
          const jorb_byte b = data_[j];
          text_.data[text_.length++] = b >= 0x20 && b <= 0x7e ? static_cast<char>(b) : '.';
        }
      }

      jorb_vma shown = 0;
      int chunk = 1;
      if (raw) {
        shown = octets;
        if (shown > static_cast<jorb_vma>(line_width) && !dumper.prefix_addresses && !dumper.wide)
          shown = static_cast<jorb_vma>(line_width);
        chunk = ctx_.chunk_bytes > 0 ? ctx_.chunk_bytes : 1;
        append_chunks(at_octet, at_octet + shown, chunk);
        for (; shown < static_cast<jorb_vma>(line_width); shown += static_cast<jorb_vma>(chunk)) {
          line_.append(2 * static_cast<std::size_t>(chunk), ' ');
          line_ += ' ';
        }
        line_ += is_code ? "\t" : "    ";
      }
      line_.append(text_.data.data(), text_.length);

      if (raw) {
        while (shown < octets) {
          line_ += '\n';
          const jorb_vma j = at_octet + shown;
          append_line_address(line_, *st_.vma_text, section->vma + j / opb_, skip_chars);
          shown += static_cast<jorb_vma>(line_width);
          if (shown > octets) shown = octets;
          append_chunks(j, at_octet + shown, chunk);
        }
      }
      if (!dumper.wide)
        line_ += '\n';
      else
        need_newline = true;
      std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

    print_inline_relocations(offset, octets, need_newline);
    if (need_newline) std::putchar('\n');
    offset += octets / opb_ != 0 ? octets / opb_ : 1;
  }
}

}  // namespace

void dumper_disassemble_section(const dumper_object &object) {
  jorb *handle = object.handle;
  auto st = std::make_unique<disasm_state>();
  st->object = &object;
  st->handle = handle;
  const vma_formatter vma_text(handle);
  st->vma_text = &vma_text;
  dumper_source_reset();
  sort_symbols(object, st->symbols);

  disasm_context ctx;
  disasm_init_context(&ctx, stdout, print_to_stream);
  ctx.caller_data = st.get();
  ctx.read_fn = dis_read_buffer_memory;
  ctx.read_error_fn = dis_report_memory_error;
  ctx.print_address_fn = print_insn_address;
  ctx.symbol_at_fn = symbol_at_address;

  if (dumper.machine != nullptr) {
    const jorb_arch_info *info = jorb_scan_arch(dumper.machine);
    if (info == nullptr) tool_fail(tool_text("Can't use supplied machine %s"), dumper.machine);
    handle->arch_info = info;
  }
  if (dumper.endian != JORB_ENDIAN_UNKNOWN)
    handle->xvec = vector_with_byte_order(handle->xvec, dumper.endian);

  disasm_printer printer = dumper_choose_disassembler(handle);
  if (printer == nullptr) {
    tool_warn(tool_text("Can't disassemble for architecture %s\n"),
              jorb_printable_arch_mach(jorb_get_arch(handle), 0));
    dumper.exit_status = 1;
    return;
  }

  const unsigned int opb = octets_per_unit(handle);
  ctx.file_flavour = jorb_get_flavour(handle);
  ctx.arch_number = jorb_get_arch(handle);
  ctx.machine = jorb_get_mach(handle);
  ctx.printer_options = dumper.disassembler_options;
  ctx.unit_octets = opb;
  if (jorb_big_endian(handle))
    ctx.display_byte_order = ctx.byte_order = JORB_ENDIAN_BIG;
  else if (jorb_little_endian(handle))
    ctx.display_byte_order = ctx.byte_order = JORB_ENDIAN_LITTLE;
  else
    ctx.byte_order = JORB_ENDIAN_UNKNOWN;

  const sorted_symbols &ss = st->symbols;
  for (asection *section = handle->sections; section != nullptr; section = section->next) {
    if ((section->flags & SEC_LOAD) == 0) continue;
    if (dumper.only_section != nullptr && std::strcmp(dumper.only_section, section->name) != 0) continue;
    if (!dumper.disassemble_all && dumper.only_section == nullptr && (section->flags & SEC_CODE) == 0)
      continue;

    // Shown in address order as the disassembly reaches them.
    std::optional<dumper_section_relocs> relocs;
    if (dumper.relocations && (section->flags & SEC_RELOC) != 0) {
      relocs.emplace(object, section, true);
      if (!relocs->open()) {
        dumper_report_file_error(jorb_get_filename(handle));
        throw dumper_object_failed{};
      }
      if (dumper.start_address != jorb_vma_all_ones)
        for (arelent *q; (q = relocs->peek()) != nullptr && q->address < dumper.start_address;) relocs->advance();
    }

    std::printf(tool_text("Disassembly of section %s:\n"), section->name);
    const jorb_size_type size = section->_raw_size;
    if (size == 0) continue;
    section_window data(handle, section, ctx);
    if (!data.open()) continue;

    st->section = section;
    ctx.current_section = section;

    jorb_vma offset, end;
    dumper_offsets(handle, section, offset, end);

    range_printer printer_of_ranges(*st, ctx, printer, data, size, relocs ? &*relocs : nullptr);
    long place = 0;
    asymbol *sym = find_symbol_for_address(*st, section, section->vma + offset, true, &place);
    while (offset < end) {
      const jorb_vma here = section->vma + offset;
      if (sym != nullptr && jorb_asymbol_value(sym) <= here) {
        const long run_end =
            std::upper_bound(ss.values.begin() + place, ss.values.end(), here) - ss.values.begin();
        ctx.symbol_table = const_cast<asymbol **>(ss.syms.data()) + place;
        ctx.symbol_count = static_cast<int>(std::min<long>(run_end - place, 0x7fffffff));
      } else {
        ctx.symbol_table = nullptr;
        ctx.symbol_count = 0;
      }

      if (!dumper.prefix_addresses) {
        std::putchar('\n');
        print_address_with_symbol(handle, section, sym, here, &ctx, false);
        std::fputs(":\n", stdout);
      }

      asymbol *next_sym = nullptr;
      if (sym != nullptr && jorb_asymbol_value(sym) > here) {
        next_sym = sym;
      } else if (sym != nullptr) {
        // The first later symbol of this section above the current one.
        if (const std::vector<long> *mine = ss.of_section(section)) {
          const jorb_vma value = jorb_asymbol_value(sym);
          auto it = std::upper_bound(mine->begin(), mine->end(), value,
                                     [&](jorb_vma v, long idx) { return v < ss.values[idx]; });
          if (it != mine->end()) {
            place = *it;
            next_sym = ss.syms[place];
          }
        }
      }

      jorb_vma range_end;
      if (sym != nullptr && jorb_asymbol_value(sym) > here)
        range_end = jorb_asymbol_value(sym) - section->vma;
      else if (next_sym == nullptr)
        range_end = end;
      else
        range_end = jorb_asymbol_value(next_sym) - section->vma;
      // Symbol values that lie outside the section (or wrap) never move the
      // dump backwards.
      if (range_end > end || range_end <= offset) range_end = end;

      const bool is_code = dumper.disassemble_all || sym == nullptr || jorb_asymbol_value(sym) > here ||
                           ((sym->flags & SYM_OBJECT) == 0 && !is_marker_name(sym->name)) ||
                           (sym->flags & SYM_FUNCTION) != 0;

      if (!data.cover(offset * opb, range_end * opb)) break;
      printer_of_ranges.print(is_code, offset, range_end);
      offset = range_end;
      sym = next_sym;
    }
  }
  dumper_source_reset();
}
