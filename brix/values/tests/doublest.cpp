// Floating-point formats: all sixteen converted both ways, with the host's
// own encodings as the independent reference where it has one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;
using bytes = std::vector<unsigned char>;

// Converts numbers between the host's widest floating type and the byte layouts of the target
// formats, and compares the bytes with host encodings or with patterns written out by hand. Most
// checks go through encode(), which sizes a buffer from the format, and read the bytes back with
// floatformat_to_doublest. Later tests choose the format by length or by type instead, and the
// last one covers integers in target byte order.
bytes encode(const floatformat *f, doublest value) {
  // The format's size is in bits and is rounded up to whole bytes: 80 bits give (80 + 7) / 8 = 10
  // bytes, 32 bits give 4.
  bytes out((f->totalsize + 7) / 8);
  floatformat_from_doublest(f, value, out.data());
  return out;
}

std::string hex(const bytes &b) {
  std::string s;
  char piece[3];
  for (unsigned char c : b) {
    std::snprintf(piece, sizeof piece, "%02x", c);
    s += piece;
  }
  return s;
}

class Doublest : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

TEST_F(Doublest, EveryFormatRoundTrips) {
  // Values every format holds exactly.
  const doublest values[] = {1.0L, -2.5L, 0.75L, 1024.0L, -0.0625L, 3.0L * (1L << 20), 0x1p-20L};
  for (const floatformat *f : all_floatformats) {
    for (doublest v : values) {
      bytes b = encode(f, v);
      EXPECT_EQ(floatformat_to_doublest(f, b.data()), v) << f->name << " " << double(v);
      EXPECT_EQ(floatformat_is_negative(f, b.data()), v < 0) << f->name;
      EXPECT_FALSE(floatformat_is_nan(f, b.data())) << f->name;
      // Encoding the decoded value again must give the same bytes, which catches stray bits that
      // decoding would ignore.
      EXPECT_EQ(encode(f, floatformat_to_doublest(f, b.data())), b) << f->name;
    }
    bytes inf = encode(f, std::numeric_limits<doublest>::infinity());
    EXPECT_TRUE(std::isinf(floatformat_to_doublest(f, inf.data()))) << f->name;
    // An infinity is easily taken for a NaN, since in IEEE layouts both have the largest exponent
    // and differ just in the mantissa.
    EXPECT_FALSE(floatformat_is_nan(f, inf.data())) << f->name;
    bytes minus_inf = encode(f, -std::numeric_limits<doublest>::infinity());
    EXPECT_TRUE(floatformat_is_negative(f, minus_inf.data())) << f->name;
    bytes nan = encode(f, std::numeric_limits<doublest>::quiet_NaN());
    EXPECT_TRUE(floatformat_is_nan(f, nan.data())) << f->name;
    EXPECT_TRUE(std::isnan(floatformat_to_doublest(f, nan.data()))) << f->name;
    // Zero of either sign is all zero bytes.
    EXPECT_EQ(encode(f, -0.0L), bytes(inf.size(), 0)) << f->name;
  }
}

