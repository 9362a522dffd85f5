// Symbol files damaged the way the mutation campaigns found faults with,
// each cut down to the smallest input that shows one: relocated stabs
// beside DWARF 2, types defined through themselves or taking themselves,
// a unit header with no address size, functions whose scope never closes, a class whose base list
// is cut short, shared types named by a file that goes away, entries read
// with another file's cached types, a type that claims gigabytes and a
// label whose type is no pointer.  Each gets answers or messages; the
// sanitizers watch for the rest.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/damaged-fixture.h"
#include "brix/readers/tests/dwarf1-fixture.h"
#include "brix/readers/tests/fixture.h"
#include "brix/readers/tests/relocated-stabs.h"
#include "brix/readers/tests/stabs-fixture.h"
#include "testing/run.h"

namespace {

struct patch {
  const char *section;
  std::size_t offset;
  unsigned char value;
};

// A copy of PATH named NAME in DIR with bytes of its sections changed.
std::string patched(const tesk_testing::ScratchDir &dir, const std::string &path, const std::string &name,
                    const std::vector<patch> &patches) {
  std::string bytes = tesk_testing::read_file(path);
  jorb *h = jorb_openr(path.c_str(), nullptr);
  EXPECT_TRUE(h != nullptr && jorb_check_format(h, jorb_object));
  for (const patch &p : patches) {
    asection *s = jorb_get_section_by_name(h, p.section);
    EXPECT_NE(s, nullptr) << p.section;
    if (s != nullptr && p.offset < jorb_section_size(s))
      bytes[std::size_t(s->filepos) + p.offset] = char(p.value);
  }
  jorb_close(h);
  return dir.write(name, bytes);
}

// The offset in ".debug_abbrev" of the tag of the first abbreviation with
// tag TAG, or npos.
std::size_t abbreviation_tag(const std::string &path, unsigned tag) {
  jorb *h = jorb_openr(path.c_str(), nullptr);
  EXPECT_TRUE(h != nullptr && jorb_check_format(h, jorb_object));
  asection *s = jorb_get_section_by_name(h, ".debug_abbrev");
  std::string bytes = tesk_testing::read_file(path).substr(std::size_t(s->filepos),
                                                         std::size_t(jorb_section_size(s)));
  jorb_close(h);
  std::size_t p = 0;
  auto uleb = [&] {
    unsigned value = 0;
    for (int shift = 0; p < bytes.size(); shift += 7) {
      unsigned char c = static_cast<unsigned char>(bytes[p++]);
      value |= unsigned(c & 0x7f) << shift;
      if ((c & 0x80) == 0)
        break;
    }
    return value;
  };
  while (p < bytes.size() && uleb() != 0) {
    std::size_t at = p;
    if (uleb() == tag)
      return at;
    p++;  // the children flag
    while (p < bytes.size() && (uleb() | uleb()) != 0) {
    }
  }
  return std::string::npos;
}

using DamagedInputs = readers_test::DamagedFileTest;

// The stabs merging of a link added a section to the handle in the middle
// of relocating ".stab", and putting the output sections back read past
// the saved ones.
TEST_F(DamagedInputs, RelocatedStabsBesideDwarf) {
  load_all(readers_test::dwarf_with_relocated_stabs(dir));
  std::string functions = run("info functions");
  EXPECT_TRUE(has(functions, "int add(int, int);")) << functions;
  EXPECT_TRUE(has(functions, "int main(void);")) << functions;
}

// "5=*5", typedefs defined through each other, a function returning itself:
// each walk along their targets used to go round for ever.
TEST_F(DamagedInputs, TypesDefinedThroughThemselves) {
  std::string path = readers_test::assemble_stabs(
      dir, "loops",
      {{"/src/", 0x64, 0, 0},
       {"f.c", 0x64, 0, 0},
       {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
       {"self:t5=*5", 0x80, 0, 0},
       {"ta:t3=4", 0x80, 0, 0},
       {"tb:t4=3", 0x80, 0, 0},
       {"fn:t7=f7", 0x80, 0, 0},
       {"p:G5", 0x20, 0, 0},
       {"t:G3", 0x20, 0, 0},
       {"main:F7", 0x24, 0, 0},
       {"", 0x24, 0, 16},
       {"", 0x64, 0, 16}},
      16, "\t.globl p\np:\t.long 0\n\t.globl t\nt:\t.long 0\n");
  load_all(path);
  EXPECT_EQ(run("ptype p"), "type = <unknown type> *\n");
  EXPECT_EQ(run("whatis t"), "type = ta\n");
  EXPECT_FALSE(has(run("ptype t"), "error"));
  EXPECT_EQ(run("ptype main"), "type = <unknown type> (void)\n");
  EXPECT_TRUE(has(run("info functions"), "<unknown type> main(void);"));
  EXPECT_TRUE(has(run("info types"), "typedef <unknown type> * self;"));
}

// Two DWARF 2 pointer types that point at each other: with no structure
// on the way round to end the cycle, it is cut with void and a complaint.
TEST_F(DamagedInputs, DwarfTwoPointersThroughEachOther) {
  std::string object = readers_test::compile(dir, "prog.c", "int **pp;\n");
  // The entries of the two pointer types, as llvm-dwarfdump finds them;
  // the inner one's reference follows its one-byte abbreviation code.
  tesk_testing::RunResult d =
      tesk_testing::run("/usr/bin/env", {"llvm-dwarfdump", "--debug-info", object});
  std::vector<unsigned> pointers;
  std::regex entry(R"(^0x([0-9a-f]{8}):\s+DW_TAG_pointer_type)");
  std::istringstream lines(d.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry))
      pointers.push_back(unsigned(std::stoul(m[1].str(), nullptr, 16)));
  }
  ASSERT_EQ(pointers.size(), 2u) << d.out;
  ASSERT_LT(pointers[0], 0x100u);
  std::size_t reference_end = pointers[1] + 4;
  run("set complaints 100");
  unsigned char target = static_cast<unsigned char>(pointers[0]);
  std::string said = load_all(patched(dir, object, "loop.o", {{".debug_info", reference_end, target}}));
  run("set complaints 0");
  char complaint[64];
  std::snprintf(complaint, sizeof complaint, "type of DIE at offset 0x%x refers to itself",
                pointers[0]);
  EXPECT_TRUE(has(said, complaint)) << said;
  EXPECT_EQ(run("ptype pp"), "type = void **\n");
}

