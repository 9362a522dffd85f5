// Writing COFF files: the layout of relocatable files and executables,
// symbol order and numbers, file-name chains, long names, ".lib" sections,
// relocations against foreign symbols, header counts that do not fit, and
// round trips of hand-made files through the generic copy path.
#include "coff-support.h"

#include <gtest/gtest.h>

using namespace coff_test;

namespace {

// Tests that need only the COFF targets rely on this fixture alone. A test with targets of its own
// installs them in its body, after SetUp() has run.
class CoffWrite : public ::testing::Test {
 protected:
  void SetUp() override { use_coff(); }
};

// Makes a section whose load address equals its virtual address. `align` is a power of two, so the
// default 2 means 4 bytes. The size is set here because the tests write contents afterwards with
// jorb_set_section_contents().
asection *new_section(jorb *j, const char *name, jorb_size_type size, flagword flags, unsigned align = 2,
                      jorb_vma vma = 0) {
  asection *s = jorb_make_section(j, name);
  EXPECT_NE(s, nullptr);
  EXPECT_TRUE(jorb_set_section_size(j, s, size));
  jorb_set_section_flags(j, s, flags);
  s->alignment_power = align;
  s->vma = s->lma = vma;
  return s;
}

// Stores the name pointer itself, so the string must live as long as the symbol is used; the
// callers pass literals, or nullptr to test a nameless symbol. `value` is relative to the section:
// 2 in a section at 0x40 stands for address 0x42.
asymbol *new_symbol(jorb *j, const char *name, asection *sec, jorb_vma value, flagword flags) {
  asymbol *s = jorb_make_empty_symbol(j);
  s->name = name;
  s->section = sec;
  s->value = value;
  s->flags = flags;
  return s;
}

// A symbol with native entries of its own: a class and aux entries.
asymbol *native_symbol(jorb *j, const char *name, asection *sec, jorb_vma value, flagword flags, int sclass,
                       int numaux) {
  // The flags still matter for a symbol with native entries, so callers pass them beside the
  // class.
  asymbol *s = new_symbol(j, name, sec, value, flags);
  // One zeroed block holds the symbol entry at index 0 and its aux entries from index 1. With
  // numaux 1 it has two elements, and native[1] is the aux entry a test may fill in. Fields nobody
  // sets stay 0.
  auto *native = static_cast<combined_entry_type *>(jorb_zalloc(j, (numaux + 1) * sizeof(combined_entry_type)));
  native->u.syment.n_sclass = static_cast<std::uint8_t>(sclass);
  native->u.syment.n_numaux = static_cast<std::uint8_t>(numaux);
  coffsymbol(s)->native = native;
  return s;
}

constexpr flagword TEXT = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS;
constexpr flagword DATA = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;

// Three bytes at alignment power 2 must be written as four, in the section header as well as in
// the contents, with a zero byte as filler.
TEST_F(CoffWrite, RelocatableLayoutPadsTheLastSection) {
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 3, TEXT);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "\x90\x90\xc3", 0, 3));
  std::string out = finish(j);
  // A 20-byte file header, one 40-byte section header, the contents padded from 3 to 4 bytes, and
  // the 4-byte length of the string table make 68.
  ASSERT_EQ(out.size(), 20u + 40 + 4 + 4);
  EXPECT_EQ(get16(out, 0), I386MAGIC);
  EXPECT_EQ(get16(out, 2), 1u);
  EXPECT_EQ(get32(out, 4), 0u);                                        // no time stamp
  EXPECT_EQ(get32(out, 8), 0u);                                        // no symbols
  EXPECT_EQ(get32(out, 12), 0u);
  EXPECT_EQ(get16(out, 16), 0u);
  // The first three flags say that relocations, line numbers and local symbols are absent, which
  // is true here. F_EXEC is not expected, unlike in the executable below.
  EXPECT_EQ(get16(out, 18), F_RELFLG | F_LNNO | F_LSYMS | F_AR32WR);
  EXPECT_EQ(out.substr(20, 8), std::string(".text\0\0\0", 8));
  EXPECT_EQ(get32(out, 20 + 16), 4u);                                  // rounded size
  EXPECT_EQ(get32(out, 20 + 20), 60u);                                 // contents
  EXPECT_EQ(get32(out, 20 + 36), static_cast<std::uint32_t>(STYP_TEXT));
  EXPECT_EQ(out.substr(60, 4), std::string("\x90\x90\xc3\0", 4));
  // The length word counts itself, so a table without strings holds 4 and not 0.
  EXPECT_EQ(get32(out, 64), 4u);                                       // the empty string table
}

