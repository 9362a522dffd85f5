// Wildcard matching: a table of patterns and names under each flag, and
// truncated and random patterns kept within bounds.
#include "libtesk/fnmatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace libtesk;

// One row of the table. The pattern and string go to fnmatch as they stand, with flags as its
// third argument.
struct Case {
  const char *pattern, *string;
  int flags;
  // The Table test turns this into the exact return value it expects: 0 for true and 1 for false,
  // so any other nonzero result fails the row as well.
  bool match;
};

// The strings are C++ literals, so a doubled backslash is one backslash in the pattern. "a*\\*"
// reaches fnmatch as a, star, backslash, star, and needs a real '*' at the end of the string:
// "abc*" matches and "abc" does not.
const Case cases[] = {
    // Target-name patterns.
    {"mips*-*-elf*", "mipsel-nec-elf", 0, true},
    {"mips*-*-elf*", "mips64el-unknown-elf", 0, true},
    {"mips*-*-elf*", "v850-nec-elf", 0, false},
    {"v850*-*-*", "v850e-nec-elf", 0, true},
    // Stars.
    {"a*b", "ab", 0, true},
    {"a*b", "axb", 0, true},
    {"a*b", "axxb", 0, true},
    {"a*b", "axxc", 0, false},
    {"a**b", "ab", 0, true},
    {"a**b", "axb", 0, true},
    {"a*?*b", "ab", 0, false},
    {"a*?*b", "axb", 0, true},
    {"a?*b", "axyb", 0, true},
    {"*", "", 0, true},
    {"*x", "x", 0, true},
    {"*?", "", 0, false},
    {"a*[bc]d", "axxcd", 0, true},
    {"a*\\*", "abc*", 0, true},
    {"a*\\*", "abc", 0, false},
    // Empty pattern and plain characters.
    {"", "", 0, true},
    {"", "a", 0, false},
    {"abc", "abc", 0, true},
    {"abc", "abcd", 0, false},
    {"abcd", "abc", 0, false},
    // With no flags '*' and '?' cross '/' and match a leading '.'.
    {"*", "dir/.file", 0, true},
    {"?a", ".a", 0, true},
    {"a?b", "a/b", 0, true},
    {"[/]", "/", 0, true},
    // Brackets.
    {"[!a-c]x", "dx", 0, true},
    {"[!a-c]x", "bx", 0, false},
    {"[^a-c]x", "ax", 0, false},
    {"[]]x", "]x", 0, true},
    {"[!]]x", "]x", 0, false},
    {"[!]]x", "ax", 0, true},
    {"[a-]", "-", 0, true},
    {"[a-]", "a", 0, true},
    {"[a-]", "b", 0, false},
    {"[abc", "a", 0, false},
    {"[abc", "z", 0, false},
    {"[", "[", 0, false},
    {"[a-c", "b", 0, false},
    {"[a-", "a", 0, false},
    {"[\\]]", "]", 0, true},
    {"[\\", "\\", 0, false},
    {"[x\\", "x", 0, false},
    {"[]", "]", 0, false},
    {"[z-a]", "m", 0, false},
    {"x[0-9][0-9]", "x42", 0, true},
    {"x[0-9][0-9]", "x4a", 0, false},
    // Escapes, and FNM_NOESCAPE.
    {"\\*", "*", 0, true},
    {"\\*", "x", 0, false},
    {"\\a", "a", 0, true},
    {"a\\", "a\\", 0, false},  // a lone trailing '\' escapes nothing
    {"a\\", "a", 0, false},
    {"\\*", "\\x", FNM_NOESCAPE, true},
    {"\\*", "x", FNM_NOESCAPE, false},
    {"\\?", "\\x", FNM_NOESCAPE, true},
    {"a\\", "a\\", FNM_NOESCAPE, true},
    {"[\\]]", "\\]", FNM_NOESCAPE, true},
    // FNM_PATHNAME.
    {"a?b", "a/b", FNM_PATHNAME, false},
    {"a[/]b", "a/b", FNM_PATHNAME, false},
    {"a[!x]b", "a/b", FNM_PATHNAME, false},
    {"a/b", "a/b", FNM_PATHNAME, true},
    {"*/b", "a/b", FNM_PATHNAME, true},
    {"a*?b", "a/b", FNM_PATHNAME, false},
    {"a*/b", "a/b", FNM_PATHNAME, true},
    {"a**/b", "a/b", FNM_PATHNAME, false},  // the absorbed second '*' meets the '/'
    {"a*b", "a/xb", FNM_PATHNAME, true},    // the scan after a '*' may cross '/'
    {"a*", "a/b", FNM_PATHNAME, true},  // a final '*' is not checked for '/'
    // FNM_PERIOD, alone and with FNM_PATHNAME.
    {"*", ".profile", FNM_PERIOD, false},
    {"?profile", ".profile", FNM_PERIOD, false},
    {"[.]profile", ".profile", FNM_PERIOD, false},
    {".*", ".profile", FNM_PERIOD, true},
    {"a*", "a.b", FNM_PERIOD, true},
    {"d/*", "d/.x", FNM_PERIOD, true},
    {"d/*", "d/.x", FNM_PERIOD | FNM_PATHNAME, false},
    {"d/?x", "d/.x", FNM_PERIOD | FNM_PATHNAME, false},
    {"d/.*", "d/.x", FNM_PERIOD | FNM_PATHNAME, true},
    // FNM_DIR_PREFIX.
    {"usr", "usr/lib", FNM_DIR_PREFIX, true},
    {"usr", "usr/lib", 0, false},
    {"us", "usr/lib", FNM_DIR_PREFIX, false},
    {"u?r", "usr/", FNM_DIR_PREFIX, true},
    {"usr", "usr", FNM_DIR_PREFIX, true},
    // FNM_IGNORE_CASE.
    {"MIPS*", "mipsel-nec-elf", FNM_IGNORE_CASE, true},
    {"mips*", "MIPSEL", FNM_IGNORE_CASE, true},
    {"mips*", "MIPSEL", 0, false},
    {"[A-C]x", "bX", FNM_IGNORE_CASE, true},
    {"[a-c]x", "BX", FNM_IGNORE_CASE, true},
    {"*L-NEC", "mipsel-nec", FNM_IGNORE_CASE, true},
    {"\\M", "m", FNM_IGNORE_CASE, true},
    {"\xc4", "\xe4", FNM_IGNORE_CASE, false},  // ASCII letters only
};

