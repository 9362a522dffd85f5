// The command line: long options, the two readings, the preprocessor
// driver's rewriting and the usage text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "drux/tests/harness.h"
#include "libtesk/version.h"
#include "testing/run.h"

using drux_test::TestDriver;

namespace {

// Checks how command-line words become the switches, inputs and messages of a driver. Long options
// are tested alone, by passing words through the translator and comparing what comes back; the
// other tests start a whole driver and inspect its state. In those, start is expected to give -1
// when the command line is accepted and 1 after a fatal mistake. Source files are created first,
// since a missing input is itself reported as an error. Error text is mostly compared in full, so
// an additional message also fails a test.
std::vector<std::string> translate(TestDriver &t, std::vector<std::string> words) {
  words.insert(words.begin(), "m68k-drux");
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  char **v = argv.data();
  t.d.programname = "m68k-drux";
  t.d.driver_translate_long_options(&argc, &v);
  return std::vector<std::string>(v + 1, v + argc);
}

// Creates a small file whose content is its own name and returns its full path. Calling it again
// with the same name rewrites the same file, so tests can share names such as a.c.
std::string source(const char *name) {
  std::string path = drux_test::test_tmpdir() + "/" + name;
  std::ofstream(path) << name << "\n";
  return path;
}

}  // namespace

// Covers abbreviations, joined and separate arguments, and errors. A unique abbreviation is
// accepted (--verb gives -v), an ambiguous one is dropped with a message, and an unknown name
// turns into an -f option. Only the first "=" separates the argument: --define-macro=X=1 gives
// -DX=1.
TEST(DruxLongOptions, Translation) {
  struct Case {
    std::vector<std::string> in, out;
    const char *message;
  } cases[] = {
      {{"--verbose", "--verb"}, {"-v", "-v"}, ""},
      {{"--pr"}, {}, "m68k-drux: ambiguous abbreviation --pr\n"},
      {{"--"}, {}, "m68k-drux: ambiguous abbreviation --\n"},
      {{"--version", "--frobnicate"}, {"-fversion", "-ffrobnicate"}, ""},
      {{"--output=a.o", "--output", "b.o"}, {"-o", "a.o", "-o", "b.o"}, ""},
      {{"--output"}, {}, "m68k-drux: missing argument to `--output' option\n"},
      {{"--define-macro=X=1", "--debug", "--debug=3"}, {"-DX=1", "-g", "-g3"}, ""},
      {{"--ansi=x"}, {"-ansi"}, "m68k-drux: extraneous argument to `--ansi' option\n"},
      {{"--warn-all"}, {"-Wall"}, ""},
      {{"--warn-", "--warn"}, {},
       "m68k-drux: incomplete `--warn-' option\nm68k-drux: incomplete `--warn-' option\n"},
      {{"--machine=68000", "--machine-68020"}, {"-m68000", "-m68020"}, ""},
      // An option's argument word is copied unchanged.
      {{"-o", "--weird", "-Xlinker", "--gc", "-D", "--x", "-include", "--y"},
       {"-o", "--weird", "-Xlinker", "--gc", "-D", "--x", "-include", "--y"}, ""},
      {{"--help", "--target-help", "file.c"}, {"-fhelp", "-ftarget-help", "file.c"}, ""},
  };
  // A new driver for each case keeps the captured error text of one from showing up in the next.
  for (const Case &c : cases) {
    TestDriver t;
    EXPECT_EQ(translate(t, c.in), c.out) << c.in.at(0);
    EXPECT_EQ(t.err.text(), c.message) << c.in.at(0);
  }
}

