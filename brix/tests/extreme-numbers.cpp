// Commands given numbers at the ends of their range: line numbers, history
// positions, thread numbers, constants that do not fit and an input radix
// as large as the setting takes.  Each gets an answer or a message; none
// overflows (the sanitizer build stops on that) or answers with a value
// that wrapped round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/run.h"

namespace {

using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

struct Case {
  std::vector<std::string> lines;  // one command file each, so that an error ends only its own
  std::string out;
  std::string err;
};

class ExtremeNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string source;
    for (int i = 1; i <= 30; i++)
      source += i == 1 ? "int main(void) {\n" : i == 30 ? "}\n" : "  /* line " + std::to_string(i) + " */\n";
    dir.write("prog.c", source);
    RunResult built = tesk_testing::run(
        "/usr/bin/env", {"clang", "--target=m68k-elf", "-gdwarf-2", "-fno-asynchronous-unwind-tables",
                         "-c", dir.file("prog.c"), "-o", dir.file("prog.o")});
    ASSERT_EQ(built.status, 0) << built.err;
  }
  RunResult brix(const std::vector<std::string> &lines) {
    std::vector<std::string> args = {"--batch", "--nx", "-q"};
    for (std::size_t i = 0; i < lines.size(); i++)
      args.push_back("--command=" + dir.write("c" + std::to_string(i), lines[i] + "\n"));
    args.push_back(dir.file("prog.o"));
    tesk_testing::RunOptions options;
    options.cwd = dir.path();
    return tesk_testing::run("m68k-brix", args, options);
  }
  ScratchDir dir;
};

std::string listing(int first, int last) {
  std::string text;
  for (int i = first; i <= last; i++)
    text += std::to_string(i) + "\t" +
            (i == 1 ? std::string("int main(void) {") : "  /* line " + std::to_string(i) + " */") + "\n";
  return text;
}

TEST_F(ExtremeNumbers, AnswersWithinRange) {
  const std::string two_values = "$1 = 1\n$2 = 2\n";  // the first listing; the rest list none
  const std::string after_twenty = listing(15, 24) + listing(1, 10);
  const Case cases[] = {
      {{"list 1,1", "list -2147483648"}, listing(1, 1) + listing(1, 10), ""},
      {{"list 20", "list -2147483648"}, after_twenty, ""},
      {{"list 20", "list -99999999999999999999999"}, after_twenty, ""},
      {{"print 1", "print 2", "show values -2147483648", "show values 0x80000000",
        "show values 2147483647", "show values 99999999999"},
       two_values, ""},
      {{"show commands 0x80000000", "show commands -2147483648", "show commands 2147483647"}, "", ""},
      {{"thread apply 99999999999999999999 print 1", "thread apply 1-99999999999999999999 print 1"},
       "", "warning: Unknown thread 9223372036854775807.\nwarning: Unknown thread 1.\n"},
  };
  for (const Case &c : cases) {
    RunResult r = brix(c.lines);
    EXPECT_EQ(r.status, 0) << c.lines.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.lines.back();
    EXPECT_EQ(r.err, c.err) << c.lines.back();
  }
}

// Constants that do not fit in 64 bits are refused, in every radix: digits
// of a large input radix used to wrap the value round, and one digit too
// many wrapped it to a small number.  The radix's letters as digits no
// longer overflow the lexers' comparison either.
TEST_F(ExtremeNumbers, ConstantsThatDoNotFit) {
  const char *too_large = "Numeric constant too large.\n";
  const Case cases[] = {
      {{"print 18446744073709551616"}, "", too_large},
      {{"print 0x10000000000000000"}, "", too_large},
      {{"print 18446744073709551615"}, "$1 = 18446744073709551615\n", ""},
      {{"set language pascal\nprint 18446744073709551616"}, "", too_large},
      {{"set input-radix 2147483647\nprint 10\nprint abc"}, "$1 = 2147483647\n", too_large},
      {{"set input-radix 2147483647\nprint 1000000"}, "", too_large},
      {{"set language pascal\nset input-radix 2147483647\nprint zz"}, "", "No symbol \"zz\" in current context.\n"},
      // Fortran's integer constants keep their low 32 bits.
      {{"set language fortran\nset input-radix 2147483647\nprint zz"}, "$1 = 2147483648\n", ""},
      {{"set language modula-2\nset check range on\nprint -9223372036854775808"}, "$1 = 0\n", ""},
  };
  for (const Case &c : cases) {
    RunResult r = brix(c.lines);
    EXPECT_EQ(r.out, c.out) << c.lines.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.lines.back() << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.lines.back() << "\n" << r.err;
  }
}

}  // namespace
