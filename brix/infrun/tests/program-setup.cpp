// What the program under test is started with: its argument text (from
// the command line's vector or "set args") and its environment (copied from
// the debugger's, changed with "set environment", "unset environment" and
// "path"), and the commands that need a live program refusing without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/reporting.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunResult;

// Runs SCRIPT in m68k-brix (no init files) with ARGS after the script and
// the debugger's environment reduced to ENV.
RunResult brix(const std::string &script, const std::vector<std::string> &args = {},
               const std::vector<std::pair<std::string, std::string>> &env = {}) {
  tesk_testing::ScratchDir dir;
  std::string path = dir.write("script", script);
  std::vector<std::string> all = {"-batch", "-nx", "-x", path};
  all.insert(all.end(), args.begin(), args.end());
  tesk_testing::RunOptions options;
  options.clear_env = true;
  options.env = env;
  return tesk_testing::run(tesk_testing::bin("m68k-brix"), all, options);
}

const std::string args_line = "Argument list to give program being debugged when it is started is ";

TEST(ProgramArguments, TheVectorIsQuotedForTheShell) {
  // Blanks and the shell's special characters get a backslash; an empty
  // argument becomes two single quotes.
  const char *words[] = {"a", "b c", "", "d$", "e*f", "\"q\""};
  char *text = program_args_join(6, const_cast<char **>(words));
  EXPECT_STREQ(text, "a b\\ c '' d\\$ e\\*f \\\"q\\\"");
  checked_free(text);
  // The command line's vector is the text "show args" shows.
  RunResult r = brix("show args\n", {"--args", "prog", "one", "two"});
  EXPECT_EQ(r.out, args_line + "\"one two\".\n");
}

TEST(ProgramArguments, SetArgsReplacesTheVector) {
  RunResult r = brix("set args -v  one\nshow args\nset args\nshow args\n", {"--args", "prog", "x"});
  EXPECT_NE(r.out.find(args_line + "\"-v  one\".\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(args_line + "\"\".\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"x\""), std::string::npos) << r.out;
}

TEST(ProgramEnvironment, SetShowAndUnset) {
  RunResult r = brix(
      "set environment FOO = bar\n"   // blanks around "=" are not part of name or value
      "show environment FOO\n"
      "set environment BAZ  qux quux\n"  // without "=", the first blank separates
      "show environment BAZ\n"
      "set environment EMPTY\n"
      "show environment EMPTY\n"
      "set environment FOO=again\n"    // an existing entry is replaced in place
      "unset environment BAZ\n"
      "show environment BAZ\n"
      "show environment\n",
      {}, {{"KEPT", "1"}});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "FOO = bar\n"
            "BAZ = qux quux\n"
            "Setting environment variable \"EMPTY\" to null value.\n"
            "EMPTY = \n"
            "Environment variable \"BAZ\" not defined.\n"
            "KEPT=1\n"
            "FOO=again\n"
            "EMPTY=\n");
}

TEST(ProgramEnvironment, UnsetWithoutANameEmptiesIt) {
  // From a script nobody is asked.
  RunResult r = brix("unset environment\nshow environment\nshow environment KEPT\n", {},
                     {{"KEPT", "1"}});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Environment variable \"KEPT\" not defined.\n");
}

TEST(ProgramEnvironment, ErrorsAndTheUnsetPrefix) {
  struct Case {
    std::string command, out, err;
  } cases[] = {
      {"set environment", "", "Argument required (environment variable and value).\n"},
      {"set environment =x", "", "Argument required (environment variable to set).\n"},
      {"tty", "", "Argument required (terminal name for running target process).\n"},
      {"unset",
       "\"unset\" must be followed by the name of an unset subcommand.\n"
       "List of unset subcommands:\n\n"
       "unset environment -- Cancel environment variable VAR for the program\n\n"
       "Type \"help unset\" followed by unset subcommand name for full documentation.\n"
       "Command name abbreviations are allowed if unambiguous.\n",
       ""},
      {"help unset", "Complement to certain \"set\" commands.\n\n"
                     "List of unset subcommands:\n\n"
                     "unset environment -- Cancel environment variable VAR for the program\n\n"
                     "Type \"help unset\" followed by unset subcommand name for full documentation.\n"
                     "Command name abbreviations are allowed if unambiguous.\n",
       ""},
      {"info float", "", "The program has no registers now.\n"},
      {"info vector", "", "The program has no registers now.\n"},
      {"kill", "", "The program is not being run.\n"},
  };
  for (const Case &c : cases) {
    RunResult r = brix(c.command + "\n");
    EXPECT_EQ(r.out, c.out) << c.command;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << ": " << r.err;
  }
}

TEST(ProgramEnvironment, PathPrependsToThePathVariable) {
  RunResult r = brix("show paths\npath /opt/one\nshow paths\n", {}, {{"PATH", "/bin"}});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Executable and object file path: /bin\n"
            "Executable and object file path: /opt/one;/bin\n");
}

}  // namespace
