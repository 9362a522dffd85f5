// The m68k COFF back end: hand-made big-endian COFF objects read through
// the coff-m68k vector, relocation types mapped both ways, local labels,
// the linker hook, and the run-time relocation table.
#include "jorb/coff/libcoff.h"
#include "m68k-support.h"

#include <cstring>

using namespace m68k_test;

namespace {

// Googletest builds a fresh fixture for each test and runs SetUp before its body, so use_m68k()
// has been called before a case touches the library.
class M68kCoffTest : public ::testing::Test {
 protected:
  void SetUp() override { use_m68k(); }
};

// .text at 0x1000 with one relocation of each type, .data at 0x2000.
M68kCoff sample() {
  // Relocations name symbols by their index in this list, so reordering the symbols changes what
  // each one refers to: {0x1004, 2, 17} is the field at 0x1004, symbol 2 (_dat), type 17.
  M68kCoff c;
  c.sections.push_back({".text", STYP_TEXT, 0x1000, std::string(32, '\0'), {}});
  c.sections.push_back({".data", STYP_DATA, 0x2000, std::string(16, '\0'), {}});
  // A section number of 0 makes a symbol undefined when its value is 0, as for _ext, and common
  // when it is not: _common is 12 bytes long. Numbers 1 and 2 are .text and .data, in the order
  // they were pushed.
  c.symbols = {{"_f", 0x1004, 1, C_EXT}, {"_ext", 0, 0, C_EXT},        {"_dat", 0x2008, 2, C_EXT},
               {"L%1", 0x1010, 1, C_STAT}, {"Lx", 0x1012, 1, C_STAT}, {"_common", 12, 0, C_EXT}};
  // Addresses are virtual, so they count from the section's 0x1000. The index -1 means no symbol
  // and reads back as *ABS*.
  c.sections[0].relocs = {{0x1000, 1, 15}, {0x1002, 1, 16}, {0x1004, 2, 17}, {0x1008, 2, 18},
                          {0x100a, 0, 19}, {0x100c, 1, 20}, {0x1010, 5, 69}, {0x1014, -1, 17}};
  return c;
}

TEST_F(M68kCoffTest, ReadsRelocationsOfEveryType) {
  jorb *j = memory_input(sample().build(), "m68k.o");
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(j->xvec, &jorb_coff_m68k_vec);
  EXPECT_EQ(jorb_get_arch(j), jorb_arch_m68k);
  std::vector<asymbol *> syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 6u);
  // The null that ends the list goes in after the count is checked, and before syms.data() is
  // taken, because push_back may move the vector's storage.
  syms.push_back(nullptr);
  std::vector<arelent *> rels = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(rels.size(), 8u);

  struct Want {
    const char *howto;
    jorb_vma address;
    const char *symbol;
    jorb_vma addend;
  };
  // Type 18 refers to _dat at 0x2008, so its addend is -0x2008 + 0x1000 = -0x1008. _ext has the
  // value 0 and leaves nothing to take out, while the size of _common, 12, is taken out like an
  // address. The address column is an offset into the section: 0x1004 - 0x1000 = 4.
  const jorb_vma text = 0x1000;
  // The contents hold the symbol's address, which the addend takes out; a
  // PC-relative one adds the section's address back.
  const Want want[] = {
      {"8", 0, "_ext", 0},
      {"16", 2, "_ext", 0},
      {"32", 4, "_dat", static_cast<jorb_vma>(-0x2008)},
      {"DISP8", 8, "_dat", static_cast<jorb_vma>(-0x2008 + text)},
      {"DISP16", 10, "_f", static_cast<jorb_vma>(-0x1004 + text)},
      {"DISP32", 12, "_ext", text},
      {"-32", 16, "_common", static_cast<jorb_vma>(-12)},
      {"32", 20, "*ABS*", 0},
  };
  for (std::size_t i = 0; i < rels.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rels[i]->howto->name, want[i].howto);
    EXPECT_EQ(rels[i]->address, want[i].address);
    EXPECT_STREQ((*rels[i]->sym_ptr_ptr)->name, want[i].symbol);
    EXPECT_EQ(rels[i]->addend, want[i].addend);
  }
  EXPECT_EQ(rels[6]->howto->size, -2);

  // Both symbols are C_STAT, so the name alone tells them apart.
  EXPECT_TRUE(jorb_is_local_label(j, syms[3]));   // L%1
  EXPECT_FALSE(jorb_is_local_label(j, syms[4]));  // Lx
  EXPECT_TRUE(m68k_coff_is_local_label_name(j, ".L7"));
  EXPECT_FALSE(m68k_coff_is_local_label_name(j, "L"));
  jorb_close(j);
}

