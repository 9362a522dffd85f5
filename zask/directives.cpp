// The generic directives: data, floating-point data, strings, LEB128,
// alignment, space and fills, .org, equates, commons, sections, files and
// lines, inclusion, function markers and a few controls.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// The hook is optional, so a target without it costs nothing here. Directives call this before
// they emit bytes or change section, so that whatever the target still holds back is placed ahead
// of them.
void flush_target() {
  if (target->flush_pending_insns) target->flush_pending_insns();
}

namespace {

// Stays empty until include_dir_add is first called, which puts "." in front. With an empty list
// .include and .incbin just use the name as written.
std::vector<std::string> include_dirs;
// Non-null exactly between an accepted .func and its .endfunc, which is how s_func_directive finds
// a missing partner of either kind. Both strings are copies on the notes obstack.
const char *func_name = nullptr;
const char *func_label = nullptr;
// A line number taken from a four-byte value in .line and waiting for the two-byte value that
// confirms it; -1 when none is waiting.
offsetT dwarf1_line = -1;
// How much of a fixed run of constants has been seen in .debug: 1 after the first, 2 after the
// second, 3 after the four-byte one. The fourth sets dwarf1_file_next and brings this back to 0.
int dwarf1_state = 0;
// Set when the run of constants in .debug is complete; the next quoted string stored in .debug is
// then given to the listing as a source file name, and the flag is cleared.
bool dwarf1_file_next = false;


void put_number(char *p, valueT v, int n) { target->number_to_chars(p, v, n); }

// Tolerates having no current section and a section without a name; both count as not matching.
bool section_named(const char *name) {
  return current_section != nullptr && current_section->name != nullptr &&
         std::strcmp(current_section->name, name) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

void emit_expression_value(asm_expression *e, unsigned n) {
  if (section_named(".line") && e->op == op_constant) {
    if (n == 4 && e->add_number >= 0)
      dwarf1_line = e->add_number;
    else if (n == 2 && (e->add_number == -1 || e->add_number == 0xffff) && dwarf1_line >= 0) {
      listing_note_source_line(static_cast<int>(dwarf1_line));
      dwarf1_line = -1;
    }
  }
  // Each constant stored in .debug moves the state one step or drops it to 0, except that a
  // two-byte 0x11 starts the run again from any state. Items that are not constants leave the
  // state as it was.
  if (section_named(".debug") && e->op == op_constant) {
    if (n == 2 && e->add_number == 0x11) dwarf1_state = 1;
    else if (dwarf1_state == 1 && n == 2 && e->add_number == 0x12) dwarf1_state = 2;
    else if (dwarf1_state == 2 && n == 4) dwarf1_state = 3;
    else if (dwarf1_state == 3 && n == 2 && e->add_number == 0x38) {
      dwarf1_file_next = true;
      dwarf1_state = 0;
    } else
      dwarf1_state = 0;
  }
  int nbytes = static_cast<int>(n);
  // A true result means the item has been dealt with and nothing more is to be stored. Otherwise
  // the size is read back from nbytes, because the call may have changed it, and every step below
  // must use the new n.
  if (check_frame_value(e, &nbytes)) return;
  n = static_cast<unsigned>(nbytes);
  // The absolute section holds no bytes, so an item only moves the offset. Anything but a constant
  // zero is an error, yet the offset still advances, which keeps later labels where the source
  // puts them.
  if (current_section == &jorb_abs_section) {
    if (e->op != op_constant || e->add_number != 0) msg_error("attempt to store value in absolute section");
    absolute_offset += n;
    return;
  }
  // The digit that fills a bignum out to the full width: 0, or 0xffff once the value is known to
  // be negative.
  littlenum pad = 0;
  // A negated bignum.
  if (e->op == op_uminus && e->add_symbol != nullptr && !symbol_is_local_record(e->add_symbol)) {
    asm_expression *inner = symbol_expression_of(e->add_symbol);
    // Only a positive digit count is an integer; zero or less marks a floating-point number, which
    // is left for the error below. The digits come from the shared big_number and not from the
    // symbol, so they must still be those of this operand.
    if (inner->op == op_big && inner->add_number > 0) {
      int count = static_cast<int>(inner->add_number);
      // Two's complement across the digits, lowest first: each is inverted and the carry, which
      // starts at 1, is added. The digits 0x0001, 0x0000 become 0xfffe + 1 = 0xffff with no carry,
      // then 0xffff, which is -1 in 32 bits.
      unsigned carry = 1;
      for (int i = 0; i < count; ++i) {
        unsigned v = static_cast<unsigned>(static_cast<littlenum>(~big_number[i])) + carry;
        big_number[i] = static_cast<littlenum>(v);
        carry = v >> 16;
      }
      pad = 0xffff;
      *e = asm_expression();
      e->op = op_big;
      e->add_number = count;
    }
  }
  // The repairs here all end in a constant, so a bad item still takes up its n bytes after the
  // message and the addresses behind it do not shift.
  if (e->op == op_absent || e->op == op_illegal) {
    msg_warning("zero assumed for missing expression");
    *e = asm_expression();
    e->op = op_constant;
  } else if (e->op == op_big && e->add_number <= 0) {
    msg_error("floating point number invalid");
    *e = asm_expression();
    e->op = op_constant;
  } else if (e->op == op_register) {
    // Only the operator changes: the number already in add_number is stored as a plain constant.
    msg_warning("register value used as expression");
    e->op = op_constant;
  }
  // The space is claimed before the value is looked at, so each branch below has to fill all n
  // bytes, either with the value or with zeros under a fixup.
  char *p = frag_alloc_bytes(n);
  // A constant wider than eight bytes takes the bignum path, since number_to_chars would be asked
  // for more bytes than the value has. For .octa -1 the four digits are 0xffff and pad is 0xffff,
  // so all sixteen bytes come out as 0xff.
  if (e->op == op_constant && n > 8) {
    // A wide constant becomes a bignum of 16-bit digits.
    // Four 16-bit digits whatever the width of values: a negative number
    // is sign-extended into them, an unsigned one is not.
    const bool negative = !e->is_unsigned && e->add_number < 0;
    const std::uint64_t v = negative ? static_cast<std::uint64_t>(static_cast<std::int64_t>(e->add_number))
                                     : static_cast<std::uint64_t>(static_cast<valueT>(e->add_number));
    for (int i = 0; i < 4; ++i) big_number[i] = static_cast<littlenum>(v >> (16 * i));
    if (negative) pad = 0xffff;
    e->op = op_big;
    e->add_number = 4;
  }
  if (e->op == op_constant) {
    valueT v = static_cast<valueT>(e->add_number);
    // The test also keeps the shift below the width of valueT. Lost bits are accepted when they
    // are a pure sign extension. For one byte, 200 has no high bits and -1 has all of them with
    // bit 7 set, so both are silent; 0x1ff warns and stores 0xff; -129 has all high bits but bit 7
    // clear, so it warns too.
    if (n < sizeof(valueT)) {
      valueT mask = ~static_cast<valueT>(0) << (8 * n);
      valueT hibits = v & mask;
      valueT sign = static_cast<valueT>(1) << (8 * n - 1);
      if (hibits != 0 && !(hibits == mask && (v & sign)))
        msg_warning("value 0x%lx truncated to 0x%lx", static_cast<unsigned long>(v),
                    static_cast<unsigned long>(v & ~mask));
    }
    put_number(p, v, static_cast<int>(n));
    return;
  }
  if (e->op == op_big) {
    int count = static_cast<int>(e->add_number);
    // Too many digits lose the high ones, since the digits are kept lowest first; too few are made
    // up with pad in the loop below.
    if (static_cast<unsigned>(count) * 2 > n) {
      msg_warning("bignum truncated to %d bytes", static_cast<int>(n));
      count = static_cast<int>(n / 2);
    }
    std::memset(p, 0, n);
    for (unsigned i = 0; i < n / 2; ++i) {
      littlenum d = i < static_cast<unsigned>(count) ? big_number[i] : pad;
      // Digit 0 is the least significant. In a sixteen-byte big-endian item it lands in bytes 14
      // and 15, high byte first; in a little-endian one in bytes 0 and 1, low byte first.
      if (big_endian_target) {
        p[n - 2 - 2 * i] = static_cast<char>(d >> 8);
        p[n - 1 - 2 * i] = static_cast<char>(d);
      } else {
        p[2 * i] = static_cast<char>(d);
        p[2 * i + 1] = static_cast<char>(d >> 8);
      }
    }
    return;
  }
  // What is left needs a relocation or a later value. The field is zeroed and a fixup records the
  // expression. An unsupported size is an error, but a fixup is still made so that assembly can go
  // on.
  std::memset(p, 0, n);
  jorb_reloc_code_real_type code;
  switch (n) {
    case 1: code = JORB_RELOC_8; break;
    case 2: code = JORB_RELOC_16; break;
    case 4: code = JORB_RELOC_32; break;
    case 8: code = JORB_RELOC_64; break;
    default:
      msg_error("unsupported JORB relocation size %u", n);
      code = JORB_RELOC_32;
      break;
  }
  // Measured in the frag that is current after the allocation, because p points into that one.
  int where = static_cast<int>(p - current_frag->contents());
  // The target's hook gets the size and not the code, so with a hook the switch above serves only
  // to reject sizes other than 1, 2, 4 and 8.
  if (target->new_data_fixup)
    target->new_data_fixup(current_frag, where, static_cast<int>(n), e);
  else
    fixup_new_expression(current_frag, where, static_cast<int>(n), e, 0, code);
}

namespace {

// Sections whose values are watched as they are stored: each item must pass
// through the value emitter there.
bool section_watches_values() {
  // The absolute section belongs here as well: its items have to advance absolute_offset one by
  // one, which a fill frag would not do. A section missing from this list would have its repeated
  // constants folded, and the watcher would see only the first of them.
  return current_section == &jorb_abs_section || section_named(".line") || section_named(".debug") ||
         section_named(".eh_frame") || section_named(".debug_frame");
}

// COUNT copies of FILL as SIZE-byte values.  A constant item is made once
// and the rest repeat it in a fill frag, so a large count costs what its
// bytes cost (the section size check refuses what cannot be written); an
// item that needs a relocation is made one by one, each with its fixup, so
// its count is bounded by what those cost.  A count past the bounds is an
// error naming DIRECTIVE and the count the source wrote, WRITTEN.
void emit_repeated_value(const asm_expression &fill, int size, offsetT count, const char *directive,
                         offsetT written) {
  // A written count of 1 arrives here as 0 from parse_repeated_value, so this is the ordinary case
  // and not an error.
  if (count <= 0) return;
  const bool constant = fill.op == op_constant || fill.op == op_big;
  if (constant && count > 1 && !section_watches_values()) {
    asm_expression copy = fill;
    // The first copy goes through the emitter, which gives its truncation warning once and settles
    // the byte order. Its finished bytes are then read back from the end of the frag and repeated.
    // A count of 5 is one emitted value and a fill frag with 4 repeats.
    emit_expression_value(&copy, static_cast<unsigned>(size));
    // Must hold the widest item passed in; the widest in the directive table is the sixteen bytes
    // of .octa.
    char pattern[16];
    std::memcpy(pattern, libtesk::obstack_next_free(&current_chain->frags) - size, static_cast<std::size_t>(size));
    char *p = frag_start_variant(frag_fill, size, size, 0, nullptr, count - 1, nullptr);
    std::memcpy(p, pattern, static_cast<std::size_t>(size));
    return;
  }
  constexpr offsetT byte_limit = offsetT(1) << 30, relocated_limit = offsetT(1) << 22;
  // Dividing the limit avoids a product that could overflow. Four-byte items may number 268435456
  // if constant and 4194304 if each needs a fixup. Constants come this far only with a count of 1
  // or in a watched section.
  if (count > byte_limit / size || (!constant && count > relocated_limit)) {
    msg_error("%srepeat count %ld too large", directive, static_cast<long>(written));
    return;
  }
  for (offsetT i = 0; i < count; ++i) {
    // The emitter rewrites the expression it is given, so each round starts from a fresh copy.
    asm_expression copy = fill;
    emit_expression_value(&copy, static_cast<unsigned>(size));
  }
}

// Reads "value" or "value:count". All copies but one are emitted here and the value is left in E
// for the caller to emit once more: .long 7:3 stores two here and the third in data_list_worker. A
// bad count leaves just the caller's copy.
void parse_repeated_value(asm_expression *e, int size) {
  if (target->parse_data_expression)
    target->parse_data_expression(e, size);
  else
    expression(e);
  if (*input_pointer == ':') {
    ++input_pointer;
    asm_expression count;
    expression(&count);
    if (count.op != op_constant || count.add_number <= 0) {
      msg_warning("unresolvable or nonpositive repeat count; using 1");
      return;
    }
    // The caller makes the last copy.
    emit_repeated_value(*e, size, count.add_number - 1, "", count.add_number);
  }
}

// The worker behind .byte, .long, .rva and their kin. Each item is parsed, its extra copies
// emitted, then the item itself. An empty operand field is legal and stores nothing.
void data_list_worker(int size, bool rva) {
  mri_comment_scope mri_field;
  flush_target();
  if (at_end_of_statement()) {
    ++input_pointer;
    return;
  }
  int count = 0;
  do {
    asm_expression e;
    parse_repeated_value(&e, size);
    if (rva) {
      // An image-relative value is computed from a symbol, so a constant or a compound expression
      // ends the run here.
      if (e.op != op_symbol) msg_fatal("rva without symbol");
      e.op = op_symbol_rva;
    }
    emit_expression_value(&e, static_cast<unsigned>(size));
    ++count;
  } while (*input_pointer++ == ',');
  // The loop test has consumed the character after the last item; stepping back lets the
  // end-of-statement check see it.
  --input_pointer;
  // An odd number of byte items in MRI mode leaves the location odd, so an alignment is asked for.
  if (mri_mode && size == 1 && (count & 1)) mri_pending_align = 1;
  expect_end_of_statement();
}

}  // namespace

void emit_constant_list(int size) { data_list_worker(size, false); }
void s_rva_directive(int size) { data_list_worker(size, true); }

// ---------------------------------------------------------------------------
// Floating-point data

namespace {

// Reads the raw image of a float as hex digits, most significant first, and returns the width that
// KIND demands. A short literal is padded with zeros at its low end: 3f8 for a four-byte kind
// gives the bytes 3f 80 00 00 on a big-endian target and 00 00 80 3f on a little-endian one.
int hex_float_literal(int kind, char *buf) {
  int size;
  switch (kind) {
    case 'd': case 'D': case 'r': case 'R': size = 8; break;
    case 'f': case 'F': case 's': case 'S': size = 4; break;
    case 'x': case 'X': case 'p': case 'P': size = 12; break;
    default:
      msg_error("unknown floating type type '%c'", kind);
      return -1;
  }
  // Clears the caller's whole sixteen-byte buffer, so bytes the literal does not reach are zero.
  std::memset(buf, 0, 16);
  int i = 0;
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (hexval(*input_pointer) >= 0) {
    // A digit without a partner is the high half of its byte, so a trailing 8 means 0x80.
    // Underscores may stand between digits.
    int d = hexval(*input_pointer++) << 4;
    while (*input_pointer == '_') ++input_pointer;
    if (hexval(*input_pointer) >= 0) d |= hexval(*input_pointer++);
    // Tested before the store, so a literal with too many digits is refused before it writes past
    // the width.
    if (i >= size) {
      msg_error("floating point constant too large");
      return -1;
    }
    if (big_endian_target)
      buf[i] = static_cast<char>(d);
    else
      buf[size - 1 - i] = static_cast<char>(d);
    ++i;
    while (*input_pointer == '_') ++input_pointer;
  }
  if (!big_endian_target && i < size) {
    // Missing bytes are zero at the start of a little-endian image.
    std::memmove(buf, buf + size - i, static_cast<std::size_t>(i));
    std::memset(buf + i, 0, static_cast<std::size_t>(size - i));
    std::memmove(buf + size - i, buf, static_cast<std::size_t>(i));
    std::memset(buf, 0, static_cast<std::size_t>(size - i));
  }
  return size;
}

// Reads one floating literal into BUF; its size, or -1 after an error.
int read_float_item(int kind, char *buf) {
  // Leaves the image in target byte order in BUF, which must have room for sixteen bytes. A failed
  // decimal literal has the rest of its statement skipped, so callers simply return on -1.
  skip_blank();
  // A prefix such as 0f or 0d is dropped whatever its letter; the directive's KIND alone decides
  // the format, so 0f1.5 under .double is read as a double.
  if (input_pointer[0] == '0' && ((input_pointer[1] >= 'a' && input_pointer[1] <= 'z') ||
                                  (input_pointer[1] >= 'A' && input_pointer[1] <= 'Z')))
    input_pointer += 2;
  // A colon brings in the bits themselves as hex digits rather than a decimal number.
  if (*input_pointer == ':') {
    ++input_pointer;
    return hex_float_literal(kind, buf);
  }
  int size = 0;
  // A null result means success; any other result is the message to print.
  const char *err = target->md_atof(kind, buf, &size);
  if (err != nullptr) {
    msg_error("bad floating literal: %s", err);
    skip_rest_of_statement();
    return -1;
  }
  return size;
}

// In the absolute section only the size counts, as for integer data.
void emit_float_bytes(const char *buf, int size) {
  if (current_section == &jorb_abs_section) {
    absolute_offset += static_cast<addressT>(size);
    return;
  }
  std::memcpy(frag_alloc_bytes(static_cast<unsigned long>(size)), buf, static_cast<std::size_t>(size));
}

}  // namespace

void emit_float_list(int kind) {
  mri_comment_scope mri_field;
  if (at_end_of_statement()) {
    ++input_pointer;
    return;
  }
  flush_target();
  do {
    char buf[16];
    int size = read_float_item(kind, buf);
    if (size < 0) return;
    offsetT count = 1;
    skip_blank();
    if (*input_pointer == ':') {
      ++input_pointer;
      asm_expression e;
      expression(&e);
      // A bad repeat count costs a warning and leaves one copy, the same rule as for integer data.
      if (e.op != op_constant || e.add_number <= 0)
        msg_warning("unresolvable or nonpositive repeat count; using 1");
      else
        count = e.add_number;
    }
    emit_float_bytes(buf, size);
    // The first copy is already counted, so both branches deal with count - 1. For .double 1.5:4
    // the absolute offset grows by 8 and then by 8 * 3, which is 32 in all; elsewhere a fill frag
    // repeats the eight bytes three times.
    if (count > 1 && current_section == &jorb_abs_section) {
      absolute_offset += static_cast<addressT>(size) * static_cast<addressT>(count - 1);
    } else if (count > 1) {
      // The other copies repeat the first in a fill frag, so a large count
      // costs what its bytes cost (the section size check refuses what
      // cannot be written).
      char *p = frag_start_variant(frag_fill, size, size, 0, nullptr, count - 1, nullptr);
      std::memcpy(p, buf, static_cast<std::size_t>(size));
    }
    skip_blank();
  } while (*input_pointer++ == ',');
  --input_pointer;
  expect_end_of_statement();
}

void s_float_space_directive(int kind) {
  mri_comment_scope mri_field;
  // The count comes first here, unlike the "value:count" of emit_float_list: dcb.s 3,1.5 writes
  // three four-byte copies. A count of zero or less writes nothing, though the value must still be
  // present and valid.
  offsetT count = read_absolute_value();
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("missing value");
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  char buf[16];
  int size = read_float_item(kind, buf);
  if (size < 0) return;
  flush_target();
  for (offsetT i = 0; i < count; ++i) emit_float_bytes(buf, size);
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Strings

int string_next_char() {
  // Returns one byte of the string as 0 to 255, or 256 at its end. The cast keeps bytes from 0x80
  // up from turning negative, and 256 lies outside the byte range, so a NUL written in the string
  // is not taken for the end.
  int c = static_cast<unsigned char>(*input_pointer++);
  switch (c) {
    case '"': return 256;
    case '\n':
      msg_warning("unterminated string; newline inserted");
      // The newline has been consumed as part of the string, so the line count must be advanced
      // here or later messages would name the wrong line.
      input_bump_line();
      return c;
    case 0:
      // Steps back so that reading never goes past the NUL that ends the buffer; the string counts
      // as closed.
      --input_pointer;
      return 256;
    case '\\': {
      c = static_cast<unsigned char>(*input_pointer++);
      switch (c) {
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        case '\\': return '\\';
        case '"': return '"';
        // Up to three digits in base eight, of which only the low byte is kept: \101 is 65 and
        // \777 is 511, kept as 255. The digits 8 and 9 are taken too, so \19 is 1 * 8 + 9 = 17.
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
          int v = 0, k = 0;
          --input_pointer;
          while (k < 3 && *input_pointer >= '0' && *input_pointer <= '9') {
            v = v * 8 + (*input_pointer++ - '0');
            ++k;
          }
          return v & 0xff;
        }
        // Takes as many hex digits as follow, but only the last two count: \x1234 gives 0x34.
        // Masking in each round keeps a long run of digits from overflowing v.
        case 'x':
        case 'X': {
          int v = 0;
          for (;;) {
            char d = *input_pointer;
            int x = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
            if (x < 0) break;
            v = (v * 16 + x) & 0xffff;
            ++input_pointer;
          }
          return v & 0xff;
        }
        case '\n':
          msg_warning("unterminated string; newline inserted");
          input_bump_line();
          return '\n';
        // A backslash at the very end of the buffer stands for itself, and the next call finds the
        // NUL again and ends the string.
        case 0:
          --input_pointer;
          return '\\';
        // An unknown escape gives the character itself, without the backslash.
        default: return c;
      }
    }
    default: return c;
  }
}

void s_string_directive(int append_nul) {
  mri_comment_scope mri_field;
  flush_target();
  // The absolute section has no contents to put the bytes into, so the statement is dropped after
  // the error.
  if (current_section == &jorb_abs_section) {
    msg_error("strings must be placed into a section");
    skip_statement_silently();
    return;
  }
  skip_blank();
  for (;;) {
    if (*input_pointer == '"') {
      ++input_pointer;
      // Kept beside the emitted bytes because the listing may want the string as a file name.
      std::string text;
      int c;
      while ((c = string_next_char()) != 256) {
        frag_append_byte(c);
        text.push_back(static_cast<char>(c));
      }
      // Each quoted string gets its own terminator, not just the last: .asciz "a","b" stores 61 00
      // 62 00.
      if (append_nul) frag_append_byte(0);
      if (dwarf1_file_next && section_named(".debug")) {
        listing_note_source_file(text.c_str());
        dwarf1_file_next = false;
      }
    } else if (*input_pointer == '<') {
      // The form <nn> stores a single byte given by number, and takes no terminator even under
      // .asciz.
      ++input_pointer;
      unsigned v = expr_single_number();
      frag_append_byte(static_cast<int>(v & 0xff));
      if (*input_pointer != '>')
        msg_error("expected <nn>");
      else
        ++input_pointer;
    } else {
      break;
    }
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      skip_blank();
      continue;
    }
    break;
  }
  expect_end_of_statement();
}

// Returns a NUL-terminated copy on the notes obstack, and null when no string follows, in which
// case the statement is already skipped. The length leaves out the added terminator but counts any
// NUL inside the string.
char *read_string_operand(int *length) {
  skip_blank();
  if (*input_pointer != '"') {
    msg_warning("missing string");
    skip_statement_silently();
    return nullptr;
  }
  ++input_pointer;
  int c;
  while ((c = string_next_char()) != 256) libtesk::obstack_1grow(&notes, static_cast<char>(c));
  *length = static_cast<int>(libtesk::obstack_object_size(&notes));
  libtesk::obstack_1grow(&notes, 0);
  return static_cast<char *>(libtesk::obstack_finish(&notes));
}

char *read_c_string_operand(int *length) {
  char *s = read_string_operand(length);
  // A NUL inside the string makes strlen stop short of the real length; such a string cannot pass
  // as a C string and is refused.
  if (s != nullptr && static_cast<int>(std::strlen(s)) != *length) {
    msg_error("this string may not contain '\\0'");
    return nullptr;
  }
  return s;
}

// ---------------------------------------------------------------------------
// LEB128

int leb128_size(valueT value, int sign) {
  // Must agree byte for byte with leb128_write about where a number ends. A signed number ends
  // once the remaining bits are all sign and bit 6 of the last byte shows that same sign. So 64
  // takes one byte unsigned but two signed, because a lone 0x40 would read back as -64.
  int n = 0;
  if (sign) {
    offsetT v = static_cast<offsetT>(value);
    for (;;) {
      int byte = static_cast<int>(v & 0x7f);
      v >>= 7;
      ++n;
      if ((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40))) break;
    }
  } else {
    // The test comes after the step, so zero still takes one byte.
    do {
      value >>= 7;
      ++n;
    } while (value != 0);
  }
  return n;
}

