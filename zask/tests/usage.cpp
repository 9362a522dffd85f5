// The assemblers' usage texts list the options they take beyond the
// common table: -v (and --verbose) in both, -mdebug and -no-mdebug in the
// MIPS one.
#include "zask/tests/core-support.h"

namespace core_test {
namespace {

TEST(Usage, HelpListsTheVersionAndEcoffOptions) {
  const std::string verbose = "\n  -v,--verbose            print assembler version number and go on\n";
  const std::string mdebug =
      "\n-mdebug\t\t\tgenerate ECOFF debugging information (.mdebug)\n"
      "-no-mdebug\t\tdo not generate ECOFF debugging information (default)\n";
  for (const char *name : {"mips-as", "v850-as"}) {
    RunResult r = run(Assembler{name}.path(), {"--help"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_NE(r.out.find(verbose), std::string::npos) << name << "\n" << r.out;
    EXPECT_EQ(r.out.find(mdebug) != std::string::npos, std::string(name) == "mips-as") << name << "\n" << r.out;
  }
}

}  // namespace
}  // namespace core_test
