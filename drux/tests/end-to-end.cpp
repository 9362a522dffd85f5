// The built drivers running the stand-in passes.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "drux/tests/stand-ins.h"
#include "libtesk/version.h"

using drux_test::Bench;
using drux_test::PassRun;

namespace {

// Path below a search directory that belongs to one machine and version. The trailing slash
// matters: the tests append a program name or a colon straight after it. It fits the m68k driver
// only.
const std::string machine = "m68k-unknown-elf/1.0/";

// compare() clamps the length to what S holds, so an S shorter than P is simply unequal and
// nothing throws.
bool starts_with(const std::string &s, const std::string &p) { return s.compare(0, p.size(), p) == 0; }

// The argument after WORD in a pass's arguments.
std::string after(const PassRun &r, const std::string &word) {
  // The bound i + 1 < size() keeps args[i + 1] in range: a WORD that comes last has no value, and
  // an empty list is never entered. The first occurrence wins.
  for (size_t i = 0; i + 1 < r.args.size(); ++i)
    if (r.args[i] == word) return r.args[i + 1];
  // No exception for a missing word: the marker makes the caller's comparison fail with a readable
  // value.
  return "<none>";
}

// Keeps the order of RUNS. Tests compare the result with ASSERT_EQ before they index the runs, so
// a missing pass ends the test instead of reading past the vector.
std::vector<std::string> names(const std::vector<PassRun> &runs) {
  std::vector<std::string> n;
  for (auto &r : runs) n.push_back(r.name);
  return n;
}

}  // namespace

