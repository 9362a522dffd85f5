// Conversion between a target format's bytes and the host's floating point,
// field by field, with the i387 extended format's explicit integer bit.
#include "libtesk/floatformat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace libtesk {

const floatformat floatformat_ieee_single_big =
    {1, 32, 0, 1, 8, 127, 0xff, 9, 23, 1, "floatformat_ieee_single_big"};
const floatformat floatformat_ieee_single_little =
    {0, 32, 0, 1, 8, 127, 0xff, 9, 23, 1, "floatformat_ieee_single_little"};
const floatformat floatformat_ieee_double_big =
    {1, 64, 0, 1, 11, 1023, 0x7ff, 12, 52, 1, "floatformat_ieee_double_big"};
const floatformat floatformat_ieee_double_little =
    {0, 64, 0, 1, 11, 1023, 0x7ff, 12, 52, 1, "floatformat_ieee_double_little"};
const floatformat floatformat_ieee_double_littlebyte_bigword =
    {2, 64, 0, 1, 11, 1023, 0x7ff, 12, 52, 1, "floatformat_ieee_double_littlebyte_bigword"};
const floatformat floatformat_i387_ext =
    {0, 80, 0, 1, 15, 16383, 0x7fff, 16, 64, 0, "floatformat_i387_ext"};
const floatformat floatformat_m68881_ext =
    {1, 96, 0, 1, 15, 16383, 0x7fff, 32, 64, 0, "floatformat_m68881_ext"};
const floatformat floatformat_i960_ext =
    {0, 96, 16, 17, 15, 16383, 0x7fff, 32, 64, 0, "floatformat_i960_ext"};
const floatformat floatformat_m88110_ext =
    {1, 80, 0, 1, 15, 16383, 0x7fff, 16, 64, 0, "floatformat_m88110_ext"};
const floatformat floatformat_m88110_ext_harris =
    {1, 128, 0, 1, 11, 1023, 0x7ff, 12, 52, 1, "floatformat_m88110_ext_harris"};
const floatformat floatformat_arm_ext_big =
    {1, 96, 0, 17, 15, 16383, 0x7fff, 32, 64, 0, "floatformat_arm_ext_big"};
const floatformat floatformat_arm_ext_littlebyte_bigword =
    {2, 96, 0, 17, 15, 16383, 0x7fff, 32, 64, 0, "floatformat_arm_ext_littlebyte_bigword"};
const floatformat floatformat_ia64_spill_big =
    {1, 128, 0, 1, 17, 65535, 0x1ffff, 18, 64, 0, "floatformat_ia64_spill_big"};
const floatformat floatformat_ia64_spill_little =
    {0, 128, 0, 1, 17, 65535, 0x1ffff, 18, 64, 0, "floatformat_ia64_spill_little"};
const floatformat floatformat_ia64_quad_big =
    {1, 128, 0, 1, 15, 16383, 0x7fff, 16, 112, 1, "floatformat_ia64_quad_big"};
const floatformat floatformat_ia64_quad_little =
    {0, 128, 0, 1, 15, 16383, 0x7fff, 16, 112, 1, "floatformat_ia64_quad_little"};