// A builtin type number with no opposite in an int: it was negated before
// it was checked.
TEST_F(DamagedInputs, BuiltinNumberWithNoOpposite) {
  std::string path = readers_test::assemble_stabs(
      dir, "smallest",
      {{"/src/", 0x64, 0, 0},
       {"f.c", 0x64, 0, 0},
       {"n:t2=-2147483648", 0x80, 0, 0},
       {"g:G2", 0x20, 0, 0},
       {"", 0x64, 0, 16}},
      16, "\t.globl g\ng:\t.long 0\n");
  load_all(path);
  EXPECT_EQ(run("ptype g"), "type = <unknown type>\n");
}

// A function type whose parameter is the function itself (its number
// defined as a function, then given to its own parameter): printing it
// recursed until the stack ran out.
TEST_F(DamagedInputs, FunctionTypeThatTakesItself) {
  std::string path = readers_test::assemble_stabs(
      dir, "itself",
      {{"/src/", 0x64, 0, 0},
       {"f.c", 0x64, 0, 0},
       {"int:t1=f1;-2147483648;2147483647;", 0x80, 0, 0},
       {"main:F1", 0x24, 0, 0},
       {"argc:p1", 0xa0, 0, 8},
       {"", 0xc0, 1, 0},
       {"", 0xe0, 1, 10},
       {"", 0x64, 0, 16}});
  load_all(path);
  std::string functions = run("info functions");
  EXPECT_TRUE(has(functions, "<type nested too deep>")) << functions;
  EXPECT_TRUE(has(run("ptype main"), "<type nested too deep>"));
}

// An address size of 0 reached the address reader's internal error.
TEST_F(DamagedInputs, UnitHeaderWithoutAnAddressSize) {
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  std::string said = load_all(patched(dir, object, "size0.o", {{".debug_info", 10, 0}}));
  EXPECT_TRUE(has(said, "Dwarf Error: bad address size (0) in compilation unit header (offset 0x0 + 10)"))
      << said;
  EXPECT_FALSE(has(said, "internal-error")) << said;
}

// A COFF function opened twice and closed once: the inner scope is left
// unclosed, and its function's symbol kept its address where its block
// belongs, which "maint print symbols" took for a block.
TEST_F(DamagedInputs, FunctionWhoseScopeNeverCloses) {
  readers_test::coff_writer w = readers_test::coff_program();
  w.symbol("lost", 8, 1, 0x24, readers_test::COFF_C_EXT, 1);
  w.aux(0, 4, 0, 0);
  for (const char *name : {".bf", ".bf", ".ef"}) {
    w.symbol(name, 8, 1, 0, readers_test::COFF_C_FCN, 1);
    w.aux(0, 20u << 16, 0, 0);
  }
  std::vector<unsigned char> image = w.image();
  load_all(dir.write("lost.o", std::string(image.begin(), image.end())));
  std::string dump = dir.file("symbols.txt");
  EXPECT_EQ(run("maint print symbols " + dump), "");
  std::string text = tesk_testing::read_file(dump);
  EXPECT_TRUE(has(text, "int lost(); static at 0x8")) << text;
  EXPECT_TRUE(has(text, "int lost(); block object")) << text;
  EXPECT_FALSE(has(run("info scope lost"), "internal"));
}