// Linker words must keep their place among the source files, because link order matters.
// -Wl,-Map,m yields two inputs, and "-l" "c" is joined into -lc.
TEST(DruxCommandLine, OptionListsAndLinkerInputsInPlace) {
  std::string a = source("a.c"), b = source("b.c");
  TestDriver t;
  ASSERT_EQ(t.start({"-Wa,-x,,y", a, "-Wl,-Map,m", "-lm", "-l", "c", "-Xlinker", "-q", b}), -1);
  ASSERT_EQ(t.d.infiles.size(), 7u);
  std::vector<std::string> names;
  for (auto &f : t.d.infiles) names.push_back(std::string(f.name) + (f.language ? std::string("/") + f.language : ""));
  EXPECT_EQ(names, (std::vector<std::string>{a, "-Map/*", "m/*", "-lm/*", "-lc/*", "-q/*", b}));
  ASSERT_EQ(t.d.assembler_options.size(), 3u);
  // The double comma in -Wa,-x,,y must produce an empty middle argument, not be skipped.
  EXPECT_STREQ(t.d.assembler_options[1], "");
}

// Each case must stop with exactly one message. The version cases need a number with a dot: "3"
// has none, and "a3.2" puts a letter straight before the number.
TEST(DruxCommandLine, FatalMistakes) {
  std::string a = source("a.c"), b = source("b.c");
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-c", "-o", "x.o", a, b}, "cannot specify -o with -c or -S and multiple compilations"},
      {{"-S", "-o", "x.s", a, b}, "cannot specify -o with -c or -S and multiple compilations"},
      {{"-Xlinker"}, "argument to `-Xlinker' is missing"},
      {{"-l"}, "argument to `-l' is missing"},
      {{"-specs"}, "argument to `-specs' is missing"},
      {{"-specs="}, "argument to `-specs=' is missing"},
      {{"-b"}, "argument to `-b' is missing"},
      {{"-B"}, "argument to `-B' is missing"},
      {{"-V"}, "argument to `-V' is missing"},
      {{"-V", "a3.2"}, "invalid version number format"},
      {{"-V", "3"}, "invalid version number format"},
      {{a, "-x"}, "argument to `-x' is missing"},
      {{a, "-include"}, "argument to `-include' is missing"},
      {{a, "-D"}, "argument to `-D' is missing"},
  };
  for (const Case &c : cases) {
    TestDriver t;
    EXPECT_EQ(t.start(c.args), 1) << c.message;
    EXPECT_EQ(t.err.text(), std::string("m68k-drux: ") + c.message + "\n");
  }
  TestDriver ok;
  // A library is not a compilation, so -o together with -c is still allowed with one source and
  // -lm.
  EXPECT_EQ(ok.start({"-c", "-o", "x.o", a, "-lm"}), -1);
}

// A name ending in a dash may come before the number and other text may follow it. The whole
// argument is kept as spec_version, not just the numeric part.
TEST(DruxCommandLine, AcceptedVersions) {
  for (const char *v : {"3.2", "3.2.1", "name-3.2.1", "10.0 beta", "3.4-pre"}) {
    TestDriver t;
    EXPECT_EQ(t.start({"-V", v}), -1) << v;
    EXPECT_STREQ(t.d.spec_version, v);
  }
}

// Three messages appear but the error count is 1: the missing file counts, the two warnings do
// not. The missing file does not stop the start either; it is only left out of the inputs.
TEST(DruxCommandLine, WarningsAreNotCounted) {
  std::string a = source("a.c");
  TestDriver t;
  ASSERT_EQ(t.start({"-save-temps", "-pipe", a, "-x", "c", "/no/such/file.c"}), -1);
  EXPECT_EQ(t.err.text(),
            "m68k-drux: warning: -pipe ignored because -save-temps specified\n"
            "m68k-drux: /no/such/file.c: No such file or directory\n"
            "m68k-drux: warning: `-x c' after last input file has no effect\n");
  EXPECT_EQ(t.d.error_count, 1);
  EXPECT_EQ(t.d.infiles.size(), 1u);
  // The ignored -pipe must also be gone from the switches, so that no spec can still react to it.
  for (auto &sw : t.d.switches) EXPECT_STRNE(sw.name, "pipe");

  TestDriver n;
  ASSERT_EQ(n.start({"-x", "c", a, "-x", "none", a}), -1);
  EXPECT_STREQ(n.d.infiles.at(0).language, "c");
  // After "-x none" the language is null again, which makes compiler_lookup_by_suffix go by the
  // file name.
  EXPECT_EQ(n.d.infiles.at(1).language, nullptr);
  EXPECT_EQ(n.err.text(), "");
}

