// The m68k instruction printer: finds the table entry of an instruction and
// prints it in MIT syntax.
#include <libintl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "libtesk/internal-error.h"
#include "opcodes/m68k.h"

namespace {

// Decodes one m68k instruction at a time and prints it through the context's callbacks. The first
// word selects a list of candidate table rows, select() picks the row that fits, and an
// operand_printer walks that row's operand string twice, silently to check it and then to print.
// All bytes come through one fetch_state, which reads memory only as far as decoding asks.
// Failures travel as exceptions up to disassemble(), which turns them into an octal word or a
// return of -1. The lookup index is built on first use and only read afterwards.
const char *text(const char *msgid) { return dgettext("opcodes", msgid); }

// The operation word and two full-format effective addresses of 10 bytes.
constexpr unsigned max_insn_bytes = 22;

// Addresses on this family are 32 bits wide, whatever the build's width.
constexpr jorb_vma address_mask = 0xFFFFFFFFu;

// Indexed by the four-bit register number used in extension words and register masks: 0 to 7 are
// data registers, 8 to 15 address registers. Three-bit address register fields therefore add 8, so
// field 6 gives entry 14, `%fp`.
const char *const reg_names[] = {"%d0", "%d1", "%d2", "%d3", "%d4", "%d5", "%d6", "%d7", "%a0",
                                 "%a1", "%a2", "%a3", "%a4", "%a5", "%fp", "%sp", "%ps", "%pc"};
constexpr int pc_base = -1, no_base = -2, zpc_base = -3;

// Indexed by a three-bit mask: bit 0 is %fpiar, bit 1 %fpsr and bit 2 %fpcr. A mask of 5 gives
// "%fpiar/%fpcr".
const char *const fpcr_sets[] = {"",        "%fpiar",        "%fpsr",        "%fpiar/%fpsr",
                                 "%fpcr",   "%fpiar/%fpcr",  "%fpsr/%fpcr", "%fpiar/%fpsr/%fpcr"};

struct control_register {
  const char *name;
  unsigned value;
};
const control_register control_registers[] = {
    {"%sfc", 0x000},   {"%dfc", 0x001}, {"%cacr", 0x002}, {"%tc", 0x003},   {"%itt0", 0x004},
    {"%itt1", 0x005},  {"%dtt0", 0x006}, {"%dtt1", 0x007}, {"%buscr", 0x008}, {"%usp", 0x800},
    {"%vbr", 0x801},   {"%caar", 0x802}, {"%msp", 0x803},  {"%isp", 0x804},  {"%mmusr", 0x805},
    {"%urp", 0x806},   {"%srp", 0x807},  {"%pcr", 0x808}};

// Ways out of one instruction: a failed read (already reported through the
// context), operands that decode to no valid form, and a table row naming an
// unknown kind or place.
struct abandon_read {};
struct invalid_operand {};
struct table_error {};

// The bytes of the instruction fetched so far.  `printer_state` points here
// while one instruction is printed.
struct fetch_state {
  jorb_byte buf[max_insn_bytes] = {};
  unsigned fetched = 0;
  jorb_vma address = 0;
  disasm_context *ctx = nullptr;

  // Makes the first `need` bytes available.  No instruction of the family is
  // longer than the buffer, so a longer need means operands that do not fit.
  void fetch(unsigned need) {
    // Bytes already fetched are never read again, and only the missing tail is requested. Reading
    // on demand keeps a short instruction at the end of readable memory from failing over bytes it
    // does not have.
    if (need <= fetched) return;
    if (need > max_insn_bytes) throw invalid_operand{};
    const jorb_vma at = address + fetched;
    const int status = ctx->read_fn(at, buf + fetched, need - fetched, ctx);
    if (status != 0) {
      // The error is reported here, with the address of the first byte that was missing, so
      // whoever catches abandon_read prints nothing more. `fetched` moves only after a successful
      // read.
      ctx->read_error_fn(status, at, ctx);
      throw abandon_read{};
    }
    fetched = need;
  }

  unsigned word_at(unsigned offset) {
    fetch(offset + 2);
    return static_cast<unsigned>(buf[offset]) << 8 | buf[offset + 1];
  }
};

// strchr also finds the terminating zero of its string, so a zero kind has to be ruled out first.
bool is_ea_kind(char kind) { return kind && std::strchr("*~%;@!&$?/|<>mnopqv", kind); }

// Mirrors the low `width` bits: with width 16, 0x0001 becomes 0x8000, and with width 8, 0x03
// becomes 0xC0.
unsigned reverse_bits(unsigned value, int width) {
  unsigned out = 0;
  for (int i = 0; i < width; ++i)
    if (value & (1u << i)) out |= 1u << (width - 1 - i);
  return out;
}

// 68881 extended precision: sign and 15-bit exponent, 16 unused bits, and a
// 64-bit mantissa with an explicit integer bit.
double extended_to_double(const jorb_byte *b) {
  const bool negative = b[0] & 0x80;
  const int exponent = (b[0] & 0x7F) << 8 | b[1];
  std::uint64_t mantissa = 0;
  for (int i = 4; i < 12; ++i) mantissa = mantissa << 8 | b[i];
  double v;
  // The shift drops the explicit integer bit, so only the fraction decides between infinity and
  // NaN. For finite values the mantissa is taken as an integer with 63 fraction bits: 1.0 has
  // exponent 0x3FFF and mantissa 2^63, and ldexp(2^63, 16383 - 16383 - 63) gives 1.
  if (exponent == 0x7FFF)
    v = (mantissa << 1) == 0 ? HUGE_VAL : NAN;
  else
    v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -v : v;
}

// Decodes (and, unless silent, prints) the operands of one entry.
class operand_printer {
 public:
  operand_printer(fetch_state &st, const m68k_opcode_entry &entry, unsigned fixed,
                  disasm_print_fn print_fn, disasm_print_address_fn print_address_fn, bool silent)
      : st_(st), entry_(entry), fixed_(fixed), pos_(fixed), end_(fixed), print_fn_(print_fn),
        print_address_fn_(print_address_fn), silent_(silent) {}