// The sections are created out of address order, with .bss at 0x1800 below .data at 0x2000, so the
// file layout and the address fields of the optional header are tested separately.
TEST_F(CoffWrite, ExecutablesGetTheOptionalHeaderAndAlignedSections) {
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 6, TEXT, 2, 0x1000);
  asection *data = new_section(j, ".data", 4, DATA, 4, 0x2000);
  asection *bss = new_section(j, ".bss", 0x40, SEC_ALLOC, 2, 0x1800);
  (void)bss;
  // The relocatable test sets no start address and gets no optional header; here the output has
  // both that header and F_EXEC.
  jorb_set_start_address(j, 0x1004);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "abcdef", 0, 6));
  ASSERT_TRUE(jorb_set_section_contents(j, data, "wxyz", 0, 4));
  std::string out = finish(j);
  EXPECT_EQ(get16(out, 16), 28u);
  EXPECT_EQ(get16(out, 18), F_RELFLG | F_LNNO | F_LSYMS | F_EXEC | F_AR32WR);
  // Optional header.
  EXPECT_EQ(get16(out, 20), ZMAGIC);
  EXPECT_EQ(get16(out, 22), 0u);
  // .text starts at 168 and its 6 bytes end at 174. The next multiple of 16, where .data may
  // start, is 176, so the text size becomes 176 - 168 = 8.
  EXPECT_EQ(get32(out, 24), 8u);       // tsize, padded up to where .data starts
  // The 4 bytes of .data are rounded up to its own alignment, 1 << 4 = 16.
  EXPECT_EQ(get32(out, 28), 16u);      // dsize
  EXPECT_EQ(get32(out, 32), 0x40u);    // bsize
  EXPECT_EQ(get32(out, 36), 0x1004u);  // entry
  EXPECT_EQ(get32(out, 40), 0x1000u);  // text_start
  EXPECT_EQ(get32(out, 44), 0x1800u);  // data_start: .bss lies below .data
  // .text at 168, 16-byte aligned .data at 176, padded to 192.
  const std::size_t sh = 48;
  // The headers take 20 + 28 + 3 * 40 = 168 bytes, and the first contents follow directly.
  EXPECT_EQ(get32(out, sh + 20), 168u);
  EXPECT_EQ(get32(out, sh + 16), 8u);
  EXPECT_EQ(get32(out, sh + 40 + 20), 176u);
  EXPECT_EQ(get32(out, sh + 40 + 16), 16u);
  EXPECT_EQ(get32(out, sh + 80 + 20), 0u);  // .bss has no contents
  EXPECT_EQ(get32(out, sh + 80 + 36), static_cast<std::uint32_t>(STYP_BSS));
  // .data ends at 176 + 16 = 192; after it comes only the length word of an empty string table.
  EXPECT_EQ(out.size(), 192u + 4);
  EXPECT_EQ(out.substr(176, 4), "wxyz");
  EXPECT_EQ(out.substr(180, 12), std::string(12, '\0'));

  jorb *r = open_image(out);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(jorb_get_start_address(r), 0x1004u);
  EXPECT_TRUE(jorb_get_file_flags(r) & EXEC_P);
  jorb_close(r);
}

