// Target floating-point numbers: conversion of any format to and from the
// host long double over the utility library's format routines, and the
// extract and store operations by length and by type.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "brix/reporting.h"
#include "brix/values/values.h"

namespace {

// FUNCTION is the name of the calling routine, so the message names the public function that was
// given a null format and not this helper.
void require_format(const floatformat *format, const char *function) {
  if (format == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function,
                          "fmt != NULL");
}

// TYPE is tested as it stands: no typedef is resolved here, so a caller must pass the resolved
// floating type. TEXT is the condition printed in the message.
void require_float(type_node *type, const char *function, const char *text) {
  if (type_code_of(type) != TYPE_CODE_FLT)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", function, text);
}

// Rounds up to whole bytes: 80 bits give 10, and 81 would give 11.
int format_bytes(const floatformat *format) { return int((format->totalsize + 7) / 8); }

// The type's own format wins; the architecture's format for that length is the fallback. The
// result is null when neither exists, so callers must test it.
const floatformat *format_of(type_node *type) {
  const floatformat *own = type_floatformat(type);
  return own != nullptr ? own : floatformat_for_length(int(type->length));
}

}  // namespace

namespace {

// The format's stored bits take the leading bits of the mantissa and drop
// the rest; rounding to the nearest number of the format first makes 1.1
// the double nearest to 1.1 instead of the one below it.
doublest round_to_precision(const floatformat *format, doublest number) {
  // An implicit integer bit is not counted in man_len but still carries precision: 52 stored bits
  // then give 53.
  int precision = int(format->man_len) + (format->intbit == libtesk::FLOATFORMAT_INTBIT_IMPLICIT ? 1 : 0);
  // A format at least as precise as the host type loses nothing, and zero, infinities and NaN have
  // no digits to round, so these pass through unchanged.
  if (precision >= std::numeric_limits<doublest>::digits || number == 0 || !std::isfinite(number))
    return number;
  int exponent = 0;
  // The fraction lies in [0.5, 1), so scaling it by 2^precision puts the digits to keep before the
  // point. With precision 3, 11 is 0.6875 * 2^4; 0.6875 * 8 = 5.5 rounds to 6 in the default
  // half-to-even mode, and 6 * 2^(4-3) gives 12.
  doublest fraction = std::frexp(number, &exponent);
  return std::ldexp(std::nearbyint(std::ldexp(fraction, precision)), exponent - precision);
}

}  // namespace

doublest floatformat_to_doublest(const floatformat *format, const void *bytes) {
  require_format(format, "floatformat_to_doublest");
  return libtesk::float_bytes_to_long_double(format, bytes);
}

// Out-of-range numbers become the format's infinity of their sign and
// numbers below its smallest denormal its zero; nothing is stored wrapped.
void floatformat_from_doublest(const floatformat *format, doublest number, void *bytes) {
  // The check must come first because the rounding below already reads the format's fields.
  require_format(format, "floatformat_from_doublest");
  number = round_to_precision(format, number);
  libtesk::float_bytes_from_long_double(format, number, bytes);
}

int floatformat_is_negative(const floatformat *format, const void *bytes) {
  require_format(format, "floatformat_is_negative");
  return libtesk::float_bytes_is_negative(format, bytes);
}

int floatformat_is_nan(const floatformat *format, const void *bytes) {
  require_format(format, "floatformat_is_nan");
  return libtesk::float_bytes_is_nan(format, bytes);
}

// The text lives in one static buffer that the next call overwrites, so a caller that needs it
// longer must copy it.
const char *floatformat_mantissa(const floatformat *format, const void *bytes) {
  static char result[50];
  require_format(format, "floatformat_mantissa");
  // Allows two characters for each mantissa byte: 52 bits take 7 bytes and so 14 characters, which
  // must stay below the 50 of the buffer.
  if (!(sizeof result > ((format->man_len + 7) / 8) * 2))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "floatformat_mantissa", "sizeof res > ((fmt->man_len + 7) / 8) * 2");
  std::string text = libtesk::float_bytes_mantissa(format, bytes);
  // At most 49 characters are copied, and the last byte of the static array stays zero, so the
  // result is terminated at full length too.
  std::strncpy(result, text.c_str(), sizeof result - 1);
  return result;
}

// Matches the size in bits against the current architecture's types, smallest first; where double
// and long double have the same size, the double format is returned. Null means that no type has
// this length.
const floatformat *floatformat_for_length(int length) {
  brixarch *a = current_brixarch;
  int bits = length * 8;
  if (bits == brixarch_float_bit(a))
    return brixarch_float_format(a);
  if (bits == brixarch_double_bit(a))
    return brixarch_double_format(a);
  const floatformat *long_double = brixarch_long_double_format(a);
  // A long double can occupy more storage than its format has bits. With an 80-bit format stored
  // in 96 bits, both 12 bytes (the storage) and 10 bytes (the format) find it.
  if (bits == brixarch_long_double_bit(a) ||
      (long_double != nullptr && unsigned(bits) == long_double->totalsize))
    return long_double;
  return nullptr;
}

const floatformat *floatformat_from_type(type_node *type) {
  require_float(type, "floatformat_from_type", "TYPE_CODE (type) == TYPE_CODE_FLT");
  return format_of(type);
}

doublest extract_floating_by_length(const void *bytes, int length) {
  const floatformat *format = floatformat_for_length(length);
  // An unknown length is only a warning: the bytes stay unread and the caller gets a NaN.
  if (format == nullptr) {
    report_warning("Can't extract a floating-point number of %d bytes.", length);
    return std::numeric_limits<doublest>::quiet_NaN();
  }
  return floatformat_to_doublest(format, bytes);
}

