// Target floating-point formats: exact encodings, special values, saturation,
// agreement with the host's float, double and long double, field access.
#include "libtesk/floatformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace libtesk;

namespace {

using Bytes = std::vector<unsigned char>;

// Turns two hex digits into one byte and skips spaces, which may stand only between whole bytes.
// The tables use them to set off 32-bit words.
Bytes hex(const std::string &text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Prints without spaces, so expected text is passed through both overloads, hex(hex(text)), to
// drop its spaces before it is compared.
std::string hex(const Bytes &b) {
  std::string out;
  char two[3];
  for (unsigned char c : b) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

Bytes from_double(const floatformat &f, double v) {
  Bytes b(f.totalsize / 8, 0xa5);  // junk, to see that every byte is written
  float_bytes_from_double(&f, v, b.data());
  return b;
}

double to_double(const floatformat &f, const Bytes &b) {
  EXPECT_EQ(b.size(), f.totalsize / 8) << f.name;
  // The odd starting value makes a conversion that stores nothing show up as a wrong result.
  double d = 12345;
  float_bytes_to_double(&f, b.data(), &d);
  return d;
}

// Copies the value's bytes in host order and keeps the first n. A smaller n cuts off trailing
// padding, such as what follows the 10 value bytes of an x87 long double.
template <typename T> Bytes host_bytes(T v, std::size_t n = sizeof(T)) {
  Bytes b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  b.resize(n);
  return b;
}

Bytes reversed(Bytes b) {
  std::reverse(b.begin(), b.end());
  return b;
}

// Same value, counting every NaN as equal and telling the zeros apart.
bool same(double a, double b) {
  // NaN never compares equal to itself, so it has to be settled before the == below.
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  // 0.0 == -0.0 is true, so the sign bits must be compared as well.
  return a == b && std::signbit(a) == std::signbit(b);
}

const double inf = std::numeric_limits<double>::infinity();
const double qnan = std::numeric_limits<double>::quiet_NaN();

// The name check and the double round trip walk this table, so a format added here has to pass
// both.
const floatformat *const all_formats[] = {
    &floatformat_ieee_single_big,      &floatformat_ieee_single_little,
    &floatformat_ieee_double_big,      &floatformat_ieee_double_little,
    &floatformat_ieee_double_littlebyte_bigword, &floatformat_i387_ext,
    &floatformat_m68881_ext,           &floatformat_i960_ext,
    &floatformat_m88110_ext,           &floatformat_m88110_ext_harris,
    &floatformat_arm_ext_big,          &floatformat_arm_ext_littlebyte_bigword,
    &floatformat_ia64_spill_big,       &floatformat_ia64_spill_little,
    &floatformat_ia64_quad_big,        &floatformat_ia64_quad_little,
};

}  // namespace

TEST(Floatformat, RecordsCarryTheirNames) {
  for (const floatformat *f : all_formats) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(f->name).rfind("floatformat_", 0), 0u);
    EXPECT_EQ(f->totalsize % 8, 0u) << f->name;
    // The NaN exponent has all its bits set: 8 exponent bits give 255.
    EXPECT_EQ(f->exp_nan, (1u << f->exp_len) - 1) << f->name;
    EXPECT_LE(f->man_start + f->man_len, f->totalsize) << f->name;
  }
}

