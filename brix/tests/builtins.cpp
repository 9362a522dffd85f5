// Built-in commands whose work can be checked without a terminal: the
// editor command line, directory simplification, the history listing, the
// interpreter switch and the stand-in values behind settings and scripts.
#include <gtest/gtest.h>

#include <readline/history.h>
#include <string>

#include "brix/cli/builtins.h"
#include "brix/interpreters.h"
#include "brix/prompt-history.h"
#include "brix/startup.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// The name ends up in a shell command line, so it is wrapped in single quotes, where the shell
// expands neither $(x) nor backquotes.
TEST(Builtins, EditorCommandQuotesTheFileName) {
  struct Case {
    const char *directory, *file, *out;
  };
  // A slash is added only when a non-empty directory lacks one, a null directory becomes "./", and
  // an absolute file ignores the directory. A quote inside the name becomes '\'': close the
  // quotes, add an escaped quote, open them again.
  const Case cases[] = {
      {"/src/", "main.c", "vi +12 '/src/main.c'"},
      {"/src", "main.c", "vi +12 '/src/main.c'"},
      {"", "main.c", "vi +12 'main.c'"},
      {nullptr, "main.c", "vi +12 './main.c'"},
      {"/src/", "/abs/x.c", "vi +12 '/abs/x.c'"},
      {"/src/", nullptr, "vi +12 'unknown'"},
      {"/tmp/", "a'; rm -rf ~; '.c", "vi +12 '/tmp/a'\\''; rm -rf ~; '\\''.c'"},
      {"/tmp/$(x)/", "`y`.c", "vi +12 '/tmp/$(x)/`y`.c'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(edit_command_text("vi", 12, c.directory, c.file), c.out);
}

TEST(Builtins, DirectorySimplification) {
  struct Case {
    const char *in, *out;
  };
  // The work is on the text alone. In "/a/b/c/../../d" the first ".." removes c and the second b,
  // leaving "/a/d". A ".." at the root has nothing to remove and stays, and names that merely
  // begin with dots are kept.
  const Case cases[] = {
      {"/home/u/./src", "/home/u/src"}, {"/home/u/..", "/home"},
      {"/home/u/../v/.", "/home/v"},    {"/../..", "/../.."},
      {"/a/b/c/../../d", "/a/d"},       {"/usr/..", "/"},
      {"/a/.hidden/..x", "/a/.hidden/..x"},
  };
  for (const Case &c : cases) {
    // The simplifier edits its argument in place, so each literal is copied first.
    std::string text = c.in;
    simplify_directory_text(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(Builtins, HistoryListingShowsTenAtATime) {
  brix_test::initialise_debugger_once();
  Console console;
  // The history list is global to readline, so it is emptied here and again at the end to keep
  // entries from leaking between tests.
  clear_history();
  for (int i = 1; i <= 25; i++)
    add_history(("command " + std::to_string(i)).c_str());
  history_limit = 256;
  std::string expected;
  // With 25 entries and ten to a listing, the last page runs from 16 to 25.
  for (int i = 16; i <= 25; i++) {
    char line[32];
    std::snprintf(line, sizeof line, "%5d  command %d\n", i, i);
    expected += line;
  }
  EXPECT_EQ(run_caught([] { handle_show_commands(nullptr, 1); }), 0);
  EXPECT_EQ(console.out(), expected);
  // The argument lives in a writable buffer because the command may overwrite it.
  std::string plus = "+";
  EXPECT_EQ(run_caught([&] { handle_show_commands(plus.data(), 1); }), 0);
  EXPECT_EQ(console.out(), expected) << "\"+\" at the end shows the last ten again";
  std::string around = "8";
  EXPECT_EQ(run_caught([&] { handle_show_commands(around.data(), 1); }), 0);
  std::string out = console.out();
  // A number centres the listing: 8 starts it five entries earlier, at 3. The first line takes 17
  // characters, so the other three are padding of the next line.
  EXPECT_EQ(out.substr(0, 20), "    3  command 3\n   ");
  EXPECT_EQ(around, "+") << "typed at the terminal, repetition continues the listing";
  clear_history();
}

TEST(Builtins, InterpreterExec) {
  brix_test::initialise_debugger_once();
  Console console;
  ASSERT_NE(interp_lookup("console"), nullptr);
  // Without the event loop the console keeps the test's streams.
  int saved_event_loop = event_loop_enabled;
  event_loop_enabled = 0;
  ASSERT_EQ(interpreter_set(interp_lookup("console")), 1);
  // Four backslashes in this source are two in the command line. Splitting the quoted argument
  // removes one, and echo turns the remaining \n into a newline.
  EXPECT_EQ(brix_test::dispatch_with_input("interpreter-exec console \"echo hi\\\\n\" \"echo "
                                           "there\\\\n\"",
                                           ""),
            0)
      << console.err();
  EXPECT_EQ(console.out(), "hi\nthere\n");
  struct Case {
    const char *line, *err;
  };
  // The last row prints two messages: the failing command's own, then the one interpreter-exec
  // adds to name that command.
  const Case cases[] = {
      {"interpreter-exec console", "usage: interpreter-exec <interpreter> [ <command> ... ]\n"},
      {"interpreter-exec nosuch \"x\"", "Could not find interpreter \"nosuch\".\n"},
      {"interpreter-exec", "unable to parse arguments\n"},
      {"interpreter-exec console bogus", "Undefined command: \"bogus\".  Try \"help\".\nerror in "
                                         "command: \"bogus\".\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(brix_test::dispatch_with_input(c.line, ""), RETURN_ERROR) << c.line;
    EXPECT_EQ(console.err(), c.err) << c.line;
  }
  event_loop_enabled = saved_event_loop;
}

}  // namespace