// The writer reorders symbols into three groups and keeps the input order inside a group: locals
// and functions, then other defined globals and commons, then undefined symbols. So a, b, c, d, e
// come out as c, d, b, e, a.
TEST_F(CoffWrite, SymbolOrderAndNumbers) {
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 8, TEXT);
  asymbol *a = new_symbol(j, "a", &jorb_und_section, 0, 0);
  asymbol *b = new_symbol(j, "b", text, 4, SYM_GLOBAL);
  asymbol *c = new_symbol(j, "c", text, 2, SYM_LOCAL);
  asymbol *d = new_symbol(j, "d", text, 0, SYM_GLOBAL | SYM_FUNCTION);
  asymbol *e = new_symbol(j, "a_long_common_name", &jorb_com_section, 24, SYM_GLOBAL);
  asymbol *syms[] = {a, b, c, d, e, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 5));
  // The relocation reaches the symbol through the variable `a`, not through a slot of `syms`. The
  // number written must therefore come from the symbol itself and not from its place in the input
  // array, where it was 0.
  arelent r{&a, 4, 0, jorb_reloc_type_lookup(j, JORB_RELOC_32)};
  arelent *rel[] = {&r};
  jorb_set_reloc(j, text, rel, 1);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "12345678", 0, 8));
  std::string out = finish(j);

  jorb *in = open_image(out);
  ASSERT_NE(in, nullptr);
  Closer close{in};
  std::vector<asymbol *> read = symbols_of(in);
  std::vector<std::string> names;
  for (asymbol *s : read) names.push_back(s->name);
  EXPECT_EQ(names, (std::vector<std::string>{"c", "d", "b", "a_long_common_name", "a"}));
  EXPECT_EQ(read[3]->section, &jorb_com_section);
  EXPECT_EQ(read[3]->value, 24u);
  EXPECT_EQ(read[2]->value, 4u);
  // The relocation names the undefined symbol by its new number.
  std::vector<arelent *> rr = relocs_of(in, section_named(in, ".text"), read.data());
  ASSERT_EQ(rr.size(), 1u);
  EXPECT_EQ(*rr[0]->sym_ptr_ptr, read[4]);
  // Offset 24 of the section header gives the file position of the relocations, and 4 bytes into
  // an entry, after its address, is the symbol number. None of these symbols has aux entries, so
  // the fifth symbol is number 4.
  EXPECT_EQ(get32(out, get32(out, 20 + 24) + 4), 4u);
  // The first long name is at string offset 4.
  EXPECT_EQ(coff_data(in)->strings + 4, std::string("a_long_common_name"));
}

// Symbol numbers count aux entries too. The first file symbol takes 0 and 1, "ninechars" 2, the
// second file symbol 3 and 4, and the third 5 and 6, which makes seven entries of 18 bytes.
TEST_F(CoffWrite, FileSymbolsFormAChainAndKeepShortNames) {
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 4, TEXT);
  asymbol *f1 = native_symbol(j, "abcdefghijklmnopqrst", &jorb_abs_section, 0, SYM_DEBUGGING, C_FILE, 1);
  asymbol *fn = new_symbol(j, "ninechars", text, 0, SYM_LOCAL);
  asymbol *f2 = native_symbol(j, "b.c", &jorb_abs_section, 0, SYM_DEBUGGING, C_FILE, 1);
  asymbol *f3 = native_symbol(j, "c.c", &jorb_abs_section, 0, SYM_DEBUGGING, C_FILE, 1);
  asymbol *syms[] = {f1, fn, f2, f3, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 4));
  ASSERT_TRUE(jorb_set_section_contents(j, text, "abcd", 0, 4));
  std::string out = finish(j);

  std::uint32_t symtab = get32(out, 8);
  ASSERT_EQ(get32(out, 12), 7u);
  // The first file symbol names the second (index 3), which names the third (5).
  EXPECT_EQ(out.substr(symtab, 8), std::string(".file\0\0\0", 8));
  EXPECT_EQ(get32(out, symtab + 8), 3u);
  EXPECT_EQ(get16(out, symtab + 12), static_cast<std::uint16_t>(N_DEBUG));
  // The file name sits in the aux entry right after the symbol. It has 20 letters, is cut to the
  // 14 that fit, and does not go to the string table.
  EXPECT_EQ(out.substr(symtab + 18, 14), "abcdefghijklmn");
  EXPECT_EQ(get32(out, symtab + 3 * 18 + 8), 5u);
  // The last file symbol has no successor, so its value stays 0 and ends the chain.
  EXPECT_EQ(get32(out, symtab + 5 * 18 + 8), 0u);
  // "ninechars" is the only long name, at offset 4.
  EXPECT_EQ(get32(out, symtab + 2 * 18), 0u);
  // A name longer than eight bytes is stored as a zero word followed by its string table offset.
  // "ninechars" is one byte too long to stay in the entry.
  EXPECT_EQ(get32(out, symtab + 2 * 18 + 4), 4u);
  std::size_t strtab = symtab + 7 * 18;
  EXPECT_EQ(get32(out, strtab), 4u + 10);
  // Comparing the whole rest of the file also proves that neither the file names nor anything else
  // follows this string.
  EXPECT_EQ(out.substr(strtab + 4), std::string("ninechars\0", 10));
}

