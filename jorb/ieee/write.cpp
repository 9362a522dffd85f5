// Writing IEEE-695 modules: section contents kept per section, the output
// encodings, the parts written in order into one buffer with the directory
// filled in last, and the copier that carries the debug parts of chained
// IEEE-695 inputs into the output with their section references moved.
#include "jorb/ieee/ieee.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ieee;

// This pointer has external linkage, so other files can replace it. ieee_write_object stores the
// time it returns in the module, so a source with a fixed result keeps that field the same from
// one write to the next.
std::time_t (*ieee_time_source)() = [] { return std::time(nullptr); };

namespace {

bool is_debugging(const asection *s) { return (s->flags & SEC_DEBUGGING) != 0; }

// Gives every loaded section with a size its buffer, on the first write of
// contents into one of them.
bool prepare_output(jorb *ajorb) {
  // Sections that already have a buffer are skipped, so a call after a failed allocation carries
  // on with the rest. Debugging sections are left to ieee_set_section_contents, and a section of
  // size 0 keeps a null buffer.
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    ieee_section_data *d = ieee_per_section(s);
    if (is_debugging(s) || s->_raw_size == 0 || d->data != nullptr) continue;
    d->data = static_cast<jorb_byte *>(jorb_zalloc(ajorb, s->_raw_size));
    if (d->data == nullptr) return false;
  }
  return true;
}

// The module being written.
struct Out {
  jorb *ajorb;
  // An index into this buffer is also a file offset, because ieee_write_object writes the whole
  // buffer at position 0. The part offsets are therefore taken straight from pos().
  std::vector<jorb_byte> b;

