// The copier's two option languages: usage texts and their layout, option
// errors, section flag words, symbol-list files, renames and
// redefinitions, --info and the version banners.
#include "morvane/copier.h"
#include "morvane/tests/debug-support.h"
#include "morvane/tests/tansel-support.h"
#include "morvane/tools.h"

// The in-process checks run the copy mode's routines.
const int strip_mode_setting = 0;

namespace tansel_test {
namespace {

// Checks the layout of the help text as well as its wording, since the expected lines spell out
// their padding. Asking for help is a success and writes to standard output alone, while the wrong
// uses further down exit with 1 and put the text on standard error.
TEST(TanselOptions, CopyUsage) {
  RunResult r = copy({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  // Stops the test on a short listing, so the fixed indexes below stay in range.
  ASSERT_GT(lines.size(), 60u);
  EXPECT_EQ(lines[0], "Usage: " + copier() + " [option(s)] in-file [out-file]");
  EXPECT_EQ(lines[1], " Copies a binary file, possibly transforming it in the process");
  EXPECT_EQ(lines[2], " The options are:");
  // Help texts start at column 36.
  EXPECT_EQ(lines[3], "  -I --input-target <jorbname>     Assume input file is in format <jorbname>");
  // An option with no short form is indented five spaces, which lines its long name up with those
  // that follow a short one such as -I.
  EXPECT_EQ(lines[7], "     --debugging                   Convert debugging information, if possible");
  // An option column too long for column 36 puts its help on the next line.
  const auto at = std::find(lines.begin(), lines.end(),
                            "    {--change-section-address|--adjust-section-vma} <name>{=|+|-}<val>");
  // The iterator is dereferenced past this point, so a missing line has to end the test here.
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), std::string(35, ' ') + "Change LMA and VMA of section <name> by <val>");
  // An overlong option can also keep its help on the same line: this one is 43 characters wide,
  // and its help follows after a single space.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "     --rename-section <old>=<new>[,<flags>] Rename section <old> to <new>"),
            lines.end());
  const auto alloc = std::find(lines.begin(), lines.end(), "     --prefix-alloc-sections <prefix>");
  ASSERT_NE(alloc, lines.end());
  // The option line is 37 characters long, so its help starts on the next line after 35 spaces.
  // The continuation of that help is indented two more.
  EXPECT_EQ(*(alloc + 1), std::string(35, ' ') + "Add <prefix> to start of every allocatable");
  EXPECT_EQ(*(alloc + 2), std::string(37, ' ') + "section name");
  EXPECT_EQ(lines[lines.size() - 2],
            copier() + ": supported targets: elf32-v850 elf32-little elf32-big srec symbolsrec tekhex binary ihex");
  // A reverse search from position 0 can match only at the start, so this is a prefix test that
  // leaves the address itself open.
  EXPECT_EQ(lines.back().rfind("Report bugs to ", 0), 0u);

