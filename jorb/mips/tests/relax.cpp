// Relaxation of MIPS64 register jumps: a jalr or jr that carries a JALR
// relocation becomes bal or b when its target is within a branch's reach,
// and stays as it is otherwise (out of reach, a target that is not a word
// address, an undefined weak target, a word that is no such jump, a
// preemptible global in a shared object); a relocatable link changes no
// jump and keeps the relocations.
#include "jorb/mips/tests/link-support.h"
#include "jorb/mips/tests/programs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using mips_link_test::Linker;
using mips_link_test::Options;
using namespace elf_test;
using tesk_testing::ScratchDir;
using mips_programs::find_section;

// Each jump is at a label xN; `back` lies 0x20000 bytes before x6's delay
// slot (the farthest branch back), `tooback` one word farther.
const char *jumps_source = R"(
	.set noreorder
	.text
	.globl __start
	.globl g
	.weak w
__start:
x0:	.reloc x0, R_MIPS_JALR, near
	jalr $25
	nop
x1:	.reloc x1, R_MIPS_JALR, far
	jr $25
	nop
x2:	.reloc x2, R_MIPS_JALR, near+2
	jalr $25
back:	nop
x3:
tooback:
	.reloc x3, R_MIPS_JALR, g
	jr $25
	nop
x4:	.reloc x4, R_MIPS_JALR, near
	nop
	nop
x5:	.reloc x5, R_MIPS_JALR, w
	jalr $25
	nop
	.org 0x20000
near:	nop
	nop
	nop
far:	nop
x6:	.reloc x6, R_MIPS_JALR, back
	jalr $25
	nop
x7:	.reloc x7, R_MIPS_JALR, tooback
	jalr $25
	nop
)";

const char *callee_source = R"(
	.text
	.globl g
g:	jr $31
	nop
)";

struct Linked {
  std::map<std::string, jorb_vma> symbols;
  std::vector<jorb_byte> text;
  jorb_vma text_vma = 0;
  bool big = false;

  std::uint32_t word(const std::string &label) const {
    const jorb_vma at = symbols.at(label) - text_vma;
    const jorb_byte *p = text.data() + at;
    return big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
               : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
  }
  // The branch field that reaches `to` from the jump at `from`.
  std::uint32_t field(const std::string &from, const std::string &to) const {
    return static_cast<std::uint32_t>(((symbols.at(to) - (symbols.at(from) + 4)) >> 2) & 0xffff);
  }
};

Linked read_linked(const std::string &path) {
  Linked l;
  jorb *j = open_as(path);
  EXPECT_NE(j, nullptr);
  if (j == nullptr) return l;
  Closer c{j};
  l.big = jorb_header_big_endian(j);
  for (asymbol *s : symbols_of(j))
    if (s != nullptr && s->section != nullptr && !jorb_is_und_section(s->section))
      l.symbols[s->name] = s->value + s->section->vma;
  asection *text = jorb_get_section_by_name(j, ".text");
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return l;
  l.text_vma = text->vma;
  l.text = contents_of(j, text);
  return l;
}

struct Target {
  const char *triple;
};

class JalrRelax : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override { mips_test::use_mips_vectors(); }

  std::vector<std::string> objects(const ScratchDir &dir) {
    std::string a = dir.file("jumps.o"), b = dir.file("callee.o"), why;
    EXPECT_TRUE(compile(GetParam().triple, dir.write("jumps.s", jumps_source), a, {"-march=mips64"}, &why)) << why;
    EXPECT_TRUE(compile(GetParam().triple, dir.write("callee.s", callee_source), b, {"-march=mips64"}, &why)) << why;
    // The callee first, so g lies just before the jumps.
    return {b, a};
  }

  // The inputs linked with relaxation into `name`, read back.
  Linked link(const ScratchDir &dir, Options o, const std::string &name) {
    std::vector<std::string> in = objects(dir);
    o.relax = true;
    Linker l(o);
    EXPECT_TRUE(l.link(in, dir.file(name))) << l.log_text();
    Linked out = read_linked(dir.file(name));
    EXPECT_FALSE(out.text.empty());
    return out;
  }
};