// Whether an option consumes the next word depends on the target. On v850 -Ttext stands alone
// while -h and -z take a word; for the default target it is the other way round for -Ttext and -h.
TEST(DruxCommandLine, TargetSpecificArgumentRules) {
  std::string a = source("a.c");
  TestDriver v(drux::v850_target);
  ASSERT_EQ(v.start({"-Ttext", a, "-h", "arg", "-z", "zz"}, "v850-drux"), -1);
  // A single input shows that "arg" and "zz" were taken as option arguments and not as files.
  ASSERT_EQ(v.d.infiles.size(), 1u);
  ASSERT_EQ(v.d.switches.size(), 3u);
  EXPECT_STREQ(v.d.switches[0].name, "Ttext");
  EXPECT_TRUE(v.d.switches[0].args.empty());
  // The expected list is built from the first argument itself, so this checks only that there is
  // exactly one; the next line checks its text.
  EXPECT_EQ(v.d.switches[1].args, (std::vector<const char *>{v.d.switches[1].args.at(0)}));
  EXPECT_STREQ(v.d.switches[1].args.at(0), "arg");

  TestDriver m;
  ASSERT_EQ(m.start({"-Ttext", "0x100", a, "-h"}), -1);
  EXPECT_STREQ(m.d.switches.at(0).args.at(0), "0x100");
  EXPECT_TRUE(m.d.switches.at(1).args.empty());
}

// The preprocessor driver adds -E and -no-drux, unless -drux is given, and does not double an -E
// already present. With no input it reads "-", and a second file name becomes the -o argument.
TEST(DruxCommandLine, PreprocessorDriverRewritesTheCommandLine) {
  std::string c = source("p.c"), s = source("p.s"), h = source("p.h"), out = drux_test::test_tmpdir() + "/p.i";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;  // the switches, then the inputs, the driver sees
  } cases[] = {
      {{}, {"-E", "-no-drux", "-"}},
      {{c, out}, {"-E", "-no-drux", "-o " + out, c}},
      {{s}, {"-E", "-no-drux", s + "/assembler-with-prexa"}},
      {{h}, {"-E", "-no-drux", h + "/c"}},
      {{"-x", "c", s}, {"-E", "-no-drux", s + "/c"}},
      {{s, "-x", "c"}, {"-E", "-no-drux", s + "/assembler-with-prexa"}},
      {{"-E", "-drux", c}, {"-E", "-drux", c}},
      {{"-o", out, "-D", "X", "-I", "dir", "-include", "f.h", c}, {"-E", "-no-drux", "-o " + out, "-D X", "-I dir", "-include f.h", c}},
  };
  for (const Case &k : cases) {
    TestDriver t(drux::v850_target, true);
    ASSERT_EQ(t.start(k.args, "v850-prexa"), -1) << t.err.text();
    std::vector<std::string> seen;
    // Flattens each switch and its arguments into one string, so that "-o" with its file compares
    // as a single element and the order of switches is checked as well.
    for (auto &sw : t.d.switches) {
      std::string w = std::string("-") + sw.name;
      for (auto *a : sw.args) w += std::string(" ") + a;
      seen.push_back(w);
    }
    for (auto &f : t.d.infiles) seen.push_back(std::string(f.name) + (f.language ? std::string("/") + f.language : ""));
    EXPECT_EQ(seen, k.expected) << k.args.size();
  }
  // These command lines must be refused: -c and -S ask for later stages than preprocessing, and a
  // third file name has no role after input and output.
  for (auto [args, message] : std::vector<std::pair<std::vector<std::string>, const char *>>{
           {{"-c", c}, "v850-prexa: \"-c\" is not a valid option to the preprocessor\n"},
           {{"-S"}, "v850-prexa: \"-S\" is not a valid option to the preprocessor\n"},
           {{c, out, h}, "v850-prexa: too many input files\n"}}) {
    TestDriver t(drux::v850_target, true);
    EXPECT_EQ(t.start(args, "v850-prexa"), 1);
    EXPECT_EQ(t.err.text(), message);
  }
}

