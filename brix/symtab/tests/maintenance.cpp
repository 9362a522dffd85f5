// The maintenance commands on a linked m68k program: the prefixes alone,
// the section listing checked against llvm-readobj's section headers,
// address translation, the demangler, deprecation and the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// The program needs no C library: _start is the entry point and ends in an endless loop. The
// nonzero initial value of counter puts it in .data, so the translation cases below have a second
// real section to ask about besides .text.
const char *const source =
    "int counter = 5;\n"
    "const int limits[2] = {1, 2};\n"
    "int add(int a, int b) { return a + b; }\n"
    "void _start(void) { counter = add(counter, limits[1]); for (;;) {} }\n";

// The constructor links the program in the scratch directory, so the directory is declared first
// and exists before program is assigned. The check is a non-fatal EXPECT because a constructor
// cannot use ASSERT; after a failed link the tests still run, with an empty path.
struct Fixture {
  ScratchDir dir;
  std::string program;
  Fixture() {
    std::string message;
    program = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "p", {{"p.c", source}},
                                              &message);
    EXPECT_FALSE(program.empty()) << message;
  }
};

// The program is linked at the first call and then shared by all the tests of this file. A session
// therefore writes its scripts into the same directory as the one before and reuses the names s0,
// s1 and so on.
Fixture &fixture() {
  static Fixture f;
  return f;
}

// Each script runs as its own command file, so that an error ends only it.
RunResult session(const std::vector<std::string> &scripts) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = fixture().dir.path();
  std::vector<std::string> args = {"-batch", "-nx"};
  // Two scripts give the arguments -batch -nx -x s0 -x s1 PROGRAM, so their output arrives in the
  // order of the vector. The width setting leads each script so that long lines are not folded and
  // can be compared whole.
  for (std::size_t i = 0; i < scripts.size(); i++) {
    args.push_back("-x");
    args.push_back(fixture().dir.write("s" + std::to_string(i), "set width 0\n" + scripts[i]));
  }
  args.push_back(fixture().program);
  return run("m68k-brix", args, opts);
}

// Pads with zeros to at least eight digits, as the listing does for 32-bit addresses: 0x1000
// becomes "00001000".
std::string hex8(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08lx", v);
  return b;
}

// The line is the complete expected text with its newline, so that listings are built by joining
// lines; name and code only serve to select among them.
struct Section {
  std::string name, line;
  bool code;
};