void store_floating_by_length(void *bytes, int length, doublest number) {
  const floatformat *format = floatformat_for_length(length);
  if (format == nullptr) {
    report_warning("Can't store a floating-point number of %d bytes.", length);
    // The destination gets a defined value, all zero bytes, even though the number could not be
    // stored.
    std::memset(bytes, 0, std::size_t(length));
    return;
  }
  floatformat_from_doublest(format, number, bytes);
}

doublest extract_typed_floating(const void *bytes, type_node *type) {
  require_float(type, "extract_typed_floating", "TYPE_CODE (type) == TYPE_CODE_FLT");
  if (type_floatformat(type) != nullptr)
    return floatformat_to_doublest(type_floatformat(type), bytes);
  return extract_floating_by_length(bytes, int(type->length));
}

void store_typed_floating(void *bytes, type_node *type, doublest number) {
  require_float(type, "store_typed_floating", "TYPE_CODE (type) == TYPE_CODE_FLT");
  // Clearing first gives the padding a fixed value: a 10-byte format in a 12-byte type leaves the
  // last two bytes zero.
  std::memset(bytes, 0, type->length);
  const floatformat *format = type_floatformat(type);
  if (format == nullptr) {
    store_floating_by_length(bytes, int(type->length), number);
    return;
  }
  // A format wider than the type would write past its bytes.
  if (format_bytes(format) > int(type->length)) {
    std::string wide(std::size_t(format_bytes(format)), '\0');
    floatformat_from_doublest(format, number, wide.data());
    std::memcpy(bytes, wide.data(), type->length);
    return;
  }
  floatformat_from_doublest(format, number, bytes);
}

// The two buffers must not overlap, because the branch for equal formats clears the target before
// it copies the source.
void convert_typed_floating(const void *from_bytes, type_node *from_type, void *to_bytes,
                            type_node *to_type) {
  require_float(from_type, "convert_typed_floating", "TYPE_CODE (from_type) == TYPE_CODE_FLT");
  require_float(to_type, "convert_typed_floating", "TYPE_CODE (to_type) == TYPE_CODE_FLT");
  const floatformat *from = format_of(from_type);
  const floatformat *to = format_of(to_type);
  if (from == nullptr || to == nullptr) {
    report_warning("Can't convert floating-point number to desired type.");
    std::memset(to_bytes, 0, to_type->length);
  } else if (from == to) {
    std::memset(to_bytes, 0, to_type->length);
    // With one shared format the bits are copied without a trip through the host type, so a NaN
    // keeps its payload. The lengths may still differ, hence the smaller one.
    std::memcpy(to_bytes, from_bytes, std::min(from_type->length, to_type->length));
  } else {
    store_typed_floating(to_bytes, to_type, floatformat_to_doublest(from, from_bytes));
  }
}

// --- Target-order integers ---------------------------------------------------------

namespace {

bool big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

// More than 8 bytes would shift the leading ones out of the 64-bit accumulator unnoticed.
void require_width(int length) {
  if (length > 8)
    report_error("That operation is not available on integers of more than %d bytes.", 8);
}

}  // namespace

std::uint64_t bytes_to_unsigned(const void *bytes, int length) {
  require_width(length);
  auto *b = static_cast<const unsigned char *>(bytes);
  std::uint64_t n = 0;
  // Takes the most significant byte first in either order. The little-endian bytes 34 12 are read
  // as 0x12, then 0x34, giving 0x1234; length 0 gives 0.
  for (int i = 0; i < length; i++)
    n = (n << 8) | b[big_endian() ? i : length - 1 - i];
  return n;
}

std::int64_t bytes_to_signed(const void *bytes, int length) {
  std::uint64_t n = bytes_to_unsigned(bytes, length);
  // Copies the sign bit upwards: the single byte 0xfe is 254 with bit 7 set, and filling from bit
  // 8 gives -2. Lengths 0 and 8 are left out because their shift counts would be -1 and 64.
  if (length > 0 && length < 8 && (n >> (8 * length - 1)) & 1)
    n |= ~0ull << (8 * length);
  return std::int64_t(n);
}

int bytes_to_unsigned_wide(const void *bytes, int length, std::uint64_t *number) {
  auto *b = static_cast<const unsigned char *>(bytes);
  // Drops leading bytes while they are zero until 8 are left. A nonzero one means the number does
  // not fit: the result is 0 and *NUMBER stays untouched. In big-endian order the leading byte is
  // at the front, so the pointer moves as well.
  while (length > 8) {
    int top = big_endian() ? 0 : length - 1;
    if (b[top] != 0)
      return 0;
    if (big_endian())
      b++;
    length--;
  }
  *number = bytes_to_unsigned(b, length);
  return 1;
}

namespace {

void store_integer(void *bytes, int length, std::uint64_t number, bool sign_fill) {
  auto *b = static_cast<unsigned char *>(bytes);
  unsigned char fill = sign_fill && std::int64_t(number) < 0 ? 0xff : 0;
  for (int i = 0; i < length; i++) {
    unsigned char byte = i < 8 ? (unsigned char)(number >> (8 * i)) : fill;
    b[big_endian() ? length - 1 - i : i] = byte;
  }
}

}  // namespace

void signed_to_bytes(void *bytes, int length, std::int64_t number) {
  store_integer(bytes, length, std::uint64_t(number), true);
}

// Bytes past the eighth are zero even when bit 63 is set, unlike in signed_to_bytes.
void unsigned_to_bytes(void *bytes, int length, std::uint64_t number) {
  store_integer(bytes, length, number, false);
}
