// The i386 COFF back end: the vector's identity, the relocation descriptions
// and their lookups, the special function used for relocatable output, and
// the relocation hook of the COFF linker.
#include "coff-support.h"

#include <gtest/gtest.h>

using namespace coff_test;

namespace {

class CoffI386 : public ::testing::Test {
 protected:
  void SetUp() override { use_coff(); }
};

TEST_F(CoffI386, TheVector) {
  const jorb_target &t = i386coff_vec;
  EXPECT_STREQ(t.name, "coff-i386");
  EXPECT_EQ(t.flavour, jorb_target_coff_flavour);
  EXPECT_EQ(t.byteorder, JORB_ENDIAN_LITTLE);
  EXPECT_EQ(t.header_byteorder, JORB_ENDIAN_LITTLE);
  EXPECT_EQ(t.object_flags, HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED);
  EXPECT_EQ(t.section_flags, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_DATA | SEC_HAS_CONTENTS);
  EXPECT_EQ(t.symbol_leading_char, 0);
  EXPECT_EQ(t.ar_pad_char, '/');
  EXPECT_EQ(t.ar_max_namelen, 15);
  EXPECT_EQ(t.alternative_target, nullptr);
  EXPECT_EQ(jorb_i386_coff_vectors[0], &i386coff_vec);
  EXPECT_EQ(jorb_i386_coff_vectors[1], nullptr);
  EXPECT_EQ(find_target("coff-i386"), &i386coff_vec);

  const jorb_coff_backend_data *bd = static_cast<const jorb_coff_backend_data *>(t.backend_data);
  EXPECT_EQ(bd->_jorb_filhsz, 20u);
  EXPECT_EQ(bd->_jorb_aoutsz, 28u);
  EXPECT_EQ(bd->_jorb_scnhsz, 40u);
  EXPECT_EQ(bd->_jorb_symesz, 18u);
  EXPECT_EQ(bd->_jorb_auxesz, 18u);
  EXPECT_EQ(bd->_jorb_relsz, 10u);
  EXPECT_EQ(bd->_jorb_linesz, 6u);
  EXPECT_EQ(bd->_jorb_filnmlen, 14u);
  EXPECT_FALSE(bd->_jorb_coff_long_filenames);
  EXPECT_FALSE(bd->_jorb_coff_long_section_names);
  EXPECT_EQ(bd->_jorb_coff_default_section_alignment_power, 2u);

  // Dynamic data: none.
  jorb *j = coff_output();
  EXPECT_EQ(jorb_get_dynamic_symtab_upper_bound(j), -1);
  EXPECT_EQ(jorb_get_dynamic_reloc_upper_bound(j), -1);
  // Only i386 has a COFF form here.
  EXPECT_FALSE(jorb_set_arch_mach(j, jorb_arch_m68k, 0));
  EXPECT_TRUE(jorb_set_arch_mach(j, jorb_arch_i386, 0));
  jorb_close_all_done(j);
}

TEST_F(CoffI386, RelocationDescriptions) {
  struct Row {
    jorb_reloc_code_real_type code;
    unsigned type;
    const char *name;
    int size;
    unsigned bits;
    bool pcrel;
    complain_overflow overflow;
    jorb_vma mask;
    bool pcrel_offset;
  } rows[] = {
      {JORB_RELOC_32, 6, "dir32", 2, 32, false, complain_overflow_bitfield, 0xffffffff, true},
      {JORB_RELOC_RVA, 7, "rva32", 2, 32, false, complain_overflow_bitfield, 0xffffffff, false},
      {JORB_RELOC_8, 15, "8", 0, 8, false, complain_overflow_bitfield, 0xff, false},
      {JORB_RELOC_16, 16, "16", 1, 16, false, complain_overflow_bitfield, 0xffff, false},
      {JORB_RELOC_8_PCREL, 18, "DISP8", 0, 8, true, complain_overflow_signed, 0xff, false},
      {JORB_RELOC_16_PCREL, 19, "DISP16", 1, 16, true, complain_overflow_signed, 0xffff, false},
      {JORB_RELOC_32_PCREL, 20, "DISP32", 2, 32, true, complain_overflow_signed, 0xffffffff, false},
  };
  jorb *j = coff_output();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const reloc_howto_type *h = jorb_reloc_type_lookup(j, r.code);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, r.type);
    EXPECT_STREQ(h->name, r.name);
    EXPECT_EQ(h->size, r.size);
    EXPECT_EQ(h->bitsize, r.bits);
    EXPECT_EQ(h->pc_relative, r.pcrel);
    EXPECT_EQ(h->complain_on_overflow, r.overflow);
    EXPECT_EQ(h->src_mask, r.mask);
    EXPECT_EQ(h->dst_mask, r.mask);
    EXPECT_EQ(h->pcrel_offset, r.pcrel_offset);
    EXPECT_TRUE(h->partial_inplace);
    EXPECT_EQ(h->rightshift, 0u);
    EXPECT_EQ(h->bitpos, 0u);
    EXPECT_NE(h->special_function, nullptr);
  }
  CollectMessages collect;
  EXPECT_EQ(jorb_reloc_type_lookup(j, JORB_RELOC_64), nullptr);
  EXPECT_NE(messages().find("assertion fail coff-i386:"), std::string::npos) << messages();
  // The "32" row has no relocation code; it is reached by type only.
  const jorb_coff_backend_data *bd = coff_backend_info(j);
  internal_reloc rel{};
  rel.r_type = 17;
  jorb_vma addend = 0;
  const reloc_howto_type *h17 = bd->_jorb_coff_rtype_to_howto(j, j->sections, &rel, nullptr, nullptr, &addend);
  ASSERT_NE(h17, nullptr);
  EXPECT_STREQ(h17->name, "32");
  jorb_close_all_done(j);
}

