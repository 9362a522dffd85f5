// The soft-float routines.  All working values are unsigned, so wrap-around
// (an exponent leaving its field, a negated mantissa) is defined arithmetic;
// arithmetic right shifts go through a signed view, which C++20 defines.
// The bits are read through bit casts: reading the inactive member of the
// float_long / double_long unions is not defined in C++.
#define FLOATKIT_IMPLEMENTATION
#include "runtime/floatkit.h"

#ifndef FLOATKIT_BOARD
using floatkit::floatkit_double_arg;
using floatkit::floatkit_single_arg;
#endif

namespace {

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kHiddenSingle = 0x00800000u;  // bit 23
constexpr uint32_t kHiddenUpper = 0x00100000u;   // bit 20 of the upper word
constexpr uint64_t kHiddenDouble = uint64_t(1) << 52;

[[maybe_unused]] inline uint32_t bits(float f) { return __builtin_bit_cast(uint32_t, f); }
inline uint64_t bits(double d) { return __builtin_bit_cast(uint64_t, d); }
[[maybe_unused]] inline uint32_t bits(uint32_t u) { return u; }
[[maybe_unused]] inline uint64_t bits(uint64_t u) { return u; }
inline float single_of(uint32_t u) { return __builtin_bit_cast(float, u); }
inline double double_of(uint64_t u) { return __builtin_bit_cast(double, u); }
inline double double_of(uint32_t upper, uint32_t lower) {
  return double_of((uint64_t(upper) << 32) | lower);
}

// Bit patterns as the argument types of the routines.
inline floatkit_single_arg single_arg(uint32_t u) {
  return __builtin_bit_cast(floatkit_single_arg, u);
}
inline floatkit_double_arg double_arg(uint64_t u) {
  return __builtin_bit_cast(floatkit_double_arg, u);
}

inline uint32_t upper_of(uint64_t u) { return uint32_t(u >> 32); }
inline uint32_t lower_of(uint64_t u) { return uint32_t(u); }

inline int exponent_single(uint32_t u) { return int((u >> 23) & 0xFF); }
inline int exponent_double(uint64_t u) { return int((u >> 52) & 0x7FF); }
inline uint32_t mantissa_single(uint32_t u) { return (u & 0x007FFFFFu) | kHiddenSingle; }
inline uint64_t mantissa_double(uint64_t u) { return (u & (kHiddenDouble - 1)) | kHiddenDouble; }

inline uint32_t shift_right_arith(uint32_t v, int n) { return uint32_t(int32_t(v) >> n); }
inline uint64_t shift_right_arith(uint64_t v, int n) { return uint64_t(int64_t(v) >> n); }

// Assembles a single from sign, exponent and a mantissa whose hidden bit is
// at bit 23; the exponent is deliberately not range-checked.
inline float pack_single(uint32_t sign, int exponent, uint32_t mantissa) {
  return single_of(sign | (uint32_t(exponent) << 23) | (mantissa & ~kHiddenSingle));
}

// Assembles a double from a mantissa with its hidden bit at bit 52; sign and
// exponent are added, so an exponent out of range carries into the sign.
inline double pack_double(uint32_t sign, int exponent, uint64_t mantissa) {
  uint32_t upper = (upper_of(mantissa) & ~kHiddenUpper) | (sign + (uint32_t(exponent) << 20));
  return double_of(upper, lower_of(mantissa));
}

// The 31-bit mantissa of a double with its hidden bit at bit 30.
inline uint32_t mantissa31(uint64_t u) {
  uint32_t upper = upper_of(u), lower = lower_of(u);
  return (((upper & 0x000FFFFFu) | kHiddenUpper) << 10) | (lower >> 22);
}

// Shifts the working mantissa of the operand with the smaller exponent right
// (arithmetic) by the difference; returns the larger exponent, E2 when equal.
template <class Word>
int align(Word &m1, int e1, Word &m2, int e2) {
  if (e1 > e2) {
    m2 = shift_right_arith(m2, e1 - e2);
    return e1;
  }
  m1 = shift_right_arith(m1, e2 - e1);
  return e2;
}

// Bit-serial division: quotient bits TOP_BIT down to 0 of REM / DIVISOR,
// where DIVISOR <= REM < 2 * DIVISOR.
template <class Word>
Word long_divide(Word rem, Word divisor, int top_bit) {
  Word quotient = 0;
  for (int bit = top_bit; bit >= 0; --bit) {
    if (rem >= divisor) {
      quotient |= Word(1) << bit;
      rem -= divisor;
    }
    rem <<= 1;
  }
  return quotient;
}

// The magnitude of a nonzero double truncated toward zero; LIMIT_SHIFT is the
// smallest left shift whose result no longer fits, where SATURATED is set.
uint64_t truncated_magnitude(uint64_t u, int limit_shift, bool &saturated) {
  uint64_t m = mantissa_double(u);
  int shift = exponent_double(u) - 1075;
  saturated = shift >= limit_shift;
  if (saturated) return 0;
  if (shift > 0) return m << shift;
  return -shift >= 53 ? 0 : m >> -shift;
}

}  // namespace