  // Wrong use: the same text on stderr, without the bug address.
  RunResult bad = copy({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, "Usage: " + copier() + " [option(s)] in-file [out-file]"));
  EXPECT_FALSE(contains(bad.err, "Report bugs"));
  // No file and three files are both outside the one or two names the copier takes. Only the first
  // list spells out its type, because the element type of the braces is deduced from it.
  for (const std::vector<std::string> &files : {std::vector<std::string>{}, {"a", "b", "c"}}) {
    RunResult r2 = copy(files);
    EXPECT_EQ(r2.status, 1);
    EXPECT_TRUE(contains(r2.err, "Usage: ")) << r2.err;
  }
}

TEST(TanselOptions, StripUsage) {
  RunResult r = strip({"-h"});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = lines_of(r.out);
  // Three heading lines, 17 options at indexes 3 to 19, then the target list at 20 and a closing
  // line at 21. Adding an option changes this count and the indexes below.
  ASSERT_EQ(lines.size(), 3u + 17u + 2u);
  EXPECT_EQ(lines[0], "Usage: " + stripper() + " <option(s)> in-file(s)");
  EXPECT_EQ(lines[1], " Removes symbols and sections from files");
  EXPECT_EQ(lines[8], "  -s --strip-all                   Remove all symbol and relocation information");
  EXPECT_EQ(lines[9], "  -g -S -d --strip-debug           Remove all debugging symbols");
  EXPECT_EQ(lines[19], "  -o <file>                        Place stripped output into <file>");
  // The last character of the helper's text is cut off before it is compared with a line already
  // split from the output.
  EXPECT_EQ(lines[20], tools_test::target_list_line("tansel").substr(0, tools_test::target_list_line("tansel").size() - 1));
  // The copier's options are not the stripper's.
  RunResult bad = strip({"--gap-fill", "1", "x.o"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, "Usage: " + stripper() + " <option(s)> in-file(s)")) << bad.err;
}

// The banners are matched by prefix, so a new version number does not break the test. The target
// name must fill a line of its own, hence the newline on both sides.
TEST(TanselOptions, InfoAndVersion) {
  RunResult info = copy({"--info"});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind("JORB header file version ", 0), 0u) << info.out;
  EXPECT_TRUE(contains(info.out, "\nelf32-v850\n")) << info.out;
  RunResult v = copy({"-V"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("Zunt tansel ", 0), 0u) << v.out;
  RunResult sv = strip({"--version"});
  EXPECT_EQ(sv.status, 0);
  EXPECT_EQ(sv.out.rfind("Zunt strip ", 0), 0u) << sv.out;
}

TEST(TanselOptions, OptionErrors) {
  ScratchDir dir;
  // A valid input, so that the option is the only thing wrong in each row.
  const std::string in = i386_object(dir, "unit");
  // The file exists but holds nothing, so --add-section gets past the stat and fails at the read.
  const std::string empty = dir.write("empty", "");
  const std::string out = dir.file("out.o");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages are given without the program name and final newline. In "a=b=1" the split is at the
  // first equals sign, which leaves "b=1" as the bad number. "-b 4" alone fails because the byte
  // number must stay below the default interleave, just as 2 fails against "-i 2".
  const std::vector<Case> cases = {
      {{"-j", ".text", "-R", ".text"}, ".text both copied and removed"},
      {{"-R", ".text", "-j", ".text"}, ".text both copied and removed"},
      {{"--add-section", "nothing"}, "bad format for --add-section"},
      {{"--add-section", ".x=/nonexistent/file"}, "cannot stat: /nonexistent/file: No such file or directory"},
      {{"--add-section", ".x=" + empty}, empty + ": fread failed"},
      {{"--redefine-sym", "a"}, "bad format for --redefine-sym"},
      {{"--redefine-sym", "a=b", "--redefine-sym", "a=c"}, "--redefine-sym: Multiple redefinition of symbol \"a\""},
      {{"--redefine-sym", "a=b", "--redefine-sym", "c=b"},
       "--redefine-sym: Symbol \"b\" is target of more than one redefinition"},
      {{"--rename-section", "=x"}, "bad format for --rename-section"},
      {{"--rename-section", "a="}, "bad format for --rename-section"},
      {{"--rename-section", "a"}, "bad format for --rename-section"},
      {{"--rename-section", "a=b", "--rename-section", "a=c"}, "Multiple renames of section a"},
      {{"--rename-section", "a=b", "--rename-section", "a=b,alloc"}, "Multiple renames of section a"},
      {{"--set-section-flags", "nosep"}, "bad format for --set-section-flags"},
      {{"--set-section-flags", ".t=alloc,bogus"},
       "unrecognized section flag `bogus'\n" + copier() +
           ": supported flags: alloc, load, noload, readonly, debug, code, data, rom, share, contents"},
      {{"--change-section-lma", "a=b=1"}, "--change-section-lma: bad number: b=1"},
      {{"--change-section-vma", "nosep"}, "bad format for --change-section-vma"},
      {{"--change-section-address", "nosep"}, "bad format for --change-section-address"},
      {{"--pad-to", "12x"}, "--pad-to: bad number: 12x"},
      {{"-i", "0"}, "interleave must be positive"},
      {{"-b", "-1"}, "byte number must be non-negative"},
      {{"-b", "4"}, "byte number must be less than interleave"},
      {{"-i", "2", "-b", "2"}, "byte number must be less than interleave"},
      {{"--alt-machine-code", "0"}, "alternate machine code index must be positive"},
      {{"--strip-symbols", "/nonexistent/list"}, "cannot stat: /nonexistent/list: No such file or directory"},
      {{"-p", "/nonexistent/input"}, "Cannot stat: /nonexistent/input: No such file or directory"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    // The -p row brings its own missing input. Adding two more names would make three files, which
    // gives the usage text instead.
    if (c.args[0] != "-p") args.insert(args.end(), {in, out});
    RunResult r = copy(args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The whole of standard error is compared, so the architecture warning that copying an i386
    // object gives must not appear: the error has to come first.
    EXPECT_EQ(r.err, copier() + ": " + c.message + "\n") << c.args[0];
    // The rows share one output path and nothing removes it between them, so a row that wrote it
    // would make the later ones fail too.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args[0];
  }
  // The same rename twice is fine; a gap-fill byte too wide is cut down.
  RunResult r = copy({"--rename-section", "a=b", "--rename-section", "a=b", "--gap-fill", "0x1ff", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the low eight bits are kept: 0x1ff becomes 0xff, and the copy still succeeds.
  EXPECT_EQ(without_arch_warning(r.err), copier() + ": Warning: truncating gap-fill from 0x00000000000001ff to 0xff\n");
}

// Calls the parser directly. Words may be shortened and in either case, and where several fit the
// earlier flag wins: "c" is code, not contents. Empty text gives SEC_ALLOC, not zero.
TEST(TanselOptions, SectionFlagWords) {
  struct Case {
    const char *text;
    flagword flags;
  };
  const Case cases[] = {
      {"alloc", SEC_ALLOC},
      {"al,d", SEC_ALLOC | SEC_DEBUGGING},  // a lone d is "debug", the first it begins
      {"LOAD,ReadOnly", SEC_LOAD | SEC_READONLY},
      {"noload", SEC_NEVER_LOAD},
      {"code,data,rom,share,contents", SEC_CODE | SEC_DATA | SEC_ROM | SEC_SHARED | SEC_HAS_CONTENTS},
      {"", SEC_ALLOC},
      {"c", SEC_CODE},
  };
  for (const Case &c : cases) EXPECT_EQ(copier_parse_section_flags(c.text), c.flags) << c.text;
}

TEST(TanselOptions, SymbolListFiles) {
  ScratchDir dir;
  struct Case {
    std::string text;
    std::set<std::string> names;
    // An @ stands for the path of the list file, which is known only at run time.
    std::string warnings;
  };
  // A name ends at white space, and a line at \n, \r\n or a lone \r. Further text on a line is
  // dropped with a warning that counts lines from 1, and reading goes on, so "third" is still
  // found.
  const std::vector<Case> cases = {
      {"one\ntwo\n", {"one", "two"}, ""},
      {"last-without-newline", {"last-without-newline"}, ""},
      {"# comment\n\n  spaced\t# trailing comment\n", {"spaced"}, ""},
      {"dos\r\nlines\r\nmac\rend", {"dos", "lines", "mac", "end"}, ""},
      {"first\nfirst second\nthird", {"first", "third"}, "tansel: Ignoring rubbish found on line 2 of @\n"},
      {"", {}, ""},
  };
  // The expected warning opens with this name, so it is set before the first read. It is a global
  // and keeps the value after the test.
  tool_program_name = "tansel";
  for (const Case &c : cases) {
    const std::string path = dir.write("list.txt", c.text);
    // A new list for each row, since the file name is reused and names from an earlier row would
    // otherwise mix in.
    copier_name_list list;
    std::string warnings;
    {
      debug_test::CaptureStderr capture;
      copier_read_symbol_list_file(path.c_str(), list);
      warnings = capture.finish();
    }
    // Copying into a set makes the comparison independent of the order in which the list holds its
    // names.
    std::set<std::string> names(list.names.begin(), list.names.end());
    EXPECT_EQ(names, c.names) << c.text;
    std::string expected = c.warnings;
    if (const std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, path);
    EXPECT_EQ(warnings, expected) << c.text;
  }
}

}  // namespace
}  // namespace tansel_test
