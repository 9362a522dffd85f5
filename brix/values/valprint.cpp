// The language-independent layer of value printing: the checks before the
// language's printers, integers in every format, floating numbers, bytes as
// one big number, array elements with repeats and the element limit,
// strings from target memory, and the print settings and radices.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/values/values.h"

// Shared by arrays and target strings: it counts elements in one and characters in the other. Both
// 0 and UINT_MAX switch the limit off.
unsigned print_max_elements = 200;
int print_null_stop;
// A run must be longer than this to be folded, so with 10 a run of ten equal elements is still
// written out and a run of eleven is not.
unsigned repeat_count_threshold = 10;
// Stands in for the pretty argument when a caller passes 2; 0 and 1 from a caller override it.
int pretty_print_structs;
int print_unions = 1;
int pretty_print_arrays;
int print_address_setting = 1;
// The settings table points straight at this variable and the next one, so a new radix is already
// stored here by the time its command handler checks it.
unsigned input_radix = 10;
unsigned output_radix = 10;
// Follows output_radix: 'o' for 8, 'x' for 16 and 0 for 10. Only set_output_radix_to changes it in
// this code, and it must change together with the radix.
int default_format_letter;
int print_object_setting;
int print_vtbl_setting;
int print_static_members = 1;
int inspect_mode;

namespace {

// The settings store "unlimited" as all ones; 0 from elsewhere means the same.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

bool big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

// Polled before each typed value and before each chunk of a string, so that printing a large
// structure or an endless string can be interrupted.
void check_quit() {
  if (quit_request_flag)
    raise_quit();
}

// The bytes from the most significant one.
std::vector<unsigned char> most_significant_first(const unsigned char *bytes, int length) {
  // The reversal works on a copy, so the caller's target-order bytes stay as they were. On a
  // little-endian target the bytes 34 12 come out as 12 34.
  std::vector<unsigned char> out(bytes, bytes + length);
  if (!big_endian())
    std::reverse(out.begin(), out.end());
  return out;
}

// The last accepted radices. A rejected value has already overwritten input_radix or output_radix,
// and these copies are what the setters restore from.
unsigned shown_input_radix = 10;
unsigned shown_output_radix = 10;

}  // namespace

// Gate in front of the language's val_print; array elements come through here too. Typedefs are
// resolved only for the stub test, and the language still receives the type as the caller gave it.
// An incomplete type has no known layout, so its bytes are never handed on and the result is 0.
int print_typed_contents(type_node *type, const char *bytes, int embedded_offset,
                         jorb_vma address, ui_file_object *stream, int format, int deref_ref,
                         int recurse, int pretty) {
  type_node *real = type_resolve_typedef(type);
  if (pretty == 2)
    pretty = pretty_print_structs;
  check_quit();
  if (type_is_stub(real)) {
    stream_print_paged(stream, "%s", _("<incomplete type>"));
    stream_flush(stream);
    return 0;
  }
  return current_language->val_print(type, bytes, embedded_offset, address, stream, format,
                                     deref_ref, recurse, pretty);
}

// Both checks come before the language sees the value, and the null check has to be first because
// the second one reads a field of the value.
int print_value_via_language(value_record *value, ui_file_object *stream, int format, int pretty) {
  if (value == nullptr) {
    print_paged("%s", _("<address of value unknown>"));
    return 0;
  }
  if (value->optimized_away) {
    print_paged("%s", _("<value optimized out>"));
    return 0;
  }
  if (pretty == 2)
    pretty = pretty_print_structs;
  return current_language->value_print(value, stream, format, pretty);
}

// Up to 8 bytes go through unpack_long. A longer unsigned number is still shown in decimal if its
// value fits in 64 bits; a longer signed one, or one that does not fit, is shown as the hex digits
// of all its bytes.
void print_integer_contents(type_node *type, const char *bytes, ui_file_object *stream) {
  type_node *t = type_resolve_typedef(type);
  if (t->length <= 8) {
    print_integer_in_format(stream, type_is_unsigned(t) ? 'u' : 'd', 0, unpack_long(type, bytes));
    return;
  }
  std::uint64_t number = 0;
  if (type_is_unsigned(t) && bytes_to_unsigned_wide(bytes, int(t->length), &number)) {
    print_integer_in_format(stream, 'u', 0, std::int64_t(number));
    return;
  }
  print_hex_bytes(stream, reinterpret_cast<const unsigned char *>(bytes), int(t->length));
}

