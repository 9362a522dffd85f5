// MIPS16 code from mips-as read back through mips-pervis -d: short and
// extended immediates, the .t and .e suffixes, entry and exit register
// lists, the MIPS16 macros, jumps with their relocation and the alignment
// fill, with the messages of the immediate rules.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const std::string pervis = std::string(TESK_BIN_DIR) + "/mips-pervis";

// The "bytes mnemonic operands" of each instruction line of the dump.
std::vector<std::string> dump_lines(const std::string &object) {
  RunResult r = run(pervis, {"-d", object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  std::string l;
  while (std::getline(in, l)) {
    std::size_t colon = l.find(":\t");
    if (colon == std::string::npos || l.find_first_not_of(" 0123456789abcdef") != colon) continue;
    std::string rest = l.substr(colon + 2);
    std::string out;
    bool blank = false;
    for (char c : rest) {
      if (c == ' ' || c == '\t') {
        blank = true;
        continue;
      }
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    }
    lines.push_back(out);
  }
  return lines;
}

TEST(Mips16, InstructionsReadBackThroughTheDumper) {
  const char *source =
      "\t.set mips16\n"
      "\t.ent f\n"
      "f:\n"
      "\tentry $4-$6,$16-$17,$31\n"
      "\taddiu $4,1\n"
      "\taddiu $4,1000\n"
      "\taddiu.e $4,1\n"
      "\tli $2,300\n"
      "\tlw $3,0x1f($4)\n"
      "\tlw $3,8($4)\n"
      "\tsll $2,$3,8\n"
      "\tmove $2,$16\n"
      "\tbgt $2,5,1f\n"
      "\tjal g\n"
      "\tnop\n"
      "1:\tdiv $2,$3,$4\n"
      "\tsubu $2,$3,4\n"
      "\tabs $2,$3\n"
      "\tbeq $2,$3,1b\n"
      "\tb 1b\n"
      "\texit $16-$17,$31,$f0\n"
      "\t.end f\n";
  const std::vector<std::string> expected = {
      "eba9 entry a0-a2,s0-s1,ra",  // $4-$6: (6 - 3) << 3; $16-$17: 2 << 1; $31: 1
      "4c01 addiu a0,1",
      "f3e0 4c08 addiu a0,1000",
      "f000 4c01 addiu a0,1",       // .e asks for the extended form
      "f120 6a0c li v0,300",
      "f000 9c7f lw v1,31(a0)",     // a word offset with its low bits set
      "9c62 lw v1,8(a0)",
      "3260 sll v0,v1,8",           // the 3-bit field holds 8 as 0
      "6750 move v0,s0",
      "5206 slti v0,6",             // bgt $2,5 is slti with 6 and bteqz
      "6004 bteqz 26 <f+0x26>",
      "1800 0000 jal 0 <f>",
      "6500 nop",                   // the jump's delay slot
      "6500 nop",
      "eb9a div zero,v1,a0",
      "2c01 bnez a0,2c <f+0x2c>",
      "e8e5 break 7",
      "ea12 mflo v0",
      "434c addiu v0,v1,-4",        // subu with an immediate adds its negation
      "5300 slti v1,0",
      "6743 move v0,v1",
      "6001 bteqz 38 <f+0x38>",     // over the neg
      "ea4b neg v0",
      "ea6a cmp v0,v1",
      "60f5 bteqz 26 <f+0x26>",
      "17f4 b 26 <f+0x26>",
      "eda9 exit s0-s1,ra,$f0",
  };
  ScratchDir dir;
  Assembled r = assemble(dir, source, {"-mips1"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("t.s:7: Warning: extended operand requested but not required"), std::string::npos)
      << r.result.err;
  std::vector<std::string> lines = dump_lines(r.object);
  ASSERT_GE(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "instruction " << i;

  elf_file f = read_elf(r.object);
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->relocs.size(), 1u);
  EXPECT_EQ(text->relocs[0].type, 100u);  // R_MIPS16_26
  EXPECT_EQ(text->relocs[0].symbol, "g");
  // A MIPS16 function symbol is marked, with its address even.
  bool found = false;
  for (const elf_symbol &s : f.symbols)
    if (s.name == "f") {
      found = true;
      EXPECT_EQ(s.other, 0xf0);
      EXPECT_EQ(s.value, 0u);
    }
  EXPECT_TRUE(found);
}

TEST(Mips16, ImmediateMessages) {
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {"\t.set mips16\n\taddiu.t $4,1000\n", "t.s:2: Error: invalid unextended operand value"},
      {"\t.set mips16\n\taddiu $4,0x10000\n", "t.s:2: Error: operand value out of range for instruction"},
      {"\t.set mips16\n\taddiu $8,1\n", "t.s:2: Error: illegal operands `addiu $8,1'"},
      {"\t.set mips16\n\tentry $5\n", "t.s:2: Error: invalid register list"},
      {"\t.set mips16\n\tfoo.x $2\n", "t.s:2: Error: unknown opcode `foo.x $2'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {"-mips1"});
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.status, 1);
  }
}

// A code alignment in MIPS16 code fills an odd gap with a zero byte and the
// rest with the MIPS16 nop.
TEST(Mips16, AlignmentFillsWithTheMips16Nop) {
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.set mips16\n\tnop\n\t.byte 1\n\t.p2align 3\n\tnop\n", {"-mips1"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  elf_file f = read_elf(r.object);
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  std::vector<unsigned char> expected = {0x00, 0x65, 0x01, 0x00, 0x00, 0x65, 0x00, 0x65, 0x00, 0x65};
  std::vector<unsigned char> got(text->data.begin(), text->data.begin() + std::min<std::size_t>(10, text->data.size()));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace mips_test
