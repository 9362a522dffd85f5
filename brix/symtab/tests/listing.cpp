// Source listing end to end: m68k-brix run on a clang-built m68k object
// with "list", "info line", "info source", the source path and the searches,
// compared with the expected text.
#include <gtest/gtest.h>

#include <string>

#include "brix/readers/tests/fixture.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunResult;
using tesk_testing::same_text;
using tesk_testing::ScratchDir;

// Runs the debugger as a separate process on a compiled object, feeding it a command script and
// comparing what it prints. One Session is shared by the tests, so the object is compiled once,
// yet every run starts a new process and no listing position or setting carries over. Commands
// within one script do build on each other, so their order is part of each expected text.
struct Session {
  ScratchDir dir;
  // Initialised from dir, so dir must stay declared above it: members are built in declaration
  // order.
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);

  RunResult run(const std::string &script, const std::string &file = "") {
    tesk_testing::RunOptions opts;
    // A terminal size or history file inherited from the caller's environment could change the
    // output, so these are removed.
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    opts.cwd = dir.path();
    std::vector<std::string> args = {"-batch", "-nx", "-x", dir.write("script", script)};
    // The program file goes last, after the options. An empty name stands for the compiled object;
    // a test passes another path to run without symbols.
    args.push_back(file.empty() ? object : file);
    return tesk_testing::run("m68k-brix", args, opts);
  }
};

Session &session() {
  static Session s;
  return s;
}

TEST(Listing, ListsAroundFunctionsLinesAndRanges) {
  RunResult r = session().run("list main\nlist\nlist -\nlist prog.c:16,18\nlist ,3\nlist 27,\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_text(
      "17\tint add(int a, int b) {\n18\t  int sum = a + b;\n19\t  return sum;\n20\t}\n21\t\n"
      "22\tint main(void) {\n23\t  int i, total = 0;\n24\t  fp = square;\n"
      "25\t  for (i = 0; i < 8; i++)\n26\t    total = add(total, table[i]);\n"
      "27\t  counter = total;\n28\t  return fp(counter) + DEFVAL;\n29\t}\n"
      "17\tint add(int a, int b) {\n18\t  int sum = a + b;\n19\t  return sum;\n20\t}\n21\t\n"
      "22\tint main(void) {\n23\t  int i, total = 0;\n24\t  fp = square;\n"
      "25\t  for (i = 0; i < 8; i++)\n26\t    total = add(total, table[i]);\n"
      "16\t\n17\tint add(int a, int b) {\n18\t  int sum = a + b;\n"
      "1\t#include \"defs.h\"\n2\tstruct point { int x; int y; };\n3\tenum color { RED, GREEN = 5, BLUE };\n"
      "27\t  counter = total;\n28\t  return fp(counter) + DEFVAL;\n29\t}\n",
      r.out));
}

// A listsize of 0 is no limit: a listing runs to the end of the file.
TEST(Listing, ListsizeZeroListsTheWholeFile) {
  RunResult r = session().run("set listsize 0\nlist add\nlist 27,\nlist\n");
  EXPECT_NE(r.err.find("Line number 30 out of range; prog.c has 29 lines.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.substr(0, 22), "1\t#include \"defs.h\"\n2\t");
  EXPECT_NE(r.out.find("29\t}\n27\t  counter = total;\n28\t  return fp(counter) + DEFVAL;\n29\t}\n"),
            std::string::npos)
      << r.out;
}

TEST(Listing, InfoLineGivesTheCodeOfALine) {
  RunResult r = session().run("info line main\ninfo line prog.c:18\ninfo line prog.c:24\ninfo line prog.c:1\n"
                              "info line *0x30\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_text(
      "Line 22 of \"prog.c\" starts at address 0x2e <main> and ends at 0x40 <main+18>.\n"
      "Line 18 of \"prog.c\" starts at address 0x12 <add+18> and ends at 0x16 <add+22>.\n"
      "Line 24 of \"prog.c\" starts at address 0x48 <main+26> and ends at 0x52 <main+36>.\n"
      "Line 1 of \"prog.c\" is at address 0xd2 <square> but contains no code.\n"
      "Line 22 of \"prog.c\" starts at address 0x2e <main> and ends at 0x40 <main+18>.\n",
      r.out));
}

TEST(Listing, ErrorsNameWhatIsMissing) {
  // In "list 900" the number in the message is 895, because the listing would start five lines
  // above the line asked for.
  struct Case {
    const char *command;
    const char *error;
  } cases[] = {
      {"list nosuch", "Function \"nosuch\" not defined."},
      {"list nosuch.c:3", "No source file named nosuch.c."},
      {"list 3 4", "Junk at end of line specification."},
      {"list ,", "Two empty args do not say what lines to list."},
      {"list 900", "Line number 895 out of range; prog.c has 29 lines."},
      {"info line nosuch", "Function \"nosuch\" not defined."},
  };
  for (const Case &c : cases) {
    // A listing first chooses the default file.
    RunResult r = session().run("list main\n" + std::string(c.command) + "\n");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.command << ": " << r.err;
  }
  // /dev/null gives the debugger no symbols, so even a well-formed "list main" must stop with the
  // message about loading a file.
  RunResult bare = session().run("list main\n", "/dev/null");
  EXPECT_NE(bare.err.find("No symbol table is loaded.  Use the \"file\" command."),
            std::string::npos)
      << bare.err;
}

TEST(Listing, SourcePathAndSearches) {
  RunResult r = session().run(
      "info source\nlist add\ninfo source\nforward-search total\nreverse-search point\n"
      "search nomatch\nshow directories\ndirectory /tmp\nshow directories\n");
  // A search that finds nothing is not an error here: its message is expected in the standard
  // output below, and the error output stays empty.
  EXPECT_EQ(r.err, "");
  // The scratch directory differs from run to run, so the expected text is put together from its
  // path.
  const std::string &d = session().dir.path();
  EXPECT_TRUE(same_text(
      "No current source file.\n"
      "12\tstruct bits flags = {5, 17, -3};\n13\tunion u both;\n14\t\n"
      "15\tstatic int square(int v) { return v * v; }\n16\t\n17\tint add(int a, int b) {\n"
      "18\t  int sum = a + b;\n19\t  return sum;\n20\t}\n21\t\n"
      "Current source file is prog.c\nCompilation directory is " + d + "\nLocated in " +
          d + "/prog.c\nContains 29 lines.\nSource language is c.\n"
          "Compiled with DWARF 2 debugging format.\nDoes not include preprocessor macro info.\n"
          "23\t  int i, total = 0;\n"
          "7\tstruct point origin = {3, 4};\n"
          "Expression not found\n"
          "Source directories searched: $cdir;$cwd\n"
          "Source directories searched: /tmp;$cdir;$cwd\n",
      r.out));
}

TEST(Listing, ReloadingAfterAListingKeepsTheSource) {
  // A listing keeps the source's full name and line starts with the
  // symbols; loading them again must let those go with them.
  const std::string &object = session().object;
  // The symbols are loaded again in two ways, by "symbol-file" and by "file", with the same
  // listing after each. Three equal copies of the text and a status of 0 show that the source was
  // found again each time.
  RunResult r = session().run("list add,18\nsymbol-file " + object + "\nlist add,18\nfile " + object +
                              "\nlist add,18\n");
  EXPECT_EQ(r.status, 0);
  const std::string lines = "17\tint add(int a, int b) {\n18\t  int sum = a + b;\n";
  EXPECT_TRUE(same_text(lines + lines + lines, r.out));
}

}  // namespace
