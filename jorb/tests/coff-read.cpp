// Reading COFF files made by hand: recognition and its refusals, sections
// and their flags, the symbol table with aux entries, file names and long
// names, and the damaged tables the reader must take apart safely.
#include "coff-support.h"

#include <gtest/gtest.h>

using namespace coff_test;

namespace {

class CoffRead : public ::testing::Test {
 protected:
  void SetUp() override { use_coff(); }
};

// The base for many tests: one section of 8 bytes, no symbols and no optional header. Callers
// change a field before build() or damage the bytes after it.
Image one_text_section() {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0, std::string(8, '\x90')});
  return im;
}

TEST_F(CoffRead, RecognisesAMinimalObject) {
  Image im = one_text_section();
  // These three flags say that something was stripped, so setting them must leave HAS_RELOC,
  // HAS_LINENO and HAS_LOCALS clear.
  im.flags = F_AR32WR | F_RELFLG | F_LNNO | F_LSYMS;
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  EXPECT_EQ(j->xvec, &i386coff_vec);
  EXPECT_EQ(jorb_get_arch(j), jorb_arch_i386);
  EXPECT_EQ(j->section_count, 1u);
  // The mask leaves out flags that do not come from the file header.
  EXPECT_EQ(jorb_get_file_flags(j) & (HAS_RELOC | EXEC_P | HAS_LINENO | HAS_LOCALS | HAS_SYMS), 0u);
  EXPECT_EQ(jorb_get_start_address(j), 0u);
}

TEST_F(CoffRead, FileFlagsAndTheEntryOfTheOptionalHeader) {
  Image im = one_text_section();
  // The stripped flags are left out here, so relocations, line numbers and locals count as present
  // even though the image has none of the first two. F_EXEC brings both EXEC_P and D_PAGED.
  im.flags = F_AR32WR | F_EXEC;
  im.optional_header = true;
  im.entry = 0x401000;
  // HAS_SYMS depends on the symbol count and not on a header flag, so one symbol is needed.
  im.sym("_start", 0, 1, 0, C_EXT);
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  EXPECT_EQ(jorb_get_file_flags(j) & (HAS_RELOC | EXEC_P | D_PAGED | HAS_LINENO | HAS_LOCALS | HAS_SYMS),
            HAS_RELOC | EXEC_P | D_PAGED | HAS_LINENO | HAS_LOCALS | HAS_SYMS);
  EXPECT_EQ(jorb_get_start_address(j), 0x401000u);
  EXPECT_EQ(jorb_get_symcount(j), 1u);
}