// Writes seven bits a byte, lowest first, with bit 7 set on every byte but the last. Unsigned 300
// becomes ac 02; signed -128 becomes 80 7f. BUF needs ten bytes for a 64-bit value.
int leb128_write(char *buf, valueT value, int sign) {
  int n = 0;
  if (sign) {
    offsetT v = static_cast<offsetT>(value);
    for (;;) {
      int byte = static_cast<int>(v & 0x7f);
      v >>= 7;
      bool more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
      buf[n++] = static_cast<char>(byte | (more ? 0x80 : 0));
      if (!more) break;
    }
  } else {
    do {
      int byte = static_cast<int>(value & 0x7f);
      value >>= 7;
      buf[n++] = static_cast<char>(byte | (value != 0 ? 0x80 : 0));
    } while (value != 0);
  }
  return n;
}

// The same encoding for a number of COUNT 16-bit digits, least significant first. Unsigned 65536,
// the digits 0x0000 and 0x0001, becomes 80 80 04.
int leb128_write_big(char *buf, const littlenum *bignum, int count, int sign) {
  // Drop high digits that carry no information.
  if (sign) {
    while (count > 1 && bignum[count - 1] == 0xffff && (bignum[count - 2] & 0x8000)) --count;
    while (count > 1 && bignum[count - 1] == 0 && !(bignum[count - 2] & 0x8000)) --count;
  } else {
    while (count > 1 && bignum[count - 1] == 0) --count;
  }
  int n = 0;
  // Bits read from the digits but not yet written, with their number in `bits`. A digit is added
  // only while fewer than seven are left, so at most 22 digit bits are held at once.
  unsigned long long acc = 0;
  int bits = 0, i = 0;
  for (;;) {
    while (bits < 7 && i < count) {
      acc |= static_cast<unsigned long long>(bignum[i++]) << bits;
      bits += 16;
    }
    int byte = static_cast<int>(acc & 0x7f);
    acc >>= 7;
    bits -= 7;
    bool done;
    if (sign) {
      bool neg = count > 0 && (bignum[count - 1] & 0x8000);
      // A signed number may end only when its digits are used up and the byte just cut shows the
      // right sign in bit 6.
      if (i >= count && bits <= 0) {
        done = neg ? (byte & 0x40) != 0 : (byte & 0x40) == 0;
        if (!done) {
          acc = neg ? ~0ull : 0;
          bits = 64;
        }
      } else {
        done = false;
      }
      // Once the last digit is loaded, a negative number has its sign spread above the bits still
      // held, so that the final, partly filled byte is padded with ones. The single digit 0x8000,
      // which is -32768, becomes 80 80 7e; without this the last byte would be 02 and read as
      // positive.
      if (i >= count && bits > 0 && bits < 64) {
        if (neg) acc |= ~0ull << bits;
      }
    } else {
      // The unsigned form ends as soon as no digits remain and the held bits are all zero.
      done = i >= count && acc == 0;
    }
    buf[n++] = static_cast<char>(byte | (done ? 0 : 0x80));
    // The cap stays below the 128-byte buffer that emit_leb128_expr passes.
    if (done || n >= 100) break;
  }
  return n;
}