// Splits the number into two 32-bit halves and uses the host's long formats only when the lower
// half alone carries the value, which keeps the result right even where long has 32 bits. An
// unknown letter is an internal error, not a user error.
void print_integer_in_format(ui_file_object *stream, int letter, int c_syntax, std::int64_t number) {
  std::uint64_t u = std::uint64_t(number);
  std::uint32_t upper = std::uint32_t(u >> 32), lower = std::uint32_t(u);
  switch (letter) {
    case 'b': case 'd': case 'g': case 'h': case 'o': case 'u': case 'w': case 'x':
      break;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "%s", "failed internal consistency check");
  }
  bool wide;
  // A signed number is narrow when the upper half merely repeats the sign of the lower half. For
  // -5 the halves are 0xffffffff and 0xfffffffb, so it is narrow. For 3000000000 the upper half is
  // 0 but the lower one has its top bit set, so it is wide. For the other letters any bit in the
  // upper half makes it wide, so -1 in 'x' is wide.
  if (letter == 'd')
    wide = upper != (std::int32_t(lower) < 0 ? 0xffffffffu : 0);
  else
    wide = upper != 0;
  if (wide) {
    if (letter == 'd') {
      // The magnitude is taken in unsigned arithmetic because negating the smallest 64-bit number
      // as a signed one would overflow; 0 - u gives 2^63 for it.
      print_decimal_long(stream, number < 0 ? "-" : "", number < 0 ? 0 - u : u);
      return;
    }
    if (letter == 'u') {
      print_decimal_long(stream, "", u);
      return;
    }
    // The lower half is padded to eight digits, or 0x100000002 would lose its inner zeros and read
    // as 0x12.
    stream_print_paged(stream, "0x%x%08x", upper, lower);
    return;
  }
  const char *format;
  switch (letter) {
    case 'b': format = hex_format_with_modifiers("02l"); break;
    case 'g': format = hex_format_with_modifiers("016l"); break;
    case 'h': format = hex_format_with_modifiers("04l"); break;
    case 'w': format = hex_format_with_modifiers("08l"); break;
    case 'd': format = c_syntax ? decimal_format_with_modifiers("l") : "%ld"; break;
    case 'o': format = c_syntax ? octal_format_with_modifiers("l") : "%lo"; break;
    case 'u': format = "%lu"; break;
    default: format = c_syntax ? hex_format_with_modifiers("l") : "%lx"; break;
  }
  // The number fits in 32 bits here; print it as a host long of that value.
  long value = letter == 'd' ? long(std::int32_t(lower)) : long(lower);
  stream_print_paged(stream, format, value);
}

// Cuts the number into groups of nine decimal digits, lowest first, because each group fits in a
// 32-bit long. The sign is passed as text, so number is a magnitude.
void print_decimal_long(ui_file_object *stream, const char *sign, std::uint64_t number) {
  constexpr std::uint64_t GROUP = 1000000000;
  std::uint64_t groups[4] = {};
  int count = 0;
  do {
    // Three groups hold 27 digits and the largest 64-bit number has 20, so a fourth group would
    // mean the arithmetic above is broken.
    if (count == 3)
      report_internal_error(__FILE_NAME__, __LINE__, "%s", "failed internal consistency check");
    groups[count++] = number % GROUP;
    number /= GROUP;
  } while (number != 0);
  switch (count) {
    case 1:
      stream_print_paged(stream, "%s%lu", sign, static_cast<unsigned long>(groups[0]));
      break;
    case 2:
      // Every group after the leading one is padded to nine digits. 5000000007 splits into 7 and 5
      // and prints as 5 followed by 000000007; without the padding it would read 57.
      stream_print_paged(stream, "%s%lu%09lu", sign, static_cast<unsigned long>(groups[1]),
                         static_cast<unsigned long>(groups[0]));
      break;
    default:
      stream_print_paged(stream, "%s%lu%09lu%09lu", sign, static_cast<unsigned long>(groups[2]),
                         static_cast<unsigned long>(groups[1]), static_cast<unsigned long>(groups[0]));
      break;
  }
}