TEST_F(CoffRead, OtherMagicsAreI386OrRefused) {
  for (unsigned magic : {I386MAGIC, I386PTXMAGIC, I386AIXMAGIC, LYNXCOFFMAGIC}) {
    Image im = one_text_section();
    im.magic = static_cast<std::uint16_t>(magic);
    jorb *j = open_image(im.build());
    ASSERT_NE(j, nullptr) << magic;
    EXPECT_EQ(jorb_get_arch(j), jorb_arch_i386);
    jorb_close(j);
  }
  // A fresh image whose only difference is the magic, so the refusal can have no other cause.
  Image im = one_text_section();
  im.magic = 0x150;
  EXPECT_EQ(recognised(im.build()), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
}

TEST_F(CoffRead, BadHeadersAreRefusedWithoutSideEffects) {
  std::string good = one_text_section().build();
  std::string oversized_opthdr = good;
  // Offset 16 holds the size of the optional header. The largest accepted is 28, so 29 is one too
  // many.
  le16(oversized_opthdr, 16, 29);
  // The file header takes 20 bytes and a section header 40, so a cut at 40 leaves half of the
  // section header.
  std::string truncated_sections = good.substr(0, 40);
  std::string short_optional = good;
  // 28 is a valid size, but the file ends at byte 30, which leaves only 10 of the 28 bytes.
  le16(short_optional, 16, 28);
  short_optional.resize(30);
  struct Case {
    const char *what;
    std::string bytes;
    // A header that does not look like this format is "not recognized"; one that does, but whose
    // tables run past the end, is "truncated".
    jorb_error_type error;
  } cases[] = {
      {"short file header", good.substr(0, 19), jorb_error_file_not_recognized},
      {"optional header larger than the record", oversized_opthdr, jorb_error_file_not_recognized},
      {"section table past the end", truncated_sections, jorb_error_file_truncated},
      {"optional header past the end", short_optional, jorb_error_file_truncated},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    jorb *j = memory_input(c.bytes);
    ASSERT_NE(j, nullptr);
    EXPECT_FALSE(jorb_check_format(j, jorb_object));
    EXPECT_EQ(jorb_get_error(), c.error);
    // A refusal must leave the handle as it was, because other formats may be tried on it next.
    // Only JORB_IN_MEMORY, which comes from how it was opened, may remain.
    EXPECT_EQ(j->tdata, nullptr);
    EXPECT_EQ(j->section_count, 0u);
    EXPECT_EQ(j->flags & ~JORB_IN_MEMORY, 0u);
    EXPECT_EQ(j->format, jorb_unknown);
    jorb_close(j);
  }
}

TEST_F(CoffRead, SectionFlagsFromTypeAndName) {
  // The type bits come before the name: ".foo" with STYP_TEXT is code, and ".text" with STYP_PAD
  // gets no flags at all. With type 0 the name decides. STYP_NOLOAD puts SEC_NEVER_LOAD and
  // SEC_COFF_SHARED_LIBRARY in place of SEC_LOAD, and for code and data in place of SEC_ALLOC too.
  struct Case {
    const char *name;
    std::uint32_t styp;
    bool contents;
    flagword flags;  // besides HAS_CONTENTS and RELOC
  } cases[] = {
      {".text", 0, true, SEC_CODE | SEC_LOAD | SEC_ALLOC},
      {".text", STYP_NOLOAD, true, SEC_CODE | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY},
      {".foo", STYP_TEXT, true, SEC_CODE | SEC_LOAD | SEC_ALLOC},
      {".foo", STYP_DATA, true, SEC_DATA | SEC_LOAD | SEC_ALLOC},
      {".foo", STYP_DATA | STYP_NOLOAD, true, SEC_DATA | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY},
      {".foo", STYP_BSS, false, SEC_ALLOC},
      {".foo", STYP_BSS | STYP_NOLOAD, false, SEC_ALLOC | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY},
      {".foo", STYP_INFO, true, SEC_DEBUGGING},
      {".text", STYP_PAD, true, 0},
      {".text", STYP_PAD | STYP_NOLOAD, true, 0},
      {".data", 0, true, SEC_DATA | SEC_LOAD | SEC_ALLOC},
      {".bss", 0, false, SEC_ALLOC},
      {".stab.index", 0, true, SEC_DEBUGGING},
      {".debug_x", 0, true, SEC_DEBUGGING},
      {".comment", 0, true, SEC_DEBUGGING},
      {".comm", 0, true, SEC_ALLOC | SEC_LOAD},
      {".lib", 0, true, 0},
      {".rodata", STYP_LIT, true, SEC_ALLOC | SEC_LOAD | SEC_READONLY},
      {".exactly8", 0, true, SEC_ALLOC | SEC_LOAD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.styp));
    Image im;
    Section s{c.name, c.styp, 0x100};
    // Sections without contents get only a size, so each case has 4 bytes in memory and _raw_size
    // can be checked alike for all.
    if (c.contents) s.data = "abcd";
    else s.size = 4;
    s.lines = {{0, 0}, {0x104, 2}};
    im.sections.push_back(s);
    im.sym("f", 0, 1, 0x20, C_EXT);
    jorb *j = open_image(im.build());
    ASSERT_NE(j, nullptr);
    asection *sec = j->sections;
    // The header holds 8 characters, so ".stab.index" arrives as ".stab.in" and must still be
    // known by its prefix.
    std::string expect_name = std::string(c.name).substr(0, 8);
    EXPECT_EQ(std::string(sec->name), expect_name);
    flagword extra = c.contents ? SEC_HAS_CONTENTS : 0;
    // The flags are compared whole, so a flag too many fails as well as one missing.
    EXPECT_EQ(sec->flags, c.flags | extra);
    // Line numbers of shared library sections are dropped; elsewhere both entries count.
    EXPECT_EQ(jorb_section_lineno_count(sec), (c.flags & SEC_COFF_SHARED_LIBRARY) ? 0u : 2u);
    EXPECT_EQ(sec->vma, 0x100u);
    EXPECT_EQ(sec->_raw_size, 4u);
    EXPECT_EQ(sec->target_index, 1);
    // The default alignment is 2 to the power of 2, or 4 bytes.
    EXPECT_EQ(sec->alignment_power, 2u);
    jorb_close(j);
  }
}