// A number known now is written at once. Anything else becomes a frag whose length is settled
// later, when the value is known. Unusable expressions are first turned into a constant, as in
// emit_expression_value.
void emit_leb128_expr(asm_expression *e, int sign) {
  if (e->op == op_absent || e->op == op_illegal) {
    msg_warning("zero assumed for missing expression");
    *e = asm_expression();
    e->op = op_constant;
  } else if (e->op == op_big && e->add_number <= 0) {
    msg_error("floating point number invalid");
    *e = asm_expression();
    e->op = op_constant;
  } else if (e->op == op_register) {
    msg_warning("register value used as expression");
    e->op = op_constant;
  }
  int nbytes = -1;
  // No byte size exists for such a value, so -1 is passed, and a claim that the item was handled
  // is treated as an internal error.
  if (check_frame_value(e, &nbytes)) msg_internal_abort("zask/read", 4464, "emit_leb128_expr");
  if (e->op == op_constant) {
    char buf[16];
    int n = leb128_write(buf, static_cast<valueT>(e->add_number), sign);
    std::memcpy(frag_alloc_bytes(static_cast<unsigned long>(n)), buf, static_cast<std::size_t>(n));
  } else if (e->op == op_big) {
    char buf[128];
    int n = leb128_write_big(buf, big_number, static_cast<int>(e->add_number), sign);
    std::memcpy(frag_alloc_bytes(static_cast<unsigned long>(n)), buf, static_cast<std::size_t>(n));
  } else {
    // Ten bytes are reserved because that is the most a 64-bit value can need; SIGN travels in the
    // subtype for whoever sizes and writes the frag.
    frag_start_variant(frag_leb128, 10, 0, static_cast<std::uint32_t>(sign), expr_to_symbol(e), 0, nullptr);
  }
}

