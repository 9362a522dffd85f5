// Every program's version banner carries the tool set's one version and
// copyright line.
#include <gtest/gtest.h>

#include <string>

#include "libtesk/version.h"
#include "testing/run.h"

TEST(Banners, EveryProgramPrintsTheOneVersion) {
  struct Case {
    const char *program, *first_line;
  };
  const Case cases[] = {
      {"mips-as", "Zunt assembler " TESK_VERSION},   {"v850-as", "Zunt assembler " TESK_VERSION},
      {"mips-kelm", "Zunt kelm version " TESK_VERSION}, {"v850-kelm", "Zunt kelm version " TESK_VERSION},
      {"mips-pervis", "Zunt pervis " TESK_VERSION},  {"mips-kasten", "Zunt kasten " TESK_VERSION},
      {"m68k-brix", "Zunt brix " TESK_VERSION},      {"m68k-drux", "m68k-drux (DRUX) " TESK_VERSION},
  };
  for (const Case &c : cases) {
    auto r = tesk_testing::run(c.program, {"--version"});
    EXPECT_EQ(r.status, 0) << c.program;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line) << c.program;
    EXPECT_NE(r.out.find(TESK_COPYRIGHT), std::string::npos) << c.program << ": " << r.out;
  }
}