// Calls the flag function directly, as a name in a section header stops at 8 characters.
// ".comment" and ".text" must match whole, so ".comments" and ".texts" are ordinary sections,
// while ".stab" and ".debug" match as prefixes.
TEST_F(CoffRead, WholeNamesAndPrefixes) {
  // Names longer than a header holds come from other formats' sections.
  internal_scnhdr hdr{};
  // The zeroed header has no type bits, which leaves the decision to the name.
  flagword flags = 0;
  EXPECT_TRUE(styp_to_sec_flags(nullptr, &hdr, ".comments", nullptr, &flags));
  EXPECT_EQ(flags, SEC_ALLOC | SEC_LOAD);
  EXPECT_TRUE(styp_to_sec_flags(nullptr, &hdr, ".stabstr", nullptr, &flags));
  EXPECT_EQ(flags, SEC_DEBUGGING);
  EXPECT_TRUE(styp_to_sec_flags(nullptr, &hdr, ".debug_info", nullptr, &flags));
  EXPECT_EQ(flags, SEC_DEBUGGING);
  EXPECT_TRUE(styp_to_sec_flags(nullptr, &hdr, ".texts", nullptr, &flags));
  EXPECT_EQ(flags, SEC_ALLOC | SEC_LOAD);
  // Without a place for the result the call must fail and not write through the null pointer.
  EXPECT_FALSE(styp_to_sec_flags(nullptr, &hdr, ".text", nullptr, nullptr));
}

TEST_F(CoffRead, SectionDetailsAndAlignment) {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0x1000, "code"});
  // A single relocation is enough to bring SEC_RELOC and a reloc_count of 1.
  im.sections.back().relocs = {{0x1000, -1, 6}};
  im.sections.push_back({".stabstr", STYP_INFO, 0, "x"});
  im.sections.push_back({".stab", STYP_INFO, 0, std::string(12, '\0')});
  im.sections.push_back({".ctors", STYP_DATA, 0, "abcd"});
  im.sections.push_back({".text", STYP_TEXT, 0x2000, "more"});
  // A physical address unlike the virtual one shows that lma and vma are read from separate
  // fields.
  im.sections.back().paddr = 0x3000;
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asection *> secs;
  for (asection *s = j->sections; s; s = s->next) secs.push_back(s);
  ASSERT_EQ(secs.size(), 5u);
  EXPECT_EQ(secs[0]->flags, SEC_CODE | SEC_LOAD | SEC_ALLOC | SEC_RELOC | SEC_HAS_CONTENTS);
  EXPECT_EQ(secs[0]->reloc_count, 1u);
  // .stabstr is aligned to single bytes, unlike .stab and .ctors, which keep 4.
  EXPECT_EQ(secs[1]->alignment_power, 0u);
  EXPECT_EQ(secs[2]->alignment_power, 2u);
  EXPECT_EQ(secs[3]->alignment_power, 2u);
  // Duplicate names make distinct sections; lookup finds the first.
  EXPECT_NE(secs[4], secs[0]);
  EXPECT_EQ(section_named(j, ".text"), secs[0]);
  EXPECT_EQ(secs[4]->lma, 0x3000u);
  EXPECT_EQ(secs[4]->vma, 0x2000u);
  EXPECT_EQ(secs[4]->target_index, 5);
  EXPECT_EQ(contents_of(j, secs[4]), "more");
  // With true there is no optional header: 20 + 5 * 40 = 220 bytes. With false its 28 bytes are
  // added, which makes 248.
  EXPECT_EQ(jorb_sizeof_headers(j, true), 20 + 5 * 40);
  EXPECT_EQ(jorb_sizeof_headers(j, false), 20 + 28 + 5 * 40);
}

