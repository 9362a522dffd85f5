// The dumper's command line: usage texts and their statuses, the option
// families in short and long form, the checks on option arguments, the
// version banner and the formats report.
#include "libtesk/version.h"
#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// Runs pervis with chosen argument lists and compares the status and both output streams with
// expected texts. The usage is kept in two parts because a run without an action expects the first
// alone, while help and option errors expect both joined. Many tests name a file that does not
// exist: the "No such file" message then proves that the options passed their checks, whereas a
// bad argument must give its own message instead. Tests that need a real object assemble it in a
// ScratchDir, and environment variables or a working directory go in through RunOptions.
const char *const short_usage_tail =
    " Display information from object <file(s)>.\n"
    " At least one of the following switches must be given:\n"
    "  -a, --archive-headers    Display archive header information\n"
    "  -f, --file-headers       Display the contents of the overall file header\n"
    "  -p, --private-headers    Display object format specific file header contents\n"
    "  -h, --[section-]headers  Display the contents of the section headers\n"
    "  -x, --all-headers        Display the contents of all headers\n"
    "  -d, --disassemble        Display assembler contents of executable sections\n"
    "  -D, --disassemble-all    Display assembler contents of all sections\n"
    "  -S, --source             Intermix source code with disassembly\n"
    "  -s, --full-contents      Display the full contents of all sections requested\n"
    "  -g, --debugging          Display debug information in object file\n"
    "  -G, --stabs              Display (in raw form) any STABS info in the file\n"
    "  -t, --syms               Display the contents of the symbol table(s)\n"
    "  -T, --dynamic-syms       Display the contents of the dynamic symbol table\n"
    "  -r, --reloc              Display the relocation entries in the file\n"
    "  -R, --dynamic-reloc      Display the dynamic relocation entries in the file\n"
    "  -v, --version            Display this program's version number\n"
    "  -i, --info               List object formats and architectures supported\n"
    "  -H, --help               Display this information\n";

// Follows short_usage_tail directly in the full usage, so its leading newline makes the blank line
// between the two lists. It is compared byte for byte, the wrapped STYLE lines included.
const char *const optional_part =
    "\n The following switches are optional:\n"
    "  -b, --target=JORBNAME           Specify the target object format as JORBNAME\n"
    "  -m, --architecture=MACHINE     Specify the target architecture as MACHINE\n"
    "  -j, --section=NAME             Only display information for section NAME\n"
    "  -M, --disassembler-options=OPT Pass text OPT on to the disassembler\n"
    "  -EB --endian=big               Assume big endian format when disassembling\n"
    "  -EL --endian=little            Assume little endian format when disassembling\n"
    "      --file-start-context       Include context from start of file (with -S)\n"
    "  -l, --line-numbers             Include line numbers and filenames in output\n"
    "  -C, --demangle[=STYLE]         Decode mangled/processed symbol names\n"
    "                                  The STYLE, if specified, can be `auto', `zunt',\n"
    "                                  `lucid', `arm', `hp', `edg', `zunt-v3', `java'\n"
    "                                  or `adrik'\n"
    "  -w, --wide                     Format output for more than 80 columns\n"
    "  -z, --disassemble-zeroes       Do not skip blocks of zeroes when disassembling\n"
    "      --start-address=ADDR       Only process data whose address is >= ADDR\n"
    "      --stop-address=ADDR        Only process data whose address is <= ADDR\n"
    "      --prefix-addresses         Print complete address alongside disassembly\n"
    "      --[no-]show-raw-insn       Display hex alongside symbolic disassembly\n"
    "      --adjust-vma=OFFSET        Add OFFSET to all displayed section addresses\n"
    "\n";

// Built at each call because the first line holds the path the program is run by, as pervis_path()
// gives it; the rest is constant.
std::string short_usage() { return "Usage: " + pervis_path() + " <option(s)> <file(s)>\n" + short_usage_tail; }

