// The program's command line, init files, exit statuses and the built-in
// commands that talk to the host, run end to end.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "libtesk/version.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Builds the settings for a run whose result must not depend on who starts it. HOME points at the
// scratch directory, so the init file found there is the test's own, and an empty cwd means that
// the run starts in that same directory.
RunOptions environment(const ScratchDir &home, const std::string &cwd = "") {
  RunOptions opts;
  opts.env = {{"HOME", home.path()}};
  // These variables would leak the caller's terminal size and history settings into the run.
  // ShowSentencesAtStartup, for one, expects a history size of 256 before anything sets it.
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE", "HISTSIZE"};
  opts.cwd = cwd.empty() ? home.path() : cwd;
  return opts;
}

// The help text is compared whole, so a new or reworded option must be changed here too. The tabs
// in the --nw line are part of the expected output. TESK_BUG_REPORTS has to be a string literal
// macro, since it is joined to its neighbours by literal concatenation.
const char usage[] =
    "This is the Zunt debugger.  Usage:\n\n"
    "    brix [options] [executable-file [core-file or process-id]]\n"
    "    brix [options] --args executable-file [inferior-arguments ...]\n\n"
    "Options:\n\n"
    "  --args             Arguments after executable-file are passed to inferior\n"
    "  --[no]async        Enable (disable) asynchronous version of CLI\n"
    "  -b BAUDRATE        Set serial port baud rate used for remote debugging.\n"
    "  --batch            Exit after processing options.\n"
    "  --cd=DIR           Change current directory to DIR.\n"
    "  --command=FILE     Execute BRIX commands from FILE.\n"
    "  --core=COREFILE    Analyze the core dump COREFILE.\n"
    "  --pid=PID          Attach to running process PID.\n"
    "  --dbx              DBX compatibility mode.\n"
    "  --directory=DIR    Search for source files in DIR.\n"
    "  --epoch            Output information used by epoch plimb-BRIX interface.\n"
    "  --exec=EXECFILE    Use EXECFILE as the executable.\n"
    "  --fullname         Output information used by plimb-BRIX interface.\n"
    "  --help             Print this message.\n"
    "  --interpreter=INTERP\n"
    "                     Select a specific interpreter / user interface\n"
    "  --mapped           Use mapped symbol files if supported on this system.\n"
    "  --nw\t\t     Do not use a window interface.\n"
    "  --nx               Do not read .brixinit file.\n"
    "  --quiet            Do not print version number on startup.\n"
    "  --readnow          Fully read symbol files on first access.\n"
    "  --se=FILE          Use FILE as symbol file and executable file.\n"
    "  --symbols=SYMFILE  Read symbols from SYMFILE.\n"
    "  --tty=TTY          Use TTY for input/output by the program being debugged.\n"
    "  --version          Print version information and then exit.\n"
    "  -w                 Use a window interface.\n"
    "  --write            Set writing into executable and core files.\n"
    "  --xdb              XDB compatibility mode.\n"
    "\nFor more information, type \"help\" from within BRIX, or consult the\n"
    "BRIX manual (available as on-line info or a printed manual).\n"
    "Report bugs to " TESK_BUG_REPORTS ".\n\n";

