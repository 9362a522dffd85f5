// Preprocessor macros of a linked m68k program compiled with clang
// -gdwarf-2 -fdebug-macro: the DWARF reader fills the unit's macro table,
// and "macro expand", "info macro" and expressions use the definitions in
// force at the listed line, across an included header and an #undef.
#include <gtest/gtest.h>

#include <string>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Builds a small C program for m68k from two source strings, then runs m68k-brix on it in batch
// mode with short command scripts and compares what it prints with the expected text. The first
// call of program() writes, compiles and links the sources in a scratch directory, and later
// sessions share that build. session() puts the script in the same directory, runs the debugger
// there and hands back its status, output and error text. The expected texts quote line numbers of
// the source strings, so a line added to either one shifts them.
const char *const header =
    "#define SQUARE(x) ((x) * (x))\n"
    "#define LIMIT 10\n";
const char *const source =
    "#include \"mac.h\"\n"
    "#define TWICE(a) ((a) + (a))\n"
    "#define OFFSET (LIMIT + 2)\n"
    "int counter = 3;\n"
    "int compute(int v) {\n"
    "  return TWICE(v) + OFFSET;\n"
    "}\n"
    "#undef OFFSET\n"
    "#define OFFSET 7\n"
    "void _start(void) {\n"
    "  counter = compute(counter) + OFFSET;\n"
    "  for (;;) {}\n"
    "}\n";

struct Program {
  ScratchDir dir;
  std::string path;
  Program() {
    dir.write("mac.h", header);
    dir.write("mac.c", source);
    tesk_testing::RunOptions in_dir;
    // The compiler is given the bare names mac.c and mac.o, which resolve only when it runs in the
    // scratch directory; the linker below gets full paths and needs no such setting.
    in_dir.cwd = dir.path();
    RunResult c = run("/usr/bin/env", {"clang", "--target=m68k-elf", "-gdwarf-2", "-fdebug-macro", "-O0",
                                       "-ffreestanding", "-fno-asynchronous-unwind-tables", "-c",
                                       "mac.c", "-o", "mac.o"},
                      in_dir);
    // ASSERT macros cannot be used in a constructor, so a failed compile is recorded with the
    // compiler's messages and the link step still runs.
    EXPECT_EQ(c.status, 0) << c.err;
    path = dir.file("mac");
    RunResult l = run(TESK_M68K_KELM, {"-o", path, dir.file("mac.o")});
    EXPECT_EQ(l.status, 0) << l.err;
  }
};

Program &program() {
  // The static is built on first use, so the compiler runs once however many sessions follow.
  static Program p;
  return p;
}

RunResult session(const std::string &script, bool with_program = true) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = program().dir.path();
  // Each session rewrites the same script file, so two sessions must not overlap. The width of 0
  // goes first to keep long lines from being wrapped.
  std::string path = program().dir.write("script", "set width 0\n" + script);
  std::vector<std::string> args = {"-batch", "-nx", "-x", path};
  // Without the program there are no symbols, which is how the tests reach the "no preprocessor
  // macro information" message.
  if (with_program)
    args.push_back(program().path);
  return run("m68k-brix", args, opts);
}

TEST(MacroSession, ExpandAndShowDefinitionsWhereTheyAreInForce) {
  // The header is named by the line table's include directory, ".".
  const std::string main_file = program().dir.file("mac.c"), inc = "./mac.h";
  // "list N,N" leaves the default position at line N + 1.
  RunResult r = session(
      "list 6,6\nmacro expand TWICE(SQUARE(v)) + OFFSET\ninfo macro OFFSET\ninfo macro LIMIT\n"
      "info macro SQUARE\ninfo macro NOSUCH\nmacro exp LIMIT\n"
      "list 11,11\nmacro expand OFFSET\ninfo macro OFFSET\nprint OFFSET * 2\nprint SQUARE(LIMIT)\n"
      "print TWICE(counter)\n");
  EXPECT_EQ(r.err, "");
  // The argument SQUARE(v) becomes ((v) * (v)) before it replaces both uses of a, hence the
  // doubled parentheses, and LIMIT inside OFFSET is replaced on the rescan. After "list 11,11"
  // OFFSET is 7, so the prints give 7 * 2 = 14, 10 * 10 = 100 and, from the initial value 3 of
  // counter, 3 + 3 = 6.
  EXPECT_TEXT("6\t  return TWICE(v) + OFFSET;\n"
              "expands to: ((((v) * (v))) + (((v) * (v)))) + (10 + 2)\n"
              "Defined at " + main_file + ":3\n#define OFFSET (LIMIT + 2)\n"
              "Defined at " + inc + ":2\n  included at " + main_file + ":1\n#define LIMIT 10\n"
              "Defined at " + inc + ":1\n  included at " + main_file + ":1\n#define SQUARE(x) ((x) * (x))\n"
              "The symbol `NOSUCH' has no definition as a C/C++ preprocessor macro\nat " + main_file + ":7\n"
              "expands to: 10\n"
              "11\t  counter = compute(counter) + OFFSET;\n"
              "expands to: 7\n"
              "Defined at " + main_file + ":9\n#define OFFSET 7\n"
              "$1 = 14\n$2 = 100\n$3 = 6\n",
              r.out);
}

TEST(MacroSession, CommandMessages) {
  struct Case {
    std::string script, out, err;
    bool with_program;
  } cases[] = {
      {"macro expand LIMIT\n", "BRIX has no preprocessor macro information for that code.\n", "", false},
      {"macro expand\n", "",
       "You must follow the `macro expand' command with the expression you\nwant to expand.\n", true},
      {"macro expand-once\n", "",
       "You must follow the `macro expand-once' command with the expression\nyou want to expand.\n",
       true},
      {"list 6,6\nmacro exp1 LIMIT\n", "6\t  return TWICE(v) + OFFSET;\n", "Expand-once not implemented yet.\n",
       true},
      {"info macro\n", "",
       "You must follow the `info macro' command with the name of the macro\nwhose definition you "
       "want to see.\n",
       true},
      {"info macro LIMIT\n", "", "BRIX has no preprocessor macro information for that code.\n", false},
      {"macro define X 1\n", "", "Command not implemented yet.\n", true},
      {"macro undef X\n", "", "Command not implemented yet.\n", true},
      {"macro list\n", "", "Command not implemented yet.\n", true},
      {"list 6,6\nmacro expand STR(\"a\n", "6\t  return TWICE(v) + OFFSET;\n",
       "Unterminated string in expression.\n", true},
  };
  for (const Case &c : cases) {
    RunResult r = session(c.script, c.with_program);
    EXPECT_EQ(r.out, c.out) << c.script;
    // Drops the first line of the error text before comparing. With no newline, find() gives npos
    // and adding 1 wraps to 0, so the text is kept whole.
    std::string err = r.err.substr(std::min(r.err.find('\n') + 1, r.err.size()));
    EXPECT_EQ(err, c.err) << c.script << r.err;
  }
  RunResult alone = session("macro\n");
  // rfind with position 0 can match only at the very start, so this tests a prefix and leaves the
  // rest of the subcommand list unchecked.
  EXPECT_EQ(alone.out.rfind("\"macro\" must be followed by the name of a macro command.\n"
                            "List of macro subcommands:\n\nmacro define -- Define a new C/C++ preprocessor macro\n",
                            0),
            0u)
      << alone.out;
}

}  // namespace