// A file with most kinds of symbol: file, section, function with its .bf,
// long names, common, undefined, weak and the odd classes.
Image symbol_fixture() {
  // The trailing numbers are raw table slots, which tests use as indexes, so a new entry in the
  // middle shifts those after it. The last argument of sym is its aux count, and that many aux
  // calls must follow. There are 12 symbols and 4 aux entries, 16 slots in all.
  Image im;
  // The nonzero section addresses matter: they show whether the reader subtracts them from symbol
  // values.
  im.sections.push_back({".text", STYP_TEXT, 0x100, std::string(32, '\xc3')});
  im.sections.push_back({".data", STYP_DATA, 0x200, std::string(8, '\0')});
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);                         // 0
  im.aux(Image::aux_name("t.c"));                                     // 1
  im.sym(".text", 0x100, 1, 0, C_STAT, 1);                           // 2
  im.aux(Image::aux_section(32, 0, 0));                              // 3
  im.sym("_main", 0x104, 1, 0x20, C_EXT, 1);                         // 4
  // The size 12 and the end index 9 are checked later. Slot 9 exists in this table, so the reader
  // can turn the index into a pointer.
  im.aux(Image::aux_fcn(0, 12, 0, 9));                               // 5
  im.sym(".bf", 0x104, 1, 0, C_FCN, 1);                              // 6
  im.aux(Image::aux_lnno(10));                                       // 7
  im.sym("a_rather_long_name", 0x204, 2, 0, C_EXT);                  // 8
  // Section 0 with a nonzero value means common, here of size 16; with the value 0, as in the next
  // entry, it means undefined.
  im.sym("_common", 16, 0, 0, C_EXT);                                // 9
  im.sym("_undef", 0, 0, 0, C_EXT);                                  // 10
  im.sym("_weak", 0x108, 1, 0, C_WEAKEXT);                           // 11
  im.sym("_alias", 5, 1, 0, C_ALIAS);                                // 12
  im.sym("", 0, 0, 0, C_NULL);                                       // 13
  im.sym("_static", 0x208, 2, 0, C_STAT);                            // 14
  im.sym("_mos", 4, N_ABS, 4, C_MOS);                                // 15
  return im;
}