TEST_F(CoffI386, LinkerRelocationHook) {
  jorb *j = coff_output();
  asection *text = jorb_make_section(j, ".text");
  text->vma = 0x400;
  const jorb_coff_backend_data *bd = coff_backend_info(j);
  internal_reloc rel{};
  jorb_vma addend = 0;

  rel.r_type = 21;
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(bd->_jorb_coff_rtype_to_howto(j, text, &rel, nullptr, nullptr, &addend), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);

  // PC-relative: the section's address joins the addend.
  rel.r_type = 20;
  addend = 0;
  ASSERT_NE(bd->_jorb_coff_rtype_to_howto(j, text, &rel, nullptr, nullptr, &addend), nullptr);
  EXPECT_EQ(addend, 0x400u);

  // A common symbol of the input: its size in the contents is taken out,
  // and a symbol still common in the link puts its final size back.
  jorb_link_hash_entry common{};
  common.type = jorb_link_hash_common;
  common.u.c.size = 12;
  internal_syment sym{};
  sym.n_scnum = 0;
  sym.n_value = 8;
  rel.r_type = 6;
  addend = 0;
  ASSERT_NE(bd->_jorb_coff_rtype_to_howto(j, text, &rel, reinterpret_cast<coff_link_hash_entry *>(&common), &sym,
                                          &addend),
            nullptr);
  EXPECT_EQ(addend, 4u);
  jorb_close_all_done(j);
}

// The special function for relocatable output: the addend (and a common
// symbol's value) added into the field.
TEST_F(CoffI386, SpecialFunctionAppliesTheAddend) {
  jorb *j = coff_output();
  asection *text = jorb_make_section(j, ".text");
  text->_raw_size = 8;
  jorb *out = coff_output("rel.o");
  asymbol *sym = jorb_make_empty_symbol(j);
  sym->section = text;
  sym->name = "s";

  struct Case {
    jorb_reloc_code_real_type code;
    std::string before;
    jorb_vma addend;
    asection *section;
    jorb_vma value;
    std::string after;
  } cases[] = {
      {JORB_RELOC_16, "\x34\x12", 0x10, text, 0, "\x44\x12"},
      {JORB_RELOC_32, "\x78\x56\x34\x12", 0, text, 0, "\x78\x56\x34\x12"},
      {JORB_RELOC_8, "\xff", 2, text, 0, "\x01"},
      {JORB_RELOC_32, std::string("\x08\0\0\0", 4), static_cast<jorb_vma>(0 - 8), &jorb_com_section, 0x20,
       std::string("\x20\0\0\0", 4)},
  };
  for (const Case &c : cases) {
    std::string data = c.before + std::string(8 - c.before.size(), '\xaa');
    sym->section = c.section;
    sym->value = c.value;
    asymbol *symp = sym;
    arelent r{&symp, 0, c.addend, jorb_reloc_type_lookup(j, c.code)};
    EXPECT_EQ(r.howto->special_function(j, &r, sym, data.data(), text, out, nullptr), jorb_reloc_continue);
    EXPECT_EQ(data.substr(0, c.after.size()), c.after);
    EXPECT_EQ(data.substr(c.before.size()), std::string(8 - c.before.size(), '\xaa'));
    // A final relocation is left to the generic code.
    std::string untouched = c.before;
    EXPECT_EQ(r.howto->special_function(j, &r, sym, untouched.data(), text, nullptr, nullptr), jorb_reloc_continue);
    EXPECT_EQ(untouched, c.before);
  }
  // A field past the section is not touched here.
  std::string data(8, '\0');
  asymbol *symp = sym;
  sym->section = text;
  arelent r{&symp, 6, 1, jorb_reloc_type_lookup(j, JORB_RELOC_32)};
  EXPECT_EQ(r.howto->special_function(j, &r, sym, data.data(), text, out, nullptr), jorb_reloc_continue);
  EXPECT_EQ(data, std::string(8, '\0'));
  jorb_close_all_done(out);
  jorb_close_all_done(j);
}

// A final relocation through the generic code against a common symbol read
// from a file: the size the contents hold is taken out again.
TEST_F(CoffI386, CommonSymbolInAFinalRelocation) {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0, std::string("\x08\0\0\0", 4)});
  im.sections.back().relocs = {{0, 0, 6}};
  im.sym("_c", 8, 0, 0, C_EXT);
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  asection *text = section_named(j, ".text");
  std::vector<arelent *> rel = relocs_of(j, text, syms.data());
  ASSERT_EQ(rel.size(), 1u);
  EXPECT_EQ(rel[0]->addend, static_cast<jorb_vma>(0 - 8));
  // Placed at 0x3000 by a link, the field becomes that address.
  syms[0]->section = text;
  syms[0]->value = 0x3000;
  text->output_section = text;
  text->_cooked_size = 4;
  std::string data = contents_of(j, text);
  char *msg = nullptr;
  EXPECT_EQ(jorb_perform_relocation(j, rel[0], data.data(), text, nullptr, &msg), jorb_reloc_ok);
  EXPECT_EQ(get32(data, 0), 0x3000u);
}

}  // namespace