TEST(Fnmatch, Table) {
  // EXPECT rather than ASSERT lets the remaining rows run after a failure. The rows share one
  // source line, so the message has to carry the pattern, string and flags to tell them apart.
  for (const auto &c : cases)
    EXPECT_EQ(fnmatch(c.pattern, c.string, c.flags), c.match ? 0 : 1)
        << "pattern \"" << c.pattern << "\" string \"" << c.string << "\" flags " << c.flags;
}

// The values are separate single bits, which lets callers OR them together. Their sum is 31, and
// the flag loop in the next test depends on that.
TEST(Fnmatch, FlagValues) {
  EXPECT_EQ(FNM_PATHNAME, 1);
  EXPECT_EQ(FNM_NOESCAPE, 2);
  EXPECT_EQ(FNM_PERIOD, 4);
  EXPECT_EQ(FNM_DIR_PREFIX, 8);
  EXPECT_EQ(FNM_IGNORE_CASE, 16);
}

// Patterns cut short anywhere, with every flag combination, must end
// cleanly: the sanitizers catch any read past either string.
TEST(Fnmatch, TruncatedAndRandomPatternsStayInBounds) {
  // Cutting this at each length leaves brackets, ranges and escapes open in turn: the first 4
  // characters are "[!a-", and the fifth adds a backslash with nothing after it.
  const std::string full = "[!a-\\]]*?\\[x[^]-]*[a-";
  // A fixed seed repeats the same patterns on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  // Mostly characters with a meaning in patterns, so that short random strings often form brackets
  // and escapes. The draws below use sizeof less one to leave out the terminating NUL, which would
  // cut a string short.
  const char alphabet[] = "ab/.*?[]!^-\\";
  // Counts through all combinations of the five flag bits, 0 to 31. A sixth flag would need a
  // limit of 64.
  for (int flags = 0; flags < 32; ++flags) {
    for (std::size_t len = 0; len <= full.size(); ++len)
      for (const char *s : {"", "a", "]x/", "a]-b", ".\\["}) {
        // The temporary string lives until the call returns, so its c_str() stays valid
        // throughout.
        int r = fnmatch(full.substr(0, len).c_str(), s, flags);
        // The right answer for a cut pattern is not worked out here; the result must only be one
        // of the two legal values.
        EXPECT_TRUE(r == 0 || r == 1);
      }
    for (int i = 0; i < 300; ++i) {
      std::string p, s;
      // The length is drawn once, when the loop starts: 0 to 9 characters for the pattern, and 0
      // to 7 for the string below. Empty ones are therefore tried too.
      for (int k = int(rng() % 10); k > 0; --k)
        p.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
      for (int k = int(rng() % 8); k > 0; --k)
        s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
      int r = fnmatch(p.c_str(), s.c_str(), flags);
      ASSERT_TRUE(r == 0 || r == 1) << p << " " << s;
    }
  }
}

}  // namespace