// A .lib section carries a record count where others carry a physical address. The section is
// created at 0x5000, so the expected 2 and 0 show that the count replaces the address instead of
// adding to it, and that the virtual address is not written.
TEST_F(CoffWrite, LibSectionsCountTheirRecords) {
  jorb *j = coff_output();
  asection *lib = new_section(j, ".lib", 24, SEC_HAS_CONTENTS, 2, 0x5000);
  // Two records of 3 and 3 words.
  std::string recs(24, '\0');
  // The first word of a record is its length in words, itself included. Three words are 12 bytes,
  // so the second record starts at offset 12 and ends with the section at 24.
  le32(recs, 0, 3);
  le32(recs, 12, 3);
  ASSERT_TRUE(jorb_set_section_contents(j, lib, recs.data(), 0, 24));
  std::string out = finish(j);
  EXPECT_EQ(get32(out, 20 + 8), 2u);   // s_paddr: the record count
  EXPECT_EQ(get32(out, 20 + 12), 0u);  // s_vaddr
  EXPECT_EQ(get32(out, 20 + 36), static_cast<std::uint32_t>(STYP_LIB));

  // A record of no length ends the count instead of looping.
  CollectMessages collect;
  jorb *k = coff_output();
  asection *bad = new_section(k, ".lib", 8, SEC_HAS_CONTENTS);
  std::string zero(8, '\0');
  ASSERT_TRUE(jorb_set_section_contents(k, bad, zero.data(), 0, 8));
  // The count is already in `lma` when jorb_set_section_contents() returns, before the file is
  // finished. new_section() left 0 there, so the 1 comes from that call.
  EXPECT_EQ(bad->lma, 1u);
  EXPECT_NE(messages().find("assertion fail"), std::string::npos);
  finish(k);
}

// The relocation points at a symbol owned by the input handle, which is not in the output's table.
// The writer has to find the output's own undefined symbol of the same name; "_other" stands
// before it so that taking the first undefined symbol would give 1 instead of 2.
TEST_F(CoffWrite, RelocationsAgainstAnotherHandlesUndefinedSymbol) {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0, std::string(4, '\0')});
  im.sym("_ext", 0, 0, 0, C_EXT);
  jorb *in = open_image(im.build());
  ASSERT_NE(in, nullptr);
  // The input must stay open until the output is finished, because the relocation still points
  // into its symbols.
  Closer close_in{in};
  std::vector<asymbol *> isyms = symbols_of(in);

  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 8, TEXT);
  asymbol *local = new_symbol(j, "_here", text, 0, SYM_LOCAL);
  asymbol *other = new_symbol(j, "_other", &jorb_und_section, 0, 0);
  asymbol *ext = new_symbol(j, "_ext", &jorb_und_section, 0, 0);
  asymbol *syms[] = {local, other, ext, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 3));
  arelent r{&isyms[0], 0, 0, jorb_reloc_type_lookup(j, JORB_RELOC_32_PCREL)};
  arelent abs{&jorb_abs_symbol, 4, 0, jorb_reloc_type_lookup(j, JORB_RELOC_32)};
  arelent *rel[] = {&r, &abs};
  jorb_set_reloc(j, text, rel, 2);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "12345678", 0, 8));
  std::string out = finish(j);
  std::uint32_t relptr = get32(out, 20 + 24);
  EXPECT_EQ(get32(out, relptr + 4), 2u);
  EXPECT_EQ(get16(out, relptr + 8), 20u);
  // Entries are 10 bytes long: address 4, symbol number 4, type 2. The second one is against the
  // absolute symbol, which has no table entry, so its number is -1.
  EXPECT_EQ(get32(out, relptr + 10 + 4), 0xffffffffu);
  EXPECT_EQ(get16(out, relptr + 10 + 8), 6u);
  // With relocations present, the flag that says they were stripped must be clear.
  EXPECT_EQ(get16(out, 18) & F_RELFLG, 0u);
}