  // Prints the whole instruction; returns its length.
  unsigned run() {
    put(entry_.mnemonic);
    const char *spec = entry_.operand_spec;
    if (*spec) put(" ");
    // The operand string is a run of two-character pairs, a kind that says how to print and a
    // place that says where the bits are. An odd length is therefore a table error.
    for (const char *d = spec; d[0]; d += 2) {
      if (!d[1]) throw table_error{};
      operand(d[0], d[1]);
      // No comma follows the coprocessor number printed by `I`, which is a prefix and not an
      // operand, and none precedes `k`, whose braces attach to the operand before them.
      if (d[2] && d[0] != 'I' && d[2] != 'k') put(",");
    }
    // Extension words advance pos_, while fields at fixed offsets only raise end_. The instruction
    // ends at whichever lies further on.
    return pos_ > end_ ? pos_ : end_;
  }

  // The value of a place field masked to `bits`.
  unsigned place_value(char place, int bits) {
    // Only field widths that table rows may use are accepted. The cases below shift the field down
    // to bit 0 but leave higher bits in place, and the final mask removes them: for the word
    // 0xD641, place `d` gives 0xD6 >> 1 = 0x6B, and three bits of that are register 3.
    switch (bits) {
      case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 12: break;
      default: throw table_error{};
    }
    const jorb_byte *b = st_.buf;
    unsigned v;
    switch (place) {
      case 's': v = b[1]; break;
      case 'd': v = b[0] >> 1; break;
      case 'x': v = (static_cast<unsigned>(b[0]) << 8 | b[1]) >> 6; break;
      case 'e': v = b[1] >> 6; break;
      case 'M': v = b[1] + ((byte(3) & 0x40) ? 0x10 : 0); break;
      case 'N': v = byte(3) + ((byte(3) & 0x40) ? 0x10 : 0); break;
      case 'm':
        v = ((b[1] >> 6) << 3 & 0x8) | (b[0] >> 1 & 7) | ((byte(3) >> 7) << 4 & 0x10);
        break;
      case 'n': v = ((b[1] >> 6) << 3 & 0x8) | (b[0] >> 1 & 7); break;
      case 'o': v = ((byte(3) >> 7) << 4 & 0x10) | (byte(2) >> 4); break;
      case '1': v = byte(2) >> 4; break;
      case '2': v = word_at(2) >> 6; break;
      case '3': case 'j': v = word_at(2); break;
      case '7': v = word_at(2) >> 7; break;
      case '8': v = byte(2) >> 2; break;
      case '9': v = word_at(2) >> 5; break;
      case 'C': v = byte(3); break;
      case 'k': v = byte(3) >> 4; break;
      case 'h': v = b[2] >> 2; break;  // the two-word entries using it hold the word already
      case '4': v = byte(4) >> 4; break;
      case '5': v = word_at(4) >> 6; break;
      case '6': v = word_at(4); break;
      default: throw table_error{};
    }
    return v & ((1u << bits) - 1);
  }

 private:
  fetch_state &st_;
  const m68k_opcode_entry &entry_;
  unsigned fixed_;  // length of the fixed part
  unsigned pos_;    // where the next extension word starts
  unsigned end_;    // end of the furthest byte read at a fixed position
  disasm_print_fn print_fn_;
  disasm_print_address_fn print_address_fn_;
  // Suppresses output only; fetching, position tracking and exceptions work the same in both
  // modes, which is what makes the silent run a valid check.
  bool silent_;

  // Reads at a fixed offset and records how far it reached. Code that must count towards the
  // instruction's length has to use this or word_at, not the raw buffer.
  unsigned byte(unsigned offset) {
    st_.fetch(offset + 1);
    if (offset + 1 > end_) end_ = offset + 1;
    return st_.buf[offset];
  }
  unsigned word_at(unsigned offset) {
    const unsigned w = st_.word_at(offset);
    if (offset + 2 > end_) end_ = offset + 2;
    return w;
  }
  std::uint32_t long_at(unsigned offset) {
    const std::uint32_t hi = word_at(offset);
    return hi << 16 | word_at(offset + 2);
  }
  // Takes the next extension word and moves pos_ past it, so the calls must follow the order of
  // the words in memory.
  unsigned next_word() {
    const unsigned w = st_.word_at(pos_);
    pos_ += 2;
    return w;
  }
  std::uint32_t next_long() {
    // The high half is read in a statement of its own, because the operands of `|` have no fixed
    // evaluation order and each call moves pos_.
    const std::uint32_t hi = next_word();
    return hi << 16 | next_word();
  }
  // Address of the next extension word. For operands relative to the program counter it must be
  // taken before that word is consumed, since next_word moves pos_.
  jorb_vma operand_address() const { return (st_.address + pos_) & address_mask; }