// A class whose base list is cut short kept its count of bases, with no
// members to hold them.
TEST_F(DamagedInputs, ClassWhoseBaseListIsCutShort) {
  std::string path = readers_test::assemble_stabs(
      dir, "bases",
      {{"/src/", 0x64, 0, 0},
       {"f.cc", 0x64, 0, 0},
       {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
       {"C:T20=s4!2,020,1;", 0x80, 0, 0},
       {"c:G20", 0x20, 0, 0},
       {"", 0x64, 0, 16}},
      16, "\t.globl c\nc:\t.long 0\n");
  load_all(path);
  EXPECT_FALSE(has(run("ptype c"), "error")) << run("ptype c");
  EXPECT_FALSE(has(run("print c"), "internal"));
}

// The builtin numbers' types are shared by every file: naming one, caching
// a file's pointer to one or defining a builtin number again left the
// shared type pointing into a file that was gone by the next load.
TEST_F(DamagedInputs, SharedTypesOutliveTheFilesThatNamedThem) {
  std::string path = readers_test::assemble_stabs(
      dir, "shared",
      {{"/src/", 0x64, 0, 0},
       {"f.c", 0x64, 0, 0},
       {"S:T-1", 0x80, 0, 0},
       {"q:t7=*-1", 0x80, 0, 0},
       {"k:t8=k-1", 0x80, 0, 0},
       {"r:t-1=*7", 0x80, 0, 0},
       {"g:G7", 0x20, 0, 0},
       {"", 0x64, 0, 16}},
      16, "\t.globl g\ng:\t.long 0\n");
  for (int load = 0; load < 3; load++) {
    SCOPED_TRACE(load);
    load_all(path);
    EXPECT_EQ(run("ptype q"), "type = int *\n");
    EXPECT_EQ(run("whatis k"), "type = const int\n");
    EXPECT_EQ(run("ptype g"), "type = int *\n");
    EXPECT_TRUE(has(run("info types"), "typedef int * q;"));
  }
}

// DWARF 1 files read one after another: entries the reader met before any
// unit's own reset used the types cached for the file read before, a
// structure entry outside the unit's table rewrote a fundamental type, and
// a read that failed left its unit open, so that no unit of any later file
// was read at all.
TEST_F(DamagedInputs, DwarfOneEntriesReadWithAnotherFilesTypes) {
  std::string object = readers_test::assemble(dir, "prog", readers_test::dwarf1_unit_source);
  std::string first = patched(dir, object, "first.o",
                              {{".debug", 277, 0xff}, {".debug", 284, 0x2d}, {".line", 6, 0x01},
                               {".line", 25, 0x64}, {".line", 27, 0xb0}, {".line", 28, 0xff}});
  std::string second = patched(dir, object, "second.o", {{".debug", 266, 0x80}});
  for (const std::string &path : {first, second, object}) {
    std::string said = load_all(path);
    EXPECT_FALSE(has(said, "internal-error")) << said;
    run("info types");
    run("ptype origin");
  }
  EXPECT_EQ(run("ptype myint"), "type = int\n");
}

// The seed DWARF 1 object with the base register of main's parameter argc
// and of its local i (OP_BASEREG 14) made 128, a register m68k does not
// have: naming that register in "info scope" stopped the debugger with an
// internal error.  Both get a complaint and no location; the session goes on.
TEST_F(DamagedInputs, DwarfOneLocationInARegisterTheMachineLacks) {
  const std::string seed = TESK_SOURCE_DIR "/fuzz/corpus/brix-symbols/m68k-dwarf1.o";
  // The low bytes of the two 4-byte operands in ".debug".
  const std::size_t argc_register = 0x175, i_register = 0x1aa;
  std::string bad = patched(dir, seed, "bad.o", {{".debug", argc_register, 0x80},
                                                 {".debug", i_register, 0x80}});
  std::string before = tesk_testing::read_file(seed), after = tesk_testing::read_file(bad);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < before.size(); i++)
    if (before[i] != after[i]) {
      EXPECT_EQ(before[i], '\x0e') << "not the frame pointer's number at " << i;
      differing++;
    }
  ASSERT_EQ(differing, 2u);
  EXPECT_EQ(after, tesk_testing::read_file(TESK_SOURCE_DIR
                                           "/fuzz/reproducers/brix-symbols/m68k-dwarf1-register-128.o"));

  std::string script = dir.write("script", "set complaints 10\nfile " + bad +
                                               "\ninfo scope main\ninfo scope *4\n");
  auto r = tesk_testing::run("m68k-brix", {"-batch", "-nx", "-x", script});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Scope for main:\nSymbol argc is optimized out.\n"
                   "Scope for *4:\nSymbol i is optimized out.\nSymbol argc is optimized out.\n");
  EXPECT_EQ(r.err, "During symbol reading, DIE @ 0x15c \"argc\", register number 128 out of range (max 28).\n"
                   "During symbol reading, DIE @ 0x194 \"i\", register number 128 out of range (max 28).\n");
}

