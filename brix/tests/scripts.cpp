// Command files run through "m68k-brix -batch -nx -x": user-defined
// commands with arguments, control structures, hooks, nested command files
// and the error prefixes that name the failing line.
#include <gtest/gtest.h>

#include <string>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Every run in these tests gets this environment, so the user's home, terminal size and history
// settings cannot change the output. The working directory is DIR, which lets a script be named
// without its path.
RunOptions quiet_environment(const ScratchDir &dir) {
  RunOptions opts;
  opts.env = {{"HOME", dir.path()}};
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE", "HISTSIZE"};
  opts.cwd = dir.path();
  return opts;
}

// Runs SCRIPT as a command file in a scratch directory of its own. The file is passed by its bare
// NAME, so error prefixes read "script:4:" whatever the directory is called. INPUT becomes the
// debugger's standard input, for commands that read more lines from there. The directory lasts
// only for this call, so a test that needs several files makes its own ScratchDir and calls run
// itself.
RunResult run_script(const std::string &script, const std::string &name = "script",
                     const std::string &input = "") {
  ScratchDir dir;
  dir.write(name, script);
  RunOptions opts = quiet_environment(dir);
  opts.stdin_text = input;
  return run("m68k-brix", {"-batch", "-nx", "-x", name}, opts);
}

