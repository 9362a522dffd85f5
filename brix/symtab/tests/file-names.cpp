// Source files named by their full names, and breakpoints sharing one
// address, on a program of three units: two files "util.c" in folders "a"
// and "b", each compiled from its folder by its absolute path, and
// "rel/main.c" compiled by that relative name and then moved under
// "moved", where only the "directory" command lets the debugger find it.
// A unit is found by its full name whether read in or not, a relative unit
// by the full name its search gives (and, after "directory", no longer by
// the old one); the notes of breakpoints at one address, their numbering,
// and which of them the board stops at as others are disabled, deleted and
// cleared.  Addresses come from llvm-readobj and llvm-dwarfdump.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;

const char *const a_util_c = R"(int a_count;
int a_util(int v) {
  a_count += v;
  return a_count;
}
)";

const char *const b_util_c = R"(int b_count;

int b_util(int v) {
  b_count -= v;
  return b_count;
}
)";

const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(int a_util(int v);
int b_util(int v);
void _start(void) {
  int r = a_util(5) + b_util(2);
  r += b_util(3);
  sys3(1, r + a_util(1), 0, 0);
}
)";

struct Program {
  tesk_testing::ScratchDir dir;
  std::string path;
  std::map<std::string, unsigned long> symbols;

  Program() {
    const std::string top = dir.path();
    for (const char *folder : {"a", "b", "rel", "moved"})
      std::filesystem::create_directory(dir.file(folder));
    dir.write("a/util.c", a_util_c);
    dir.write("b/util.c", b_util_c);
    dir.write("rel/main.c", main_c);
    // Each compiled from where its name says: the folder of the file for
    // the absolute names, the top for the relative one.
    const std::vector<std::pair<std::string, std::string>> units = {
        {top, "rel/main.c"}, {dir.file("a"), dir.file("a/util.c")}, {dir.file("b"), dir.file("b/util.c")}};
    std::vector<std::string> link = {"-o", dir.file("prog")};
    for (std::size_t i = 0; i < units.size(); i++) {
      tesk_testing::RunOptions in;
      in.cwd = units[i].first;
      std::string object = dir.file("u" + std::to_string(i) + ".o");
      RunResult c = run("/usr/bin/env",
                        {"clang", "--target=m68k-linux", "-O0", "-ffreestanding", "-fno-builtin",
                         "-fno-pic", "-fno-asynchronous-unwind-tables", "-g", "-gdwarf-2", "-c",
                         units[i].second, "-o", object},
                        in);
      EXPECT_EQ(c.status, 0) << c.err;
      link.push_back(object);
    }
    RunResult l = run(TESK_M68K_KELM, link);
    EXPECT_EQ(l.status, 0) << l.err;
    path = dir.file("prog");
    std::filesystem::rename(dir.file("rel"), dir.file("moved/rel"));
    symbols = brix_test::elf_symbol_values(path);
    // The first address of each line the session names, as {a3}, {b4}, {m10}.
    auto rows = brix_test::line_table_rows(path, "util.c");
    auto first = [&](int line, unsigned long low, unsigned long high) {
      for (const brix_test::LineRow &r : rows)
        if (r.line == line && r.address >= low && r.address < high && !r.end_sequence)
          return r.address;
      ADD_FAILURE() << "no line " << line;
      return 0ul;
    };
    unsigned long a = symbols["a_util"], b = symbols["b_util"];
    symbols["a3"] = first(3, a, b);
    symbols["a4"] = first(4, a, b);
    symbols["b4"] = first(4, b, ~0ul);
    rows = brix_test::line_table_rows(path, "main.c");
    symbols["m10"] = first(10, 0, ~0ul);
    symbols["m11"] = first(11, 0, ~0ul);
  }
};

Program &program() {
  static Program p;
  return p;
}

