// v850-kelm end to end: objects made by v850-as linked with the built-in
// scripts, read back with llvm-readobj and v850-pervis: the data-area
// bases and the offsets into them, the call table, the layout of the
// variants, relaxation of long calls and jumps, the data-area conflict
// checks, and the relocations the link refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "zask/tests/v850-support.h"

namespace {

using namespace v850_test;

// The hdr.ld test compares a whole error line that starts with this string, so the linker is
// expected to name itself by the path it was run as.
const std::string linker = std::string(TESK_BIN_DIR) + "/v850-kelm";

// Assembles each (name, source) into name.o and links them into prog.
struct link_run {
  // The result of the last source assembled. build() stops at the first failure, so a zero status
  // here means that all the objects were assembled.
  RunResult as;
  // Filled in only once all the objects are assembled. After a failed assembly it keeps its
  // default value, so tests look at as first to get a useful message.
  RunResult ld;
};

// The arguments go out as link_flags, then -o prog, then the objects in the order given, which
// decides the order of their code in .text. The .o files stay in dir under their names, so a test
// can link them again itself. A second call on the same dir overwrites prog, so anything needed
// from the first link must be read before it.
link_run build(const ScratchDir &dir, const std::vector<std::pair<std::string, std::string>> &objects,
               std::vector<std::string> link_flags = {}, std::vector<std::string> as_flags = {}) {
  link_run r;
  std::vector<std::string> args = link_flags;
  args.insert(args.end(), {"-o", dir.file("prog")});
  for (const auto &[name, source] : objects) {
    r.as = assemble(dir, source, as_flags, name);
    // Stops before the link, leaving the failing assembler's output in r.as for the test to print.
    if (r.as.status != 0) return r;
    args.push_back(dir.file(name + ".o"));
  }
  r.ld = run(linker, args);
  return r;
}

// Eight bytes of code, a 4-byte jarl and a 4-byte halt. It is listed first so that _start lands at
// the very start of .text. It refers to main, so another object has to define that as a global
// symbol.
const char *const start_source =
    "\t.text\n\t.globl _start\n_start:\n\tjarl main, lp\n\thalt\n";

// Filler before each variable makes its offset differ from zero, so an offset that was dropped or
// taken from the wrong base shows up: tvar is 4 bytes into .tdata, zvar 8 into .zdata, and entry
// is the second halfword of the call table.
TEST(V850Link, BuiltInScriptPlacesTheDataAreasAndTheirBases) {
  ScratchDir dir;
  link_run r = build(dir, {{"start", start_source},
                           {"main",
                            "\t.text\n\t.globl main\nmain:\n"
                            "\tld.w sdaoff(svar)[gp], r1\n"
                            "\tsld.w tdaoff(tvar)[ep], r2\n"
                            "\tld.w zdaoff(zvar)[r0], r3\n"
                            "\tcallt ctoff(entry)\n"
                            "\tjmp [lp]\n"
                            "\t.sdata\n\t.word 7\nsvar:\t.word 1\n"
                            "\t.tdata\n\t.word 0\ntvar:\t.word 2\n"
                            "\t.zdata\n\t.word 0, 0\nzvar:\t.word 3\n"
                            "\t.call_table_data\n\t.hword 0\nentry:\t.hword ctoff(ctfn)\n"
                            "\t.call_table_text\nctfn:\tjmp [lp]\n"
                            "\t.section .stack, \"aw\"\n\t.space 16\n"}},
                     {}, {"-mv850e"});
  // Has to come before the check of ld, which holds nothing of use when the assembler failed.
  ASSERT_EQ(r.as.status, 0) << r.as.err;
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  std::map<std::string, std::uint32_t> sec = section_addresses(dir.file("prog"));
  EXPECT_EQ(sec.at(".zdata"), 0x160u);
  EXPECT_EQ(sec.at(".text"), 0x100000u);
  EXPECT_EQ(sec.at(".stack"), 0x200000u);
  EXPECT_EQ(sym.at("__stack"), 0x200000u);
  // With __gp 0x8000 past the start of .sdata, a signed 16-bit offset covers the 64K from the
  // section's first byte on. An item at the very start is reached with offset -32768.
  EXPECT_EQ(sym.at("__gp"), sec.at(".sdata") + 0x8000);
  EXPECT_EQ(sym.at("__ep"), sec.at(".tdata"));
  EXPECT_EQ(sym.at("__ctbp"), sec.at(".call_table_data"));
  EXPECT_EQ(sym.at("_start"), 0x100000u);

  std::vector<insn_line> d = disassemble(dir.file("prog"));
  // Finds the instruction that starts at an address. The placeholder for a miss matches no
  // expected text, so a wrong address fails as an ordinary mismatch that gtest prints.
  auto text_of = [&](std::uint32_t address) {
    for (const insn_line &l : d)
      if (l.address == address) return l.text;
    return std::string("<none>");
  };
  const std::uint32_t main = sym.at("main");
  // svar lies below __gp, so the unsigned difference wraps. The cast turns it back into the
  // negative offset that the disassembler prints.
  EXPECT_EQ(text_of(main), "ld.w\t" + std::to_string(static_cast<std::int32_t>(sym.at("svar") - sym.at("__gp"))) +
                               "[gp],r1");
  // The addresses from here on follow from the instruction sizes: ld.w takes 4 bytes, sld.w 2, the
  // next ld.w 4, which gives main + 4, + 6 and + 10.
  EXPECT_EQ(text_of(main + 4), "sld.w\t4[ep],r2");
  // A zero-area offset is measured from its output section.
  EXPECT_EQ(text_of(main + 6), "ld.w\t8[r0],sp");
  // callt takes an index of halfwords, not a byte offset: entry is 2 bytes into the table, so the
  // operand is 2 / 2 = 1.
  EXPECT_EQ(text_of(main + 10), "callt\t1");
  // The call table's entry holds the function's offset from __ctbp.
  std::vector<std::uint8_t> table = section_bytes(dir.file("prog"), ".call_table_data");
  // Guards the reads of table[2] and table[3] below, the little-endian halfword of entry 1.
  ASSERT_GE(table.size(), 4u);
  EXPECT_EQ(static_cast<std::uint32_t>(table[2] | table[3] << 8), sym.at("ctfn") - sym.at("__ctbp"));
}

// Links the same objects by default, with -N and with -n, and compares the addresses of all
// sections as a map, so a section that appears or goes away fails as well as one that moves.
TEST(V850Link, VariantsWithoutPagingKeepTheLayout) {
  ScratchDir dir;
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"start", start_source}, {"main", "\t.globl main\nmain:\tjmp [lp]\n\t.sdata\n\t.word 1\n\t.zdata\n\t.word 2\n"}};
  // The plain addresses are read right after this link, since the links in the loop write over the
  // same prog.
  ASSERT_EQ(build(dir, objects).ld.status, 0);
  std::map<std::string, std::uint32_t> plain = section_addresses(dir.file("prog"));
  for (const char *flag : {"-N", "-n"}) {
    link_run r = build(dir, objects, {flag});
    ASSERT_EQ(r.ld.status, 0) << flag << r.ld.err;
    EXPECT_EQ(section_addresses(dir.file("prog")), plain) << flag;
  }
  // Uses the main.o that the last build() left in the directory. The option is given with two
  // dashes, but the message spells it with one.
  RunResult shared = run(linker, {"--shared", "-o", dir.file("lib"), dir.file("main.o")});
  EXPECT_NE(shared.status, 0);
  EXPECT_NE(shared.err.find("-shared not supported"), std::string::npos) << shared.err;
}