void s_leb128_directive(int sign) {
  mri_comment_scope mri_field;
  flush_target();
  do {
    asm_expression e;
    expression(&e);
    emit_leb128_expr(&e, sign);
  } while (*input_pointer++ == ',');
  --input_pointer;
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Alignment

void align_to_power(int power, const char *fill, int fill_length, int max_skip) {
  // POWER is an exponent: 3 aligns to eight bytes. The absolute section has no contents and no
  // alignment of its own to raise, so the fill is ignored and the function returns early.
  if (current_section == &jorb_abs_section) {
    if (fill != nullptr) msg_warning("ignoring fill value in absolute section");
    frag_start_alignment(power, 0, max_skip);
    return;
  }
  if (power > 0) {
    if (fill == nullptr) {
      // Without an explicit fill a code section gets the code alignment, whose padding need not be
      // zero bytes; other sections are padded with zeros.
      if (section_is_code(current_section))
        frag_start_code_alignment(power, max_skip);
      else
        frag_start_alignment(power, 0, max_skip);
    } else if (fill_length <= 1) {
      frag_start_alignment(power, fill[0], max_skip);
    } else {
      frag_start_alignment_pattern(power, fill, fill_length, max_skip);
    }
  }
  // An aligned offset gives an aligned address only if the section itself starts on such a
  // boundary, so the section's own alignment is raised along with it.
  section_raise_alignment(current_section, power);
}

namespace {

// Serves both families: BYTES says the operand is a byte count and not an exponent. A negative ARG
// is the width of the fill pattern, so -2 means a two-byte fill; otherwise ARG is the exponent
// used when no operand is given.
void s_align(int arg, bool bytes) {
  mri_comment_scope mri_field;
  flush_target();
  unsigned align = 0;
  int fill_size = arg < 0 ? -arg : 1;
  if (at_end_of_statement()) {
    align = arg >= 0 ? static_cast<unsigned>(arg) : 0;
  } else {
    offsetT a = read_absolute_value();
    // Turns a byte count into an exponent: 8 has three trailing zero bits and gives 3. For 12 an
    // error is given and the work goes on with 2, its lowest set bit. Zero is kept out because
    // counting its trailing zeros is undefined.
    if (bytes && a != 0) {
      valueT v = static_cast<valueT>(a);
      unsigned p = static_cast<unsigned>(__builtin_ctzll(v));
      if ((v & (v - 1)) != 0) msg_error("alignment not a power of 2");
      align = p;
    } else {
      align = static_cast<unsigned>(a < 0 ? 0 : a);
    }
  }
  // An exponent of 15 is 32768 bytes. After the clamp the value also fits the int that
  // align_to_power takes.
  if (align > 15) {
    msg_warning("alignment too large: %u assumed", 15u);
    align = 15;
  }
  skip_blank();
  bool have_fill = false;
  offsetT fill = 0, max = 0;
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    // The fill may be left empty to reach the third operand: .p2align 3,,4 sets a limit of 4 and
    // still counts as having no fill, so a code section keeps its code padding.
    if (*input_pointer != ',') {
      fill = read_absolute_value();
      have_fill = true;
    }
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      max = read_absolute_value();
    }
  }
  if (!have_fill) {
    if (arg < 0) msg_warning("expected fill pattern missing");
    align_to_power(static_cast<int>(align), nullptr, 0, static_cast<int>(max));
  } else {
    char pattern[16];
    if (fill_size > 16) msg_internal_abort("zask/read", 1301, "s_align");
    // A one-byte fill is stored directly; wider ones go through the target's number writer to get
    // its byte order.
    if (fill_size == 1)
      pattern[0] = static_cast<char>(fill);
    else
      put_number(pattern, static_cast<valueT>(fill), fill_size);
    align_to_power(static_cast<int>(align), pattern, fill_size, static_cast<int>(max));
  }
  expect_end_of_statement();
}

}  // namespace

void s_align_power_directive(int arg) { s_align(arg, false); }
void s_align_bytes_directive(int arg) { s_align(arg, true); }

// ---------------------------------------------------------------------------
// Space, fill, org

namespace {

}  // namespace

void s_space_directive(int unit) {
  mri_comment_scope mri_field;
  flush_target();
  asm_expression count;
  expression(&count);
  asm_expression fill;
  fill.op = op_constant;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    expression(&fill);
  }
  // A unit of 0 means the directive counts plain bytes; otherwise the count is in items of that
  // many bytes.
  int u = unit == 0 ? 1 : unit;
  // Picks the fills that cannot be made by repeating one byte: expressions, values outside -128 to
  // 255, and a nonzero value in a wider unit. For dcb.w 3,1 each item has to be the two-byte
  // number 1, not two bytes of 1. These are emitted as whole items, which needs a constant count.
  bool odd_fill = fill.op != op_constant || fill.add_number < -128 || fill.add_number > 255 ||
                  (unit > 1 && fill.add_number != 0);
  if (odd_fill) {
    if (count.op != op_constant) {
      msg_error("unsupported variable size or fill value");
    } else {
      emit_repeated_value(fill, u, count.add_number, ".space ", count.add_number);
    }
    expect_end_of_statement();
    return;
  }
  if (count.op == op_constant) {
    offsetT bytes = 0;
    // The product of count and unit is checked, so a huge count gives an error and not a wrapped
    // size.
    if (__builtin_mul_overflow(count.add_number, static_cast<offsetT>(u), &bytes)) {
      msg_error(".space repeat count %ld too large", static_cast<long>(count.add_number));
    } else if (bytes <= 0) {
      if (!mri_mode)
        msg_warning(".space repeat count is zero, ignored");
      else if (bytes < 0)
        msg_warning(".space repeat count is negative, ignored");
    } else if (current_section == &jorb_abs_section) {
      absolute_offset += static_cast<addressT>(bytes);
    } else if (mri_common_symbol != nullptr) {
      // Inside an MRI common block the space makes the common symbol larger; no bytes go into the
      // current section.
      symbol_value_set(mri_common_symbol, symbol_value_get(mri_common_symbol) + static_cast<valueT>(bytes));
    } else {
      // One byte is stored and the frag repeats it, so the size of the request does not matter
      // here.
      char *p = frag_start_variant(frag_fill, 1, 1, 0, nullptr, bytes, nullptr);
      *p = static_cast<char>(fill.add_number);
    }
    if (mri_mode && bytes > 0 && (bytes & 1)) mri_pending_align = 1;
  } else {
    // A count not yet known needs a frag, which neither the absolute section nor a common block
    // can take. After the error the state is moved back to an ordinary section so that the frag
    // below has somewhere to go.
    if (current_section == &jorb_abs_section) {
      msg_error("space allocation too complex in absolute section");
      subseg_set_rest(text_section, 0);
    }
    if (mri_common_symbol != nullptr) {
      msg_error("space allocation too complex in common section");
      mri_common_symbol = nullptr;
    }
    // The count cannot be multiplied yet, so the product itself becomes an expression to be worked
    // out with the frag.
    if (u != 1) {
      asm_expression mul;
      mul.op = op_multiply;
      asm_expression uexp;
      uexp.op = op_constant;
      uexp.add_number = u;
      mul.add_symbol = expr_to_symbol(&count);
      mul.op_symbol = expr_to_symbol(&uexp);
      count = mul;
    }
    char *p = frag_start_variant(frag_space, 1, 1, 0, expr_to_symbol(&count), 0, nullptr);
    *p = static_cast<char>(fill.add_number);
  }
  expect_end_of_statement();
}