TEST_P(JalrRelax, JumpsWithinReachBecomeBranches) {
  ScratchDir dir;
  Linked out = link(dir, Options{}, "out");
  ASSERT_FALSE(out.text.empty());
  const std::uint32_t jalr = 0x0320f809, jr = 0x03200008, bal = 0x04110000, b = 0x10000000;
  struct Case {
    const char *at;
    std::uint32_t want;
  } cases[] = {
      {"x0", bal | 0x7fff},                 // 0x20000 ahead: the farthest forward
      {"x1", jr},                           // 0x20004 ahead: out of reach
      {"x2", jalr},                         // a target that is not a word address
      {"x3", b | out.field("x3", "g")},     // a global in another input
      {"x4", 0},                            // not a jump
      {"x5", jalr},                         // undefined weak
      {"x6", bal | 0x8000},                 // the farthest back
      {"x7", jalr},                         // one word farther back
  };
  for (const Case &c : cases) EXPECT_EQ(out.word(c.at), c.want) << c.at;
  EXPECT_EQ(out.field("x6", "back"), 0x8000u);
  EXPECT_EQ(out.field("x3", "g") >> 15, 1u) << "g lies before the jump";
}

TEST_P(JalrRelax, SharedObjectKeepsJumpsToPreemptibleGlobals) {
  ScratchDir dir;
  Options o;
  o.shared = true;
  Linked out = link(dir, o, "out.so");
  ASSERT_FALSE(out.text.empty());
  EXPECT_EQ(out.word("x3"), 0x03200008u);  // still jr: another module may define g
  EXPECT_EQ(out.word("x0"), 0x04117fffu);  // a local target is still reached
}

TEST_P(JalrRelax, RelocatableLinkChangesNothing) {
  ScratchDir dir;
  Options o;
  o.relocatable = true;
  Linked out = link(dir, o, "out.o");
  ASSERT_FALSE(out.text.empty());
  EXPECT_EQ(out.word("x0"), 0x0320f809u);
  // The relocation against the global keeps its symbol and type (each
  // record holds three relocations, renumbered together).
  jorb *j = open_as(dir.file("out.o"));
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  asection *text = jorb_get_section_by_name(j, ".text");
  ASSERT_NE(text, nullptr);
  int to_g = 0;
  for (arelent *r : relocs_of(j, text, syms.data()))
    if (r->address == out.symbols.at("x3") && std::string((*r->sym_ptr_ptr)->name) == "g") {
      EXPECT_STREQ(r->howto->name, "R_MIPS_JALR");
      to_g++;
    }
  EXPECT_EQ(to_g, 1);
}

// Relocations and symbols damaged in the file: the relaxation reads them,
// so it must neither read nor write outside the tables and the section.
TEST_P(JalrRelax, DamagedRelocationsAndSymbolsAreSafe) {
  ScratchDir dir;
  std::vector<std::string> in = objects(dir);
  const std::string good = tesk_testing::read_file(in[1]);
  ReadObj ro = readobj(in[1]);
  ASSERT_TRUE(ro.ok) << ro.error;
  const RoSection *rela = find_section(ro, ".rela.text"), *symtab = find_section(ro, ".symtab");
  ASSERT_NE(rela, nullptr);
  ASSERT_NE(symtab, nullptr);
  std::mt19937 next(0x5eed1234u);
  const RoSection *text = find_section(ro, ".text");
  ASSERT_NE(text, nullptr);
  const bool big = std::string(GetParam().triple).find("el-") == std::string::npos;
  for (int round = 0; round < 40; round++) {
    std::string bytes = good;
    if (round == 0) {
      // The first jump's relocation placed at the section's end: its target
      // is still within reach, its field wholly outside.
      for (int i = 0; i < 8; i++)
        bytes[rela->offset + (big ? 7 - i : i)] = static_cast<char>(text->size >> (8 * i));
    } else {
      const RoSection *target = round % 2 == 0 ? rela : symtab;
      for (int i = 0, n = 1 + static_cast<int>(next() % 6); i < n; i++)
        bytes[target->offset + next() % target->size] = static_cast<char>(next());
    }
    const std::string bad = dir.write("bad.o", bytes);
    Options o;
    o.relax = true;
    Linker l(o);
    CollectMessages quiet;
    l.link({in[0], bad}, dir.file("out" + std::to_string(round)));
  }
}

const Target targets[] = {{"mips64el-elf"}, {"mips64-elf"}};
INSTANTIATE_TEST_SUITE_P(Endians, JalrRelax, ::testing::ValuesIn(targets), [](const auto &p) {
  return std::string(p.param.triple).substr(0, std::string(p.param.triple).find('-'));
});

}  // namespace