  std::size_t pos() const { return b.size(); }
  void byte(unsigned v) { b.push_back(static_cast<jorb_byte>(v)); }
  // High byte first, so two(VALUE << 8 | SIZE_SECTION) writes the VALUE byte and then the
  // SIZE_SECTION byte.
  void two(unsigned v) {
    byte(v >> 8);
    byte(v & 0xff);
  }
  void bytes(const jorb_byte *p, std::size_t n) { b.insert(b.end(), p, p + n); }
  // Values below 128 are one byte; larger ones are 0x80 plus a byte count, then the bytes, high
  // byte first. So 100 becomes 64, 200 becomes 81 c8 and 300 becomes 82 01 2c. The value is cut to
  // its low 32 bits first, so a small negative value takes the full five bytes.
  void number(jorb_vma value) {
    const auto v = static_cast<std::uint32_t>(value);
    if (v < 128) return byte(v);
    const unsigned n = v > 0xffffff ? 4 : v > 0xffff ? 3 : v > 0xff ? 2 : 1;
    byte(0x80 + n);
    for (unsigned i = n; i-- > 0;) byte((v >> (8 * i)) & 0xff);
  }
  // Five bytes whatever the value, unlike number(), so that a field written before its value is
  // known can be filled in later without moving what follows it.
  void number5(jorb_vma value) {
    byte(0x84);
    for (int i = 3; i >= 0; i--) byte((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
  }
  // Overwrites in the number5 layout and does not grow the buffer: the five bytes from at on must
  // already exist.
  void put5_at(std::size_t at, jorb_vma value) {
    b[at] = 0x84;
    for (int i = 0; i < 4; i++) b[at + 1 + i] = static_cast<jorb_byte>(static_cast<std::uint32_t>(value) >> (24 - 8 * i));
  }
  // Writes a length prefix and then the characters without the terminating null. A length of 100
  // is the single byte 64, 200 is de c8 and 300 is df 01 2c; 255 already takes the two-byte form.
  // Nothing has been written when the length is refused.
  bool name(const char *s) {
    const std::size_t len = std::strlen(s);
    if (len > 65535) {
      (*_jorb_error_handler)(JORB_TEXT("%s: string too long (%d chars, max 65535)"), jorb_get_filename(ajorb),
                             static_cast<int>(len));
      jorb_set_error(jorb_error_invalid_operation);
      return false;
    }
    if (len <= 127) {
      byte(static_cast<unsigned>(len));
    } else if (len <= 254) {
      byte(0xde);
      byte(static_cast<unsigned>(len));
    } else {
      byte(0xdf);
      two(static_cast<unsigned>(len));
    }
    bytes(reinterpret_cast<const jorb_byte *>(s), len);
    return true;
  }

  // value + symbol - P; the sections are numbered from 1.  Section numbers
  // are written as numbers, which are single bytes below 128.
  bool expression(jorb_vma value, asymbol *symbol, bool pcrel, unsigned int section_index) {
    // The expression is postfix: operands go out first and the operators follow. terms counts the
    // operands still to be added together, so every branch that writes one has to increment it.
    unsigned int terms = 0;
    if (value != 0) {
      number(value);
      terms++;
    }
    if (symbol != nullptr && symbol->section != nullptr && !jorb_is_abs_section(symbol->section)) {
      if (jorb_is_com_section(symbol->section) || jorb_is_und_section(symbol->section)) {
        // For symbols in outsymbols, value holds the reference number that write_external_part
        // stored there, no longer a size or address. That part must therefore be written before
        // the relocations are.
        byte(VAR_X);
        number(symbol->value);
        terms++;
      } else if (symbol->flags & SYM_GLOBAL) {
        // Here too value is an index, the public one given out by write_external_part, and the
        // symbol's address stands in that part.
        byte(VAR_I);
        number(symbol->value);
        terms++;
      } else if (symbol->flags & (SYM_LOCAL | SYM_SECTION_SYM)) {
        // A local symbol has no index of its own, so it is written as its section's base plus its
        // offset. The offset is left out when it is 0, which also keeps the number of PLUS
        // operators down.
        byte(VAR_R);
        number(static_cast<jorb_vma>(symbol->section->index) + 1);
        terms++;
        if (symbol->value != 0) {
          number(symbol->value);
          terms++;
        }
      } else {
        (*_jorb_error_handler)(JORB_TEXT("%s: unrecognized symbol `%s' flags 0x%x"), jorb_get_filename(ajorb),
                               symbol->name, static_cast<unsigned>(symbol->flags));
        jorb_set_error(jorb_error_invalid_operation);
        return false;
      }
    }
    if (pcrel) {
      // P is subtracted at once from the operand written just before it, so it adds nothing to
      // terms.
      byte(VAR_P);
      number(static_cast<jorb_vma>(section_index) + 1);
      byte(MINUS);
    }
    if (terms == 0) {
      number(0);
      terms = 1;
    }
    // n operands need n - 1 additions. Value 4 with a local symbol at offset 8 in the section of
    // index 1 gives 04, VAR_R 02, 08, then PLUS twice.
    for (; terms > 1; terms--) byte(PLUS);
    return true;
  }
};

bool executable(const jorb *ajorb) { return (ajorb->flags & EXEC_P) != 0; }

// Taken from the index and not from a running count, so sections that are skipped leave gaps and
// the numbers still agree between the section part, the data part and the expressions.
unsigned int section_number(const asection *s) { return static_cast<unsigned int>(s->index) + 1; }

// Machines without a case of their own fall back to a family default, such as 68020 for m68k.
// Architectures without a case use the library's printable name.
const char *processor_name(jorb *ajorb) {
  const unsigned long mach = jorb_get_mach(ajorb);
  switch (jorb_get_arch(ajorb)) {
    case jorb_arch_m68k:
      switch (mach) {
        case jorb_mach_m68000: return "68000";
        case jorb_mach_m68008: return "68008";
        case jorb_mach_m68010: return "68010";
        case jorb_mach_m68030: return "68030";
        case jorb_mach_m68040: return "68040";
        case jorb_mach_m68060: return "68060";
        case jorb_mach_cpu32: return "cpu32";
        case jorb_mach_mcf5200: return "5200";
        case jorb_mach_mcf5206e: return "5206e";
        case jorb_mach_mcf5307: return "5307";
        case jorb_mach_mcf5407: return "5407";
        default: return "68020";
      }
    case jorb_arch_i960:
      switch (mach) {
        case 3: return "80960KB";
        case 4:
        case 5: return "80960MC";
        case 6: return "80960CA";
        default: return "80960KA";
      }
    case jorb_arch_a29k: return "29000";
    case jorb_arch_h8300: return "H8/300";
    case jorb_arch_h8500: return "H8/500";
    default: return jorb_printable_name(ajorb);
  }
}

bool write_section_part(Out &o, file_ptr *part) {
  jorb *ajorb = o.ajorb;
  part[2] = static_cast<file_ptr>(o.pos());
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (jorb_is_abs_section(s) || is_debugging(s)) continue;
    const unsigned int n = section_number(s);
    o.byte(SECTION_TYPE);
    o.number(n);
    // An executable's sections are marked with the VAR_A, VAR_S pair and get a base address below;
    // in other modules they are marked VAR_C and no base is written.
    if (executable(ajorb)) {
      o.byte(VAR_A);
      o.byte(VAR_S);
    } else {
      o.byte(VAR_C);
    }
    // The three flags are matched as a combination, not one by one: code alone is P, ROM with or
    // without data is R, and any other mix, such as code together with data, falls to D.
    switch (s->flags & (SEC_CODE | SEC_DATA | SEC_ROM)) {
      case SEC_CODE: o.byte(VAR_P); break;
      case SEC_ROM:
      case SEC_ROM | SEC_DATA: o.byte(VAR_R); break;
      default: o.byte(VAR_D); break;
    }
    if (!o.name(s->name)) return false;
    o.byte(SECTION_ALIGNMENT);
    o.number(n);
    // The alignment is written as a value, not as a power: power 2 gives 4. The cap at 31 keeps
    // the result inside the 32 bits that number() writes; 1 << 32 would come out as 0.
    o.number(static_cast<jorb_vma>(1) << std::min(s->alignment_power, 31u));
    o.two(VALUE << 8 | SIZE_SECTION);
    o.number(n);
    o.number(s->_raw_size);
    if (executable(ajorb)) {
      o.two(VALUE << 8 | BASE_SECTION);
      o.number(n);
      o.number(s->lma);
    }
  }
  return true;
}

// Undefined, common and global symbols are numbered in two separate sequences, and each symbol's
// value is replaced by its number once the real value is written. Later expressions depend on that
// replacement, and after it the original value is gone. Other symbols are passed over and keep
// their value.
bool write_external_part(Out &o, file_ptr *part) {
  jorb *ajorb = o.ajorb;
  const std::size_t start = o.pos();
  unsigned int reference = FIRST_REFERENCE_INDEX, public_index = WRITTEN_FIRST_PUBLIC_INDEX;
  bool any = false;
  for (unsigned int i = 0; ajorb->outsymbols != nullptr && i < ajorb->symcount; i++) {
    asymbol *p = ajorb->outsymbols[i];
    if (p == nullptr || p->section == nullptr) continue;
    if (jorb_is_und_section(p->section) || jorb_is_com_section(p->section)) {
      o.byte(EXTERNAL_REFERENCE);
      o.number(reference);
      if (!o.name(p->name)) return false;
      if (jorb_is_com_section(p->section)) {
        o.byte(WEAK_EXTERNAL);
        o.number(reference);
        // For a common symbol this has to come before the assignment below, which overwrites the
        // value with the reference number.
        o.number(p->value);
      }
      p->value = reference++;
      any = true;
    } else if (p->flags & SYM_GLOBAL) {
      o.byte(PUBLIC_NAME);
      o.number(public_index);
      if (!o.name(p->name)) return false;
      o.two(ATTRIBUTE << 8 | ATI);
      o.number(public_index);
      o.byte(15);
      o.byte(19);
      o.byte(1);
      o.two(VALUE << 8 | SYMBOL_VALUE);
      o.number(public_index);
      asection *sec = p->section;
      // A section without an output section stands for itself, as when the symbol already belongs
      // to a section of this module.
      asection *out = sec->output_section != nullptr ? sec->output_section : sec;
      bool ok = true;
      // Absolute symbols are written as a plain number. In an executable the address is final:
      // value 0x10, output offset 0x200 and vma 0x1000 give 0x1210. Otherwise the value stays
      // relative to the output section, through that section's symbol, and the write fails if
      // there is none.
      if (jorb_is_abs_section(sec))
        ok = o.expression(p->value, jorb_abs_section.symbol, false, 0);
      else if (executable(ajorb))
        o.number(p->value + sec->output_offset + out->vma);
      else if (asymbol *symbol = jorb_section_symbol(out))
        ok = o.expression(p->value + sec->output_offset, symbol, false, 0);
      else
        ok = false;
      if (!ok) return false;
      p->value = public_index++;
      any = true;
    }
  }
  // Offset 0 in the directory marks a part as absent; it cannot be a real part, since the module
  // header stands there.
  part[3] = any ? static_cast<file_ptr>(start) : 0;
  return true;
}

// ---------------------------------------------------------------------------
// Copying the debug parts of chained inputs.

struct DebugCopier {
  // The cursor reads the input while o grows. The copy methods each take one item from the cursor
  // and return false on malformed input, which ends the whole write. copy_start must be set before
  // the first copy().
  explicit DebugCopier(Out &out) : o(out) {}
  Out &o;
  // The input being copied; copy_expression looks up section numbers in it, so it has to change
  // together with the cursor.
  ieee_module_data *in = nullptr;
  Cursor c;
  std::size_t copy_start = 0;