// The built-in script a link with these options uses, as --verbose shows it.
std::string builtin_script(std::vector<std::string> options) {
  // No input file is named, yet the status is still expected to be 0: --verbose alone prints the
  // script and ends.
  options.push_back("--verbose");
  RunResult r = run(linker, options);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string rule = "==================================================\n";
  // The script is printed between two such rules. If there is none, a is npos and a + 1 wraps to
  // 0, so the second search covers the whole text, finds nothing either, and the caller gets an
  // empty string.
  const std::string::size_type a = r.out.find(rule), b = r.out.find(rule, a + 1);
  EXPECT_NE(b, std::string::npos) << r.out;
  return a == std::string::npos || b == std::string::npos ? "" : r.out.substr(a + rule.size(), b - a - rule.size());
}

TEST(V850Link, BuiltInScriptVariants) {
  const std::string normal = builtin_script({});
  // Also shows that the script was really extracted. An empty one would make the checks for
  // missing text below pass for nothing.
  ASSERT_NE(normal.find("PROVIDE (__gp = . + 0x8000);"), std::string::npos) << normal;
  // -N and -n differ from the default only in their first comment.
  auto body = [](const std::string &s) { return s.substr(s.find('\n')); };
  // The first line is cut off and the rest compared as one string, so a change in spacing or order
  // between the variants counts as a difference too.
  for (const char *flag : {"-N", "-n"}) EXPECT_EQ(body(builtin_script({flag})), body(normal)) << flag;

  // -r places no symbols and takes no .text.* and the like; -Ur keeps the
  // constructor lists' bounds.
  const std::string r = builtin_script({"-r"}), ur = builtin_script({"-Ur"});
  // Each string has to be missing from the -r script and present in the default one. The second
  // half keeps the first honest: a string that no longer matches the script's spelling would be
  // missing everywhere and prove nothing.
  for (const char *gone : {"_etext = .", "__ctbp = .", "___ctors = .", "___dtors_end = .", "__ep = .", "__gp = .",
                           "__sbss_start = .", "_edata  =", "__bss_start =", "_end = .", "__stack = .", "*(.text.*)",
                           "*(.rodata.*)", "*(.data.*)"}) {
    EXPECT_EQ(r.find(gone), std::string::npos) << gone;
    EXPECT_NE(normal.find(gone), std::string::npos) << gone;
  }
  for (const char *kept : {"SEARCH_DIR(.);", "EXTERN(__ctbp __ep __gp);", ".zdata 0x160 :", ". = 0x100000;",
                           ".stack 0x200000 :", "= 0xff", "CONSTRUCTORS"})
    EXPECT_NE(r.find(kept), std::string::npos) << kept;
  for (const char *ctor : {"___ctors = .", "___ctors_end = .", "___dtors = .", "___dtors_end = ."})
    EXPECT_NE(ur.find(ctor), std::string::npos) << ctor;
  // -Ur differs from -r by the constructor bounds, but it is still a relocatable link and must not
  // fix the base for the small data area.
  EXPECT_EQ(ur.find("__gp = ."), std::string::npos);
}

// The tiny data area is no thread-local storage, even in an object whose
// .tdata and .tbss are marked thread-local: no TLS segment, and its
// symbols are objects at their addresses, reached from the element pointer.
TEST(V850Link, TinyDataMarkedThreadLocalIsStillTheTinyDataArea) {
  // tfirst takes the first 4 bytes of .tdata, so tvar has offset 4. An offset of 0 could not be
  // told from a relocation left unresolved.
  ScratchDir dir;
  link_run r = build(dir, {{"start", start_source},
                           {"main",
                            "\t.text\n\t.globl main\nmain:\n\tsld.w tdaoff(tvar)[ep], r2\n"
                            "\tmovhi hi(tbuf), r0, r1\n\tmovea lo(tbuf), r1, r1\n\tjmp [lp]\n"
                            "\t.section .tdata, \"awT\", @progbits\n\t.globl tfirst\ntfirst:\t.word 0\n"
                            "\t.globl tvar\ntvar:\t.word 2\n"
                            "\t.section .tbss, \"awT\", @nobits\n\t.globl tbuf\ntbuf:\t.space 8\n"}});
  ASSERT_EQ(r.as.status, 0) << r.as.err;
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  // Warnings count here as well: a mismatch between the input flags and the output section would
  // be printed even where the link succeeds.
  EXPECT_EQ(r.ld.err, "");
  RunResult headers = run(tool("llvm-readobj"), {"-l", "-s", dir.file("prog")});
  // The two searches cover different parts of the output: PT_TLS would be in the program headers
  // from -l, Type: TLS in the symbols from -s.
  EXPECT_EQ(headers.out.find("PT_TLS"), std::string::npos) << headers.out;
  EXPECT_EQ(headers.out.find("Type: TLS"), std::string::npos) << headers.out;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  std::map<std::string, std::uint32_t> sec = section_addresses(dir.file("prog"));
  EXPECT_EQ(sym.at("tfirst"), sec.at(".tdata"));
  EXPECT_EQ(sym.at("tvar"), sec.at(".tdata") + 4);
  EXPECT_EQ(sym.at("__ep"), sec.at(".tdata"));
  // Only a lower bound, since alignment may leave a gap between the initialised data and tbuf.
  // What matters is that tbuf has a real address after tvar and not an offset in a TLS block.
  EXPECT_GE(sym.at("tbuf"), sym.at("tvar") + 4);
  std::vector<insn_line> d = disassemble(dir.file("prog"));
  // Without this flag the loop would pass in silence if no instruction were found at main.
  bool seen = false;
  for (const insn_line &l : d)
    if (l.address == sym.at("main")) {
      EXPECT_EQ(l.text, "sld.w\t4[ep],r2");
      seen = true;
    }
  EXPECT_TRUE(seen);
}

