// The ELF64 MIPS relocation record: three relocations in one external
// record, read from hand-made files of both byte orders and both record
// sizes, written back by merging runs of three, with executables' addresses,
// special symbols, symbol indexes past the table and odd record sizes.
#include "jorb/mips/tests/support.h"

namespace {

using namespace mips_test;

class Elf64Relocs : public ::testing::Test {
 protected:
  // Runs before each test body, so the MIPS vectors are in place before a test opens a file or
  // names a target.
  void SetUp() override { use_mips_vectors(); }
  ScratchDir dir_;
};

// A MIPS64 object: .text of 32 bytes, .data of 16, a section symbol for
// .text, a local "loc" and a global "f"; relocation sections as given.
struct Mips64File {
  // Tests add relocation sections with relocs() and then take the finished image from f.bytes().
  // Sections added after that call are not in the image already taken.
  ElfFile f;
  unsigned text, data, symtab;
  Mips64File(bool big, std::uint16_t type = ET_REL, std::uint64_t text_addr = 0) {
    f.cls = 64;
    f.big = big;
    f.machine = EM_MIPS;
    f.type = type;
    f.flags = 0x60000007;
    Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, text_addr};
    t.data.assign(32, 0);
    t.align = 8;
    // add() returns the section's index in the file. The symbols, sh_link and sh_info refer to
    // sections by this number, so .text and .data must be added before the symbol table that names
    // them.
    text = f.add(t);
    Sec d{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
    d.data.assign(16, 0);
    data = f.add(d);
    // Index 0 is the null symbol, so the section symbol is 1, "loc" is 2 and "f" is 3. The records
    // in the tests use these numbers. The final argument 3 is the index of the first symbol that
    // is not local, so it has to change when a local symbol is added.
    symtab = f.add_symtab({{"", 0, 0, STB_LOCAL, STT_SECTION, 0, text},
                           {"loc", 8, 0, STB_LOCAL, STT_NOTYPE, 0, data},
                           {"f", 4, 8, STB_GLOBAL, STT_FUNC, 0, text}},
                          3);
  }
  // Adds one relocation section for the section with index target. The records take the byte order
  // of the file, and each grows from 16 to 24 bytes when it carries an addend.
  void relocs(const char *name, unsigned target, bool rela, const std::vector<Rec64> &recs) {
    Sec s{name, rela ? SHT_RELA : SHT_REL};
    s.data = mips64_records(f.big, recs, rela);
    s.link = symtab;
    s.info = target;
    s.align = 8;
    s.entsize = rela ? 24 : 16;
    f.add(s);
  }
};

TEST_F(Elf64Relocs, TripleRecordsConvertBothWays) {
  for (bool big : {false, true}) {
    jorb h{};
    h.xvec = big ? &jorb_elf64_bigmips_vec : &jorb_elf64_littlemips_vec;
    // A Rec64 lists offset, symbol, special symbol, third type, second type, first type and
    // addend. The types therefore stand here in the reverse of the order in which the reader
    // returns them.
    Bytes ext = mips64_records(big, {{0x1234, 7, RSS_UNDEF, R_MIPS_HI16, R_MIPS_SUB, R_MIPS_GPREL16, -5}}, true);
    Elf_Internal_Rela three[3];
    mips_elf64_triple_reloca_in(&h, ext.data(), three);
    // The first relocation takes the record's symbol, 7, in the upper 32 bits of r_info, and the
    // addend. The second has the special symbol in that place, which is 0 for RSS_UNDEF, and the
    // third has no symbol, so both reduce to their bare types.
    EXPECT_EQ(three[0].r_info, (7ull << 32) | R_MIPS_GPREL16);
    EXPECT_EQ(three[1].r_info, static_cast<std::uint64_t>(R_MIPS_SUB));
    EXPECT_EQ(three[2].r_info, static_cast<std::uint64_t>(R_MIPS_HI16));
    EXPECT_EQ(three[0].r_addend, static_cast<jorb_vma>(-5));
    // The single offset of the record is repeated in all three, so later code can handle each one
    // without looking at its neighbours.
    EXPECT_EQ(three[1].r_offset, 0x1234u);
    EXPECT_EQ(three[2].r_offset, 0x1234u);
    // Filled with 0xee, so the comparison also fails when the writer leaves a byte of the record
    // untouched.
    Bytes back(24, 0xee);
    mips_elf64_triple_reloca_out(&h, three, back.data());
    EXPECT_EQ(back, ext);
    // The byte fields sit at fixed places in either order.
    EXPECT_EQ(ext[15], R_MIPS_GPREL16);
    // Symbol, special symbol and types are separate fields, at bytes 8 to 11, 12, and 13 to 15.
    // Treating r_info as one 64-bit number would reverse their places in a little-endian file.
    EXPECT_EQ(ext[14], R_MIPS_SUB);
    EXPECT_EQ(ext[13], R_MIPS_HI16);
    // A special symbol survives reading and writing.
    Bytes gp = mips64_records(big, {{8, 1, RSS_GP, 0, R_MIPS_LITERAL, R_MIPS_GPREL32}}, false);
    // The 16-byte record has no addend. The array still holds the values of the previous record,
    // so the reader has to store a zero itself.
    mips_elf64_triple_reloc_in(&h, gp.data(), three);
    EXPECT_EQ(three[0].r_addend, 0u);
    Bytes gp_back(16, 0);
    mips_elf64_triple_reloc_out(&h, three, gp_back.data());
    EXPECT_EQ(gp_back, gp);
  }
}

TEST_F(Elf64Relocs, ARecordReadsAsThreeRelocations) {
  for (bool big : {false, true}) {
    for (bool rela : {false, true}) {
      SCOPED_TRACE(testing::Message() << (big ? "big" : "little") << (rela ? " rela" : " rel"));
      Mips64File m(big);
      m.relocs(rela ? ".rela.text" : ".rel.text", m.text, rela,
               {{0, 3, RSS_UNDEF, R_MIPS_HI16, R_MIPS_SUB, R_MIPS_GPREL16, 0x10},
                {8, 0, 0, 0, 0, R_MIPS_32, 0},
                {12, 1, 0, 0, 0, R_MIPS_26, 0},
                {16, 2, 0, 0, 0, R_MIPS_LITERAL, 0}});
      std::string path = write_file(dir_, "t.o", m.f.bytes());
      jorb *a = open_as(path);
      ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
      // Declared after the null check, so it is built just for an open handle. The handle is
      // closed at the end of the scope, which makes room for the next pass to write t.o again.
      Closer close{a};
      EXPECT_EQ(a->xvec, big ? &jorb_elf64_bigmips_vec : &jorb_elf64_littlemips_vec);
      std::vector<asymbol *> syms = symbols_of(a);
      asection *text = jorb_get_section_by_name(a, ".text");
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->reloc_count, 4u);
      // Four records give 3 * 4 = 12 relocations, and one more pointer is needed for the null that
      // ends the list: 13 pointers.
      EXPECT_EQ(jorb_get_reloc_upper_bound(a, text), static_cast<long>((3 * 4 + 1) * sizeof(arelent *)));
      std::vector<arelent *> rel = relocs_of(a, text, syms.data());
      ASSERT_EQ(rel.size(), 12u);
      // The record's count stays the section's count.
      EXPECT_EQ(text->reloc_count, 4u);
      EXPECT_EQ(rel[0]->howto->type, static_cast<unsigned>(R_MIPS_GPREL16));
      EXPECT_STREQ((*rel[0]->sym_ptr_ptr)->name, "f");
      // A REL section keeps its addends in the section contents, so the 0x10 given above is
      // dropped when the record is written and the relocation reports 0. The howto has to agree,
      // so partial_inplace is true in just that case.
      EXPECT_EQ(rel[0]->addend, rela ? 0x10u : 0u);
      EXPECT_EQ(rel[0]->howto->partial_inplace, !rela);
      EXPECT_EQ(rel[1]->howto->type, static_cast<unsigned>(R_MIPS_SUB));
      // The second relocation of a record stands on the special symbol, here RSS_UNDEF, and the
      // third on nothing. Both are shown to callers as relocations against the absolute section.
      EXPECT_TRUE(jorb_is_abs_section((*rel[1]->sym_ptr_ptr)->section));
      EXPECT_EQ(rel[2]->howto->type, static_cast<unsigned>(R_MIPS_HI16));
      EXPECT_TRUE(jorb_is_abs_section((*rel[2]->sym_ptr_ptr)->section));
      for (int i = 0; i < 3; i++) EXPECT_EQ(rel[i]->address, 0u);
      // Symbol 0 is the absolute section's symbol.
      EXPECT_TRUE(jorb_is_abs_section((*rel[3]->sym_ptr_ptr)->section));
      // Record k starts at rel[3 * k], so rel[3], rel[6] and rel[9] below are the first
      // relocations of the second, third and fourth records.
      EXPECT_EQ(rel[3]->address, 8u);
      // A section symbol is replaced by the section's own symbol.
      EXPECT_EQ(rel[6]->sym_ptr_ptr, jorb_section_symbol_ptr_ptr(text));
      // R_MIPS_LITERAL never takes the record's symbol.
      EXPECT_TRUE(jorb_is_abs_section((*rel[9]->sym_ptr_ptr)->section));
    }
  }
}

