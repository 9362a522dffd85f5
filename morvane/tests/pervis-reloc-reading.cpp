// Each section's relocations are read when its dump needs them and given
// back once it is shown: whatever else the run reads meanwhile (line data
// with -l, other sections, other archive members), every listing and every
// inline relocation is the one a dump of that section alone shows.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

const char *const unit_source =
    "int counter, total;\n"
    "int *where = &counter;\n"
    "static int step(int x) { return x + counter; }\n"
    "int f1(int x) { total += step(x); return total; }\n"
    "int f2(int x) { counter = f1(x) * 3; return counter + total; }\n"
    "int f3(int x) { return f2(x) + f1(x) + *where; }\n"
    "int f4(int x) { total = counter ^ x; return f3(total) - counter; }\n";

// What follows the heading of one object's dump.
std::string body(const std::string &out, const std::string &name) {
  const std::string heading = "\n" + name + ":     file format elf32-littlemips\n";
  const std::size_t at = out.find(heading);
  if (at == std::string::npos) return "<no dump of " + name + ">";
  const std::size_t from = at + heading.size();
  const std::size_t next = out.find(":     file format ", from);
  return out.substr(from, next == std::string::npos ? std::string::npos : out.rfind('\n', next) - from);
}

// The text without the lines -l adds ("function():" and "file:line").
std::string without_positions(const std::string &text) {
  static const std::regex position(R"([^\t ]+\(\):|.+:[0-9]+)");
  std::string kept;
  for (const std::string &line : lines_of(text))
    if (!std::regex_match(line, position)) kept += line + "\n";
  return kept;
}

struct Reloc {
  unsigned long address;
  std::string type, symbol;
  bool operator==(const Reloc &) const = default;
};

// The relocations of the lines of OUT that LINE matches (address, type and
// symbol), sorted by address as the disassembly shows them (equal addresses
// keep their order).
std::vector<Reloc> relocs_in(const std::string &out, const std::regex &line) {
  std::vector<Reloc> r;
  std::smatch m;
  for (const std::string &l : lines_of(out))
    if (std::regex_match(l, m, line)) r.push_back({std::stoul(m[1], nullptr, 16), m[2], m[3]});
  std::stable_sort(r.begin(), r.end(), [](const Reloc &a, const Reloc &b) { return a.address < b.address; });
  return r;
}

// Those of a listing, and those shown inline in a disassembly.
std::vector<Reloc> listed(const std::string &out) {
  static const std::regex line(R"(([0-9a-f]{8}) (\S+) +(\S+))");
  return relocs_in(out, line);
}
std::vector<Reloc> inline_relocs(const std::string &out) {
  static const std::regex line(R"(\t\t\t([0-9a-f]+): (\S+)\t(\S+))");
  return relocs_in(out, line);
}

TEST(PervisRelocReading, EverySectionListsWhatItsOwnDumpLists) {
  ScratchDir dir;
  const std::string o = compile_c(dir, "unit", unit_source, "mipsel-elf", {"-O1", "-gdwarf-2"});
  RunResult all = pervis({"-r", o});
  ASSERT_EQ(all.status, 0) << all.err;
  static const std::regex heading(R"(RELOCATION RECORDS FOR \[(.*)\]:)");
  std::string joined;
  int sections = 0;
  std::smatch m;
  for (const std::string &line : lines_of(all.out)) {
    if (!std::regex_match(line, m, heading)) continue;
    RunResult one = pervis({"-r", "-j", m[1], o});
    EXPECT_EQ(one.status, 0) << one.err;
    joined += body(one.out, o).substr(1);  // each dump starts with a blank line
    sections++;
  }
  EXPECT_GE(sections, 4);
  EXPECT_TEXT(body(all.out, o), "\n" + joined);

  // Line lookups read the debugging sections, relocated, between the
  // listings; they change nothing but the lines they add.
  RunResult lines = pervis({"-r", "-l", o});
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_NE(lines.out, all.out);
  EXPECT_TEXT(all.out, without_positions(lines.out));
}

TEST(PervisRelocReading, DisassemblyShowsTheListedRelocations) {
  ScratchDir dir;
  const std::string o = compile_c(dir, "unit", unit_source, "mipsel-elf", {"-O1", "-gdwarf-2"});
  const std::vector<Reloc> text = listed(pervis({"-r", "-j", ".text", o}).out);
  ASSERT_GE(text.size(), 20u);
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-d", "-r"}, {"-d", "-r", "-l"}, {"-D", "-r", "-j", ".text"}}) {
    std::vector<std::string> args = options;
    args.push_back(o);
    RunResult r = pervis(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inline_relocs(r.out), text) << options.size() << r.out;
  }
  EXPECT_TEXT(pervis({"-d", "-r", o}).out, without_positions(pervis({"-d", "-r", "-l", o}).out));
}

