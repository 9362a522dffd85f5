// Help listings, summaries, apropos and deprecation warnings over the
// debugger's own command tables.
#include <gtest/gtest.h>

#include <string>

#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/command-loop.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Compares help output, mostly word for word, with what the initialised command tables produce.
// The fixture fills those tables once per process, then a test builds a Console, calls a help
// function or dispatches a command line, and reads back the captured text. Reading drains the
// stream, so an expectation sees just what was written since the last read. The tables outlive
// each test: a hook defined or a warning used up in one is still so in the next.
class Help : public ::testing::Test {
 protected:
  // Runs before each test body, but a static flag makes repeat calls return at once. The
  // initialisation uses a Console of its own, gone again before the test creates one.
  void SetUp() override { brix_test::initialise_debugger_once(); }
  // A null argument asks for the list of classes. The error stream is read only when the
  // expectation fails, because gtest evaluates the streamed message just then; on success its text
  // stays for a later err() call.
  std::string help(Console &console, const char *argument) {
    EXPECT_EQ(run_caught([&] { help_command_text(argument, brix_stdout); }), 0) << console.err();
    return console.out();
  }
  void run(const char *line) {
    // dispatch_command takes a mutable buffer, so the literal is copied first. Output is left in
    // the caller's Console.
    std::string copy = line;
    EXPECT_EQ(run_caught([&] { dispatch_command(copy.data(), 0); }), 0) << line;
  }
};

// An array cannot be joined to neighbouring literals by the compiler, hence the std::string in
// front of the + where it is used.
const char closing[] =
    "Type \"help\" followed by command name for full documentation.\n"
    "Command name abbreviations are allowed if unambiguous.\n";

TEST_F(Help, ClassesListing) {
  Console console;
  EXPECT_EQ(help(console, nullptr),
            std::string("List of classes of commands:\n\n"
                        "aliases -- Aliases of other commands\n"
                        "breakpoints -- Making program stop at certain points\n"
                        "data -- Examining data\n"
                        "files -- Specifying and examining files\n"
                        "internals -- Maintenance commands\n"
                        "obscure -- Obscure features\n"
                        "running -- Running the program\n"
                        "stack -- Examining the stack\n"
                        "status -- Status inquiries\n"
                        "support -- Support facilities\n"
                        "tracepoints -- Tracing of program execution without stopping the program\n"
                        "user-defined -- User-defined commands\n\n"
                        "Type \"help\" followed by a class name for a list of commands in that "
                        "class.\n") +
                closing);
}