FLOATKIT_BEGIN

float __negsf2(floatkit_single_arg a) {
  uint32_t u = bits(a);
  return single_of(u == 0 ? 0 : u ^ kSign);
}

float __addsf3(floatkit_single_arg a, floatkit_single_arg b) {
  uint32_t ua = bits(a), ub = bits(b);
  if (ub == 0) return single_of(ua);
  if (ua == 0) return single_of(ub);
  int e1 = exponent_single(ua), e2 = exponent_single(ub);
  if (e1 > e2 + 25) return single_of(ua);
  if (e2 > e1 + 25) return single_of(ub);

  // Six guard bits: the hidden bit sits at bit 29.
  uint32_t m1 = mantissa_single(ua) << 6, m2 = mantissa_single(ub) << 6;
  if (ua & kSign) m1 = 0u - m1;
  if (ub & kSign) m2 = 0u - m2;
  int exponent = align(m1, e1, m2, e2);

  uint32_t sum = m1 + m2, sign = 0;
  if (sum & kSign) {
    sum = 0u - sum;
    sign = kSign;
  }
  if (sum == 0) return single_of(0);
  while ((sum & 0xE0000000u) == 0) {
    sum <<= 1;
    --exponent;
  }
  if (sum & 0x40000000u) {
    sum >>= 1;
    ++exponent;
  }
  // Nearest, ties to even on bit 6, the last bit kept.
  sum += (sum & 0x40u) ? 0x20u : 0x1Fu;
  if (sum & 0x40000000u) {
    sum >>= 1;
    ++exponent;
  }
  return pack_single(sign, exponent, sum >> 6);
}

float __subsf3(floatkit_single_arg a, floatkit_single_arg b) {
  uint32_t ub = bits(b);
  if (ub == 0) return single_of(bits(a));
  if (bits(a) == 0) return __negsf2(b);
  return __addsf3(a, single_arg(ub ^ kSign));
}

float __mulsf3(floatkit_single_arg a, floatkit_single_arg b) {
  uint32_t ua = bits(a), ub = bits(b);
  if (ua == 0 || ub == 0) return single_of(0);
  uint32_t sign = (ua ^ ub) & kSign;
  int exponent = exponent_single(ua) + exponent_single(ub) - 126;

  // Three partial products of 16-bit high and 8-bit low parts; the product
  // of the two low parts is not formed, so the last bit may come out low.
  uint32_t m1 = mantissa_single(ua), m2 = mantissa_single(ub);
  uint32_t h1 = m1 >> 8, l1 = m1 & 0xFFu, h2 = m2 >> 8, l2 = m2 & 0xFFu;
  uint32_t p = ((l1 * h2) >> 8) + h1 * h2 + ((l2 * h1) >> 8);
  p >>= 2;
  if (p & 0x20000000u) {
    p = (p + 0x20u) >> 6;
  } else {
    p = (p + 0x10u) >> 5;
    --exponent;
  }
  if (p & 0x01000000u) {
    p >>= 1;
    ++exponent;
  }
  return pack_single(sign, exponent, p);
}

