// The MIPS sections the link makes itself: the run-time relocation table of
// --embedded-relocs, one entry per .sdata relocation naming its target's
// output section, and the register information and ABI flags merged from
// every input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jorb/mips/tests/programs.h"
#include "kelm/tests/support/support.h"
#include "testing/run.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using mips_programs::find_section;
using mips_programs::section_bytes;

// A missing section is recorded as a non-fatal failure and comes back as an empty string, so the
// calling test keeps running. Callers therefore have to assert the size before they index into the
// result.
std::string bytes_of(const std::string &file, const std::string &section) {
  elf_test::ReadObj ro = elf_test::readobj(file);
  EXPECT_TRUE(ro.ok) << file;
  const elf_test::RoSection *s = find_section(ro, section);
  if (s == nullptr) {
    ADD_FAILURE() << file << " has no " << section;
    return "";
  }
  return section_bytes(file, *s);
}

// Reads from the highest byte down, shifting what it has by 8 each time: bytes 1c 07 00 00 give
// 0x71c. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
// bytes above it. Nothing checks that four bytes are left at AT.
std::uint32_t le32(const std::string &b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(MipsSpecialSections, EmbeddedRelocsNameTheirTargetsSections) {
  Workdir d;
  // The first word of .sdata is a plain 0 with no relocation, so it gets no table entry and the
  // first entry is for offset 4. The other four words each need one: a target in .rodata, one in
  // .text, one in .data with an addend, and a weak symbol that nothing defines.
  d.assemble("er",
             " .text\n .globl __start\n__start: nop\n .globl gfun\ngfun: nop\n"
             " .data\n .globl gdat\ngdat: .word 1\n"
             " .section .rodata\nlvar: .word 9\n"
             " .sdata\n .word 0\n .word lvar\n .word gfun\n .word gdat + 4\n .weak nowhere\n .word nowhere\n");
  d.write("er.ld",
          "ENTRY(__start)\nSECTIONS {\n .text 0x1000 : { *(.text) }\n .rodata : { *(.rodata) }\n"
          " .data : { *(.data) }\n .sdata : { *(.sdata) }\n .rel.sdata : { *(.rel.sdata) }\n"
          " /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) }\n}\n");
  auto r = link(d, {"--embedded-relocs", "-T", "er.ld", "er.o", "-o", "er"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string table = bytes_of(d.file("er"), ".rel.sdata");
  // An entry is 12 bytes: a 4-byte offset, then 8 bytes of section name.
  ASSERT_EQ(table.size(), 4u * 12);
  // Offsets count from the start of .sdata, not from address 0: .text begins at 0x1000 and .sdata
  // comes after it, yet the first entry holds 4. The addend of gdat + 4 leaves the section name as
  // it is, and the undefined weak symbol has an empty name.
  struct Entry {
    std::uint32_t offset;
    const char *section;
  } want[] = {{4, ".rodata"}, {8, ".text"}, {12, ".data"}, {16, ""}};
  for (std::size_t i = 0; i < 4; i++) {
    EXPECT_EQ(le32(table, i * 12), want[i].offset) << i;
    // Compares the name up to its first NUL. The longest one here, ".rodata", takes 7 characters
    // and a NUL, which just fills the 8 bytes.
    EXPECT_EQ(std::string(table.c_str() + i * 12 + 4), want[i].section) << i;
  }
}

TEST(MipsSpecialSections, RegisterMasksOfEveryInputAreMerged) {
  Workdir d;
  // The two inputs use disjoint registers, so a mask taken from only one of them would fail the
  // checks below.
  d.assemble("r1", " .text\n .globl __start\n__start:\n addu $2, $3, $4\n");
  d.assemble("r2", " .text\n .globl f2\nf2:\n addu $8, $9, $10\n add.s $f2, $f4, $f6\n");
  for (const char *mode : {"-static", "-r"}) {
    auto r = link(d, {mode, "-e", "__start", "r1.o", "r2.o", "-o", "regs"});
    ASSERT_EQ(r.status, 0) << mode << r.err;
    const std::string info = bytes_of(d.file("regs"), ".reginfo");
    ASSERT_EQ(info.size(), 24u) << mode;
    // Bit N stands for register N: 2, 3 and 4 give 0x1c, 8, 9 and 10 give 0x700, together 0x71c.
    EXPECT_EQ(le32(info, 0), 0x71cu) << mode << ": general registers 2-4 and 8-10";
    EXPECT_EQ(le32(info, 4), 0u) << mode;
    // Bits 2, 4 and 6 are 0x4 + 0x10 + 0x40 = 0x54, all from r2.o.
    EXPECT_EQ(le32(info, 8), 0x54u) << mode << ": floating-point registers 2, 4 and 6";
  }
}

// A link of thousands of inputs, whose every input but the first has its
// records dropped as duplicates, merges them all, in the inputs' order: the
// registers of the last input count, and the inputs whose floating-point ABI
// goes with none of the others' are named in the order they come.  The
// same on one core as on all.
TEST(MipsSpecialSections, RecordsOfThousandsOfInputsAreMergedInOrder) {
  Workdir d;
  d.assemble("first", " .text\n .globl __start\n__start:\n addu $2, $2, $2\n");
  // Defines no global symbol, so the same object can be named thousands of times without a
  // duplicate definition.
  d.assemble("plain", " .text\n addu $3, $3, $3\n");
  d.assemble("soft1", " .module softfloat\n .text\n addu $20, $20, $20\n");
  d.assemble("soft2", " .module softfloat\n .text\n addu $21, $21, $21\n");
  d.assemble("last", " .text\n add.s $f8, $f8, $f8\n");
  std::vector<std::string> args = {"-e", "__start", "-o", "out", "first.o"};
  // The two soft-float inputs stand far apart, at 1000 and 2900, with plain ones around them, so
  // that the order of their warnings says something about the order of the merge.
  for (int i = 0; i < 3000; i++) args.push_back(i == 1000 ? "soft1.o" : i == 2900 ? "soft2.o" : "plain.o");
  args.push_back("last.o");
  auto r = link(d, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string w1 = "soft1.o: warning: floating-point ABI soft does not go with the double";
  const std::string w2 = "soft2.o: warning: floating-point ABI soft does not go with the double";
  const std::size_t at1 = r.err.find(w1), at2 = r.err.find(w2);
  ASSERT_NE(at1, std::string::npos) << r.err;
  ASSERT_NE(at2, std::string::npos) << r.err;
  EXPECT_LT(at1, at2) << r.err;
  const std::string info = bytes_of(d.file("out"), ".reginfo");
  ASSERT_EQ(info.size(), 24u);
  // Registers 2 and 3 give 0xc, 20 and 21 give 0x300000. The inputs that were warned about still
  // add their registers.
  EXPECT_EQ(le32(info, 0), 0x30000cu) << "general registers 2, 3, 20 and 21";
  EXPECT_EQ(le32(info, 8), 0x100u) << "floating-point register 8";

  // Here taskset starts the linker itself, pinned to CPU 0, instead of going through link().
  std::vector<std::string> one = {"-c", "0", tesk_testing::bin("mips-kelm")};
  one.insert(one.end(), args.begin(), args.end());
  // Three elements precede the copied arguments, and the output name is at index 3 of those, so
  // this replaces element 6. A change to the start of args has to keep that position, or another
  // argument is overwritten.
  one[one.size() - args.size() + 3] = "out1";
  tesk_testing::RunOptions o;
  // The inputs and the output are relative names, so the run has to start in the work directory.
  o.cwd = d.path();
  auto r1 = tesk_testing::run(kelm_test::host_tool("taskset"), one, o);
  ASSERT_EQ(r1.status, 0) << r1.err;
  EXPECT_EQ(r1.err, r.err);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of both files.
  EXPECT_TRUE(tesk_testing::read_file(d.file("out1")) == tesk_testing::read_file(d.file("out")));
}

// Each input's ABI flags record asks for an ISA, registers, a floating-point
// ABI and extensions; the output has one record asking for what they all
// ask for, and names an input whose floating-point ABI goes with none of
// the others'.
TEST(MipsSpecialSections, AbiFlagsRecordsAreMergedIntoOne) {
  // The module text goes at the top of the generated source and may hold several directives
  // separated by newlines; an empty one leaves the assembler's defaults for that CPU.
  struct Input {
    const char *cpu, *module;
  };
  // The numbers are the raw codes of the merged record. In the soft and hard float case the result
  // stays 3, the soft ABI of the first input, and the warning names the second one, in1.o.
  struct Case {
    const char *what;
    std::vector<Input> inputs;
    const char *isa;
    unsigned fp_abi, cpr1_size, ases, flags1;
    const char *warning;  // "" for none
  } cases[] = {
      {"double with any FPU", {{"mips32", ""}, {"mips32", ".module fp=xx"}}, "MIPS32", 1, 1, 0, 1, ""},
      {"64-bit registers",
       {{"mips32", ".module fp=xx"}, {"mips32r2", ".module fp=64\n .module nooddspreg"}, {"mips32", ".module fp=64"}},
       "MIPS32r2", 6, 2, 0, 1, ""},
      {"without odd single registers",
       {{"mips32", ".module fp=xx\n .module nooddspreg"}, {"mips32", ".module fp=64\n .module nooddspreg"}},
       "MIPS32", 7, 2, 0, 0, ""},
      {"extensions add up", {{"mips32", ".module mt"}, {"mips32r2", ".module fp=xx"}}, "MIPS32r2", 1, 1, 0x40, 1, ""},
      {"soft and hard float", {{"mips32", ".module softfloat"}, {"mips32", ""}}, "MIPS32", 3, 1, 0, 1,
       "in1.o: warning: floating-point ABI double does not go with the soft floating-point ABI of the inputs before it"},
  };
  for (const Case &c : cases) {
    Workdir d;
    std::vector<std::string> args = {"-e", "f0"};
    for (std::size_t i = 0; i < c.inputs.size(); i++) {
      const std::string n = "in" + std::to_string(i), f = "f" + std::to_string(i);
      const std::string src = d.write(n + ".s", std::string(" ") + c.inputs[i].module + "\n .text\n .globl " + f +
                                                    "\n" + f + ":\n nop\n");
      // The assembler is run directly because each input picks its own CPU.
      tesk_testing::RunResult as = tesk_testing::run(kelm_test::host_tool("llvm-mc"),
                                                     {"-triple=mipsel-elf", std::string("-mcpu=") + c.inputs[i].cpu,
                                                      "-filetype=obj", src, "-o", d.file(n + ".o")});
      ASSERT_EQ(as.status, 0) << c.what << ": " << as.err;
      args.push_back(n + ".o");
    }
    for (const char *mode : {"-static", "-r"}) {
      // Each mode starts from a fresh copy, so -static is not still there when -r is tried.
      std::vector<std::string> a = args;
      a.insert(a.end(), {mode, "-o", "out"});
      auto r = link(d, a);
      ASSERT_EQ(r.status, 0) << c.what << " " << mode << ": " << r.err;
      // Without an expected warning the linker has to print nothing at all; otherwise the text has
      // to follow ": " and run to the end of its line.
      if (*c.warning == '\0')
        EXPECT_EQ(r.err, "") << c.what << " " << mode;
      else
        EXPECT_NE(r.err.find(std::string(": ") + c.warning + "\n"), std::string::npos) << c.what << " " << mode << r.err;
      // A single record is 24 bytes; records merely placed one after another would give 48 or 72
      // for these cases.
      EXPECT_EQ(bytes_of(d.file("out"), ".MIPS.abiflags").size(), 24u) << c.what << " " << mode;
      tesk_testing::RunResult ro = tesk_testing::run(elf_test::find_tool("llvm-readobj"), {"-A", d.file("out")});
      EXPECT_EQ(ro.err, "") << c.what << " " << mode;
      auto tree = elf_test::parse_readobj(ro.out);
      const elf_test::Node *flags = tree->child("MIPS");
      ASSERT_NE(flags, nullptr) << c.what << ": " << ro.out;
      EXPECT_EQ(flags->field("ISA"), c.isa) << c.what << " " << mode;
      EXPECT_EQ(elf_test::paren_number(flags->field("FP ABI")), c.fp_abi) << c.what << " " << mode;
      // The readable size is 16 shifted by the code: 1 gives 32 and 2 gives 64. Code 0 means no
      // registers and needs its own branch, since the shift would give 16.
      EXPECT_EQ(flags->field("CPR1 size"), std::to_string(c.cpr1_size == 0 ? 0 : 16u << c.cpr1_size))
          << c.what << " " << mode;
      const elf_test::Node *ases = flags->child("ASEs"), *f1 = flags->child("Flags");
      // Both nodes are dereferenced below, so a missing one has to end the test here.
      ASSERT_TRUE(ases != nullptr && f1 != nullptr) << ro.out;
      EXPECT_EQ(elf_test::paren_number(ases->header), c.ases) << c.what << " " << mode;
      EXPECT_EQ(elf_test::paren_number(f1->header), c.flags1) << c.what << " " << mode;
    }
  }
}

}  // namespace
