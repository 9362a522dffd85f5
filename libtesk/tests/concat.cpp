// String joining into new and given buffers, and formatting into a new one.
#include "libtesk/concat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace libtesk;

// The empty list is a lone NULL, which the sentinel check cannot tell from a
// missing terminator.
#pragma clang diagnostic ignored "-Wsentinel"

namespace {

struct Freed {
  char *p;
  ~Freed() { std::free(p); }
};

TEST(Concat, JoinsListsInOrder) {
  Freed empty{concat(nullptr)};
  EXPECT_STREQ(empty.p, "");
  Freed one{concat("abc", nullptr)};
  EXPECT_STREQ(one.p, "abc");
  Freed many{concat("lib", "", "/", "crt0", ".o", nullptr)};
  EXPECT_STREQ(many.p, "lib/crt0.o");
  EXPECT_EQ(concat_length("lib", "", "/", "crt0", ".o", nullptr), 10u);
  EXPECT_EQ(concat_length(nullptr), 0u);
}

TEST(Concat, CopyVariantsWriteIntoCallerBuffers) {
  char buf[16];
  EXPECT_EQ(concat_copy(buf, "ab", "cd", nullptr), buf);
  EXPECT_STREQ(buf, "abcd");
  char other[16] = "junk";
  libtesk_concat_ptr = other;
  EXPECT_EQ(concat_copy2("x", "yz", nullptr), other);
  EXPECT_STREQ(other, "xyz");
  EXPECT_EQ(concat_copy(buf, nullptr), buf);
  EXPECT_STREQ(buf, "");
}

TEST(Concat, ReconcatMayReuseTheOldString) {
  char *s = concat("head", nullptr);
  s = reconcat(s, s, "-tail", nullptr);  // the old string is one of the members
  EXPECT_STREQ(s, "head-tail");
  s = reconcat(s, "new", nullptr);
  EXPECT_STREQ(s, "new");
  Freed fresh{reconcat(nullptr, "a", "b", nullptr)};
  EXPECT_STREQ(fresh.p, "ab");
  std::free(s);
}

int format(char **out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int format(char **out, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = libtesk::vasprintf(out, fmt, args);
  va_end(args);
  return n;
}

std::string reference(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string reference(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string s(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, fmt, args)), '\0');
  va_end(args);
  va_start(args, fmt);
  std::vsnprintf(s.data(), s.size() + 1, fmt, args);
  va_end(args);
  return s;
}

TEST(Vasprintf, ResultMatchesTheFormatting) {
  char *out;
  EXPECT_EQ(format(&out, "%s=%d", "abc", 7), 5);
  EXPECT_STREQ(out, "abc=7");
  std::free(out);
  EXPECT_EQ(format(&out, "%s", ""), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "");
  std::free(out);
}

// Arguments wider than four bytes, and output far longer than any guess made
// from the format: the buffer must still be exactly large enough.
TEST(Vasprintf, WideArgumentsAndLongOutputFit) {
  std::string long_text(20000, 'q');
  int x;
  char *out;
  int n = format(&out, "%ld %p %llx %s|%zu", LONG_MIN, static_cast<void *>(&x), ~0ull,
                 long_text.c_str(), SIZE_MAX);
  std::string want = reference("%ld %p %llx %s|%zu", LONG_MIN, static_cast<void *>(&x), ~0ull,
                               long_text.c_str(), SIZE_MAX);
  EXPECT_EQ(n, static_cast<int>(want.size()));
  EXPECT_EQ(out, want);
  std::free(out);
  n = format(&out, "%.400f|%*d|%-*.*s|", 1e300, 300, 5, 40, 3, "abcdef");
  want = reference("%.400f|%*d|%-*.*s|", 1e300, 300, 5, 40, 3, "abcdef");
  EXPECT_EQ(n, static_cast<int>(want.size()));
  EXPECT_EQ(out, want);
  std::free(out);
}

}  // namespace