  void put(const char *s) {
    // The text goes through "%s" because register names begin with a percent sign and would
    // otherwise be read as conversions.
    if (!silent_) print_fn_(st_.ctx->out_stream, "%s", s);
  }
  __attribute__((format(printf, 2, 3))) void putf(const char *format, ...) {
    char buf[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    put(buf);
  }
  void address(jorb_vma a) {
    if (!silent_) print_address_fn_(a & address_mask, st_.ctx);
  }
  // The mask keeps a negative displacement at eight digits where unsigned long is wider: -4 prints
  // as fffffffc.
  void hex32(std::int64_t v) { putf("%08lx", static_cast<unsigned long>(v & 0xFFFFFFFF)); }

  void operand(char kind, char place) {
    // For all effective-address kinds the letter makes no difference here. The bits are decoded
    // the same way, and only the place is passed on.
    if (is_ea_kind(kind)) return effective_address(place);
    switch (kind) {
      case 'D': put(reg_names[place_value(place, 3)]); return;
      case 'A': put(reg_names[place_value(place, 3) + 8]); return;
      case 'R': put(reg_names[place_value(place, 4)]); return;
      case 'a': putf("%s@", reg_names[place_value(place, 3) + 8]); return;
      case '+': putf("%s@+", reg_names[place_value(place, 3) + 8]); return;
      case '-': putf("%s@-", reg_names[place_value(place, 3) + 8]); return;
      case 'd': {
        const unsigned reg = place_value(place, 3) + 8;
        const int disp = static_cast<std::int16_t>(next_word());
        putf("%s@(%d)", reg_names[reg], disp);
        return;
      }
      case 'r': {
        const unsigned reg = place_value(place, 4);
        if (reg < 8)
          putf("@(%s)", reg_names[reg]);
        else
          putf("%s@", reg_names[reg]);
        return;
      }
      case 'F': putf("%%fp%u", place_value(place, 3)); return;
      case 'C': put("%ccr"); return;
      case 'S': put("%sr"); return;
      case 'U': put("%usp"); return;
      case 'E': put("%acc"); return;
      case 'G': put("%macsr"); return;
      case 'H': put("%mask"); return;
      case 'V': put("%val"); return;
      case 'c': {
        static const char *const caches[] = {"nc", "dc", "ic", "bc"};
        put(caches[place_value(place, 2)]);
        return;
      }
      case 'f': {
        const unsigned fc = place_value(place, 5);
        if (fc == 0)
          put("%sfc");
        else if (fc == 1)
          put("%dfc");
        else
          putf(text("<function code %d>"), static_cast<int>(fc));
        return;
      }
      case 'J': {
        const unsigned v = place_value(place, 12);
        // A number missing from the table is printed in decimal, so an unknown control register
        // still gives a readable operand.
        for (int i = static_cast<int>(std::size(control_registers)) - 1; i >= 0; --i)
          if (control_registers[i].value == v) return put(control_registers[i].name);
        putf("%d", static_cast<int>(v));
        return;
      }
      case 's': put(fpcr_sets[place_value(place, 3)]); return;
      case 'I': {
        // The coprocessor number is in bits 9 to 11 of the first word, and number 1 is left
        // unprinted. 0xF200 has first byte 0xF2, and (0xF2 >> 1) & 7 is 1, so nothing is added.
        const unsigned cpid = (st_.buf[0] >> 1) & 7;
        if (cpid != 1) putf("(cpid=%u) ", cpid);
        return;
      }
      case 'Q': {
        unsigned v = place_value(place, 3);
        // A three-bit count of zero stands for 8, except at place `s`, where zero is printed as it
        // is.
        if (v == 0 && place != 's') v = 8;
        putf("#%u", v);
        return;
      }
      case 'M':
        if (place == 'h') return put(place_value('h', 1) ? ">>" : "<<");
        putf("#%d", static_cast<int>(static_cast<std::int8_t>(place_value(place, 8))));
        return;
      case 'T': putf("#%u", place_value(place, 4)); return;
      case 't': putf("%u", place_value(place, 3)); return;
      case 'O': {
        const unsigned v = place_value(place, 6);
        // Bit 5 chooses between a data register and a plain number: 0x23 prints %d3 and 0x05
        // prints 5.
        if (v & 0x20)
          put(reg_names[v & 7]);
        else
          putf("%u", v);
        return;
      }
      case 'k':
        if (place == 'k') return putf("{%s}", reg_names[place_value('k', 3)]);
        if (place == 'C') {
          int v = static_cast<int>(place_value('C', 7));
          // Sign-extends a seven-bit value: 0x7F is 127, which becomes -1, and 0x40 becomes -64.
          if (v > 63) v -= 128;
          return putf("{#%d}", v);
        }
        throw table_error{};
      case 'u': {
        // The low four bits are a register number and bit 4 selects its upper or lower half, so
        // 0x13 prints %d3u.
        const unsigned v = place_value(place, 5);
        putf("%s%s", reg_names[v & 15], (v & 0x10) ? "u" : "l");
        return;
      }
      // The two kinds differ only in where a whole-word or long immediate starts, byte 2 or byte
      // 4. Places that name a bit field ignore this offset.
      case '#': case '^': return immediate_field(kind == '#' ? 2 : 4, place);
      case 'B': return branch(place);
      case '_': return address(next_long());
      case 'L': case 'l': return register_list(kind == 'l', place);
      case '0': case '1': case '2': case '3': case 'W': case 'X': case 'Y': case 'Z':
        return mmu_register(place_value(kind == 'X' ? '8' : place, 5));
      default: throw table_error{};
    }
  }

  void immediate_field(unsigned at, char place) {
    int v;
    switch (place) {
      case 's': v = static_cast<int>(place_value('s', 4)); break;
      case 'C': v = static_cast<int>(place_value('C', 7)); break;
      case '8': v = static_cast<int>(place_value('8', 3)); break;
      case '3': v = static_cast<int>(place_value('3', 8)); break;
      case 'b': v = static_cast<std::int8_t>(word_at(at) & 0xFF); break;
      case 'w': case 'W': v = static_cast<std::int16_t>(word_at(at)); break;
      case 'l': v = static_cast<std::int32_t>(long_at(at)); break;
      default: throw table_error{};
    }
    putf("#%d", v);
  }

  void branch(char place) {
    // The displacement counts from the first word after the fixed part.
    const jorb_vma base = st_.address + fixed_;
    std::int64_t disp;
    // The place tells where the displacement is and how wide. For `g` the low byte of the first
    // word decides: 0 means a word follows, 0xFF a long, and anything else is the displacement
    // itself. At 0x1000, the words 0x6000 0x0006 give 0x1002 + 6 = 0x1008, and 0x60FE gives 0x1002
    // - 2 = 0x1000.
    switch (place) {
      case 'B': disp = static_cast<std::int8_t>(st_.buf[1]); break;
      case 'b': disp = static_cast<std::int8_t>(next_word() & 0xFF); break;
      case 'w': case 'W': disp = static_cast<std::int16_t>(next_word()); break;
      case 'C': case 'L': case 'l': disp = static_cast<std::int32_t>(next_long()); break;
      case 'c':
        disp = (st_.buf[1] & 0x40) ? static_cast<std::int32_t>(next_long())
                                   : static_cast<std::int16_t>(next_word());
        break;
      case 'g': {
        const jorb_byte low = st_.buf[1];
        if (low == 0)
          disp = static_cast<std::int16_t>(next_word());
        else if (low == 0xFF)
          disp = static_cast<std::int32_t>(next_long());
        else
          disp = static_cast<std::int8_t>(low);
        break;
      }
      default: throw table_error{};
    }
    address(base + static_cast<jorb_vma>(disp));
  }

  void register_list(bool reversed, char place) {
    if (place == '8') return put(fpcr_sets[place_value('8', 3)]);
    int width;
    unsigned mask;
    if (place == 'w') {
      width = 16;
      mask = word_at(2);
    } else if (place == '3') {
      width = 8;
      mask = word_at(2) & 0xFF;
    } else {
      throw table_error{};
    }
    // After this step bit n stands for register n in either mask order, which the loop below
    // relies on.
    if (reversed) mask = reverse_bits(mask, width);
    if (mask == 0) return put("#0");
    bool first = true;
    // Each run of set bits prints as one range, and the inner loop leaves `reg` on the run's last
    // register. Mask 0x0C07 prints %d0-%d2/%a2-%a3. A run may cross from data to address
    // registers, so 0x0180 prints %d7-%a0.
    for (int reg = 0; reg < width; ++reg) {
      if (!(mask & (1u << reg))) continue;
      const int start = reg;
      while (reg + 1 < width && (mask & (1u << (reg + 1)))) ++reg;
      if (!first) put("/");
      first = false;
      if (width == 16) {
        put(reg_names[start]);
        if (reg > start) putf("-%s", reg_names[reg]);
      } else {
        putf("%%fp%d", start);
        if (reg > start) putf("-%%fp%d", reg);
      }
    }
  }

  void mmu_register(unsigned v) {
    switch (v) {
      case 2: return put("%tt0");
      case 3: return put("%tt1");
      case 16: return put("%tc");
      case 17: return put("%drp");
      case 18: return put("%srp");
      case 19: return put("%crp");
      case 20: return put("%cal");
      case 21: return put("%val");
      case 22: return put("%scc");
      case 23: return put("%ac");
      case 24: return put("%psr");
      case 25: return put("%pcsr");
      case 28: return putf("%%bad%u", (byte(3) >> 2) & 7);
      case 29: return putf("%%bac%u", (byte(3) >> 2) & 7);
      default: return putf("<mmu register %u>", v);
    }
  }

  void effective_address(char place) {
    unsigned v;
    if (place == 'd') {
      // The destination field of a move holds the register above the mode, the reverse of the
      // source field, so the halves are swapped. The word 0x2F00 gives x = 0x3C, register 7 and
      // mode 4, and v becomes 0x27, printed as %sp@-.
      const unsigned x = place_value('x', 6);
      v = (x & 7) << 3 | x >> 3;
    } else {
      v = place_value('s', 6);
    }
    const unsigned mode = v >> 3, reg = v & 7;
    switch (mode) {
      case 0: return put(reg_names[reg]);
      case 1: return put(reg_names[reg + 8]);
      case 2: return putf("%s@", reg_names[reg + 8]);
      case 3: return putf("%s@+", reg_names[reg + 8]);
      case 4: return putf("%s@-", reg_names[reg + 8]);
      case 5: {
        const int disp = static_cast<std::int16_t>(next_word());
        return putf("%s@(%d)", reg_names[reg + 8], disp);
      }
      case 6: return indexed(static_cast<int>(reg) + 8);
      default: break;
    }
    // Mode 7 has no register; its register field selects the absolute, program-counter and
    // immediate forms instead. The short absolute address is sign-extended, so 0x8000 prints as
    // address 0xFFFF8000.
    switch (reg) {
      case 0:
        return address(static_cast<jorb_vma>(static_cast<std::int64_t>(
            static_cast<std::int16_t>(next_word()))));
      case 1: return address(next_long());
      case 2: {
        // The displacement counts from the extension word itself, not from the start of the
        // instruction. With that word at 0x1002 and a displacement of 0x10, the target is 0x1012.
        const jorb_vma at = operand_address();
        const std::int64_t disp = static_cast<std::int16_t>(next_word());
        put("%pc@(");
        address(at + static_cast<jorb_vma>(disp));
        return put(")");
      }
      case 3: return indexed(pc_base);
      case 4: return immediate_ea(place);
      default: throw invalid_operand{};
    }
  }

  void immediate_ea(char place) {
    switch (place) {
      // A byte immediate still takes up a whole extension word, of which only the low byte counts.
      case 'b': return putf("#%d", static_cast<int>(static_cast<std::int8_t>(next_word() & 0xFF)));
      case 'w': return putf("#%d", static_cast<int>(static_cast<std::int16_t>(next_word())));
      case 'l': return putf("#%d", static_cast<int>(static_cast<std::int32_t>(next_long())));
      case 'f': return putf("#%g", static_cast<double>(std::bit_cast<float>(next_long())));
      case 'F': {
        const std::uint64_t hi = next_long();
        return putf("#%g", std::bit_cast<double>(hi << 32 | next_long()));
      }
      case 'x': {
        jorb_byte bytes[12];
        for (int i = 0; i < 12; i += 2) {
          const unsigned w = next_word();
          bytes[i] = static_cast<jorb_byte>(w >> 8);
          bytes[i + 1] = static_cast<jorb_byte>(w);
        }
        return putf("#%g", extended_to_double(bytes));
      }
      case 'p':
        // Packed decimal is not converted: its twelve bytes are passed over.
        for (int i = 0; i < 6; ++i) next_word();
        return putf("#%g", 0.0);
      default: throw invalid_operand{};
    }
  }

  void base(int reg, std::int64_t disp) {
    // For the program counter, `disp` is already the absolute target, since indexed() has added
    // the extension word's address, and it goes to the address callback. For the other bases it is
    // a plain displacement printed in hex. The closing parenthesis is left to the caller.
    if (reg == pc_base) {
      put("%pc@(");
      address(static_cast<jorb_vma>(disp));
      return;
    }
    if (reg == no_base)
      put("@(");
    else if (reg == zpc_base)
      put("%zpc@(");
    else
      putf("%s@(", reg_names[reg]);
    hex32(disp);
  }

  void indexed(int reg) {
    static const char *const scales[] = {"", ":2", ":4", ":8"};
    const jorb_vma at = operand_address();
    const unsigned w = next_word();
    char index[24];
    // The top four bits name the index register, bit 11 its size and bits 9 and 10 the scale. The
    // word 0x2C10 gives %d2:l:4, and as bit 8 is clear its low byte is the displacement: with base
    // %a0 the operand prints as %a0@(00000010,%d2:l:4).
    std::snprintf(index, sizeof index, "%s:%c%s", reg_names[w >> 12], (w & 0x800) ? 'l' : 'w',
                  scales[(w >> 9) & 3]);
    if (!(w & 0x100)) {
      std::int64_t disp = static_cast<std::int8_t>(w & 0xFF);
      if (reg == pc_base) disp += static_cast<std::int64_t>(at);
      base(reg, disp);
      return putf(",%s)", index);
    }
    // A suppressed program counter becomes zpc_base, which also keeps the address from being added
    // to the displacement further down. A suppressed index is marked by an empty string, tested
    // before each later use.
    if (w & 0x80) reg = reg == pc_base ? zpc_base : no_base;
    if (w & 0x40) index[0] = 0;
    std::int64_t bd = 0;
    switch ((w >> 4) & 3) {
      case 2: bd = static_cast<std::int16_t>(next_word()); break;
      case 3: bd = static_cast<std::int32_t>(next_long()); break;
      default: break;
    }
    if (reg == pc_base) bd += static_cast<std::int64_t>(at);
    if ((w & 7) == 0) {
      base(reg, bd);
      if (index[0]) putf(",%s", index);
      return put(")");
    }
    std::int64_t od = 0;
    // The outer displacement follows the base displacement in memory, so it can only be read once
    // that one has been consumed.
    switch (w & 3) {
      case 2: od = static_cast<std::int16_t>(next_word()); break;
      case 3: od = static_cast<std::int32_t>(next_long()); break;
      default: break;
    }
    base(reg, bd);
    // With bit 2 clear the index belongs inside the inner parentheses, before the memory access.
    // It is then emptied so that it does not appear again after the outer displacement.
    if (!(w & 4) && index[0]) {
      putf(",%s", index);
      index[0] = 0;
    }
    put(")@(");
    hex32(od);
    if (index[0]) putf(",%s", index);
    put(")");
  }
};

// Length of an entry's fixed part: the operation word and the words its
// operands take at fixed places.
unsigned fixed_length(const m68k_opcode_entry &e) {
  unsigned len = 2;
  auto need = [&len](unsigned n) {
    if (n > len) len = n;
  };
  // The result matters beyond the length check: variable extension words start there and branch
  // displacements count from it. A word immediate needs 4 bytes and a long one 6, and a mask that
  // tests the second word needs 4 even if no operand does.
  for (const char *d = e.operand_spec; d[0] && d[1]; d += 2) {
    const char kind = d[0], place = d[1];
    if (kind == '#') {
      if (place == 'l')
        need(6);
      else if (place != 'C' && place != '8')
        need(4);
    }
    if ((kind == 'L' || kind == 'l') && place == 'w') need(4);
    if (std::strchr("123789i", place)) need(4);
    if (std::strchr("456", place)) need(6);
  }
  if (len < 4 && (e.fixed_mask & 0xFFFF)) len = 4;
  return len;
}

// The three-word entries whose immediate is printed from the second word's
// place (the third word is copied there).
bool immediate_in_third_word(const m68k_opcode_entry &e, unsigned len) {
  return len < 6 && (e.fixed_mask & 0xFFFF) == 0xFFFF && std::strcmp(e.operand_spec, "#w") == 0;
}

// Forms that other entries print better: long divisions written with one
// register for two fields, floating-point operations with one register in
// two places, and single control-register moves naming several registers.
bool rejected(const m68k_opcode_entry &e, fetch_state &st) {
  const char *spec = e.operand_spec;
  // place_value knows neither `D` nor `t`, so a row using them must be refused before its operands
  // are decoded.
  for (const char *d = spec; d[0] && d[1]; d += 2)
    if (d[1] == 'D') return true;
  for (const char *d = spec; d[0] && d[1]; d += 2)
    if (d[1] == 't') return true;
  for (const char *d = spec; d[0] && d[1]; d += 2)
    if (d[0] == 's' && d[1] == '8') {
      st.fetch(4);
      const unsigned regs = (st.buf[2] >> 2) & 7;
      // One set bit names a single control register and is accepted; a field of 5 has two bits
      // set, so the row is refused.
      if (std::popcount(regs) > 1) return true;
    }
  return false;
}

// Finds the entry for the fetched first word among `candidates`: the matching
// entry with the greatest mask, the earlier one on equal masks.  With
// `by_mask` the candidates come sorted that way and the first match wins.
const m68k_opcode_entry *select(const m68k_opcode_entry *const *candidates, std::size_t n,
                                bool by_mask, fetch_state &st, std::uint32_t cpu) {
  const unsigned w0 = st.word_at(0);
  const m68k_opcode_entry *best = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const m68k_opcode_entry &e = *candidates[i];
    // The processor is tested first, so no word is read for an entry that
    // cannot apply.
    if (!(e.cpu_mask & cpu)) continue;
    if ((w0 & (e.fixed_mask >> 16)) != (e.fixed_bits >> 16)) continue;
    // The second word is read only for a row whose first word already fits and whose mask tests
    // it.
    if (e.fixed_mask & 0xFFFF) {
      const unsigned w1 = st.word_at(2);
      if ((w1 & (e.fixed_mask & 0xFFFF)) != (e.fixed_bits & 0xFFFF)) continue;
    }
    if (rejected(e, st)) continue;
    if (by_mask) return &e;
    // Only a strictly greater mask replaces the choice, which is what keeps the earlier row on a
    // tie. The first word's mask is in the upper half, so its bits outweigh all those of the
    // second word.
    if (!best || e.fixed_mask > best->fixed_mask) best = &e;
  }
  return best;
}

// The lookup index: the table's entries in sixteen buckets by the first
// byte's upper four bits, and for every first word the entries of its bucket
// that its bits fit, ordered by falling mask (table order among equals), so a
// lookup stops at its first match.  Identical lists are stored once.
struct lookup_index {
  // One more entry than there are buckets, so bucket b always runs from entry b up to entry b + 1,
  // even if it is empty.
  std::uint32_t bucket_start[17] = {};
  std::vector<const m68k_opcode_entry *> buckets;
  std::vector<std::uint32_t> list_start;  // per first word, into `lists`
  std::vector<std::uint16_t> list_length;
  std::vector<const m68k_opcode_entry *> lists;
};

const lookup_index &index() {
  static lookup_index ix;
  static std::once_flag once;
  // Built by whichever thread asks first while others wait. After that nothing changes the index,
  // so later readers need no lock.
  std::call_once(once, [] {
    const m68k_opcode_entry *table = m68k_opcode_table;
    const std::uint32_t count = m68k_opcode_count;
    std::uint32_t sizes[16] = {};
    // Rows are sorted into buckets by their fixed bits alone. A row whose mask left one of the top
    // four bits open would be found only under the value its fixed bits show there.
    for (std::uint32_t i = 0; i < count; ++i) ++sizes[table[i].fixed_bits >> 28];
    for (int b = 0; b < 16; ++b) ix.bucket_start[b + 1] = ix.bucket_start[b] + sizes[b];
    ix.buckets.resize(count);
    std::uint32_t fill[16];
    std::memcpy(fill, ix.bucket_start, sizeof fill);
    for (std::uint32_t i = 0; i < count; ++i)
      ix.buckets[fill[table[i].fixed_bits >> 28]++] = &table[i];

    ix.list_start.assign(65536, 0);
    ix.list_length.assign(65536, 0);
    std::map<std::vector<const m68k_opcode_entry *>, std::uint32_t> stored;
    std::vector<const m68k_opcode_entry *> sorted, list;
    for (int b = 0; b < 16; ++b) {
      sorted.assign(ix.buckets.begin() + ix.bucket_start[b],
                    ix.buckets.begin() + ix.bucket_start[b + 1]);
      // The sort has to be stable: rows with equal masks must keep their table order, because the
      // lookup takes the first match.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const m68k_opcode_entry *x, const m68k_opcode_entry *y) {
                         return x->fixed_mask > y->fixed_mask;
                       });
      for (unsigned low = 0; low < 0x1000; ++low) {
        const unsigned w0 = static_cast<unsigned>(b) << 12 | low;
        list.clear();
        for (const m68k_opcode_entry *e : sorted)
          if ((w0 & (e->fixed_mask >> 16)) == (e->fixed_bits >> 16)) list.push_back(e);
        // The map remembers where each distinct list begins. Words with the same list share that
        // offset, and offsets are kept instead of pointers because `lists` may move while it
        // grows.
        auto [it, fresh] = stored.emplace(list, static_cast<std::uint32_t>(ix.lists.size()));
        if (fresh) ix.lists.insert(ix.lists.end(), list.begin(), list.end());
        ix.list_start[w0] = it->second;
        ix.list_length[w0] = static_cast<std::uint16_t>(list.size());
      }
    }
  });
  return ix;
}