int integer_narrow_checked(std::int64_t number) {
  // The number fits exactly when the trip through int gives it back. With a 32-bit int, 2147483648
  // comes back as a different number and is an error.
  if (number != std::int64_t(int(number)))
    report_error(_("Value out of range."));
  return int(number);
}

void print_float_contents(const char *bytes, type_node *type, ui_file_object *stream) {
  type_node *t = type_resolve_typedef(type);
  // A NaN is caught before the conversion so that its sign and mantissa bits can be shown, which
  // the %g formats below would not do.
  if (type_code_of(t) == TYPE_CODE_FLT) {
    const floatformat *format = floatformat_from_type(t);
    if (format != nullptr && floatformat_is_nan(format, bytes)) {
      stream_print_paged(stream, "%snan(%s%s%s)", floatformat_is_negative(format, bytes) ? "-" : "",
                         current_language->hex_format.prefix, floatformat_mantissa(format, bytes),
                         current_language->hex_format.suffix);
      return;
    }
  }
  int invalid = 0;
  doublest number = unpack_floating(type, bytes, &invalid);
  if (invalid) {
    stream_print_paged(stream, "%s", _("<invalid float value>"));
    return;
  }
  // Nine significant digits identify any IEEE single and seventeen any double. The price is
  // visible rounding: 0.1 stored in 4 bytes prints as 0.100000001.
  stream_print_paged(stream, t->length < 8 ? "%.9g" : "%.17g", double(number));
}

// Writes all eight bits of each byte, leading zeros included, so the width of the text shows the
// size of the value: a single byte 5 gives 00000101 between the language's prefix and suffix.
void print_binary_bytes(ui_file_object *stream, const unsigned char *bytes, int length) {
  std::string text = current_language->binary_format.prefix;
  for (unsigned char b : most_significant_first(bytes, length))
    for (int bit = 7; bit >= 0; bit--)
      text += char('0' + ((b >> bit) & 1));
  text += current_language->binary_format.suffix;
  stream_puts_paged(text.c_str(), stream);
}

void print_octal_bytes(ui_file_object *stream, const unsigned char *bytes, int length) {
  std::vector<unsigned char> msb = most_significant_first(bytes, length);
  int total_bits = 8 * length;
  // Octal digits take three bits counted from the low end, so any odd bits belong to the first
  // digit. One byte splits as 2, 3, 3 and 0xff gives 377; two bytes start with a single bit; three
  // bytes divide evenly and start with a full digit.
  int first = total_bits % 3 == 0 ? 3 : total_bits % 3;
  std::string text = current_language->octal_format.prefix;
  int position = 0;
  // Bit 0 is the top bit of the most significant byte, which lets a digit straddle two bytes
  // without special handling.
  auto bit_at = [&](int i) { return (msb[std::size_t(i / 8)] >> (7 - i % 8)) & 1; };
  int width = first;
  while (position < total_bits) {
    int digit = 0;
    for (int i = 0; i < width; i++)
      digit = digit * 2 + bit_at(position + i);
    text += char('0' + digit);
    position += width;
    width = 3;
  }
  text += current_language->octal_format.suffix;
  stream_puts_paged(text.c_str(), stream);
}