namespace {

// Where byte I of the big-endian layout (0 the most significant) is stored.
std::size_t stored_byte(int byteorder, std::size_t nbytes, std::size_t i) {
  if (byteorder == FLOATFORMAT_BIG)
    return i;
  std::size_t j = nbytes - 1 - i;  // index in the little-endian layout
  if (byteorder == FLOATFORMAT_LITTLEBYTE_BIGWORD && nbytes % 4 == 0)
    return (nbytes / 4 - 1 - j / 4) * 4 + j % 4;
  return j;
}

// A field must fit both the number and the 32-bit result.
bool field_ok(unsigned totalsize, unsigned first, unsigned width) {
  return width <= 32 && first <= totalsize && width <= totalsize - first;
}

const unsigned char *as_bytes(const void *p) { return static_cast<const unsigned char *>(p); }

std::uint32_t field(const floatformat *fmt, const unsigned char *b, unsigned first, unsigned width) {
  return float_field_get(b, fmt->byteorder, fmt->totalsize, first, width);
}

void set_field(const floatformat *fmt, unsigned char *b, unsigned first, unsigned width,
               std::uint32_t v) {
  float_field_put(b, fmt->byteorder, fmt->totalsize, first, width, v);
}

bool is_i387(const floatformat *fmt) {
  return fmt == &floatformat_i387_ext ||
         (fmt->name != nullptr && std::strcmp(fmt->name, floatformat_i387_ext.name) == 0);
}

// What a zero exponent field scales a stored mantissa by, counted from
// 1 - bias: a 68881 denormal's integer bit is worth 2^-bias, one binade
// below its least normal number, an i387 denormal's 2^(1 - bias), the
// least normal exponent itself.
int zero_exponent_step(const floatformat *fmt) {
  return fmt->intbit == FLOATFORMAT_INTBIT_STORED && is_i387(fmt) ? 1 : 0;
}

// Whether any mantissa bit is set, leaving out a stored integer bit.
bool fraction_nonzero(const floatformat *fmt, const unsigned char *b) {
  unsigned first = fmt->man_start, left = fmt->man_len;
  if (fmt->intbit == FLOATFORMAT_INTBIT_STORED && left > 0) {
    ++first;
    --left;
  }
  for (; left > 0;) {
    unsigned n = std::min(left, 32u);
    if (field(fmt, b, first, n))
      return true;
    first += n;
    left -= n;
  }
  return false;
}

template <typename F> F bytes_to_host(const floatformat *fmt, const unsigned char *b) {
  bool negative = field(fmt, b, fmt->sign_start, 1);
  std::uint32_t exponent = field(fmt, b, fmt->exp_start, fmt->exp_len);

  if (exponent == fmt->exp_nan && fmt->exp_nan != 0) {
    F special = fraction_nonzero(fmt, b) ? std::numeric_limits<F>::quiet_NaN()
                                         : std::numeric_limits<F>::infinity();
    return std::copysign(special, negative ? F(-1) : F(1));
  }

  // A zero exponent holds zeros and denormals: the least exponent, and no
  // implicit integer bit.
  int e;
  F result = 0;
  if (exponent == 0) {
    e = 1 - fmt->exp_bias + zero_exponent_step(fmt);
  } else {
    e = int(exponent) - fmt->exp_bias;
    if (fmt->intbit == FLOATFORMAT_INTBIT_IMPLICIT)
      result = std::ldexp(F(1), e);
    else
      ++e;
  }

  unsigned first = fmt->man_start;
  for (unsigned left = fmt->man_len; left > 0;) {
    unsigned n = std::min(left, 32u);
    e -= int(n);
    result += std::ldexp(F(field(fmt, b, first, n)), e);
    first += n;
    left -= n;
  }
  return negative ? -result : result;
}

// The exponent of infinities and NaNs; a stored integer bit is set so that
// the encoding is a proper one of its format.
void store_special(const floatformat *fmt, unsigned char *b) {
  set_field(fmt, b, fmt->exp_start, fmt->exp_len, fmt->exp_nan);
  if (fmt->intbit == FLOATFORMAT_INTBIT_STORED)
    set_field(fmt, b, fmt->man_start, 1, 1);
}

template <typename F> void host_to_bytes(const floatformat *fmt, F value, unsigned char *b) {
  std::memset(b, 0, fmt->totalsize / 8);
  // Zero of either sign is all zero bytes: the sign of a negative zero is
  // not kept, by design (the debugger prints -0.0 as 0).
  if (value == 0)
    return;
  if (std::isnan(value)) {
    store_special(fmt, b);
    unsigned n = std::min(fmt->man_len, 32u);
    std::uint32_t bits = field(fmt, b, fmt->man_start, n);
    set_field(fmt, b, fmt->man_start, n, bits | 1);
    return;
  }
  if (value < 0) {
    set_field(fmt, b, fmt->sign_start, 1, 1);
    value = -value;
  }

  int e;
  F m = std::frexp(value, &e);  // value = m * 2^e, 0.5 <= m < 1; garbage for an infinity
  long biased = long(e) + fmt->exp_bias - 1;
  if (std::isinf(value) || biased >= long(fmt->exp_nan)) {
    store_special(fmt, b);
    return;
  }

  // The mantissa as a binary fraction whose first bit is the first bit
  // stored.  Each step below is exact, so bits past the field are simply
  // dropped.
  F fraction;
  if (biased <= 0) {
    fraction = std::ldexp(m, int(biased) - zero_exponent_step(fmt));  // denormal: no integer bit
    biased = 0;
  } else if (fmt->intbit == FLOATFORMAT_INTBIT_IMPLICIT) {
    fraction = 2 * m - 1;
  } else {
    fraction = m;
  }
  set_field(fmt, b, fmt->exp_start, fmt->exp_len, std::uint32_t(biased));

  unsigned first = fmt->man_start;
  for (unsigned left = fmt->man_len; left > 0;) {
    unsigned n = std::min(left, 32u);
    fraction = std::ldexp(fraction, int(n));
    F whole = std::floor(fraction);
    fraction -= whole;
    set_field(fmt, b, first, n, std::uint32_t(whole));
    first += n;
    left -= n;
  }
}

}  // namespace

