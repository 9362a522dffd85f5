// The routines against the host's IEEE floating point on random operands,
// with three levels of expectation: bit for bit where no rounding can differ;
// equal except at exact ties, which go away from zero; and, where the
// routines keep no sticky bit or skip a partial product, equal except within
// a small band around a rounding midpoint, where either neighbour may come out.
// Operand exponents stay well inside the range, so results are normal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "runtime/floatkit.h"

namespace fk = floatkit;

namespace {

constexpr int kRounds = 100000;

uint32_t bits(float f) { return __builtin_bit_cast(uint32_t, f); }
uint64_t bits(double d) { return __builtin_bit_cast(uint64_t, d); }
float single(uint32_t u) { return __builtin_bit_cast(float, u); }
double dbl(uint64_t u) { return __builtin_bit_cast(double, u); }

class Operands {
 public:
  explicit Operands(uint64_t seed) : rng_(seed) {}
  uint64_t word() { return rng_(); }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool coin() { return rng_() & 1; }
  // A value with a random sign and fraction and an exponent field in [LO, HI].
  float single_in(int lo, int hi) {
    return single((coin() ? 0x80000000u : 0) | uint32_t(between(lo, hi)) << 23 |
                  uint32_t(word() & 0x7FFFFF));
  }
  double double_in(int lo, int hi) {
    return dbl((coin() ? uint64_t(1) << 63 : 0) | uint64_t(between(lo, hi)) << 52 |
               (word() & ((uint64_t(1) << 52) - 1)));
  }
  float single_near(float a, int gap) {
    int e = int((bits(a) >> 23) & 0xFF) + (coin() ? gap : -gap);
    return single_in(e, e);
  }
  double double_near(double a, int gap) {
    int e = int((bits(a) >> 52) & 0x7FF) + (coin() ? gap : -gap);
    return double_in(e, e);
  }
  // An integer of a random bit length, so that every magnitude is exercised.
  uint64_t integer(int max_bits) {
    int n = between(1, max_bits);
    return n == 64 ? word() : word() & ((uint64_t(1) << n) - 1);
  }

 private:
  std::mt19937_64 rng_;
};

template <class T>
::testing::AssertionResult same_bits(T got, T expected) {
  if (bits(got) == bits(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << "got " << got << ", expected "
                                       << expected << std::hex << " (0x" << bits(got)
                                       << " vs 0x" << bits(expected) << ")";
}

// GOT against H, the exactly rounded (nearest, ties to even) value of X,
// where X = H + E exactly.  Further than BAND ulps from the midpoint between
// the two neighbours of X, GOT must be H; within it, either neighbour.
template <class T>
::testing::AssertionResult near_rounding(T got, T h, double e, double band) {
  if (bits(got) == bits(h)) return ::testing::AssertionSuccess();
  auto fail = [&]() {
    return ::testing::AssertionFailure() << std::hexfloat << "got " << got << ", nearest " << h
                                         << ", residual " << e;
  };
  if (e == 0 || std::signbit(got) != std::signbit(h)) return fail();
  T mag = std::fabs(h), lo, hi;
  double t;  // where |X| lies between lo and hi, in units of their distance
  if ((e > 0) == (h > 0)) {
    lo = mag;
    hi = std::nextafter(mag, std::numeric_limits<T>::infinity());
    t = std::fabs(e) / double(hi - lo);
  } else {
    hi = mag;
    lo = std::nextafter(mag, T(0));
    t = 1 - std::fabs(e) / double(hi - lo);
  }
  if (std::fabs(t - 0.5) > band) return fail() << " (" << t << " ulp, outside the band)";
  if (std::fabs(got) != lo && std::fabs(got) != hi) return fail() << " (not a neighbour)";
  return ::testing::AssertionSuccess();
}

// Nearest with ties away from zero, given the host's nearest-even result H
// for X and whether X lies exactly halfway.
template <class T>
T ties_away(T h, long double x, bool tie) {
  if (!tie || std::fabs((long double)h) > std::fabs(x)) return h;
  return std::nextafter(h, std::signbit(h) ? -std::numeric_limits<T>::infinity()
                                           : std::numeric_limits<T>::infinity());
}

// ---- bit for bit ----

TEST(FloatkitHost, NegationOfNonzeroValuesFlipsTheSign) {
  Operands op(1);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(1, 254);
    double d = op.double_in(1, 2046);
    ASSERT_TRUE(same_bits(fk::__negsf2(a), -a));
    ASSERT_TRUE(same_bits(fk::__negdf2(d), -d));
  }
}

TEST(FloatkitHost, AddAndSubtractWithSmallGapsAreExact) {
  Operands op(2);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(40, 210), b = op.single_near(a, op.between(0, 5));
    ASSERT_TRUE(same_bits(fk::__addsf3(a, b), a + b)) << std::hexfloat << a << " + " << b;
    ASSERT_TRUE(same_bits(fk::__subsf3(a, b), a - b)) << std::hexfloat << a << " - " << b;
    double c = op.double_in(200, 1800), d = op.double_near(c, op.between(0, 8));
    ASSERT_TRUE(same_bits(fk::__adddf3(c, d), c + d)) << std::hexfloat << c << " + " << d;
    ASSERT_TRUE(same_bits(fk::__subdf3(c, d), c - d)) << std::hexfloat << c << " - " << d;
  }
}

TEST(FloatkitHost, AddBeyondTheCutOffReturnsTheLargerOperand) {
  Operands op(3);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(60, 200), b = op.single_near(a, op.between(26, 50));
    ASSERT_TRUE(same_bits(fk::__addsf3(a, b), a + b)) << std::hexfloat << a << " + " << b;
    double c = op.double_in(300, 1700), d = op.double_near(c, op.between(55, 200));
    ASSERT_TRUE(same_bits(fk::__adddf3(c, d), c + d)) << std::hexfloat << c << " + " << d;
  }
}