// Both directions: the bytes read as the value, and the value written as
// the bytes.
TEST(Floatformat, ExactEncodings) {
  // Each row is used in both directions, so it must be a value that is written back bit for bit.
  // NaNs and negative zero are not, and are tested on their own below. As an example, c0200000 has
  // the sign set, exponent 128 - 127 = 1 and fraction 0.25, giving -1.25 * 2 = -2.5. In the
  // littlebyte_bigword rows the 32-bit words keep their big-endian order while the bytes within
  // each are reversed: 3ff00000 00000000 becomes 0000f03f 00000000.
  struct Case {
    const floatformat &f;
    const char *bytes;
    double value;
  } cases[] = {
      {floatformat_ieee_single_big, "3f800000", 1.0},
      {floatformat_ieee_single_little, "0000803f", 1.0},
      {floatformat_ieee_single_big, "c0200000", -2.5},
      {floatformat_ieee_single_big, "00000001", std::ldexp(1.0, -149)},  // least denormal
      {floatformat_ieee_single_big, "00400000", std::ldexp(1.0, -127)},
      {floatformat_ieee_single_big, "7f7fffff", double(std::numeric_limits<float>::max())},
      {floatformat_ieee_single_big, "7f800000", inf},
      {floatformat_ieee_single_little, "000080ff", -inf},
      {floatformat_ieee_double_big, "c004000000000000", -2.5},
      {floatformat_ieee_double_big, "0000000000000001", std::ldexp(1.0, -1074)},
      {floatformat_ieee_double_big, "000fffffffffffff", std::ldexp(1.0, -1022) - std::ldexp(1.0, -1074)},
      {floatformat_ieee_double_big, "7ff0000000000000", inf},
      {floatformat_ieee_double_little, "000000000000f0ff", -inf},
      {floatformat_ieee_double_littlebyte_bigword, "0000f03f00000000", 1.0},
      {floatformat_ieee_double_littlebyte_bigword, "000004c000000000", -2.5},
      {floatformat_ieee_double_littlebyte_bigword, "0000f03f01000000", 1.0 + std::ldexp(1.0, -52)},
      {floatformat_m68881_ext, "3fff0000 80000000 00000000", 1.0},
      {floatformat_m68881_ext, "c0000000 a0000000 00000000", -2.5},
      {floatformat_m68881_ext, "7fff0000 80000000 00000000", inf},
      {floatformat_i387_ext, "0000000000000080ff3f", 1.0},
      {floatformat_i387_ext, "000000000000008000c0", -2.0},
      {floatformat_i387_ext, "0000000000000080ff7f", inf},
      {floatformat_i960_ext, "0000000000000080ff3f0000", 1.0},
      {floatformat_m88110_ext, "3fff8000000000000000", 1.0},
      {floatformat_m88110_ext_harris, "3ff00000000000000000000000000000", 1.0},
      {floatformat_arm_ext_big, "00003fff 80000000 00000000", 1.0},
      {floatformat_arm_ext_littlebyte_bigword, "ff3f0000 00000080 00000000", 1.0},
      {floatformat_ia64_spill_big, "3fffe000 00000000 00000000 00000000", 1.0},
      {floatformat_ia64_spill_little, "00000000 00000000 00000000 00e0ff3f", 1.0},
      {floatformat_ia64_quad_big, "3fff0000 00000000 00000000 00000000", 1.0},
      {floatformat_ia64_quad_little, "00000000 00000000 00000000 0080ffbf", -1.5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " " + c.bytes);
    EXPECT_TRUE(same(to_double(c.f, hex(c.bytes)), c.value)) << to_double(c.f, hex(c.bytes));
    EXPECT_EQ(hex(from_double(c.f, c.value)), hex(hex(c.bytes)));
  }
}

TEST(Floatformat, SpecialValuesStaySpecial) {
  // Infinities read as infinities and NaNs as NaNs, whatever their payload.
  struct Read {
    // These rows are only read. Several would not be written back as they stand: the NaN
    // 7ff8000000000000, for one, comes out as 7ff0000000100000.
    const floatformat &f;
    const char *bytes;
    double value;
  } reads[] = {
      {floatformat_ieee_double_big, "7ff8000000000000", qnan},
      {floatformat_ieee_double_big, "7ff0000000000001", qnan},
      {floatformat_ieee_double_big, "fff0000000000000", -inf},
      {floatformat_ieee_single_big, "7fc00000", qnan},
      {floatformat_ieee_single_big, "ff800001", qnan},
      {floatformat_m68881_ext, "7fff0000 00000000 00000000", inf},  // integer bit clear
      {floatformat_m68881_ext, "ffff0000 80000000 00000000", -inf},
      {floatformat_m68881_ext, "7fff0000 c0000000 00000000", qnan},
      {floatformat_m68881_ext, "7fff0000 80000000 00000001", qnan},
      {floatformat_i387_ext, "000000000000c0ffff7f", qnan},
      {floatformat_ia64_quad_big, "7fff0000 00000000 00000000 00000001", qnan},
  };
  for (const auto &r : reads)
    EXPECT_TRUE(same(to_double(r.f, hex(r.bytes)), r.value)) << r.f.name << " " << r.bytes;

  // A NaN is written as the NaN exponent with 1 in the first 32 mantissa
  // bits (and the integer bit where it is stored); the sign is not kept.
  struct Write {
    // In a double the first 32 of the 52 mantissa bits hold 1 and 20 bits follow, so the 1 lands
    // at 0x100000 of the low word. A single has only 23 mantissa bits and the 1 sits in the
    // lowest.
    const floatformat &f;
    double value;
    const char *bytes;
  } writes[] = {
      {floatformat_ieee_double_big, qnan, "7ff0000000100000"},
      {floatformat_ieee_double_big, -qnan, "7ff0000000100000"},
      {floatformat_ieee_single_big, qnan, "7f800001"},
      {floatformat_m68881_ext, qnan, "7fff0000 80000001 00000000"},
      {floatformat_i387_ext, qnan, "0000000001000080ff7f"},
      {floatformat_m68881_ext, -inf, "ffff0000 80000000 00000000"},
      {floatformat_ieee_double_big, -0.0, "0000000000000000"},  // the sign of zero is not kept
  };
  for (const auto &w : writes) {
    Bytes b = from_double(w.f, w.value);
    EXPECT_EQ(hex(b), hex(hex(w.bytes))) << w.f.name << " " << w.value;
    // -0.0 == 0 holds, so both zeros are expected back as plain 0.0. NaNs need no such case, since
    // same() ignores their sign.
    EXPECT_TRUE(same(to_double(w.f, b), w.value == 0 ? 0.0 : w.value)) << w.f.name;
    EXPECT_EQ(float_bytes_valid(&w.f, b.data()), 1) << w.f.name;
  }
}

