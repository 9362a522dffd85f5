// An input's format named on the command line: a file of that format found
// damaged is reported once, as when the tools recognise it themselves, not
// again by the search through every format that follows.
#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(NamedFormats, ABadSRecordChecksumIsReportedOnce) {
  ScratchDir dir;
  const std::string file =
      dir.write("bad.srec", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2B\nS9030000FC\n");
  const std::string message = ": " + file + ":2: bad checksum in S-record file (expected 42, found 43)\n";
  struct Case {
    const char *program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"mips-pervis", {"-s"}},
      {"mips-pervis", {"-b", "srec", "-s"}},
      {"mips-pervis", {"--target=srec", "-s"}},
      {"v850-pervis", {"-b", "srec", "-s"}},
      {"mips-tansel", {"-I", "srec"}},
      {"mips-tansel", {"--target=srec"}},
      {"v850-tansel", {"-I", "srec"}},
      {"v850-tansel", {"--input-target=srec"}},
      {"v850-tansel", {"--target=srec"}},
      {"mips-quilp", {"--target=srec"}},
      {"mips-size", {"--target=srec"}},
      {"mips-strings", {"--target=srec"}},
      {"mips-wendle", {"-b", "srec", "-e"}},
      {"mips-wendle", {"--target=srec", "-e"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(file);
    RunOptions opts;
    opts.cwd = dir.path();
    RunResult r = tesk_testing::run(tesk_testing::bin(c.program), args, opts);
    std::string what = c.program;
    for (const std::string &a : c.args) what += " " + a;
    EXPECT_TRUE(ended_cleanly(r)) << what;
    EXPECT_EQ(count_of(r.err, tesk_testing::bin(c.program) + message), 1u) << what << "\n" << r.err;
  }
}

}  // namespace
}  // namespace tools_test
