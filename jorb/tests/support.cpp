// Byte order, jorb_log2, address scanning and printing, checked allocation.
#include "jorb/jorb.h"
#include "capture.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(JorbLog2, RoundsDown) {
  struct Case {
    jorb_vma x;
    unsigned want;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {1000, 9}, {1024, 10}, {1025, 10},
               {jorb_vma_all_ones, sizeof(jorb_vma) * 8 - 1}};
  for (const Case &c : cases) EXPECT_EQ(jorb_log2(c.x), c.want) << c.x;
}

TEST(JorbScanVma, BasesPrefixesAndEnd) {
  struct Case {
    const char *s;
    int base;
    jorb_vma want;
    std::size_t used;
  } cases[] = {
      {"777", 0, 777, 3},      {"0777", 0, 511, 4},   {"0x1F", 0, 0x1f, 4},
      {"0X1f", 16, 0x1f, 4},   {"0x", 16, 0, 1},      {"0xg", 0, 0, 1},
      {"ff", 16, 0xff, 2},     {"12z", 10, 12, 2},    {"z", 36, 35, 1},
      {"101", 2, 5, 3},        {"19", 8, 1, 1},       {"42", 1, 42, 2},
      {"42", 99, 42, 2},       {"", 10, 0, 0},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    EXPECT_EQ(jorb_scan_vma(c.s, &end, c.base), c.want) << c.s;
    EXPECT_EQ(static_cast<std::size_t>(end - c.s), c.used) << c.s;
  }
  EXPECT_EQ(jorb_scan_vma("777", nullptr, 0), 777u);
}

TEST(JorbScanVma, OverflowGivesAllOnes) {
  const char *s = JORB_ARCH_SIZE == 64 ? "123456789012345678901234567890" : "99999999999";
  const char *end;
  EXPECT_EQ(jorb_scan_vma(s, &end, 10), jorb_vma_all_ones);
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(jorb_scan_vma(JORB_ARCH_SIZE == 64 ? "ffffffffffffffff" : "ffffffff", nullptr, 16),
            jorb_vma_all_ones);
}

TEST(JorbByteOrder, GettersAndPutters) {
  const jorb_byte b[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
  EXPECT_EQ(jorb_getb16(b), 0x8182u);
  EXPECT_EQ(jorb_getl16(b), 0x8281u);
  EXPECT_EQ(jorb_getb_signed_16(b), static_cast<jorb_signed_vma>(static_cast<std::int16_t>(0x8182)));
  EXPECT_EQ(jorb_getl_signed_16(b), static_cast<jorb_signed_vma>(static_cast<std::int16_t>(0x8281)));
  EXPECT_EQ(jorb_getb32(b), 0x81828384u);
  EXPECT_EQ(jorb_getl32(b), 0x84838281u);
  EXPECT_EQ(jorb_getb_signed_32(b), static_cast<std::int32_t>(0x81828384u));
  EXPECT_EQ(jorb_getl_signed_32(b), static_cast<std::int32_t>(0x84838281u));

  jorb_byte out[8] = {};
  jorb_putb16(0x1234, out);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  jorb_putl32(0xaabbccdd, out);
  EXPECT_EQ(std::memcmp(out, "\xdd\xcc\xbb\xaa", 4), 0);
  jorb_putb32(0xaabbccdd, out);
  EXPECT_EQ(std::memcmp(out, "\xaa\xbb\xcc\xdd", 4), 0);
  jorb_putl16(0xbeef, out);
  EXPECT_EQ(std::memcmp(out, "\xef\xbe", 2), 0);
}

namespace {
int assertions = 0;
void count_handler(const char *, ...) { assertions++; }
}  // namespace

TEST(JorbByteOrder, SixtyFourBitAccessorsFollowTheBuildWidth) {
  const jorb_byte b[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
  jorb_error_handler_type old = jorb_set_error_handler(count_handler);
  assertions = 0;
  jorb_byte out[8] = {};
#if JORB_ARCH_SIZE == 64
  EXPECT_EQ(jorb_getb64(b), 0x8182838485868788ull);
  EXPECT_EQ(jorb_getl64(b), 0x8887868584838281ull);
  EXPECT_LT(jorb_getb_signed_64(b), 0);
  jorb_putl64(0x0102030405060708ull, out);
  EXPECT_EQ(std::memcmp(out, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
  jorb_putb64(0x0102030405060708ull, out);
  EXPECT_EQ(std::memcmp(out, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  EXPECT_EQ(assertions, 0);
#else
  EXPECT_EQ(jorb_getb64(b), 0u);
  EXPECT_EQ(jorb_getl_signed_64(b), 0);
  jorb_putb64(0x01020304, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(assertions, 3);
#endif
  jorb_set_error_handler(old);
}

TEST(JorbByteOrder, PutAndGetBits) {
  jorb_byte out[3] = {};
  jorb_put_bits(0x123456, out, 24, true);
  EXPECT_EQ(std::memcmp(out, "\x12\x34\x56", 3), 0);
  EXPECT_EQ(jorb_get_bits(out, 24, true), 0x123456u);
  jorb_put_bits(0x123456, out, 24, false);
  EXPECT_EQ(std::memcmp(out, "\x56\x34\x12", 3), 0);
  EXPECT_EQ(jorb_get_bits(out, 16, false), 0x3456u);
}

TEST(JorbByteOrderDeathTest, BitCountNotMultipleOfEightAborts) {
  jorb_byte out[2];
  EXPECT_EXIT(jorb_put_bits(1, out, 12, true), ::testing::ExitedWithCode(1), "internal error");
}

TEST(JorbAddresses, PrintedWidthFollowsTheBuild) {
  jorb_test::use_test_vectors();
  jorb *j = jorb_test::open_memory({});
  char buf[32];
  jorb_sprintf_vma(j, buf, 0x1234);
#if JORB_ARCH_SIZE == 64
  EXPECT_STREQ(buf, "0000000000001234");
#else
  EXPECT_STREQ(buf, "00001234");
#endif
  jorb_close(j);
}

TEST(JorbAddresses, EndianMatch) {
  jorb_test::use_test_vectors();
  jorb *little = jorb_test::open_memory({}, "l.o");
  jorb *big = jorb_test::open_memory({}, "b.o");
  big->xvec = &jorb_test::test_big_vec;
  jorb *unknown = jorb_test::open_memory({});
  unknown->xvec = &jorb_test::test_binary_vec;
  EXPECT_TRUE(_jorb_generic_verify_endian_match(little, unknown));
  std::string msg = jorb_test::capture_stderr([&] {
    EXPECT_FALSE(_jorb_generic_verify_endian_match(big, little));
  });
  EXPECT_EQ(msg, "JORB: b.o: compiled for a big endian system and target is little endian\n");
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  jorb_close(little);
  jorb_close(big);
  jorb_close(unknown);
}

TEST(JorbAllocation, ZmallocClearsAndHugeSizesFail) {
  auto *p = static_cast<unsigned char *>(jorb_zmalloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], 0);
  std::free(p);
#if JORB_ARCH_SIZE == 64
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_malloc(jorb_vma_all_ones), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_no_memory);
#endif
}