// Builds the decimal digits by long multiplication: for each hex digit from the top, the number so
// far is multiplied by 16 and the digit added. No host integer has to hold the whole value, so the
// length is not tied to one.
void print_decimal_bytes(ui_file_object *stream, const unsigned char *bytes, int length) {
  std::vector<unsigned char> msb = most_significant_first(bytes, length);
  // A byte needs fewer than three decimal digits, so four per byte plus one is always enough for
  // the carries appended below.
  std::vector<unsigned char> digits(std::size_t(4 * length) + 1, 0);  // least significant first
  // Starting with one digit in use makes a value of zero print as 0 and not as nothing.
  int in_use = 1;
  for (unsigned char b : msb) {
    for (int half = 1; half >= 0; half--) {
      int nibble = (b >> (4 * half)) & 0xf;
      int carry = nibble;
      for (int i = 0; i < in_use; i++) {
        // With 0xff, the first 15 leaves the digits 5 and 1. The second gives 5*16+15 = 95, so 5
        // carry 9, then 1*16+9 = 25, so 5 carry 2, and the carry becomes a new top digit: 255. The
        // product is at most 9*16+15 = 159, so the carry never exceeds 15.
        int v = digits[std::size_t(i)] * 16 + carry;
        digits[std::size_t(i)] = static_cast<unsigned char>(v % 10);
        carry = v / 10;
      }
      while (carry != 0) {
        digits[std::size_t(in_use++)] = static_cast<unsigned char>(carry % 10);
        carry /= 10;
      }
    }
  }
  while (in_use > 1 && digits[std::size_t(in_use - 1)] == 0)
    in_use--;
  std::string text = current_language->decimal_format.prefix;
  for (int i = in_use - 1; i >= 0; i--)
    text += char('0' + digits[std::size_t(i)]);
  text += current_language->decimal_format.suffix;
  stream_puts_paged(text.c_str(), stream);
}

void print_hex_bytes(ui_file_object *stream, const unsigned char *bytes, int length) {
  std::string text = current_language->hex_format.prefix;
  // Two hex digits and the terminating NUL.
  char two[3];
  for (unsigned char b : most_significant_first(bytes, length)) {
    std::snprintf(two, sizeof two, "%02x", b);
    text += two;
  }
  text += current_language->hex_format.suffix;
  stream_puts_paged(text.c_str(), stream);
}

// Prints elements from index first on, folding runs of equal ones, until the array or the element
// limit is exhausted. The count comes from the type's length, so bytes must hold the whole array
// and not just the part from first. Elements of length zero give a count of zero, which avoids the
// division and prints nothing.
void print_array_elements(type_node *type, const char *bytes, jorb_vma address,
                          ui_file_object *stream, int format, int deref_ref, int recurse,
                          int pretty, unsigned first) {
  type_node *element = type_target_of(type_resolve_typedef(type));
  unsigned element_length = type_resolve_typedef(element)->length;
  unsigned count = element_length != 0 ? type_resolve_typedef(type)->length / element_length : 0;
  annotation_emit_array_section_begin(int(first), element);
  unsigned printed = 0;
  unsigned i = first;
  for (; i < count && (unlimited(print_max_elements) || printed < print_max_elements); ) {
    if (i != first) {
      if (pretty_print_arrays) {
        stream_print_paged(stream, ",\n");
        stream_put_spaces_paged(2 + 2 * recurse, stream);
      } else {
        stream_print_paged(stream, ", ");
      }
    }
    mark_wrap_point(spaces_string(2 + 2 * recurse));
    const char *this_element = bytes + std::size_t(i) * element_length;
    unsigned run = 1;
    // Equality is judged on the raw bytes against the first element of the run. The scan goes up
    // to the end of the array and ignores the element limit, so the repeat count is the true one.
    while (i + run < count &&
           std::memcmp(this_element, bytes + std::size_t(i + run) * element_length, element_length) == 0)
      run++;
    if (!unlimited(repeat_count_threshold) && run > repeat_count_threshold) {
      print_typed_contents(element, this_element, 0, 0, stream, format, deref_ref, recurse + 1,
                           pretty);
      annotation_emit_elt_rep(run);
      stream_print_paged(stream, _(" <repeats %u times>"), run);
      annotation_emit_elt_rep_end();
      i += run;
      // A folded run costs only the threshold against the limit, however long it is. With the
      // defaults, 500 zeros followed by other numbers use up 10 of the 200, and the numbers after
      // them still appear.
      printed += repeat_count_threshold;
    } else {
      print_typed_contents(element, this_element, 0, jorb_vma(address + i * element_length), stream,
                           format, deref_ref, recurse + 1, pretty);
      annotation_emit_elt();
      // Only one element is consumed here and the run is measured again on the next turn. It can
      // only have become shorter, so a run that was not folded at its start is not folded halfway.
      i++;
      printed++;
    }
  }
  annotation_emit_array_section_end();
  // The loop stopped at the limit with elements left over.
  if (i < count)
    stream_print_paged(stream, "...");
}

