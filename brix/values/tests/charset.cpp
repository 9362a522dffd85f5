// Character sets: the translation tables (checked against the system's
// iconv), escapes, literal printing and the settings.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "brix/pager.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;
using brix_test::dispatch_with_input;

// Compares the character set conversions with the system's iconv, then checks escapes, literal
// printing, the charset commands and the errors. The host and target pair is global state: a test
// chooses it through pair() or a set command, and the conversion functions then work on whatever
// pair is current. TearDown puts ISO-8859-1 back on both sides, so a test may start from that pair
// without choosing it, as PrintsLiterally does.
class Charset : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override {
    charset_set_pair(charset_lookup_checked("ISO-8859-1"), charset_lookup_checked("ISO-8859-1"));
  }
  static void pair(const char *host, const char *target) {
    charset_set_pair(charset_lookup_checked(host), charset_lookup_checked(target));
  }
};

// What iconv makes of one byte, or -1.
int iconv_byte(const char *from, const char *to, int c) {
  iconv_t cd = iconv_open(to, from);
  // A missing converter gives -2, apart from the -1 for a byte without a counterpart, so a system
  // that lacks one of these sets stops the test instead of passing for an unmapped byte.
  if (cd == iconv_t(-1))
    return -2;
  char in = char(c), out[8];
  char *ip = &in, *op = out;
  std::size_t il = 1, ol = sizeof out;
  std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // The cast keeps the result in 0 to 255: plain char may be signed, and byte 0xff would then come
  // back as -1 and look like a failed conversion.
  return r == std::size_t(-1) || op - out != 1 ? -1 : static_cast<unsigned char>(out[0]);
}

TEST_F(Charset, TablesAgreeWithIconv) {
  const char *const sets[] = {"ISO-8859-1", "EBCDIC-US", "IBM1047"};
  for (const char *host : {"ISO-8859-1"})
    for (const char *target : sets) {
      if (std::string(host) == target)
        continue;
      pair(host, target);
      for (int c = 0; c < 256; c++) {
        int expected = iconv_byte(host, target, c);
        ASSERT_NE(expected, -2) << target;
        int got = -1;
        // A refusal counts as -1, as it does in iconv_byte, so one comparison covers both the
        // mapped bytes and the holes in the table.
        if (!charset_host_to_target(c, &got))
          got = -1;
        EXPECT_EQ(got, expected) << host << " -> " << target << " " << c;
        int back_expected = iconv_byte(target, host, c);
        int back = -1;
        if (!charset_target_to_host(c, &back))
          back = -1;
        EXPECT_EQ(back, back_expected) << target << " -> " << host << " " << c;
      }
    }
}

TEST_F(Charset, PairsAndEscapes) {
  pair("ISO-8859-1", "EBCDIC-US");
  int c;
  ASSERT_TRUE(charset_host_to_target('A', &c));
  EXPECT_EQ(c, 0xc1);
  ASSERT_TRUE(charset_target_to_host(0xc1, &c));
  EXPECT_EQ(c, 'A');
  EXPECT_FALSE(charset_host_to_target('[', &c));
  ASSERT_NE(charset_target_escape_letter(0x25), nullptr);
  EXPECT_STREQ(charset_target_escape_letter(0x25), "n");
  EXPECT_EQ(charset_target_escape_letter(0xc1), nullptr);
  ASSERT_TRUE(charset_parse_backslash('n', &c));
  EXPECT_EQ(c, 0x25);
  EXPECT_FALSE(charset_parse_backslash('q', &c));
  EXPECT_FALSE(charset_target_control_char('A', &c));

  pair("ASCII", "ISO-8859-1");
  EXPECT_FALSE(charset_target_to_host(0xe9, &c));
  ASSERT_TRUE(charset_target_control_char('?', &c));
  // The mask clears bits 5 and 6 and keeps the rest: '?' is 0x3f, and 0x3f & 0x9f is 0x1f.
  EXPECT_EQ(c, '?' & 0x9f);
}

TEST_F(Charset, PrintsLiterally) {
  EXPECT_TRUE(charset_host_prints_literally(0xe9));
  EXPECT_FALSE(charset_host_prints_literally(0x85));
  // The flag overrides the character set: 0xe9 prints in ISO-8859-1 but has its eighth bit set.
  // The flag is global and TearDown leaves it alone, so it has to go back to 0 here.
  sevenbit_strings = 1;
  EXPECT_FALSE(charset_host_prints_literally(0xe9));
  sevenbit_strings = 0;
  pair("ASCII", "ASCII");
  EXPECT_FALSE(charset_host_prints_literally(0xe9));
  EXPECT_TRUE(charset_host_prints_literally('~'));
}

TEST_F(Charset, Settings) {
  Console console;
  dispatch_with_input("show charset", "");
  EXPECT_EQ(console.out(), "The current host and target character set is `ISO-8859-1'.\n");
  EXPECT_EQ(dispatch_with_input("set target-charset IBM1047", ""), 0);
  dispatch_with_input("show charset", "");
  EXPECT_EQ(console.out(),
            "The current host character set is `ISO-8859-1'.\n"
            "The current target character set is `IBM1047'.\n");
  EXPECT_STREQ(charset_target_name(), "IBM1047");
  // The host settings offer only the supersets of ASCII.
  EXPECT_NE(dispatch_with_input("set charset EBCDIC-US", ""), 0);
  EXPECT_NE(console.err().find("Undefined item: \"EBCDIC-US\"."), std::string::npos);
  EXPECT_NE(dispatch_with_input("set host-charset IBM1047", ""), 0);
  EXPECT_EQ(dispatch_with_input("set charset ASCII", ""), 0);
  dispatch_with_input("show charset", "");
  EXPECT_EQ(console.out(), "The current host and target character set is `ASCII'.\n");
  dispatch_with_input("set charset ISO-8859-1", "");
}

TEST_F(Charset, Errors) {
  Console console;
  EXPECT_NE(brix_test::run_caught([] { charset_lookup_checked("KOI8-R"); }), 0);
  EXPECT_NE(console.err().find("BRIX doesn't know of any character set named `KOI8-R'."),
            std::string::npos);
  // EBCDIC-US is a known set, so the lookup succeeds and the error comes from the host check.
  EXPECT_NE(brix_test::run_caught(
                [] { charset_check_host_usable(charset_lookup_checked("EBCDIC-US")); }),
            0);
  EXPECT_NE(console.err().find("BRIX can't use `EBCDIC-US' as its host character set."),
            std::string::npos);
}

}  // namespace
