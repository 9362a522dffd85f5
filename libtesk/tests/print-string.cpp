// printf into a new string, short and long.
#include "libtesk/print-string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

using namespace libtesk;

namespace {

// One call: the text produced and the count returned.
template <typename... Args> std::pair<std::string, int> print(const char *format, Args... args) {
  // Starting from null lets a call that stores no string show up as "<null>" in the comparison
  // below.
  char *s = nullptr;
  int n = print_to_new_string(&s, format, args...);
  // The text is copied before the free, so the pair handed back owns its own string.
  std::string text = s ? s : "<null>";
  std::free(s);
  return {text, n};
}

}  // namespace

TEST(PrintToNewString, FormatsAndReturnsTheLength) {
  struct Case {
    std::pair<std::string, int> got;
    std::string want;
  } cases[] = {
      {print("%s=%d", "abc", 7), "abc=7"},
      {print("%s", ""), ""},
      {print("%llx|%ld", 0xffffffffffffffffull, LONG_MIN),
       "ffffffffffffffff|" + std::to_string(LONG_MIN)},
      {print("%-6s|%5.2f", "ab", 3.14159), "ab    | 3.14"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.got.first, c.want);
    EXPECT_EQ(c.got.second, int(c.want.size()));
  }
}

TEST(PrintToNewString, LongResults) {
  std::string big(100000, 'x');
  char *s = nullptr;
  // The count takes in 100000 characters and two brackets, 100002, and leaves out the terminating
  // null.
  EXPECT_EQ(print_to_new_string(&s, "[%s]", big.c_str()), 100002);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), "[" + big + "]");
  std::free(s);
}