void print_octal(disasm_context *ctx, disasm_print_fn print_fn, unsigned w0) {
  // Used for a word that is no valid instruction. Its callers return 2, so a listing goes on with
  // the next word.
  print_fn(ctx->out_stream, "0%o", w0);
}

// The class of a decoded instruction, from its first word: whether it may
// pass control elsewhere than to the next instruction.  Exceptions a
// faulting operand raises do not count.
disasm_insn_kind insn_kind_of(unsigned w0) {
  if ((w0 & 0xF000) == 0x6000) {
    const unsigned condition = (w0 >> 8) & 0xF;
    return condition == 0 ? disasm_branch : condition == 1 ? disasm_jsr : disasm_condbranch;
  }
  // The conditional forms of the memory-management and floating-point
  // coprocessors and of the integer unit: branches, decrement-and-branch,
  // and traps, whose modes are those the condition-set forms cannot have.
  const unsigned mode = w0 & 7;
  const bool trap_mode = mode >= 2 && mode <= 4;
  // The mask ignores bit 6, so this covers 0xF280 and 0xF2C0. It has to come before the
  // coprocessor test below, which would class both as conditional branches.
  if ((w0 & 0xFFBF) == 0xF280) return disasm_nonbranch;  // fbf and fnop are never taken
  if ((w0 & 0xFC00) == 0xF000) {
    if ((w0 & 0x0180) == 0x0080 || (w0 & 0x01F8) == 0x0048) return disasm_condbranch;
    if ((w0 & 0x01F8) == 0x0078 && trap_mode) return disasm_condjsr;
  }
  if ((w0 & 0xF0F8) == 0x50C8) return disasm_condbranch;
  // The condition-set forms share these bits, so the low three bits decide: 0x51FC has 4 there and
  // counts as a trap, while 0x51F9 has 1 and falls through to a plain instruction.
  if ((w0 & 0xF0F8) == 0x50F8 && trap_mode) return disasm_condjsr;
  if ((w0 & 0xFFC0) == 0x4EC0) return disasm_branch;  // jmp
  if ((w0 & 0xFFC0) == 0x4E80 || (w0 & 0xFFF0) == 0x4E40 || (w0 & 0xFFF8) == 0x4848)
    return disasm_jsr;  // jsr, trap, bkpt
  if ((w0 & 0xF1C0) == 0x4180 || (w0 & 0xF1C0) == 0x4100 || w0 == 0x4E76)
    return disasm_condjsr;  // chk, trapv
  // These words leave the straight path without a condition, so they are classed with the
  // branches.
  switch (w0) {
    case 0x4AFC:  // illegal
    case 0x4E72:  // stop
    case 0x4E73:  // rte
    case 0x4E74:  // rtd
    case 0x4E75:  // rts
    case 0x4E77:  // rtr
      return disasm_branch;
    default:
      return disasm_nonbranch;
  }
}