TEST_F(Doublest, HostEncodingsAgree) {
  // Besides plain numbers the list has 0.1, which is inexact in binary, 5e-324, the smallest
  // denormal double, and 2.2250738585072014e-308, the smallest normal one.
  const double values[] = {1.0, -3.25, 0.1, 1e300, 5e-324, 2.2250738585072014e-308, 123456.789};
  for (double v : values) {
    unsigned char host[8];
    std::memcpy(host, &v, 8);
    bytes little = encode(&libtesk::floatformat_ieee_double_little, v);
    EXPECT_EQ(little, bytes(host, host + 8)) << v;
    bytes big = encode(&libtesk::floatformat_ieee_double_big, v);
    EXPECT_EQ(big, bytes(std::rbegin(host), std::rend(host))) << v;
    EXPECT_EQ(double(floatformat_to_doublest(&libtesk::floatformat_ieee_double_big, big.data())), v);
    // Words in big-endian order, bytes of each word little endian.
    bytes mixed = encode(&libtesk::floatformat_ieee_double_littlebyte_bigword, v);
    // For 1.0 the little-endian bytes are 00 00 00 00 00 00 f0 3f, so this order gives 00 00 f0 3f
    // 00 00 00 00.
    EXPECT_EQ(mixed, bytes({host[4], host[5], host[6], host[7], host[0], host[1], host[2], host[3]}))
        << v;

    // Narrowing comes before encoding, so the encoder receives a value that is already a float and
    // its own rounding plays no part here.
    float single = float(v);
    unsigned char fhost[4];
    std::memcpy(fhost, &single, 4);
    EXPECT_EQ(encode(&libtesk::floatformat_ieee_single_little, single), bytes(fhost, fhost + 4)) << v;
  }
#if LDBL_MANT_DIG == 64
  for (long double v : {1.0L, -7.5L, 1e-4940L, 1e4000L}) {
    unsigned char host[sizeof(long double)] = {};
    std::memcpy(host, &v, sizeof v);
    // Ten bytes hold the 80-bit number; the rest of the host's long double is padding and is left
    // out of the comparison.
    EXPECT_EQ(encode(&libtesk::floatformat_i387_ext, v), bytes(host, host + 10)) << double(v);
  }
#endif
}