TEST_F(CoffRead, SymbolsOfEveryKind) {
  Image im = symbol_fixture();
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  // Must be in place before symbols_of, since the warning comes while the table is being read.
  CollectMessages collect;
  std::vector<asymbol *> syms = symbols_of(j);
  // An unknown class costs only a warning: `_alias' is still in the list, as a debugging symbol.
  EXPECT_EQ(messages(), "test.o: Unrecognized storage class 105 for .text symbol `_alias'\n");
  ASSERT_EQ(syms.size(), 12u);
  asection *text = section_named(j, ".text");
  asection *data = section_named(j, ".data");

  struct Expect {
    const char *name;
    flagword flags;
    asection *section;
    // Relative to the section for ordinary symbols: `_main' at 0x104 in .text at 0x100 gives 4.
    // Debugging symbols keep the stored number, so `_alias' stays 5.
    jorb_vma value;
  } expect[] = {
      {"t.c", SYM_DEBUGGING, &jorb_abs_section, 0},
      {".text", SYM_LOCAL, text, 0},
      {"_main", SYM_GLOBAL | SYM_FUNCTION | SYM_NOT_AT_END, text, 4},
      {".bf", SYM_LOCAL, text, 4},
      {"a_rather_long_name", SYM_GLOBAL, data, 4},
      {"_common", 0, &jorb_com_section, 16},
      {"_undef", 0, &jorb_und_section, 0},
      {"_weak", SYM_GLOBAL | SYM_WEAK, text, 8},
      {"_alias", SYM_DEBUGGING, text, 5},
      {"", 0, &jorb_und_section, 0},
      {"_static", SYM_LOCAL, data, 8},
      {"_mos", SYM_DEBUGGING, &jorb_abs_section, 4},
  };
  for (std::size_t i = 0; i < syms.size(); i++) {
    SCOPED_TRACE(expect[i].name);
    EXPECT_EQ(std::string(syms[i]->name), expect[i].name);
    EXPECT_EQ(syms[i]->flags, expect[i].flags);
    EXPECT_EQ(syms[i]->section, expect[i].section);
    EXPECT_EQ(syms[i]->value, expect[i].value);
    EXPECT_EQ(syms[i]->the_jorb, j);
  }

  coff_tdata *td = coff_data(j);
  // The table maps raw slots to symbol records. Aux slots have COFF_NO_RECORD, so slots 0, 2 and 4
  // become records 0, 1 and 2, and the last slot, 15, becomes record 11.
  EXPECT_EQ(td->conv_table_size, 16);
  EXPECT_EQ(td->conversion_table[0], 0u);
  EXPECT_EQ(td->conversion_table[1], COFF_NO_RECORD);
  EXPECT_EQ(td->conversion_table[2], 1u);
  EXPECT_EQ(td->conversion_table[4], 2u);
  EXPECT_EQ(td->conversion_table[8], 4u);
  EXPECT_EQ(td->conversion_table[15], 11u);

  // The native entries behind the records.
  internal_syment se;
  ASSERT_TRUE(jorb_coff_get_syment(j, syms[2], &se));
  EXPECT_EQ(se.n_sclass, C_EXT);
  EXPECT_EQ(se.n_type, 0x20);
  EXPECT_EQ(se.n_numaux, 1);
  // The native value still includes the section's address, unlike syms[2]->value, which is 4.
  EXPECT_EQ(se.n_value, 0x104u);
  internal_auxent ae;
  ASSERT_TRUE(jorb_coff_get_auxent(j, syms[2], 0, &ae));
  EXPECT_EQ(ae.x_sym.x_misc.x_fsize, 12);
  EXPECT_EQ(ae.x_sym.x_fcnary.x_fcn.x_endndx.l, 9);  // a pointer inside, an index outside
  // Slot 5 is the aux entry of `_main'. Its end index 9 was turned into a pointer, while its tag
  // index 0 refers to nothing and stays a number.
  EXPECT_TRUE(td->raw_syments[5].fix_end);
  EXPECT_FALSE(td->raw_syments[5].fix_tag);
  // `_main' has one aux entry, so index 1 is just past the last and must be refused.
  EXPECT_FALSE(jorb_coff_get_auxent(j, syms[2], 1, &ae));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  ASSERT_TRUE(jorb_coff_get_auxent(j, syms[1], 0, &ae));
  EXPECT_EQ(ae.x_scn.x_scnlen.l, 32);
  EXPECT_EQ(ae.x_scn.x_checksum, 0u);
  ASSERT_TRUE(jorb_coff_get_auxent(j, syms[3], 0, &ae));
  EXPECT_EQ(ae.x_sym.x_misc.x_lnsz.x_lnno, 10);
  // The symbol of a standard section does not come from a COFF table, so it has no native entry to
  // give.
  EXPECT_FALSE(jorb_coff_get_syment(j, jorb_abs_section.symbol, &se));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);

  // Symbol information and the local-label rule.
  symbol_info info;
  jorb_get_symbol_info(j, syms[2], &info);
  EXPECT_EQ(info.type, 'T');
  // The section's address is added back: 0x100 + 4.
  EXPECT_EQ(info.value, 0x104u);
  // Only the ".L" prefix marks a local label in this format; a bare "L" does not.
  EXPECT_TRUE(i386coff_vec._jorb_is_local_label_name(j, ".L12"));
  EXPECT_FALSE(i386coff_vec._jorb_is_local_label_name(j, "L12"));
}

