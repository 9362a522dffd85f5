// The MIPS sections the link makes itself: the run-time relocation table of
// --embedded-relocs, one entry per .sdata relocation naming its target's
// output section, and the register information merged from every input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jorb/mips/tests/programs.h"
#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using mips_programs::find_section;
using mips_programs::section_bytes;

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

std::uint32_t le32(const std::string &b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

TEST(MipsSpecialSections, EmbeddedRelocsNameTheirTargetsSections) {
  Workdir d;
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
  ASSERT_EQ(table.size(), 4u * 12);
  struct Entry {
    std::uint32_t offset;
    const char *section;
  } want[] = {{4, ".rodata"}, {8, ".text"}, {12, ".data"}, {16, ""}};
  for (std::size_t i = 0; i < 4; i++) {
    EXPECT_EQ(le32(table, i * 12), want[i].offset) << i;
    EXPECT_EQ(std::string(table.c_str() + i * 12 + 4), want[i].section) << i;
  }
}

TEST(MipsSpecialSections, RegisterMasksOfEveryInputAreMerged) {
  Workdir d;
  d.assemble("r1", " .text\n .globl __start\n__start:\n addu $2, $3, $4\n");
  d.assemble("r2", " .text\n .globl f2\nf2:\n addu $8, $9, $10\n add.s $f2, $f4, $f6\n");
  for (const char *mode : {"-static", "-r"}) {
    auto r = link(d, {mode, "-e", "__start", "r1.o", "r2.o", "-o", "regs"});
    ASSERT_EQ(r.status, 0) << mode << r.err;
    const std::string info = bytes_of(d.file("regs"), ".reginfo");
    ASSERT_EQ(info.size(), 24u) << mode;
    EXPECT_EQ(le32(info, 0), 0x71cu) << mode << ": general registers 2-4 and 8-10";
    EXPECT_EQ(le32(info, 4), 0u) << mode;
    EXPECT_EQ(le32(info, 8), 0x54u) << mode << ": floating-point registers 2, 4 and 6";
  }
}

}  // namespace