TEST(FileNames, FullNamesAndBreakpointsAtOneAddress) {
  Program &p = program();
  const std::string top = p.dir.path(), a = p.dir.file("a/util.c"), b = p.dir.file("b/util.c");
  const std::string moved = p.dir.file("moved/rel/main.c"), old = p.dir.file("rel/main.c");
  int exit_status = -1;
  RunResult r = brix_test::board_session_from_stdin(
      p.path, top,
      "echo ==\\n\nbreak " + b + ":4\nbreak " + a + ":3\nlist " + b + ":1\nbreak util.c:4\n"
      "break " + moved + ":10\nbreak _start\nbreak " + moved + ":11\n"
      "directory " + p.dir.file("moved") + "\nbreak " + moved + ":11\nbreak " + old + ":11\n"
      "rbreak ^b_util\nbreak a_util\ndisable 7\nbreak a_util\ndelete 2\n"
      "continue\ncontinue\ncontinue\ncontinue\ndelete 1\ncontinue\ncontinue\n"
      "break a_util\ncontinue\nclear a_util\ninfo breakpoints\ncontinue\ncontinue\n",
      &exit_status);
  auto stop = [](const std::string &where, const std::string &line) {
    return "Continuing.\n\nBreakpoint " + where + "\n" + line + "\n";
  };
  EXPECT_EQ(brix_test::output_after_marker(r.out),
            brix_test::with_addresses(
                "Breakpoint 1 at {b4}: file " + b + ", line 4.\n"
                "Breakpoint 2 at {a3}: file " + a + ", line 3.\n"
                "1\tint b_count;\n2\t\n3\tint b_util(int v) {\n4\t  b_count -= v;\n"
                "5\t  return b_count;\n6\t}\n"
                "Breakpoint 3 at {a4}: file " + a + ", line 4.\n"
                "Breakpoint 4 at {m10}: file rel/main.c, line 10.\n"
                "Source directories searched: " + p.dir.file("moved") + ";$cdir;$cwd\n"
                "Breakpoint 5 at {m11}: file rel/main.c, line 11.\n"
                "Note: breakpoint 1 also set at pc {b4}.\n"
                "Breakpoint 6 at {b4}: file " + b + ", line 4.\nint b_util(int);\n"
                "Note: breakpoint 2 also set at pc {a3}.\n"
                "Breakpoint 7 at {a3}: file " + a + ", line 3.\n"
                "Note: breakpoints 2 and 7 (disabled) also set at pc {a3}.\n"
                "Breakpoint 8 at {a3}: file " + a + ", line 3.\n" +
                stop("4, _start () at rel/main.c:10", "10\t  int r = a_util(5) + b_util(2);") +
                stop("8, a_util (v=5) at " + a + ":3", "3\t  a_count += v;") +
                stop("3, a_util (v=5) at " + a + ":4", "4\t  return a_count;") +
                stop("1, b_util (v=2) at " + b + ":4", "4\t  b_count -= v;") +
                stop("5, _start () at rel/main.c:11", "11\t  r += b_util(3);") +
                stop("6, b_util (v=3) at " + b + ":4", "4\t  b_count -= v;") +
                "Note: breakpoints 7 (disabled) and 8 also set at pc {a3}.\n"
                "Breakpoint 9 at {a3}: file " + a + ", line 3.\n" +
                stop("8, a_util (v=1) at " + a + ":3", "3\t  a_count += v;") +
                "Deleted breakpoints 9 8 7 \n"
                "Num Type           Disp Enb Address    What\n"
                "3   breakpoint     keep y   {a4} in a_util at " + a + ":4\n"
                "\tbreakpoint already hit 1 time\n"
                "4   breakpoint     keep y   {m10} in _start at rel/main.c:10\n"
                "\tbreakpoint already hit 1 time\n"
                "5   breakpoint     keep y   {m11} in _start at rel/main.c:11\n"
                "\tbreakpoint already hit 1 time\n"
                "6   breakpoint     keep y   {b4} in b_util at " + b + ":4\n"
                "\tbreakpoint already hit 2 times\n" +
                stop("3, a_util (v=1) at " + a + ":4", "4\t  return a_count;") +
                "Continuing.\n\nProgram exited with code 04.\n",
                p.symbols));
  EXPECT_EQ(r.err, "9\trel/main.c: No such file or directory.\n"
                   "No source file named " + moved + ".\nNo source file named " + moved + ".\n"
                   "No source file named " + old + ".\n");
  EXPECT_EQ(exit_status, 4);
}

// A look-up by full name stores the full names of the tables it passed on
// its way, and of no others: the partial tables are listed b, a, main, and
// each is found from the folder "moved".
TEST(FileNames, FullNamesStoredAsFarAsTheLookUpWent) {
  Program &p = program();
  tesk_testing::RunOptions opts;
  opts.cwd = p.dir.file("moved");
  std::string script = p.dir.write("names", "break " + p.dir.file("a/util.c") + ":3\nmaint info psymtabs\n");
  RunResult r = run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", script, p.path}, opts);
  EXPECT_EQ(r.err, "");
  std::string tables;
  std::istringstream lines(r.out);
  std::regex table(R"(^  \{ psymtab (\S+) .*)"), full(R"(^    fullname .*)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, table))
      tables += m[1].str() + "\n";
    else if (std::regex_match(line, full))
      tables += line + "\n";
  }
  const std::string a = p.dir.file("a/util.c"), b = p.dir.file("b/util.c");
  EXPECT_EQ(tables, b + "\n    fullname " + b + "\n" + a + "\n    fullname " + a + "\n"
                    "rel/main.c\n    fullname (null)\n");
}

// A file that could not be found when its table was looked up by full name
// is found under its new full name once something opens it.
TEST(FileNames, AFileThatAppearsIsFoundOnceOpened) {
  Program &p = program();
  const std::string old = p.dir.file("rel");
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = p.dir.path();
  opts.stdin_text = "set width 0\necho ==\\n\nbreak _start\nbreak " + old + "/main.c:11\n"
                    "shell cp -rp " + p.dir.file("moved/rel") + " " + old + "\n"
                    "list rel/main.c:11,11\nbreak " + old + "/main.c:11\n";
  RunResult r = run(tesk_testing::bin("m68k-brix"), {"-q", "-nx", p.path}, opts);
  std::filesystem::remove_all(old);
  EXPECT_EQ(brix_test::output_after_marker(r.out),
            brix_test::with_addresses("Breakpoint 1 at {m10}: file rel/main.c, line 10.\n"
                                      "11\t  r += b_util(3);\n"
                                      "Breakpoint 2 at {m11}: file rel/main.c, line 11.\n",
                                      p.symbols));
  EXPECT_EQ(r.err, "No source file named " + old + "/main.c.\n");
}

}  // namespace