TEST_F(CoffRead, PrintedSymbols) {
  Image im = symbol_fixture();
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  CollectMessages collect;
  std::vector<asymbol *> syms = symbols_of(j);
  // Expected texts show the raw slot in brackets, not the record number: syms[2] prints as [  4].
  // "next 9" shows that the end pointer is turned back into an index for printing.
  EXPECT_EQ(printed(j, syms[2], jorb_print_symbol_name), "_main");
  EXPECT_EQ(printed(j, syms[2], jorb_print_symbol_more), "coff n  ");
  EXPECT_EQ(printed(j, syms[0], jorb_print_symbol_all),
            "[  0](sec -2)(fl 0x00)(ty   0)(scl 103) (nx 1) 0x00000000 t.c\nFile ");
  EXPECT_EQ(printed(j, syms[1], jorb_print_symbol_all),
            "[  2](sec  1)(fl 0x00)(ty   0)(scl   3) (nx 1) 0x00000100 .text\nAUX scnlen 0x20 nreloc 0 nlnno 0");
  EXPECT_EQ(printed(j, syms[2], jorb_print_symbol_all),
            "[  4](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 1) 0x00000104 _main\n"
            "AUX tagndx 0 ttlsiz 0xc lnnos 0 next 9");
  EXPECT_EQ(printed(j, syms[3], jorb_print_symbol_all),
            "[  6](sec  1)(fl 0x00)(ty   0)(scl 101) (nx 1) 0x00000104 .bf\nAUX lnno 10 size 0x0 tagndx 0");
  // A symbol made through the API has no native entry, so it prints in the generic form and not
  // with the COFF fields.
  asymbol *fresh = jorb_make_empty_symbol(j);
  fresh->name = "fresh";
  fresh->section = section_named(j, ".data");
  fresh->flags = SYM_GLOBAL;
  // Addresses print at the full width of the build's address type. The value 0x200 is the address
  // of .data, as the new symbol's own value is 0.
  const std::string value = JORB_ARCH_SIZE == 64 ? "0000000000000200" : "00000200";
  const std::string zero = JORB_ARCH_SIZE == 64 ? "0000000000000000" : "00000000";
  // The standard sections' symbols have no COFF record behind them.
  EXPECT_EQ(printed(j, jorb_abs_section.symbol, jorb_print_symbol_more), "coff g  ");
  EXPECT_EQ(printed(j, jorb_abs_section.symbol, jorb_print_symbol_all), zero + "         *ABS* g   *ABS*");
  EXPECT_EQ(j->xvec->_get_lineno(j, jorb_und_section.symbol), nullptr);
  EXPECT_EQ(printed(j, fresh, jorb_print_symbol_all), value + " g       .data g   fresh");
}

TEST_F(CoffRead, FileNames) {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0, "abcd"});
  im.sym(".file", 3, N_DEBUG, 0, C_FILE, 1);  // 0
  // The long name goes into the string table, and the aux entry refers to it.
  im.aux(im.aux_long_name("a/rather/long/path/name.c"));
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 0);  // 2: no aux, keeps its own name
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 2);  // 3: the name spread over two entries
  // The entry is filled with 18 characters, of which the reader keeps the first 14,
  // "abcdefghijklmn".
  im.aux(Image::aux_name("abcdefghijklmnopqr"));
  im.aux(Image::aux_name("stuvwxyz"));
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);  // 6: exactly 14 characters, unterminated
  // With 14 characters there is no room for a NUL within the limit, so the reader has to end the
  // string itself.
  im.aux(Image::aux_name("exactly14chars"));
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  std::vector<asymbol *> syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 4u);
  EXPECT_STREQ(syms[0]->name, "a/rather/long/path/name.c");
  EXPECT_STREQ(syms[1]->name, ".file");
  EXPECT_STREQ(syms[2]->name, "abcdefghijklmn");
  EXPECT_STREQ(syms[3]->name, "exactly14chars");
  // Only the first entry of a spread name holds bytes.
  EXPECT_EQ(coff_data(j)->raw_syments[5].u.auxent.x_file.x_fname[0], 0);
}