// Returns how many leading bytes could be read and sets *error to 0 or to the status of the first
// failing byte. One read for the whole range is tried first; only if that fails is it repeated
// byte by byte to find the boundary. With 5 of 8 bytes readable the result is 5, and those 5 are
// in the buffer.
int read_memory_partially(jorb_vma address, char *buffer, int length, int *error) {
  int status = target_memory_read(address, buffer, length);
  if (status == 0) {
    *error = 0;
    return length;
  }
  int done = 0;
  *error = 0;
  for (; done < length; done++) {
    status = target_memory_read(jorb_vma(address + jorb_vma(done)), buffer + done, 1);
    if (status != 0) {
      *error = status;
      break;
    }
  }
  return done;
}

// A length of -1 means the string ends at a NUL; otherwise length counts characters of width
// bytes. Characters are fetched first, then printed with an ellipsis if some were left out, then
// followed by any read error. The result counts characters, not bytes, and for a NUL-terminated
// string it includes the terminator if that was reached: "hi" gives 3.
int print_string_from_memory(jorb_vma address, int length, int width, ui_file_object *stream) {
  if (width <= 0 || width > 8)
    width = 1;
  unsigned limit = print_max_elements;
  std::int64_t fetch_limit;
  if (length == -1)
    fetch_limit = unlimited(limit) ? INT_MAX / 8 : std::int64_t(limit);
  else
    fetch_limit = unlimited(limit) ? length : std::min<std::int64_t>(length, limit);
  std::vector<char> buffer;
  int error = 0;
  std::int64_t fetched = 0;
  bool found_nul = false;
  jorb_vma error_address = address;
  if (length > 0) {
    // A length from the program is bounded by the element limit.
    std::int64_t bytes = fetch_limit * width;
    // Caps the allocation when the element limit is off and the program supplies a huge length.
    // The shortfall shows up as fetched < length and so as an ellipsis.
    if (bytes > (1 << 24))
      bytes = 1 << 24;
    buffer.resize(std::size_t(bytes));
    int read = read_memory_partially(address, buffer.data(), int(bytes), &error);
    fetched = read / width;
    error_address = jorb_vma(address + jorb_vma(read));
  } else if (length == -1) {
    // Small chunks keep the reads close to the string, since its end is not known beforehand.
    std::int64_t chunk = std::min<std::int64_t>(8, fetch_limit);
    while (fetched < fetch_limit && !found_nul && error == 0) {
      check_quit();
      std::int64_t want = std::min(chunk, fetch_limit - fetched);
      std::size_t old = buffer.size();
      buffer.resize(old + std::size_t(want * width));
      jorb_vma at = jorb_vma(address + jorb_vma(fetched * width));
      int read = read_memory_partially(at, buffer.data() + old, int(want * width), &error);
      // Drops the part of the chunk that was not read. Until the loop ends the buffer holds
      // exactly fetched * width bytes, which the character indexing below relies on.
      buffer.resize(old + std::size_t(read));
      std::int64_t whole = read / width;
      for (std::int64_t c = 0; c < whole; c++) {
        fetched++;
        if (bytes_to_unsigned(buffer.data() + (fetched - 1) * width, width) == 0) {
          found_nul = true;
          break;
        }
      }
      if (error != 0)
        error_address = jorb_vma(at + jorb_vma(read));
    }
  }
  // What cannot be read after the terminating NUL is not part of the string.
  if (found_nul)
    error = 0;
  bool force_ellipsis = false;
  if (length == -1) {
    // Stopping at the limit does not prove that the string goes on, so one more character is
    // examined. With a limit of 200, a string of exactly 200 characters has its NUL there and gets
    // no ellipsis. If that read fails, none is added either.
    if (!found_nul && error == 0 && fetched == fetch_limit) {
      char next[8];
      if (target_memory_read(jorb_vma(address + jorb_vma(fetched * width)), next, width) == 0 &&
          bytes_to_unsigned(next, width) != 0)
        force_ellipsis = true;
    }
  } else if (length > 0) {
    force_ellipsis = error != 0 || fetched < length;
  }
  // With an error and no characters at all, only the error text is printed. An empty string
  // without an error still goes to the language's printer.
  if (error == 0 || fetched > 0) {
    if (print_address_setting)
      stream_puts_paged(" ", stream);
    current_language->printstr(stream, buffer.data(), unsigned(fetched), width, force_ellipsis);
  }
  if (error != 0) {
    if (error == EIO) {
      stream_puts_paged(_(" <Address "), stream);
      print_address_as_hex(error_address, 1, stream);
      stream_puts_paged(_(" out of bounds>"), stream);
    } else {
      stream_puts_paged(_(" <Error reading address "), stream);
      print_address_as_hex(error_address, 1, stream);
      stream_print_paged(stream, ": %s>", errno_text(error));
    }
  }
  stream_flush(stream);
  return int(fetched);
}