float __divsf3(floatkit_single_arg a, floatkit_single_arg b) {
  uint32_t ua = bits(a), ub = bits(b);
  uint32_t sign = (ua ^ ub) & kSign;
  int e1 = exponent_single(ua), e2 = exponent_single(ub);
  int exponent = e1 - e2 + 126;
  if (ua == 0 && ub == 0) return single_of(0x7FFFFFFFu);
  if (ub == 0) return single_of((ua & kSign) | 0x7F800000u);
  if (ua == 0) return single_of(0);

  uint32_t rem = mantissa_single(ua), divisor = mantissa_single(ub);
  if (rem < divisor) {
    rem <<= 1;
    exponent = e1 - e2 + 125;
  }
  uint32_t quotient = long_divide(rem, divisor, 24);
  ++exponent;
  quotient = (quotient + 1) >> 1;  // half up
  if (quotient & 0x01000000u) {
    quotient >>= 1;
    ++exponent;
  }
  return pack_single(sign, exponent, quotient);
}

int32_t __cmpsf2(floatkit_single_arg a, floatkit_single_arg b) {
  uint32_t ua = bits(a), ub = bits(b);
  if (ua == ub) return 0;
  bool na = ua & kSign, nb = ub & kSign;
  if (na != nb) return na ? -1 : 1;
  // Same sign: the pattern orders the magnitudes.
  bool a_larger = ua > ub;
  if (na) a_larger = !a_larger;
  return a_larger ? 1 : -1;
}

double __negdf2(floatkit_double_arg a) {
  uint64_t u = bits(a);
  return double_of(u == 0 ? 0 : u ^ (uint64_t(kSign) << 32));
}

double __adddf3(floatkit_double_arg a, floatkit_double_arg b) {
  uint64_t ua = bits(a), ub = bits(b);
  if (ub == 0) return double_of(ua);
  if (ua == 0) return double_of(ub);
  int e1 = exponent_double(ua), e2 = exponent_double(ub);
  if (e1 > e2 + 54) return double_of(ua);
  if (e2 > e1 + 54) return double_of(ub);

  // Nine guard bits: the hidden bit sits at bit 61.
  uint64_t m1 = mantissa_double(ua) << 9, m2 = mantissa_double(ub) << 9;
  if (upper_of(ua) & kSign) m1 = 0u - m1;
  if (upper_of(ub) & kSign) m2 = 0u - m2;
  int exponent = align(m1, e1, m2, e2);

  uint64_t sum = m1 + m2;
  uint32_t sign = 0;
  if (sum >> 63) {
    sum = 0u - sum;
    sign = kSign;
  }
  if (sum == 0) return double_of(uint64_t(0));
  constexpr uint64_t kTop3 = uint64_t(7) << 61, kTop2 = uint64_t(3) << 62;
  while ((sum & kTop3) == 0) {
    sum <<= 1;
    --exponent;
  }
  if (sum & kTop2) {
    sum >>= 1;
    ++exponent;
  }
  // Nearest, ties to even on bit 9, the last bit kept.
  sum += (sum & 0x200u) ? 0x100u : 0xFFu;
  if (sum & kTop2) {
    sum >>= 1;
    ++exponent;
  }
  return pack_double(sign, exponent, sum >> 9);  // sum is non-negative here
}

double __subdf3(floatkit_double_arg a, floatkit_double_arg b) {
  uint64_t ub = bits(b);
  if (ub == 0) return double_of(bits(a));
  ub ^= uint64_t(kSign) << 32;
  if (bits(a) == 0) return double_of(ub);
  return __adddf3(a, double_arg(ub));
}

