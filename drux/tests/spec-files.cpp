// Spec files, the built-in specs and the compiler table.
#include <gtest/gtest.h>

#include <fstream>

#include "drux/tests/harness.h"

using drux_test::TestDriver;

namespace {

// Binary mode keeps carriage returns and newlines exactly as given, which the tests of line ends
// and offsets need.
std::string write_spec(const std::string &name, const std::string &text) {
  std::string path = drux_test::test_tmpdir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string value(TestDriver &t, const char *name) {
  drux::spec_entry *s = t.d.spec_lookup(name);
  return s ? s->value : "<none>";
}

}  // namespace

TEST(DruxSpecFiles, EntriesReplaceAppendAndAddRows) {
  // A blank line ends an entry. A leading "+" appends to the old value, and a final backslash
  // joins two lines. The text from "#" is dropped but the blank before it stays, hence "second "
  // in the expected value.
  std::string f = write_spec("basic.specs",
                             "# a comment line\n"
                             "*asm:\n+ -mextra\n\n"
                             "*mine :\nfirst line \\\nsecond # dropped\nthird\n\n"
                             "*empty:\n\n\n"
                             ".zz:\n@c\n\n"
                             "*link_command:\nlinkit %o\n");
  TestDriver t;
  ASSERT_EQ(t.start({"-specs=" + f}), -1);
  EXPECT_EQ(value(t, "asm"), "--traditional-format " + std::string(drux::m68k_target.asm_spec) + " -mextra");
  EXPECT_EQ(value(t, "mine"), "first line second \nthird");
  EXPECT_EQ(value(t, "empty"), "");
  EXPECT_EQ(t.d.link_command_spec, "linkit %o");
  // New specs go to the front of the list.
  EXPECT_EQ(t.d.specs.at(0)->name, "empty");
  EXPECT_EQ(t.d.specs.at(1)->name, "mine");
  // The new suffix is C, found before the built-in rows.
  const drux::compiler_record *cp = t.d.compiler_lookup_by_suffix("f.zz", 4, nullptr);
  // The .zz row only refers to "@c", so the lookup follows it and returns the "@c" row itself.
  ASSERT_NE(cp, nullptr);
  EXPECT_EQ(cp->suffix, "@c");
}

TEST(DruxSpecFiles, CarriageReturnsReadAsNewlines) {
  // A "\r\n" pair and a lone "\r" each count as one newline. If the pair counted as two, a blank
  // line would follow "*one:" in place of its value.
  std::string f = write_spec("crlf.specs", "*one:\r\nvalue1\r\n\r\n*two:\rvalue2\r\r*three:\rend\r");
  TestDriver t;
  ASSERT_EQ(t.start({"-specs=" + f}), -1);
  EXPECT_EQ(value(t, "one"), "value1");
  EXPECT_EQ(value(t, "two"), "value2");
  EXPECT_EQ(value(t, "three"), "end");
}

TEST(DruxSpecFiles, IncludeRenameAndNesting) {
  write_spec("inner.specs", "*inner:\nfrom inner\n");
  // The name in angle brackets is found through the -B directory given below. %include_noerr
  // passes over a file that does not exist.
  std::string f = write_spec("outer.specs",
                             "%include <inner.specs>\n"
                             "%include_noerr <missing.specs>\n"
                             "%rename inner renamed\n"
                             "%rename lib lib\n");
  TestDriver t;
  ASSERT_EQ(t.start({"-B" + drux_test::test_tmpdir(), "-specs=" + f}), -1);
  EXPECT_EQ(value(t, "renamed"), "from inner");
  // Renaming moves the value and leaves the old name behind with an empty one. Renaming lib to
  // itself must therefore not clear it.
  EXPECT_EQ(value(t, "inner"), "");
  EXPECT_EQ(value(t, "lib"), "-lc");

  // A file that includes itself stops with a clear error.
  std::string self = write_spec("self.specs", "%include <self.specs>\n");
  TestDriver t2;
  EXPECT_EQ(t2.start({"-B" + drux_test::test_tmpdir(), "-specs=" + self}), 1);
  EXPECT_NE(t2.err.text().find("m68k-drux: specs %include nesting deeper than 32 levels in "),
            std::string::npos);
}

TEST(DruxSpecFiles, SyntaxErrorsAreFatalWithTheOffset) {
  // Offsets count characters from the start of the text. In the first case "*a:\nx\n" is 6 long,
  // and one blank line too many follows it; "%include " is 9 long, where "<" should stand.
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"*a:\nx\n\n\n*b:\ny\n", "specs file malformed after 6 characters"},
      {"no colon here\n", "specs file malformed after 13 characters"},
      {"*a:\nx", "specs file malformed after 4 characters"},
      {"%include inner.specs\n", "specs %include syntax malformed after 9 characters"},
      {"%rename a\n", "specs %rename syntax malformed after 9 characters"},
      {"%rename nosuch other\n", "specs nosuch spec was not found to be renamed"},
      {"%frobnicate x\n", "specs unknown % command after 0 characters"},
  };
  for (const Case &c : cases) {
    std::string f = write_spec("bad.specs", c.text);
    TestDriver t;
    EXPECT_EQ(t.start({"-specs=" + f}), 1) << c.text;
    EXPECT_EQ(t.err.text(), std::string("m68k-drux: ") + c.message + "\n") << c.text;
  }
  TestDriver t;
  EXPECT_EQ(t.start({"-specs=/nonexistent/x.specs"}), 1);
  EXPECT_EQ(t.err.text(), "m68k-drux: /nonexistent/x.specs: No such file or directory\n");
}

