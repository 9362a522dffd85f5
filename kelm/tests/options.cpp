// mips-kelm's options end to end: help, version and verbose output, traced
// symbols, kept symbols, stripping, the .exe copy, whole archives, -u, -r,
// link-once sections, MRI scripts and statistics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::read_layout;
using kelm_test::Workdir;

using kelm_test::file_exists;

// Runs the linker as a command on tiny assembled MIPS programs and judges it by exit status,
// standard output, standard error and the files it leaves. The fixture prepares three objects and
// an archive before a test body starts; link() then takes bare file names, and the results are
// found again through d_.file(). Linked images are read back with read_layout(), which gives an
// address and size pair for a section name and a value for a symbol name. Tests that link several
// times mostly reuse r, so the checks on one run have to stand before the next link.
const char start_s[] = " .text\n .globl _start\n_start:\n jal helper\n nop\n";
// Defines the symbol that start_s calls. A final link of start.o needs helper.o or libh.a beside
// it to succeed, while -r accepts start.o alone.
const char helper_s[] = " .text\n .globl helper\nhelper:\n jr $31\n nop\n";
// Nothing refers to this symbol, so its object comes out of the archive only when an option forces
// it.
const char spare_s[] = " .text\n .globl spare\nspare:\n nop\n";

// Googletest builds a new fixture object for every test, so each test has its own d_ and may reuse
// file names.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.assemble("start", start_s);
    d_.assemble("helper", helper_s);
    d_.assemble("spare", spare_s);
    // The objects must be assembled by now, since the archive is made from their files. It pairs a
    // member that start.o needs with one that it does not.
    d_.archive("libh.a", {d_.file("helper.o"), d_.file("spare.o")});
  }
  Workdir d_;
};