double __muldf3(floatkit_double_arg a, floatkit_double_arg b) {
  uint64_t ua = bits(a), ub = bits(b);
  if (ua == 0 || ub == 0) return double_of(uint64_t(0));
  uint32_t sign = (upper_of(ua) ^ upper_of(ub)) & kSign;
  int exponent = exponent_double(ua) + exponent_double(ub) - 1022;

  // 32-bit high and 21-bit low parts; the low-by-low product is not formed.
  // The sum of the three terms stays just below 2^64.
  uint64_t m1 = mantissa_double(ua), m2 = mantissa_double(ub);
  uint32_t h1 = uint32_t(m1 >> 21), l1 = uint32_t(m1 & 0x1FFFFFu);
  uint32_t h2 = uint32_t(m2 >> 21), l2 = uint32_t(m2 & 0x1FFFFFu);
  uint64_t p = uint64_t(h1) * h2 + ((uint64_t(h2) * l1) >> 21) + ((uint64_t(h1) * l2) >> 21);
  p >>= 2;
  if (p & (uint64_t(1) << 61)) {
    p = (p + 0x100u) >> 9;
  } else {
    p = (p + 0x80u) >> 8;
    --exponent;
  }
  if (p & (uint64_t(1) << 53)) {
    p >>= 1;
    ++exponent;
  }
  return pack_double(sign, exponent, p);
}

double __divdf3(floatkit_double_arg a, floatkit_double_arg b) {
  uint64_t ua = bits(a), ub = bits(b);
  uint32_t sign = (upper_of(ua) ^ upper_of(ub)) & kSign;
  int e1 = exponent_double(ua), e2 = exponent_double(ub);
  int exponent = e1 - e2 + 1022;
  if (ua == 0) return ub == 0 ? double_of(0x7FFFFFFFu, 0xFFFFFFFFu) : double_of(uint64_t(0));
  if (ub == 0) return double_of((upper_of(ua) & kSign) | 0x7FF00000u, 0u);

  uint64_t rem = mantissa_double(ua), divisor = mantissa_double(ub);
  if (rem < divisor) {
    rem <<= 1;
    exponent = e1 - e2 + 1021;
  }
  uint64_t quotient = long_divide(rem, divisor, 53);
  quotient = (quotient + 1) >> 1;  // half up
  if (quotient & (uint64_t(1) << 53)) {
    quotient >>= 1;
    ++exponent;
  }
  return pack_double(sign, exponent + 1, quotient);
}

int32_t __cmpdf2(floatkit_double_arg a, floatkit_double_arg b) {
  uint64_t ua = bits(a), ub = bits(b);
  if (ua == ub) return 0;
  bool na = ua >> 63, nb = ub >> 63;
  if (na != nb) return na ? -1 : 1;
  // Upper word first, then the lower word unsigned: the 64-bit pattern order.
  bool a_larger = ua > ub;
  if (na) a_larger = !a_larger;
  return a_larger ? 1 : -1;
}

int __gtdf2(floatkit_double_arg a, floatkit_double_arg b) { return __cmpdf2(a, b) > 0 ? 1 : 0; }
int __gedf2(floatkit_double_arg a, floatkit_double_arg b) { return __cmpdf2(a, b) >= 0 ? 0 : -1; }
int __ltdf2(floatkit_double_arg a, floatkit_double_arg b) { return __cmpdf2(a, b) < 0 ? -1 : 0; }
int __ledf2(floatkit_double_arg a, floatkit_double_arg b) { return __cmpdf2(a, b) > 0 ? 1 : 0; }
int __eqdf2(floatkit_double_arg a, floatkit_double_arg b) { return bits(a) == bits(b) ? 0 : 1; }
int __nedf2(floatkit_double_arg a, floatkit_double_arg b) { return bits(a) == bits(b) ? 0 : 1; }

double __extendsfdf2(floatkit_single_arg a) {
  uint32_t u = bits(a);
  if (u == 0) return double_of(uint64_t(0));
  uint32_t fraction = u & 0x007FFFFFu;
  uint32_t upper = (u & kSign) | (uint32_t(exponent_single(u) + 896) << 20) | (fraction >> 3);
  return double_of(upper, fraction << 29);
}