TEST(PervisCommandLine, NoActionGivesShortUsageWithStatusTwo) {
  // Each list lacks an action. -j takes .text as its argument, and the last list shows that a file
  // name does not stand in for an action.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"-l"}, {"-w"}, {"-C"}, {"-z", "-j", ".text"}, {"--line-numbers", "--wide", "x.o"}}) {
    RunResult r = pervis(args);
    // The size labels a failure here, as the first list is empty and has no args[0] to print.
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_TEXT(short_usage(), r.err);
  }
}

TEST(PervisCommandLine, HelpIsTheFullUsageOnStandardOutput) {
  // --hel is accepted as a shortened --help because no other long option in the usage begins that
  // way.
  for (const char *opt : {"-H", "--help", "--hel"}) {
    RunResult r = pervis({opt});
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.err, "");
    const std::string head = short_usage() + optional_part;
    // An assertion, since the substr below would throw if the output were shorter than the head.
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    std::vector<std::string> rest = lines_of(r.out.substr(head.size()));
    ASSERT_GE(rest.size(), 4u);
    EXPECT_EQ(rest[0].rfind(pervis_path() + ": supported targets: ", 0), 0u) << rest[0];
    // The blanks on both sides keep elf32-littlemips from matching.
    EXPECT_TRUE(contains(rest[0], " elf32-little ")) << rest[0];
    EXPECT_EQ(rest[1].rfind(pervis_path() + ": supported architectures: mips mips:3000 ", 0), 0u);
    EXPECT_TRUE(contains(r.out, "following MIPS specific disassembler options"));
    EXPECT_EQ(rest.back(), "Report bugs to " TESK_BUG_REPORTS ".");
  }
}

TEST(PervisCommandLine, BadOptionsGiveTheUsageWithoutTheBugAddress) {
  // In turn: an unknown letter, an unknown long option, -j without its argument, a shortened name
  // that fits --disassemble, --disassemble-all and others alike, and --target without its
  // argument.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-Q", "x.o"}, {"--no-such-option"}, {"-j"}, {"--disas", "x.o"}, {"--target"}}) {
    RunResult r = pervis(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    // Unlike a run without an action, a wrong option puts the full usage on standard error, and
    // the status is 1 rather than 2. The match is not exact, which leaves room for a message ahead
    // of the usage.
    EXPECT_TRUE(contains(r.err, short_usage() + optional_part)) << r.err;
    EXPECT_TRUE(contains(r.err, ": supported architectures: mips"));
    EXPECT_FALSE(contains(r.err, "Report bugs"));
  }
}

TEST(PervisCommandLine, ByteOrderArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // first line of stderr
  };
  const std::string p = pervis_path();
  // Accepted spellings get as far as the missing file. --endian takes a shortened word, so l
  // passes as the start of little, while bigger runs past big and is refused. -E takes neither a
  // separate word nor a small b.
  const Case cases[] = {
      {{"-EB", "-f", "/nonexistent/x.o"}, 1, p + ": /nonexistent/x.o: No such file or directory"},
      {{"-EL", "-f", "/nonexistent/x.o"}, 1, p + ": /nonexistent/x.o: No such file or directory"},
      {{"-E", "BIG", "-f", "x.o"}, 1, p + ": unrecognized -E option"},
      {{"-Eb", "-f", "x.o"}, 1, p + ": unrecognized -E option"},
      {{"--endian=l", "-f", "/nonexistent/x.o"}, 1, p + ": /nonexistent/x.o: No such file or directory"},
      {{"--endian=", "-f", "/nonexistent/x.o"}, 1, p + ": /nonexistent/x.o: No such file or directory"},
      {{"--endian=bigger", "-f", "x.o"}, 1, p + ": unrecognized --endian type `bigger'"},
      {{"--endian=middle", "-f", "x.o"}, 1, p + ": unrecognized --endian type `middle'"},
  };
  for (const Case &c : cases) {
    RunResult r = pervis(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    // at(0) throws if standard error holds no line, where [0] would read past the end of the
    // vector.
    EXPECT_EQ(lines_of(r.err).at(0), c.message) << c.args[0];
  }
}