TEST(Floatformat, OutOfRangeMagnitudesSaturateAndTruncate) {
  // Each value goes through the big-endian single format. 2^-150 is half the least denormal,
  // 2^-149, and truncates to zero, while -1e-50 keeps its sign bit. 0.75 * 2^-126 has no implied
  // leading 1, so its mantissa field is 0.75 * 2^23 = 0x600000. The last row lies just under the
  // next single above 1.0 and still falls back to 1.0.
  struct Case {
    double value;
    const char *bytes;  // single, big endian
  } cases[] = {
      {1e39, "7f800000"},  // too large: infinity, the sign untouched
      {-1e39, "ff800000"},
      {std::numeric_limits<double>::max(), "7f800000"},
      {std::ldexp(1.0, -150), "00000000"},  // below the least denormal: zero
      {-1e-50, "80000000"},
      {std::ldexp(1.0, -126) * 0.75, "00600000"},  // a denormal
      // Bits beyond the mantissa are dropped, not rounded: the host rounds
      // 1/3 up to 3eaaaaab.
      {1.0 / 3, "3eaaaaaa"},
      {-1.0 / 3, "beaaaaaa"},
      {1.0 + std::ldexp(1.0, -23) * 0.999, "3f800000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hex(from_double(floatformat_ieee_single_big, c.value)), hex(hex(c.bytes))) << c.value;
}

TEST(Floatformat, AgreesWithTheHostSingleAndDouble) {
  // The fixed seed gives the same patterns on each run, so a failure can be repeated.
  std::mt19937_64 rng(2024);
  // The edges random bits would hardly hit: the least and greatest denormals, the least normal,
  // the greatest finite value, the negative least denormal, and a value with only the lowest
  // mantissa bit set.
  std::vector<std::uint64_t> patterns = {0x1,  0x000fffffffffffffull, 0x0010000000000000ull,
                                         0x7fefffffffffffffull, 0x8000000000000001ull,
                                         0x3ff0000000000001ull};
  for (int i = 0; i < 20000; ++i)
    patterns.push_back(rng());
  for (std::uint64_t bits : patterns) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // The host's bytes are taken as little endian, and the big-endian form is made by reversing
    // them, so the comparison counts on a little-endian host.
    Bytes le = host_bytes(d);
    SCOPED_TRACE(hex(le));
    ASSERT_TRUE(same(to_double(floatformat_ieee_double_little, le), d));
    ASSERT_TRUE(same(to_double(floatformat_ieee_double_big, reversed(le)), d));
    // Only reading is checked for NaNs and zeros. Writing replaces a NaN's payload and drops the
    // sign of zero, so the bytes need not match.
    if (!std::isnan(d) && d != 0) {
      ASSERT_EQ(from_double(floatformat_ieee_double_little, d), le);
      ASSERT_EQ(from_double(floatformat_ieee_double_big, d), reversed(le));
    }

    float f;
    // The low half of the same pattern serves as a float. Widening it to double is exact, so the
    // comparisons below need no tolerance.
    std::uint32_t fbits = std::uint32_t(bits);
    std::memcpy(&f, &fbits, sizeof f);
    Bytes fle = host_bytes(f);
    ASSERT_TRUE(same(to_double(floatformat_ieee_single_little, fle), double(f)));
    ASSERT_TRUE(same(to_double(floatformat_ieee_single_big, reversed(fle)), double(f)));
    if (!std::isnan(f) && f != 0)
      ASSERT_EQ(from_double(floatformat_ieee_single_little, double(f)), fle);
  }
}

TEST(Floatformat, AgreesWithTheHostLongDouble) {
  // A 64-bit mantissa marks the x87 format. Elsewhere the host's bytes could not be compared with
  // the i387 encoding.
  if (std::numeric_limits<long double>::digits != 64)
    GTEST_SKIP() << "the host long double is not the i387 extended format";
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> scale(-1000, 1000);
  std::vector<long double> values = {1.0L, -2.5L, 1.0L / 3, std::numeric_limits<long double>::max(),
                                     std::numeric_limits<long double>::min(),
                                     std::numeric_limits<long double>::infinity()};
  // Multiplying in long double fills mantissa bits beyond the 53 a double has, so a path that went
  // through double would lose them and fail.
  for (int i = 0; i < 5000; ++i)
    values.push_back(std::ldexp((long double)unit(rng) * unit(rng) * 3.0L, scale(rng)));
  // Denormals, down to the least one.
  for (int i = 0; i < 200; ++i)
    if (long double v = std::ldexp((long double)unit(rng), -16382 - i / 3); v != 0)
      values.push_back(v);
  // The scales in the loop above reach -16382 - 66 = -16448, past the least denormal 2^-16445, so
  // results that round to zero are left out there. The least denormal is added here to be sure it
  // is covered.
  values.push_back(std::numeric_limits<long double>::denorm_min());
  for (long double v : values) {
    // Only the first 10 bytes carry the value. The padding after them is unspecified and must stay
    // out of the comparison.
    Bytes host = host_bytes(v, 10);
    SCOPED_TRACE(hex(host));
    Bytes b(10);
    float_bytes_from_long_double(&floatformat_i387_ext, v, b.data());
    // Writing must reproduce the host's bytes exactly, and reading them back must give the same
    // value with no tolerance.
    ASSERT_EQ(b, host);
    ASSERT_EQ(float_bytes_to_long_double(&floatformat_i387_ext, host.data()), v);
    ASSERT_EQ(float_bytes_valid(&floatformat_i387_ext, b.data()), 1);
    // Read into a double, the two 32-bit pieces are summed with one
    // rounding, as the host's own conversion does.
    if (std::fabs(v) < 1e300L && std::fabs(v) > 1e-300L)
      ASSERT_EQ(to_double(floatformat_i387_ext, host), double(v));

    // The m68k extended format holds the same mantissa in another layout.
    Bytes m(12);
    // The 68881 layout puts 16 unused bits between the exponent and the mantissa. They are bytes 2
    // and 3, which the checks below want to be zero.
    float_bytes_from_long_double(&floatformat_m68881_ext, v, m.data());
    ASSERT_EQ(float_bytes_to_long_double(&floatformat_m68881_ext, m.data()), v);
    ASSERT_EQ(m[2], 0);
    ASSERT_EQ(m[3], 0);
  }
  // A NaN would fail the equality checks in the loop, so it is read separately and tested with
  // isnan.
  long double ldnan = std::numeric_limits<long double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(float_bytes_to_long_double(&floatformat_i387_ext, host_bytes(ldnan).data())));
}