// --- Settings and radices ---------------------------------------------------------------

namespace {

// Accepts any radix from 2 up. On a bad one the old value is put back before the error is raised,
// since report_error must not return here: the assignment after it would store the rejected radix.
void set_input_radix_to(unsigned radix, int from_tty) {
  if (radix == UINT_MAX)  // the setting stores 0 so
    radix = 0;
  if (radix < 2) {
    input_radix = shown_input_radix;
    report_error(_("Nonsense input radix ``decimal %u''; input radix unchanged."), radix);
  }
  input_radix = shown_input_radix = radix;
  if (from_tty)
    print_paged(_("Input radix now set to decimal %u, hex %x, octal %o.\n"), radix, radix, radix);
}

void set_output_radix_to(unsigned radix, int from_tty) {
  if (radix == UINT_MAX)
    radix = 0;
  // Only radices that have a format letter are accepted. The default case restores the variable
  // first and relies on report_error to leave the function, so default_format_letter stays
  // unchanged as well.
  switch (radix) {
    case 8: default_format_letter = 'o'; break;
    case 10: default_format_letter = 0; break;
    case 16: default_format_letter = 'x'; break;
    default:
      output_radix = shown_output_radix;
      report_error(_("Unsupported output radix ``decimal %u''; output radix unchanged."), radix);
  }
  output_radix = shown_output_radix = radix;
  if (from_tty)
    print_paged(_("Output radix now set to decimal %u, hex %x, octal %o.\n"), radix, radix, radix);
}

// Runs after the setting has stored the new value, so it hands the variable back to the setter to
// be checked and then either confirmed or undone.
void set_input_radix_command(char *, int from_tty, command_element *) {
  set_input_radix_to(input_radix, from_tty);
}
void set_output_radix_command(char *, int from_tty, command_element *) {
  set_output_radix_to(output_radix, from_tty);
}

void set_radix_command(char *argument, int from_tty) {
  unsigned radix = argument != nullptr ? unsigned(eval_text_as_integer(argument)) : 10;
  // The output radix goes first because its check is stricter. Whatever it accepts is also a valid
  // input radix, so "set radix 12" fails here with both radices unchanged. Passing 0 for from_tty
  // silences the two separate messages in favour of the joint one.
  set_output_radix_to(radix, 0);
  set_input_radix_to(radix, 0);
  if (from_tty)
    print_paged(_("Input and output radices now set to decimal %u, hex %x, octal %o.\n"), radix,
                radix, radix);
}

void show_radix_command(char *, int from_tty) {
  if (!from_tty)
    return;
  if (input_radix == output_radix) {
    print_paged(_("Input and output radices set to decimal %u, hex %x, octal %o.\n"), input_radix,
                input_radix, input_radix);
    return;
  }
  print_paged(_("Input radix set to decimal %u, hex %x, octal %o.\n"), input_radix, input_radix,
              input_radix);
  print_paged(_("Output radix set to decimal %u, hex %x, octal %o.\n"), output_radix, output_radix,
              output_radix);
}

void set_print_command(char *, int) {
  puts_raw(_("\"set print\" must be followed by the name of a print subcommand.\n"));
  print_command_list_help(set_print_list, "set print ", all_commands, brix_stdout);
}

void show_print_command(char *, int from_tty) { show_settings_list(show_print_list, from_tty, ""); }

void on_off(const char *name, int help_class, int *variable, const char *doc) {
  // Derives the help text for "show" by replacing the first three characters, so doc has to begin
  // with "Set": "Set printing of addresses." becomes "Show printing of addresses." The pool copy
  // is needed because the local string ends with this function.
  std::string show = std::string("Show") + (doc + 3);
  register_boolean_setting(name, help_class, variable, doc, pool_copy_string(nullptr, show.c_str()),
                           nullptr, nullptr, &set_print_list, &show_print_list);
}

}  // namespace