TEST(DruxEndToEnd, CompileOnlyRunsTheCompilerAndTheAssembler) {
  Bench b;
  b.source("a.c", "a.c");
  auto r = b.drux("m68k-drux", {"-c", "a.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(b.read("a.o"), "as(vennet1(a.c))\n");
  auto runs = b.runs();
  ASSERT_EQ(names(runs), (std::vector<std::string>{"vennet1", "as"}));
  const PassRun &cc = runs[0], &as = runs[1];
  EXPECT_EQ(cc.args.at(0), "-lang-c");
  EXPECT_EQ(after(cc, "-isystem"), b.stand() + "/include");
  EXPECT_EQ(after(cc, "-dumpbase"), "a.c");
  // The name is random, so it is taken from the compiler's arguments and then expected as the
  // assembler's last one, which proves that the two passes are joined through the same file.
  std::string tmp_s = after(cc, "-o");
  EXPECT_TRUE(starts_with(tmp_s, b.tmp() + "/cc")) << tmp_s;
  EXPECT_EQ(as.args, (std::vector<std::string>{"--traditional-format", "-mc68020", "-o", "a.o", tmp_s}));
  // The temporary file was made exclusively for this user, and is gone.
  EXPECT_EQ(cc.files.at(tmp_s), 0600u);
  // Checked after the driver has ended. The file did exist while the compiler ran, as the mode
  // recorded in cc.files shows.
  EXPECT_TRUE(b.tmp_files().empty());
  EXPECT_EQ(cc.cwd, b.work());
  EXPECT_EQ(cc.env.at("COLLECT_DRUX"), tesk_testing::bin("m68k-drux"));
  // Each option is quoted on its own and the input file is left out. The -B option is not in this
  // test's command line; the bench supplies it.
  EXPECT_EQ(cc.env.at("COLLECT_DRUX_OPTIONS"), "'-B" + b.stand() + "/' '-c'");
  // An empty optional stands for a variable that was not set. A compile step gets no
  // COMPILER_PATH, unlike the link step in the next test.
  EXPECT_EQ(cc.env.at("COMPILER_PATH"), std::nullopt);
  // Derived from where the driver's file is, and handed on.
  EXPECT_EQ(cc.env.at("DRUX_EXEC_PREFIX"), tesk_testing::bin("") + "../lib/drux-lib/");
  // Without -pipe both passes share the driver's own standard streams.
  EXPECT_EQ(cc.stdin_kind, as.stdin_kind);
  EXPECT_EQ(cc.stdout_kind, as.stdout_kind);
}

TEST(DruxEndToEnd, LinkWithOutputName) {
  Bench b;
  b.source("a.c", "a.c");
  b.source("b.s", "b.s");
  b.source("c.o", "c.o");
  auto r = b.drux("m68k-drux", {"a.c", "b.s", "c.o", "-lm", "-o", "prog"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto runs = b.runs();
  // The assembler runs twice, once for the compiler's output and once for b.s, while c.o goes to
  // the linker untouched.
  ASSERT_EQ(names(runs), (std::vector<std::string>{"vennet1", "as", "as", "kelm"}));
  EXPECT_EQ(b.read("prog"), "kelm(as(vennet1(a.c)),as(b.s),c.o)\n");
  const PassRun &link = runs[3];
  EXPECT_EQ(after(link, "-o"), "prog");
  EXPECT_EQ(link.args.at(2), "crtbegin.o");
  // The position is the point here: crtend.o has to close the command, after every input and
  // library.
  EXPECT_EQ(link.args.back(), "crtend.o");
  EXPECT_NE(std::find(link.args.begin(), link.args.end(), "-lm"), link.args.end());
  EXPECT_NE(std::find(link.args.begin(), link.args.end(), "-L" + b.stand()), link.args.end());
  // The passes of the link step see the search lists.
  std::string cp = link.env.at("COMPILER_PATH").value_or("");
  // The machine directory must come before the plain one, so that a machine's own tool is found
  // first.
  EXPECT_TRUE(starts_with(cp, b.stand() + "/" + machine + ":" + b.stand() + "/:")) << cp;
  EXPECT_TRUE(starts_with(link.env.at("LIBRARY_PATH").value_or(""), b.stand() + "/" + machine));
  EXPECT_TRUE(b.tmp_files().empty());
  // When linking follows, the object made from a.c is only a temporary file, so none appears under
  // the input's name.
  EXPECT_FALSE(b.exists("a.o"));

  // The link-time collector is preferred when it is installed.
  b.install("garnel2");
  r = b.drux("m68k-drux", {"c.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The log still holds the four runs of the first command, so only the last entry belongs to this
  // one.
  EXPECT_EQ(b.runs().back().name, "garnel2");
  // Without -o the program is called a.out.
  EXPECT_EQ(b.read("a.out"), "garnel2(c.o)\n");
}

TEST(DruxEndToEnd, AssembleOnlyAndPreprocessOnly) {
  Bench b;
  b.source("a.c", "a.c");
  auto r = b.drux("m68k-drux", {"-S", "a.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With -S the output takes the input's name with the suffix .s, and the assembler is not
  // started.
  EXPECT_EQ(b.read("a.s"), "vennet1(a.c)\n");
  EXPECT_EQ(names(b.runs()), (std::vector<std::string>{"vennet1"}));

  r = b.drux("m68k-drux", {"-E", "-DX=1", "a.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without -o, preprocessed text goes to the driver's standard output; with -o, as in the last
  // case below, it goes to the named file.
  EXPECT_EQ(r.out, "prexa0(a.c)\n");
  // Copied, not bound by reference, so that it does not depend on how long the vector from
  // b.runs() lives.
  const PassRun pp = b.runs().back();
  EXPECT_EQ(pp.name, "prexa0");
  EXPECT_NE(std::find(pp.args.begin(), pp.args.end(), "-DX=1"), pp.args.end());
  EXPECT_EQ(pp.args.back(), "a.c");

  r = b.drux("m68k-drux", {"-E", "a.c", "-o", "a.i"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(b.read("a.i"), "prexa0(a.c)\n");
}

TEST(DruxEndToEnd, PipeConnectsTheCompilerToTheAssembler) {
  Bench b;
  b.source("a.c", "a.c");
  auto r = b.drux("m68k-drux", {"-pipe", "-c", "a.c", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(b.read("a.o"), "as(vennet1(a.c))\n");
  auto runs = b.runs();
  // Only the count is asserted. Both passes of a pipeline run at the same time, so either may be
  // logged first, and they are told apart by name below.
  ASSERT_EQ(runs.size(), 2u);
  const PassRun &cc = runs[0].name == "vennet1" ? runs[0] : runs[1];
  const PassRun &as = runs[0].name == "as" ? runs[0] : runs[1];
  // The compiler writes into a pipe of its own that the assembler reads;
  // the ends of the pipeline are the driver's standard streams.
  EXPECT_EQ(cc.stdout_kind.substr(0, 5), "pipe:");
  // The whole descriptions are compared, not just the "pipe:" prefix, so that two different pipes
  // would not pass as one.
  EXPECT_EQ(as.stdin_kind, cc.stdout_kind);
  EXPECT_NE(cc.stdin_kind, cc.stdout_kind);
  EXPECT_NE(as.stdout_kind, as.stdin_kind);
  EXPECT_NE(cc.stdin_kind, as.stdout_kind);
  // "-" sends the compiler's output to its standard output. The assembler gets no input name in
  // turn, so its last argument is the output file.
  EXPECT_EQ(after(cc, "-o"), "-");
  EXPECT_EQ(as.args.back(), "a.o");
  // Neither holds the other's end of the pipe.
  auto inherited = drux_test::inherited_descriptors();
  // Pipes are accepted only on descriptors that the test program was itself started with, as a
  // test runner may hand some down. An assembler that still held the write end of its own input
  // pipe would never see end of file.
  for (const PassRun *p : {&cc, &as})
    for (auto &[fd, target] : p->fds)
      if (target.find("pipe:") != std::string::npos)
        EXPECT_NE(std::find(inherited.begin(), inherited.end(), fd), inherited.end())
            << p->name << " holds " << fd << " " << target;
  // With -v the pipeline is shown on two lines, the first ending in " |".
  EXPECT_NE(r.err.find(" " + b.stand() + "/vennet1 -lang-c"), std::string::npos) << r.err;
  // The line break follows the bar directly, and the next command is indented by one space like
  // the first.
  EXPECT_NE(r.err.find(" -o - |\n " + b.stand() + "/as --traditional-format -mc68020 -o a.o\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(b.tmp_files().empty());
}

TEST(DruxEndToEnd, SaveTempsKeepsTheIntermediateFiles) {
  Bench b;
  b.source("a.c", "a.c");
  auto r = b.drux("m68k-drux", {"-save-temps", "-pipe", "-c", "a.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two options conflict because a pipe leaves no file to keep; the warning does not change
  // the exit status.
  EXPECT_EQ(r.err, "m68k-drux: warning: -pipe ignored because -save-temps specified\n");
  // There are three passes where a plain -c has two: preprocessing becomes a step of its own so
  // that a.i exists.
  EXPECT_EQ(names(b.runs()), (std::vector<std::string>{"prexa0", "vennet1", "as"}));
  EXPECT_EQ(b.read("a.i"), "prexa0(a.c)\n");
  EXPECT_EQ(b.read("a.s"), "vennet1(prexa0(a.c))\n");
  EXPECT_EQ(b.read("a.o"), "as(vennet1(prexa0(a.c)))\n");
  // The compiler now reads a.i, so this flag stands where -lang-c is in a normal compile.
  EXPECT_EQ(b.runs()[1].args.at(0), "-fpreprocessed");
  EXPECT_TRUE(b.tmp_files().empty());
}

TEST(DruxEndToEnd, VerboseAndDryRun) {
  Bench b;
  b.source("a.c", "a.c");
  b.source("x.o", "x.o");
  auto r = b.drux("m68k-drux", {"-v", "-c", "a.c"});
  EXPECT_EQ(r.status, 0);
  // Only the beginning is compared, because the rest of the command line contains a random
  // temporary name.
  EXPECT_TRUE(starts_with(r.err,
                          "Using built-in specs.\n"
                          "Configured with: configure --target=m68k-unknown-elf --prefix=/opt/tesk\n"
                          "Thread model: single\n"
                          "drux version 1.0\n " +
                              b.stand() + "/vennet1 -lang-c -v "))
      << r.err;

  // -### quotes and runs nothing; the link step then counts as not run.
  std::filesystem::remove(b.log());
  r = b.drux("m68k-drux", {"-###", "a.c", "x.o", "-DQ=\"$x\\"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The log was deleted before this command; otherwise the passes of the -v run above would still
  // be listed.
  EXPECT_TRUE(b.runs().empty());
  EXPECT_NE(r.err.find(" \"" + b.stand() + "/vennet1\" \"-lang-c\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" \"-DQ=\\\"\\$x\\\\\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" \"" + b.stand() + "/kelm\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("m68k-drux: x.o: linker input file unused because linking not done\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(b.tmp_files().empty());

  // Alone, -v is a query and succeeds without any input file.
  r = b.drux("m68k-drux", {"-v"});
  EXPECT_EQ(r.status, 0);
}

TEST(DruxEndToEnd, MachineSuffixDirectoryWins) {
  Bench b;
  b.source("a.s", "a.s");
  b.install("as", "m68k-unknown-elf/1.0");
  auto r = b.drux("m68k-drux", {"-###", "-c", "a.s"});
  EXPECT_NE(r.err.find(" \"" + b.stand() + "/" + machine + "as\""), std::string::npos) << r.err;
}

TEST(DruxEndToEnd, UserSpecFile) {
  Bench b;
  b.source("a.s", "a.s");
  // A body that begins with "+" is added to the built-in spec, and a blank line ends each entry.
  // So -mextra follows the built-in -mc68020, and the text of asm_final comes after the input
  // file.
  b.source("extra.specs", "*asm:\n+ -mextra\n\n*asm_final:\n-final\n");
  auto r = b.drux("m68k-drux", {"-specs=extra.specs", "-c", "a.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(b.runs().at(0).args,
            (std::vector<std::string>{"--traditional-format", "-mc68020", "-mextra", "-o", "a.o", "a.s", "-final"}));
}

TEST(DruxEndToEnd, QueryOptions) {
  Bench b;
  // One query and its exact output. An empty OUT means that only the exit status is checked;
  // --version is such a case, and the beginning of its text is compared after the loop.
  struct Case {
    const char *program;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"m68k-drux", {"-dumpversion"}, "1.0\n"},
      {"m68k-drux", {"-dumpmachine"}, "m68k-unknown-elf\n"},
      {"v850-drux", {"-dumpmachine"}, "v850-nec-elf\n"},
      {"m68k-drux", {"-print-multi-directory"}, ".\n"},
      {"m68k-drux", {"-m68000", "-print-multi-directory"}, "m68000\n"},
      {"v850-drux", {"-print-multi-directory"}, ".\n"},
      {"m68k-drux", {"-print-multi-lib"},
       ".;\nm68000;@m68000\nm5200;@m5200\nmcpu32;@mcpu32\nm68040;@m68040\nm68060;@m68060\n"
       "msoft-float;@msoft-float\n"},
      {"v850-drux", {"-print-multi-lib"}, ".;\n"},
      {"m68k-drux", {"-print-prog-name=as"}, b.stand() + "/as\n"},
      {"m68k-drux", {"-print-prog-name=ld"}, "ld\n"},
      {"m68k-drux", {"-print-file-name=libc.a"}, "libc.a\n"},
      {"m68k-drux", {"--version"}, ""},
  };
  // In the expected values, a program or library that is not found is answered with the bare name,
  // as for ld and libc.a, while as gives its full path. Each -print-multi-lib line is a directory,
  // a semicolon and the options that select it, with "@" in place of "-".
  for (const Case &c : cases) {
    auto r = b.drux(c.program, c.args);
    EXPECT_EQ(r.status, 0) << c.args.at(0);
    if (!c.out.empty()) EXPECT_EQ(r.out, c.out) << c.args.at(0);
  }
  auto r = b.drux("m68k-drux", {"--version"});
  EXPECT_TRUE(starts_with(r.out, "m68k-drux (DRUX) 1.0\n")) << r.out;

  r = b.drux("m68k-drux", {"-dumpspecs"});
  EXPECT_TRUE(starts_with(r.out, "*asm:\n--traditional-format %{m68851}")) << r.out.substr(0, 80);
  EXPECT_NE(r.out.find("\n*link_command:\n%{!fsyntax-only:"), std::string::npos);
  r = b.drux("v850-drux", {"-dumpspecs"});
  EXPECT_TRUE(starts_with(r.out, "*asm:\n--traditional-format %{mv*:-mv%*}\n\n")) << r.out.substr(0, 80);

  // The search order shown is the bench's own directory first, then the one from DRUX_EXEC_PREFIX,
  // each with its machine directory ahead of it. The install line keeps the configured prefix
  // whatever the variable says.
  r = b.drux("m68k-drux", {"-print-search-dirs"}, {{"DRUX_EXEC_PREFIX", "/e/lib/drux-lib/"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(starts_with(r.out, "install: /opt/tesk/lib/drux-lib/" + machine + "\nprograms: =" + b.stand() +
                                     "/" + machine + ":" + b.stand() + "/:/e/lib/drux-lib/" + machine +
                                     ":/e/lib/drux-lib/:"))
      << r.out;
  EXPECT_NE(r.out.find("\nlibraries: =" + b.stand() + "/" + machine), std::string::npos) << r.out;
  // Covers the whole test: none of the queries above started a pass.
  EXPECT_TRUE(b.runs().empty());
}

TEST(DruxEndToEnd, FailingPassFailsItsInputOnly) {
  Bench b;
  b.source("a.c", "a.c");
  b.source("b.c", "b.c");
  // The same failure is seen twice: the pass's status 3 becomes 1 by default and is handed through
  // with -pass-exit-codes.
  for (bool pass_codes : {false, true}) {
    std::vector<std::string> args{"a.c", "b.c", "-o", "prog"};
    if (pass_codes) args.insert(args.begin(), "-pass-exit-codes");
    // The log grows from run to run, so without this the second round would count four compiler
    // runs.
    std::filesystem::remove(b.log());
    auto r = b.drux("m68k-drux", args, {{"FAKE_PASS_ACT_vennet1", "exit:3"}});
    EXPECT_EQ(r.status, pass_codes ? 3 : 1);
    EXPECT_EQ(r.err, "");  // the pass speaks for itself
    // Each input is tried; nothing is linked.
    EXPECT_EQ(names(b.runs()), (std::vector<std::string>{"vennet1", "vennet1"}));
    EXPECT_FALSE(b.exists("prog"));
    EXPECT_TRUE(b.tmp_files().empty());
  }
  // A partly written output of a failing pass is removed.
  auto r = b.drux("m68k-drux", {"-c", "a.c", "-o", "out.o"}, {{"FAKE_PASS_ACT_as", "write,exit:2"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(b.exists("out.o"));
  EXPECT_TRUE(b.tmp_files().empty());
}

TEST(DruxEndToEnd, CrashingPassIsAnInternalError) {
  Bench b;
  b.source("a.c", "a.c");
  // The descriptions are the C library's texts for SIGSEGV and SIGABRT.
  for (auto [action, description] : std::vector<std::pair<const char *, const char *>>{
           {"segv", "Segmentation fault"}, {"abort", "Aborted"}}) {
    auto r = b.drux("m68k-drux", {"-c", "a.c"}, {{"FAKE_PASS_ACT_vennet1", action}});
    EXPECT_EQ(r.status, 1);
    // The whole message is compared. TESK_BUG_INSTRUCTIONS is a string literal, joined to its
    // neighbours at compile time.
    EXPECT_EQ(r.err, std::string("m68k-drux: Internal error: ") + description +
                         " (program vennet1)\nPlease submit a full bug report.\n"
                         "See " TESK_BUG_INSTRUCTIONS " for instructions.\n");
    EXPECT_TRUE(b.tmp_files().empty());
  }
}

TEST(DruxEndToEnd, InterruptRemovesTemporaryAndPartialFiles) {
  Bench b;
  b.source("a.c", "a.c");
  // The assembler writes out.o and then interrupts the driver, so at that moment both the
  // compiler's temporary output and a partial result exist.
  auto r = b.drux("m68k-drux", {"-c", "a.c", "-o", "out.o"}, {{"FAKE_PASS_ACT_as", "write,interrupt-parent"}});
  // The driver must end by the signal itself, not with an exit status, so that its caller can tell
  // an interrupt from a failed compile. The clean-up checked below therefore has to come before
  // that.
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  auto runs = b.runs();
  ASSERT_EQ(names(runs), (std::vector<std::string>{"vennet1", "as"}));
  // The assembler's input was a temporary file, and its output was written.
  EXPECT_EQ(runs[1].files.size(), 1u);
  EXPECT_FALSE(b.exists("out.o"));
  EXPECT_TRUE(b.tmp_files().empty());
}

TEST(DruxEndToEnd, UnknownOptionAndMissingInput) {
  Bench b;
  b.source("a.c", "a.c");
  // One good input among two errors: a.c is still compiled, yet the run as a whole fails.
  auto r = b.drux("m68k-drux", {"-c", "-nonsense", "a.c", "nosuch.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "m68k-drux: nosuch.c: No such file or directory\n"
            "m68k-drux: unrecognized option `-nonsense'\n");
  EXPECT_EQ(b.read("a.o"), "as(vennet1(a.c))\n");

  r = b.drux("m68k-drux", {"nosuch.c"});
  EXPECT_EQ(r.status, 1);
  // A missing file is dropped from the inputs, which leaves none here, hence the second message.
  EXPECT_EQ(r.err, "m68k-drux: nosuch.c: No such file or directory\nm68k-drux: no input files\n");
  // Shown or dry-run commands: the missing input still fails the run.
  for (const char *verbose : {"-v", "-###"}) {
    r = b.drux("m68k-drux", {verbose, "nosuch.o", "-o", "prog"});
    EXPECT_EQ(r.status, 1) << verbose;
    EXPECT_NE(r.err.find("m68k-drux: nosuch.o: No such file or directory\n"), std::string::npos) << r.err;
  }
  r = b.drux("m68k-drux", {});
  EXPECT_EQ(r.err, "m68k-drux: no input files\n");

  b.source("data.bin", "");
  r = b.drux("m68k-drux", {"-c", "data.bin"});
  EXPECT_EQ(r.status, 0);
  // A suffix the driver does not know makes the file a linker input. With -c nothing is linked, so
  // it is reported as unused, but the run succeeds.
  EXPECT_EQ(r.err, "m68k-drux: data.bin: linker input file unused because linking not done\n");
  r = b.drux("m68k-drux", {"-c", "a.cc"});
  b.source("a.cc", "");
  r = b.drux("m68k-drux", {"-c", "a.cc"});
  EXPECT_EQ(r.status, 1);
  // The suffix .cc is recognised, so the file is not passed on to the linker like data.bin; the
  // error is that no compiler for it exists.
  EXPECT_EQ(r.err, "m68k-drux: a.cc: C++ compiler not installed on this system\n");
}

TEST(DruxEndToEnd, HelpWithVerboseAsksEveryPass) {
  Bench b;
  auto r = b.drux("m68k-drux", {"--help", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto runs = b.runs();
  // All three passes run although no input file is given.
  ASSERT_EQ(names(runs), (std::vector<std::string>{"vennet1", "as", "kelm"}));
  EXPECT_NE(std::find(runs[0].args.begin(), runs[0].args.end(), "--help"), runs[0].args.end());
  EXPECT_NE(std::find(runs[1].args.begin(), runs[1].args.end(), "--help"), runs[1].args.end());
  EXPECT_NE(r.out.find("vennet1: fake pass, help\n"), std::string::npos) << r.out;
  // The driver's own usage text must come out before anything the passes print.
  EXPECT_TRUE(starts_with(r.out, "Usage: m68k-drux [options] file...\n"));
  EXPECT_NE(r.out.find("\nFor bug reporting instructions, please see:\n" TESK_BUG_INSTRUCTIONS "\n"),
            std::string::npos);
  EXPECT_TRUE(b.tmp_files().empty());
}

TEST(DruxEndToEnd, PreprocessorDriver) {
  Bench b;
  b.source("a.c", "a.c");
  b.source("x.s", "x.s");
  // This driver takes a second file name as the output, so b.i need not exist and reaches the pass
  // as the value of -o.
  auto r = b.drux("v850-prexa", {"a.c", "b.i"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(b.read("b.i"), "prexa0(a.c)\n");
  const PassRun pp = b.runs().back();
  EXPECT_EQ(after(pp, "-o"), "b.i");
  EXPECT_EQ(std::find(pp.args.begin(), pp.args.end(), "-D__ZUNTC__=3"), pp.args.end());
  EXPECT_NE(std::find(pp.args.begin(), pp.args.end(), "-D__v850__"), pp.args.end());
  EXPECT_EQ(pp.args.at(0), "-lang-c");

  // The suffix selects the language: .s gives -lang-asm where .c gave -lang-c.
  r = b.drux("v850-prexa", {"x.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "prexa0(x.s)\n");
  EXPECT_EQ(b.runs().back().args.at(0), "-lang-asm");

  // Without arguments the driver reads standard input, which the pass sees as the file name "-".
  // The empty braces are the environment additions.
  r = b.drux("v850-prexa", {}, {}, "from stdin\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "prexa0(from stdin)\n");
  EXPECT_EQ(b.runs().back().args.back(), "-");

  r = b.drux("v850-prexa", {"-c", "a.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "v850-prexa: \"-c\" is not a valid option to the preprocessor\n");
  EXPECT_TRUE(b.tmp_files().empty());
}

// A temporary name inside a longer argument, or two glued together, is
// still a file the driver made: it goes when the driver ends, whether the
// commands are only shown or run.
TEST(DruxEndToEnd, TemporariesInsideArgumentsGoWhenTheDriverEnds) {
  Bench b;
  b.source("a.c", "a.c");
  // Appended to the preprocessor's spec: the first argument has a temporary name glued to -x, the
  // second is made of two such names.
  b.source("t.specs", "*prexa:\n+ -x%U.q %U.r%u.r\n\n");
  for (const char *program : {"m68k-drux", "v850-drux", "v850-prexa"})
    for (bool dry : {true, false}) {
      std::vector<std::string> args{"-specs=t.specs", "-E", "a.c"};
      // The preprocessor driver is run without -E. The option is erased by its position, so this
      // must come before -### is inserted at the front.
      if (std::string(program) == "v850-prexa") args.erase(args.begin() + 1);
      if (dry) args.insert(args.begin(), "-###");
      auto r = b.drux(program, args);
      EXPECT_EQ(r.status, 0) << program << " " << r.err;
      // A dry run shows its commands on standard error. In a real run the arguments end with the
      // -x one, the double name and a.c, so the -x argument is third from the end.
      const std::string shown = dry ? r.err : b.runs().back().args.at(b.runs().back().args.size() - 3);
      EXPECT_NE(shown.find("-x" + b.tmp() + "/cc"), std::string::npos) << shown;
      // front() is evaluated only when the check fails, that is, when the list has an entry.
      EXPECT_TRUE(b.tmp_files().empty()) << program << (dry ? " -###" : "") << ": " << b.tmp_files().front();
    }
}

TEST(DruxEndToEnd, V850DriverRunsTheAssemblerAsAs) {
  Bench b;
  b.source("a.c", "a.c");
  auto r = b.drux("v850-drux", {"-mv850e", "a.c", "-o", "prog"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto runs = b.runs();
  ASSERT_EQ(names(runs), (std::vector<std::string>{"vennet1", "as", "kelm"}));
  // The assembler's spec is --traditional-format followed by any -mv option, so -mv850e lands at
  // index 1.
  EXPECT_EQ(runs[1].args.at(1), "-mv850e");
  EXPECT_EQ(b.read("prog"), "kelm(as(vennet1(a.c)))\n");
  EXPECT_EQ(runs[2].args.at(2), "crt0.o");
}

// The driver's exec prefix comes from where its file really is, never from
// the current directory, and the fallback program search never looks there.
TEST(DruxEndToEnd, NothingIsTakenFromTheCurrentDirectory) {
  Bench b;
  b.source("a.c", "a.c");
  std::filesystem::create_directories(b.root() + "/lib/drux-lib");
  std::filesystem::create_symlink(TESK_FAKE_PASS, b.root() + "/lib/drux-lib/vennet1");
  std::filesystem::create_symlink(TESK_FAKE_PASS, b.work() + "/vennet1");
  std::filesystem::create_symlink(TESK_FAKE_PASS, b.work() + "/as");
  // A decoy specs file; its marker from-cwd must not turn up in any command.
  std::ofstream(b.work() + "/specs") << "*asm:\n-from-cwd\n";

  tesk_testing::RunOptions o;
  o.clear_env = true;
  o.cwd = b.work();
  o.env = {{"PATH", ":" + b.root() + "/emptybin:"}, {"TMPDIR", b.tmp()}, {"FAKE_PASS_LOG", b.log()}};
  // Started by its bare name, as from a PATH directory.
  auto r = tesk_testing::run("m68k-drux", {"-###", "-c", "a.c"}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string real_prefix = tesk_testing::bin("") + "../lib/drux-lib/";
  EXPECT_NE(r.err.find(" \"-iprefix\" \"" + real_prefix + machine + "\""), std::string::npos) << r.err;
  // A command name without a directory shows that the search found no program, neither of the
  // vennet1 decoys included.
  EXPECT_NE(r.err.find("\n \"vennet1\" "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("from-cwd"), std::string::npos) << r.err;

  r = tesk_testing::run("m68k-drux", {"-c", "a.c"}, o);
  EXPECT_EQ(r.status, 1);
  // The fallback search for the bare name must fail too, although a vennet1 lies in the current
  // directory.
  EXPECT_EQ(r.err,
            "m68k-drux: installation problem, cannot exec `vennet1': No such file or directory\n");
  EXPECT_TRUE(b.runs().empty());
  EXPECT_TRUE(b.tmp_files().empty());
}
