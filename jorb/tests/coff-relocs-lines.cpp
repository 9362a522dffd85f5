// COFF relocations and line numbers read from hand-made files: symbols and
// addends of the i386 rule, bad indexes and types, tables the file cannot
// hold, line lists with their function entries, and source-line lookups.
#include "coff-support.h"

#include <gtest/gtest.h>

using namespace coff_test;

namespace {

// Fixture for this file's tests. It holds no state, since each test builds its own image, opens it
// and closes the handle.
class CoffRelocs : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test body, so the i386 COFF vector list is in place before
  // an image is opened.
  void SetUp() override { use_coff(); }
};

// .text at 0x1000 with relocations, .data at 0x2000 holding the targets.
Image reloc_fixture(const std::vector<Reloc> &relocs) {
  // The number after each symbol below is its raw table index, which counts aux entries and is
  // what a relocation stores. The library's symbol list has no aux entries, so raw 0, 2, 3, 4, 5
  // become syms[0] to syms[4].
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0x1000, std::string(32, '\0')});
  im.sections.back().relocs = relocs;
  im.sections.push_back({".data", STYP_DATA, 0x2000, std::string(32, '\0')});
  im.sym(".text", 0x1000, 1, 0, C_STAT, 1);  // 0
  // This aux entry takes raw index 1, which moves "_var" to 2. The tests' symbol indexes depend on
  // it staying here.
  im.aux(Image::aux_section(32, static_cast<std::uint16_t>(relocs.size()), 0));
  im.sym("_var", 0x2010, 2, 0, C_EXT);      // 2
  im.sym("_common", 8, 0, 0, C_EXT);        // 3
  im.sym("_undef", 0, 0, 0, C_EXT);         // 4
  im.sym("_local", 0x2004, 2, 0, C_STAT);   // 5
  return im;
}

// Checks how each kind of target turns into an addend. The expected address is the row's address
// minus the section's 0x1000, so 0x1004 becomes 0x4.
TEST_F(CoffRelocs, SymbolsAndAddends) {
  Image im = reloc_fixture({
      {0x1000, -1, 6},    // the absolute section
      {0x1004, 2, 20},    // PC-relative against a defined symbol
      {0x1008, 2, 6},     // absolute against a defined symbol
      {0x100c, 3, 6},     // a common symbol of size 8
      {0x1010, 4, 20},    // PC-relative against an undefined symbol
      {0x1014, 5, 17},    // a local symbol
      {0x1018, 0, 3},     // a row without a name is taken
  });
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  asection *text = section_named(j, ".text");
  std::vector<arelent *> rel = relocs_of(j, text, syms.data());
  ASSERT_EQ(rel.size(), 7u);

  // PC-relative rows add the section address to the addend. For the row at 0x1004 against _var
  // that gives 0 - 0x2010 + 0x1000, which is -0x1010 in unsigned arithmetic; the undefined symbol
  // has nothing to subtract and keeps just 0x1000.
  const jorb_vma vma = 0x1000;
  struct Expect {
    jorb_size_type address;
    asymbol *symbol;
    jorb_vma addend;
    unsigned type;
    const char *name;
  } expect[] = {
      {0x0, jorb_abs_section.symbol, 0, 6, "dir32"},
      {0x4, syms[1], static_cast<jorb_vma>(0 - (0x2000 + 0x10) + vma), 20, "DISP32"},
      {0x8, syms[1], static_cast<jorb_vma>(0 - (0x2000 + 0x10)), 6, "dir32"},
      {0xc, syms[2], static_cast<jorb_vma>(0 - 8), 6, "dir32"},
      {0x10, syms[3], vma, 20, "DISP32"},
      {0x14, syms[4], static_cast<jorb_vma>(0 - 0x2004), 17, "32"},
      {0x18, syms[0], static_cast<jorb_vma>(0 - 0x1000), 3, nullptr},
  };
  for (std::size_t i = 0; i < rel.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rel[i]->address, expect[i].address);
    EXPECT_EQ(*rel[i]->sym_ptr_ptr, expect[i].symbol);
    EXPECT_EQ(rel[i]->addend, expect[i].addend);
    EXPECT_EQ(rel[i]->howto->type, expect[i].type);
    // EXPECT_STREQ is kept for rows with a name. Type 3 has a howto whose name is null, and the
    // other branch checks that.
    if (expect[i].name) EXPECT_STREQ(rel[i]->howto->name, expect[i].name);
    else EXPECT_EQ(rel[i]->howto->name, nullptr);
  }
  // Read once: a second call gives the same records.
  std::vector<arelent *> again = relocs_of(j, text, syms.data());
  // The vectors compare pointers, so this holds only if the second call returns the very same
  // arelent objects, not equal copies.
  EXPECT_EQ(again, rel);
}