  static constexpr std::size_t BUFFER = 400;
  static constexpr int MAX_DEPTH = 256;

  bool fail() {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // The number is decoded only to find its end. Its input bytes are copied, so its encoding stays
  // as it was.
  bool copy_number() {
    const std::size_t at = c.pos;
    jorb_vma v;
    if (!c.number(v)) return fail();
    o.bytes(c.data + at, c.pos - at);
    return true;
  }
  bool copy_numbers(int n) {
    for (int i = 0; i < n; i++)
      if (!copy_number()) return false;
    return true;
  }
  bool copy_name() {
    const char *text;
    std::size_t len;
    const std::size_t at = c.pos;
    if (!c.name(text, len)) return fail();
    o.bytes(c.data + at, c.pos - at);
    return true;
  }
  // Numbers as they stand, up to the first byte that is not one.
  void copy_rest() {
    // These lists carry no count, so the first byte that does not start a number is the end. It is
    // left for the caller to read.
    for (;;) {
      const std::size_t at = c.pos;
      jorb_vma v;
      if (!c.number(v)) return;
      o.bytes(c.data + at, c.pos - at);
    }
  }
  // Evaluates an input expression with its section references moved to
  // their output places, and writes the value.
  bool copy_expression() {
    jorb_vma stack[EXPRESSION_STACK];
    unsigned int sp = 0;
    for (;;) {
      // Expressions are reduced to one number, not copied. With section 2 placed at lma 0x1000 and
      // output offset 0x40, the input VAR_R 2, 0x10, PLUS comes out as 0x1050, bytes 82 10 50.
      const int b = c.peek();
      jorb_vma v;
      if (b >= 0 && b <= 0x84 && c.number(v)) {
        if (sp == EXPRESSION_STACK) return fail();
        stack[sp++] = v;
      } else if (b == static_cast<int>(PLUS)) {
        c.skip();
        if (sp < 2) return fail();
        sp--;
        stack[sp - 1] += stack[sp];
      } else if (b == static_cast<int>(VAR_R)) {
        c.skip();
        if (!c.number(v) || sp == EXPRESSION_STACK) return fail();
        asection *s = section_entry(in, v);
        if (s == nullptr) return false;
        // Needs the final lma and output offset, so the layout must be settled before the module
        // is written. A section that was not placed in the output counts as address 0.
        stack[sp++] = s->output_section != nullptr ? s->output_section->lma + s->output_offset : 0;
      } else if (b == static_cast<int>(COMMA)) {
        // A comma ends the expression and belongs to it, so it is consumed and written again. The
        // branch below ends on the first byte of whatever comes next and leaves that byte unread.
        c.skip();
        if (sp == 0) return fail();
        o.number(stack[sp - 1]);
        o.byte(COMMA);
        return true;
      } else if (b > 0x84) {
        if (sp == 0) return fail();
        o.number(stack[sp - 1]);
        return true;
      } else {
        return fail();
      }
    }
  }

  bool block(int depth) {
    // block() and records() call each other once per nesting level, so the limit bounds the stack
    // depth that a deeply nested input can cause.
    if (depth > MAX_DEPTH) return fail();
    c.skip();
    jorb_vma type, size;
    if (!c.number(type)) return fail();
    if (!c.number(size)) return fail();
    o.byte(BLOCK_BEGIN);
    o.number(type);
    const std::size_t placeholder = o.pos();
    // The input's size is read but not reused, because rewritten expressions can change length. A
    // fixed-width zero holds the place until the end of the block is known.
    o.number5(0);
    // The block type decides which fields come before the nested records. An unknown type is an
    // error because its fields could not be told from the records after them.
    switch (type) {
      case 1:
      case 2:
      case 3:
        if (!copy_name()) return false;
        break;
      case 4:
      case 6:
        if (!copy_name() || !copy_numbers(2) || !copy_expression()) return false;
        break;
      case 5:
        if (!copy_name() || !copy_numbers(6)) return false;
        break;
      case 10:
        if (!copy_name() || !copy_name() || !copy_number() || !copy_name() || !copy_numbers(6)) return false;
        break;
      case 11:
        if (!copy_name() || !copy_numbers(2) || !copy_expression() || !copy_number()) return false;
        break;
      default: return fail();
    }
    if (!records(depth + 1)) return false;
    if (c.peek() != static_cast<int>(BLOCK_END)) return fail();
    c.skip();
    o.byte(BLOCK_END);
    // These three types have one more expression after the block end. It is copied before the size
    // is worked out, so the size includes it.
    if ((type == 4 || type == 6 || type == 11) && !copy_expression()) return false;
    // The size goes in while the placeholder is still in the 400-byte
    // output buffer.
    const std::size_t written = o.pos() - copy_start;
    // Both offsets count from copy_start, across all chained inputs. With the placeholder at 410
    // and 700 bytes written, the window starts at 400 and the size is filled in; with the
    // placeholder at 390 and 410 bytes written it is not, and the size stays 0.
    if (placeholder - copy_start >= written / BUFFER * BUFFER) o.put5_at(placeholder, o.pos() - placeholder + 3);
    return true;
  }

  // Records up to a module end, a section record or a block end.
  bool records(int depth) {
    for (;;) {
      const int b = c.peek();
      if (b < 0) return fail();
      // The ending byte is not consumed: block() checks that it is a block end, while copy()
      // accepts any of the three as the end of the debug part.
      if (b == static_cast<int>(MODULE_END) || b == static_cast<int>(SET_CURRENT_SECTION) ||
          b == static_cast<int>(BLOCK_END))
        return true;
      switch (b) {
        case LOCAL_NAME:
          c.skip();
          o.byte(LOCAL_NAME);
          if (!copy_number() || !copy_name()) return false;
          break;
        case ATTRIBUTE: {
          const int kind = c.peek(1);
          c.skip(2);
          o.byte(ATTRIBUTE);
          o.byte(static_cast<unsigned>(kind < 0 ? 0 : kind));
          if (kind == static_cast<int>(ATI)) {
            if (!copy_numbers(2)) return false;
            const int next = c.peek();
            if (next == 0x16 || next == 0x01) {
              c.skip();
            } else if (next == 0x00 || next == 0x03) {
              c.skip();
              if (!copy_number()) return false;
            } else if (next == 0x13) {
              c.skip();
              if (!copy_expression()) return false;
            }
          } else if (kind == static_cast<int>(EXTERNAL_INFO)) {
            for (int i = 0; i < 4; i++)
              if (!copy_expression()) return false;
          } else if (kind == static_cast<int>(ATN)) {
            if (!copy_numbers(2)) return false;
            const int atn = c.peek();
            if (atn < 0) return fail();
            c.skip();
            o.byte(static_cast<unsigned>(atn));
            if (!copy_number()) return false;
            // The number of fields that follow depends on this code. Codes not listed have none,
            // and the next byte is then read as a new record.
            switch (atn) {
              case 0x01:
              case 0x07:
              case 0x0a:
                if (!copy_numbers(2)) return false;
                break;
              case 0x02:
                if (!copy_number()) return false;
                break;
              case 0x04:
                if (!copy_expression()) return false;
                break;
              case 0x3e:
              case 0x3f:
              case 0x40: copy_rest(); break;
              case 0x41:
                if (!copy_name()) return false;
                break;
              default: break;
            }
          } else {
            // Read again as the start of the next record.
            if (kind >= 0) c.pos--;
          }
          break;
        }
        case TYPE_DEFINITION:
          c.skip();
          o.byte(TYPE_DEFINITION);
          if (!copy_number()) return false;
          if (c.peek() != static_cast<int>(ATN)) return fail();
          c.skip();
          o.byte(ATN);
          if (!copy_number()) return false;
          // The number of fields varies from one type to another, so they are taken up to the
          // first byte that is not a number.
          copy_rest();
          break;
        case VALUE:
          if (c.peek(1) != static_cast<int>(ATN_VALUE)) return fail();
          c.skip(2);
          o.two(VALUE << 8 | ATN_VALUE);
          if (!copy_number() || !copy_expression()) return false;
          break;
        case BLOCK_BEGIN:
          if (!block(depth)) return false;
          break;
        default: return fail();
      }
    }
  }

  bool copy(jorb *input) {
    in = ieee_data(input);
    if (in == nullptr || in->part[4] == 0) return true;
    // The cursor is bounded by the end of the image, not by the next part, so it is the ending
    // record that stops the copy.
    c = Cursor{in->image, static_cast<std::size_t>(in->part[4]), in->image_size};
    return records(0);
  }
};

bool write_debug_part(Out &o, file_ptr *part) {
  jorb *ajorb = o.ajorb;
  ieee_module_data *m = ieee_data(ajorb);
  const std::size_t start = o.pos();
  // Without chained inputs the debug part is the raw contents of the first debugging section, and
  // any further ones are not written. A section whose contents were never set is written as zeros
  // of its full size.
  if (m->input_count == 0) {
    part[4] = 0;
    for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
      if (!is_debugging(s)) continue;
      part[4] = static_cast<file_ptr>(start);
      const ieee_section_data *d = ieee_per_section(s);
      if (d->data != nullptr)
        o.bytes(d->data, s->_raw_size);
      else
        o.b.resize(o.b.size() + s->_raw_size, 0);
      break;
    }
    return true;
  }
  // One copier serves all the inputs, so copy_start stays at the start of the part and the
  // 400-byte windows run on from one input to the next.
  DebugCopier copier{o};
  copier.copy_start = start;
  bool any = false;
  for (unsigned int i = 0; i < m->input_count; i++) {
    jorb *input = m->input_chain[i];
    if (ieee_data(input) == nullptr || ieee_data(input)->part[4] == 0) continue;
    any = true;
    if (!copier.copy(input)) return false;
  }
  part[4] = any ? static_cast<file_ptr>(start) : 0;
  return true;
}

// ---------------------------------------------------------------------------
// The data part.

bool all_zero(const jorb_byte *p, jorb_size_type n) {
  return std::all_of(p, p + n, [](jorb_byte b) { return b == 0; });
}

void write_runs(Out &o, const jorb_byte *p, jorb_size_type n) {
  while (n > 0) {
    // 127 is the longest run whose count still fits in one byte. 300 bytes go out as runs of 127,
    // 127 and 46; a length of 0 writes nothing.
    const jorb_size_type run = std::min<jorb_size_type>(n, 127);
    o.number(run);
    o.bytes(p, run);
    p += run;
    n -= run;
  }
}

bool write_address(Out &o, asection *s, bool as_expression) {
  // An absolute address is possible only in an executable, and a section with relocations still
  // asks for the symbolic form there. Without a section symbol that form cannot be written and the
  // call fails.
  if (executable(o.ajorb) && !as_expression) {
    o.number(s->lma);
    return true;
  }
  asymbol *symbol = jorb_section_symbol(s);
  return symbol != nullptr && o.expression(0, symbol, false, 0);
}

bool write_section_data(Out &o, asection *s) {
  ieee_section_data *d = ieee_per_section(s);
  const unsigned int n = section_number(s);
  std::vector<arelent *> relocs;
  if (s->orelocation != nullptr)
    relocs.assign(s->orelocation, s->orelocation + s->reloc_count);
  relocs.erase(std::remove(relocs.begin(), relocs.end(), nullptr), relocs.end());

  // A section that is all zero, or was never written, shrinks to one zero byte repeated over its
  // size. Past this branch, a section without relocations has a buffer and a size above 0, which
  // the constant loop below relies on.
  if (relocs.empty() && (d->data == nullptr || all_zero(d->data, s->_raw_size))) {
    if (s->_raw_size == 0) return true;
    o.byte(SET_CURRENT_SECTION);
    o.number(n);
    o.two(VALUE << 8 | CURRENT_ADDRESS);
    o.number(n);
    if (!write_address(o, s, false)) return false;
    o.byte(REPEAT);
    o.number(s->_raw_size);
    o.byte(LOAD_CONSTANT);
    o.byte(1);
    o.byte(0);
    return true;
  }

  // The bytes and the relocated items go out in one forward pass, so the relocations must be in
  // address order.
  std::stable_sort(relocs.begin(), relocs.end(), [](const arelent *a, const arelent *b) { return a->address < b->address; });
  o.byte(SET_CURRENT_SECTION);
  o.number(n);
  o.two(VALUE << 8 | CURRENT_ADDRESS);
  o.number(n);
  if (!write_address(o, s, !relocs.empty())) return false;
  if (relocs.empty()) {
    for (jorb_size_type at = 0; at < s->_raw_size;) {
      const jorb_size_type run = std::min<jorb_size_type>(s->_raw_size - at, 127);
      o.byte(LOAD_CONSTANT);
      o.number(run);
      o.bytes(d->data + at, run);
      at += run;
    }
    return true;
  }

  if (d->data == nullptr) {
    // A section can have relocations without contents ever being set; its fields then read as
    // zero.
    d->data = static_cast<jorb_byte *>(jorb_zalloc(o.ajorb, s->_raw_size == 0 ? 1 : s->_raw_size));
    if (d->data == nullptr) return false;
  }
  const unsigned int bytes_per_address = jorb_arch_bits_per_address(o.ajorb) / jorb_arch_bits_per_byte(o.ajorb);
  o.byte(LOAD_WITH_RELOCATION);
  jorb_size_type done = 0;
  for (arelent *r : relocs) {
    // done is the end of the previous item, so this catches overlaps as well as duplicates: after
    // a 4-byte item at 8, done is 12 and a second one at 8 or 10 fails.
    if (r->address < done || r->howto == nullptr) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    write_runs(o, d->data + done, r->address - done);
    done = r->address;
    const reloc_howto_type *h = r->howto;
    unsigned int size;
    // The howto's size is a code, not a byte count: 0, 1 and 2 stand for 1, 2 and 4 bytes.
    switch (h->size) {
      case 0: size = 1; break;
      case 1: size = 2; break;
      case 2: size = 4; break;
      default: jorb_assert("ieee", __LINE__); return false;
    }
    // The field must lie inside the section.
    if (!jorb_range_within(r->address, size, s->_raw_size)) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    const jorb_byte *f = d->data + r->address;
    // The value already in the field is read big-endian and sign-extended, so the two bytes ff fe
    // become -2. src_mask then picks the bits that count as addend; with a mask of 0 just the
    // relocation's own addend is used.
    jorb_vma field = size == 4   ? static_cast<jorb_vma>(static_cast<std::int32_t>(jorb_getb32(f)))
                     : size == 2 ? static_cast<jorb_vma>(static_cast<std::int16_t>(jorb_getb16(f)))
                                 : static_cast<jorb_vma>(static_cast<std::int8_t>(f[0]));
    field &= h->src_mask;
    if (h->pc_relative && !h->pcrel_offset) field += r->address;
    o.byte(OPEN_3);
    asymbol *sym = r->sym_ptr_ptr != nullptr ? *r->sym_ptr_ptr : nullptr;
    if (!o.expression(r->addend + field, sym, h->pc_relative, static_cast<unsigned int>(s->index))) return false;
    // The size is written only where it differs from the address width. With 32-bit addresses and
    // 8-bit bytes, a 4-byte item has none and a 2-byte item is followed by 02.
    if (bytes_per_address != size) o.number(size);
    o.byte(CLOSE_3);
    done = r->address + size;
  }
  write_runs(o, d->data + done, s->_raw_size - done);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations.

jorb_boolean ieee_set_section_contents(jorb *ajorb, asection *section, const void *location, file_ptr offset,
                                       jorb_size_type count) {
  ieee_section_data *d = ieee_per_section(section);
  // The sign is tested first because the cast would turn a negative offset into a huge unsigned
  // one.
  if (offset < 0 || !jorb_range_within(static_cast<jorb_vma>(offset), count, section->_raw_size)) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // prepare_output passes over debugging sections, so each gets its buffer here, at least one byte
  // long so that the pointer is not null even for size 0.
  if (is_debugging(section)) {
    if (d->data == nullptr) {
      d->data = static_cast<jorb_byte *>(jorb_zalloc(ajorb, section->_raw_size == 0 ? 1 : section->_raw_size));
      if (d->data == nullptr) return false;
    }
  } else if (d->data == nullptr && !prepare_output(ajorb)) {
    return false;
  }
  // A section of size 0 can still have a null buffer here. The range check then allows only a
  // count of 0, and this test keeps memcpy away from the null pointer.
  if (count != 0) std::memcpy(d->data + offset, location, count);
  return true;
}

// Everything is built in memory and written at the end, so a failure while building leaves the
// file untouched. The symbol values changed by write_external_part are not restored, though, so
// the symbol table cannot be used for a second write as it stands.
jorb_boolean ieee_write_object(jorb *ajorb) {
  static constexpr jorb_byte extension[] = {0xf0, 0x20, 0x00, 0xf1, 0xce, 0x20, 0x00, 0x25, 0x03, 0x03, 0xf1,
                                            0xce, 0x20, 0x00, 0x27, 0x02, 0xf1, 0xce, 0x20, 0x00, 0x26};
  static constexpr jorb_byte environment[] = {0xf0, 0x21, 0x00, 0xf1, 0xce, 0x21, 0x00, 0x34,
                                              0x00, 0xf1, 0xce, 0x21, 0x00, 0x35, 0x03};
  Out o{ajorb, {}};
  file_ptr part[PART_COUNT] = {};

  o.byte(MODULE_BEGIN);
  if (!o.name(processor_name(ajorb)) || !o.name(ajorb->filename != nullptr ? ajorb->filename : "")) return false;
  o.byte(ADDRESS_DESCRIPTOR);
  const unsigned int bits_per_byte = jorb_arch_bits_per_byte(ajorb);
  o.byte(bits_per_byte);
  o.byte(bits_per_byte != 0 ? jorb_arch_bits_per_address(ajorb) / bits_per_byte : 0);
  const std::size_t directory = o.pos();
  // Room for eight directory entries of eight bytes each: VALUE, W, the part number and a
  // five-byte offset.
  o.b.resize(o.b.size() + 64, 0);

  part[0] = static_cast<file_ptr>(o.pos());
  o.bytes(extension, sizeof extension);
  o.byte(executable(ajorb) ? 1 : 2);
  part[1] = static_cast<file_ptr>(o.pos());
  o.bytes(environment, sizeof environment);

  const std::time_t now = ieee_time_source();
  std::tm t{};
  localtime_r(&now, &t);
  o.two(ATTRIBUTE << 8 | ATN);
  o.byte(0x21);
  o.byte(0x00);
  o.byte(50);
  // struct tm counts years from 1900 and months from 0, hence the additions: tm_year 124 is
  // written as 2024, bytes 82 07 e8.
  for (int v : {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec})
    o.number(static_cast<jorb_vma>(v));

  // The external part has to precede the data part, whose relocations use the symbol numbers it
  // assigns.
  if (!write_section_part(o, part) || !write_external_part(o, part) || !write_debug_part(o, part)) return false;
  part[5] = static_cast<file_ptr>(o.pos());
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LOAD) != 0 && !is_debugging(s) && !write_section_data(o, s)) return false;
  part[6] = static_cast<file_ptr>(o.pos());
  // A start address of 0 is taken as none. Part 6 is then empty and has the same offset as part 7.
  if (ajorb->start_address != 0) {
    o.two(VALUE << 8 | START_ADDRESS);
    o.byte(OPEN_3);
    o.number(ajorb->start_address);
    o.byte(CLOSE_3);
  }
  part[7] = static_cast<file_ptr>(o.pos());
  o.byte(MODULE_END);

  for (unsigned int i = 0; i < PART_COUNT; i++) {
    const std::size_t at = directory + 8 * i;
    o.b[at] = VALUE;
    o.b[at + 1] = W;
    o.b[at + 2] = static_cast<jorb_byte>(i);
    // The fixed five-byte form keeps each entry at exactly eight bytes, so the entries fill the
    // reserved space without touching the part after it.
    o.put5_at(at + 3, static_cast<jorb_vma>(part[i]));
  }

  if (jorb_seek(ajorb, 0, SEEK_SET) != 0) return false;
  return jorb_bwrite(o.b.data(), o.b.size(), ajorb) == o.b.size();
}