// A DWARF 2 unit whose first entry is no compilation unit (its
// abbreviation's tag turned into a reference type's), read after another
// file: its types came from the fundamental types cached for that file, and
// its partial table, read in without a symtab, made choosing the default
// source file an internal error.
TEST_F(DamagedInputs, DwarfTwoUnitReadWithAnotherFilesTypes) {
  std::string object = readers_test::compile(
      dir, "prog.c", "struct point { int x; int y; } origin;\nvoid *where;\nvoid nothing(void) {}\n");
  std::size_t tag = abbreviation_tag(object, 0x11);  // DW_TAG_compile_unit
  ASSERT_NE(tag, std::string::npos);
  std::string damaged = patched(dir, object, "no-unit.o", {{".debug_abbrev", tag, 0x10}});
  for (const std::string &path : {object, damaged, object}) {
    std::string said = load_all(path);
    EXPECT_FALSE(has(said, "internal-error")) << said;
  }
  EXPECT_EQ(run("ptype origin"), "type = struct point {\n    int x;\n    int y;\n}\n");
  // Read in, that unit gave no symtab: no default source file, and no
  // internal error for it.
  load_all(damaged);
  EXPECT_EQ(run("list"), "error: Can't find a default source file\n");
}

// A structure that claims nearly 4 GiB: printing its type used to make
// a value of that size, taking seconds and gigabytes of host memory.
TEST_F(DamagedInputs, TypeThatClaimsGigabytes) {
  std::string source = readers_test::dwarf1_unit_source;
  const std::string size = "\t.asciz \"node\"\n\t.short 0x00b6\n\t.long 8\n";
  ASSERT_NE(source.find(size), std::string::npos);
  source.replace(source.find(size), size.size(), "\t.asciz \"node\"\n\t.short 0x00b6\n\t.long 0xff000008\n");
  load_all(readers_test::assemble(dir, "huge", source));
  EXPECT_EQ(run("ptype origin"),
            "error: A value of 4278190088 bytes is larger than the debugger holds (67108864 bytes "
            "at most).\n");
  EXPECT_EQ(run("print sizeof(origin)"), "$1 = -16777208\n");
}

// A variable's entry turned into a label's keeps the variable's type, no
// pointer: its address went to the pointer store's internal error.
TEST_F(DamagedInputs, LabelWhoseTypeIsNoPointer) {
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  std::size_t tag = abbreviation_tag(object, 0x34);  // DW_TAG_variable
  ASSERT_NE(tag, std::string::npos);
  load_all(patched(dir, object, "label.o", {{".debug_abbrev", tag, 0x0a}}));  // DW_TAG_label
  for (const char *line : {"ptype table", "print table", "print counter", "info address table"})
    EXPECT_FALSE(has(run(line), "internal")) << line;
}

// A compilation unit nested in another (a function's abbreviation turned
// into a unit's): starting the inner unit dropped the symbols the outer
// one had gathered, without freeing their list (the leak checker reports
// it at the end of the test program).
TEST_F(DamagedInputs, UnitNestedInAnotherUnit) {
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  std::size_t tag = abbreviation_tag(object, 0x2e);  // DW_TAG_subprogram
  ASSERT_NE(tag, std::string::npos);
  std::string said = load_all(patched(dir, object, "nested.o", {{".debug_abbrev", tag, 0x11}}));
  EXPECT_FALSE(has(said, "internal-error")) << said;
  run("info variables");
}

// A structure whose second member's entry is too short to read, and whose
// own entry names no fundamental type there is: the complaint for the type
// named the member's entry, gone with the loop that read it.
TEST_F(DamagedInputs, ComplaintAfterAStructuresMembersEnded) {
  std::string source = readers_test::dwarf1_unit_source;
  const std::pair<std::string, std::string> edits[] = {
      {"\t.asciz \"node\"\n\t.short 0x00b6\n\t.long 8\n",
       "\t.asciz \"node\"\n\t.short 0x00b6\n\t.long 8\n\t.short 0x0055\n\t.short 0x7777\n"},
      {".Lm2:\t.long .Lm2_e-.Lm2\n", ".Lm2:\t.long 4\n"},
  };
  for (const auto &[from, to] : edits) {
    ASSERT_NE(source.find(from), std::string::npos) << from;
    source.replace(source.find(from), from.size(), to);
  }
  run("set complaints 100");
  std::string said = load_all(readers_test::assemble(dir, "short", source));
  run("set complaints 0");
  EXPECT_TRUE(has(said, "\"node\", unexpected fundamental type")) << said;
}

}  // namespace
