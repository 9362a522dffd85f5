// Checked allocation: zero sizes, contents kept, and the out-of-memory message
// and exit.
#include "libtesk/xmalloc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Let the sanitizer's allocator refuse huge requests with NULL, as the C
// library's does, so the out-of-memory path can be reached.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

using namespace libtesk;

namespace {

void cleanup_hook() { std::fputs("cleanup ran\n", stderr); }

TEST(Xmalloc, ZeroSizesGetOneUsableByte) {
  auto *a = static_cast<char *>(xmalloc(0));
  a[0] = 'x';
  auto *b = static_cast<unsigned char *>(xcalloc(0, 8));
  EXPECT_EQ(b[0], 0);
  auto *c = static_cast<char *>(xrealloc(nullptr, 10));
  std::memset(c, 'y', 10);
  c = static_cast<char *>(xrealloc(c, 0));
  EXPECT_EQ(c[0], 'y');
  std::free(a);
  std::free(b);
  std::free(c);
}

TEST(Xmalloc, CallocIsZeroFilledAndReallocKeepsContents) {
  auto *p = static_cast<unsigned char *>(xcalloc(100, 4));
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(p[i], 0) << i;
  std::memset(p, 7, 400);
  p = static_cast<unsigned char *>(xrealloc(p, 4000));
  EXPECT_EQ(p[399], 7);
  std::free(p);
}

TEST(Xmalloc, StrcopyCopiesTerminator) {
  char *s = xstrcopy("abc");
  EXPECT_STREQ(s, "abc");
  std::free(s);
  s = xstrcopy("");
  EXPECT_STREQ(s, "");
  std::free(s);
}

TEST(XmallocDeath, MessageWithoutProgramName) {
  EXPECT_EXIT(xmalloc_failed(1), testing::ExitedWithCode(1),
              "^\nout of memory allocating 1 bytes\n$");
}

TEST(XmallocDeath, MessageNamesProgramAndRunsHookOnce) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("mips-kelm");
        _xexit_cleanup = cleanup_hook;
        xmalloc(SIZE_MAX - 64);
      },
      testing::ExitedWithCode(1),
      "\nmips-kelm: out of memory allocating 18446744073709551551 bytes\ncleanup ran\n$");
}

TEST(XmallocDeath, DriversUseTheirOwnWords) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("v850-drux");
        xmalloc_set_failure_words("Cannot allocate");
        xmalloc_failed(12);
      },
      testing::ExitedWithCode(1), "^\nv850-drux: Cannot allocate 12 bytes\n$");
}

TEST(XmallocDeath, EachAllocatorReportsTheSizeAskedFor) {
  EXPECT_EXIT(xrealloc(nullptr, SIZE_MAX / 2), testing::ExitedWithCode(1),
              "allocating 9223372036854775807 bytes");
  void *small = xmalloc(16);
  EXPECT_EXIT(xrealloc(small, SIZE_MAX / 2), testing::ExitedWithCode(1),
              "allocating 9223372036854775807 bytes");
  std::free(small);
  EXPECT_EXIT(xcalloc(SIZE_MAX / 16, 8), testing::ExitedWithCode(1),
              "allocating 9223372036854775800 bytes");
  // A product that does not fit is reported as the largest size, not wrapped.
  EXPECT_EXIT(xcalloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(1),
              "allocating 18446744073709551615 bytes");
}

TEST(XmallocDeath, ExitRunsHookThenEnds) {
  EXPECT_EXIT(
      {
        _xexit_cleanup = cleanup_hook;
        xexit(3);
      },
      testing::ExitedWithCode(3), "^cleanup ran\n$");
  EXPECT_EXIT(xexit(0), testing::ExitedWithCode(0), "^$");
}

// In-process callers get the status as an exception, after the hook, and
// the next call ends the process again once they are done.
TEST(XmallocDeath, ExitThrowsWhenAsked) {
  EXPECT_EXIT(
      {
        _xexit_cleanup = cleanup_hook;
        xexit_throws(true);
        try {
          xexit(4);
        } catch (const exit_request &e) {
          std::fprintf(stderr, "caught %d\n", e.status);
        }
        xexit_throws(false);
        _xexit_cleanup = nullptr;
        xexit(5);
      },
      testing::ExitedWithCode(5), "^cleanup ran\ncaught 4\n$");
}

}  // namespace