TEST_F(M68kCoffTest, UnknownRelocationTypeRejectsTheTable) {
  M68kCoff c = sample();
  // Entry 3 sits at 0x1008, and the message must give that virtual address, not the section offset
  // 8.
  c.sections[0].relocs[3].type = 7;
  CollectMessages collect;
  jorb *j = memory_input(c.build(), "bad.o");
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  std::vector<asymbol *> syms = symbols_of(j);
  syms.push_back(nullptr);
  asection *text = jorb_get_section_by_name(j, ".text");
  // Eight relocations are in the file, so 16 slots leave room for all of them and a closing null.
  std::vector<arelent *> rel(16);
  EXPECT_LT(jorb_canonicalize_reloc(j, text, rel.data(), syms.data()), 0);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_NE(messages().find("bad.o: illegal relocation type 7 at address 0x1008"), std::string::npos);
  jorb_close(j);
}

TEST_F(M68kCoffTest, OtherMagicNumbersAreNotOurs) {
  // The first two magic numbers are accepted besides the default that sample() uses, and 0x14c is
  // refused. The vector is given by name, so the answer comes from coff-m68k.
  for (unsigned magic : {MC68KROMAGIC, M68MAGIC, 0x14cu}) {
    M68kCoff c = sample();
    c.magic = static_cast<std::uint16_t>(magic);
    jorb *j = memory_input(c.build(), "m.o", "coff-m68k");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(jorb_check_format(j, jorb_object), magic != 0x14c) << magic;
    jorb_close(j);
  }
}

