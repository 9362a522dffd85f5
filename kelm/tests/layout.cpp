// Layout end to end: memory regions and their errors, orphan sections,
// overlays, section start options and the overlap check, the order of
// prioritised constructor entries, read back with llvm-readobj.
#include <gtest/gtest.h>

#include <string>

#include "jorb/mips/tests/programs.h"
#include "kelm/tests/support/support.h"

namespace {

using kelm_test::read_layout;
using kelm_test::Workdir;

std::string nops(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " nop\n";
  return s;
}

const char discard[] = "  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n";

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.assemble("small", " .text\n .globl _start\n_start:\n" + nops(4) + " .data\n .globl dv\ndv: .word 1, 2\n"
                             " .bss\n .globl bv\nbv: .space 12\n");
    d_.assemble("big", " .text\n .globl bigf\nbigf:\n" + nops(20));
  }
  tesk_testing::RunResult link(const std::string &script, const std::vector<std::string> &objects,
                               std::vector<std::string> extra = {}) {
    d_.write("l.ld", script);
    std::vector<std::string> args = {"-T", "l.ld"};
    args.insert(args.end(), objects.begin(), objects.end());
    args.insert(args.end(), {"-o", "l.out"});
    args.insert(args.end(), extra.begin(), extra.end());
    return kelm_test::link(d_, args);
  }
  Workdir d_;
};