TEST(Floatformat, EveryFormatRoundTripsDoubles) {
  const double values[] = {1.0, -2.5, 3.141592653589793, 1e300, -1e-300, 6.02214076e23,
                           std::ldexp(1.0, -1074), inf, -inf};
  for (const floatformat *f : all_formats) {
    // A format with fewer mantissa or exponent bits than a double cannot hold all of these values,
    // so it gets the looser checks below.
    bool narrow = f->man_len < 52 || f->exp_len < 11;
    for (double v : values) {
      Bytes b = from_double(*f, v);
      double back = to_double(*f, b);
      // Infinities have an encoding even in a narrow format, so they must come back exactly
      // everywhere.
      if (!narrow || std::isinf(v)) {
        EXPECT_TRUE(same(back, v)) << f->name << " " << v;
      } else if (std::fabs(v) >= 1e39) {
        // 1e39 is above the greatest single, about 3.4e38, so 1e300 must come back as infinity
        // with its sign.
        EXPECT_TRUE(std::isinf(back) && std::signbit(back) == std::signbit(v)) << f->name;
      } else if (std::fabs(v) < 1e-45) {
        // 1e-45 is below the least single denormal, about 1.4e-45. -1e-300 must therefore come
        // back as negative zero, and the sign test tells it from positive zero.
        EXPECT_TRUE(back == 0 && std::signbit(back) == std::signbit(v)) << f->name << " " << v;
      } else {
        // Truncated towards zero, within one unit of the 24-bit mantissa.
        EXPECT_LE(std::fabs(back), std::fabs(v)) << f->name << " " << v;
        // Dropping the bits below a 24-bit mantissa loses less than one unit in the last place,
        // which is at most 2^-23 of the value.
        EXPECT_LE(std::fabs(v - back), std::fabs(v) * std::ldexp(1.0, -23)) << f->name << " " << v;
      }
      // The sign is read from the encoded bytes, so it must survive even where the magnitude
      // became zero or infinity.
      EXPECT_EQ(float_bytes_is_negative(f, b.data()), std::signbit(v)) << f->name;
      EXPECT_FALSE(float_bytes_is_nan(f, b.data())) << f->name;
    }
    // NaN is kept out of the values above because the loop compares signs and magnitudes, which a
    // written NaN does not keep.
    Bytes n = from_double(*f, qnan);
    EXPECT_TRUE(float_bytes_is_nan(f, n.data())) << f->name;
    EXPECT_TRUE(std::isnan(to_double(*f, n))) << f->name;
  }
}