// What the writer stores for each description, and what reads back.
TEST_F(M68kCoffTest, WrittenTypesFollowSizeAndPcRelative) {
  for (const reloc_howto_type &h : m68k_coff_howto_table) {
    // The negated row is the one exception: it is stored as a plain 32-bit type, so its sign is
    // lost on writing.
    const unsigned want = h.type == R_M68K_RELLONG_NEG ? R_M68K_RELLONG : h.type;
    EXPECT_EQ(m68k_coff_reloc_type_of(&h), want) << h.name;
  }
  // A width that fits no row, here 24 bits, falls back to the 32-bit type. The change is made on a
  // copy, so the shared table stays as it was.
  reloc_howto_type odd = m68k_coff_howto_table[0];
  odd.bitsize = 24;
  EXPECT_EQ(m68k_coff_reloc_type_of(&odd), R_M68K_RELLONG);

  jorb *out = memory_output(&jorb_coff_m68k_vec, "w.o");
  ASSERT_NE(out, nullptr);
  asection *text = add_section(out, ".text", 0, std::string(8, '\0'), SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE);
  ASSERT_NE(text, nullptr);
  asymbol *ext = jorb_make_empty_symbol(out);
  ext->name = "ext";
  ext->section = &jorb_und_section;
  asymbol *list[] = {ext, nullptr};
  ASSERT_TRUE(jorb_set_symtab(out, list, 1));
  static arelent r[2];
  r[0] = {&list[0], 0, 0, &m68k_coff_howto_table[6]};  // "-32"
  r[1] = {&list[0], 4, 0, &m68k_coff_howto_table[4]};  // "DISP16"
  arelent *rp[] = {&r[0], &r[1]};
  jorb_set_reloc(out, text, rp, 2);
  text->flags |= SEC_RELOC;
  ASSERT_TRUE(fill_section(out, text, std::string(8, '\0')));
  ASSERT_TRUE(jorb_make_readable(out));
  std::string bytes = memory_bytes(out);
  EXPECT_EQ(get_be(bytes, 0, 2), MC68MAGIC);
  // A COFF file header takes 20 bytes and the .text section header follows it. Within that header
  // the relocation pointer is at offset 24 and the relocation count at 32.
  const std::uint32_t relptr = get_be(bytes, 20 + 24, 4);
  ASSERT_EQ(get_be(bytes, 20 + 32, 2), 2u);
  // A relocation entry is 10 bytes: a 4-byte address, a 4-byte symbol index and a 2-byte type. The
  // types therefore lie at 8 and at 10 + 8 = 18.
  EXPECT_EQ(get_be(bytes, relptr + 8, 2), R_M68K_RELLONG);
  EXPECT_EQ(get_be(bytes, relptr + 18, 2), R_M68K_PCRWORD);
  jorb_close(out);

  // Reading the bytes back shows what survives the round trip: the relocation written as "-32"
  // returns as "32", while "DISP16" keeps its row.
  jorb *back = memory_input(bytes, "w.o");
  ASSERT_TRUE(back != nullptr && jorb_check_format(back, jorb_object));
  std::vector<asymbol *> syms = symbols_of(back);
  syms.push_back(nullptr);
  std::vector<arelent *> rels = relocs_of(back, jorb_get_section_by_name(back, ".text"), syms.data());
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_STREQ(rels[0]->howto->name, "32");
  EXPECT_STREQ(rels[1]->howto->name, "DISP16");
  jorb_close(back);
}

TEST_F(M68kCoffTest, LookupAndLinkerHook) {
  struct Case {
    jorb_reloc_code_real_type code;
    const char *name;
  };
  const Case cases[] = {{JORB_RELOC_8, "8"},           {JORB_RELOC_16, "16"},         {JORB_RELOC_32, "32"},
                        {JORB_RELOC_CTOR, "32"},       {JORB_RELOC_8_PCREL, "DISP8"}, {JORB_RELOC_16_PCREL, "DISP16"},
                        {JORB_RELOC_32_PCREL, "DISP32"}, {JORB_RELOC_64, nullptr},    {JORB_RELOC_NONE, nullptr}};
  for (const Case &c : cases) {
    // A code without a row must give null. Where a row is expected, a null result is compared as
    // "", so it fails the check instead of being dereferenced.
    const reloc_howto_type *h = m68k_coff_reloc_type_lookup(nullptr, c.code);
    if (c.name == nullptr)
      EXPECT_EQ(h, nullptr);
    else
      EXPECT_STREQ(h ? h->name : "", c.name);
  }

  asection sec{};
  sec.vma = 0x400;
  internal_reloc rel{};
  jorb_vma addend = 5;
  rel.r_type = R_M68K_PCRWORD;
  // The hook changes the addend in place for a PC-relative type by adding the section's address: 5
  // + 0x400 = 0x405. The absolute type that follows must leave 0x405 alone, so the order of these
  // calls matters.
  EXPECT_STREQ(m68k_coff_rtype_to_howto(nullptr, &sec, &rel, nullptr, nullptr, &addend)->name, "DISP16");
  EXPECT_EQ(addend, 0x405u);
  rel.r_type = R_M68K_RELLONG_NEG;
  EXPECT_STREQ(m68k_coff_rtype_to_howto(nullptr, &sec, &rel, nullptr, nullptr, &addend)->name, "-32");
  EXPECT_EQ(addend, 0x405u);
  rel.r_type = 3;
  EXPECT_EQ(m68k_coff_rtype_to_howto(nullptr, &sec, &rel, nullptr, nullptr, &addend), nullptr);

  arelent r{};
  m68k_coff_set_howto(&r, 99);
  EXPECT_EQ(r.howto, nullptr);
  m68k_coff_set_howto(&r, R_M68K_RELBYTE);
  EXPECT_STREQ(r.howto->name, "8");

  EXPECT_EQ(jorb_coff_m68k_vec.section_flags, 0x207u);
  EXPECT_EQ(jorb_coff_m68k_vec.object_flags, 0x1bfu);
  EXPECT_EQ(jorb_coff_m68k_vec.flavour, jorb_target_coff_flavour);
  EXPECT_EQ(jorb_coff_m68k_vec.byteorder, JORB_ENDIAN_BIG);
}