TEST_F(Layout, SectionsGoToTheRegionOfTheirKind) {
  auto r = link(std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x100 ram (w) : ORIGIN = 0x2000, LENGTH = 0x100\n"
                            "  never (!x) : ORIGIN = 0x9000, LENGTH = 0x100 }\n"
                            "SECTIONS { .text : { *(.text) } .data : { *(.data) } .bss : { *(.bss) }\n") +
                    discard + "}\n",
                {"small.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto l = read_layout(d_.file("l.out"));
  EXPECT_EQ(l.sections[".text"].first, 0x1000u);
  EXPECT_EQ(l.sections[".data"].first, 0x2000u);
  // .bss follows .data at its own alignment of 16.
  EXPECT_EQ(l.sections[".bss"].first, (0x2000u + l.sections[".data"].second + 15) & ~15ul);
  EXPECT_EQ(l.symbols["bv"], l.sections[".bss"].first);
}

TEST_F(Layout, RegionErrors) {
  // Too much code for the region: once, and the region starts again.
  auto r = link(std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x40 }\n"
                            "SECTIONS { .text : { *(.text) } > rom\n") + discard + "}\n",
                {"small.o", "big.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("region rom is full (l.out section .text)"), std::string::npos) << r.err;
  // An address outside the region.
  r = link(std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x100 }\n"
                       "SECTIONS { .text 0x5000 : { *(.text) } > rom\n") + discard + "}\n",
           {"small.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("address 0x5010 of l.out section .text is not within region rom"), std::string::npos) << r.err;
  // A region of data only attracts no code: a warning, and the link is made.
  r = link(std::string("MEMORY { ram (w) : ORIGIN = 0x2000, LENGTH = 0x100 }\n"
                       "SECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) }\n") + discard + "}\n",
           {"small.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = link(std::string("MEMORY { ram (w) : ORIGIN = 0x2000, LENGTH = 0x100 }\n"
                       "SECTIONS { .text : { *(.text) } .data : { *(.data) }\n") + discard + "}\n",
           {"small.o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: no memory region specified for section `.text'"), std::string::npos) << r.err;
  // A load address and a load region together.
  r = link(std::string("MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 0x100 ram (w) : ORIGIN = 0x2000, LENGTH = 0x100 }\n"
                       "SECTIONS { .data : AT(0x3000) { *(.data) } > ram AT > rom\n") + discard + "}\n",
           {"small.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("l.ld:3: section has both a load address and a load region"), std::string::npos) << r.err;
}

TEST_F(Layout, OrphansGetSectionsOfTheirOwnName) {
  d_.assemble("orph1", " .section .foo,\"aw\"\n .word 1\n");
  d_.assemble("orph2", " .section .foo,\"aw\"\n .word 2, 3\n");
  auto r = link(std::string("SECTIONS { . = 0x1000; .text : { *(.text) }\n") + discard + "}\n",
                {"small.o", "orph1.o", "orph2.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("l.out"));
  ASSERT_TRUE(l.sections.count(".foo"));
  EXPECT_EQ(l.sections[".foo"].second, 12u);
  EXPECT_GE(l.sections[".foo"].first, l.sections[".text"].first + l.sections[".text"].second);
}

TEST_F(Layout, UnallocatedOrphansDoNotSendTheNextBackOverText) {
  // Under a script that names only .text, a .comment (address 0, neither
  // allocated nor loaded) placed before the data must leave them after the
  // code, not over it.
  d_.assemble("mixed", " .text\n .globl _start\n_start:\n" + nops(8) + " .section .comment,\"\"\n .asciz \"note\"\n"
                       " .section .sdata,\"aw\"\n .word 5\n .data\n .word 6\n");
  auto r = link("SECTIONS { .text 0x1000 : { *(.text) } }\n", {"mixed.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("l.out"));
  const unsigned long text_end = l.sections[".text"].first + l.sections[".text"].second;
  for (const char *name : {".sdata", ".data", ".reginfo"}) {
    ASSERT_TRUE(l.sections.count(name)) << name;
    EXPECT_GE(l.sections[name].first, text_end) << name;
  }
}

TEST_F(Layout, OverlaysShareTheirStart) {
  d_.assemble("ov", " .section .ov1,\"ax\"\n" + nops(2) + " .section .ov2,\"ax\"\n" + nops(4));
  auto r = link(std::string("SECTIONS { .text 0x1000 : { *(.text) }\n"
                            "  OVERLAY 0x4000 : AT (0x8000) { .ov1 { *(.ov1) } .ov2 { *(.ov2) } }\n"
                            "  after = .;\n") + discard + "}\n",
                {"small.o", "ov.o"}, {"-M"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("l.out"));
  EXPECT_EQ(l.sections[".ov1"].first, 0x4000u);
  EXPECT_EQ(l.sections[".ov2"].first, 0x4000u);
  EXPECT_EQ(l.symbols["after"], 0x4010u);
  EXPECT_EQ(l.symbols["__load_start_ov1"], 0x8000u);
  EXPECT_EQ(l.symbols["__load_stop_ov1"], 0x8008u);
  EXPECT_EQ(l.symbols["__load_start_ov2"], 0x8008u);
  EXPECT_EQ(l.symbols["__load_stop_ov2"], 0x8018u);
  EXPECT_NE(r.out.find(".ov2            0x0000000000004000       0x10 load address 0x0000000000008008"),
            std::string::npos)
      << r.out;
}

// A description takes the sections it matches file by file, each file's in
// its own order whatever the order of the patterns, and a section goes
// where the first description that matches it puts it: exact names, names
// by a prefix, other patterns and file names, among few sections and among
// many.
TEST_F(Layout, DescriptionsTakeSectionsInFileOrderAndTheFirstMatchWins) {
  auto sections = [](const std::string &file, const std::vector<std::string> &names) {
    std::string s;
    for (const std::string &n : names) {
      std::string label = file + n;
      for (char &c : label)
        if (c == '.') c = '_';
      s += " .section " + n + ",\"ax\"\n .globl " + label + "\n" + label + ":\n nop\n nop\n";
    }
    return s;
  };
  d_.assemble("a", sections("a", {".text.b", ".text.a", ".text.zz", ".misc", ".keepme"}));
  d_.assemble("b", sections("b", {".text.a", ".text.c", ".text.b", ".misc2", ".keepme"}));
  std::vector<std::string> many;
  for (int k = 0; k < 200; k++) many.push_back(".fill." + std::to_string(k));
  d_.assemble("fill", sections("f", many));
  const std::string script = std::string("SECTIONS {\n  .first 0x1000 : { *(.text.a) }\n"
                                         "  .second 0x2000 : { b.o(.text.*) *(.t?xt.z*) }\n"
                                         "  .third 0x3000 : { *(.misc* .text.*) *(.keepme) }\n"
                                         "  .rest 0x4000 : { *(*) }\n") +
                             discard + "}\n";
  // b.o, named by the script, is the first file.
  const std::vector<std::vector<std::string>> expected = {
      {"b_text_a", "a_text_a"},
      {"b_text_c", "b_text_b", "a_text_zz"},
      {"b_misc2", "a_text_b", "a_misc", "b_keepme", "a_keepme"}};
  for (bool with_many : {false, true}) {
    SCOPED_TRACE(with_many ? "among many sections" : "among few sections");
    std::vector<std::string> inputs = {"a.o", "b.o"};
    if (with_many) inputs.push_back("fill.o");
    auto r = link(script, inputs, {"-e", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto l = read_layout(d_.file("l.out"));
    for (std::size_t k = 0; k < expected.size(); k++) {
      std::vector<std::string> got;
      for (unsigned long at = 0x1000 * (k + 1); got.size() < expected[k].size(); at += 8) {
        std::string found;
        for (const auto &[name, value] : l.symbols)
          if (value == at && (name[0] == 'a' || name[0] == 'b')) found = name;
        if (found.empty()) break;
        got.push_back(found);
      }
      EXPECT_EQ(got, expected[k]) << "output section " << k;
    }
  }
}

TEST_F(Layout, SectionStartsAndOverlaps) {
  auto r = kelm_test::link(d_, {"-Ttext", "2000", "--section-start", ".data=3000", "small.o", "-o", "s.out"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = read_layout(d_.file("s.out"));
  EXPECT_EQ(l.sections[".text"].first, 0x2000u);
  EXPECT_EQ(l.sections[".data"].first, 0x3000u);
  // Two loaded sections on the same addresses: the later one is named first.
  // .data holds 8 bytes of padding (its input is aligned to 16) and 8 of data.
  r = link(std::string("SECTIONS { .text 0x1000 : { *(.text) } .data 0x1008 : { *(.data) }\n") + discard + "}\n",
           {"small.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("section .data [0000000000001008 -> 0000000000001017] overlaps section .text "
                       "[0000000000001000 -> 000000000000100f]"),
            std::string::npos)
      << r.err;
  r = link(std::string("SECTIONS { .text 0x1000 : { *(.text) } .data 0x1008 : { *(.data) }\n") + discard + "}\n",
           {"small.o"}, {"--no-check-sections"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Layout, EntryPoint) {
  struct Case {
    std::vector<std::string> args;
    unsigned long entry;
    const char *warning;
  } cases[] = {
      {{}, 0x1000, nullptr},
      {{"-e", "bv"}, 0, nullptr},
      {{"-e", "0x1234"}, 0x1234, nullptr},
      {{"-e", "nosuch"}, 0x1000, "warning: cannot find entry symbol nosuch; defaulting to 0000000000001000"},
  };
  for (const Case &c : cases) {
    auto r = link(std::string("SECTIONS { .text 0x1000 : { *(.text) } .bss 0x2000 : { *(.bss) }\n") + discard + "}\n",
                  {"small.o"}, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warning != nullptr)
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, "");
    auto h = tesk_testing::run(kelm_test::host_tool("llvm-readobj"), {"--file-headers", d_.file("l.out")});
    unsigned long want = c.entry != 0 ? c.entry : 0x2000;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Entry: 0x%lX", want);
    EXPECT_NE(h.out.find(buf), std::string::npos) << h.out;
  }
}

// Entries with a priority go into the arrays by its number, lowest first,
// each number's in input order, before the entries without one; names whose
// ending is no priority come after the numbered ones.  The built-in script
// and a script of the user's sort alike, and the map says how.
TEST_F(Layout, InitArrayEntriesInPriorityOrder) {
  auto entry = [](const char *section, int word) {
    return std::string(" .section ") + section + ",\"aw\",@init_array\n .word " + std::to_string(word) + "\n";
  };
  d_.assemble("p1", std::string(" .text\n .globl __start\n__start: nop\n") + entry(".init_array", 90) +
                        entry(".init_array.1000", 4) + entry(".init_array.200", 2) + entry(".init_array.x", 7));
  d_.assemble("p2", entry(".init_array.200", 3) + entry(".init_array", 91) + entry(".init_array.99999", 8) +
                        entry(".init_array.101", 1) + entry(".init_array.65535", 5));
  const std::vector<std::uint32_t> expected = {1, 2, 3, 4, 5, 7, 8, 90, 91};
  auto words = [&](const std::string &file) {
    const elf_test::ReadObj ro = elf_test::readobj(d_.file(file));
    const elf_test::RoSection *s = mips_programs::find_section(ro, ".init_array");
    std::vector<std::uint32_t> w;
    if (s == nullptr) return w;
    const std::string b = mips_programs::section_bytes(d_.file(file), *s);
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
      w.push_back(static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8 |
                  static_cast<unsigned char>(b[i + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24);
    return w;
  };
  auto r = kelm_test::link(d_, {"-static", "-e", "__start", "p1.o", "p2.o", "-o", "builtin.out", "-M"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(words("builtin.out"), expected);
  EXPECT_NE(r.out.find("*(SORT_BY_INIT_PRIORITY(.init_array.*))"), std::string::npos) << r.out;

  r = link(std::string("SECTIONS {\n .text 0x1000 : { *(.text) }\n"
                       " .init_array : { KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP (*(.init_array)) }\n") +
               discard + "}\n",
           {"p1.o", "p2.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(words("l.out"), expected);
}

}  // namespace