TEST(Floatformat, FieldAccess) {
  // Fields crossing byte boundaries, read in each byte order.
  Bytes be = hex("12345678 9abcdef0");
  // Bits are numbered from the most significant end in each byte order. Field {4, 8} takes the
  // second and third hex digits of 12345678, 0x23, and {28, 8} spans the two 32-bit words: the
  // last digit 8 and the first digit 9 give 0x89.
  struct Case {
    unsigned first, width;
    std::uint32_t want;
  } cases[] = {{0, 8, 0x12}, {4, 8, 0x23}, {0, 32, 0x12345678}, {28, 8, 0x89},
               {1, 11, 0x123 & 0x7ff}, {60, 4, 0x0}, {63, 1, 0}, {62, 2, 0}, {12, 20, 0x45678}};
  Bytes le = reversed(be);
  // The same number with its words in order and the bytes reversed within each, which is order 2
  // in the calls below.
  Bytes lbbw = hex("78563412 f0debc9a");
  for (const auto &c : cases) {
    EXPECT_EQ(float_field_get(be.data(), 1, 64, c.first, c.width), c.want) << c.first;
    EXPECT_EQ(float_field_get(le.data(), 0, 64, c.first, c.width), c.want) << c.first;
    EXPECT_EQ(float_field_get(lbbw.data(), 2, 64, c.first, c.width), c.want) << c.first;
  }

  // Stores keep the other bits and never spill past the field's width.
  Bytes b = hex("ffffffff");
  // Only the low 8 bits of 0xfff00 are stored, and they are zero. Bits 1 to 8 are cleared while
  // bit 0 and the rest stay set, giving 807fffff.
  float_field_put(b.data(), 1, 32, 1, 8, 0xfff00);
  EXPECT_EQ(hex(b), "807fffff");
  // In little-endian order the last four bits of the number are the low half of the first byte, so
  // 80 becomes 85.
  float_field_put(b.data(), 0, 32, 28, 4, 0x5);
  EXPECT_EQ(hex(b), "857fffff");
  // Fields outside the number are refused.
  EXPECT_EQ(float_field_get(b.data(), 1, 32, 30, 8), 0u);
  // Bits 30 to 37 run past a 32-bit number. The store must change nothing, not even the two bits
  // that do lie inside.
  float_field_put(b.data(), 1, 32, 30, 8, 0);
  EXPECT_EQ(hex(b), "857fffff");
}