// A file big enough to be mapped, with a relocation table read a piece at
// a time: every entry is the one llvm-readobj lists.
TEST(PervisRelocReading, BigTablesAgreeWithLlvmReadobj) {
  ScratchDir dir;
  std::string source = "\t.set noreorder\n\t.text\n";
  for (int i = 0; i < 12000; i++) source += "\tjal f" + std::to_string(i * 7 % 97) + "\n\tnop\n";
  source += "\t.data\n";
  for (int i = 0; i < 3000; i++) source += "\t.word g" + std::to_string(i % 31) + "\n";
  const std::string o = assemble(dir, "many", source, "mipsel", {"-mcpu=mips32"});
  ASSERT_GT(read_bytes(o).size(), std::size_t{1} << 17);

  std::map<std::string, std::vector<Reloc>> theirs;
  std::string section;
  for (const std::string &line : lines_of(tool(path_of("llvm-readobj"), {"--relocations", o}))) {
    std::istringstream in(line);
    std::string first, type, symbol;
    in >> first >> type >> symbol;
    if (first == "Section") section = symbol.substr(symbol.find(".rel") + 4);
    else if (first.rfind("0x", 0) == 0) theirs[section].push_back({std::stoul(first, nullptr, 16), type, symbol});
  }
  ASSERT_EQ(theirs[".text"].size(), 12000u);
  ASSERT_EQ(theirs[".data"].size(), 3000u);
  for (const auto &[name, entries] : theirs) {
    RunResult r = pervis({"-r", "-j", name, o});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(listed(r.out) == entries) << name;
  }
  EXPECT_TRUE(inline_relocs(pervis({"-d", "-r", o}).out) == theirs[".text"]);
}

// The MIPS ELF64 record carries three relocations, shown as three entries:
// a table of more records than the listing reads at a time, against the
// section symbol at the front of the symbol table and the globals behind
// it, lists every record llvm-readobj lists, inline too.
TEST(PervisRelocReading, BigMips64TablesAgreeWithLlvmReadobj) {
  ScratchDir dir;
  std::string source = "\t.set noreorder\n\t.set noat\n\t.text\nhere:\n";
  for (int i = 0; i < 1800; i++) {
    const std::string g = "g" + std::to_string(i * 11 % 301);
    source += "\tlui $1, %hi(%neg(%gp_rel(" + g + ")))\n\tdaddiu $1, $1, %lo(%neg(%gp_rel(" + g + ")))\n";
    source += i % 2 == 0 ? "\tjal here\n" : "\tjal " + g + "\n";
  }
  const std::string o = assemble(dir, "many64", source, "mips64el", {"-mcpu=mips64"});

  std::vector<Reloc> theirs;
  static const std::regex record(R"(\s*0x([0-9A-F]+) (\S+)/(\S+)/(\S+) (\S+) 0x0)");
  std::smatch m;
  for (const std::string &line : lines_of(tool(path_of("llvm-readobj"), {"--relocations", o})))
    if (std::regex_match(line, m, record)) {
      const unsigned long at = std::stoul(m[1], nullptr, 16);
      theirs.push_back({at, m[2], m[5]});
      theirs.push_back({at, m[3], "*ABS*"});
      theirs.push_back({at, m[4], "*ABS*"});
    }
  ASSERT_EQ(theirs.size(), 3u * 5400);
  EXPECT_EQ(std::count_if(theirs.begin(), theirs.end(), [](const Reloc &r) { return r.symbol == ".text"; }), 900);

  static const std::regex line64(R"(([0-9a-f]{16}) (\S+) +(\S+))");
  RunResult r = pervis({"-r", "-j", ".text", o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(relocs_in(r.out, line64) == theirs);
  EXPECT_TRUE(inline_relocs(pervis({"-d", "-r", o}).out) == theirs);
}

// Each member is a handle of its own: its dumps are those of the member's
// file, whatever the member before it read and gave back.
TEST(PervisRelocReading, ArchiveMembersDumpAsTheirFiles) {
  ScratchDir dir;
  const std::string a = compile_c(dir, "alpha", unit_source, "mipsel-elf", {"-O1", "-gdwarf-2"});
  const std::string b = compile_c(dir, "beta", "extern int total;\nint beta(void) { return total * 7; }\n",
                                  "mipsel-elf", {"-O1", "-gdwarf-2"});
  const std::string lib = archive(dir, "lib.a", {a, b, a});
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{"-r"}, {"-d", "-r"}, {"-r", "-l"}, {"-d", "-r", "-l"}}) {
    std::vector<std::string> args = options;
    args.push_back(lib);
    RunResult r = pervis(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string &member : {a, b}) {
      args.back() = member;
      RunResult alone = pervis(args);
      const std::string name = member.substr(member.rfind('/') + 1);
      EXPECT_TEXT(body(alone.out, member), body(r.out, name));
    }
    // The same member again, after the other.
    const std::size_t second = r.out.rfind("\nalpha.o:     file format ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_TEXT(body(r.out, "alpha.o"), body(r.out.substr(second), "alpha.o"));
  }
}

}  // namespace
}  // namespace pervis_test
