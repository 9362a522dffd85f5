// Every program's version banner carries the tool set's one version and
// copyright line, and its help text the one place for bug reports.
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

// Every help text that asks for bug reports points to the README's section
// on them, which is there; none names an address nobody can use.
TEST(Banners, HelpTextsSendBugReportsToTheReadme) {
  const std::string readme = tesk_testing::read_file(TESK_SOURCE_DIR "/README.md");
  EXPECT_NE(readme.find("\n## Reporting bugs\n"), std::string::npos);
  for (const char *program : {"mips-as", "v850-as", "mips-kelm", "v850-kelm", "m32r-kelm", "xstormy16-kelm",
                              "mips-pervis", "v850-pervis", "mips-tansel", "v850-tansel", "mips-quilp", "mips-size",
                              "mips-strings", "mips-wendle", "mips-kasten", "mips-tolby", "m68k-brix", "m68k-drux",
                              "v850-drux", "v850-prexa"}) {
    auto r = tesk_testing::run(program, {"--help"});
    const std::string text = r.out + r.err;
    EXPECT_EQ(text.find(".invalid"), std::string::npos) << program << ": " << text;
    EXPECT_NE(text.find("the section \"Reporting bugs\" of tesk's README.md"), std::string::npos)
        << program << ": " << text;
  }
}