// The two 16-bit counts of a section header fail differently. Too many line numbers give a warning
// and a usable header, while too many relocations are an error, since a clamped count would lose
// relocations.
TEST_F(CoffWrite, CountsBeyondSixteenBits) {
  jorb *j = coff_output("big.o");
  CollectMessages collect;
  internal_scnhdr hdr{};
  // The name fills all eight bytes and has no terminating NUL, so the message must limit the
  // length it prints.
  std::memcpy(hdr.s_name, ".textxyz", 8);
  hdr.s_nlnno = 70000;
  std::vector<jorb_byte> ext(40);
  EXPECT_EQ(coff_swap_scnhdr_out(j, &hdr, ext.data()), 40u);
  EXPECT_EQ(ext[34] | ext[35] << 8, 0xffff);
  EXPECT_EQ(messages(), "big.o: warning: .textxyz: line number overflow: 0x11170 > 0xffff\n");

  messages().clear();
  // Back to a count that fits, so that only the relocation message can appear next.
  hdr.s_nlnno = 1;
  hdr.s_nreloc = 70000;
  // The return value is the number of bytes written, so 0 means failure, though the clamped 0xffff
  // is still stored in the buffer.
  EXPECT_EQ(coff_swap_scnhdr_out(j, &hdr, ext.data()), 0u);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(ext[32] | ext[33] << 8, 0xffff);
  EXPECT_EQ(messages(), "big.o: .textxyz: reloc overflow: 0x11170 > 0xffff\n");

  // Through the writer: the file is not written.
  messages().clear();
  asection *text = new_section(j, ".text", 4, TEXT);
  asymbol *s = new_symbol(j, "s", text, 0, SYM_LOCAL);
  asymbol *syms[] = {s, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 1));
  std::vector<arelent> relocs(70000, arelent{&syms[0], 0, 0, jorb_reloc_type_lookup(j, JORB_RELOC_32)});
  std::vector<arelent *> ptrs;
  // Taken by reference, so the pointers lead to the vector's own elements. They stay valid because
  // `relocs` is not resized afterwards.
  for (arelent &r : relocs) ptrs.push_back(&r);
  jorb_set_reloc(j, text, ptrs.data(), 70000);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "abcd", 0, 4));
  // Finishing the output is what writes the headers, so the overflow shows up here and not when
  // the relocations are attached.
  EXPECT_FALSE(jorb_make_readable(j));
  EXPECT_EQ(messages(), "big.o: .text: reloc overflow: 0x11170 > 0xffff\n");
  jorb_close_all_done(j);
}

TEST_F(CoffWrite, SymbolsOfOtherFormats) {
  // Symbols without native entries: classes from their flags, debugging
  // ones dropped.
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 4, TEXT, 2, 0x100);
  asymbol *plain[] = {
      new_symbol(j, "local", text, 1, SYM_LOCAL),   new_symbol(j, "weak", text, 2, SYM_WEAK),
      new_symbol(j, "global", text, 3, SYM_GLOBAL), new_symbol(j, "debug_only", text, 0, SYM_DEBUGGING),
      new_symbol(j, "abs", &jorb_abs_section, 7, SYM_GLOBAL), new_symbol(j, nullptr, text, 0, SYM_LOCAL),
      nullptr};
  // Without native entries the writer has only the flags to choose a class from. The loop stops at
  // the null that ends the array, which the count of 6 below leaves out.
  for (asymbol **p = plain; *p; p++) coffsymbol(*p)->native = nullptr;
  ASSERT_TRUE(jorb_set_symtab(j, plain, 6));
  ASSERT_TRUE(jorb_set_section_contents(j, text, "abcd", 0, 4));
  std::string out = finish(j);
  // The symbol without a name is written as "strange" and moves up behind "local", as locals come
  // before globals. "debug_only" is gone. Values read back relative to the section although it
  // lies at 0x100.
  EXPECT_EQ(dump(out),
            "flags 0x30 start 0\n"
            "section .text flags 0x223 vma 0x100 lma 0x100 size 0x4 align 2\n"
            "  contents abcd\n"
            "symbol local value 0x1 flags 0x1 section .text class 3 type 0 aux 0 scnum 1\n"
            "symbol strange value 0 flags 0x1 section .text class 3 type 0 aux 0 scnum 1\n"
            "symbol weak value 0x2 flags 0x82 section .text class 127 type 0 aux 0 scnum 1\n"
            "symbol global value 0x3 flags 0x2 section .text class 2 type 0 aux 0 scnum 1\n"
            "symbol abs value 0x7 flags 0x2 section *ABS* class 2 type 0 aux 0 scnum -1\n");
}