// A bad symbol index must not fail the table: the row falls back to the absolute section with
// addend 0, a warning is given, and the good row after it still resolves.
TEST_F(CoffRelocs, BadSymbolIndexesOnlyWarn) {
  // Index 1 is the aux entry of ".text": no symbol stands behind it.
  Image im = reloc_fixture({{0x1000, 1, 6}, {0x1004, 1000, 6}, {0x1008, -5, 6}, {0x100c, 2, 6}});
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  // The collector is set up before the relocations are read, because that read gives the warnings
  // compared below.
  CollectMessages collect;
  std::vector<arelent *> rel = relocs_of(j, section_named(j, ".text"), syms.data());
  ASSERT_EQ(rel.size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(*rel[i]->sym_ptr_ptr, jorb_abs_section.symbol);
    EXPECT_EQ(rel[i]->addend, 0u);
  }
  EXPECT_EQ(*rel[3]->sym_ptr_ptr, syms[1]);
  EXPECT_EQ(messages(),
            "test.o: warning: illegal symbol index 1 in relocs\n"
            "test.o: warning: illegal symbol index 1000 in relocs\n"
            "test.o: warning: illegal symbol index -5 in relocs\n");
}

// Unlike a bad symbol index, a type without a howto fails the whole table, even though the first
// row is valid.
TEST_F(CoffRelocs, UnknownTypeFailsTheTable) {
  Image im = reloc_fixture({{0x1000, 2, 6}, {0x1004, 2, 21}});
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  CollectMessages collect;
  // Room for two relocations and a closing null. The library is called directly because relocs_of
  // would turn the -1 into an empty list.
  std::vector<arelent *> rel(3);
  EXPECT_EQ(jorb_canonicalize_reloc(j, section_named(j, ".text"), rel.data(), syms.data()), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_EQ(messages(), "test.o: illegal relocation type 21 at address 0x1004\n");
  // The failed read must leave no half-filled table on the section, or a later call could take it
  // for a finished one.
  EXPECT_EQ(section_named(j, ".text")->relocation, nullptr);
}

TEST_F(CoffRelocs, TablesTheFileCannotHold) {
  Image im = reloc_fixture({{0x1000, 2, 6}});
  // The image is built first and damaged afterwards, since build() takes the count from the
  // relocation list.
  std::string bytes = im.build();
  // The relocation count of .text made larger than the file.
  le16(bytes, 20 + 32, 0xffff);
  jorb *j = open_image(bytes);
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  // Big enough for the claimed 0xffff rows and a closing null, so the buffer would hold them even
  // if the read did not fail. At 10 bytes a row the table would need 655350 bytes, far more than
  // the file has.
  std::vector<arelent *> rel(0x10000);
  EXPECT_EQ(jorb_canonicalize_reloc(j, section_named(j, ".text"), rel.data(), syms.data()), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);

  // The internal reader checks the same bounds.
  EXPECT_EQ(_jorb_coff_read_internal_relocs(j, section_named(j, ".text"), true, nullptr, false, nullptr), nullptr);
}

// Covers three kinds of ownership: a result the caller frees, one kept with the section, and one
// written to the caller's own array.
TEST_F(CoffRelocs, InternalRelocsAreCachedOnRequest) {
  Image im = reloc_fixture({{0x1000, 2, 6}, {0x1004, -1, 20}});
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  asection *text = section_named(j, ".text");
  internal_reloc *uncached = _jorb_coff_read_internal_relocs(j, text, false, nullptr, false, nullptr);
  ASSERT_NE(uncached, nullptr);
  EXPECT_EQ(uncached[1].r_vaddr, 0x1004u);
  EXPECT_EQ(uncached[1].r_symndx, -1);
  EXPECT_EQ(uncached[1].r_type, 20);
  // With the third argument false the result belongs to the caller. It also must leave no COFF
  // data on the section, which the next check relies on being null.
  std::free(uncached);
  EXPECT_EQ(coff_section_data(text), nullptr);

  internal_reloc *cached = _jorb_coff_read_internal_relocs(j, text, true, nullptr, false, nullptr);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(coff_section_data(text)->relocs, cached);
  // The same pointer coming back shows the kept table is reused. It is not freed here, unlike the
  // uncached one.
  EXPECT_EQ(_jorb_coff_read_internal_relocs(j, text, true, nullptr, false, nullptr), cached);
  internal_reloc mine[2];
  // With the fifth argument true the rows must land in the given array, even though a kept table
  // already exists.
  EXPECT_EQ(_jorb_coff_read_internal_relocs(j, text, true, nullptr, true, mine), mine);
  EXPECT_EQ(mine[0].r_symndx, 2);
}

// Two files, two functions with line numbers in .text at 0x100.
Image line_fixture() {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0x100, std::string(0x40, '\x90')});
  im.sections.back().lines = {
      {4, 0},  {0x102, 2}, {0x104, 3}, {0x108, 5},  // _f, lines 11, 12, 14
      {10, 0}, {0x120, 1}, {0x124, 4},              // _g, lines 30, 33
  };
  // The value 8 is the raw index of the next .file entry, which is how lookups get from one.c to
  // two.c. Adding or removing entries before that one means changing this value and the indexes 4
  // and 10 in the line rows.
  im.sym(".file", 8, N_DEBUG, 0, C_FILE, 1);  // 0
  im.aux(Image::aux_name("one.c"));           // 1
  im.sym(".text", 0x100, 1, 0, C_STAT, 1);    // 2
  im.aux(Image::aux_section(0x40, 0, 7));     // 3
  im.sym("_f", 0x100, 1, 0x20, C_EXT, 1);     // 4
  im.aux(Image::aux_fcn(0, 0x20, 0, 0));      // 5
  im.sym(".bf", 0x100, 1, 0, C_FCN, 1);       // 6
  im.aux(Image::aux_lnno(10));                // 7
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 8
  im.aux(Image::aux_name("two.c"));           // 9
  im.sym("_g", 0x11c, 1, 0x20, C_EXT, 1);     // 10
  im.aux(Image::aux_fcn(0, 0x10, 0, 0));      // 11
  im.sym(".bf", 0x11c, 1, 0, C_FCN, 1);       // 12
  im.aux(Image::aux_lnno(30));                // 13
  return im;
}