void set_insn_info(disasm_context *ctx, disasm_insn_kind kind) {
  ctx->insn_info_set = 1;
  ctx->delay_slots = 0;
  ctx->operand_size = 0;
  ctx->insn_kind = kind;
  // Branch targets are not reported through the context; both fields are cleared so that no value
  // from an earlier instruction remains.
  ctx->target_address = 0;
  ctx->target_address2 = 0;
}

template <typename Select>
int disassemble(jorb_vma address, disasm_context *ctx, Select select_entry) {
  fetch_state st;
  st.address = address;
  st.ctx = ctx;
  const disasm_print_fn print_fn = ctx->print_fn;
  const disasm_print_address_fn print_address_fn = ctx->print_address_fn;
  // The fetch state lives only for this call; the previous value comes back
  // so nothing is left pointing at it.
  void *const saved_state = ctx->printer_state;
  ctx->printer_state = &st;
  // Asks for hex dumps of six bytes a line, shown as big-endian groups of two.
  ctx->line_bytes = 6;
  ctx->chunk_bytes = 2;
  ctx->display_byte_order = JORB_ENDIAN_BIG;
  struct restore {
    disasm_context *ctx;
    void *state;
    // As a destructor this runs on each way out, including an exception that a client's callback
    // might throw.
    ~restore() { ctx->printer_state = state; }
  } restore_state{ctx, saved_state};

  // Cleared before the first read, so a failed fetch never leaves the previous instruction's
  // details marked as filled.
  ctx->insn_info_set = 0;
  try {
    const std::uint32_t cpu = m68k_cpu_mask_for_machine(ctx->machine);
    st.fetch(2);
    const unsigned w0 = st.word_at(0);
    // Until the operands have decoded, the word is no instruction.
    set_insn_info(ctx, disasm_noninsn);
    const m68k_opcode_entry *best = select_entry(st, cpu);
    if (!best) {
      print_octal(ctx, print_fn, w0);
      return 2;
    }
    unsigned fixed = fixed_length(*best);
    const bool third = immediate_in_third_word(*best, fixed);
    if (third) fixed = 6;
    st.fetch(fixed);
    if (third) {
      // The row was chosen by its second word, which is no longer needed, so the third word can
      // take its place where the operand printer looks for the immediate. This must come after the
      // selection.
      st.buf[2] = st.buf[4];
      st.buf[3] = st.buf[5];
    }
    try {
      // A trial run without output. It fetches all the bytes and meets any invalid operand before
      // text is printed, so a failure never leaves half an instruction on the line; the second run
      // then decodes the same buffered bytes.
      operand_printer(st, *best, fixed, print_fn, print_address_fn, true).run();
    } catch (const invalid_operand &) {
      print_octal(ctx, print_fn, w0);
      return 2;
    } catch (const table_error &) {
      print_fn(ctx->out_stream, text("<internal error in opcode table: %s %s>\n"), best->mnemonic,
               best->operand_spec);
      libtesk::internal_error_reached();
      print_octal(ctx, print_fn, w0);
      return 2;
    }
    const int length = static_cast<int>(
        operand_printer(st, *best, fixed, print_fn, print_address_fn, false).run());
    set_insn_info(ctx, insn_kind_of(w0));
    return length;
  } catch (const abandon_read &) {
    // The read error has already been reported, so only the details are withdrawn and -1 tells the
    // caller that no bytes were decoded.
    ctx->insn_info_set = 0;
    return -1;
  } catch (const invalid_operand &) {
    print_octal(ctx, print_fn, st.word_at(0));
    return 2;
  }
}

}  // namespace

