// m32r-kelm end to end on objects written by the object-file library's
// ELF writer (no M32R assembler exists here): every relocation type of the
// table against symbols of two objects, checked word by word in the
// output; the small-data base; the built-in scripts; llvm-readobj reads
// the output without a warning.
#include "testing/object-writer.h"
#include "testing/run.h"

#include "jorb/elf/elf.h"
#include "jorb/m32r/m32r.h"

#include <gtest/gtest.h>


namespace {

using object_writer::Reloc;
using object_writer::Section;
using object_writer::Symbol;
using tesk_testing::RunResult;

// The tests write small objects in this process, run the linker as a child process in a scratch
// directory, and then read back either its output file or its messages. Expected field values are
// computed from the symbol addresses found in the output, so most checks don't depend on where the
// script places the data. The other tests cover links that must be refused, mixed instruction sets
// and the printed script.
const jorb_arch_info *const architectures[] = {jorb_m32r_arch, nullptr};
const jorb_target *const vectors[] = {&jorb_elf32_m32r_vec, nullptr};

class M32rLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // This configuration serves only the object writer and reader in the test process; the linker
    // under test runs in a process of its own.
    static const jorb_target_config config{vectors, &jorb_elf32_m32r_vec, nullptr, jorb_m32r_triplets, architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  // The status is returned unchecked, since several tests expect the link to fail.
  RunResult link(const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run(tesk_testing::bin("m32r-kelm"), args, o);
  }
  bool write(const std::string &name, const std::vector<Section> &s, const std::vector<Symbol> &y,
             const std::vector<Reloc> &r, unsigned long mach = jorb_mach_m32r) {
    return object_writer::write(dir.file(name), "elf32-m32r", jorb_arch_m32r, mach, s, y, r);
  }

  object_writer::Image read(const std::string &name) { return object_writer::read(dir.file(name), "elf32-m32r"); }
  tesk_testing::ScratchDir dir;
};

// Zeroed contents leave no opcode or addend bits in a field, so a word read back holds the
// relocated value alone.
std::vector<unsigned char> zeros(std::size_t n) { return std::vector<unsigned char>(n, 0); }

constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;

TEST_F(M32rLink, EveryRelocationType) {
  // a.o: code relocating against b.o's symbols.
  std::vector<unsigned char> text = zeros(40);
  text[30] = 0x7e;  // the 10-bit branch's opcode byte
  // The undefined _SDA_BASE_ and _stack are there to make the linker supply them; b.o defines
  // neither.
  ASSERT_TRUE(write("a.o", {{".text", code, text}, {".data", data, zeros(12)}},
                    {{"_start", 0, 0}, {"far", -1}, {"var", -1}, {"small", -1}, {"_SDA_BASE_", -1}, {"_stack", -1}},
                    {{0, 0, JORB_RELOC_M32R_HI16_SLO, 2},
                     {0, 4, JORB_RELOC_M32R_LO16, 2},
                     {0, 8, JORB_RELOC_M32R_HI16_ULO, 2},
                     {0, 12, JORB_RELOC_M32R_LO16, 2},
                     {0, 16, JORB_RELOC_M32R_24, 2},
                     {0, 20, JORB_RELOC_M32R_26_PCREL, 1},
                     {0, 24, JORB_RELOC_M32R_18_PCREL, 1},
                     {0, 30, JORB_RELOC_M32R_10_PCREL, 0},
                     {0, 32, JORB_RELOC_M32R_SDA16, 3},
                     {1, 0, JORB_RELOC_32, 1},
                     {1, 4, JORB_RELOC_16, 2},
                     {1, 8, JORB_RELOC_32, 5}}));
  // b.o: a function, data at a high half that carries, and small data.
  ASSERT_TRUE(write("b.o", {{".text", code, zeros(8)}, {".data", data, zeros(0x8010)}, {".sdata", data, zeros(8)}},
                    {{"far", 0, 4}, {"var", 1, 0x8004}, {"small", 2, 4}}, {}));
  // a.o has to come first: the checks below use its own section offsets as offsets into the
  // output's .text and .data.
  RunResult r = link({"a.o", "b.o", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  object_writer::Image im = read("out");
  const jorb_vma start = im.symbols.at("_start"), far = im.symbols.at("far"), var = im.symbols.at("var");
  const jorb_vma small = im.symbols.at("small"), sda = im.symbols.at("_SDA_BASE_");
  EXPECT_EQ(start, 0x100u);
  // The base lies 0x8000 past the section's start, so signed 16-bit offsets reach 64K from that
  // start.
  EXPECT_EQ(sda, im.sections.at(".sdata").first + 0x8000);
  // The low half is sign-extended when added, so this high half is rounded up to make up for it.
  // For an address of 0x18004 it is 2, and 0x20000 - 0x7ffc gives 0x18004 back; the unsigned form
  // at offset 8 would hold 1.
  EXPECT_EQ(im.word(".text", 0), (var + 0x8000) >> 16 & 0xffff);
  EXPECT_EQ(im.word(".text", 4), var & 0xffff);
  EXPECT_EQ(im.word(".text", 8), var >> 16 & 0xffff);
  EXPECT_EQ(im.word(".text", 12), var & 0xffff);
  EXPECT_EQ(im.word(".text", 16), var & 0xffffff);
  // Distances count in words from the patched word's own address. If b.o's code follows a.o's 40
  // bytes directly, far is start + 44 and the field is (44 - 20) >> 2 = 6.
  EXPECT_EQ(im.word(".text", 20), ((far - (start + 20)) >> 2) & 0xffffff);
  EXPECT_EQ(im.word(".text", 24), ((far - (start + 24)) >> 2) & 0xffff);
  // The branch is the second halfword of its word, so the distance is taken from offset 28, not
  // 30: -28 >> 2 is -7, or 0xf9 in eight bits, giving 0x7ef9. The 0x7e shows that the opcode byte
  // survives.
  EXPECT_EQ(im.half(".text", 30), 0x7e00u | (((start - (start + 28)) >> 2) & 0xff));
  // With small 4 bytes into .sdata, the offset is 4 - 0x8000, which is stored as 0x8004.
  EXPECT_EQ(im.word(".text", 32), (small - sda) & 0xffff);
  EXPECT_EQ(im.word(".data", 0), far);
  EXPECT_EQ(im.half(".data", 4), var & 0xffff);
  // The script's stack top.
  EXPECT_EQ(im.word(".data", 8), 0x800000u);

  std::string out;
  tesk_testing::RunOptions o;
  o.cwd = dir.path();
  RunResult ro = tesk_testing::run("/usr/bin/llvm-readobj", {"--sections", "--symbols", "out"}, o);
  EXPECT_EQ(ro.status, 0);
  EXPECT_EQ(ro.err, "");
  EXPECT_EQ(ro.out.find("warning"), std::string::npos) << ro.out;
}

TEST_F(M32rLink, MissingSmallDataBase) {
  // No input names _SDA_BASE_: every SDA16 relocation is refused.
  ASSERT_TRUE(write("a.o", {{".text", code, zeros(8)}, {".sdata", data, zeros(4)}}, {{"_start", 0, 0}, {"small", 1, 0}},
                    {{0, 0, JORB_RELOC_M32R_SDA16, 1}, {0, 4, JORB_RELOC_M32R_SDA16, 1}}));
  RunResult r = link({"a.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  std::size_t count = 0;
  // Stepping one past each match counts every message once. Two are expected, one per relocation,
  // so the linker must not stop at the first.
  for (std::size_t at = 0; (at = r.err.find("SDA relocation when _SDA_BASE_ not defined", at)) != std::string::npos;
       at++)
    count++;
  EXPECT_EQ(count, 2u) << r.err;

  // Against a symbol outside the small-data area.
  ASSERT_TRUE(write("b.o", {{".text", code, zeros(8)}, {".data", data, zeros(4)}},
                    {{"_start", 0, 0}, {"big", 1, 0}, {"_SDA_BASE_", -1}}, {{0, 0, JORB_RELOC_M32R_SDA16, 1}}));
  // b.o does name _SDA_BASE_, so the refusal here is about the section that holds the target.
  r = link({"b.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("The target (big) of an R_M32R_SDA16 relocation is in the wrong section (.data)"),
            std::string::npos)
      << r.err;
}

TEST_F(M32rLink, InstructionSetsAndOptions) {
  // Only x.o defines _start, and p.o uses another name, so the pair links without a duplicate
  // symbol.
  ASSERT_TRUE(write("x.o", {{".text", code, zeros(4)}}, {{"_start", 0, 0}}, {}, jorb_mach_m32rx));
  ASSERT_TRUE(write("p.o", {{".text", code, zeros(4)}}, {{"plain", 0, 0}}, {}));
  // m32r and m32rx inputs link together.
  RunResult r = link({"p.o", "x.o", "-o", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = link({"--shared", "x.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-shared not supported"), std::string::npos) << r.err;
  // No input is given, so only the printed script is checked and not the status.
  r = link({"--verbose"});
  EXPECT_NE(r.out.find("OUTPUT_FORMAT(\"elf32-m32r\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PROVIDE (_stack = 0x800000);"), std::string::npos) << r.out;
}

}  // namespace