// The answer of one line lookup, with an empty string where the library gave no name.
struct Where {
  std::string file, function;
  unsigned line;
  bool operator==(const Where &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Where. Failures then read like one.c:_f:11.
void PrintTo(const Where &w, std::ostream *os) { *os << w.file << ":" << w.function << ":" << w.line; }

Where lookup(jorb *j, asection *s, jorb_vma offset) {
  const char *file = nullptr, *func = nullptr;
  // Starts at a line no case expects, so a lookup that leaves it unset cannot pass for one that
  // answers 0.
  unsigned line = 99;
  EXPECT_TRUE(jorb_find_nearest_line(j, s, nullptr, offset, &file, &func, &line));
  return {file ? file : "", func ? func : "", line};
}

TEST_F(CoffRelocs, LineListsAndLookups) {
  Image im = line_fixture();
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  asection *text = section_named(j, ".text");
  ASSERT_NE(jorb_section_lineno(text), nullptr);
  EXPECT_EQ(jorb_section_lineno_count(text), 7u);
  EXPECT_EQ(jorb_section_lineno(text)[0].line_number, 0u);
  EXPECT_EQ(jorb_section_lineno(text)[0].u.sym, symbol_named(syms, "_f"));
  // Addresses are stored relative to the section: 0x102 - 0x100 = 2.
  EXPECT_EQ(jorb_section_lineno(text)[1].u.offset, 2u);
  // Row 7 lies one past the seven counted rows: the table ends with an extra row whose line number
  // is 0.
  EXPECT_EQ(jorb_section_lineno(text)[7].line_number, 0u);
  // A function symbol leads to its own opening row; _g's is the fifth in the table.
  EXPECT_EQ(j->xvec->_get_lineno(j, symbol_named(syms, "_g")), &jorb_section_lineno(text)[4]);

  struct Case {
    jorb_vma offset;
    Where where;
  } cases[] = {
      {0x0, {"one.c", "_f", 10}},   {0x2, {"one.c", "_f", 11}},  {0x5, {"one.c", "_f", 12}},
      {0x9, {"one.c", "_f", 14}},   {0x1c, {"two.c", "_g", 30}}, {0x20, {"two.c", "_g", 30}},
      {0x30, {"two.c", "_g", 33}},  {0x10, {"one.c", "_f", 14}},
      // More than 0x100 past the last function with lines: no function.
      {0x21d, {"two.c", "", 0}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.offset);
    EXPECT_EQ(lookup(j, text, k.offset), k.where);
  }
  // Backwards after the cache moved on.
  EXPECT_EQ(lookup(j, text, 0x2), (Where{"one.c", "_f", 11}));

  // The printer shows line numbers as the file stores them, relative to the function, but adds the
  // section address back: offset 0x20 prints as 0x120.
  EXPECT_EQ(printed(j, symbol_named(syms, "_g"), jorb_print_symbol_all),
            "[ 10](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x0000011c _g\n"
            "AUX tagndx 0 ttlsiz 0x10 lnnos 0 next 0\n_g :\n   1 : 0x120\n   4 : 0x124");
  EXPECT_EQ(printed(j, symbol_named(syms, "_g"), jorb_print_symbol_more), "coff n l");
}

TEST_F(CoffRelocs, BadFunctionIndexesInLineNumbers) {
  Image im = line_fixture();
  // Index 1000 is past the table and 3 is an aux entry, so both are illegal. Index 4 is _f, named
  // twice in a row to cause the duplicate warning.
  im.sections[0].lines = {{1000, 0}, {0x102, 2}, {3, 0}, {0x104, 3}, {4, 0}, {4, 0}, {0x108, 4}};
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  // Reading the symbols also reads the line tables, so the collector has to exist before
  // symbols_of runs.
  CollectMessages collect;
  std::vector<asymbol *> syms = symbols_of(j);
  EXPECT_EQ(messages(),
            "test.o: warning: illegal symbol index 1000 in line numbers\n"
            "test.o: warning: illegal symbol index 3 in line numbers\n"
            "test.o: warning: duplicate line number information for `_f'\n");
  asection *text = section_named(j, ".text");
  // Rows with an illegal index are attached to the first symbol instead of being dropped, which
  // keeps the later rows at their positions.
  EXPECT_EQ(jorb_section_lineno(text)[0].u.sym, syms[0]);
  EXPECT_EQ(jorb_section_lineno(text)[2].u.sym, syms[0]);
  EXPECT_EQ(j->xvec->_get_lineno(j, syms[0]), &jorb_section_lineno(text)[2]);
  // Where two rows name one symbol the later one wins: row 5 for _f, just as row 2 does for the
  // first symbol above.
  EXPECT_EQ(j->xvec->_get_lineno(j, symbol_named(syms, "_f")), &jorb_section_lineno(text)[5]);
}

TEST_F(CoffRelocs, LineTableOutsideTheFileIsDropped) {
  Image im = line_fixture();
  std::string bytes = im.build();
  le32(bytes, 20 + 28, 0x7ffffff0);  // s_lnnoptr
  jorb *j = open_image(bytes);
  ASSERT_NE(j, nullptr);
  Closer c{j};
  CollectMessages collect;
  std::vector<asymbol *> syms = symbols_of(j);
  // The 14 raw entries hold 7 symbols and 7 aux entries. Losing the line table must not cost any
  // symbols.
  EXPECT_EQ(syms.size(), 7u);
  EXPECT_EQ(messages(), "test.o: warning: line number table read failed\n");
  asection *text = section_named(j, ".text");
  EXPECT_EQ(jorb_section_lineno(text), nullptr);
  // The file name comes from the .file symbol, so it survives without line rows, while function
  // and line stay empty.
  EXPECT_EQ(lookup(j, text, 0x2), (Where{"one.c", "", 0}));
}

TEST_F(CoffRelocs, FileChainsThatGoNowhere) {
  // A chain pointing backwards, past the table and at an aux entry stops there.
  for (std::uint32_t next : {0u, 1u, 9u, 100u}) {
    SCOPED_TRACE(next);
    Image im = line_fixture();
    // Bytes 8 to 11 of an entry hold its value, which for .file is the index of the next .file
    // entry.
    Image::put32(im.symbols[0], 8, next);
    jorb *j = open_image(im.build());
    ASSERT_NE(j, nullptr);
    std::vector<asymbol *> syms = symbols_of(j);
    asection *text = section_named(j, ".text");
    // Offset 0x30 lies in _g, which an intact chain would place in two.c. With the chain cut, the
    // first file is the only one reached.
    EXPECT_EQ(lookup(j, text, 0x30).file, "one.c");
    jorb_close(j);
  }
}

}  // namespace