TEST_F(Doublest, KnownBytes) {
  bytes one_single = {0x3f, 0x80, 0x00, 0x00};
  EXPECT_EQ(floatformat_to_doublest(&libtesk::floatformat_ieee_single_big, one_single.data()), 1.0L);
  EXPECT_EQ(encode(&libtesk::floatformat_ieee_single_little, 1.0L), bytes({0, 0, 0x80, 0x3f}));
  bytes inf = {0x7f, 0x80, 0, 0}, nan = {0x7f, 0xc0, 0, 0};
  EXPECT_FALSE(floatformat_is_nan(&libtesk::floatformat_ieee_single_big, inf.data()));
  EXPECT_TRUE(floatformat_is_nan(&libtesk::floatformat_ieee_single_big, nan.data()));
  // The exponent field 0x3fff is followed by two filler bytes, and the mantissa starts with 0x80
  // because this format stores the leading one bit explicitly.
  bytes one_m68881 = {0x3f, 0xff, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(floatformat_to_doublest(&libtesk::floatformat_m68881_ext, one_m68881.data()), 1.0L);
  EXPECT_EQ(encode(&libtesk::floatformat_m68881_ext, 1.0L), one_m68881);
  // The leading one of 1.5 is implied, so the 52 stored bits hold just the half: their top bit is
  // set, which makes 8 and twelve zeros in hex.
  bytes one_and_half = encode(&libtesk::floatformat_ieee_double_big, 1.5L);
  EXPECT_STREQ(floatformat_mantissa(&libtesk::floatformat_ieee_double_big, one_and_half.data()),
               "8000000000000");
}

TEST_F(Doublest, DenormalsAndOutOfRange) {
  const floatformat *single = &libtesk::floatformat_ieee_single_big;
  // The smallest denormal and a value between two of them (dropped bits).
  float tiny = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(float(floatformat_to_doublest(single, encode(single, tiny).data())), tiny);
  EXPECT_EQ(hex(encode(single, tiny)), "00000001");
  // Denormal singles are multiples of 2^-149, about 1.4013e-45. 1e-40 is some 71362.4 of them, and
  // the fraction is dropped: 71362 is 0x116c2.
  EXPECT_EQ(hex(encode(single, 1e-40L)), "000116c2");
  // Too large for the format: its infinity of the right sign, never a
  // wrapped exponent.
  EXPECT_EQ(hex(encode(single, 1e40L)), "7f800000");
  EXPECT_EQ(hex(encode(single, -1e40L)), "ff800000");
  EXPECT_EQ(hex(encode(&libtesk::floatformat_ieee_double_big, 1e400L)), "7ff0000000000000");
  // Too small even for a denormal: zero.
  EXPECT_EQ(hex(encode(single, 1e-50L)), "00000000");
}

TEST_F(Doublest, ByLengthAndByType) {
  Console console;
  unsigned char b[16] = {};
  store_floating_by_length(b, 8, 2.5L);
  EXPECT_EQ(extract_floating_by_length(b, 8), 2.5L);
  EXPECT_EQ(floatformat_for_length(4), &libtesk::floatformat_ieee_single_big);
  EXPECT_EQ(floatformat_for_length(12), &libtesk::floatformat_m68881_ext);
  EXPECT_EQ(floatformat_for_length(7), nullptr);

  // An unsupported length is reported as a message and a NaN, not raised as an error, so the call
  // needs no run_caught.
  EXPECT_TRUE(std::isnan(extract_floating_by_length(b, 7)));
  EXPECT_EQ(console.err(), "Can't extract a floating-point number of 7 bytes.\n");
  // Filling the buffer with 0xff first shows that the failed store clears the seven bytes it was
  // given instead of leaving them alone.
  std::memset(b, 0xff, sizeof b);
  store_floating_by_length(b, 7, 1.0L);
  EXPECT_EQ(console.err(), "Can't store a floating-point number of 7 bytes.\n");
  EXPECT_EQ(bytes(b, b + 7), bytes(7, 0));

  // A 12-byte float type without a format of its own takes the long double.
  type_node *twelve = type_create_basic(TYPE_CODE_FLT, 12, 0, "twelve", nullptr);
  store_typed_floating(b, twelve, 1.0L);
  EXPECT_EQ(bytes(b, b + 12), bytes({0x3f, 0xff, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(extract_typed_floating(b, builtin_type_m68881_ext), 1.0L);

  unsigned char out[16];
  convert_typed_floating(b, builtin_type_m68881_ext, out, builtin_type_float);
  EXPECT_EQ(hex(bytes(out, out + 4)), "3f800000");
  convert_typed_floating(out, builtin_type_float, b, builtin_type_ieee_single_big);
  EXPECT_EQ(hex(bytes(b, b + 4)), "3f800000");
  type_node *odd = type_create_basic(TYPE_CODE_FLT, 7, 0, "odd", nullptr);
  convert_typed_floating(out, builtin_type_float, b, odd);
  EXPECT_EQ(console.err(), "Can't convert floating-point number to desired type.\n");

  // A type that is not floating point breaks an assertion, which arrives here as a caught error
  // and does not end the program.
  EXPECT_NE(brix_test::run_caught([&] { extract_typed_floating(b, builtin_type_int); }), 0);
  EXPECT_NE(console.err().find("extract_typed_floating: Assertion `TYPE_CODE (type) == "
                               "TYPE_CODE_FLT' failed."),
            std::string::npos);
}

TEST_F(Doublest, TargetOrderIntegers) {
  unsigned char b[12];
  unsigned_to_bytes(b, 4, 0x12345678);
  EXPECT_EQ(hex(bytes(b, b + 4)), "12345678");
  EXPECT_EQ(bytes_to_unsigned(b, 4), 0x12345678u);
  signed_to_bytes(b, 2, -2);
  EXPECT_EQ(bytes_to_signed(b, 2), -2);
  EXPECT_EQ(bytes_to_unsigned(b, 2), 0xfffeu);
  // Twelve bytes are wider than the 8-byte host integer, so the sign has to be extended through
  // the leading four.
  signed_to_bytes(b, 12, -1);
  EXPECT_EQ(hex(bytes(b, b + 12)), "ffffffffffffffffffffffff");
  unsigned_to_bytes(b, 12, 5);
  std::uint64_t n = 0;
  // The wide reader accepts twelve bytes here because the value 5 fits in 64 bits. The plain
  // reader below refuses the same buffer for its length, however small the number in it.
  EXPECT_EQ(bytes_to_unsigned_wide(b, 12, &n), 1);
  EXPECT_EQ(n, 5u);
  Console console;
  EXPECT_NE(brix_test::run_caught([&] { bytes_to_unsigned(b, 12); }), 0);
  EXPECT_NE(console.err().find("That operation is not available on integers of more than 8 bytes."),
            std::string::npos);
}

}  // namespace
