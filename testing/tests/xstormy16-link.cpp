// xstormy16-kelm end to end on objects written by the object-file
// library's ELF writer: every relocation type, 16-bit function pointers to
// functions below 0xffff (no jump entry, relaxation dropping the entry) and
// above it (an entry in ".plt" of the bytes the target gives), the RAM and
// ROM regions of the built-in script, relocatable links, and llvm-readobj
// reading the output without a warning.
#include "testing/object-writer.h"
#include "testing/run.h"

#include "jorb/elf/elf.h"
#include "jorb/xstormy16/xstormy16.h"

#include <gtest/gtest.h>


namespace {

using object_writer::Reloc;
using object_writer::Section;
using object_writer::Symbol;
using tesk_testing::RunResult;

const jorb_arch_info *const architectures[] = {jorb_xstormy16_arch, nullptr};
const jorb_target *const vectors[] = {&jorb_elf32_xstormy16_vec, nullptr};

constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;

std::vector<unsigned char> zeros(std::size_t n) { return std::vector<unsigned char>(n, 0); }

class Xstormy16Link : public ::testing::Test {
 protected:
  void SetUp() override {
    static const jorb_target_config config{vectors, &jorb_elf32_xstormy16_vec, nullptr, jorb_xstormy16_triplets,
                                           architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  RunResult link(const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run(tesk_testing::bin("xstormy16-kelm"), args, o);
  }
  bool write(const std::string &name, const std::vector<Section> &s, const std::vector<Symbol> &y,
             const std::vector<Reloc> &r) {
    return object_writer::write(dir.file(name), "elf32-xstormy16", jorb_arch_xstormy16, jorb_mach_xstormy16, s, y, r);
  }
  object_writer::Image read(const std::string &name) { return object_writer::read(dir.file(name), "elf32-xstormy16"); }
  tesk_testing::ScratchDir dir;
};

TEST_F(Xstormy16Link, EveryRelocationTypeAndJumpEntries) {
  // a.o: one field of each kind; `near` follows _start, `far` lies past
  // 0x10000 behind a large block of code.
  std::vector<unsigned char> text = zeros(48);
  text[17] = 0x02;  // bits 8-15 of the 24-bit field's word are kept
  ASSERT_TRUE(write("a.o", {{".text", code, text}, {".data", data, zeros(16)}},
                    {{"_start", 0, 0}, {"near", -1}, {"far", -1}, {"var", 1, 4}},
                    {{0, 0, JORB_RELOC_XSTORMY16_FPTR16, 1},
                     {0, 2, JORB_RELOC_XSTORMY16_FPTR16, 2},
                     {0, 4, JORB_RELOC_XSTORMY16_FPTR16, 2},
                     {0, 8, JORB_RELOC_32, 3, 2},
                     {0, 12, JORB_RELOC_16, 3},
                     {0, 14, JORB_RELOC_8, 3},
                     {0, 16, JORB_RELOC_XSTORMY16_24, 2},
                     {0, 20, JORB_RELOC_32_PCREL, 1},
                     {0, 24, JORB_RELOC_16_PCREL, 1},
                     {0, 26, JORB_RELOC_8_PCREL, 1},
                     {0, 28, JORB_RELOC_XSTORMY16_REL_12, 1},
                     {0, 30, JORB_RELOC_LO16, 2},
                     {0, 32, JORB_RELOC_HI16, 2},
                     {0, 34, JORB_RELOC_XSTORMY16_12, 3}}));
  ASSERT_TRUE(write("b.o", {{".text", code, zeros(0x10010)}}, {{"near", 0, 0x10}, {"far", 0, 0x10008}}, {}));
  RunResult r = link({"a.o", "b.o", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  object_writer::Image im = read("out");
  const jorb_vma start = im.symbols.at("_start"), near = im.symbols.at("near"), far = im.symbols.at("far");
  const jorb_vma var = im.symbols.at("var");
  ASSERT_LE(near, 0xffffu);
  ASSERT_GT(far, 0xffffu);
  // RAM from 0, ROM from 0x8000.
  EXPECT_LT(var, 0x7f00u);
  EXPECT_GE(start, 0x8000u);
  // Only the far function keeps a jump entry, shared by its two pointers.
  ASSERT_EQ(im.sections.at(".plt").second.size(), 4u);
  const jorb_vma plt = im.sections.at(".plt").first;
  EXPECT_EQ(im.word(".plt", 0), xstormy16_jump_word(static_cast<std::uint32_t>(far)));
  EXPECT_EQ(im.half(".text", 0), near);
  EXPECT_EQ(im.half(".text", 2), plt);
  EXPECT_EQ(im.half(".text", 4), plt);
  EXPECT_EQ(im.word(".text", 8), var + 2);
  EXPECT_EQ(im.half(".text", 12), var);
  EXPECT_EQ(im.byte(".text", 14), var & 0xff);
  EXPECT_EQ(im.word(".text", 16), xstormy16_put_24(0x0200, static_cast<std::uint32_t>(far)));
  EXPECT_EQ(im.word(".text", 20), static_cast<std::uint32_t>(near - (start + 20)));
  EXPECT_EQ(im.half(".text", 24), (near - (start + 24)) & 0xffff);
  EXPECT_EQ(im.byte(".text", 26), (near - (start + 26)) & 0xff);
  EXPECT_EQ(im.half(".text", 28) & 0xfff, (((near - (start + 28)) >> 1) << 1) & 0xfff);
  EXPECT_EQ(im.half(".text", 30), far & 0xffff);
  EXPECT_EQ(im.half(".text", 32), far >> 16);
  EXPECT_EQ(im.half(".text", 34) & 0xfff, var & 0xfff);

  tesk_testing::RunOptions o;
  o.cwd = dir.path();
  RunResult ro = tesk_testing::run("/usr/bin/llvm-readobj", {"--sections", "--symbols", "out"}, o);
  EXPECT_EQ(ro.status, 0);
  EXPECT_EQ(ro.err, "");
}

TEST_F(Xstormy16Link, AllEntriesDropped) {
  // A function below 0xffff and an undefined weak one: both pointers are
  // direct (the weak one 0), and ".plt" ends empty.
  ASSERT_TRUE(write("a.o", {{".text", code, zeros(8)}}, {{"_start", 0, 0}, {"f", 0, 4}, {"w", -1, 0, SYM_WEAK}},
                    {{0, 0, JORB_RELOC_XSTORMY16_FPTR16, 1}, {0, 2, JORB_RELOC_XSTORMY16_FPTR16, 2}}));
  RunResult r = link({"a.o", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  object_writer::Image im = read("out");
  EXPECT_TRUE(im.sections.count(".plt") == 0 || im.sections.at(".plt").second.empty());
  EXPECT_EQ(im.half(".text", 0), im.symbols.at("f"));
  EXPECT_EQ(im.half(".text", 2), 0u);
}

TEST_F(Xstormy16Link, RegionsAndRelocatableLinks) {
  // More data than RAM holds.
  ASSERT_TRUE(write("big.o", {{".text", code, zeros(4)}, {".data", data, zeros(0x8000)}}, {{"_start", 0, 0}}, {}));
  RunResult r = link({"big.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("RAM"), std::string::npos) << r.err;

  // A relocatable link keeps its sections at 0 and its relocations.
  ASSERT_TRUE(write("a.o", {{".text", code, zeros(8)}, {".data", data, zeros(4)}}, {{"_start", 0, 0}, {"g", -1}},
                    {{0, 0, JORB_RELOC_XSTORMY16_FPTR16, 1}, {1, 0, JORB_RELOC_32, 1}}));
  r = link({"-r", "a.o", "-o", "part.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  tesk_testing::RunOptions o;
  o.cwd = dir.path();
  RunResult ro = tesk_testing::run("/usr/bin/llvm-readobj", {"-r", "part.o"}, o);
  EXPECT_EQ(ro.status, 0);
  EXPECT_NE(ro.out.find("g"), std::string::npos) << ro.out;

  // -N and -n lay out as the default.
  ASSERT_TRUE(write("b.o", {{".text", code, zeros(4)}}, {{"g", 0, 0}}, {}));
  for (const char *opt : {"-N", "-n"}) {
    r = link({opt, "a.o", "b.o", "-o", std::string("out") + opt});
    ASSERT_EQ(r.status, 0) << opt << r.err;
  }
  r = link({"a.o", "b.o", "-o", "plain"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read("plain").symbols, read("out-N").symbols);
  EXPECT_EQ(read("plain").symbols, read("out-n").symbols);
  r = link({"--shared", "a.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-shared not supported"), std::string::npos) << r.err;
}

}  // namespace