// Runs the driver with -fhelp, the form into which the translation test shows --help being turned.
TEST(DruxCommandLine, UsageText) {
  TestDriver t;
  EXPECT_EQ(t.run_all({"-fhelp"}), 0);
  // The text is compared whole, so a change to an option's description or spacing has to be
  // repeated here. The closing instructions come from a macro that must be a string literal, as it
  // is joined to its neighbours.
  EXPECT_TEXT(
      "Usage: m68k-drux [options] file...\n"
      "Options:\n"
      "  -pass-exit-codes         Exit with highest error code from a phase\n"
      "  --help                   Display this information\n"
      "  --target-help            Display target specific command line options\n"
      "  (Use '-v --help' to display command line options of sub-processes)\n"
      "  -dumpspecs               Display all of the built in spec strings\n"
      "  -dumpversion             Display the version of the compiler\n"
      "  -dumpmachine             Display the compiler's target processor\n"
      "  -print-search-dirs       Display the directories in the compiler's search path\n"
      "  -print-libdrux-file-name Display the name of the compiler's companion library\n"
      "  -print-file-name=<lib>   Display the full path to library <lib>\n"
      "  -print-prog-name=<prog>  Display the full path to compiler component <prog>\n"
      "  -print-multi-directory   Display the root directory for versions of libdrux\n"
      "  -print-multi-lib         Display the mapping between command line options and\n"
      "                           multiple library search directories\n"
      "  -print-multi-os-directory Display the relative path to OS libraries\n"
      "  -Wa,<options>            Pass comma-separated <options> on to the assembler\n"
      "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor\n"
      "  -Wl,<options>            Pass comma-separated <options> on to the linker\n"
      "  -Xlinker <arg>           Pass <arg> on to the linker\n"
      "  -save-temps              Do not delete intermediate files\n"
      "  -pipe                    Use pipes rather than intermediate files\n"
      "  -time                    Time the execution of each subprocess\n"
      "  -specs=<file>            Override built-in specs with the contents of <file>\n"
      "  -std=<standard>          Assume that the input sources are for <standard>\n"
      "  -B <directory>           Add <directory> to the compiler's search paths\n"
      "  -b <machine>             Run drux for target <machine>, if installed\n"
      "  -V <version>             Run drux version number <version>, if installed\n"
      "  -v                       Display the programs invoked by the compiler\n"
      "  -###                     Like -v but options quoted and commands not executed\n"
      "  -E                       Preprocess only; do not compile, assemble or link\n"
      "  -S                       Compile only; do not assemble or link\n"
      "  -c                       Compile and assemble, but do not link\n"
      "  -o <file>                Place the output into <file>\n"
      "  -x <language>            Specify the language of the following input files\n"
      "                           Permissable languages include: c c++ assembler none\n"
      "                           'none' means revert to the default behavior of\n"
      "                           guessing the language based on the file's extension\n"
      "\n"
      "Options starting with -g, -f, -m, -O, -W, or --param are automatically\n"
      " passed on to the various sub-processes invoked by m68k-drux.  In order to pass\n"
      " other options on to these processes the -W<letter> options must be used.\n"
      "\n"
      "For bug reporting instructions, please see:\n"
      TESK_BUG_INSTRUCTIONS ".\n",
      t.out.text());
  // Plain help must start no sub-process; the text itself points to '-v --help' for their options.
  EXPECT_TRUE(t.spawner.spawned.empty());
}