TEST(FloatkitHost, DivisionIsExactlyRounded) {
  // A quotient of two p-bit numbers never lies exactly halfway, so rounding
  // half up on the guard bit is the nearest value.
  Operands op(4);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(70, 180), b = op.single_in(70, 180);
    ASSERT_TRUE(same_bits(fk::__divsf3(a, b), a / b)) << std::hexfloat << a << " / " << b;
    double c = op.double_in(600, 1400), d = op.double_in(600, 1400);
    ASSERT_TRUE(same_bits(fk::__divdf3(c, d), c / d)) << std::hexfloat << c << " / " << d;
  }
}

TEST(FloatkitHost, WideningIsExact) {
  Operands op(5);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(1, 254);
    ASSERT_TRUE(same_bits(fk::__extendsfdf2(a), double(a))) << std::hexfloat << a;
  }
}

TEST(FloatkitHost, IntegerConversionsThatFitAreExact) {
  Operands op(6);
  const int32_t edges[] = {1, -1, 2, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0x00FFFFFF, 0x01000000};
  for (int32_t i : edges) EXPECT_TRUE(same_bits(fk::__floatsidf(i), double(i))) << i;
  for (int i = 0; i < kRounds; ++i) {
    int32_t w = int32_t(uint32_t(op.integer(32)));
    ASSERT_TRUE(same_bits(fk::__floatsidf(w), double(w))) << w;
    int32_t s = int32_t(op.integer(24));  // |s| < 2^24
    if (op.coin()) s = -s;
    ASSERT_TRUE(same_bits(fk::__floatsisf(s), float(s))) << s;
  }
}

TEST(FloatkitHost, LongToDoubleTruncatesTowardZero) {
  Operands op(7);
  for (int i = 0; i < kRounds; ++i) {
    uint64_t word = op.integer(64);
    int64_t v = int64_t(word);
    bool negative = v < 0;
    uint64_t mag = negative ? 0 - word : word;
    int length = 64 - __builtin_clzll(mag | 1);
    if (length > 53) mag &= ~((uint64_t(1) << (length - 53)) - 1);
    double expected = negative ? -double(mag) : double(mag);  // exact: 53 bits at most
    ASSERT_TRUE(same_bits(fk::__floatdidf(v), expected)) << v;
  }
}

TEST(FloatkitHost, FloatToIntegerMatchesCastsInRange) {
  Operands op(8);
  for (int i = 0; i < kRounds; ++i) {
    double a = op.double_in(900, 1053);  // |a| < 2^31
    ASSERT_EQ(fk::__fixdfsi(a), int32_t(a)) << std::hexfloat << a;
    double b = op.double_in(900, 1085);  // |b| < 2^63
    ASSERT_EQ(fk::__fixdfdi(b), int64_t(b)) << std::hexfloat << b;
    double c = op.double_in(900, 1053);  // |c| < 2^31, sign ignored
    ASSERT_EQ(fk::__fixunsdfsi(c), uint32_t(std::fabs(c))) << std::hexfloat << c;
    double d = op.double_in(900, 1086);  // |d| < 2^64, sign ignored
    ASSERT_EQ(fk::__fixunsdfdi(d), uint64_t(std::fabs(d))) << std::hexfloat << d;
  }
}