void s_fill_directive(int) {
  mri_comment_scope mri_field;
  flush_target();
  asm_expression repeat;
  read_known_address_expression(&repeat);
  offsetT size = 1, value = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    size = read_absolute_value();
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      value = read_absolute_value();
    }
  }
  // The pattern buffer below holds eight bytes, so larger sizes must be cut down before it is
  // filled.
  if (size > 8) {
    msg_warning(".fill size clamped to %d", 8);
    size = 8;
  }
  if (size < 0) {
    msg_warning("size negative; .fill ignored");
    expect_end_of_statement();
    return;
  }
  if (repeat.op == op_constant && repeat.add_number < 0) {
    msg_warning("repeat < 0; .fill ignored");
    expect_end_of_statement();
    return;
  }
  // A size or a constant repeat of zero is legal and writes nothing, without a message.
  if (size > 0 && !(repeat.op == op_constant && repeat.add_number == 0)) {
    char pattern[8] = {};
    // The value supplies at most four bytes and the rest of the pattern stays zero. A size of 8
    // with 0x11223344 gives 44 33 22 11 00 00 00 00 on a little-endian target and 11 22 33 44 00
    // 00 00 00 on a big-endian one.
    put_number(pattern, static_cast<valueT>(static_cast<std::uint32_t>(value)), static_cast<int>(std::min<offsetT>(size, 4)));
    if (big_endian_target && size > 4) {
      // The value stands in the first four bytes of a big-endian pattern.
    }
    if (repeat.op == op_constant) {
      if (current_section == &jorb_abs_section) {
        absolute_offset += static_cast<addressT>(repeat.add_number) * static_cast<addressT>(size);
      } else {
        char *p = frag_start_variant(frag_fill, static_cast<int>(size), static_cast<int>(size), 0, nullptr,
                                     repeat.add_number, nullptr);
        std::memcpy(p, pattern, static_cast<std::size_t>(size));
      }
    } else {
      asm_expression mul;
      mul.op = op_multiply;
      asm_expression sexp;
      sexp.op = op_constant;
      sexp.add_number = size;
      mul.add_symbol = expr_to_symbol(&repeat);
      mul.op_symbol = expr_to_symbol(&sexp);
      char *p = frag_start_variant(frag_space, 1, 1, 0, expr_to_symbol(&mul), 0, nullptr);
      *p = 0;
    }
  }
  expect_end_of_statement();
}

// The common end of .org, ". = expr" and .set with "." as its name. The target must lie in the
// current section or be absolute; the location cannot be moved into another section this way.
void org_move_to(asection *section, asm_expression *e, int fill) {
  if (section != current_section && section != &jorb_abs_section) {
    msg_error("invalid segment \"%s\"", section->name);
    return;
  }
  // In the absolute section the move is a plain assignment. A target that is not constant counts
  // as 0 after the error.
  if (current_section == &jorb_abs_section) {
    if (fill != 0) msg_warning("ignoring fill value in absolute section");
    if (e->op != op_constant) {
      msg_error("only constant offsets supported in absolute section");
      e->add_number = 0;
    }
    absolute_offset = static_cast<addressT>(e->add_number);
    return;
  }
  asm_symbol *sym = e->add_symbol;
  offsetT off = e->add_number;
  // An org frag describes its target as one symbol plus an offset. A more complex expression is
  // wrapped in a symbol of its own with offset 0, and a constant has no symbol at all.
  if (e->op != op_constant && e->op != op_symbol) {
    sym = expr_to_symbol(e);
    off = 0;
  }
  if (e->op == op_constant) sym = nullptr;
  char *p = frag_start_variant(frag_org, 1, 1, 0, sym, off, nullptr);
  *p = static_cast<char>(fill);
}

void s_org_directive(int) {
  mri_comment_scope mri_field;
  flush_target();
  asm_expression e;
  asection *s = read_known_address_expression(&e);
  offsetT fill = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    fill = read_absolute_value();
  }
  org_move_to(s, &e, static_cast<int>(fill));
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Symbols

void symbol_assign_expression(asm_symbol *s) {
  // The code below writes the symbol's fields directly, which needs the full record, so the
  // conversion has to come first.
  s = symbol_full(s);
  asm_expression e;
  asection *sec = expression(&e);
  // After the message a bad expression becomes the constant 0, so the symbol still receives a
  // value.
  if (e.op == op_illegal) {
    msg_error("illegal expression");
    e = asm_expression();
    e.op = op_constant;
  } else if (e.op == op_absent) {
    msg_error("missing expression");
    e = asm_expression();
    e.op = op_constant;
  } else if (e.op == op_big) {
    msg_error(e.add_number > 0 ? "bignum invalid" : "floating point number invalid");
    e = asm_expression();
    e.op = op_constant;
  }
  // A section's own symbol keeps its section and value (".text = 4").
  if (symbol_is_section_symbol(s)) {
    msg_error("attempt to set value of section symbol");
    return;
  }
  // Two symbols in one frag keep their distance, so the difference can be folded now. With b at 12
  // and a at 4, b - a + 1 becomes the constant 9. Symbols in different frags may still move apart
  // and stay an expression.
  if (e.op == op_subtract && e.add_symbol && e.op_symbol && symbol_frag_of(e.add_symbol) == symbol_frag_of(e.op_symbol) &&
      section_is_normal(symbol_section_of(e.add_symbol)) &&
      symbol_section_of(e.add_symbol) == symbol_section_of(e.op_symbol)) {
    e.add_number += static_cast<offsetT>(symbol_value_get(e.add_symbol) - symbol_value_get(e.op_symbol));
    e.op = op_constant;
    e.add_symbol = e.op_symbol = nullptr;
    sec = &jorb_abs_section;
  }
  if (e.op == op_constant) {
    S_SET_SEGMENT(s, &jorb_abs_section);
    symbol_value_set(s, static_cast<valueT>(e.add_number));
    s->frag = &zero_address_frag;
    return;
  }
  if (e.op == op_register) {
    // The symbol becomes a name for a register: the register section marks it and its value is the
    // register's number.
    S_SET_SEGMENT(s, reg_section);
    symbol_value_set(s, static_cast<valueT>(e.add_number));
    s->frag = &zero_address_frag;
    return;
  }
  // A plain alias of a symbol that is already placed copies its section, value and frag at once,
  // and so behaves like a label at that spot. With an offset, or with a common symbol or one that
  // is itself an expression, the value is kept as an expression below.
  if (e.op == op_symbol && e.add_number == 0 && symbol_is_defined(e.add_symbol) &&
      !symbol_is_common(e.add_symbol) && symbol_section_of(e.add_symbol) != expr_section) {
    asm_symbol *t = symbol_full(e.add_symbol);
    if (symbol_is_section_symbol(t)) {
      msg_error("attempt to set value of section symbol");
      return;
    }
    // Has to run before the value is copied, so that the alias takes the resolved value.
    resolve_symbol_value(t);
    S_SET_SEGMENT(s, symbol_section_of(t));
    s->value = t->value;
    s->frag = t->frag;
    symbol_copy_attributes(s, t);
    return;
  }
  (void)sec;
  S_SET_SEGMENT(s, symbol_is_defined(s) ? symbol_section_of(s) : &jorb_und_section);
  // A reference to a symbol not yet defined leaves this one undefined too; other expressions put
  // it in the expression section. In both cases the expression itself is stored and is evaluated
  // later.
  if (e.op == op_symbol && !symbol_is_defined(e.add_symbol))
    S_SET_SEGMENT(s, &jorb_und_section);
  else
    S_SET_SEGMENT(s, expr_section);
  s->value = e;
  s->frag = &zero_address_frag;
}