TEST_F(CoffRead, StringTables) {
  // No string table at all: the symbol table ends the file.
  {
    Image im = one_text_section();
    im.sym("short", 0, 1, 0, C_EXT);
    // Short names are stored in the entry itself, so a missing string table must not be an error.
    im.string_table = false;
    jorb *j = open_image(im.build());
    ASSERT_NE(j, nullptr);
    std::vector<asymbol *> syms = symbols_of(j);
    ASSERT_EQ(syms.size(), 1u);
    EXPECT_STREQ(syms[0]->name, "short");
    jorb_close(j);
  }
  // A size below 4.
  {
    Image im = one_text_section();
    im.sym("longer_than_8", 0, 1, 0, C_EXT);
    std::string bytes = im.build();
    // The string table ends the file, and its 4-byte size word comes before im.strings, hence the
    // + 4. The size counts that word too, so 2 is impossible.
    le32(bytes, bytes.size() - (im.strings.size() + 4), 2);
    jorb *j = open_image(bytes);
    ASSERT_NE(j, nullptr);
    CollectMessages collect;
    // A negative bound reports the failure. The file still opens, because the tables are read only
    // when symbols are asked for.
    EXPECT_LT(jorb_get_symtab_upper_bound(j), 0);
    EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
    EXPECT_EQ(messages(), "test.o: bad string table size 2\n");
    jorb_close(j);
  }
  // A size past the end of the file.
  {
    Image im = one_text_section();
    im.sym("longer_than_8", 0, 1, 0, C_EXT);
    std::string bytes = im.build();
    // The size is plausible as a number but far larger than the file, so it must be refused as
    // truncated.
    le32(bytes, bytes.size() - (im.strings.size() + 4), 0x7fffffff);
    jorb *j = open_image(bytes);
    ASSERT_NE(j, nullptr);
    EXPECT_LT(jorb_get_symtab_upper_bound(j), 0);
    EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
    jorb_close(j);
  }
  // Offsets into the size word or past the table, and a last name without its NUL.
  {
    Image im = one_text_section();
    im.sym("longer_than_8", 0, 1, 0, C_EXT);
    im.sym("x", 0, 1, 0, C_EXT);
    im.sym("y", 0, 1, 0, C_EXT);
    im.sym("z", 0, 1, 0, C_EXT);
    // An entry whose first four name bytes are zero holds a string table offset in the next four.
    // These are built by hand because sym() would only make valid ones.
    Entry into_size{}, past{}, unterminated{};
    // Offsets count from the start of the size word, so 2 points into it and the first string is
    // at 4.
    Image::put32(into_size, 4, 2);
    Image::put32(past, 4, 1000);
    std::uint32_t last = im.add_string("end");
    Image::put32(unterminated, 4, last);
    // The symbols x, y and z only reserved these slots, so the count in the header remains right.
    im.symbols[1] = into_size;
    im.symbols[2] = past;
    im.symbols[3] = unterminated;
    std::string bytes = im.build();
    bytes.pop_back();  // the NUL of "end"
    // The file is one byte shorter now, so the size word is found with + 3 and not + 4. The new
    // size is 4 + 18 - 1 = 21, and "end" at offset 18 runs right up to the end of the table.
    le32(bytes, bytes.size() - (im.strings.size() + 3), static_cast<std::uint32_t>(im.strings.size() + 3));
    jorb *j = open_image(bytes);
    ASSERT_NE(j, nullptr);
    CollectMessages collect;
    std::vector<asymbol *> syms = symbols_of(j);
    ASSERT_EQ(syms.size(), 4u);
    EXPECT_STREQ(syms[0]->name, "longer_than_8");
    // A bad offset gives an empty name and a warning, and the symbols after it are still read.
    EXPECT_STREQ(syms[1]->name, "");
    EXPECT_STREQ(syms[2]->name, "");
    EXPECT_STREQ(syms[3]->name, "end");
    EXPECT_EQ(messages(),
              "test.o: invalid string offset 2 in symbol table\n"
              "test.o: invalid string offset 1000 in symbol table\n");
    jorb_close(j);
  }
}