TEST(FloatkitHost, ComparisonsOrderNonzeroValuesLikeTheHost) {
  Operands op(9);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(2, 253);
    float b = op.coin() ? a : op.coin() ? op.single_near(a, op.between(0, 1)) : -a;
    int cmp = a < b ? -1 : a > b ? 1 : 0;
    ASSERT_EQ(fk::__cmpsf2(a, b), cmp) << std::hexfloat << a << " <=> " << b;

    double c = op.double_in(2, 2045);
    double d = op.coin() ? c : op.coin() ? op.double_near(c, op.between(0, 1)) : -c;
    if (op.coin()) d = dbl(bits(d) ^ 1);  // differ in the lower word only
    cmp = c < d ? -1 : c > d ? 1 : 0;
    ASSERT_EQ(fk::__cmpdf2(c, d), cmp) << std::hexfloat << c << " <=> " << d;
    ASSERT_EQ(fk::__gtdf2(c, d), c > d ? 1 : 0);
    ASSERT_EQ(fk::__gedf2(c, d), c >= d ? 0 : -1);
    ASSERT_EQ(fk::__ltdf2(c, d), c < d ? -1 : 0);
    ASSERT_EQ(fk::__ledf2(c, d), c <= d ? 0 : 1);
    ASSERT_EQ(fk::__eqdf2(c, d), c == d ? 0 : 1);
    ASSERT_EQ(fk::__nedf2(c, d), c != d ? 1 : 0);
  }
}

// ---- equal except at exact ties, which go away from zero ----

TEST(FloatkitHost, NarrowingRoundsTiesAwayFromZero) {
  Operands op(10);
  for (int i = 0; i < kRounds; ++i) {
    uint64_t u = bits(op.double_in(1023 - 100, 1023 + 100));
    if (op.coin()) u = (u & ~uint64_t(0x1FFFFFFF)) | 0x10000000;  // exactly halfway
    bool tie = (u & 0x1FFFFFFF) == 0x10000000;
    double a = dbl(u);
    ASSERT_TRUE(same_bits(fk::__truncdfsf2(a), ties_away(float(a), a, tie)))
        << std::hexfloat << a;
  }
}

TEST(FloatkitHost, IntegerToSingleRoundsTiesAwayFromZero) {
  Operands op(11);
  for (int i = 0; i < kRounds; ++i) {
    // Beyond 2^24 for the 32-bit form; halfway cases forced on every other round.
    int length = op.between(25, 31);
    uint32_t m = uint32_t(op.word() & ((uint64_t(1) << length) - 1)) | (uint32_t(1) << (length - 1));
    uint32_t below = (uint32_t(1) << (length - 24)) - 1;
    if (op.coin()) m = (m & ~below) | ((below >> 1) + 1);
    int32_t v = op.coin() ? int32_t(m) : -int32_t(m);
    bool tie = (m & below) == (below >> 1) + 1;
    ASSERT_TRUE(same_bits(fk::__floatsisf(v), ties_away(float(v), v, tie))) << v;

    int length64 = op.between(25, 63);
    uint64_t n = (op.word() & ((uint64_t(1) << length64) - 1)) | (uint64_t(1) << (length64 - 1));
    uint64_t below64 = (uint64_t(1) << (length64 - 24)) - 1;
    if (op.coin()) n = (n & ~below64) | ((below64 >> 1) + 1);
    int64_t w = op.coin() ? int64_t(n) : -int64_t(n);
    bool tie64 = (n & below64) == (below64 >> 1) + 1;
    ASSERT_TRUE(same_bits(fk::__floatdisf(w), ties_away(float(w), (long double)w, tie64))) << w;
  }
}

// ---- equal except near a rounding midpoint ----

TEST(FloatkitHost, MultiplicationIsNearestAwayFromMidpoints) {
  Operands op(12);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(70, 180), b = op.single_in(70, 180);
    double p = double(a) * double(b);  // exact
    float h = float(p);
    ASSERT_TRUE(near_rounding(fk::__mulsf3(a, b), h, p - double(h), 0.07))
        << std::hexfloat << a << " * " << b;

    double c = op.double_in(600, 1400), d = op.double_in(600, 1400);
    double q = c * d;
    ASSERT_TRUE(near_rounding(fk::__muldf3(c, d), q, std::fma(c, d, -q), 0.01))
        << std::hexfloat << c << " * " << d;
  }
}

TEST(FloatkitHost, AddWithLargerGapsIsNearestAwayFromMidpoints) {
  Operands op(13);
  for (int i = 0; i < kRounds; ++i) {
    float a = op.single_in(60, 200), b = op.single_near(a, op.between(6, 29));
    double p = double(a) + double(b);  // exact: the operands span at most 53 bits
    float h = float(p);
    ASSERT_TRUE(near_rounding(fk::__addsf3(a, b), h, p - double(h), 0.07))
        << std::hexfloat << a << " + " << b;

    double c = op.double_in(300, 1700), d = op.double_near(c, op.between(9, 60));
    double s = c + d, bb = s - c, e = (c - (s - bb)) + (d - bb);  // s + e = c + d exactly
    ASSERT_TRUE(near_rounding(fk::__adddf3(c, d), s, e, 0.01))
        << std::hexfloat << c << " + " << d;
  }
}

}  // namespace