TEST_F(Options, HelpLayout) {
  auto r = link(d_, {"--help"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
  // and anything else is npos.
  EXPECT_EQ(r.out.rfind("Usage: " + tesk_testing::bin("mips-kelm") + " [options] file...\nOptions:\n", 0), 0u)
      << r.out.substr(0, 200);
  // Aliases join their row; forms of 30 or more characters push the text to
  // the next line.
  EXPECT_NE(r.out.find("\n  -d, -dc, -dp                Force common symbols to be defined\n"), std::string::npos);
  // The two-space indent counts towards the limit: this form is exactly 30 characters long, so its
  // text starts on the next line, indented by 30.
  EXPECT_NE(r.out.find("\n  -A ARCH, --architecture ARCH\n                              Set architecture\n"),
            std::string::npos);
  // Below the limit the form is padded instead: 21 characters here plus 9 blanks put the text at
  // the same offset of 30.
  EXPECT_NE(r.out.find("\n  --unique [=SECTION]         Don't merge input [SECTION | orphan] sections\n"),
            std::string::npos);
  // Another form of exactly 30 characters with its indent; the newline straight after it shows
  // that no text shares the row.
  EXPECT_NE(r.out.find("\n  -Bdynamic, -dy, -call_shared\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n  --oformat TARGET            Specify target of output file\n"), std::string::npos);
  // Hidden rows are not listed.
  EXPECT_EQ(r.out.find("noinhibit_exec"), std::string::npos);
  EXPECT_NE(r.out.find(": supported targets: elf32-littlemips elf32-bigmips"), std::string::npos);
  EXPECT_NE(r.out.find(": supported emulations: elf32elmip\n"), std::string::npos);
  // The MIPS emulation lists its -z keywords and dynamic-tag options.
  EXPECT_NE(r.out.find(": emulation specific options:\nelf32elmip: \n  -Bgroup\t\tSelects group name lookup rules for DSO\n"),
            std::string::npos);
  r = link(d_, {"--target-help"});
  EXPECT_EQ(r.status, 0);
  // Here the emulation's block opens the output, with no usage line or general option table ahead
  // of it.
  EXPECT_EQ(r.out.rfind("elf32elmip: \n  -Bgroup\t\tSelects group name lookup rules for DSO\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("  -z KEYWORD\t\tIgnored for Solaris compatibility\n"), std::string::npos);
}

TEST_F(Options, VersionLines) {
  auto v = link(d_, {"-v"});
  auto version = link(d_, {"--version", "start.o"});
  EXPECT_EQ(version.status, 0);
  // The -v text must be a strict prefix of the --version text: it matches at position 0, and the
  // longer size proves that more follows.
  EXPECT_EQ(version.out.rfind(v.out, 0), 0u);
  EXPECT_GT(version.out.size(), v.out.size());
  // An input was named, yet --version ends without linking, so the default output name stays
  // unused.
  EXPECT_FALSE(file_exists(d_.file("a.out")));
}

TEST_F(Options, VerboseShowsTheScriptAsWritten) {
  // The percent sequences would be altered or misread if the script were ever printed as a format
  // string instead of as data.
  d_.write("pct.ld", "/* 100%s sure %d */\nSECTIONS { .text 0x1000 : { *(.text) } }\n");
  auto r = link(d_, {"--verbose", "-T", "pct.ld", "start.o", "helper.o", "-o", "v.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The leading newline ends the line before the rule, so the same string serves both above and
  // below the script.
  const std::string rule = "\n==================================================\n";
  EXPECT_NE(r.out.find("using external linker script:" + rule +
                       "/* 100%s sure %d */\nSECTIONS { .text 0x1000 : { *(.text) } }\n" + rule),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("attempt to open start.o succeeded\n"), std::string::npos) << r.out;
  r = link(d_, {"--verbose", "start.o", "helper.o", "-o", "v.out"});
  // A plain link uses the combined-relocation script.
  EXPECT_NE(r.out.find("using internal linker script:" + rule +
                       "/* Built-in script: executables, dynamic relocations in one section per kind */\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Options, TracedSymbols) {
  auto r = link(d_, {"-y", "helper", "start.o", "helper.o", "-o", "y.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared whole, so the order counts too: the lines follow the inputs on the command line, and
  // no other output may appear.
  EXPECT_EQ(r.out, "start.o: reference to helper\nhelper.o: definition of helper\n");
}

TEST_F(Options, KeptAndStrippedSymbols) {
  // The blanks before the name and the empty line after it must not become part of a symbol name.
  d_.write("keep.txt", "  helper\n\n");
  auto r = link(d_, {"--retain-symbols-file", "keep.txt", "start.o", "helper.o", "-o", "k.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("k.out"));
  EXPECT_TRUE(l.symbols.count("helper"));
  // Being the usual entry symbol does not protect _start: it is not in the file, so it is dropped.
  EXPECT_FALSE(l.symbols.count("_start"));
  r = link(d_, {"--retain-symbols-file", "nosuch.txt", "start.o", "helper.o", "-o", "k2.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nosuch.txt: No such file or directory"), std::string::npos) << r.err;
  // A keep file that cannot be opened is fatal and leaves no output behind.
  EXPECT_FALSE(file_exists(d_.file("k2.out")));
  r = link(d_, {"-s", "start.o", "helper.o", "-o", "s.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  l = read_layout(d_.file("s.out"));
  EXPECT_FALSE(l.symbols.count("helper"));
  EXPECT_FALSE(l.symbols.count("_start"));
}

// The copy is made when the name ends in neither .exe nor .dll, whatever the case of the letters.
// "ab" covers a name shorter than the four-character suffix itself.
TEST_F(Options, ExeSuffixCopies) {
  struct Case {
    const char *name;
    bool copy;
  } cases[] = {{"prog", true}, {"PROG.EXE", false}, {"lib.dll", false}, {"x.Exe", false}, {"ab", true}};
  for (const Case &c : cases) {
    auto r = link(d_, {"--force-exe-suffix", "start.o", "helper.o", "-o", c.name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_exists(d_.file(std::string(c.name) + ".exe")), c.copy) << c.name;
    // The copy must match byte for byte, and the file under the requested name must still exist
    // beside it.
    if (c.copy)
      EXPECT_EQ(tesk_testing::read_file(d_.file(c.name)), tesk_testing::read_file(d_.file(std::string(c.name) + ".exe")));
  }
  // start.o can stand alone because -r leaves the reference to helper unresolved; relocatable
  // output gets no copy whatever its name.
  auto r = link(d_, {"--force-exe-suffix", "-r", "start.o", "-o", "rel"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(file_exists(d_.file("rel.exe")));
}

TEST_F(Options, ArchivesWholeAndByUndefinedName) {
  // Only what is needed comes from an archive ...
  auto r = link(d_, {"-t", "start.o", "libh.a", "-o", "a1.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // -t lists the files taken into the link. start.o asks for helper alone, so spare.o must be
  // absent from the list.
  EXPECT_EQ(r.out.find("spare.o"), std::string::npos) << r.out;
  // ... unless -u asks for a name or the archive is taken whole.
  r = link(d_, {"-t", "-u", "spare", "start.o", "libh.a", "-o", "a2.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(libh.a)spare.o\n"), std::string::npos) << r.out;
  r = link(d_, {"start.o", "--whole-archive", "libh.a", "--no-whole-archive", "-o", "a3.out", "-M"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The map gives the reason for including a member at offset 30: the 15 characters of the name
  // are followed by 15 blanks.
  EXPECT_NE(r.out.find("libh.a(spare.o)               (--whole-archive)\n"), std::string::npos) << r.out;
}

// Checks that -r keeps what a later link needs: the call from _start to helper must still resolve
// when both.o is the sole input.
TEST_F(Options, RelocatableOutputLinksAgain) {
  auto r = link(d_, {"-r", "start.o", "helper.o", "-o", "both.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto h = tesk_testing::run(kelm_test::host_tool("llvm-readobj"), {"--file-headers", d_.file("both.o")});
  EXPECT_NE(h.out.find("Type: Relocatable"), std::string::npos) << h.out;
  r = link(d_, {"both.o", "-o", "again.out"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("again.out"));
  // The built-in script puts the 24-byte .reginfo first; the text follows,
  // 16-byte aligned.
  EXPECT_EQ(l.symbols["_start"], 0x400020u);
}

TEST_F(Options, MriScriptLink) {
  // In this syntax a line starting with * is a comment and $ marks a hexadecimal number, so $2000
  // is read back below as 0x2000.
  d_.write("m.mri", "* board layout\nSECT .text $2000\nLOAD start.o, helper.o\nPUBLIC marker = $1234\nEND\n");
  auto r = link(d_, {"-c", "m.mri", "-o", "mri.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("mri.out"));
  EXPECT_EQ(l.sections[".text"].first, 0x2000u);
  EXPECT_EQ(l.symbols["marker"], 0x1234u);
}

// Covers two stages of failure: v.map parses but names a version that is not defined, while
// bad.map does not parse at all. Both must end with status 1.
TEST_F(Options, VersionScriptErrorsFailTheLink) {
  d_.write("v.map", "V1 { global: _start; local: *; };\nV2 { global: helper; } V9;\n");
  auto r = link(d_, {"--version-script", "v.map", "start.o", "helper.o", "-o", "vs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unable to find version dependency `V9'"), std::string::npos) << r.err;
  d_.write("bad.map", "V1 { global: ; };\n");
  r = link(d_, {"--version-script", "bad.map", "start.o", "helper.o", "-o", "vs.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.map:1: parse error in VERSION script"), std::string::npos) << r.err;
}

TEST_F(Options, OutputFormats) {
  // --oformat wins over OUTPUT_FORMAT; S-records and raw binary are written
  // through their own vectors.
  d_.write("f.ld", "OUTPUT_FORMAT(\"elf32-littlemips\")\nSECTIONS { .text 0x1000 : { *(.text) } "
                   "/DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) } }\n");
  auto r = link(d_, {"--oformat", "srec", "-T", "f.ld", "start.o", "helper.o", "-o", "f.srec"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string srec = tesk_testing::read_file(d_.file("f.srec"));
  EXPECT_EQ(srec.rfind("S0", 0), 0u) << srec;
  // S1 records carry 16-bit addresses, which is enough for text placed at 0x1000.
  EXPECT_NE(srec.find("\nS1"), std::string::npos) << srec;
  // The S9 record ends the file with the start address: 03 counts the bytes that follow, 1000 is
  // the address, and EC is the complement of 03 + 10 + 00 = 13.
  EXPECT_NE(srec.find("\nS9031000EC"), std::string::npos) << srec;
  r = link(d_, {"--oformat", "binary", "-T", "f.ld", "start.o", "helper.o", "-o", "f.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = link(d_, {"-T", "f.ld", "start.o", "helper.o", "-o", "f.elf"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Raw binary has no headers, so its length equals the size of .text. This holds because f.ld
  // discards .reginfo and .MIPS.abiflags, which could otherwise add bytes.
  EXPECT_EQ(tesk_testing::read_file(d_.file("f.bin")).size(), read_layout(d_.file("f.elf")).sections[".text"].second);
  r = link(d_, {"--oformat", "nosuch", "start.o", "-o", "f.x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("target nosuch not found"), std::string::npos) << r.err;
}

TEST_F(Options, ByteOrderChoosesTheOutputTarget) {
  // -EB turns the little-endian default into its big-endian alternative,
  // which refuses the little-endian inputs.
  auto r = link(d_, {"-EB", "start.o", "-o", "be.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("start.o: compiled for a little endian system and target is big endian"), std::string::npos)
      << r.err;
  // The mismatch is reported twice, first with its cause and then as the failed merge for that
  // file; both lines are expected.
  EXPECT_NE(r.err.find("failed to merge target specific data of file start.o"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(d_.file("be.out")));
  // A format without a byte order has no match: a warning, and it stays.
  r = link(d_, {"-EB", "--oformat", "srec", "start.o", "helper.o", "-o", "be.srec"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: could not find any targets that match endianness requirement"), std::string::npos)
      << r.err;
}

// The noreorder setting keeps the assembler from adding delay-slot instructions of its own, so the
// sizes below are exact. ext_a and ext_b are defined nowhere, which -r permits.
TEST_F(Options, SplitByRelocationCount) {
  for (const char *name : {"r1", "r2", "r3"})
    d_.assemble(name, std::string(" .set noreorder\n .text\n .globl ") + name + "\n" + name +
                          ":\n jal ext_a\n nop\n jal ext_b\n nop\n");
  auto r = link(d_, {"-r", "--split-by-reloc=2", "r1.o", "r2.o", "r3.o", "-o", "split.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("split.o"));
  std::vector<std::string> texts;
  for (const auto &[name, where] : l.sections)
    if (name.rfind(".text", 0) == 0) texts.push_back(name);
  // Each piece takes one input's two relocations; the later pieces are named
  // after the first five characters of the section's name and a number.
  EXPECT_EQ(texts, (std::vector<std::string>{".text", ".text.1", ".text.2"}));
  // Four instructions of 4 bytes: two calls and two nops.
  for (const auto &t : texts) EXPECT_EQ(l.sections[t].second, 16u) << t;
  // Two REL entries of 8 bytes, so the relocations were split along with their text.
  EXPECT_EQ(l.sections[".rel.text.1"].second, 16u);
}

TEST_F(Options, StatisticsLine) {
  auto r = link(d_, {"--stats", "start.o", "helper.o", "-o", "st.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the label is matched, as the time differs from run to run.
  EXPECT_NE(r.err.find(": total time in link: "), std::string::npos) << r.err;
}

TEST_F(Options, OutputNameAndExistingLinks) {
  // An output written over a symbolic link replaces the link, never the
  // file it points at.
  d_.write("target.txt", "precious");
  ASSERT_EQ(::symlink("target.txt", d_.file("link.out").c_str()), 0);
  auto r = link(d_, {"start.o", "helper.o", "-o", "link.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tesk_testing::read_file(d_.file("target.txt")), "precious");
  struct stat st;
  // lstat looks at the name itself; stat would follow a surviving link and report a regular file
  // in either case.
  ASSERT_EQ(::lstat(d_.file("link.out").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0100 is the owner's execute bit: the replacement must be runnable.
  EXPECT_NE(st.st_mode & 0100, 0u);
  // -o wins over OUTPUT.
  d_.write("o.ld", "OUTPUT(from_script.out)\n");
  r = link(d_, {"-T", "o.ld", "start.o", "helper.o", "-o", "from_cmdline.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d_.file("from_cmdline.out")));
  EXPECT_FALSE(file_exists(d_.file("from_script.out")));
  // The same script without -o: now OUTPUT names the file, which shows that the previous link
  // really overrode it.
  r = link(d_, {"-T", "o.ld", "start.o", "helper.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(d_.file("from_script.out")));
}

}  // namespace
