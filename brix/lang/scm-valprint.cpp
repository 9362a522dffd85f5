// Printing Scheme objects: small integers, characters and the flag
// immediates from the tagged word itself, pairs, closures, symbols,
// strings, vectors and primitive procedures from the cells in the
// program's memory; values of every other type the C way.
#include <climits>
#include <cstring>
#include <string>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Turns one tagged Scheme word into text. Control enters at scheme_value_print or
// scheme_val_print, which decodes the word from the value's bytes and hands it to
// scm_print_object. That function branches on the word's low three bits and then, for a cell, on
// the low seven bits of the cell's first word, so the order of its tests matters. Lists and
// closures go through scm_print_list, which calls back for the elements; the depth passed along
// bounds this recursion.
const char *const scm_immediate_names[] = {
    "and",    "begin",  "case",     "cond",         "do",     "if",
    "lambda", "let",    "let*",     "letrec",       "or",     "quote",
    "set!",   "define", "apply",    "call-with-current-continuation",
    "#f",     "#t",     "#<undefined>", "#<eof>",   "()",     "#<unspecified>",
};
constexpr unsigned scm_immediate_count = sizeof scm_immediate_names / sizeof scm_immediate_names[0];

// Objects nest through vectors and indirections without a bound of the
// format's own; these keep a damaged or cyclic structure from exhausting
// the stack or running without end.
constexpr int max_print_depth = 100;
constexpr int max_indirections = 64;
constexpr unsigned max_unlimited_members = 10000;

bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

// Tags 0 (a cell's address) and 1 (an indirection) have neither bit of 6 set; tags 2 to 7 have at
// least one.
bool is_immediate(std::int64_t x) { return (x & 6) != 0; }

// The cut to 32 bits drops any sign extension, so the result is at most 0xffffff and adding 1 to
// it still fits an int.
unsigned cell_length(std::int64_t word0) { return std::uint32_t(word0) >> 8; }

void print_hex_address(std::int64_t x, ui_file_object *stream) {
  stream_puts_paged(address_hex_unpadded(std::uint32_t(x)), stream);
}

// LENGTH characters at ADDRESS, read in pieces of at most 64 bytes.
void print_string_cell(jorb_vma address, unsigned length, ui_file_object *stream) {
  bool truncated = false;
  // A string exactly as long as the limit is printed whole, without dots.
  if (!unlimited(print_max_elements) && print_max_elements < length) {
    length = print_max_elements;
    truncated = true;
  }
  stream_puts_paged("\"", stream);
  char piece[64];
  // A length of 150 is read as 64, 64 and 22 characters; a length of 0 leaves just the two quotes.
  for (unsigned done = 0; done < length;) {
    unsigned n = length - done < 64 ? length - done : 64;
    memory_read_or_error(jorb_vma(address + done), piece, int(n));
    for (unsigned i = 0; i < n; i++) {
      if (piece[i] == '"' || piece[i] == '\\')
        stream_puts_paged("\\", stream);
      stream_print_paged(stream, "%c", piece[i]);
    }
    done += n;
  }
  stream_puts_paged(truncated ? "...\"" : "\"", stream);
}

bool is_primitive_procedure(int t) {
  switch (t) {
    case 85: case 87: case 93: case 95: case 101: case 103: case 109: case 111: case 117:
    case 119: case 125:
      return true;
    default:
      return false;
  }
}

}  // namespace

void scm_print_unknown(const char *kind, std::int64_t x, ui_file_object *stream) {
  stream_print_paged(stream, "#<unknown-%s", kind);
  // Any other word is printed without touching memory.
  if (std::uint32_t(x) % scheme_scm_type->length == 0)
    stream_print_paged(stream, " (0x%lx . 0x%lx) @",
                       static_cast<unsigned long>(std::uint32_t(scm_cell_word(x, 0))),
                       static_cast<unsigned long>(std::uint32_t(scm_cell_word(x, 1))));
  stream_puts_paged(" 0x", stream);
  print_hex_address(x, stream);
  stream_puts_paged(">", stream);
}

// Each nested list adds two to DEPTH, one here and one in scm_print_object. Starting from an
// object at depth 0, lists run at depths 1, 3 and 5, and a fourth level, at 7, prints as "(...)".
void scm_print_list(std::int64_t x, ui_file_object *stream, int format, int depth) {
  if (depth > 6) {
    stream_puts_paged("...", stream);
    return;
  }
  unsigned remaining = unlimited(print_max_elements) ? max_unlimited_members : print_max_elements;
  scm_print_object(scm_cell_word(x, 0), stream, format, depth + 1);
  x = scm_cell_word(x, 1);
  for (;;) {
    if (is_immediate(x)) {
      if (x == SCM_BOOL_F)
        return;
    } else {
      std::int64_t word0 = scm_cell_word(x, 0);
      // The cell continues the list if its first word is even or has tag 1, the same test
      // scm_print_object uses for a pair. Any other cell is a dotted tail.
      if (!((word0 & 1) != 0 && (word0 & 7) != 1)) {
        stream_puts_paged(" ", stream);
        // The first element was printed before the loop, so with a limit of 3 the counter reaches
        // 0 at the fourth element and exactly three appear before the dots.
        if (--remaining == 0) {
          stream_puts_paged("...", stream);
          return;
        }
        scm_print_object(word0, stream, format, depth + 1);
        x = scm_cell_word(x, 1);
        continue;
      }
    }
    stream_puts_paged(" . ", stream);
    scm_print_object(x, stream, format, depth + 1);
    return;
  }
}