// --section-start for a section the script does not name puts that section
// at the address with its contents, not an empty one there and the code in
// an orphan named .foo.1.
TEST(V850Link, SectionStartOfASectionTheScriptDoesNotName) {
  // The address in .foo=300000 is read as hexadecimal without a prefix, hence the 0x300000
  // expected below.
  ScratchDir dir;
  link_run r = build(dir,
                     {{"start", start_source},
                      {"main", "\t.globl main\nmain:\tjmp [lp]\n\t.section .foo, \"ax\"\n\t.globl far\nfar:\tjmp [lp]\n"}},
                     {"--section-start", ".foo=300000"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sec = section_addresses(dir.file("prog"));
  EXPECT_EQ(sec.at(".foo"), 0x300000u);
  // The 2 bytes are the single jmp [lp]. A size of 0 would mean that the address went to an empty
  // section and the code elsewhere.
  EXPECT_EQ(section_sizes(dir.file("prog")).at(".foo"), 2u);
  EXPECT_EQ(sec.count(".foo.1"), 0u);
  EXPECT_EQ(symbol_values(dir.file("prog")).at("far"), 0x300000u);
}

// A script that puts sections in a program-header segment the format cannot
// lay out is refused, and nothing is left at the output's name.
TEST(V850Link, HeadersAndSectionsOnlyInALoadableSegment) {
  // The script gives the PT_PHDR segment both the program headers, through the PHDRS keyword, and
  // .text, through :hdr. Either alone would not bring up the message expected here.
  ScratchDir dir;
  dir.write("hdr.ld", "PHDRS { hdr PT_PHDR PHDRS; } SECTIONS { .text : { *(.text) } :hdr }\n");
  link_run r = build(dir, {{"start", start_source}, {"main", "\t.globl main\nmain:\tjmp [lp]\n"}},
                     {"-T", dir.file("hdr.ld")});
  EXPECT_EQ(r.ld.status, 1);
  // Compares the whole of the error output, so no second message may follow this one.
  EXPECT_EQ(r.ld.err, linker + ": program header `hdr' includes PHDRS and sections, which only a PT_LOAD segment can\n");
  // A new scratch directory and a single link: if prog can be opened, this failed link left it
  // behind.
  EXPECT_FALSE(std::ifstream(dir.file("prog")).good());
}

TEST(V850Link, CallTableGapsAreFilledWithOnes) {
  ScratchDir dir;
  // The second table is 4-byte aligned: the 2 bytes before it are a gap.
  link_run r = build(dir, {{"start", start_source},
                           {"main", "\t.globl main\nmain:\tjmp [lp]\n"},
                           {"a", "\t.call_table_data\n\t.hword 0x1234\n"},
                           {"b", "\t.call_table_data\n\t.align 2\n\t.hword 0x5678\n"}});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  // Little-endian bytes: 0x1234 gives 34 12, then come two bytes of fill, and 0x5678 gives 78 56.
  // The final two bytes are expected as zeros, so the fill of ones is tied to the gap between the
  // inputs.
  EXPECT_EQ(section_bytes(dir.file("prog"), ".call_table_data"),
            (std::vector<std::uint8_t>{0x34, 0x12, 0xff, 0xff, 0x78, 0x56, 0, 0}));
}

// movea sign-extends its 16-bit operand, so hi() has to add one when bit 15 of the address is set.
// far = 0x80008000 has that bit set and mid = 0x12347ffe lies just below the limit, which covers
// both cases. hi0() takes the upper half as it is.
TEST(V850Link, HighAndLowHalvesOfEveryAddress) {
  ScratchDir dir;
  link_run r = build(dir, {{"start", start_source},
                           {"main", "\t.globl main\nmain:\n"
                                    "\tmovhi hi(far), r0, r1\n\tmovea lo(far), r1, r1\n"
                                    "\tmovhi hi(mid), r0, r2\n\tmovea lo(mid), r2, r2\n"
                                    "\tmovhi hi0(far), r0, r3\n\tjmp [lp]\n"}},
                     {"--defsym", "far=0x80008000", "--defsym", "mid=0x12347ffe"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  std::vector<insn_line> d = disassemble(dir.file("prog"));
  // Everything from main to the end of the code, in address order, so the index in body is the
  // position of the instruction in the source above.
  std::vector<std::string> body;
  for (const insn_line &l : d)
    if (l.address >= sym.at("main")) body.push_back(l.text);
  ASSERT_GE(body.size(), 5u);
  EXPECT_EQ(body[0], "movhi\t32769, r0, r1");  // 0x8001: the low half 0x8000 is negative
  EXPECT_EQ(body[1], "movea\t-32768, r1, r1");
  // 0x7ffe is positive as a signed halfword, so nothing is added: 4660 is 0x1234 and 32766 is
  // 0x7ffe.
  EXPECT_EQ(body[2], "movhi\t4660, r0, r2");
  EXPECT_EQ(body[3], "movea\t32766, r2, r2");
  // hi0() gives the plain upper half 0x8000 where hi() of the same address gave 0x8001. It suits
  // code that does not add a signed low half. Register r3 is printed as sp.
  EXPECT_EQ(body[4], "movhi\t32768, r0, sp");
}

// The section each named symbol of a program is defined in.
std::map<std::string, std::string> symbol_sections(const std::string &file) {
  // The listing is read line by line: a Name line sets the current symbol and the Section line
  // that follows is stored under it. If a name occurs twice, the later one wins.
  RunResult r = run(tool("llvm-readobj"), {"-s", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> out;
  // The section name may contain spaces, as in Processor Specific, so it is matched up to the
  // bracketed index and not up to the first blank.
  static const std::regex name(R"(^\s*Name: (\S+) \(\d+\)$)"), section(R"(^\s*Section: (.+?) \(0x[0-9A-Fa-f]+\)$)");
  std::string current;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // The test for an empty name in the branch below skips a Section line that comes before any
    // name has been read.
    if (std::regex_match(line, m, name))
      current = m[1];
    else if (std::regex_match(line, m, section) && !current.empty())
      out[current] = m[1];
  }
  return out;
}

// cs, ct and cz are ordinary commons, and only the kind of relocation that refers to them decides
// their area. as, at and az are put in an area by their directive without any reference. plain has
// neither and goes to .bss, the control case.
TEST(V850Link, CommonsJoinTheAreaThatReachesThem) {
  ScratchDir dir;
  link_run r = build(dir, {{"start", start_source},
                           {"main", "\t.globl main\nmain:\n"
                                    "\tld.w sdaoff(cs)[gp], r1\n\tsld.w tdaoff(ct)[ep], r2\n"
                                    "\tld.w zdaoff(cz)[r0], r3\n\tjmp [lp]\n"
                                    "\t.comm cs, 4\n\t.comm ct, 4\n\t.comm cz, 4\n\t.comm plain, 4\n"
                                    "\t.scomm as, 4\n\t.tcomm at, 8\n\t.zcomm az, 2\n"}});
  ASSERT_EQ(r.as.status, 0) << r.as.err;
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::string> in = symbol_sections(dir.file("prog"));
  const std::map<std::string, std::string> want = {{"cs", ".sbss"},  {"as", ".sbss"},  {"ct", ".tdata"}, {"at", ".tdata"},
                                                   {"cz", ".zdata"}, {"az", ".zdata"}, {"plain", ".bss"}};
  // operator[] gives an empty string for a symbol that is not there, so a lost symbol fails as a
  // mismatch and does not throw.
  for (const auto &[symbol, section] : want) EXPECT_EQ(in[symbol], section) << symbol;
  // The loads reach them from their bases.
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  std::map<std::string, std::uint32_t> sec = section_addresses(dir.file("prog"));
  std::map<std::uint32_t, std::string> at;
  for (const insn_line &l : disassemble(dir.file("prog"))) at[l.address] = l.text;
  const std::uint32_t main = sym.at("main");
  EXPECT_EQ(at[main], "ld.w\t" + std::to_string(static_cast<std::int32_t>(sym.at("cs") - sym.at("__gp"))) + "[gp],r1");
  // No signed cast is needed here, unlike for __gp: __ep and the start of .zdata lie at the bottom
  // of their areas, so the offsets are not negative.
  EXPECT_EQ(at[main + 4], "sld.w\t" + std::to_string(sym.at("ct") - sym.at("__ep")) + "[ep],r2");
  EXPECT_EQ(at[main + 6], "ld.w\t" + std::to_string(sym.at("cz") - sec.at(".zdata")) + "[r0],sp");

  // A relocatable link keeps the area commons common, with their indices.
  RunResult rel = run(linker, {"-r", "-o", dir.file("part.o"), dir.file("main.o")});
  ASSERT_EQ(rel.status, 0) << rel.err;
  in = symbol_sections(dir.file("part.o"));
  // Only the commons made by an area directive, and plain, are listed. What a relocatable link
  // does with cs, ct and cz is not tested here.
  const std::map<std::string, std::string> kept = {{"as", "Processor Specific"}, {"at", "Processor Specific"}, {"az", "Processor Specific"},
                                                   {"plain", "Common"}};
  for (const auto &[symbol, section] : kept) EXPECT_EQ(in[symbol], section) << symbol;
  RunResult syms = run(tool("llvm-readobj"), {"-s", dir.file("part.o")});
  // symbol_sections() drops the index, and all three area commons read Processor Specific in its
  // map. The raw output is searched as well, to see that the three different indices are still
  // there.
  for (const char *index : {"(0xFF00)", "(0xFF01)", "(0xFF02)"}) EXPECT_NE(syms.out.find(index), std::string::npos) << index;
}

TEST(V850Link, GarbageCollectionKeepsWhatIsReached) {
  ScratchDir dir;
  // Expected to survive: used through a call and v through a small-data relocation from main, ctor
  // through the word in .init_array. unused refers to used but nothing refers to unused, so its
  // reference out does not save it. w stands alone in the .sdata of its own object.
  link_run r = build(dir, {{"start", start_source},
                           {"main", "\t.globl main\nmain:\tjarl used, lp\n\tld.w sdaoff(v)[gp], r1\n\tjmp [lp]\n"
                                    "\t.section .text.used, \"ax\"\nused:\tjmp [lp]\n"
                                    "\t.section .text.unused, \"ax\"\nunused:\tjarl used, lp\n"
                                    // Reached only through the array's bounds, which the
                                    // built-in scripts leave to orphan placement.
                                    "\t.section .text.ctor, \"ax\"\nctor:\tjmp [lp]\n"
                                    "\t.section .init_array, \"aw\"\n\t.word ctor\n"},
                           {"data", "\t.sdata\n\t.globl v\nv:\t.word 1\n"},
                           {"more", "\t.sdata\n\t.globl w\nw:\t.word 2\n"}},
                     {"--gc-sections"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  for (const char *kept : {"main", "used", "v", "ctor"}) EXPECT_EQ(sym.count(kept), 1u) << kept;
  for (const char *gone : {"unused", "w"}) EXPECT_EQ(sym.count(gone), 0u) << gone;
  // One word, the 4 bytes of v. With w's section kept it would be 8.
  EXPECT_EQ(section_sizes(dir.file("prog")).at(".sdata"), 4u);
  EXPECT_EQ(section_sizes(dir.file("prog")).at(".init_array"), 4u);
}

// Two objects with the same COMDAT group, whose members have relocations:
// the first object's copy is kept, the second's is dropped with its
// relocations, so the symbol only they name never needs defining.
TEST(V850Link, ADuplicateComdatGroupIsDroppedWithItsRelocations) {
  ScratchDir dir;
  // Makes group f with a code and a data member that both refer to target. The two objects pass
  // different targets, so the output shows whose copy was kept.
  auto group = [](const char *target) {
    return std::string("\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.weak f\nf:\tjarl ") + target +
           ", lp\n\tjmp [lp]\n\t.section .data.f,\"awG\",@progbits,f,comdat\n\t.word " + target + "\n";
  };
  // elsewhere is defined nowhere. The link can succeed only if the relocations of the second copy
  // are dropped along with its sections.
  link_run r = build(dir, {{"start", start_source},
                           {"first", "\t.globl main, ext\nmain:\tjarl f, lp\n\tjarl g, lp\n\tjmp [lp]\n"
                                     "ext:\tjmp [lp]\n" +
                                         group("ext")},
                           {"second", "\t.globl g\ng:\tjarl f, lp\n\tjmp [lp]\n" + group("elsewhere")}});
  ASSERT_EQ(r.as.status, 0) << r.as.err;
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  EXPECT_EQ(r.ld.err, "");
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  // _start 8 bytes, main 10, ext 2, g 6 and one f of 6.
  EXPECT_EQ(section_sizes(dir.file("prog")).at(".text"), 32u);
  // Exactly 4 bytes, the address of ext in little-endian order. A second copy of .data.f would
  // make the section longer, and a wrong copy would hold another address.
  EXPECT_EQ(section_bytes(dir.file("prog"), ".data"),
            (std::vector<std::uint8_t>{static_cast<std::uint8_t>(sym.at("ext")),
                                       static_cast<std::uint8_t>(sym.at("ext") >> 8),
                                       static_cast<std::uint8_t>(sym.at("ext") >> 16),
                                       static_cast<std::uint8_t>(sym.at("ext") >> 24)}));
  // Both calls to f, the one in main's object and the one in g's, must end at the one copy. The
  // call in g is checked because its own object's f was dropped.
  std::map<std::uint32_t, std::string> text;
  for (const insn_line &l : disassemble(dir.file("prog"))) text[l.address] = l.text;
  char want[64];
  std::snprintf(want, sizeof want, "jarl\t%x <ext>, lp", sym.at("ext"));
  EXPECT_EQ(text[sym.at("f")], want);
  std::snprintf(want, sizeof want, "jarl\t%x <f>, lp", sym.at("f"));
  EXPECT_EQ(text[sym.at("g")], want);
}

TEST(V850Link, TheV850eMarkOfAnyInputReachesTheOutput) {
  ScratchDir dir;
  const char *const plain = "\t.globl main\nmain:\tjmp [lp]\n";
  // Assembled by hand and not through build(), since each object needs its own architecture flag
  // and build() passes the same flags to all.
  ASSERT_EQ(assemble(dir, start_source, {}, "start").status, 0);
  ASSERT_EQ(assemble(dir, plain, {"-mv850"}, "v850").status, 0);
  ASSERT_EQ(assemble(dir, "\t.globl e\ne:\tjmp [lp]\n", {"-mv850e"}, "v850e").status, 0);
  // Reads the header flags of whatever prog is at the time of the call, so it has to be called
  // right after the link in question. If the pattern is not found it returns all ones, which
  // equals neither of the values expected below.
  auto flags = [&] {
    RunResult h = run(tool("llvm-readobj"), {"-h", dir.file("prog")});
    std::smatch m;
    static const std::regex re(R"(Flags \[ \((0x[0-9a-fA-F]+)\))");
    return std::regex_search(h.out, m, re) ? std::stoul(m[1], nullptr, 16) : ~0ul;
  };
  // A v850e object after v850 ones, then another v850 one: no mismatch.
  RunResult r = run(linker, {"-o", dir.file("prog"), dir.file("start.o"), dir.file("v850.o"), dir.file("v850e.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(flags(), 0x10000000ul);
  // The same link without the v850e object: the mark must come from an input, not be set by
  // default.
  r = run(linker, {"-o", dir.file("prog"), dir.file("start.o"), dir.file("v850.o")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(flags(), 0ul);

  // An architecture field the output does not have is reported.
  std::string e = tesk_testing::read_file(dir.file("v850e.o"));
  // In a 32-bit ELF header e_flags takes bytes 36 to 39, low byte first, so byte 39 is the top
  // one. This turns the 0x10 of the v850e mark into 0x20.
  e[39] = 0x20;
  dir.write("other.o", e);
  r = run(linker, {"-o", dir.file("prog"), dir.file("start.o"), dir.file("v850.o"), dir.file("v850e.o"),
                   dir.file("other.o")});
  EXPECT_NE(r.err.find("other.o: Architecture mismatch with previous modules"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Relaxation

const char *const longcall_sequence =
    "\t.longcall callee\n"
    "\tmovhi hi(callee), r0, r11\n"
    "\tmovea lo(callee), r11, r11\n"
    "\tjarl .+4, r31\n"
    "\tadd 4, r31\n"
    "\tjmp r11\n";

// The long call is 16 bytes (4 + 4 + 4 + 2 + 2) and becomes a 4-byte jarl, saving 12. A long jump
// is 10 bytes (4 + 4 + 2) and becomes a 2-byte br, saving 8, or a 4-byte jr, saving 6. That makes
// 26 in all.
TEST(V850Link, RelaxShortensLongCallsAndJumps) {
  ScratchDir dir;
  // The 0x1000 bytes of space put far out of reach of the 2-byte br but within that of jr, so both
  // short forms occur in one link.
  const std::string body = std::string("\t.text\n\t.globl main\nmain:\n") + longcall_sequence +
                           "\t.longjump near\n\tmovhi hi(near), r0, r12\n\tmovea lo(near), r12, r12\n\tjmp r12\n"
                           "\t.longjump far\n\tmovhi hi(far), r0, r13\n\tmovea lo(far), r13, r13\n\tjmp r13\n"
                           "after:\tbr main\n"
                           "near:\tjmp [lp]\n"
                           "\t.space 0x1000\n"
                           "far:\tjmp [lp]\n"
                           "\t.globl callee\ncallee:\tjmp [lp]\n";
  const std::vector<std::pair<std::string, std::string>> objects = {{"start", start_source}, {"main", body}};
  // Assembled with -mrelax as well, so that the two links start from equal objects and differ only
  // in --relax. Its symbols and sizes are saved before the second link replaces prog.
  link_run plain = build(dir, objects, {}, {"-mrelax"});
  ASSERT_EQ(plain.ld.status, 0) << plain.ld.err;
  std::map<std::string, std::uint32_t> before = symbol_values(dir.file("prog"));
  std::map<std::string, std::uint32_t> sec_before = section_sizes(dir.file("prog"));

  link_run relaxed = build(dir, objects, {"--relax"}, {"-mrelax"});
  ASSERT_EQ(relaxed.ld.status, 0) << relaxed.ld.err;
  std::map<std::string, std::uint32_t> after = symbol_values(dir.file("prog"));
  // The call shrinks by 12 bytes, the near jump by 8, the far one by 6.
  EXPECT_EQ(section_sizes(dir.file("prog")).at(".text"), sec_before.at(".text") - 26);
  const std::uint32_t main = after.at("main");
  // The three labels checked here come after all the shortened sequences, so each one moves by the
  // full 26 bytes.
  EXPECT_EQ(after.at("after"), before.at("after") - 26);
  EXPECT_EQ(after.at("near"), before.at("near") - 26);
  EXPECT_EQ(after.at("callee"), before.at("callee") - 26);

  std::vector<insn_line> d = disassemble(dir.file("prog"));
  std::map<std::uint32_t, std::string> at;
  for (const insn_line &l : d) at[l.address] = l.text;
  auto hex = [](std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return std::string(buf);
  };
  EXPECT_EQ(at[main], "jarl\t" + hex(after.at("callee")) + " <callee>, lp");
  // The new instructions follow one another without gaps: jarl takes 4 bytes from main, br 2 from
  // main + 4, and jr starts at main + 6.
  EXPECT_EQ(at[main + 4], "br\t" + hex(after.at("near")) + " <near>");
  EXPECT_EQ(at[main + 6], "jr\t" + hex(after.at("far")) + " <far>");
  // A branch back over the removed bytes: its own place moves but main does not, so its
  // displacement has to be computed anew.
  EXPECT_EQ(at[after.at("after")], "br\t" + hex(main) + " <main>");
}

TEST(V850Link, RelaxReachEdgesAndMovedLabels) {
  // A call 0xffffc bytes past the sequence's second instruction is
  // shortened, one 0x100000 bytes past is not; a label inside a shortened
  // sequence moves to where the bytes were taken out.
  for (const std::uint32_t distance : {0xffffcu, 0x100000u}) {
    ScratchDir dir;
    // The space is distance - 12 because 12 bytes of the 16-byte sequence follow its first
    // instruction. callee thus starts at main + 4 + distance before relaxation.
    const std::string body = std::string("\t.text\n\t.globl main\nmain:\n") +
                             "\t.longcall callee\n\tmovhi hi(callee), r0, r11\n\tmovea lo(callee), r11, r11\n"
                             "inner:\tjarl .+4, r31\n\tadd 4, r31\n\tjmp r11\n"
                             "\t.space " + std::to_string(distance - 12) + "\n"
                             "\t.globl callee\ncallee:\tjmp [lp]\n";
    link_run r = build(dir, {{"start", start_source}, {"main", body}}, {"--relax"}, {"-mrelax"});
    ASSERT_EQ(r.ld.status, 0) << r.ld.err;
    std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
    const std::uint32_t main = sym.at("main");
    const bool shortened = distance < 0x100000;
    EXPECT_EQ(sym.at("callee"), main + 4 + distance - (shortened ? 12 : 0)) << distance;
    // inner starts 8 bytes into the sequence. The jarl keeps the first 4 bytes and the other 12
    // are taken out, so inner, inside the removed part, ends up right after the jarl at main + 4.
    EXPECT_EQ(sym.at("inner"), main + (shortened ? 4 : 8)) << distance;
    std::string first;
    for (const insn_line &l : disassemble(dir.file("prog")))
      if (l.address == main) first = l.text;
    // Only the mnemonic is compared, the text before the tab, as the operands differ with the
    // distance.
    EXPECT_EQ(first.substr(0, first.find('\t')), shortened ? "jarl" : "movhi") << first;
  }
}

// Random programs of long calls and jumps, alignments, gaps and words that
// hold code addresses, linked with --relax: every label still holds its own
// instruction, every call, jump and word reaches its label, and every
// aligned label stays aligned.
TEST(V850Link, RelaxedRandomProgramsKeepEveryTarget) {
  // Counted over all the seeds and checked at the end: if no sequence were shortened, all the
  // checks on targets would still pass without testing relaxation.
  int shortened = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // The output of mt19937 is fixed by the C++ standard, and pick() takes it modulo n without a
    // library distribution. A seed printed in a failure therefore gives the same program with any
    // standard library. n must not be zero.
    std::mt19937 rng(seed);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    // A place to check after the link: site is the label written there and target the number of
    // the L label it refers to. target is unused for alignments, extra for the rest.
    struct use {
      std::string site;
      unsigned target;
      unsigned extra;  // the alignment's power
    };
    std::vector<use> calls, words, aligned;
    const unsigned labels = 30 + pick(30);
    std::string src = "\t.text\n\t.globl main\nmain:\n";
    for (unsigned i = 0; i < labels; ++i) {
      // Each L label is followed by an instruction that loads the label's own number, so the
      // disassembly at its final address tells whether it is still the right place.
      src += "L" + std::to_string(i) + ":\tmovea " + std::to_string(i) + ", r0, r20\n";
      for (unsigned k = pick(4); k > 0; --k) {
        // The sum grows by one with every recorded item, so the Q, A and W labels are unique. A
        // .space records nothing and the number comes up again, but it writes no label.
        const std::string n = std::to_string(calls.size() + words.size() + aligned.size());
        const unsigned t = pick(labels);
        const std::string l = "L" + std::to_string(t);
        // Two cases of six make a long call, and one each a long jump, an alignment, a gap and a
        // word. t may lie before or after this place, so references go both ways.
        switch (pick(6)) {
          case 0:
          case 1:
            calls.push_back({"Q" + n, t, 0});
            src += "Q" + n + ":\n" + "\t.longcall " + l + "\n\tmovhi hi(" + l + "), r0, r11\n\tmovea lo(" + l +
                   "), r11, r11\n\tjarl .+4, r31\n\tadd 4, r31\n\tjmp r11\n";
            break;
          case 2:
            calls.push_back({"Q" + n, t, 0});
            src += "Q" + n + ":\n" + "\t.longjump " + l + "\n\tmovhi hi(" + l + "), r0, r12\n\tmovea lo(" + l +
                   "), r12, r12\n\tjmp r12\n";
            break;
          case 3:
            // Powers 2 to 4, that is alignment to 4, 8 or 16 bytes. The nop gives the label an
            // instruction of its own.
            aligned.push_back({"A" + n, 0, 2 + pick(3)});
            src += "\t.align " + std::to_string(aligned.back().extra) + "\nA" + n + ":\tnop\n";
            break;
          // All the sizes are even, which keeps the code after them on a halfword boundary. They
          // run from 2 bytes to 0x1000, so targets fall at very different distances.
          case 4: src += "\t.space " + std::to_string(std::vector<unsigned>{2, 0x40, 0x100, 0x1000}[pick(4)]) + "\n"; break;
          default:
            // The alignment comes before the label, so W names the word itself and not the padding
            // in front of it.
            words.push_back({"W" + n, t, 0});
            src += "\t.align 2\nW" + n + ":\t.word " + l + "\n";
            break;
        }
      }
    }
    src += "\tjmp [lp]\n";

    ScratchDir dir;
    link_run r = build(dir, {{"start", start_source}, {"main", src}}, {"--relax"}, {"-mrelax"});
    ASSERT_EQ(r.as.status, 0) << r.as.err;
    ASSERT_EQ(r.ld.status, 0) << r.ld.err;
    std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
    std::map<std::uint32_t, std::string> at;
    for (const insn_line &l : disassemble(dir.file("prog"))) at[l.address] = l.text;
    auto label = [&](unsigned t) { return sym.at("L" + std::to_string(t)); };
    for (unsigned i = 0; i < labels; ++i)
      EXPECT_EQ(at[label(i)], "movea\t" + std::to_string(i) + ", r0, r20") << "seed " << seed << " L" << i;
    for (const use &c : calls) {
      const std::uint32_t site = sym.at(c.site);
      // This reference stays valid when at[site + 4] below adds an entry, since inserting into a
      // std::map does not move its elements.
      const std::string &insn = at[site];
      std::uint32_t reached = 0;
      // A sequence that still begins with movhi was left long, and its target is put together from
      // the two halves. Otherwise the first instruction is the short form and names the target
      // itself.
      if (insn.rfind("movhi\t", 0) == 0) {
        std::smatch hi, lo;
        static const std::regex field(R"(^\w+\t(-?\d+),)");
        ASSERT_TRUE(std::regex_search(insn, hi, field)) << insn;
        ASSERT_TRUE(std::regex_search(at[site + 4], lo, field)) << at[site + 4];
        // The low half may be negative. Converted to unsigned it wraps, and the sum comes out
        // right modulo 2**32: 17 and -32768 give 0x110000 - 0x8000 = 0x108000.
        reached = (static_cast<std::uint32_t>(std::stol(hi[1])) << 16) + static_cast<std::uint32_t>(std::stol(lo[1]));
      } else {
        ++shortened;
        // stoul reads the hexadecimal address after the tab and stops at the blank before the
        // symbol's name in angle brackets.
        reached = static_cast<std::uint32_t>(std::stoul(insn.substr(insn.find('\t') + 1), nullptr, 16));
      }
      EXPECT_EQ(reached, label(c.target)) << "seed " << seed << " " << c.site << ": " << insn;
    }
    const std::vector<std::uint8_t> text = section_bytes(dir.file("prog"), ".text");
    const std::uint32_t text_start = section_addresses(dir.file("prog")).at(".text");
    for (const use &w : words) {
      // The words are read from the section's bytes, so the symbol's address is turned into an
      // offset from the start of .text.
      const std::uint32_t o = sym.at(w.site) - text_start;
      ASSERT_LE(o + 4, text.size());
      // The bytes are promoted to int, so the top one is cast to unsigned first: shifted by 24, a
      // byte of 0x80 or more would not fit in a signed int.
      const std::uint32_t value = text[o] | text[o + 1] << 8 | text[o + 2] << 16 | static_cast<std::uint32_t>(text[o + 3]) << 24;
      EXPECT_EQ(value, label(w.target)) << "seed " << seed << " " << w.site;
    }
    // extra is the power of two, so 1u << extra is the number of bytes that the final address must
    // be a multiple of.
    for (const use &a : aligned) EXPECT_EQ(sym.at(a.site) % (1u << a.extra), 0u) << "seed " << seed << " " << a.site;
  }
  EXPECT_GT(shortened, 0);
}

// A word naming the place just before an alignment gap (the end of a
// window) holds what the label there becomes, not the place as it was.
TEST(V850Link, RelaxMovesAWordNamingTheEndOfAWindow) {
  ScratchDir dir;
  // at_end stands after the nop and before the alignment, so it names the last place before the
  // gap. aligned names the first place after it. The two must be told apart, since they move by
  // different rules.
  const std::string body = std::string("\t.text\n\t.globl main\nmain:\n") + longcall_sequence +
                           "before:\tnop\nat_end:\n\t.align 3\naligned:\tnop\n"
                           "\t.align 2\nwords:\t.word at_end, aligned, before\n"
                           "\t.globl callee\ncallee:\tjmp [lp]\n";
  link_run r = build(dir, {{"start", start_source}, {"main", body}}, {"--relax"}, {"-mrelax"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  const std::vector<std::uint8_t> text = section_bytes(dir.file("prog"), ".text");
  const std::uint32_t o = sym.at("words") - section_addresses(dir.file("prog")).at(".text");
  ASSERT_LE(o + 12, text.size());
  // The address is taken from the output's bytes, low byte first, and compared with the output's
  // own symbols, so the word and the label have to agree after the move.
  auto word = [&](std::uint32_t at) {
    return text[at] | text[at + 1] << 8 | text[at + 2] << 16 | static_cast<std::uint32_t>(text[at + 3]) << 24;
  };
  // The 16-byte call is now a 4-byte jarl and before follows it directly. This shows that
  // relaxation took place and the words below had to change.
  EXPECT_EQ(sym.at("before"), sym.at("main") + 4);
  EXPECT_EQ(sym.at("aligned") % 8, 0u);
  EXPECT_EQ(word(o), sym.at("at_end"));
  EXPECT_EQ(word(o + 4), sym.at("aligned"));
  EXPECT_EQ(word(o + 8), sym.at("before"));
}

TEST(V850Link, RelaxKeepsAlignmentAfterShortenedCode) {
  ScratchDir dir;
  // The extra nop is 2 bytes long, so the code in front of the alignment does not end on an 8-byte
  // boundary by itself and padding is needed after the call is shortened.
  const std::string body = std::string("\t.text\n\t.globl main\nmain:\n") + longcall_sequence +
                           "\tnop\n\t.align 3\naligned:\tjmp [lp]\n\t.globl callee\ncallee:\tjmp [lp]\n";
  link_run r = build(dir, {{"start", start_source}, {"main", body}}, {"--relax"}, {"-mrelax"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(dir.file("prog"));
  EXPECT_EQ(sym.at("aligned") % 8, 0u);
  std::vector<insn_line> d = disassemble(dir.file("prog"));
  // Looks at all that lies between the new jarl and aligned, the program's own nop and the padding
  // alike. Code running off the end of the jarl would pass through it, so leftovers of the old
  // sequence must not remain there.
  bool gap_is_nops = true;
  for (const insn_line &l : d)
    if (l.address > sym.at("main") + 4 && l.address < sym.at("aligned")) gap_is_nops &= l.text == "nop";
  EXPECT_TRUE(gap_is_nops);
}

TEST(V850Link, RelaxLeavesWhatItDoesNotRecognise) {
  ScratchDir dir;
  // The long call marks a sequence that is not one.
  link_run r = build(dir,
                     {{"start", start_source},
                      {"main", "\t.globl main\nmain:\n\t.longcall callee\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n"
                               "\tnop\n\tnop\n\tjmp [lp]\n\t.globl callee\ncallee:\tjmp [lp]\n"}},
                     {"--relax"}, {"-mrelax"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  // The mark is followed by eight nops, 16 bytes like the real sequence. A nop is encoded as zero,
  // hence the 0x0 in the message. The link is still expected to succeed, with a warning only.
  EXPECT_NE(r.ld.err.find("warning: R_V850_LONGCALL points to unrecognized insn 0x0"), std::string::npos)
      << r.ld.err;

  // Two marks on one sequence (they overlap, so the window is relaxed one
  // removal at a time): the first shortens it, the second then finds the
  // new jarl and leaves it.
  ScratchDir twice;
  // longcall_sequence brings its own .longcall, so the one written before it makes a second mark
  // at the same offset.
  r = build(twice,
            {{"start", start_source},
             {"main", std::string("\t.globl main\nmain:\n\t.longcall callee\n") + longcall_sequence +
                          "after:\tjmp [lp]\n\t.globl callee\ncallee:\tjmp [lp]\n"}},
            {"--relax"}, {"-mrelax"});
  ASSERT_EQ(r.ld.status, 0) << r.ld.err;
  // 0xff80 is the first halfword of the new jarl: register 31 in the top five bits, the opcode
  // below it, and zeros for the upper part of the short displacement.
  EXPECT_NE(r.ld.err.find("main.o: 0x0: warning: R_V850_LONGCALL points to unrecognized insn 0xff80"),
            std::string::npos)
      << r.ld.err;
  std::map<std::string, std::uint32_t> sym = symbol_values(twice.file("prog"));
  // Only one removal may have taken place: the jarl is 4 bytes and after follows it, then its
  // 2-byte jmp and callee at main + 6.
  EXPECT_EQ(sym.at("after"), sym.at("main") + 4);
  EXPECT_EQ(sym.at("callee"), sym.at("main") + 6);
  std::string first;
  for (const insn_line &l : disassemble(twice.file("prog")))
    if (l.address == sym.at("main")) first = l.text;
  // The symbol's name in angle brackets is cut off, so only the mnemonic and the address are
  // compared.
  EXPECT_EQ(first.substr(0, first.find(" <")), "jarl\t" + [&] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", sym.at("callee"));
    return std::string(buf);
  }()) << first;
}

// ---------------------------------------------------------------------------
// Checks and refusals

TEST(V850Link, AVariableInTwoDataAreasIsReportedOnce) {
  ScratchDir dir;
  // The first load puts x in the small data area and the second asks for the tiny one, which is
  // the conflict. The third repeats the tiny reference and must not bring the message up again.
  link_run r = build(dir, {{"start", start_source},
                           {"main", "\t.globl main\nmain:\n\tld.w sdaoff(x)[gp], r1\n\tsld.w tdaoff(x)[ep], r2\n"
                                    "\tsld.w tdaoff(x)[ep], r3\n\tjmp [lp]\n"},
                           {"data", "\t.sdata\n\t.globl x\nx:\t.word 1\n"}});
  std::string::size_type first = r.ld.err.find("Variable `x' cannot be in both small and tiny data regions simultaneously");
  // Has to hold before the next search: from npos, first + 1 would wrap to 0 and the second search
  // would start over.
  ASSERT_NE(first, std::string::npos) << r.ld.err;
  EXPECT_EQ(r.ld.err.find("Variable `x'", first + 1), std::string::npos) << r.ld.err;
  // The object's relocations cannot be used: the link fails.
  EXPECT_NE(r.ld.status, 0);
}

TEST(V850Link, AMissingBaseSymbolIsReportedForEachRelocation) {
  ScratchDir dir;
  // This script replaces the built-in one and defines no __gp, while the object's two loads need
  // it. The object supplies _start itself, so start_source is not linked.
  std::string script = dir.write("s.x", "SECTIONS { .text 0x1000 : { *(.text) } .sdata : { *(.sdata) } }\n");
  link_run r = build(dir, {{"main", "\t.globl _start\n_start:\n\tld.w sdaoff(v)[gp], r1\n\tld.w sdaoff(v)[gp], r2\n"
                                    "\t.sdata\nv:\t.word 1\n"}},
                     {"-T", script});
  std::string::size_type first = r.ld.err.find("could not locate special linker symbol __gp");
  ASSERT_NE(first, std::string::npos) << r.ld.err;
  // Searches on from the first message, as the two loads have one relocation each and both must be
  // reported.
  EXPECT_NE(r.ld.err.find("could not locate special linker symbol __gp", first + 1), std::string::npos) << r.ld.err;
}

// The relocations of an object's first relocation section, to be changed
// in place: offset of each record's r_info and r_addend in the file.
struct rela_record {
  // Offsets of the first byte of each field. The file is little-endian, so that byte of r_info is
  // the relocation type and that of r_addend the low byte of the addend. Changing one byte is
  // enough to change the type and leave the symbol index alone.
  std::size_t info, addend;
};

// Reads a 32-bit little-endian ELF file directly: section headers from e_shoff, with their size
// and count from the file header. at() throws for an offset outside the file. Without a relocation
// section the result is empty, which callers check.
std::vector<rela_record> rela_records(const std::vector<std::uint8_t> &file) {
  auto u16 = [&](std::size_t o) { return static_cast<std::uint32_t>(file.at(o) | file.at(o + 1) << 8); };
  auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
  std::vector<rela_record> out;
  const std::uint32_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t sh = shoff + i * shentsize;
    if (u32(sh + 4) != 4) continue;  // SHT_RELA
    const std::uint32_t off = u32(sh + 16), size = u32(sh + 20);
    // A record is 12 bytes: r_offset, r_info at 4 and r_addend at 8. An incomplete record at the
    // end is not returned.
    for (std::uint32_t e = 0; e + 12 <= size; e += 12) out.push_back({off + e + 4, off + e + 8});
    // Stops at the first relocation section, so the records are those of one section only.
    break;
  }
  return out;
}

TEST(V850Link, RelocationsBeyondTheTablesAreRefused) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir, start_source, {}, "start").status, 0);
  ASSERT_EQ(assemble(dir, "\t.globl main\nmain:\tjarl f, lp\n\tjmp [lp]\nf:\tjmp [lp]\n", {"-mrelax"}, "main").status, 0);
  std::vector<std::uint8_t> bytes;
  {
    std::string s = tesk_testing::read_file(dir.file("main.o"));
    bytes.assign(s.begin(), s.end());
  }
  std::vector<rela_record> recs = rela_records(bytes);
  // The next step writes through recs[0], which has to exist.
  ASSERT_FALSE(recs.empty());
  // A type above the table.
  std::vector<std::uint8_t> bad = bytes;
  // The type byte becomes 0x40, which the message gives in decimal as 64. The remaining bytes of
  // the record are unchanged, so the type is the only thing wrong with it.
  bad[recs[0].info] = 0x40;
  dir.write("bad.o", std::string(bad.begin(), bad.end()));
  RunResult r = run(linker, {"-o", dir.file("prog"), dir.file("start.o"), dir.file("bad.o")});
  EXPECT_NE(r.status, 0);
  // Checked apart from the status, so that a linker killed by a signal does not pass as one that
  // refused its input.
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("bad.o: unknown relocation type 64 in section .text"), std::string::npos) << r.err;
  // No link has succeeded in this directory so far, so a prog found here would come from the
  // refused one.
  EXPECT_FALSE(std::filesystem::exists(dir.file("prog")));

  // An alignment relocation of 2**40.
  ASSERT_EQ(assemble(dir, "\t.globl main\nmain:\tnop\n\t.align 2\n\tjmp [lp]\n", {"-mrelax"}, "align").status, 0);
  std::string s = tesk_testing::read_file(dir.file("align.o"));
  std::vector<std::uint8_t> al(s.begin(), s.end());
  bool patched = false;
  // Type 27 is the alignment relocation, and its addend is the power of two to align to. Setting
  // the low byte to 40 asks for 2**40, more than a 32-bit address can hold.
  for (const rela_record &rec : rela_records(al))
    if (al[rec.info] == 27) {
      al[rec.addend] = 40;
      patched = true;
    }
  // Makes sure that a relocation was changed. Otherwise the link below would run on an intact
  // object and the test would fail without saying why.
  ASSERT_TRUE(patched);
  dir.write("align-bad.o", std::string(al.begin(), al.end()));
  // Linked with --relax, the case in which the linker acts on alignment marks and has to work out
  // the size of the gap.
  r = run(linker, {"--relax", "-o", dir.file("prog"), dir.file("start.o"), dir.file("align-bad.o")});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("R_V850_ALIGN"), std::string::npos) << r.err;
}

}  // namespace