TEST(DruxSpecFiles, CompilerLookup) {
  TestDriver t;
  ASSERT_EQ(t.start({}), -1);
  struct Case {
    const char *name;
    const char *language;
    const char *suffix;  // of the row found, nullptr for none
  } cases[] = {
      {"a.c", nullptr, "@c"},
      {"a.C", nullptr, ".C"},
      {"A.CC", nullptr, ".cc"},
      {"a.H", nullptr, "@c-header"},
      {"a.S", nullptr, "@assembler-with-prexa"},
      {"a.s", nullptr, "@assembler"},
      {"a.i", nullptr, "@prexa-output"},
      {"-", nullptr, "-"},
      {"a.o", nullptr, nullptr},
      {"c", nullptr, nullptr},
      {"x.o", "c", "@c"},
      {"x.c", "*", nullptr},
      {"x.c", "klingon", nullptr},
  };
  // A given language overrides the suffix, so "x.o" with "c" finds the C row. The name "c" has no
  // dot and so no suffix to match.
  for (const Case &c : cases) {
    const drux::compiler_record *cp = t.d.compiler_lookup_by_suffix(c.name, strlen(c.name), c.language);
    EXPECT_EQ(cp ? cp->suffix : std::string("<none>"), c.suffix ? c.suffix : "<none>") << c.name;
  }
  // Only the unknown language is reported; the other lookups that find nothing stay silent.
  EXPECT_EQ(t.err.text(), "m68k-drux: language klingon not recognized\n");
}

TEST(DruxSpecFiles, DumpSpecsListsEverySpecInOrder) {
  TestDriver t;
  EXPECT_EQ(t.start({"-dumpspecs"}), 0);
  std::string out = t.out.text();
  std::vector<std::string> names;
  // The name starts two characters past p, after the newline and the star. "*asm" opens the output
  // with no newline before it, so this search misses it and the next check covers it.
  for (size_t p = 0; (p = out.find("\n*", p)) != std::string::npos; ++p)
    names.push_back(out.substr(p + 2, out.find(':', p) - p - 2));
  ASSERT_EQ(out.compare(0, 6, "*asm:\n"), 0);
  EXPECT_EQ(names.size(), 33u + 4u);  // after "asm": 32 built-in, 4 extra, link_command
  // With "asm" left out, indexes 0 to 31 are the built-in specs, 32 to 35 the extra ones and 36 is
  // link_command.
  EXPECT_EQ(names.at(31), "md_startfile_prefix_1");
  EXPECT_EQ(names.at(32), "prexa_cpu_default");
  EXPECT_EQ(names.back(), "link_command");
  EXPECT_NE(out.find("*asm:\n--traditional-format %{m68851}"), std::string::npos);
  EXPECT_NE(out.find("*linker:\ngarnel2\n\n"), std::string::npos);
  EXPECT_NE(out.find("*multilib_defaults:\nm68020 m68881\n\n"), std::string::npos);
  EXPECT_NE(out.find("*version:\n1.0\n\n"), std::string::npos);
}