TEST_F(CoffRead, DamagedSymbolTables) {
  // Aux entries claimed past the end of the table are not read.
  {
    Image im = one_text_section();
    im.sym("a", 0, 1, 0, C_EXT);
    // Claims 255 aux entries where the table holds one: slots 0 and 1 are the symbols and slot 2
    // is the aux entry. The other 254 lie past the end, as the warning says.
    im.sym("_f", 0, 1, 0x20, C_EXT, 255);
    im.aux(Image::aux_fcn(0x7fffffff, 4, 0, 0x7fffffff));
    jorb *j = open_image(im.build());
    ASSERT_NE(j, nullptr);
    CollectMessages collect;
    std::vector<asymbol *> syms = symbols_of(j);
    ASSERT_EQ(syms.size(), 2u);
    EXPECT_EQ(messages(), "test.o: warning: symbol 1 has 254 auxiliary entries past the end of the table\n");
    internal_syment se;
    ASSERT_TRUE(jorb_coff_get_syment(j, syms[1], &se));
    // The count is cut to what exists, so later loops over the aux entries stay inside the table.
    EXPECT_EQ(se.n_numaux, 1);
    // Indexes outside the table stay numbers.
    internal_auxent ae;
    ASSERT_TRUE(jorb_coff_get_auxent(j, syms[1], 0, &ae));
    EXPECT_EQ(ae.x_sym.x_tagndx.l, 0x7fffffff);
    EXPECT_EQ(ae.x_sym.x_fcnary.x_fcn.x_endndx.l, 0x7fffffff);
    // Slot 2 is that aux entry. Its tag index was out of range, so it must not be marked as
    // converted to a pointer.
    EXPECT_FALSE(coff_data(j)->raw_syments[2].fix_tag);
    jorb_close(j);
  }
  // Counts and positions that the file cannot hold.
  struct Case {
    // 0x80000000 is negative as a signed 32-bit count. At 18 bytes an entry, 0x10000000 symbols
    // need 0x120000000 bytes, which does not fit in 32 bits, so the size has to be worked out in a
    // wider type.
    const char *what;
    std::uint32_t symptr;
    std::uint32_t nsyms;
    jorb_error_type error;
  } cases[] = {
      {"negative count", 0, 0x80000000u, jorb_error_bad_value},
      {"count past the end", 0, 0x10000000u, jorb_error_file_truncated},
      {"table past the end", 0x7ffffff0u, 1, jorb_error_file_truncated},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Image im = one_text_section();
    im.sym("a", 0, 1, 0, C_EXT);
    std::string bytes = im.build();
    // In the file header, offset 8 is the position of the symbol table and offset 12 the count. A
    // symptr of 0 keeps the position that build() wrote, so that only the count is wrong.
    if (c.symptr) le32(bytes, 8, c.symptr);
    le32(bytes, 12, c.nsyms);
    jorb *j = open_image(bytes);
    // Damaged symbol tables do not stop the file from being recognised; the error comes at the
    // first request for symbols.
    ASSERT_NE(j, nullptr);
    EXPECT_LT(jorb_get_symtab_upper_bound(j), 0);
    EXPECT_EQ(jorb_get_error(), c.error);
    jorb_close(j);
  }
}

TEST_F(CoffRead, LocalSymbolWithoutASectionWarns) {
  Image im = one_text_section();
  im.sym("_lost", 4, 0, 0, C_STAT);
  // Too long for the entry, so it becomes the first string of the table, at offset 4, which the
  // second half of the test relies on.
  im.sym("a_long_lost_name", 4, 0, 0, C_LABEL);
  jorb *j = open_image(im.build());
  ASSERT_NE(j, nullptr);
  Closer c{j};
  CollectMessages collect;
  internal_syment raw{};
  // Copies 5 bytes without a NUL; the zeroed entry supplies it. The section number stays 0 as
  // well, which is what makes this local symbol odd.
  std::memcpy(raw._n._n_name, "_lost", 5);
  raw.n_sclass = C_STAT;
  // The symbol is still classified as local; the missing section only brings the warning.
  EXPECT_EQ(coff_classify_symbol(j, &raw), COFF_SYMBOL_LOCAL);
  EXPECT_EQ(messages(), "warning: test.o: local symbol `_lost' has no section\n");
  // A raw entry naming the string table reads the name on demand.
  messages().clear();
  internal_syment longname{};
  // The first four name bytes are zero, so the name is looked up at offset 4, just after the size
  // word.
  longname._n._n_n._n_offset = 4;
  longname.n_sclass = C_STAT;
  EXPECT_EQ(coff_classify_symbol(j, &longname), COFF_SYMBOL_LOCAL);
  EXPECT_EQ(messages(), "warning: test.o: local symbol `a_long_lost_name' has no section\n");
}

}  // namespace