TEST_F(Elf64Relocs, UnsupportedSpecialSymbolsAndBadIndexesAreReported) {
  // In place before the file is opened, so that messages from any stage of the reading are
  // collected.
  CollectMessages msgs;
  Mips64File m(false);
  m.relocs(".rel.text", m.text, false,
           {{0, 3, RSS_GP, 0, R_MIPS_SUB, R_MIPS_GPREL16}, {4, 99, 0, 0, 0, R_MIPS_32}});
  std::string path = write_file(dir_, "t.o", m.f.bytes());
  jorb *a = open_as(path);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  std::vector<arelent *> rel = relocs_of(a, jorb_get_section_by_name(a, ".text"), syms.data());
  // Both records still yield three relocations each. A bad record is reported and given a
  // substitute symbol, so the positions of the later ones do not shift.
  ASSERT_EQ(rel.size(), 6u);
  // A damaged file, not a fault of the library: no assertion.
  EXPECT_NE(messages().find("t.o(.text): relocation 0 has unsupported special symbol 1"), std::string::npos)
      << messages();
  EXPECT_EQ(messages().find("assertion"), std::string::npos) << messages();
  EXPECT_NE(messages().find("invalid symbol index 99"), std::string::npos);
  // Index 99 lies beyond the last symbol, 3. The relocation is tied to the absolute section's
  // symbol, so sym_ptr_ptr can still be followed.
  EXPECT_TRUE(jorb_is_abs_section((*rel[3]->sym_ptr_ptr)->section));
}