// The listing is compared whole and in alphabetical order, so a new info subcommand or a reworded
// summary needs its line changed here too.
TEST_F(Help, PrefixCommandListsItsSubcommands) {
  Console console;
  EXPECT_EQ(help(console, "info"),
            "Generic command for showing things about the program being debugged.\n\n"
            "List of info subcommands:\n\n"
            "info address -- Describe where symbol SYM is stored\n"
            "info all-registers -- List of all registers and their contents\n"
            "info args -- Argument variables of current stack frame\n"
            "info breakpoints -- Status of user-settable breakpoints\n"
            "info catch -- Exceptions that can be caught in the current stack frame\n"
            "info classes -- All Objective-C classes\n"
            "info common -- Print out the values contained in a Fortran COMMON block\n"
            "info copying -- Conditions for redistributing copies of BRIX\n"
            "info dcache -- Print information on the dcache performance\n"
            "info display -- Expressions to display when program stops\n"
            "info extensions -- All filename extensions associated with a source language\n"
            "info files -- Names of targets and files being debugged\n"
            "info float -- Print the status of the floating point unit\n"
            "info frame -- All about selected stack frame\n"
            "info functions -- All function names\n"
            "info handle -- What debugger does when program gets various signals\n"
            "info line -- Core addresses of the code for a source line\n"
            "info locals -- Local variables of current stack frame\n"
            "info macro -- Show the definition of MACRO\n"
            "info mem -- Memory region attributes\n"
            "info program -- Execution status of the program\n"
            "info registers -- List of integer registers and their contents\n"
            "info remote-process -- Query the remote system for process info\n"
            "info scope -- List the variables local to a scope\n"
            "info selectors -- All Objective-C selectors\n"
            "info set -- Show all BRIX settings\n"
            "info signals -- What debugger does when program gets various signals\n"
            "info source -- Information about the current source file\n"
            "info sources -- Source files in the program\n"
            "info stack -- Backtrace of the stack\n"
            "info symbol -- Describe what symbol is at location ADDR\n"
            "info target -- Names of targets and files being debugged\n"
            "info terminal -- Print inferior's saved terminal status\n"
            "info threads -- IDs of currently known threads\n"
            "info tracepoints -- Status of tracepoints\n"
            "info types -- All type names\n"
            "info variables -- All global and static variable names\n"
            "info vector -- Print the status of the vector unit\n"
            "info warranty -- Various kinds of warranty you do not have\n"
            "info watchpoints -- Synonym for ``info breakpoints''\n\n"
            "Type \"help info\" followed by info subcommand name for full documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
  // Each call drains its own output before returning, so the order in which the two arguments are
  // evaluated does not matter.
  EXPECT_EQ(help(console, "i"), help(console, "info")) << "an alias shows its target";
}

TEST_F(Help, ClassListingGoesIntoPrefixLists) {
  Console console;
  std::string text = help(console, "data");
  // 32 characters cover the 15 of the heading, two newlines and the 15 of "List of command".
  EXPECT_EQ(text.substr(0, 32), "Examining data.\n\nList of command");
  EXPECT_NE(text.find("\ndisassemble -- Disassemble a specified section of memory\n"),
            std::string::npos);
  // A subcommand of set appears under its full name in the class list. The leading newline in the
  // pattern ties the match to the start of a line.
  EXPECT_NE(text.find("\nset variable -- Evaluate expression EXP and assign result to variable VAR\n"),
            std::string::npos);
}

TEST_F(Help, OrdinaryCommandPrintsItsDocOnly) {
  Console console;
  EXPECT_EQ(help(console, "pwd"), "Print working directory.  This is used for your program as well.\n");
  // define reads the hook's body from the command input; "end" closes it at once, leaving an empty
  // hook.
  EXPECT_EQ(brix_test::dispatch_with_input("define hook-pwd", "end\n"), 0) << console.err();
  EXPECT_EQ(help(console, "pwd"), "Print working directory.  This is used for your program as well.\n")
      << "a hook shows only under prefixes and headings";
  // Calls run_caught directly because the help() helper expects no error.
  EXPECT_EQ(run_caught([] { help_command_text("nosuch", brix_stdout); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Undefined command: \"nosuch\".  Try \"help\".\n");
}

TEST_F(Help, SummaryLines) {
  // The summary ends at a comma as well as at a full stop or newline, and its first letter is
  // raised.
  EXPECT_STREQ(doc_summary_line("Set foo, bar."), "Set foo");
  EXPECT_STREQ(doc_summary_line("lower case first.\nmore"), "Lower case first");
  EXPECT_STREQ(doc_summary_line("no stop"), "No stop");
  EXPECT_STREQ(doc_summary_line("two\nlines"), "Two");
}

TEST_F(Help, AproposIgnoresCaseAndPrintsEachEntryOnce) {
  Console console;
  // A std::string supplies the writable buffer that handle_apropos takes.
  std::string pattern = "MAKING PROGRAM";
  EXPECT_EQ(run_caught([&] { handle_apropos(pattern.data(), 0); }), 0);
  EXPECT_EQ(console.out(), "breakpoints -- Making program stop at certain points\n");
  // Matches the documentation of both the set and the show form, and each is printed once with its
  // prefix.
  pattern = "size of the command";
  EXPECT_EQ(run_caught([&] { handle_apropos(pattern.data(), 0); }), 0);
  EXPECT_EQ(console.out(),
            "set history size -- Set the size of the command history\n"
            "show history size -- Show the size of the command history\n");
  EXPECT_EQ(run_caught([] { handle_apropos(nullptr, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "REGEXP string is empty\n");
  // The pattern is a\( after C++ unescaping, a group opened and not closed in basic regular
  // expression syntax. Only the first 28 characters of the message are compared, as the rest
  // describes the particular regex error.
  pattern = "a\\(";
  EXPECT_EQ(run_caught([&] { handle_apropos(pattern.data(), 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err().substr(0, 28), "Error in regular expression:");
}

// Needs to be the first use of the old name in the process, since the warning is not repeated.
TEST_F(Help, DeprecatedCommandWarnsOnce) {
  Console console;
  run("set remotedebug 1");
  EXPECT_EQ(console.out(),
            "Warning: command 'set remotedebug' is deprecated.\nUse 'set debug remote'.\n\n");
  run("set remotedebug 0");
  EXPECT_EQ(console.out(), "");
  // Reads the setting through the replacement name, which gives the 0 last stored through the old
  // one.
  run("show debug remote");
  EXPECT_EQ(console.out(), "Debugging of remote protocol is 0.\n");
}

}  // namespace