TEST(Startup, HelpAndVersion) {
  ScratchDir home;
  RunResult r = run("m68k-brix", {"--help"}, environment(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT(usage, r.out);
  r = run("m68k-brix", {"-he"}, environment(home));
  EXPECT_TEXT(usage, r.out) << "options may be abbreviated and take one dash";
  r = run("m68k-brix", {"--version"}, environment(home));
  EXPECT_EQ(r.status, 0);
  // The first 14 characters are the whole first line, its newline included, so a longer version
  // number such as 1.0.1 would fail here.
  EXPECT_EQ(r.out.substr(0, 14), "Zunt brix 1.0\n");
  // The check stops after --host= because the value that follows depends on the machine the
  // debugger was built for.
  EXPECT_NE(r.out.find("\nThis BRIX was configured as \"--host="), std::string::npos);
  // The tail is 29 characters: a space, 9 for --target=, 16 for m68k-unknown-elf, then the quote,
  // the full stop and the newline. Output shorter than that would make the subtraction wrap and
  // substr throw, which gtest reports as a failure of the test.
  EXPECT_EQ(r.out.substr(r.out.size() - 29), " --target=m68k-unknown-elf\".\n");
}

TEST(Startup, UsageErrorsEndWithStatusOne) {
  ScratchDir home;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An unknown option and a missing option argument both end with the pointer to --help, while the
  // last two messages stand alone. The interpreter case shows that a bad option value is an error
  // as well, even with -batch and -nx.
  const Case cases[] = {
      {{"--bogus"},
       "m68k-brix: unrecognized option `--bogus'\nUse `m68k-brix --help' for a complete list of "
       "options.\n"},
      {{"-s"},
       "m68k-brix: option `-s' requires an argument\nUse `m68k-brix --help' for a complete list "
       "of options.\n"},
      {{"--args"}, "m68k-brix: `--args' specified but no program specified\n"},
      {{"-batch", "-nx", "--interpreter=nosuch"}, "Interpreter `nosuch' unrecognized\n"},
  };
  for (const Case &c : cases) {
    RunResult r = run("m68k-brix", c.args, environment(home));
    // The first argument labels a failure, so a new case needs at least one argument.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_TEXT(c.err, r.err);
    EXPECT_TEXT("", r.out);
  }
}

TEST(Startup, FileArgumentsAndTheirErrors) {
  ScratchDir home;
  // The first two plain arguments are taken as program and core file. Of the two left over, the
  // message names just x and stands "..." for the rest.
  RunResult r = run("m68k-brix", {"-batch", "-nx", "nofile", "corefile", "x", "y"},
                    environment(home));
  // Files that cannot be opened are reported but do not change the exit status, unlike the usage
  // errors above, which give 1.
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT("Excess command line arguments ignored. (x ...)\n"
              "nofile: No such file or directory.\n"
              "corefile: No such file or directory.\n",
              r.err);
  // A baud rate that is not a number gives a warning and startup goes on to the process number.
  // The scratch directory holds no file called 123, which is why the core file attempt fails too.
  r = run("m68k-brix", {"-batch", "-nx", "--pid=123", "-b", "nine"}, environment(home));
  EXPECT_TEXT("warning: could not set baud rate to `nine'.\n"
              "Don't know how to attach.  Try \"help target\".\n"
              "123: No such file or directory.\n",
              r.err)
      << "a process number is tried as a process, then as a core file";
  // If -x were still read as an option here, a second error about the missing command file nosuch
  // would appear on stderr.
  r = run("m68k-brix", {"-batch", "-nx", "--args", "prog", "-x", "nosuch"}, environment(home));
  EXPECT_TEXT("prog: No such file or directory.\n", r.err)
      << "options after the program are its arguments";
}

TEST(Startup, BannerUnlessQuiet) {
  ScratchDir home;
  RunOptions opts = environment(home);
  // The escaped \\n reaches the debugger as a backslash and an n, which its echo command turns
  // into a newline. The plain \n after it ends the input line. The same pair appears in the other
  // scripts in these tests.
  opts.stdin_text = "echo hi\\n\n";
  RunResult r = run("m68k-brix", {"-nx"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, 14), "Zunt brix 1.0\n");
  // Input comes from a string and is not echoed, so the output of a command follows its prompt
  // directly. The last prompt is the one that meets end of input.
  EXPECT_NE(r.out.find("--target=m68k-unknown-elf\".\n(brix) hi\n(brix) "), std::string::npos)
      << r.out;
}

TEST(Startup, QuitStatusAndEndOfInput) {
  ScratchDir home;
  RunOptions opts = environment(home);
  // The argument of quit is evaluated as an expression and becomes the exit status: 2+1 gives 3.
  opts.stdin_text = "quit 2+1\n";
  RunResult r = run("m68k-brix", {"-nx", "-q"}, opts);
  EXPECT_EQ(r.status, 3);
  EXPECT_TEXT("(brix) ", r.out);
  // This echo has no \n of its own, so the next prompt lands on the same line, right after the a.
  opts.stdin_text = "echo a\n";
  r = run("m68k-brix", {"-nx", "-q"}, opts);
  EXPECT_EQ(r.status, 0);
  EXPECT_TEXT("(brix) a(brix) ", r.out);
  opts.stdin_text = "q nosuch\n";
  r = run("m68k-brix", {"-nx", "-q"}, opts);
  EXPECT_EQ(r.status, 0) << "a failed quit returns to the loop, and end of input then quits";
  EXPECT_TEXT("No symbol table is loaded.  Use the \"file\" command.\n", r.err);
}

TEST(Startup, InitFiles) {
  ScratchDir home;
  ScratchDir work;
  home.write(".brixinit", "echo home\\n\n");
  work.write(".brixinit", "echo work\\n\n");
  work.write("cmds", "echo cmds\\n\n");
  // The run starts in work, so the relative name cmds is found there. The home init file runs
  // before the command file, and the init file in work is refused with a warning.
  RunResult r = run("m68k-brix", {"-batch", "-x", "cmds"}, environment(home, work.path()));
  EXPECT_TEXT("home\ncmds\n", r.out);
  EXPECT_TEXT("warning: not reading ./.brixinit: the init file of the current directory runs only "
              "after \"set read-cwd-init on\" in the init file of your home directory.\n",
              r.err);

  // The setting takes effect in time because the home file is read before the one in the current
  // directory is considered. Output order is therefore home, work, cmds, and the warning is gone.
  home.write(".brixinit", "echo home\\n\nset read-cwd-init on\n");
  r = run("m68k-brix", {"-batch", "-x", "cmds"}, environment(home, work.path()));
  EXPECT_TEXT("home\nwork\ncmds\n", r.out);
  EXPECT_TEXT("", r.err);

  // The setting is still on in the home file, so without a check for the same file "home" would be
  // printed twice. There is no cmds in this directory, hence no line from it.
  r = run("m68k-brix", {"-batch", "-x", "cmds"}, environment(home));
  EXPECT_TEXT("home\n", r.out) << "the home file is read once when it is also the current one";

  r = run("m68k-brix", {"-batch", "-nx", "-x", "cmds"}, environment(home, work.path()));
  EXPECT_TEXT("cmds\n", r.out) << "-nx skips both init files, not the command files";

  home.write(".brixinit", "echo one\\n\nbogus\necho two\\n\n");
  r = run("m68k-brix", {"-batch"}, environment(home, work.path()));
  EXPECT_TEXT("one\n", r.out);
  EXPECT_TEXT(home.path() + "/.brixinit:2: Error in sourced command file:\nUndefined command: "
                            "\"bogus\".  Try \"help\".\nwarning: not reading ./.brixinit: the "
                            "init file of the current directory runs only after \"set "
                            "read-cwd-init on\" in the init file of your home directory.\n",
              r.err);
  // An error inside an init file does not carry over into the exit status.
  EXPECT_EQ(r.status, 0);
}

TEST(Startup, DirectoryCommands) {
  ScratchDir home;
  mkdir((home.path() + "/sub").c_str(), 0755);
  RunOptions opts = environment(home);
  // Nine commands: three moves, each followed by pwd, then three that fail. The failing ones write
  // to stderr, so on stdout their prompts stand side by side, followed by the prompt that meets
  // end of input; that makes the four at the end.
  opts.stdin_text = "cd sub\npwd\ncd ..\npwd\ncd /\npwd\npwd x\ncd\ncd nosuch\n";
  RunResult r = run("m68k-brix", {"-nx", "-q"}, opts);
  char real[4096];
  // The debugger prints the resolved directory, so the expected text must be resolved too in case
  // the scratch path runs through a symbolic link. On failure the buffer holds nothing usable, so
  // the test has to stop here.
  ASSERT_NE(realpath(home.path().c_str(), real), nullptr);
  std::string base = real;
  EXPECT_TEXT("(brix) Working directory " + base + "/sub.\n(brix) Working directory " + base +
                  "/sub.\n(brix) Working directory " + base + ".\n(brix) Working directory " + base +
                  ".\n(brix) Working directory /.\n(brix) Working directory /.\n(brix) (brix) "
                  "(brix) (brix) ",
              r.out);
  EXPECT_TEXT("The \"pwd\" command does not take an argument: x\n"
              "Argument required (new working directory).\n"
              "nosuch: No such file or directory.\n",
              r.err);
}

TEST(Startup, ShellEchoAndComplete) {
  ScratchDir home;
  RunOptions opts = environment(home);
  // make writes to a file and "|| true" hides its status, so the test passes whatever make prints
  // or even if it is not installed. \101 and \102 are octal for 65 and 66, the letters A and B.
  // The backslash before a newline joins con and tinued into one command, and no extra prompt is
  // shown for the second line.
  opts.stdin_text =
      "shell exit 3\nshell echo out\nmake -v >" + home.file("make.out") + " 2>&1 || true\necho a\\tb\\n\n"
      "echo \\101\\102\\n\necho con\\\ntinued\\n\ncomplete i\ncomplete set history s\n"
      "complete set pagination o\n";
  RunResult r = run("m68k-brix", {"-nx", "-q", "--cd=/"}, opts);
  // complete prints whole command lines, not just the last word, with the candidates in
  // alphabetical order: "set history s" gives "set history save" and "set history size".
  EXPECT_TEXT("(brix) (brix) out\n(brix) (brix) a\tb\n(brix) AB\n(brix) continued\n(brix) if\nignore\ninfo\n"
              "inspect\ninterpreter-exec\ninterrupt\n(brix) set history save\nset history size\n(brix) set pagination "
              "off\nset pagination on\n(brix) ",
              r.out);
  // A failing shell command is reported on stderr with its text and status, and the session
  // carries on.
  EXPECT_TEXT("exit 3 exited with status 3\n", r.err);
}

TEST(Startup, ShowSentencesAtStartup) {
  ScratchDir home;
  RunOptions opts = environment(home);
  // A size or height of 0 means unlimited. "set verbose" without a value turns it on, and the
  // shortened "of" is accepted as off.
  opts.stdin_text =
      "show remotebaud\nshow remotetimeout\nshow max-user-call-depth\nshow history size\n"
      "set history size 0\nshow history size\nset height 0\nshow height\nshow prompt\n"
      "set verbose\nshow verbose\nset verbose of\nshow verbose\nshow confirm\ninfo\n";
  RunResult r = run("m68k-brix", {"-nx", "-q"}, opts);
  // A doubled prompt marks a set command, which prints nothing. The info list is compared whole
  // and in alphabetical order, so adding, renaming or rewording an info subcommand means changing
  // it here.
  EXPECT_TEXT(
      "(brix) Baud rate for remote serial I/O is 4294967295.\n"
      "(brix) Timeout limit to wait for target to respond is 2.\n"
      "(brix) The max call depth for user-defined commands is 1024.\n"
      "(brix) The size of the command history is 256.\n"
      "(brix) (brix) The size of the command history is unlimited.\n"
      "(brix) (brix) Number of lines brix thinks are in a page is unlimited.\n"
      "(brix) Brix's prompt is \"(brix) \".\n"
      "(brix) (brix) Verbose printing of informational messages is on.\n"
      "(brix) (brix) Verbosity is off.\n"
      "(brix) Whether to confirm potentially dangerous operations is on.\n"
      "(brix) \"info\" must be followed by the name of an info command.\n"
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
      "Command name abbreviations are allowed if unambiguous.\n"
      "(brix) ",
      r.out);
}

TEST(Startup, FormattedPrompt) {
  ScratchDir home;
  RunOptions opts = environment(home);
  // 37 is the ASCII code of the percent sign. From then on a prompt may hold a format, a second
  // percent sign, an expression and a closing comma, and the value replaces the whole group. An
  // empty format, as in %%, prints the value in its default form.
  opts.stdin_text =
      "set $n = 41\nset prompt-escape-char 37\nset prompt %d%$n+1, %x%$n,> \n"
      "set prompt [%%$n,]> \nset prompt %s%$n,> \nset prompt %d\nset prompt %5.1f%$n*1.5,> \n"
      "set prompt-escape-char 0\n";
  RunResult r = run("m68k-brix", {"-nx", "-q"}, opts);
  // With $n at 41, %d of $n+1 gives 42, %x gives 29 and 41*1.5 gives 61.5. The space before 61.5
  // is padding to the width of 5, not part of the %d prompt. A prompt that fails to format is
  // shown as typed, and so is the last one once the escape character is 0.
  EXPECT_TEXT("(brix) (brix) (brix) 42 29> [41]> %s%$n,> %d 61.5> %5.1f%$n*1.5,> ", r.out);
  // Positions count from 0 in the prompt text. %s is refused at its own start, while %d ends at
  // position 2, where an expression should begin.
  EXPECT_TEXT("bad formatted prompt: Bad format at prompt position 0\n"
              "bad formatted prompt: Syntax error at prompt position 2\n",
              r.err);
}

TEST(Startup, CompatibilityModes) {
  ScratchDir home;
  RunOptions opts = environment(home);
  opts.stdin_text = "help\nfile\n";
  RunResult r = run("m68k-brix", {"-nx", "-q", "--dbx"}, opts);
  EXPECT_EQ(r.out.find("status -- Status inquiries"), std::string::npos) << r.out;
  EXPECT_TEXT("No symbol table is loaded.  Use the \"file\" command.\n", r.err)
      << "in DBX mode \"file\" lists source lines";
  // The two expected errors come from v and va; am and sm write none. show pagination runs after
  // both, so it reports the state that sm leaves.
  opts.stdin_text = "v\nam\nsm\nshow pagination\nva 0x10\n";
  r = run("m68k-brix", {"-nx", "-q", "--xdb"}, opts);
  EXPECT_NE(r.out.find("State of pagination is off.\n"), std::string::npos) << r.out;
  EXPECT_TEXT("No symbol table is loaded.  Use the \"file\" command.\n"
              "No function contains specified address.\n\n",
              r.err);
  // The short names of each mode exist only in it.
  home.write("xdb", "help lc\nhelp lr\n");
  // opts still carries the input of the run before, but batch mode exits after the command file
  // without reading it, so stdout holds just the two help texts.
  r = run("m68k-brix", {"-nx", "-batch", "--xdb", "-x", home.path() + "/xdb"}, opts);
  EXPECT_EQ(r.out,
            "Print out the values contained in a Fortran COMMON block.\n"
            "List of integer registers and their contents, for selected stack frame.\n"
            "  Register name as argument means describe only that register.\n");
  EXPECT_EQ(r.err, "");
  home.write("dbx", "help stop\nhelp lc\n");
  r = run("m68k-brix", {"-nx", "-batch", "--dbx", "-x", home.path() + "/dbx"}, opts);
  EXPECT_EQ(r.out,
            "Break in function/address or break at a line in the current file.\n\n"
            "List of stop subcommands:\n\n"
            "stop at -- Break at a line in the current file\n"
            "stop in -- Break in function or address\n\n"
            "Type \"help stop\" followed by stop subcommand name for full documentation.\n"
            "Command name abbreviations are allowed if unambiguous.\n");
  EXPECT_TEXT(home.path() + "/dbx:2: Error in sourced command file:\n"
              "Undefined command: \"lc\".  Try \"help\".\n",
              r.err);
}

TEST(Startup, StatisticsAndSourceErrors) {
  ScratchDir home;
  RunOptions opts = environment(home);
  opts.stdin_text = "echo\nsource\nsource nosuch\n";
  RunResult r = run("m68k-brix", {"-nx", "-q", "--statistics"}, opts);
  // Times differ from run to run, so just the fixed words are compared. -q matters: without it the
  // banner would take the place of these 14 characters at the start.
  EXPECT_EQ(r.out.substr(0, 14), "Startup time: ") << r.out;
  EXPECT_NE(r.out.find("Command execution time: "), std::string::npos);
  EXPECT_TEXT("source command requires pathname of file to source.\n"
              "nosuch: No such file or directory.\n",
              r.err);
  // A command file named on the command line that cannot be read is
  // reported even in batch mode; the next one still runs, and batch mode
  // ends with status 0 all the same.
  home.write("cmds", "echo ran\\n\n");
  r = run("m68k-brix", {"-batch", "-nx", "--command=/nonexistent/cmds", "-x", "cmds"}, environment(home));
  EXPECT_TEXT("/nonexistent/cmds: No such file or directory.\n", r.err);
  EXPECT_EQ(r.out, "ran\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Startup, LicenceTexts) {
  ScratchDir home;
  RunOptions opts = environment(home);
  opts.stdin_text = "show warranty\n";
  RunResult warranty = run("m68k-brix", {"-nx", "-q"}, opts);
  // 7 is the length of the prompt, and 38 is the title line: 26 spaces, 11 letters and blanks of
  // NO WARRANTY, and the newline.
  EXPECT_EQ(warranty.out.substr(0, 7 + 38), "(brix) " + std::string(26, ' ') + "NO WARRANTY\n");
  opts.stdin_text = "show copying\n";
  RunResult show = run("m68k-brix", {"-nx", "-q"}, opts);
  opts.stdin_text = "info copying\n";
  RunResult info = run("m68k-brix", {"-nx", "-q"}, opts);
  // Both commands must print the same text down to the last character, prompts included. Separate
  // runs keep one text in each output.
  EXPECT_EQ(show.out, info.out);
  // Cuts the warranty text out of the session: 7 characters of prompt at the front, and 8 at the
  // end for the closing prompt and the character before it. Left in, the prompts would keep the
  // text from being found inside the licence.
  std::string body = warranty.out.substr(7, warranty.out.size() - 7 - 8);
  EXPECT_NE(show.out.find(body), std::string::npos) << "the licence holds the warranty part";
  EXPECT_NE(show.out.find("END OF TERMS AND CONDITIONS"), std::string::npos);
}

}  // namespace