// Numbers below the least normal one, both ways.  An i387 denormal's
// mantissa counts from the least normal exponent, 1 - bias; a 68881
// denormal's from one below it.
TEST(Floatformat, ExtendedDenormals) {
  // The x87 long double has a min_exponent of -16381. A host type with a smaller range would turn
  // the expected values into zero.
  if (std::numeric_limits<long double>::min_exponent > -16381)
    GTEST_SKIP() << "the host long double cannot hold extended denormals";
  const long double least = std::ldexp(1.0L, -16445);
  // The top mantissa bit of an i387 denormal weighs 2^-16382, so the lowest, 63 places down,
  // weighs 2^-16445. On the 68881 each bit weighs half as much, so the same least value is written
  // as 2 and the bit pattern 40000000 00000000 means 2^-16384 instead of 2^-16383.
  struct Case {
    const floatformat &f;
    const char *bytes;
    long double value;
  } cases[] = {
      {floatformat_i387_ext, "01000000000000000000", least},
      {floatformat_i387_ext, "00000000000000400000", std::ldexp(1.0L, -16383)},
      {floatformat_i387_ext, "ffffffffffffff7f0080", -(std::ldexp(1.0L, -16382) - least)},
      {floatformat_i387_ext, "00000000000000800100", std::ldexp(1.0L, -16382)},  // least normal
      {floatformat_m68881_ext, "00000000 00000000 00000002", least},
      {floatformat_m68881_ext, "00000000 40000000 00000000", std::ldexp(1.0L, -16384)},
      {floatformat_m68881_ext, "80000000 7fffffff fffffffe", -(std::ldexp(1.0L, -16383) - least)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " " + c.bytes);
    Bytes b = hex(c.bytes);
    EXPECT_EQ(float_bytes_to_long_double(&c.f, b.data()), c.value);
    // The junk fill shows whether the unused bytes are written too, as the comparison covers the
    // whole encoding.
    Bytes out(b.size(), 0xa5);
    float_bytes_from_long_double(&c.f, c.value, out.data());
    EXPECT_EQ(hex(out), hex(b));
  }
}

TEST(Floatformat, I387Validity) {
  // The bytes are little endian: the last two hold the sign and exponent, and the top bit of the
  // byte before them is the integer bit. A row is valid when that bit is set for a nonzero
  // exponent and clear for a zero one.
  struct Case {
    const char *bytes;
    int valid;
  } cases[] = {
      {"0000000000000080ff3f", 1},  // normal, integer bit set
      {"0000000000000000ff3f", 0},  // unnormal: exponent without integer bit
      {"00000000000000800000", 0},  // exponent 0 with integer bit
      {"01000000000000000000", 1},  // denormal
      {"00000000000000000000", 1},  // zero
      {"0000000000000000ff7f", 0},  // pseudo-infinity
  };
  for (const auto &c : cases) {
    Bytes b = hex(c.bytes);
    EXPECT_EQ(float_bytes_valid(&floatformat_i387_ext, b.data()), c.valid) << c.bytes;
    // The resize adds two zero bytes to reach the 12 of the 68881 format. The integer bit rule
    // does not apply there, so the rows refused above pass as well.
    b.resize(12);
    EXPECT_EQ(float_bytes_valid(&floatformat_m68881_ext, b.data()), 1) << c.bytes;
  }
}

TEST(Floatformat, MantissaText) {
  // The text is the stored mantissa field in hex, so the integer bit appears only where the format
  // stores it: 1.5 gives c0... on the 68881 but 80... in a double. The leading piece is not padded
  // with zeros while each later 32-bit piece takes eight digits. A double's 52 bits split into 20
  // and 32, so 1.0 prints as one zero and then eight more. For 1.75 the single's 23-bit field is
  // 0.75 * 2^23 = 0x600000.
  struct Case {
    const floatformat &f;
    double value;
    std::string text;
  } cases[] = {
      {floatformat_ieee_double_big, 1.5, "8000000000000"},
      {floatformat_ieee_double_big, 1.0, "000000000"},
      {floatformat_ieee_single_big, 1.75, "600000"},
      {floatformat_m68881_ext, 1.5, "c000000000000000"},
      {floatformat_ia64_quad_big, -1.5, "8000" + std::string(24, '0')},
  };
  for (const auto &c : cases) {
    Bytes b = from_double(c.f, c.value);
    EXPECT_EQ(float_bytes_mantissa(&c.f, b.data()), c.text) << c.f.name << " " << c.value;
  }
}
