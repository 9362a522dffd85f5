// The installation directory relative to where the program runs, and the
// exit hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kelm/tests/support/support.h"
#include "libtesk/xmalloc.h"

namespace {

std::string prefix(const char *program, const char *bin, const char *target) {
  char *p = relative_install_prefix(program, bin, target);
  std::string s = p != nullptr ? p : "(none)";
  std::free(p);
  return s;
}

TEST(RelativePrefix, MovedInstallations) {
  struct Case {
    const char *program, *bin, *target, *expected;
  } cases[] = {
      // Run from the installed place: nothing to relocate.
      {"/usr/local/bin/mips-kelm", "/usr/local/bin", "/usr/local/mipsel-nec-elf/lib", "(none)"},
      // A copy of the installation under another root climbs out of bin.
      {"/opt/new/bin/mips-kelm", "/usr/local/bin", "/usr/local/mipsel-nec-elf/lib", "/opt/new/bin/../mipsel-nec-elf/lib"},
      {"/a/b/c/d/mips-kelm", "/usr/local/bin", "/usr/local/mipsel-nec-elf/lib", "/a/b/c/d/../mipsel-nec-elf/lib"},
      // Separators run together count as one, and a backslash is one too.
      {"/opt//new/bin/mips-kelm", "/usr/local/bin/", "/usr/local/share", "/opt//new/bin/../share"},
      // Only the root is shared: climb to it.
      {"/opt/bin/mips-kelm", "/usr/bin", "/var/lib", "/opt/bin/../../var/lib"},
      // Nothing shared at all.
      {"/opt/bin/mips-kelm", "usr/bin", "var/lib", "(none)"},
  };
  for (const Case &c : cases) EXPECT_EQ(prefix(c.program, c.bin, c.target), c.expected) << c.program;
  EXPECT_EQ(prefix(nullptr, "/usr/bin", "/usr/lib"), "(none)");
}


template <int N>
void hook() {
  std::fprintf(stderr, "h%d ", N);
}

TEST(ExitHooksDeathTest, RunNewestFirstAcrossBlocks) {
  EXPECT_EXIT(
      {
        exit_hook_register(hook<1>);
        exit_hook_register(hook<2>);
        // Thirty-one more fill the first block of 32 and need a second.
        for (int i = 0; i < 30; ++i) exit_hook_register(hook<0>);
        exit_hook_register(hook<32>);
        exit_hook_register(hook<33>);
        libtesk::xexit(3);
      },
      ::testing::ExitedWithCode(3), "^h33 h32 (h0 ){30}h2 h1 $");
}

}  // namespace