TEST_F(CoffWrite, ClassesSetOnSymbolsAndDebuggingSymbols) {
  jorb *j = coff_output();
  asection *text = new_section(j, ".text", 4, TEXT, 2, 0x40);
  asymbol *label = new_symbol(j, "label", text, 2, SYM_LOCAL);
  asymbol *undef = new_symbol(j, "undef", &jorb_und_section, 0, 0);
  ASSERT_TRUE(jorb_coff_set_symbol_class(j, label, C_LABEL));
  ASSERT_TRUE(jorb_coff_set_symbol_class(j, undef, C_EXT));
  internal_syment se;
  ASSERT_TRUE(jorb_coff_get_syment(j, label, &se));
  EXPECT_EQ(se.n_sclass, C_LABEL);
  // The native value is an address: section 0x40 plus offset 2.
  EXPECT_EQ(se.n_value, 0x42u);
  // A second class replaces the first in the same native entry.
  ASSERT_TRUE(jorb_coff_set_symbol_class(j, undef, C_WEAKEXT));
  ASSERT_TRUE(jorb_coff_get_syment(j, undef, &se));
  EXPECT_EQ(se.n_sclass, C_WEAKEXT);
  EXPECT_EQ(se.n_scnum, N_UNDEF);
  // The symbol of the shared absolute section does not belong to this output, so setting a class
  // on it must be refused.
  EXPECT_FALSE(jorb_coff_set_symbol_class(j, jorb_abs_section.symbol, C_EXT));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);

  asymbol *dbg = j->xvec->_jorb_make_debug_symbol(j, nullptr, 0);
  ASSERT_NE(dbg, nullptr);
  EXPECT_EQ(dbg->section, &jorb_abs_section);
  EXPECT_EQ(dbg->flags, SYM_DEBUGGING);
  dbg->name = "dbg";
  ASSERT_TRUE(jorb_coff_set_symbol_class(j, dbg, C_MOS));

  asymbol *syms[] = {label, undef, dbg, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 3));
  ASSERT_TRUE(jorb_set_section_contents(j, text, "abcd", 0, 4));
  std::string out = finish(j);
  // "dbg" survives, unlike "debug_only" in the test above, because setting its class gave it a
  // native entry. The undefined symbol is written last and reads back as weak from class 127. The
  // label's 0x42 is 0x2 again once the section address is taken off.
  EXPECT_EQ(dump(out),
            "flags 0x30 start 0\n"
            "section .text flags 0x223 vma 0x40 lma 0x40 size 0x4 align 2\n"
            "  contents abcd\n"
            "symbol label value 0x2 flags 0x1 section .text class 6 type 0 aux 0 scnum 1\n"
            "symbol dbg value 0 flags 0x8 section *ABS* class 8 type 0 aux 0 scnum -2\n"
            "symbol undef value 0 flags 0x80 section *UND* class 127 type 0 aux 0 scnum 0\n");
}

// The generic layer over a big-endian record, as an m68k-style back end
// would make one: every header and table in the other byte order.
jorb_boolean big_magic(jorb *, const void *f) { return static_cast<const internal_filehdr *>(f)->f_magic == 0x150; }
jorb_boolean big_arch(jorb *j, const void *) {
  jorb_default_set_arch_mach(j, jorb_arch_m68k, 0);
  return true;
}
// Reports no flags of its own, so the F_AR32W that the test finds in the file header must come
// from the generic layer.
jorb_boolean big_flags(jorb *, unsigned *magic, unsigned *flags) {
  *magic = 0x150;
  *flags = 0;
  return true;
}
// Puts the raw type into the addend, where the test can read it: a 17 there shows that the type
// field was written and read in the right byte order.
jorb_boolean big_reloc_in(jorb *j, asection *, const internal_reloc *dst, asymbol *, coff_symbol_type *,
                          arelent *cache) {
  cache->howto = jorb_reloc_type_lookup(j, JORB_RELOC_32);
  cache->addend = dst->r_type;
  return true;
}
// Starts from the standard back end and replaces four hooks; the other members keep their default
// behaviour.
constexpr jorb_coff_backend_data big_backend = [] {
  jorb_coff_backend_data b = jorb_coff_std_backend();
  b._jorb_coff_bad_format_hook = big_magic;
  b._jorb_coff_set_arch_mach_hook = big_arch;
  b._jorb_coff_set_flags = big_flags;
  b._jorb_coff_reloc_in = big_reloc_in;
  return b;
}();
const reloc_howto_type big_howto = JORB_HOWTO(17, 0, 2, 32, false, 0, complain_overflow_bitfield, nullptr, "32",
                                              true, 0xffffffff, 0xffffffff, false);