std::uint32_t m68k_cpu_mask_for_machine(unsigned long machine) {
  std::uint32_t cpu;
  switch (machine) {
    case jorb_mach_m68000: case jorb_mach_m68008: cpu = m68k_cpu::m68000; break;
    case jorb_mach_m68010: cpu = m68k_cpu::m68010; break;
    case jorb_mach_m68020: cpu = m68k_cpu::m68020; break;
    case jorb_mach_m68030: cpu = m68k_cpu::m68030; break;
    case jorb_mach_m68040: cpu = m68k_cpu::m68040; break;
    case jorb_mach_m68060: cpu = m68k_cpu::m68060; break;
    case jorb_mach_mcf5200: cpu = m68k_cpu::mcf5200; break;
    case jorb_mach_mcf5206e: cpu = m68k_cpu::mcf5206e; break;
    case jorb_mach_mcf5307: cpu = m68k_cpu::mcf5307; break;
    case jorb_mach_mcf5407: cpu = m68k_cpu::mcf5407; break;
    // A machine number not listed, zero included, admits the rows of all processors.
    default: cpu = m68k_cpu::all; break;
  }
  // The two coprocessor bits are added for each machine, so their rows are candidates whatever
  // processor is set.
  return cpu | m68k_cpu::m68881 | m68k_cpu::m68851;
}

int m68k_disassemble_among(m68k_rows (*rows_for)(unsigned first_word, const void *data), const void *data,
                           jorb_vma address, disasm_context *context) {
  return disassemble(address, context, [&](fetch_state &st, std::uint32_t cpu) {
    // `data` is handed to the callback untouched. The rows it returns must stay valid until the
    // instruction is printed, and `by_mask` may be true only if they are ordered by falling mask,
    // since the search then stops at the first match.
    const m68k_rows rows = rows_for(st.word_at(0), data);
    return select(rows.rows, rows.count, rows.by_mask, st, cpu);
  });
}

int m68k_disassemble_one(jorb_vma address, disasm_context *context) {
  return m68k_disassemble_among(
      [](unsigned w0, const void *) {
        const lookup_index &ix = index();
        // The first word has 16 bits, so it always lies within the 65536 index entries. Passing
        // true is right because each stored list was built from a bucket already sorted by mask.
        return m68k_rows{ix.lists.data() + ix.list_start[w0], ix.list_length[w0], true};
      },
      nullptr, address, context);
}