// Handles "name = expr" and "name == expr"; the second '=' is simply skipped here, and REASSIGN
// says whether a defined symbol may be given a new value.
void assign_symbol_statement(char *name, int reassign) {
  // INPUT_POINTER is at the '=' (or the blank before it).
  if (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
  if (*input_pointer == '=') ++input_pointer;
  if (*input_pointer == '=') ++input_pointer;
  while (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
  // Assigning to "." moves the location, with zero fill, and defines no symbol.
  if (name[0] == '.' && name[1] == 0) {
    asm_expression e;
    asection *s = read_known_address_expression(&e);
    org_move_to(s, &e, 0);
    return;
  }
  asm_symbol *s = symbol_lookup_or_create(name);
  // Names standing for registers are exempt and may be given a new value even so.
  if (!reassign && symbol_is_defined(s) && symbol_section_of(s) != reg_section) {
    msg_error("symbol `%s' is already defined", name);
    skip_statement_silently();
    --input_pointer;
    return;
  }
  symbol_assign_expression(s);
  if (mri_mode) skip_statement_silently(), --input_pointer;
}

void s_set_directive(int equiv) {
  mri_comment_scope mri_field;
  char *name = input_pointer;
  // The scan ends the name with a NUL written into the input buffer and returns the character it
  // replaced. That character must be put back before parsing goes on, so the name is copied first,
  // while it is still terminated.
  char delim = scan_symbol_end();
  if (*name == 0) {
    *input_pointer = delim;
    msg_error("expected symbol name");
    skip_statement_silently();
    return;
  }
  std::string copy = name;
  *input_pointer = delim;
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("expected comma after \"%s\"", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  if (copy == ".") {
    asm_expression e;
    asection *s = read_known_address_expression(&e);
    org_move_to(s, &e, 0);
    expect_end_of_statement();
    return;
  }
  asm_symbol *s = symbol_lookup(copy.c_str());
  // An unknown name is created undefined and entered in the symbol table before the expression is
  // read. Only .equiv refuses a name that is already defined; .set and .equ may change it as often
  // as they like.
  if (s == nullptr) {
    s = symbol_new(copy.c_str(), &jorb_und_section, 0, &zero_address_frag);
    symbol_hash_enter(s);
  } else if (equiv && symbol_is_defined(s) && symbol_section_of(s) != reg_section) {
    msg_error("symbol `%s' is already defined", copy.c_str());
    skip_statement_silently();
    return;
  }
  symbol_assign_expression(s);
  expect_end_of_statement();
}

void s_lsym_directive(int) {
  mri_comment_scope mri_field;
  char *name = input_pointer;
  char delim = scan_symbol_end();
  std::string copy = name;
  *input_pointer = delim;
  skip_blank();
  if (copy.empty() || *input_pointer != ',') {
    msg_error("expected comma after \"%s\"", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  asm_expression e;
  expression(&e);
  // Only values known at once are accepted, a constant or a register, because the value is stored
  // directly.
  if (e.op != op_constant && e.op != op_register) {
    msg_error("bad expression");
    skip_rest_of_statement();
    return;
  }
  asm_symbol *s = symbol_full(symbol_lookup_or_create(copy.c_str()));
  // An undefined symbol with a nonzero value is also taken, since .comm keeps its length there.
  if (symbol_is_defined(s) || !(s->value.op == op_constant && s->value.add_number == 0)) {
    msg_error("symbol `%s' is already defined", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  S_SET_SEGMENT(s, e.op == op_register ? reg_section : &jorb_abs_section);
  symbol_value_set(s, static_cast<valueT>(e.add_number));
  s->frag = &zero_address_frag;
  expect_end_of_statement();
}

void s_globl_directive(int) {
  mri_comment_scope mri_field;
  for (;;) {
    skip_blank();
    char *name = input_pointer;
    char delim = scan_symbol_end();
    // An empty name ends the list without an error of its own; a trailing comma is accepted as
    // well.
    if (*name == 0) {
      *input_pointer = delim;
      break;
    }
    asm_symbol *s = symbol_lookup_or_create(name);
    *input_pointer = delim;
    symbol_make_global(s);
    skip_blank();
    if (*input_pointer != ',') break;
    ++input_pointer;
    skip_blank();
    if (is_end_of_line(static_cast<unsigned char>(*input_pointer))) break;
  }
  expect_end_of_statement();
}

void s_comm_directive(int) {
  mri_comment_scope mri_field;
  char *name = input_pointer;
  char delim = scan_symbol_end();
  if (*name == 0) {
    *input_pointer = delim;
    msg_error("expected symbol name");
    skip_statement_silently();
    return;
  }
  std::string copy = name;
  *input_pointer = delim;
  skip_blank();
  if (*input_pointer != ',') {
    msg_error("expected comma after \"%s\"", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  ++input_pointer;
  offsetT length = read_absolute_value();
  if (length < 0) {
    msg_warning(".COMMon length (%ld) < 0 ignored", static_cast<long>(length));
    skip_rest_of_statement();
    return;
  }
  asm_symbol *s = symbol_lookup_or_create(copy.c_str());
  // Undefined and common symbols may be declared; one with a real definition may not become
  // common.
  if (symbol_is_defined(s) && !symbol_is_common(s)) {
    msg_error("symbol `%s' is already defined", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  // The symbol's value holds the common length, and 0 means none has been given. Repeating the
  // same length is silent, while a .comm of 32 after one of 16 is an error and leaves 16.
  valueT old = symbol_value_get(s);
  if (old != 0) {
    if (old != static_cast<valueT>(length))
      msg_error("length of .comm \"%s\" is already %ld; not changing to %ld", copy.c_str(), static_cast<long>(old),
                static_cast<long>(length));
  } else {
    symbol_value_set(s, static_cast<valueT>(length));
    symbol_make_global(s);
  }
  expect_end_of_statement();
}

void s_common_directive(int) { s_comm_directive(0); }

void s_lcomm_directive(int) {
  mri_comment_scope mri_field;
  char *name = input_pointer;
  char delim = scan_symbol_end();
  if (*name == 0) {
    *input_pointer = delim;
    msg_error("expected symbol name");
    skip_statement_silently();
    return;
  }
  std::string copy = name;
  *input_pointer = delim;
  skip_blank();
  if (*input_pointer == ',') ++input_pointer;
  skip_blank();
  if (is_end_of_line(static_cast<unsigned char>(*input_pointer))) {
    msg_error("missing size expression");
    skip_statement_silently();
    return;
  }
  offsetT size = read_absolute_value();
  if (size < 0) {
    msg_warning("BSS length (%d) < 0 ignored", static_cast<int>(size));
    skip_rest_of_statement();
    return;
  }
  asection *bss = bss_section;
  // Objects no larger than the gp size go to .sbss, where they can be reached from the global
  // pointer. An empty object stays in .bss.
  if (size <= static_cast<offsetT>(jorb_get_gp_size(output_handle)) && size > 0) {
    asection *sbss = subseg_get(".sbss", false);
    if (!jorb_set_section_flags(output_handle, sbss, SEC_ALLOC))
      msg_warning("error setting flags for \".sbss\": %s", jorb_errmsg(jorb_get_error()));
    section_info_of(sbss)->bits |= SECINFO_BSS;
    bss = sbss;
  }
  // Alignment follows the size: 1 byte gives exponent 0, 2 or 3 give 1, 4 to 7 give 2, and 8 or
  // more give 3.
  int align = size >= 8 ? 3 : size >= 4 ? 2 : size >= 2 ? 1 : 0;
  section_raise_alignment(bss, align);
  asm_symbol *s = symbol_full(symbol_lookup_or_create(copy.c_str()));
  // A symbol already in the chosen section may be reserved again; one defined elsewhere, or
  // undefined with a common length, may not.
  if ((symbol_is_defined(s) && symbol_section_of(s) != bss) ||
      (!symbol_is_defined(s) && !(s->value.op == op_constant && s->value.add_number == 0))) {
    msg_error("symbol `%s' is already defined", copy.c_str());
    skip_rest_of_statement();
    return;
  }
  // Remembered so that the directive leaves the current section and subsection as it found them.
  asection *old_sec = current_section;
  int old_sub = current_subsection;
  subseg_set_rest(bss, 1);
  if (align) frag_start_alignment(align, 0, 0);
  // A repeated .lcomm first detaches the symbol from the frag of the earlier reservation, which
  // would otherwise go on using it after it has moved.
  if (symbol_section_of(s) == bss && s->frag != nullptr) s->frag->symbol = nullptr;
  s->frag = current_frag;
  // Taken after the alignment, so the symbol names the aligned start of the space.
  symbol_value_set(s, frag_current_offset());
  // Reserves the space by moving the location to the symbol plus SIZE, which is why the symbol's
  // frag and value must be set first.
  char *p = frag_start_variant(frag_org, 1, 1, 0, s, size, nullptr);
  *p = 0;
  S_SET_SEGMENT(s, bss);
  object_format->symbol_size_set(s, static_cast<valueT>(size));
  subseg_set_rest(old_sec, old_sub);
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Sections

void s_text_directive(int) {
  mri_comment_scope mri_field;
  offsetT n = at_end_of_statement() ? 0 : read_absolute_value();
  // Has to come before the switch, or what the target holds back would end up in the new section.
  flush_target();
  subseg_switch(text_section, static_cast<int>(n));
  if (target->set_auto_align) target->set_auto_align();
  expect_end_of_statement();
}

void s_data_directive(int) {
  mri_comment_scope mri_field;
  offsetT n = at_end_of_statement() ? 0 : read_absolute_value();
  flush_target();
  // With data kept in the text section, its subsections are numbered from 1000, so .data 2 is text
  // subsection 1002 and stays apart from low-numbered code subsections.
  if (data_in_text)
    subseg_switch(text_section, static_cast<int>(n) + 1000);
  else
    subseg_switch(data_section, static_cast<int>(n));
  if (target->set_auto_align) target->set_auto_align();
  expect_end_of_statement();
}

void s_struct_directive(int) {
  mri_comment_scope mri_field;
  // A change of section like any other: labels the target holds for the
  // section left behind are not carried into the absolute section.
  flush_target();
  offsetT v = read_absolute_value();
  // Sets where the layout starts, so that labels and .space after it count offsets from there:
  // after .struct 8 and .space 4 the offset is 12.
  absolute_offset = static_cast<addressT>(v);
  subseg_switch(&jorb_abs_section, 0);
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Files and lines

void make_file_symbol(const char *name) {
  depend_note_file(name);
  object_format->file_symbol(name);
}

void s_file_directive(int fake) {
  mri_comment_scope mri_field;
  int length;
  char *name = read_string_operand(&length);
  if (name == nullptr) return;
  int changed = input_set_logical_line(name, fake ? -2 : -1);
  expect_end_of_statement();
  // The .appfile form repeats names as the input moves between files, so it adds a file symbol
  // only when the logical file has changed; .file does so each time.
  if (!fake || changed) make_file_symbol(name);
}

void s_appline_directive(int) {
  mri_comment_scope mri_field;
  offsetT n = read_absolute_value();
  if (n < 1)
    msg_warning("line numbers must be positive; line number %d rejected", static_cast<int>(n));
  else
    input_set_logical_line(nullptr, static_cast<int>(n - 1));
  expect_end_of_statement();
}

void include_dir_add(const char *dir) {
  // The current directory is put in before the first directory added, so it is searched ahead of
  // them all.
  if (include_dirs.empty()) include_dirs.push_back(".");
  include_dirs.push_back(dir);
}

void s_include_directive(int) {
  mri_comment_scope mri_field;
  int length;
  char *name = read_string_operand(&length);
  if (name == nullptr) return;
  expect_end_of_statement();
  // If no directory has a readable file of this name, the name as written is passed on, and any
  // failure to open it is reported from there.
  std::string path = name;
  // Found without opening it: opening a named pipe waits for its writer,
  // and closing it again would lose what the writer sent.
  for (const std::string &d : include_dirs) {
    std::string candidate = d + "/" + name;
    if (::access(candidate.c_str(), R_OK) == 0) {
      path = candidate;
      break;
    }
  }
  // The path is a local string, so a copy that outlives this call is handed on.
  char *kept = static_cast<char *>(libtesk::obstack_copy0(&notes, path.c_str(), path.size()));
  depend_note_file(kept);
  insert_include_file(kept);
}

void s_incbin_directive(int) {
  mri_comment_scope mri_field;
  flush_target();
  int length;
  char *name = read_string_operand(&length);
  if (name == nullptr) return;
  long skip = 0, count = 0;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip = static_cast<long>(read_absolute_value());
    skip_blank();
    if (*input_pointer == ',') {
      ++input_pointer;
      count = static_cast<long>(read_absolute_value());
      if (count == 0) msg_warning(".incbin count zero, ignoring `%s'", name);
    }
  }
  expect_end_of_statement();
  std::string path = name;
  // The name as written is tried first and the include directories only after it, and the first
  // file that opens is used.
  FILE *f = std::fopen(name, "rb");
  for (std::size_t i = 0; f == nullptr && i < include_dirs.size(); ++i) {
    path = include_dirs[i] + "/" + name;
    f = std::fopen(path.c_str(), "rb");
  }
  if (f == nullptr) {
    msg_error("file not found: %s", name);
    return;
  }
  same_file_note_input(path.c_str());
  // Only a regular file has a size to take bytes from (a directory opens,
  // but claims an enormous one).
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    msg_error("`%s' is not a regular file", path.c_str());
    std::fclose(f);
    return;
  }
  char *kept = static_cast<char *>(libtesk::obstack_copy0(&notes, path.c_str(), path.size()));
  depend_note_file(kept);
  if (std::fseek(f, 0, SEEK_END) != 0) {
    msg_error("seek to end of .incbin file failed `%s'", path.c_str());
    std::fclose(f);
    return;
  }
  long size = std::ftell(f);
  // Comparing with size - skip avoids adding two numbers that could overflow. In a file of 100
  // bytes a skip of 40 allows a count up to 60. A failed ftell gives -1, which is less than any
  // accepted skip and so ends here too.
  if (skip < 0 || count < 0 || skip > size || (count != 0 && count > size - skip)) {
    msg_error("skip (%ld) + count (%ld) larger than file size (%ld)", skip, count, size);
    std::fclose(f);
    return;
  }
  // With no count written, everything after the skip is taken.
  if (count == 0) count = size - skip;
  if (std::fseek(f, skip, SEEK_SET) != 0) {
    msg_error("could not skip to %ld in file `%s'", skip, path.c_str());
    std::fclose(f);
    return;
  }
  // The bytes are read into a buffer first, so frag space is claimed only for those that arrived
  // and a short read leaves no gap.
  std::vector<char> data(static_cast<std::size_t>(count));
  long got = static_cast<long>(std::fread(data.data(), 1, data.size(), f));
  std::fclose(f);
  if (got != count) msg_warning("truncated file `%s', %ld of %ld bytes read", path.c_str(), got, count);
  if (got > 0) std::memcpy(frag_alloc_bytes(static_cast<unsigned long>(got)), data.data(), static_cast<std::size_t>(got));
}

void s_func_directive(int end) {
  mri_comment_scope mri_field;
  if (end) {
    if (func_name == nullptr) {
      msg_error("missing .func");
      skip_statement_silently();
      return;
    }
    // The debug output still needs both names, so it comes before they are cleared.
    if (debug_output_kind == DEBUG_STABS) stabs_emit_function_end(func_name, func_label);
    func_name = func_label = nullptr;
    expect_end_of_statement();
    return;
  }
  if (func_name != nullptr) {
    msg_error(".endfunc missing for previous .func");
    skip_statement_silently();
    return;
  }
  char *name = input_pointer;
  char delim = scan_symbol_end();
  std::string n = name;
  *input_pointer = delim;
  // The function's own name serves as its label when no second operand is given.
  std::string label = n;
  skip_blank();
  if (*input_pointer == ',') {
    ++input_pointer;
    skip_blank();
    char *l = input_pointer;
    char d2 = scan_symbol_end();
    label = l;
    *input_pointer = d2;
  }
  // Copies are needed because the names are used again at .endfunc, long after the local strings
  // are gone.
  func_name = static_cast<const char *>(libtesk::obstack_copy0(&notes, n.c_str(), n.size()));
  func_label = static_cast<const char *>(libtesk::obstack_copy0(&notes, label.c_str(), label.size()));
  if (debug_output_kind == DEBUG_STABS) stabs_emit_function_start(func_name, func_label);
  expect_end_of_statement();
}

void s_linkonce(int) {
  mri_comment_scope mri_field;
  skip_blank();
  // Also the result for an unrecognised word, which only earns a warning.
  flagword type = SEC_LINK_DUPLICATES_DISCARD;
  if (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) {
    char *w = input_pointer;
    char delim = scan_symbol_end();
    if (strcasecmp(w, "discard") == 0) type = SEC_LINK_DUPLICATES_DISCARD;
    else if (strcasecmp(w, "one_only") == 0) type = SEC_LINK_DUPLICATES_ONE_ONLY;
    else if (strcasecmp(w, "same_size") == 0) type = SEC_LINK_DUPLICATES_SAME_SIZE;
    else if (strcasecmp(w, "same_contents") == 0) type = SEC_LINK_DUPLICATES_SAME_CONTENTS;
    else msg_warning("unrecognized .linkonce type `%s'", w);
    *input_pointer = delim;
  }
  flagword flags = current_section->flags | SEC_LINK_ONCE | type;
  if (!jorb_set_section_flags(output_handle, current_section, flags))
    msg_error("jorb_set_section_flags: %s", jorb_errmsg(jorb_get_error()));
  expect_end_of_statement();
}

// ---------------------------------------------------------------------------
// Control

void s_abort_directive(int) { msg_fatal(".abort detected.  Abandoning ship."); }
void s_err_directive(int) {
  mri_comment_scope mri_field;
  msg_error(".err encountered");
  expect_end_of_statement();
}
void s_fail_directive(int) {
  mri_comment_scope mri_field;
  offsetT n = read_absolute_value();
  // Numbers from 500 up only warn; lower ones count as errors.
  if (n >= 500)
    msg_warning(".fail %ld encountered", static_cast<long>(n));
  else
    msg_error(".fail %ld encountered", static_cast<long>(n));
  expect_end_of_statement();
}
void s_print_directive(int) {
  mri_comment_scope mri_field;
  int length;
  char *s = read_string_operand(&length);
  if (s != nullptr) {
    // Written by length, so a NUL inside the string does not cut the output short.
    std::fwrite(s, 1, static_cast<std::size_t>(length), stdout);
    std::fputc('\n', stdout);
    expect_end_of_statement();
  }
}
void s_end_directive(int) {
  if (mri_mode) {
    skip_blank();
    if (!is_end_of_line(static_cast<unsigned char>(*input_pointer)) && *input_pointer != '*' &&
        *input_pointer != '!')
      msg_warning("start address not supported");
  }
}
void s_mri_directive(int) {
  offsetT n = read_absolute_value();
  mri_mode = n != 0;
  macro_set_mri_mode(mri_mode);
  // The choice of operator precedence depends on the mode, so it is set again after mri_mode has
  // its new value.
  expr_set_precedence();
  expect_end_of_statement();
}
void s_mri_section_unsupported(int) {
  msg_error("MRI mode not supported for this target");
  skip_rest_of_statement();
}
void s_endr_directive(int) {
  mri_comment_scope mri_field;
  msg_warning(".endr encountered without preceeding .rept, .irc, or .irp");
  expect_end_of_statement();
}

void s_stab_directive(int what);
void s_xstabs_directive(int what);

// Each row gives a name without its leading dot, the handler and the argument passed to it. The
// argument's meaning is the handler's own: an item size, a float kind letter, a comparison
// operator or a flag. For the alignment directives a negative number is the fill width. The null
// row marks the end and has to stay last.
const directive_entry generic_directive_table[] = {
    {"abort", s_abort_directive, 0},
    {"align", s_align_power_directive, 0},
    {"ascii", s_string_directive, 0},
    {"asciz", s_string_directive, 1},
    {"balign", s_align_bytes_directive, 0},
    {"balignw", s_align_bytes_directive, -2},
    {"balignl", s_align_bytes_directive, -4},
    {"byte", emit_constant_list, 1},
    {"comm", s_comm_directive, 0},
    {"common", s_common_directive, 0},
    {"common.s", s_common_directive, 1},
    {"data", s_data_directive, 0},
    {"dc", emit_constant_list, 2},
    {"dc.b", emit_constant_list, 1},
    {"dc.d", emit_float_list, 'd'},
    {"dc.l", emit_constant_list, 4},
    {"dc.s", emit_float_list, 'f'},
    {"dc.w", emit_constant_list, 2},
    {"dc.x", emit_float_list, 'x'},
    {"dcb", s_space_directive, 2},
    {"dcb.b", s_space_directive, 1},
    {"dcb.d", s_float_space_directive, 'd'},
    {"dcb.l", s_space_directive, 4},
    {"dcb.s", s_float_space_directive, 'f'},
    {"dcb.w", s_space_directive, 2},
    {"dcb.x", s_float_space_directive, 'x'},
    {"debug", discard_statement_rest, 0},
    {"double", emit_float_list, 'd'},
    {"ds", s_space_directive, 2},
    {"ds.b", s_space_directive, 1},
    {"ds.d", s_space_directive, 8},
    {"ds.l", s_space_directive, 4},
    {"ds.p", s_space_directive, 12},
    {"ds.s", s_space_directive, 4},
    {"ds.w", s_space_directive, 2},
    {"ds.x", s_space_directive, 12},
    {"eject", s_eject_directive, 0},
    {"else", s_else_directive, 0},
    {"elsec", s_else_directive, 0},
    {"elseif", s_elseif, op_ne},
    {"end", s_end_directive, 0},
    {"endc", s_endif_directive, 0},
    {"endfunc", s_func_directive, 1},
    {"endif", s_endif_directive, 0},
    {"endr", s_endr_directive, 0},
    {"equ", s_set_directive, 0},
    {"equiv", s_set_directive, 1},
    {"err", s_err_directive, 0},
    {"exitm", s_mexit_directive, 0},
    {"extern", discard_statement_rest, 0},
    {"appfile", s_file_directive, 1},
    {"appline", s_appline_directive, 0},
    {"fail", s_fail_directive, 0},
    {"file", s_file_directive, 0},
    {"fill", s_fill_directive, 0},
    {"float", emit_float_list, 'f'},
    {"format", discard_statement_rest, 0},
    {"func", s_func_directive, 0},
    {"global", s_globl_directive, 0},
    {"globl", s_globl_directive, 0},
    {"hword", emit_constant_list, 2},
    {"if", s_if, op_ne},
    {"ifc", s_ifc_directive, 0},
    {"ifdef", s_ifdef_directive, 0},
    {"ifeq", s_if, op_eq},
    {"ifeqs", s_ifeqs_directive, 0},
    {"ifge", s_if, op_ge},
    {"ifgt", s_if, op_gt},
    {"ifle", s_if, op_le},
    {"iflt", s_if, op_lt},
    {"ifnc", s_ifc_directive, 1},
    {"ifndef", s_ifdef_directive, 1},
    {"ifne", s_if, op_ne},
    {"ifnes", s_ifeqs_directive, 1},
    {"ifnotdef", s_ifdef_directive, 1},
    {"incbin", s_incbin_directive, 0},
    {"include", s_include_directive, 0},
    {"int", emit_constant_list, 4},
    {"irp", s_irp_directive, 0},
    {"irep", s_irp_directive, 0},
    {"irpc", s_irp_directive, 1},
    {"irepc", s_irp_directive, 1},
    {"lcomm", s_lcomm_directive, 0},
    {"lflags", s_lflags_directive, 0},
    {"linkonce", s_linkonce, 0},
    {"list", listing_list_directive, 1},
    {"llen", s_psize_directive, 1},
    {"long", emit_constant_list, 4},
    {"lsym", s_lsym_directive, 0},
    {"macro", s_macro_directive, 0},
    {"mexit", s_mexit_directive, 0},
    {"mri", s_mri_directive, 0},
    {".mri", s_mri_directive, 0},
    {"name", discard_statement_rest, 0},
    {"noformat", discard_statement_rest, 0},
    {"nolist", listing_list_directive, 0},
    {"nopage", s_nopage_directive, 0},
    {"octa", emit_constant_list, 16},
    {"offset", s_struct_directive, 0},
    {"org", s_org_directive, 0},
    {"p2align", s_align_power_directive, 0},
    {"p2alignw", s_align_power_directive, -2},
    {"p2alignl", s_align_power_directive, -4},
    {"page", s_eject_directive, 0},
    {"plen", s_psize_directive, 0},
    {"print", s_print_directive, 0},
    {"psize", s_psize_directive, 0},
    {"purgem", s_purgem_directive, 0},
    {"quad", emit_constant_list, 8},
    {"rept", s_rept_directive, 0},
    {"rep", s_rept_directive, 0},
    {"rva", s_rva_directive, 4},
    {"sbttl", s_title_directive, 1},
    {"set", s_set_directive, 0},
    {"short", emit_constant_list, 2},
    {"single", emit_float_list, 'f'},
    {"skip", s_space_directive, 0},
    {"sleb128", s_leb128_directive, 1},
    {"spc", discard_statement_rest, 0},
    {"space", s_space_directive, 0},
    {"stabd", s_stab_directive, 'd'},
    {"stabn", s_stab_directive, 'n'},
    {"stabs", s_stab_directive, 's'},
    {"string", s_string_directive, 1},
    {"struct", s_struct_directive, 0},
    {"text", s_text_directive, 0},
    {"this_DRUX_requires_the_ZUNT_assembler", discard_statement_rest, 0},
    {"this_drux_requires_the_zunt_assembler", discard_statement_rest, 0},
    {"title", s_title_directive, 0},
    {"ttl", s_title_directive, 0},
    {"uleb128", s_leb128_directive, 0},
    {"word", emit_constant_list, 2},
    {"xcom", s_comm_directive, 0},
    {"xdef", s_globl_directive, 0},
    {"xref", discard_statement_rest, 0},
    {"xstabs", s_xstabs_directive, 's'},
    {"zero", s_space_directive, 0},
    {nullptr, nullptr, 0},
};

// This state lives in file-level variables and would otherwise carry over into the next run: an
// open .func, a half-seen run of debug values or old include directories. New state added to this
// group has to be cleared here too.
void directives_reset() {
  include_dirs.clear();
  func_name = func_label = nullptr;
  dwarf1_line = -1;
  dwarf1_state = 0;
  dwarf1_file_next = false;
}

}  // namespace zask