const jorb_target big_vec = [] {
  jorb_target t = jorb_coff_target("coff-test-big", JORB_ENDIAN_BIG, &big_backend);
  // Any relocation code gives the same howto, which is enough because the test uses a single kind.
  t.reloc_type_lookup = [](jorb *, jorb_reloc_code_real_type) -> const reloc_howto_type * { return &big_howto; };
  return t;
}();

// Writes and reads back one file with the i386 target also in the list, so recognition has to
// settle on the big-endian one by its magic number.
TEST_F(CoffWrite, TheGenericLayerServesABigEndianTarget) {
  // Static, so that a pointer kept to the list stays valid after the test body returns.
  static const jorb_target *const list[] = {&big_vec, &i386coff_vec, nullptr};
  use_vectors(list);
  jorb *j = memory_output(&big_vec, "big.o");
  ASSERT_NE(j, nullptr);
  asection *text = new_section(j, ".text", 8, TEXT, 2, 0x1000);
  asymbol *f = native_symbol(j, "a_long_function_name", text, 4, SYM_GLOBAL | SYM_FUNCTION, C_EXT, 1);
  // 0x20 marks a function without a base type; compare 0x24, function returning int, in the
  // fixture below.
  coffsymbol(f)->native->u.syment.n_type = 0x20;
  coffsymbol(f)->native[1].u.auxent.x_sym.x_misc.x_fsize = 4;
  asymbol *u = new_symbol(j, "u", &jorb_und_section, 0, 0);
  asymbol *syms[] = {f, u, nullptr};
  ASSERT_TRUE(jorb_set_symtab(j, syms, 2));
  arelent r{&syms[1], 2, 0, &big_howto};
  arelent *rel[] = {&r};
  jorb_set_reloc(j, text, rel, 1);
  ASSERT_TRUE(jorb_set_section_contents(j, text, "\x01\x02\x03\x04\x05\x06\x07\x08", 0, 8));
  std::string out = finish(j);
  ASSERT_GE(out.size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]), 0x150);
  EXPECT_EQ((static_cast<unsigned char>(out[18]) << 8 | static_cast<unsigned char>(out[19])) & F_AR32W, F_AR32W);

  jorb *in = recognised(out, "big.o");
  ASSERT_NE(in, nullptr);
  Closer c{in};
  EXPECT_EQ(in->xvec, &big_vec);
  EXPECT_EQ(jorb_get_arch(in), jorb_arch_m68k);
  std::vector<asymbol *> read = symbols_of(in);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_STREQ(read[0]->name, "a_long_function_name");
  EXPECT_EQ(read[0]->value, 4u);
  // Reading adds SYM_NOT_AT_END to the two flags the symbol was written with.
  EXPECT_EQ(read[0]->flags, SYM_GLOBAL | SYM_FUNCTION | SYM_NOT_AT_END);
  internal_auxent ae;
  ASSERT_TRUE(jorb_coff_get_auxent(in, read[0], 0, &ae));
  EXPECT_EQ(ae.x_sym.x_misc.x_fsize, 4);
  asection *itext = section_named(in, ".text");
  EXPECT_EQ(itext->vma, 0x1000u);
  EXPECT_EQ(contents_of(in, itext), "\x01\x02\x03\x04\x05\x06\x07\x08");
  std::vector<arelent *> rr = relocs_of(in, itext, read.data());
  ASSERT_EQ(rr.size(), 1u);
  EXPECT_EQ(rr[0]->address, 2u);
  EXPECT_EQ(*rr[0]->sym_ptr_ptr, read[1]);
  EXPECT_EQ(rr[0]->addend, 17u);  // the written type came back through the hook
}