TEST_F(Elf64Relocs, ExecutablesKeepSectionRelativeAddresses) {
  Mips64File m(true, ET_EXEC, 0x120000000ull);
  // In an executable the stored offset is a virtual address. With .text at 0x120000000 the address
  // reported is 0x120000010 - 0x120000000 = 0x10.
  m.relocs(".rel.text", m.text, false, {{0x120000010ull, 3, 0, 0, 0, R_MIPS_64}});
  std::string path = write_file(dir_, "x", m.f.bytes());
  jorb *a = open_as(path);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  std::vector<arelent *> rel = relocs_of(a, jorb_get_section_by_name(a, ".text"), syms.data());
  ASSERT_EQ(rel.size(), 3u);
  EXPECT_EQ(rel[0]->address, 0x10u);
}

TEST_F(Elf64Relocs, RecordsOfAnotherSizeAreNotRelocations) {
  // A relocation header whose entries are neither 16 nor 24 bytes does not
  // become the section's relocations; nothing reads past it.
  Mips64File m(false);
  m.relocs(".rel.text", m.text, false, {{0, 3, 0, 0, 0, R_MIPS_32}, {4, 3, 0, 0, 0, R_MIPS_32}});
  // The relocation section was added last, so back() is its entry. Its 32 bytes of data stay as
  // they are; just the declared entry size becomes one that matches neither record form.
  m.f.sections.back().entsize = 12;
  Bytes b = m.f.bytes();
  std::string path = write_file(dir_, "t.o", b);
  jorb *a = open_as(path);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  asection *text = jorb_get_section_by_name(a, ".text");
  EXPECT_EQ(relocs_of(a, text, syms.data()).size(), 0u);
  // And an entry size of 0 divides nothing.
  put_at(b, m.f.sh_entsize_at(static_cast<unsigned>(m.f.sections.size())), 0, 8, false);
  std::string path0 = write_file(dir_, "t0.o", b);
  jorb *z = open_as(path0);
  ASSERT_NE(z, nullptr);
  Closer close_z{z};
  std::vector<asymbol *> syms0 = symbols_of(z);
  EXPECT_EQ(relocs_of(z, jorb_get_section_by_name(z, ".text"), syms0.data()).size(), 0u);
  // The object has no dynamic relocations, so the call reports an error through -1 and the error
  // code. A result of 0 would instead mean an empty list.
  EXPECT_EQ(jorb_canonicalize_dynamic_reloc(z, nullptr, nullptr), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
}

// Writing: runs at one address against the absolute section with value 0
// join the record of the relocation before them.
TEST_F(Elf64Relocs, WritingMergesRunsOfThree) {
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    std::string path = dir_.file(big ? "wb.o" : "wl.o");
    jorb *o = jorb_openw(path.c_str(), big ? "elf64-bigmips" : "elf64-littlemips");
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(jorb_set_format(o, jorb_object));
    ASSERT_TRUE(jorb_set_arch_mach(o, jorb_arch_mips, jorb_mach_mipsisa64));
    ASSERT_TRUE(o->xvec->_jorb_set_private_flags(o, E_MIPS_ARCH_64));
    asection *text = jorb_make_section(o, ".text");
    ASSERT_TRUE(jorb_set_section_flags(o, text, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS | SEC_RELOC));
    ASSERT_TRUE(jorb_set_section_size(o, text, 32));
    asymbol *f = jorb_make_empty_symbol(o);
    f->name = "f";
    f->section = text;
    f->flags = SYM_GLOBAL | SYM_FUNCTION;
    f->value = 4;
    // In the absolute section like the filler symbol, but with value 1. It tests that the writer
    // looks at the value as well as the section before it merges.
    asymbol *nonzero = jorb_make_empty_symbol(o);
    nonzero->name = "abs_one";
    nonzero->section = &jorb_abs_section;
    nonzero->flags = SYM_GLOBAL;
    nonzero->value = 1;
    // The trailing null ends the list and is not counted, hence the 2 passed to jorb_set_symtab.
    std::vector<asymbol *> syms = {f, nonzero, nullptr};
    ASSERT_TRUE(jorb_set_symtab(o, syms.data(), 2));
    const reloc_howto_type *t = mips_elf64_rtype_to_howto(R_MIPS_GPREL16, true);
    const reloc_howto_type *sub = mips_elf64_rtype_to_howto(R_MIPS_SUB, true);
    const reloc_howto_type *hi = mips_elf64_rtype_to_howto(R_MIPS_HI16, true);
    const reloc_howto_type *r32 = mips_elf64_rtype_to_howto(R_MIPS_32, true);
    // Each row is symbol, address, addend, howto. The first three share address 0 and the last two
    // are plain absolute ones, so they form one record. The fourth starts a record at 8. The fifth
    // has the same address but a symbol value of 1, so it gets its own: five relocations become
    // three records.
    std::vector<arelent> r = {
        {&syms[0], 0, 8, t},
        {&jorb_abs_symbol, 0, 0, sub},
        {&jorb_abs_symbol, 0, 0, hi},
        {&syms[0], 8, 0, r32},
        {&syms[1], 8, 0, r32},  // a symbol value of 1 starts a record of its own
    };
    // Holds the addresses of the elements of r, which in turn point into syms. Neither of those
    // vectors may grow from here on, since a reallocation would leave the pointers dangling.
    std::vector<arelent *> rp;
    for (arelent &x : r) rp.push_back(&x);
    jorb_set_reloc(o, text, rp.data(), static_cast<unsigned>(rp.size()));
    std::vector<jorb_byte> zeros(32, 0);
    ASSERT_TRUE(jorb_set_section_contents(o, text, zeros.data(), 0, 32));
    // The output has to be complete on disk before the tool below reads it, so the close comes
    // first and its result is checked.
    ASSERT_TRUE(jorb_close(o)) << jorb_errmsg(jorb_get_error());

    ReadObj ro = readobj(path);
    ASSERT_TRUE(ro.ok) << ro.error;
    EXPECT_EQ(ro.error, "");
    EXPECT_EQ(ro.machine, EM_MIPS);
    ASSERT_EQ(ro.relocs.size(), 1u);
    EXPECT_EQ(ro.relocs[0].name, ".rela.text");
    ASSERT_EQ(ro.relocs[0].relocs.size(), 3u);
    // The tool reports the three types as one number with the first type in the low byte. With
    // types 7, 24 and 5 that is 0x07 | 0x18 << 8 | 0x05 << 16 = 0x51807.
    EXPECT_EQ(ro.relocs[0].relocs[0].type, static_cast<std::uint64_t>(R_MIPS_GPREL16 | R_MIPS_SUB << 8 | R_MIPS_HI16 << 16));
    EXPECT_EQ(ro.relocs[0].relocs[0].symbol, "f");
    EXPECT_EQ(ro.relocs[0].relocs[0].addend, 8);
    EXPECT_EQ(ro.relocs[0].relocs[1].offset, 8u);
    EXPECT_EQ(ro.relocs[0].relocs[1].type, static_cast<std::uint64_t>(R_MIPS_32));
    EXPECT_EQ(ro.relocs[0].relocs[2].symbol, "abs_one");

    // Read back, every record gives three relocations again.
    jorb *back = open_as(path);
    ASSERT_NE(back, nullptr);
    Closer close{back};
    std::vector<asymbol *> bs = symbols_of(back);
    // Three records of three make 9, although five relocations were written: the unused places of
    // the last two records are returned as well.
    EXPECT_EQ(relocs_of(back, jorb_get_section_by_name(back, ".text"), bs.data()).size(), 9u);
  }
}

}  // namespace
