// The last component of a file name on this host, and the hexadecimal digit
// table.
#include "libtesk/basename.h"

#include <gtest/gtest.h>

#include <string>

#include "libtesk/hex.h"

namespace {

TEST(Basename, LastComponentOnThisHost) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"file.o", "file.o"},
      {"/usr/lib/libc.a", "libc.a"},
      {"dir/", ""},
      {"/", ""},
      {"", ""},
      {"a//b", "b"},
      // Neither a backslash nor a drive prefix separates anything here.
      {"lib/sub\\x.o", "sub\\x.o"},
      {"C:file.o", "C:file.o"},
      {"1:x", "1:x"},
  };
  for (const auto &c : cases) {
    const char *tail = libtesk::basename(c.in);
    EXPECT_STREQ(tail, c.out) << c.in;
    // The result points into the argument.
    EXPECT_EQ(tail, c.in + (std::string(c.in).size() - std::string(c.out).size()));
  }
  char writable[] = "x/y";
  const char *tail = libtesk::basename(writable);
  EXPECT_EQ(tail, writable + 2);
}

TEST(HexValue, DigitsAndEverythingElse) {
  libtesk::hex_init();
  for (int c = 0; c < 256; ++c) {
    int want = 99;
    if (c >= '0' && c <= '9')
      want = c - '0';
    else if (c >= 'a' && c <= 'f')
      want = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      want = c - 'A' + 10;
    EXPECT_EQ(libtesk::_hex_value[static_cast<unsigned char>(c)], want) << c;
  }
}

}  // namespace
