// The Xstormy16 back end apart from linking: the vector, the descriptions
// with the two vtable types and the code map searched from its end,
// relocations read from a file (types outside both tables included), the
// jump-entry word and the 24-bit field through the generic path.
#include "format-support.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/xstormy16/xstormy16.h"

#include <gtest/gtest.h>

namespace {

using namespace elf_test;
using fmt_test::CollectMessages;
using fmt_test::messages;

const jorb_arch_info *const architectures[] = {jorb_xstormy16_arch, nullptr};
const jorb_target *const vectors[] = {&jorb_elf32_xstormy16_vec, nullptr};

class Xstormy16 : public ::testing::Test {
 protected:
  void SetUp() override {
    static const jorb_target_config config{vectors, &jorb_elf32_xstormy16_vec, nullptr, jorb_xstormy16_triplets,
                                           architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  void TearDown() override {
    if (j_ != nullptr) jorb_close(j_);
  }

  // An object with .text of `text` and a function `fn` at .text + 0 whose
  // section lies at `vma`, with RELA relocations of .text against it.
  jorb *object(Bytes text, jorb_vma vma, const std::vector<Rel> &rels) {
    ElfFile f;
    f.machine = EM_XSTORMY16;
    Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, vma};
    t.data = std::move(text);
    f.add(t);
    const unsigned symtab = f.add_symtab({Sym{"fn", 0, 4, STB_GLOBAL, STT_FUNC, 0, 1}}, 1);
    if (!rels.empty()) f.add_relocs(".rela.text", true, symtab, 1, rels);
    j_ = fmt_test::memory_input(as_string(f.bytes()), "stormy.o");
    EXPECT_NE(j_, nullptr);
    EXPECT_TRUE(jorb_check_format(j_, jorb_object));
    syms_ = fmt_test::symbols_of(j_);
    syms_.push_back(nullptr);
    return j_;
  }
  std::vector<arelent *> relocs() {
    asection *text = jorb_get_section_by_name(j_, ".text");
    std::vector<arelent *> rel(static_cast<std::size_t>(jorb_get_reloc_upper_bound(j_, text)) / sizeof(arelent *));
    const long n = jorb_canonicalize_reloc(j_, text, rel.data(), syms_.data());
    EXPECT_GE(n, 0);
    rel.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return rel;
  }

  jorb *j_ = nullptr;
  std::vector<asymbol *> syms_;
};

TEST_F(Xstormy16, TheVectorAndItsDescriptions) {
  const jorb_target &t = jorb_elf32_xstormy16_vec;
  EXPECT_STREQ(t.name, "elf32-xstormy16");
  EXPECT_EQ(t.byteorder, JORB_ENDIAN_LITTLE);
  EXPECT_EQ(t.object_flags, 0x1ffu);
  EXPECT_EQ(t.section_flags, 0xe20d027fu);
  const auto *bed = static_cast<const elf_backend_data *>(t.backend_data);
  EXPECT_EQ(bed->elf_machine_code, 0xad45);
  EXPECT_EQ(bed->maxpagesize, 0x100u);
  EXPECT_TRUE(bed->may_use_rela_p && bed->default_use_rela_p && bed->rela_normal);

  struct Case {
    jorb_reloc_code_real_type code;
    const char *name;
  };
  const Case cases[] = {
      {JORB_RELOC_NONE, "R_XSTORMY16_NONE"},       {JORB_RELOC_32, "R_XSTORMY16_32"},
      {JORB_RELOC_16, "R_XSTORMY16_16"},           {JORB_RELOC_8, "R_XSTORMY16_8"},
      {JORB_RELOC_32_PCREL, "R_XSTORMY16_PC32"},   {JORB_RELOC_16_PCREL, "R_XSTORMY16_PC16"},
      {JORB_RELOC_8_PCREL, "R_XSTORMY16_PC8"},     {JORB_RELOC_XSTORMY16_REL_12, "R_XSTORMY16_REL_12"},
      {JORB_RELOC_XSTORMY16_24, "R_XSTORMY16_24"}, {JORB_RELOC_XSTORMY16_FPTR16, "R_XSTORMY16_FPTR16"},
      {JORB_RELOC_LO16, "R_XSTORMY16_LO16"},       {JORB_RELOC_HI16, "R_XSTORMY16_HI16"},
      {JORB_RELOC_XSTORMY16_12, "R_XSTORMY16_12"}, {JORB_RELOC_VTABLE_INHERIT, "R_XSTORMY16_GNU_VTINHERIT"},
      {JORB_RELOC_VTABLE_ENTRY, "R_XSTORMY16_GNU_VTENTRY"},
  };
  for (const Case &c : cases) {
    const reloc_howto_type *h = xstormy16_lookup_howto(nullptr, c.code);
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_STREQ(h->name, c.name);
  }
  EXPECT_EQ(xstormy16_lookup_howto(nullptr, JORB_RELOC_64), nullptr);
  EXPECT_EQ(xstormy16_lookup_howto(nullptr, JORB_RELOC_VTABLE_ENTRY)->type, 129u);
  EXPECT_EQ(xstormy16_howto_table[R_XSTORMY16_REL_12].bitpos, 1u);
  EXPECT_EQ(xstormy16_howto_table[R_XSTORMY16_24].dst_mask, 0xffff00ffu);
  EXPECT_TRUE(xstormy16_howto_table[R_XSTORMY16_24].partial_inplace);
}

TEST_F(Xstormy16, RelocationsReadFromAFile) {
  CollectMessages collect;
  object(Bytes(16, 0), 0, {{0, 1, R_XSTORMY16_FPTR16}, {2, 1, 128}, {4, 1, 129}, {6, 1, 13}, {8, 1, 127}});
  std::vector<arelent *> rel = relocs();
  ASSERT_EQ(rel.size(), 5u);
  EXPECT_STREQ(rel[0]->howto->name, "R_XSTORMY16_FPTR16");
  EXPECT_STREQ(rel[1]->howto->name, "R_XSTORMY16_GNU_VTINHERIT");
  EXPECT_STREQ(rel[2]->howto->name, "R_XSTORMY16_GNU_VTENTRY");
  // Outside both tables: kept as a description of the type, quietly; a
  // link reports it where it would apply it.
  EXPECT_EQ(rel[3]->howto->type, 13u);
  EXPECT_EQ(rel[4]->howto->type, 127u);
  EXPECT_STREQ(rel[4]->howto->name, "UNKNOWN");
  EXPECT_EQ(messages(), "");
}

TEST_F(Xstormy16, TwentyFourBitFieldAndJumpWord) {
  // 0x123456 into a word whose bits 8-15 are 0x02: 56 02 34 12.
  object({0, 0x02, 0, 0, 0, 0x02, 0, 0}, 0x123456, {{0, 1, R_XSTORMY16_24}, {4, 1, R_XSTORMY16_24, 0xeedcbaa}});
  asection *text = jorb_get_section_by_name(j_, ".text");
  text->output_section = text;
  Bytes data = {0, 0x02, 0, 0, 0, 0x02, 0, 0};
  std::vector<arelent *> rel = relocs();
  ASSERT_EQ(rel.size(), 2u);
  char *message = nullptr;
  EXPECT_EQ(jorb_perform_relocation(j_, rel[0], data.data(), text, nullptr, &message), jorb_reloc_ok);
  // 0x123456 + 0xeedcbaa = 0xf000000: too wide, stored truncated.
  EXPECT_EQ(jorb_perform_relocation(j_, rel[1], data.data(), text, nullptr, &message), jorb_reloc_overflow);
  EXPECT_EQ(data, (Bytes{0x56, 0x02, 0x34, 0x12, 0x00, 0x02, 0x00, 0x00}));

  const std::uint32_t w = xstormy16_jump_word(0x12345);
  EXPECT_EQ(w & 0xff, 0x45u);
  EXPECT_EQ(w >> 8 & 0xff, 0x02u);
  EXPECT_EQ(w >> 16 & 0xff, 0x23u);
  EXPECT_EQ(w >> 24, 0x01u);
}

}  // namespace