// Registers the "print" prefix under set and show before the aliases and settings that refer to
// it. The limits and switches are plain variables read at each print, whereas the radices have
// handlers because their values must be checked.
void valprint_module_init() {
  register_prefix_command("print", no_class, set_print_command,
                          _("Generic command for setting how things print."), &set_print_list,
                          "set print ", 0, &set_list);
  register_alias("p", "print", no_class, 1, &set_list);
  register_alias("pr", "print", no_class, 1, &set_list);
  register_prefix_command("print", no_class, show_print_command,
                          _("Generic command for showing print settings."), &show_print_list,
                          "show print ", 0, &show_list);
  register_alias("p", "print", no_class, 1, &show_list);
  register_alias("pr", "print", no_class, 1, &show_list);

  register_set_and_show("elements", no_class, var_unsigned_limit, &print_max_elements,
                        _("Set limit on string chars or array elements to print.\n"
                          "\"set print elements 0\" causes there to be no limit."),
                        &set_print_list, &show_print_list);
  on_off("null-stop", no_class, &print_null_stop,
         _("Set printing of char arrays to stop at first null char."));
  register_set_and_show("repeats", no_class, var_unsigned_limit, &repeat_count_threshold,
                        _("Set threshold for repeated print elements.\n"
                          "\"set print repeats 0\" causes all elements to be individually printed."),
                        &set_print_list, &show_print_list);
  on_off("pretty", class_support, &pretty_print_structs, _("Set prettyprinting of structures."));
  on_off("union", class_support, &print_unions, _("Set printing of unions interior to structures."));
  on_off("array", class_support, &pretty_print_arrays, _("Set prettyprinting of arrays."));
  on_off("address", class_support, &print_address_setting, _("Set printing of addresses."));

  register_unsigned_setting("input-radix", class_support, &input_radix,
                            _("Set default input radix for entering numbers."),
                            _("Show default input radix for entering numbers."),
                            set_input_radix_command, nullptr, &set_list, &show_list);
  register_unsigned_setting("output-radix", class_support, &output_radix,
                            _("Set default output radix for printing of values."),
                            _("Show default output radix for printing of values."),
                            set_output_radix_command, nullptr, &set_list, &show_list);
  register_command("radix", class_support, set_radix_command,
                   _("Set default input and output number radices.\n"
                     "Use 'set input-radix' or 'set output-radix' to independently set each.\n"
                     "Without an argument, sets both radices back to the default value of 10."),
                   &set_list);
  register_command("radix", class_support, show_radix_command,
                   _("Show the default input and output number radices.\n"
                     "Use 'show input-radix' or 'show output-radix' to independently show each."),
                   &show_list);
}
