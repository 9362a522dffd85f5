// The umbrella header must stand on its own, together with the C library's
// headers that declare names of the same spelling.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtesk/libtesk.h"

#include <gtest/gtest.h>

TEST(Umbrella, HeaderCompilesAlongsideTheCLibrary) {
  char *s = libtesk::concat("a", "b", nullptr);
  EXPECT_STREQ(s, "ab");
  std::free(s);
}
