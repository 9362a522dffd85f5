// Links one after another in one process, as the fuzz target runs them:
// whatever the first link read and however it ended, the next gives the
// output a link in a process of its own gives (and nothing is left
// allocated at the end, which the leak checker sees).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelm/builds.h"
#include "kelm/kelm.h"
#include "kelm/settings.h"
#include "kelm/tests/support/support.h"
#include "libtesk/xmalloc.h"

namespace {

using kelm_test::Workdir;

void link_in_process(const std::vector<std::string> &options) {
  std::vector<std::string> args = {"kelm"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  libtesk::xexit_throws(true);
  try {
    kelm_main(static_cast<int>(args.size()), argv.data(), &mips_kelm_build);
  } catch (const libtesk::exit_request &) {
  }
  link_reset(&mips_kelm_build, mips_kelm_build.default_emulation);
  libtesk::xexit_throws(false);
}

// Two objects, each with a section no script names (placed as an orphan
// after .text or .data), and commons.
const char *const main_source =
    "int shared_counter;\n"
    "__attribute__((section(\".orphan_data\"))) int in_orphan = 5;\n"
    "extern int helper(int);\n"
    "int main(void) { return helper(in_orphan) + shared_counter; }\n";
const char *const helper_source =
    "__attribute__((section(\".orphan_text\"))) int helper(int n) { return n * 3; }\n"
    "int table[4] = {1, 2, 3, 4};\n";

struct first_link {
  const char *what;
  // Before the inputs; "@lib" is the archive of both, "@undefined" an
  // object calling a function no input defines.
  std::vector<std::string> options;
};

void PrintTo(const first_link &f, std::ostream *os) { *os << f.what; }

class InProcessLinks : public ::testing::TestWithParam<first_link> {};

TEST_P(InProcessLinks, NextLinkGivesTheOutputOfAFreshProcess) {
  Workdir dir;
  const std::string a = dir.compile("a", main_source), b = dir.compile("b", helper_source);
  const std::string lib = dir.archive("libab.a", {a, b});
  const std::string undefined = dir.compile("u", "extern int nowhere(void);\nint call(void) { return nowhere(); }\n");
  const std::string fresh = dir.file("fresh"), again = dir.file("again");
  tesk_testing::RunResult r = kelm_test::link(dir, {"-e", "main", "-o", fresh, a, b});
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> first = GetParam().options;
  for (std::string &o : first) {
    if (o == "@lib") o = lib;
    if (o == "@undefined") o = undefined;
  }
  first.insert(first.end(), {"-o", dir.file("first")});
  if (std::find(first.begin(), first.end(), lib) == first.end()) first.insert(first.end(), {a, b});
  link_in_process(first);

  link_in_process({"-e", "main", "-o", again, a, b});
  ASSERT_TRUE(kelm_test::file_exists(again)) << GetParam().what;
  EXPECT_EQ(tesk_testing::read_file(again), tesk_testing::read_file(fresh)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    FirstLinks, InProcessLinks,
    ::testing::Values(
        // The same count of input sections: an index of the last link's sections would pass for this one's.
        first_link{"the same link", {"-e", "main"}},
        first_link{"a relocatable link", {"-r"}},
        first_link{"a link with garbage collection from an archive", {"--gc-sections", "-e", "main", "-u", "main", "@lib"}},
        first_link{"a link that fails on an undefined symbol", {"--no-undefined", "-e", "main", "-u", "missing", "@lib"}},
        // The message names the place of the reference, from the input's symbols.
        first_link{"a link that fails on an undefined reference", {"-e", "main", "@undefined"}},
        // Fatal while the options are read.
        first_link{"an unknown option", {"--no-such-option"}},
        first_link{"an input that is no object", {"-e", "main", "/dev/null"}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
