// Floating-point formats of target machines: where the sign, exponent and
// mantissa lie in a number's bytes, and conversion between such bytes and
// the host's double or long double.
#pragma once

#include <cstdint>
#include <string>

namespace libtesk {

// Values of floatformat::byteorder.
enum : int {
  FLOATFORMAT_LITTLE = 0,
  FLOATFORMAT_BIG = 1,
  // 32-bit words in big-endian order, the bytes of each word little endian.
  FLOATFORMAT_LITTLEBYTE_BIGWORD = 2,
};

// Values of floatformat::intbit.
enum : int {
  FLOATFORMAT_INTBIT_STORED = 0,    // the mantissa holds the integer bit
  FLOATFORMAT_INTBIT_IMPLICIT = 1,  // a normal number's integer bit is not stored
};

// Bits are numbered from 0 at the most significant bit of the number laid
// out big endian; a field runs from its first bit towards less significant
// bits.
struct floatformat {
  int byteorder;
  unsigned totalsize;  // in bits, a multiple of 8
  unsigned sign_start;
  unsigned exp_start;
  unsigned exp_len;
  int exp_bias;
  unsigned exp_nan;  // the exponent of infinities and NaNs: all ones
  unsigned man_start;
  unsigned man_len;
  int intbit;
  const char *name;
};

extern const floatformat floatformat_ieee_single_big;
extern const floatformat floatformat_ieee_single_little;
extern const floatformat floatformat_ieee_double_big;
extern const floatformat floatformat_ieee_double_little;
extern const floatformat floatformat_ieee_double_littlebyte_bigword;
extern const floatformat floatformat_i387_ext;
extern const floatformat floatformat_m68881_ext;
extern const floatformat floatformat_i960_ext;
extern const floatformat floatformat_m88110_ext;
extern const floatformat floatformat_m88110_ext_harris;
extern const floatformat floatformat_arm_ext_big;
extern const floatformat floatformat_arm_ext_littlebyte_bigword;
extern const floatformat floatformat_ia64_spill_big;
extern const floatformat floatformat_ia64_spill_little;
extern const floatformat floatformat_ia64_quad_big;
extern const floatformat floatformat_ia64_quad_little;

// The WIDTH-bit field (WIDTH at most 32) that starts at bit FIRST of a
// TOTALSIZE-bit number stored in BYTES with byte order BYTEORDER.
std::uint32_t float_field_get(const unsigned char *bytes, int byteorder, unsigned totalsize,
                              unsigned first, unsigned width);
// Stores the low WIDTH bits of VALUE into that field; other bits are kept.
void float_field_put(unsigned char *bytes, int byteorder, unsigned totalsize, unsigned first,
                     unsigned width, std::uint32_t value);

// Conversions through the host double.  Infinities and NaNs convert to
// infinities and NaNs.  Towards the target, mantissa bits that do not fit
// are dropped (rounding towards zero), a magnitude too large for the format
// becomes an infinity and one too small a denormal or zero.
void float_bytes_to_double(const floatformat *fmt, const void *bytes, double *result);
void float_bytes_from_double(const floatformat *fmt, double value, void *bytes);

// The same through the host long double, for formats wider than a double.
long double float_bytes_to_long_double(const floatformat *fmt, const void *bytes);
void float_bytes_from_long_double(const floatformat *fmt, long double value, void *bytes);

// 1 when BYTES are a number the format can hold.  Only the i387 extended
// format has invalid encodings: an integer bit that disagrees with the
// exponent (set with a zero exponent or clear with a nonzero one).
int float_bytes_valid(const floatformat *fmt, const void *bytes);

// The sign bit.
bool float_bytes_is_negative(const floatformat *fmt, const void *bytes);
// Whether the bytes are a NaN: the NaN exponent with a nonzero mantissa,
// not counting a stored integer bit.
bool float_bytes_is_nan(const floatformat *fmt, const void *bytes);
// The mantissa in hexadecimal: a first piece of man_len mod 32 bits (32 when
// that is 0) without leading zeros, then each further 32 bits as 8 digits.
std::string float_bytes_mantissa(const floatformat *fmt, const void *bytes);

}  // namespace libtesk