// The listing lines llvm-readobj's section headers call for: the ELF
// flags and type mapped to the object library's section flags.
std::vector<Section> expected_sections(const std::string &path) {
  RunResult r = run("/usr/bin/env", {"llvm-readobj", "--sections", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Groups are name, type, flags, address, offset and size, in the order the tool prints them. The
  // size is decimal while the flags, address and offset are hexadecimal, hence the different bases
  // in the conversions below.
  std::regex header(
      R"(Name: (\S+) \(\d+\)\s+Type: (\w+) \(0x[0-9A-Fa-f]+\)\s+Flags \[ \(0x([0-9A-Fa-f]+)\)[^\]]*\]\s+Address: 0x([0-9A-Fa-f]+)\s+Offset: 0x([0-9A-Fa-f]+)\s+Size: (\d+))");
  std::vector<Section> sections;
  for (std::sregex_iterator i(r.out.begin(), r.out.end(), header), e; i != e; ++i) {
    std::string name = (*i)[1].str(), type = (*i)[2].str();
    // The null entry, the symbol and string tables and the relocations get no line of their own in
    // the listing.
    if (type == "SHT_NULL" || type == "SHT_SYMTAB" || type == "SHT_STRTAB" || type == "SHT_RELA")
      continue;
    unsigned long flags = std::stoul((*i)[3].str(), nullptr, 16);
    unsigned long address = std::stoul((*i)[4].str(), nullptr, 16);
    unsigned long offset = std::stoul((*i)[5].str(), nullptr, 16);
    unsigned long size = std::stoul((*i)[6].str());
    // These are the ELF bits SHF_ALLOC (2), SHF_WRITE (1) and SHF_EXECINSTR (4). A SHT_NOBITS
    // section, such as .bss, occupies no space in the file.
    bool alloc = flags & 2, write = flags & 1, exec = flags & 4, bits = type != "SHT_NOBITS";
    // The second address is exclusive, and the order of the flag words matters because the text is
    // compared exactly. Flags 0x6 on a section with bits give " ALLOC LOAD READONLY CODE
    // HAS_CONTENTS"; flags 0x3 on a SHT_NOBITS section give " ALLOC" alone.
    std::string line = "    0x" + hex8(address) + "->0x" + hex8(address + size) + " at " +
                       hex8(offset) + ": " + name;
    if (alloc)
      line += " ALLOC";
    if (alloc && bits)
      line += " LOAD";
    if (!write)
      line += " READONLY";
    if (exec)
      line += " CODE";
    else if (alloc && bits)
      line += " DATA";
    if (bits)
      line += " HAS_CONTENTS";
    sections.push_back({name, line + "\n", exec});
  }
  // Guards against a pattern that no longer fits the tool's output: with no sections found, the
  // comparisons built from this list would check next to nothing.
  EXPECT_GE(sections.size(), 3u) << r.out;
  return sections;
}

TEST(Maintenance, PrefixesAloneNameThemselvesAndListTheirCommands) {
  // One script can hold all of these because a bare prefix prints its help and is not an error,
  // which would end the script. The full "maintenance show" runs before the watchdog is set, so it
  // reports 0 and the last command 7.
  RunResult r = session({"maintenance\nmaintenance info\nmaintenance print\nmaintenance set\n"
                         "maintenance show\nmt set watchdog 7\nmaintenance show watchdog\n"});
  EXPECT_EQ(r.err, "");
  // Each text is searched for on its own, so neither the order nor the other subcommands in the
  // lists are fixed here.
  for (const char *wanted : {
           "\"maintenance\" must be followed by the name of a maintenance command.\n"
           "List of maintenance subcommands:\n\n",
           "maintenance info -- Commands for showing internal info about the program being "
           "debugged\n",
           "\"maintenance info\" must be followed by the name of an info command.\n"
           "List of maintenance info subcommands:\n\n",
           "maintenance info sections -- List the JORB sections of the exec and core files\n",
           "\"maintenance print\" must be followed by the name of a print command.\n",
           "maintenance print architecture -- Print the internal architecture configuration",
           "\"maintenance set\" must be followed by the name of a set command.\n",
           "maintenance set profile -- Set internal profiling\n",
           "profile:  Internal profiling is off.\nwatchdog:  Watchdog timer is 0.\n",
           "Watchdog timer is 7.\n",
       })
    EXPECT_NE(r.out.find(wanted), std::string::npos) << wanted << "\nin:\n" << r.out;
}

// Every section, then by a flag word (a longer word that begins with one
// matches nothing), by name, and over the objfiles with ALLOBJ.
TEST(Maintenance, SectionListingAgreesWithTheSectionHeaders) {
  std::vector<Section> sections = expected_sections(fixture().program);
  std::string all, code, text_only;
  // The three expected listings keep the order of the section headers, which the command has to
  // follow too.
  for (const Section &s : sections) {
    all += s.line;
    if (s.code)
      code += s.line;
    if (s.name == ".text")
      text_only = s.line;
  }
  // Without a code section the CODE listing would equal the empty one expected for CODEX, and the
  // flag filter would go untested.
  ASSERT_FALSE(code.empty());
  const std::string head = "Exec file:\n    `" + fixture().program + "', file type elf32-m68k.\n";
  const std::string objfile = "  Object file: " + fixture().program + "\n";
  RunResult r = session({"maintenance info sections\n", "maintenance info sections CODE\n",
                         "maintenance info sections CODEX\n", "mt i sections .text\n",
                         "maintenance info sections ALLOBJ .text\n"});
  EXPECT_EQ(r.err, "");
  // Every session script prints the exec file heading, even when nothing matches: the two adjacent
  // heads are the complete output of CODEX and the start of that for .text. ALLOBJ adds an object
  // file line before its matches.
  EXPECT_TEXT(head + all + head + code + head + head + text_only + head + objfile + text_only, r.out);

  // ALLOBJ alone lists every section of the objfile's table.
  RunResult every = session({"maintenance info sections ALLOBJ\n"});
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test.
  EXPECT_EQ(every.out.rfind(head + objfile, 0), 0u) << every.out;
  // Only allocated sections are required here, each found anywhere in the output; other lines are
  // left unchecked.
  for (const Section &s : sections)
    if (s.line.find(" ALLOC") != std::string::npos)
      EXPECT_NE(every.out.find(s.line), std::string::npos) << s.line;
}

TEST(Maintenance, CommandsAndTheirMessages) {
  auto symbols = brix_test::elf_symbol_values(fixture().program);
  // The placeholder is replaced by the address two bytes into add, so a correct translation has to
  // give the symbol with its offset, "add+2".
  const std::string add = brix_test::with_addresses("{add+2}", symbols);
  // Each case runs in a debugger of its own, so settings such as the language and the deprecation
  // of print do not reach the next one. In the deprecation case the warning comes before $1 and
  // not before $2, which shows that undeprecate took effect.
  struct Case {
    std::string script, out, err;
  } cases[] = {
      {"maintenance translate-address " + add + "\n", "add+2\n", ""},
      {"maintenance translate-address .text " + add + "\n", "add+2\n", ""},
      {"maintenance translate-address .data " + add + "\n", "no symbol at .data:" + add + "\n", ""},
      {"maintenance translate-address .nowhere 4\n", "", "Unknown section .nowhere.\n"},
      {"maintenance translate-address .text\n", "",
       "Need to specify <section-name> and <address>\n"},
      {"maintenance translate-address\n", "", "requires argument (address or section + address)\n"},
      {"set language c++\nmaintenance demangle _Z3addii\n", "add(int, int)\n", ""},
      {"set language c++\nmaintenance demangle add\n", "Can't demangle \"add\"\n", ""},
      {"maintenance demangle\n", "\"maintenance demangle\" takes an argument to demangle.\n", ""},
      {"maintenance time\nmaintenance space\n",
       "\"maintenance time\" takes a numeric argument.\n"
       "\"maintenance space\" takes a numeric argument.\n",
       ""},
      {"maintenance set profile on\n", "", "Profiling support is not available on this system.\n"},
      {"maintenance deprecate print \"output\"\nprint 1\nmaintenance undeprecate print\nprint 2\n",
       "Warning: command 'print' is deprecated.\nUse 'output'.\n\n$1 = 1\n$2 = 2\n", ""},
      {"maintenance deprecate\n",
       "\"maintenance deprecate\" takes an argument, \nthe command you want to deprecate, and "
       "optionally the replacement command \nenclosed in quotes.\n",
       ""},
      {"maintenance undeprecate nosuch\n", "Can't find command 'nosuch' to deprecate.\n", ""},
  };
  for (const Case &c : cases) {
    RunResult r = session({c.script});
    EXPECT_EQ(r.out, c.out) << c.script;
    // Drops the first line of the error output, which tells where in the script the error arose,
    // and keeps the message. With no newline, find gives npos, and adding 1 wraps to 0, so the
    // text is kept whole; empty output stays empty.
    std::string err = r.err.substr(std::min(r.err.find('\n') + 1, r.err.size()));
    EXPECT_EQ(err, c.err) << c.script << r.err;
  }
}

TEST(Maintenance, ArchitectureDumpGoesToTheNamedFile) {
  ScratchDir dir;
  std::string file = dir.file("arch.txt");
  // The same dump is made twice, first to the file and then to standard output, so the two can be
  // compared without a stored copy of the text.
  RunResult r = session({"maintenance print architecture " + file + "\nmaintenance print architecture\n"});
  EXPECT_EQ(r.err, "");
  std::string written = tesk_testing::read_file(file);
  // Rules out that the comparison below passes on two empty texts.
  EXPECT_NE(written.find("brixarch_dump: "), std::string::npos);
  EXPECT_EQ(written, r.out);
}

}  // namespace