void scm_print_object(std::int64_t x, ui_file_object *stream, int format, int depth) {
  if (depth > max_print_depth) {
    stream_puts_paged("...", stream);
    return;
  }
  // Tag 1 wraps another object: the address is the word less 1, and the object is the first word
  // there.
  for (int hops = 0; (x & 7) == 1; hops++) {
    if (hops == max_indirections) {
      scm_print_unknown("immediate", x, stream);
      return;
    }
    x = scm_cell_word(x - 1, 0);
  }
  switch (x & 7) {
    case 2:
    case 6:
      // The shift drops two tag bits and keeps the sign: 22 has tag 6 and prints 5, 18 has tag 2
      // and prints 4, and -10 prints -3.
      print_integer_in_format(stream, format != 0 ? format : 'd', 1, x >> 2);
      return;
    case 4: {
      if ((x & 0xff) == 0xf4) {
        scheme_printchar(int((x >> 8) & 0xff), stream);
        return;
      }
      // The unsigned shift turns a negative word into a huge number, which the bound rejects. The
      // number indexes scm_immediate_names, so the order of that table is part of the format:
      // 0x2274 gives 17, "#t".
      std::uint64_t number = std::uint64_t(x) >> 9;
      if ((x & 0x87) == 4 && number < scm_immediate_count) {
        stream_puts_paged(scm_immediate_names[number], stream);
        return;
      }
      // Bits 8 to 18 hold the frame, bit 19 the sign and bits 20 to 31 the distance: 0x3002fc
      // prints "#@2+3".
      if ((x & 0xff) == 0xfc) {
        long frame = long((x >> 8) & 0x7ff);
        long distance = long(std::uint32_t(x) >> 20);
        stream_print_paged(stream, "#@%ld%c%ld", frame, (x & 0x80000) != 0 ? '-' : '+', distance);
        return;
      }
      scm_print_unknown("immediate", x, stream);
      return;
    }
    case 0:
      break;
    default:
      scm_print_unknown("immediate", x, stream);
      return;
  }
  std::int64_t word0 = scm_cell_word(x, 0);
  int t = int(word0 & 0x7f);
  // This test must precede the one for pairs, which accepts tag 1 as well and would print such a
  // cell as a list.
  if ((t & 7) == 1 && scm_cell_word(word0 - 1, 1) == 0) {
    stream_puts_paged("#<latte ", stream);
    stream_puts_paged("???", stream);
    stream_puts_paged(" #X", stream);
    print_hex_address(x, stream);
    stream_puts_paged(">", stream);
    return;
  }
  if ((t & 1) == 0 || (t & 7) == 1) {
    stream_puts_paged("(", stream);
    scm_print_list(x, stream, format, depth + 1);
    stream_puts_paged(")", stream);
    return;
  }
  if ((t & 7) == 3) {
    stream_puts_paged("#<CLOSURE ", stream);
    scm_print_list(scm_cell_word(word0 - 3, 0), stream, format, depth + 1);
    stream_puts_paged(">", stream);
    return;
  }
  if (t == 5 || t == 7) {
    unsigned length = cell_length(word0);
    // One byte more than the length is read, then overwritten with the terminator. Printing stops
    // at the first zero byte, even one inside the name.
    std::string name(std::size_t(length) + 1, '\0');
    memory_read_or_error(jorb_vma(std::uint32_t(scm_cell_word(x, 1))), name.data(), int(length) + 1);
    name[length] = '\0';
    stream_puts_paged(name.c_str(), stream);
    return;
  }
  if (t == 13) {
    print_string_cell(jorb_vma(std::uint32_t(scm_cell_word(x, 1))), cell_length(word0), stream);
    return;
  }
  if (t == 21) {
    unsigned length = cell_length(word0);
    std::int64_t elements = scm_cell_word(x, 1);
    stream_puts_paged("#(", stream);
    for (unsigned i = 0; i < length; i++) {
      if (i > 0)
        stream_puts_paged(" ", stream);
      scm_print_object(scm_cell_word(elements, int(i)), stream, format, depth + 1);
    }
    stream_puts_paged(")", stream);
    return;
  }
  if (is_primitive_procedure(t)) {
    // The number is what lies above the low eight bits: a first word of 0x555 has type 85 and
    // prints "#<primitive-procedure #5>".
    std::string number = "#" + std::to_string(word0 >> 8);
    stream_print_paged(stream, "#<primitive-procedure %s>", number.c_str());
    return;
  }
  scm_print_unknown("type", x, stream);
}

void scheme_printchar(int c, ui_file_object *stream) { stream_print_paged(stream, "#\\%c", c); }

void scheme_printstr(ui_file_object *stream, const char *bytes, unsigned length, int, int) {
  // The bytes may lack a terminator, so at most LENGTH of them are copied, ending early at a zero
  // byte.
  std::string text(bytes, strnlen(bytes, length));
  stream_print_paged(stream, "\"%s\"", text.c_str());
}

int scheme_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                     ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  if (!scm_is_value_type(type))
    return c_val_print(type, bytes, embedded_offset, address, stream, format, deref_ref, recurse,
                       pretty);
  // The length comes from the type behind any typedef, and RECURSE becomes the starting depth.
  std::int64_t x = bytes_to_signed(bytes + embedded_offset, int(type_resolve_typedef(type)->length));
  scm_print_object(x, stream, format, recurse);
  stream_flush(stream);
  return 0;
}

int scheme_value_print(value_record *value, ui_file_object *stream, int format, int pretty) {
  // A lazy value's contents must be fetched before value_contents_raw is used below.
  if (value->lazy)
    value_fetch_contents(value);
  return print_typed_contents(value->type, reinterpret_cast<const char *>(value_contents_raw(value)),
                              0, value->place.address, stream, format, 1, 0, pretty);
}