TEST(PervisCommandLine, AddressArgumentsAreWholeNumbers) {
  const std::string p = pervis_path();
  struct Case {
    std::string option;
    std::string message;
  };
  // The number has to use up the whole argument: 12z has a letter left over, 0x has no digit after
  // its prefix, 1 2 breaks at the blank, and 089 is octal by its leading zero, where 8 is no
  // digit.
  const Case cases[] = {
      {"--start-address=12z", p + ": --start-address: bad number: 12z\n"},
      {"--stop-address=0x", p + ": --stop-address: bad number: 0x\n"},
      {"--adjust-vma=1 2", p + ": --adjust-vma: bad number: 1 2\n"},
      {"--stop-address=089", p + ": --stop-address: bad number: 089\n"},
  };
  for (const Case &c : cases) {
    RunResult r = pervis({c.option, "-d", "x.o"});
    EXPECT_EQ(r.status, 1) << c.option;
    // The full match also shows that nothing is said of x.o: the number is refused before the file
    // matters.
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  // Accepted forms reach the file.
  for (const char *opt : {"--start-address=0x100", "--stop-address=010", "--adjust-vma=4096"}) {
    // One hexadecimal, one octal and one decimal number; the error about the file proves that each
    // was taken.
    RunResult r = pervis({opt, "-d", "/nonexistent/x.o"});
    EXPECT_EQ(r.err, p + ": /nonexistent/x.o: No such file or directory\n") << opt;
  }
}

TEST(PervisCommandLine, DemanglingStyles) {
  const std::string p = pervis_path();
  RunResult bad = pervis({"--demangle=klingon", "-t", "x.o"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, p + ": unknown demangling style `klingon'\n");
  for (const char *style : {"auto", "zunt", "lucid", "arm", "hp", "edg", "zunt-v3", "java", "adrik"}) {
    // These are the nine names that the usage text lists under --demangle, so a change to one list
    // needs the same change in the other.
    RunResult r = pervis({std::string("--demangle=") + style, "-t", "/nonexistent/x.o"});
    EXPECT_EQ(r.err, p + ": /nonexistent/x.o: No such file or directory\n") << style;
  }
}

TEST(PervisCommandLine, VersionWinsOverEveryOtherAction) {
  // -V is a second short form that the usage does not list. -v also comes after an action, and
  // --vers, a shortened form, between two, so its place among them does not matter.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-v"}, {"-V"}, {"--version"}, {"-d", "-v", "x.o"}, {"-x", "--vers", "-i"}}) {
    RunResult r = pervis(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(lines_of(r.out)[0], "Zunt pervis 1.0");
    // Together with the empty standard error this shows that x.o was not even tried: it would have
    // been either dumped or reported.
    EXPECT_FALSE(contains(r.out, "file format"));
  }
}

TEST(PervisCommandLine, MissingFileIsReportedAndTheWalkGoesOn) {
  ScratchDir dir;
  std::string o = assemble(dir, "a", "nop\n");
  const std::string p = pervis_path();
  // The last option stands after the file names and must still be read as an option, not as a
  // third file, which would add a line to standard error.
  RunResult r = pervis({"-f", dir.file("gone.o"), o, "--file-headers"});
  // The failure is kept to the end: a good file after the missing one does not bring the status
  // back to 0.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, p + ": " + dir.file("gone.o") + ": No such file or directory\n");
  EXPECT_TRUE(contains(r.out, "\n" + o + ":     file format ")) << r.out;
}

TEST(PervisCommandLine, NoFileNameMeansAOut) {
  ScratchDir dir;
  const std::string p = pervis_path();
  RunOptions in_dir;
  // a.out is looked for in the working directory, so both runs start in the scratch directory and
  // not wherever the tests happen to run.
  in_dir.cwd = dir.path();
  RunResult missing = pervis({"-h"}, in_dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, p + ": a.out: No such file or directory\n");

  std::string o = assemble(dir, "a", "nop\n");
  // Written only now, because the first run needs the directory to be without an a.out.
  write_bytes(dir.file("a.out"), read_bytes(o));
  RunResult found = pervis({"-h"}, in_dir);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(contains(found.out, "\na.out:     file format ")) << found.out;
}

TEST(PervisCommandLine, TargetOptionNamesTheVector) {
  ScratchDir dir;
  std::string o = assemble(dir, "a", "nop\n");
  const std::string p = pervis_path();
  RunResult unknown = pervis({"-b", "no-such-vector", "-f", o});
  EXPECT_EQ(unknown.status, 1);
  // The bad name is reported against the file, with its path in the message, and not as a wrong
  // option with the usage.
  EXPECT_EQ(unknown.err, p + ": " + o + ": Invalid jorb target\n");
  // A named vector that does not fit lets recognition try the others.
  RunResult other = pervis({"--target=elf32-big", "-f", o});
  EXPECT_EQ(other.status, 0) << other.err;
  // This text also matches elf32-littlemips, the name these objects get without the option, so
  // only the width and the byte order are checked.
  EXPECT_TRUE(contains(other.out, "file format elf32-little"));
  RunResult right = pervis({"--target", "elf32-little", "-f", o});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_TRUE(contains(right.out, "file format elf32-little"));
}

// Every long option does what its short form does.
TEST(PervisCommandLine, LongFormsMatchShortForms) {
  ScratchDir dir;
  std::string o = assemble(dir, "a", calls_source);
  struct Pair {
    std::vector<std::string> short_form, long_form;
  };
  // A modifier is paired with an action, as in -t -C, because alone it would only bring up the
  // usage. Several values are given as a separate argument in the short form and after an equals
  // sign in the long one.
  const Pair pairs[] = {
      {{"-a"}, {"--archive-headers"}},
      {{"-f"}, {"--file-headers"}},
      {{"-p"}, {"--private-headers"}},
      {{"-h"}, {"--headers"}},
      {{"-h"}, {"--section-headers"}},
      {{"-x"}, {"--all-headers"}},
      {{"-d"}, {"--disassemble"}},
      {{"-D"}, {"--disassemble-all"}},
      {{"-S"}, {"--source"}},
      {{"-s"}, {"--full-contents"}},
      {{"-g"}, {"--debugging"}},
      {{"-G"}, {"--stabs"}},
      {{"-t"}, {"--syms"}},
      {{"-T"}, {"--dynamic-syms"}},
      {{"-r"}, {"--reloc"}},
      {{"-R"}, {"--dynamic-reloc"}},
      {{"-t", "-b", "elf32-littlemips"}, {"-t", "--target=elf32-littlemips"}},
      {{"-d", "-m", "mips:4000"}, {"-d", "--architecture=mips:4000"}},
      {{"-s", "-j", ".data"}, {"-s", "--section=.data"}},
      {{"-d", "-M", "reg-names=numeric"}, {"-d", "--disassembler-options=reg-names=numeric"}},
      {{"-d", "-EB"}, {"-d", "--endian=big"}},
      {{"-d", "-l"}, {"-d", "--line-numbers"}},
      {{"-t", "-C"}, {"-t", "--demangle"}},
      {{"-h", "-w"}, {"-h", "--wide"}},
      {{"-d", "-z"}, {"-d", "--disassemble-zeroes"}},
  };
  for (const Pair &p : pairs) {
    std::vector<std::string> a = p.short_form, b = p.long_form;
    // Both runs get the same path, which the output repeats, so the texts can be compared whole.
    a.push_back(o);
    b.push_back(o);
    RunResult ra = pervis(a), rb = pervis(b);
    EXPECT_EQ(ra.status, rb.status) << b[0];
    EXPECT_EQ(ra.out, rb.out) << b[0];
    EXPECT_EQ(ra.err, rb.err) << b[0];
    // Two runs that failed in the same way would also be equal; the heading proves that the object
    // was really dumped.
    EXPECT_TRUE(contains(rb.out, "file format elf32-littlemips")) << b[0];
  }
  // The options that change the text do change it.
  EXPECT_NE(pervis({"-d", o}).out, pervis({"-d", "--endian=big", o}).out);
  // An option that was ignored in both its forms would pass the loop above, which only compares
  // the two forms with each other.
  EXPECT_NE(pervis({"-h", o}).out, pervis({"-h", "--wide", o}).out);
}

TEST(PervisCommandLine, EnvironmentNamesTheDefaultVector) {
  ScratchDir dir;
  std::string o = assemble(dir, "a", "nop\n");
  RunOptions named;
  // The variable acts like -b: an unknown name is an error for the file, with the same message.
  named.env.emplace_back("ZUNTTARGET", "no-such-vector");
  // pervis() would drop the variable, so run the program directly.
  named.env.emplace_back("LC_ALL", "C");
  // LC_ALL=C keeps the message untranslated for the exact comparison; the second run compares no
  // message and does without it.
  RunResult r = tesk_testing::run(pervis_path(), {"-f", o}, named);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, pervis_path() + ": " + o + ": Invalid jorb target\n");
  RunOptions deflt;
  deflt.env.emplace_back("ZUNTTARGET", "default");
  RunResult d = tesk_testing::run(pervis_path(), {"-f", o}, deflt);
  EXPECT_EQ(d.status, 0) << d.err;
}

TEST(PervisCommandLine, FormatsReport) {
  RunResult r = pervis({"-i"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = lines_of(r.out);
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0], "JORB header file version 1.0");
  // The newlines on both sides make this match a whole line, so elf32-littlemips cannot pass for
  // elf32-little.
  EXPECT_TRUE(contains(r.out, "\nelf32-little\n (header little endian, data little endian)\n"));
  EXPECT_TRUE(contains(r.out, "\nelf64-big\n (header big endian, data big endian)\n"));
  // The matrix: each block's heading is 15 blanks then the block's targets;
  // with the default width of 80 no heading line is longer than that.
  int headings = 0;
  // The size is tested before index 15 is read: a line of just 15 blanks would give the string's
  // terminator there, which is not a blank, and would count as a heading.
  for (const std::string &line : l)
    if (line.rfind(std::string(15, ' '), 0) == 0 && line.size() > 15 && line[15] != ' ') {
      headings++;
      EXPECT_LT(line.size(), 80u) << line;
    }
  // A report without a matrix would otherwise pass, as the loop checks nothing when no heading is
  // found.
  EXPECT_GE(headings, 1);
}

TEST(PervisCommandLine, FormatsReportColumns) {
  // Counts the blocks of the matrix by their heading lines. The condition is the one FormatsReport
  // uses, and the two have to stay alike.
  auto heading_count = [](const std::string &out) {
    int n = 0;
    for (const std::string &line : lines_of(out))
      if (line.rfind(std::string(15, ' '), 0) == 0 && line.size() > 15 && line[15] != ' ') n++;
    return n;
  };
  RunOptions narrow, zero;
  // 10 columns are fewer than the 15 blanks that open a heading, so no second target can fit
  // beside the first.
  narrow.env.emplace_back("COLUMNS", "10");
  // A width of 0 is not taken literally: the report has to equal the one at the default width.
  zero.env.emplace_back("COLUMNS", "0");
  // Narrower than any name: every target forms a block of its own.
  RunResult one = tesk_testing::run(pervis_path(), {"-i"}, narrow);
  RunResult dflt = pervis({"-i"});
  RunResult zeroed = tesk_testing::run(pervis_path(), {"-i"}, zero);
  RunResult listed = pervis({"--help"});
  // Cuts the help text from the heading to the end of that line. Without the heading, find would
  // give npos and substr would throw.
  std::string targets = lines_of(listed.out.substr(listed.out.find(": supported targets:")))[0];
  int count = 0;
  const std::string heading = ": supported targets:";
  // The search starts behind the heading, so each blank it meets stands before one name: " a b"
  // gives 2. at++ steps past the blank just counted; without it the loop would find the same one
  // for ever.
  for (std::size_t at = targets.find(heading) + heading.size(); (at = targets.find(' ', at)) != std::string::npos; at++)
    count++;
  EXPECT_EQ(heading_count(one.out), count);
  EXPECT_EQ(zeroed.out, dflt.out);
}

}  // namespace
}  // namespace pervis_test