// A file with sections, relocations, line numbers and aux entries of
// every view, in the order the writer keeps.
Image round_trip_fixture() {
  // The symbols already stand in the writer's order: locals and functions, then defined globals
  // and commons, then undefined ones. A copy therefore keeps their numbers, and the indices in
  // relocations and aux entries still match. Adding an entry means renumbering those that refer
  // past it.
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0, std::string(0x20, '\x90')});
  // Address, symbol number, type. The numbers count aux entries, as in the comments on the symbols
  // below: 12 is "_undefined_one", 10 is "a_global_datum" and 2 is ".text".
  im.sections.back().relocs = {{0x4, 12, 20}, {0x8, 10, 6}, {0xc, 2, 6}};
  im.sections.back().lines = {{4, 0}, {0x2, 2}, {0x4, 3}};
  im.sections.push_back({".data", STYP_DATA, 0, std::string(8, '\x11')});
  im.sections.back().relocs = {{0x0, 4, 6}};
  im.sections.push_back({".bss", STYP_BSS, 0, ""});
  im.sections.back().size = 0x10;
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 0
  im.aux(Image::aux_name("rt.c"));            // 1
  im.sym(".text", 0, 1, 0, C_STAT, 1);        // 2
  // Size, relocation count and line count have to agree with the .text section built above: 0x20
  // bytes, 3 and 3.
  im.aux(Image::aux_section(0x20, 3, 3));     // 3
  im.sym("_f", 0, 1, 0x24, C_EXT, 1);         // 4: function returning int
  // The closing 8 is the number of the first entry after the function, "_arr", past ".bf" and its
  // aux entry.
  im.aux(Image::aux_fcn(0, 0x10, 0, 8));      // 5
  im.sym(".bf", 0, 1, 0, C_FCN, 1);           // 6
  im.aux(Image::aux_lnno(7, 0, 0));           // 7
  im.sym("_arr", 0, 2, 0x34, C_STAT, 1);      // 8: array of int
  im.aux(Image::aux_lnno(0, 8, 0));           // 9
  im.sym("a_global_datum", 4, 2, 4, C_EXT);   // 10
  // Section number 0 with a value other than 0 means a common symbol of that size, here 4 bytes.
  // "_undefined_one" has value 0 and is plainly undefined.
  im.sym("_comm", 4, 0, 0, C_EXT);            // 11
  im.sym("_undefined_one", 0, 0, 0, C_EXT);   // 12
  return im;
}

// The first copy may differ from the hand-made bytes, so only its dump is compared. The second
// copy starts from the writer's own output and must reproduce it byte for byte.
TEST_F(CoffWrite, HandMadeFilesRoundTrip) {
  std::string original = round_trip_fixture().build();
  std::string error;
  std::string once = copy_through_api(original, &error);
  ASSERT_FALSE(once.empty()) << error;
  // The function's line-number pointer now points at its lines; the rest
  // reads back as it was.
  EXPECT_EQ(dump(once, false), dump(original, false));
  std::string twice = copy_through_api(once, &error);
  ASSERT_FALSE(twice.empty()) << error;
  EXPECT_EQ(twice, once);
  EXPECT_EQ(dump(twice), dump(once));

  jorb *j = open_image(once);
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  internal_auxent ae;
  ASSERT_TRUE(jorb_coff_get_auxent(j, symbol_named(syms, "_f"), 0, &ae));
  // Offset 28 of the first section header is the file position of the line numbers of .text. The
  // entries of "_f" are the first there, so both pointers must be equal.
  EXPECT_EQ(static_cast<std::uint32_t>(ae.x_sym.x_fcnary.x_fcn.x_lnnoptr), get32(once, 20 + 28));
  EXPECT_EQ(ae.x_sym.x_fcnary.x_fcn.x_endndx.l, 8);
  // Two zero pointers would also pass the comparison above, so this makes sure that line numbers
  // were written at all.
  EXPECT_NE(get32(once, 20 + 28), 0u);
}

}  // namespace