float __truncdfsf2(floatkit_double_arg a) {
  uint64_t u = bits(a);
  if (u == 0) return single_of(0);
  int exponent = exponent_double(u) - 896;
  uint32_t m = ((mantissa31(u) >> 6) + 1) >> 1;  // half up to 24 bits
  if (m & 0x01000000u) {
    m >>= 1;
    ++exponent;
  }
  return pack_single(upper_of(u) & kSign, exponent, m);
}

double __floatsidf(int32_t i) {
  if (i == 0) return double_of(uint64_t(0));
  uint32_t sign = 0, mag = uint32_t(i);
  if (i < 0) {
    sign = kSign;
    mag = 0u - mag;
  }
  int exponent = 1053;
  // Only the most negative value has bit 31 set; its low bit is clear, so
  // this shift is exact and gives -2^31.
  if (mag & kSign) {
    mag >>= 1;
    ++exponent;
  }
  while (mag <= 0x00FFFFFFu) {
    mag <<= 4;
    exponent -= 4;
  }
  while (mag <= 0x3FFFFFFFu) {
    mag <<= 1;
    --exponent;
  }
  uint32_t upper = sign | (uint32_t(exponent) << 20) | ((mag >> 10) & ~kHiddenUpper);
  return double_of(upper, mag << 22);
}

double __floatdidf(int64_t i) {
  if (i == 0) return double_of(uint64_t(0));
  uint32_t sign = 0;
  uint64_t mag = uint64_t(i);
  if (i < 0) {
    sign = kSign;
    mag = 0u - mag;
  }
  int exponent = 1085;
  // As in __floatsidf: exact, gives -2^63.
  if (mag >> 63) {
    mag >>= 1;
    ++exponent;
  }
  while (upper_of(mag) <= 0x003FFFFFu) {
    mag <<= 8;
    exponent -= 8;
  }
  while (upper_of(mag) <= 0x3FFFFFFFu) {
    mag <<= 1;
    --exponent;
  }
  mag >>= 10;  // drops the 10 low bits: truncation toward zero
  uint32_t upper = sign | (uint32_t(exponent) << 20) | (upper_of(mag) & ~kHiddenUpper);
  return double_of(upper, lower_of(mag));
}

float __floatsisf(int32_t i) { return __truncdfsf2(double_arg(bits(__floatsidf(i)))); }
float __floatdisf(int64_t i) { return __truncdfsf2(double_arg(bits(__floatdidf(i)))); }

int32_t __fixdfsi(floatkit_double_arg a) {
  uint64_t u = bits(a);
  if (u == 0) return 0;
  bool negative = u >> 63;
  int k = exponent_double(u) - 1053;
  if (k > 0) return negative ? int32_t(0x80000000u) : int32_t(0x7FFFFFFF);
  uint32_t n = mantissa31(u);
  uint32_t mag = k == 0 ? n : k > -32 ? n >> -k : 0;
  return int32_t(negative ? 0u - mag : mag);
}

uint32_t __fixunsdfsi(floatkit_double_arg a) {
  uint64_t u = bits(a);
  if (u == 0) return 0;
  int k = exponent_double(u) - 1054;
  if (k > 0) return 0xFFFFFFFFu;
  // The 32-bit mantissa, hidden bit at bit 31.
  uint32_t n = (((upper_of(u) & 0x000FFFFFu) | kHiddenUpper) << 11) | (lower_of(u) >> 21);
  return k == 0 ? n : k > -32 ? n >> -k : 0;
}

int64_t __fixdfdi(floatkit_double_arg a) {
  uint64_t u = bits(a);
  if (u == 0) return 0;
  bool negative = u >> 63, saturated;
  uint64_t mag = truncated_magnitude(u, 11, saturated);
  if (saturated) mag = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  else if (negative) mag = 0u - mag;
  return int64_t(mag);
}

uint64_t __fixunsdfdi(floatkit_double_arg a) {
  uint64_t u = bits(a);
  if (u == 0) return 0;
  bool saturated;
  uint64_t mag = truncated_magnitude(u, 12, saturated);
  return saturated ? ~uint64_t(0) : mag;
}

FLOATKIT_END