// In "count 9 x" the loop prints at 1, skips 2 through loop_continue, prints at 3 and leaves at 4,
// hence two x. In "count 2 'a b'" it prints at 1, skips 2 and ends. The quotes hold the words
// together as one argument and stay in its text. The octal escape \040 writes the space after each
// word.
TEST(Scripts, UserCommandsWithArgumentsAndLoops) {
  RunResult r = run_script(
      "define count\n"
      "  set $i = 0\n"
      "  while $i < $arg0\n"
      "    set $i = $i + 1\n"
      "    if $i == 2\n"
      "      loop_continue\n"
      "    end\n"
      "    if $i == 4\n"
      "      loop_break\n"
      "    else\n"
      "      echo $arg1\\040\n"
      "    end\n"
      "  end\n"
      "  echo \\n\n"
      "end\n"
      "count 9 x\n"
      "count 2 'a b'\n"
      "# a comment\n"
      "\n"
      "echo done\\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT("x x \n'a b' \ndone\n", r.out);
  EXPECT_TEXT("", r.err);
}

// The pairs of $n and $m run 0,0 then 0,1 then 1,0 then 1,1, and "=" is printed only where they
// are equal, so the first and last brackets are filled. The "if 0" with an empty else must print
// nothing and still be closed by its own "end".
TEST(Scripts, NestedStructuresAndEmptyElse) {
  RunResult r = run_script(
      "set $n = 0\n"
      "while $n < 2\n"
      "  set $m = 0\n"
      "  while $m < 2\n"
      "    echo [\n"
      "    if $n == $m\n"
      "      echo =\n"
      "    end\n"
      "    echo ]\n"
      "    set $m = $m + 1\n"
      "  end\n"
      "  set $n = $n + 1\n"
      "end\n"
      "if 0\n"
      "  echo never\n"
      "else\n"
      "end\n"
      "echo \\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT("[=][][][=]\n", r.out);
}

TEST(Scripts, ArgumentErrors) {
  RunResult r = run_script(
      "define show1\n"
      "  echo $arg0\\n\n"
      "end\n"
      "show1\n");
  EXPECT_EQ(r.status, 0) << "batch mode ends with status 0 even after an error";
  EXPECT_TEXT("", r.out);
  EXPECT_TEXT("script:4: Error in sourced command file:\nMissing argument 0 in user function.\n\n",
              r.err);

  // Arguments count from 0, so $arg9 is the tenth. The first call passes exactly ten, 0 to 8 and
  // "nine"; the second passes eleven and is refused before its body prints anything.
  r = run_script(
      "define ten\n"
      "  echo $arg9\\n\n"
      "end\n"
      "ten 0 1 2 3 4 5 6 7 8 nine\n"
      "ten 0 1 2 3 4 5 6 7 8 9 10\n");
  EXPECT_TEXT("nine\n", r.out);
  EXPECT_TEXT("script:5: Error in sourced command file:\nuser defined function may only have 10 "
              "arguments.\n\n",
              r.err);
}

TEST(Scripts, RecursionStopsAtTheCallDepth) {
  RunResult r = run_script(
      "set $depth = 0\n"
      "define down\n"
      "  set $depth = $depth + 1\n"
      "  down\n"
      "end\n"
      "down\n"
      "echo after\\n\n");
  EXPECT_TEXT("script:6: Error in sourced command file:\nMax user call depth exceeded -- command "
              "aborted\n\n",
              r.err);
  EXPECT_TEXT("", r.out) << "the error ends the whole file";
}

// The 260 loops are never closed. The number only has to exceed the nesting the reader accepts, so
// a higher limit there would need a larger count here.
TEST(Scripts, NestingTooDeep) {
  std::string script;
  for (int i = 0; i < 260; i++)
    script += "while 0\n";
  RunResult r = run_script(script);
  EXPECT_NE(r.err.find("Control nesting too deep!\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);
}

TEST(Scripts, HooksRunAroundTheirCommand) {
  RunResult r = run_script(
      "define hook-pwd\n"
      "  echo <\n"
      "end\n"
      "define hookpost-pwd\n"
      "  echo >\\n\n"
      "end\n"
      "pwd x\n"
      "define hook-nosuch\n"
      "end\n"
      "echo end\\n\n");
  // A hook that fails stops the command it hooks; the file goes on no further.
  EXPECT_TEXT("<", r.out);
  EXPECT_TEXT("script:7: Error in sourced command file:\nThe \"pwd\" command does not take an "
              "argument: x\n",
              r.err);
  // Without the failing pwd the file reaches its end. Hooking an unknown command is only a
  // warning, so "end" is still printed.
  r = run_script(
      "define hook-pwd\n"
      "  echo <\n"
      "end\n"
      "define hookpost-pwd\n"
      "  echo >\\n\n"
      "end\n"
      "define hook-nosuch\n"
      "end\n"
      "echo end\\n\n");
  EXPECT_TEXT("end\n", r.out);
  EXPECT_TEXT("warning: Your new `hook-nosuch' command does not hook any existing command.\n",
              r.err);
}

// The first "end" closes the outer definition, so the body of u0 is three lines: an echo, a
// "define u0" and another echo. When that inner define runs, it takes its lines from standard
// input up to "end". The input therefore has to hold the new bodies in the order the defines run,
// first for u0 and then for hook-u1.
TEST(Scripts, ACommandRedefinedWhileItRunsFinishesItsOwnBody) {
  // A "define" run by a user command reads its body from the standard
  // input; the running body (and a running hook) goes on with its own
  // lines, and the next run takes the new ones.
  RunResult r = run_script(
      "define u0\n"
      "echo old-a\\n\n"
      "define u0\n"
      "echo old-b\\n\n"
      "end\n"
      "define u1\n"
      "echo u1\\n\n"
      "end\n"
      "define hook-u1\n"
      "echo hook-a\\n\n"
      "define hook-u1\n"
      "echo hook-b\\n\n"
      "end\n"
      "u0\n"
      "u0\n"
      "u1\n"
      "u1\n",
      "script", "echo new-u0\\n\nend\necho new-hook\\n\nend\n");
  EXPECT_EQ(r.status, 0);
  // The first u0 prints old-a and old-b around the redefinition, and the second prints new-u0. The
  // first u1 likewise runs the old hook to its end before its own body, and the second runs
  // new-hook.
  EXPECT_TEXT("old-a\nold-b\nnew-u0\nhook-a\nhook-b\nu1\nnew-hook\nu1\n", r.out);
  EXPECT_TEXT("", r.err);
}

// The first body of greet is never run; it checks that three "end" lines close the while, the if
// and the definition in turn. The documentation given to it survives the second define, so "help
// greet" still prints it, without the line starting with "#". Shout is listed, and can be called,
// in lower case.
TEST(Scripts, DefinitionsAndDocumentation) {
  RunResult r = run_script(
      "define greet\n"
      "  if $arg0\n"
      "    echo hi\\n\n"
      "  else\n"
      "    while 0\n"
      "      loop_break\n"
      "    end\n"
      "  end\n"
      "end\n"
      "document greet\n"
      "Say hello.\n"
      "# dropped\n"
      "Second line.\n"
      "end\n"
      "define greet\n"
      "  echo hello\\n\n"
      "end\n"
      "help greet\n"
      "show user greet\n"
      "define Shout\n"
      "echo LOUD\\n\n"
      "end\n"
      "shout\n"
      "help user-defined\n"
      "document echo\n");
  EXPECT_TEXT(
      "Say hello.\nSecond line.\n"
      "User command greet:\n  echo hello\\n\n\n"
      "LOUD\n"
      "User-defined commands.\nThe commands in this class are those defined by the user.\n"
      "Use the \"define\" command to define a command.\n\n"
      "List of commands:\n\n"
      "greet -- Say hello\n"
      "shout -- User-defined\n\n"
      "Type \"help\" followed by command name for full documentation.\n"
      "Command name abbreviations are allowed if unambiguous.\n",
      r.out);
  EXPECT_TEXT("script:25: Error in sourced command file:\nCommand \"echo\" is built-in.\n", r.err);
}

// Without a name, "show user" prints every user command, here just tree. The loop is never run, so
// $arg0 stays as written.
TEST(Scripts, ShowUserPrintsStructures) {
  RunResult r = run_script(
      "define tree\n"
      "  while $arg0\n"
      "    if 1\n"
      "      loop_continue\n"
      "    else\n"
      "      loop_break\n"
      "    end\n"
      "  end\n"
      "end\n"
      "show user\n");
  EXPECT_TEXT(
      "User command tree:\n"
      "  while $arg0\n"
      "    if 1\n"
      "      loop_continue\n"
      "    else\n"
      "      loop_break\n"
      "    end\n"
      "  end\n\n",
      r.out);
}

TEST(Scripts, NestedFilesNameEveryLevel) {
  ScratchDir dir;
  std::string inner = dir.write("inner", "echo in\\n\nbogus\n");
  std::string outer = dir.write("outer", "source " + inner + "\necho unreached\\n\n");
  RunResult r = run("m68k-brix", {"-batch", "-nx", "-x", outer}, quiet_environment(dir));
  EXPECT_TEXT("in\n", r.out);
  // Prefixes run from the outermost file inwards, each with its own line: 1 for the "source" in
  // outer, 2 for "bogus" in inner. They show full paths because the files were named that way.
  EXPECT_TEXT(outer + ":1: Error in sourced command file:\n" + inner +
                  ":2: Error in sourced command file:\nUndefined command: \"bogus\".  Try "
                  "\"help\".\n",
              r.err);
  // After the failed file the next command file still runs.
  std::string third = dir.write("third", "echo third\\n\n");
  // An error in inner also ends outer, so "unreached" is missing, but it does not end the list of
  // -x files.
  r = run("m68k-brix", {"-batch", "-nx", "-x", outer, "-x", third}, quiet_environment(dir));
  EXPECT_TEXT("in\nthird\n", r.out);
}

TEST(Scripts, InvalidStructuresAreReported) {
  RunResult r = run_script(
      "define bad\n"
      "else\n"
      "end\n"
      "bad\n"
      "while\n"
      "echo ok\\n\n");
  // An "else" outside an if ends the definition, empty; the "end" after it
  // is then the top-level "end" command, which refuses to run there.
  EXPECT_TEXT("", r.out);
  EXPECT_TEXT("script:3: Error in sourced command file:\nThis command cannot be used at the top "
              "level.\n",
              r.err);
  r = run_script("define bad\nelse\n\nbad\nwhile\necho ok\\n\n");
  EXPECT_TEXT("script:5: Error in sourced command file:\nif/while commands require arguments.\n\n",
              r.err);
}

}  // namespace