TEST_F(M68kCoffTest, EmbeddedRelocationTable) {
  struct Case {
    std::vector<CoffReloc> relocs;
    bool ok;
    const char *message;
  };
  // The first case takes a defined symbol, no symbol and a static one. The second mixes in a type
  // the table cannot hold. In the third the 4-byte field starts at offset 14 and would end at 18,
  // past the 16 bytes of .data; that failure sets an error but gives no message.
  const Case cases[] = {
      {{{0x2000, 0, 17}, {0x2004, -1, 17}, {0x200c, 2, 17}}, true, nullptr},
      {{{0x2000, 0, 17}, {0x2004, 0, 16}}, false, "unsupported reloc type"},
      {{{0x200e, 0, 17}}, false, nullptr},
  };
  for (const Case &c : cases) {
    M68kCoff img;
    img.sections.push_back({".text", STYP_TEXT, 0x1000, std::string(8, '\0'), {}});
    img.sections.push_back({".data", STYP_DATA, 0x2000, std::string(16, '\0'), c.relocs});
    img.symbols = {{"_f", 0x1000, 1, C_EXT}, {"_u", 0, 0, C_EXT}, {"_d", 0x2000, 2, C_STAT}};
    jorb *j = memory_input(img.build(), "e.o");
    ASSERT_TRUE(j != nullptr && jorb_check_format(j, jorb_object));
    asection *text = jorb_get_section_by_name(j, ".text");
    asection *data = jorb_get_section_by_name(j, ".data");
    // text keeps a pointer to this local section, which is good only until the end of the loop
    // body; j is closed before that.
    asection long_out{};
    long_out.name = ".text_and_more";
    text->output_section = &long_out;
    data->output_offset = 0x40;
    asection rel{};
    // The pointer starts out non-null so that the nullptr checks below prove the call cleared it.
    // The error is reset for the same reason: the value seen later must come from this call.
    char *msg = reinterpret_cast<char *>(1);
    jorb_set_error(jorb_error_no_error);
    EXPECT_EQ(jorb_m68k_coff_create_embedded_relocs(j, nullptr, data, &rel, &msg), c.ok);
    if (c.ok) {
      std::string got(reinterpret_cast<char *>(rel.contents), 36);
      std::string want(36, '\0');
      // Each record is 12 bytes, a big-endian address and an 8-byte name padded with NULs. The
      // address is the offset in .data plus output_offset, so 0x200c gives 0xc + 0x40 = 0x4c. The
      // name is that of the output section, which is why .text appears under the longer name.
      be(want, 0, 0x40, 4);
      want.replace(4, 8, ".text_an");  // the first 8 characters, no NUL
      be(want, 12, 0x44, 4);
      want.replace(16, 5, "*ABS*");
      be(want, 24, 0x4c, 4);
      want.replace(28, 5, ".data");
      EXPECT_EQ(got, want);
      EXPECT_EQ(msg, nullptr);
    } else {
      EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
      if (c.message)
        EXPECT_STREQ(msg, c.message);
      else
        EXPECT_EQ(msg, nullptr);
    }
    jorb_close(j);
  }
}

}  // namespace