std::uint32_t float_field_get(const unsigned char *bytes, int byteorder, unsigned totalsize,
                              unsigned first, unsigned width) {
  if (!field_ok(totalsize, first, width))
    return 0;
  std::size_t nbytes = totalsize / 8;
  std::uint64_t v = 0;
  for (unsigned pos = first, end = first + width; pos < end;) {
    unsigned shift = pos % 8;
    unsigned take = std::min(8 - shift, end - pos);
    unsigned byte = bytes[stored_byte(byteorder, nbytes, pos / 8)];
    v = (v << take) | ((byte >> (8 - shift - take)) & ((1u << take) - 1));
    pos += take;
  }
  return std::uint32_t(v);
}

void float_field_put(unsigned char *bytes, int byteorder, unsigned totalsize, unsigned first,
                     unsigned width, std::uint32_t value) {
  if (!field_ok(totalsize, first, width))
    return;
  std::size_t nbytes = totalsize / 8;
  for (unsigned pos = first, end = first + width; pos < end;) {
    unsigned shift = pos % 8;
    unsigned take = std::min(8 - shift, end - pos);
    unsigned mask = ((1u << take) - 1) << (8 - shift - take);
    unsigned piece = unsigned(std::uint64_t(value) >> (end - pos - take)) << (8 - shift - take);
    unsigned char &byte = bytes[stored_byte(byteorder, nbytes, pos / 8)];
    byte = static_cast<unsigned char>((byte & ~mask) | (piece & mask));
    pos += take;
  }
}

void float_bytes_to_double(const floatformat *fmt, const void *bytes, double *result) {
  *result = bytes_to_host<double>(fmt, as_bytes(bytes));
}

void float_bytes_from_double(const floatformat *fmt, double value, void *bytes) {
  host_to_bytes<double>(fmt, value, static_cast<unsigned char *>(bytes));
}

long double float_bytes_to_long_double(const floatformat *fmt, const void *bytes) {
  return bytes_to_host<long double>(fmt, as_bytes(bytes));
}

void float_bytes_from_long_double(const floatformat *fmt, long double value, void *bytes) {
  host_to_bytes<long double>(fmt, value, static_cast<unsigned char *>(bytes));
}

int float_bytes_valid(const floatformat *fmt, const void *bytes) {
  if (!is_i387(fmt))
    return 1;
  const unsigned char *b = as_bytes(bytes);
  bool exponent_zero = field(fmt, b, fmt->exp_start, fmt->exp_len) == 0;
  bool integer_bit = field(fmt, b, fmt->man_start, 1);
  return exponent_zero != integer_bit;
}

bool float_bytes_is_negative(const floatformat *fmt, const void *bytes) {
  return field(fmt, as_bytes(bytes), fmt->sign_start, 1) != 0;
}

bool float_bytes_is_nan(const floatformat *fmt, const void *bytes) {
  const unsigned char *b = as_bytes(bytes);
  return fmt->exp_nan != 0 && field(fmt, b, fmt->exp_start, fmt->exp_len) == fmt->exp_nan &&
         fraction_nonzero(fmt, b);
}

std::string float_bytes_mantissa(const floatformat *fmt, const void *bytes) {
  const unsigned char *b = as_bytes(bytes);
  std::string out;
  char piece[16];
  unsigned first = fmt->man_start, left = fmt->man_len;
  unsigned n = left % 32 ? left % 32 : std::min(left, 32u);
  std::snprintf(piece, sizeof piece, "%lx", static_cast<unsigned long>(field(fmt, b, first, n)));
  out += piece;
  for (first += n, left -= n; left > 0; first += 32, left -= std::min(left, 32u)) {
    std::snprintf(piece, sizeof piece, "%08lx",
                  static_cast<unsigned long>(field(fmt, b, first, std::min(left, 32u))));
    out += piece;
  }
  return out;
}

}  // namespace libtesk
