// Reading IEEE-695 modules and libraries made byte by byte: recognition and
// processor names, sections, contents rebuilt from load, repeat and
// relocation records, symbols with gaps, libraries, and damaged records
// that must be refused rather than followed.
#include "ieee-support.h"

#include <cstring>

using namespace ieee_test;

namespace {

class IeeeRead : public ::testing::Test {
 protected:
  void SetUp() override { use_brix_vectors(); }
};

TEST_F(IeeeRead, ProcessorNamesGiveTheArchitecture) {
  struct Case {
    const char *processor;
    unsigned long mach;
  };
  // The names cover plain numbers, letters within a number, and CPU32 in lower case with a suffix.
  // Note that 68349 counts as a 68030 and 680F as a CPU32.
  const Case cases[] = {{"68332", jorb_mach_cpu32},  {"68340", jorb_mach_cpu32},  {"68349", jorb_mach_m68030},
                        {"68302", jorb_mach_m68000}, {"68EC020", jorb_mach_m68020}, {"CPU32", jorb_mach_cpu32},
                        {"cpu32x", jorb_mach_cpu32}, {"68000", jorb_mach_m68000}, {"680F", jorb_mach_cpu32}};
  for (const Case &c : cases) {
    Module m = two_sections();
    m.processor = c.processor;
    jorb *j = open_module(m.build());
    ASSERT_NE(j, nullptr) << c.processor;
    EXPECT_EQ(j->xvec, &jorb_ieee_vec);
    EXPECT_EQ(jorb_get_arch(j), jorb_arch_m68k);
    EXPECT_EQ(jorb_get_mach(j), c.mach) << c.processor;
    jorb_close(j);
  }
  // An unknown processor, and a library's header, are not objects of ours.
  for (const char *p : {"Z80", "LIBRARY"}) {
    // Only the processor name differs from a module the reader takes, so the refusal can come from
    // nothing else.
    Module m = two_sections();
    m.processor = p;
    jorb *j = memory_input(m.build());
    EXPECT_FALSE(jorb_check_format(j, jorb_object)) << p;
    jorb_close(j);
  }
}

TEST_F(IeeeRead, SectionsAndTheirContents) {
  // Bytes, a repeat of one byte, a relocation item with a comma size, one
  // whose second term is the size, and a repeat of a load record.
  std::string data = bytes({0xe5, 1, 0xed, 3, 0x11, 0x22, 0x33, 0xf7, 5, 0xed, 1, 0x4e});
  data += bytes({0xe4, 0xbe, 0xd2, 1, 0x10, 0xa5, 0x90, 2, 0xbf, 1, 0x77});
  data += bytes({0xe4, 0xbe, 0xd2, 2, 4, 0xa5, 1, 0xbf});
  data += bytes({0xe5, 2, 0xe2, 0xd0, 2, 4, 0xf7, 2, 0xe4, 2, 0xaa, 0xbb});
  Module m = two_sections(data);
  m.name = "sections";
  // With a null file name the handle takes the module's own name, which the next check relies on.
  jorb *j = open_module(m.build(), nullptr);
  ASSERT_NE(j, nullptr);
  EXPECT_STREQ(j->filename, "sections");
  asection *text = jorb_get_section_by_name(j, ".text");
  asection *dat = jorb_get_section_by_name(j, ".data");
  ASSERT_TRUE(text && dat);
  EXPECT_EQ(text->_raw_size, 16u);
  EXPECT_EQ(text->alignment_power, 1u);
  // The alignments are powers of two: 1 means 2 bytes and 2 means 4.
  EXPECT_EQ(dat->alignment_power, 2u);
  // The mask includes SEC_DATA although .text must not have it, so a section marked as both code
  // and data fails.
  EXPECT_EQ(text->flags & (SEC_CODE | SEC_DATA | SEC_ALLOC | SEC_LOAD | SEC_RELOC),
            SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_RELOC);
  EXPECT_EQ(dat->flags & (SEC_CODE | SEC_DATA | SEC_LOAD), SEC_DATA | SEC_LOAD);

  // Offsets 0 to 2 hold the plain bytes and 3 to 7 the five repeats of 0x4e. The 16-bit relocation
  // field at 8 and the 8-bit one at 11 read as zero, because the addend is kept in the relocation
  // and not in the contents. The 0x77 between them lands at 10, and the rest up to 16 was never
  // loaded.
  std::string want_text = bytes({0x11, 0x22, 0x33, 0x4e, 0x4e, 0x4e, 0x4e, 0x4e, 0, 0, 0x77, 0});
  want_text.resize(16, '\0');
  EXPECT_EQ(contents_of(j, text), want_text);
  // Loading into .data starts at offset 4, so the first four bytes stay zero and the two-byte
  // record, done twice, fills the other four.
  EXPECT_EQ(contents_of(j, dat), bytes({0, 0, 0, 0, 0xaa, 0xbb, 0xaa, 0xbb}));

  std::vector<asymbol *> syms = symbols_of(j);
  // The terminating null goes in before relocs_of is handed the table, since growing the vector
  // afterwards could move it.
  syms.push_back(nullptr);
  std::vector<arelent *> rels = relocs_of(j, text, syms.data());
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_STREQ(rels[0]->howto->name, "abs16");
  EXPECT_EQ(rels[0]->address, 8u);
  EXPECT_EQ(rels[0]->addend, 0x10u);
  // A relocation against a section rather than a named symbol refers to that section's own symbol;
  // the first one points back into .text, the second into .data.
  EXPECT_EQ(*rels[0]->sym_ptr_ptr, jorb_section_symbol(text));
  EXPECT_STREQ(rels[1]->howto->name, "abs8");
  EXPECT_EQ(rels[1]->address, 11u);
  EXPECT_EQ(*rels[1]->sym_ptr_ptr, dat->symbol);
  EXPECT_TRUE(jorb_get_file_flags(j) & HAS_RELOC);
  jorb_close(j);
}

TEST_F(IeeeRead, SymbolsWithGapsReferencesAndLinkedValues) {
  Module m = two_sections(bytes({0xe5, 1, 0xe4, 0xbe, 0xd8, 12, 0xbf, 0xbe, 0xc9, 35, 0xd0, 1, 0xa6, 2, 0xbf}));
  // Public symbols get indexes 0x20, 0x21 and 0x23, and the references 0x0b and 0x0c. Slots follow
  // the index, so the missing 0x22 still takes slot 2 and the references come after the publics,
  // in slots 4 and 5: six entries for five names.
  m.parts[3] = "\xe8\x20" + nm("first") + bytes({0xe2, 0xc9, 0x20, 4}) + "\xe8\x21" + nm("second") +
               bytes({0xf1, 0xc9, 0x21, 15, 19, 1, 0xe2, 0xc9, 0x21, 0xd2, 1, 6, 0xa5}) + "\xe8\x23" + nm("fourth") +
               "\xe9\x0b" + nm("ext") + "\xe9\x0c" + nm("common") + bytes({0xf4, 0x0c, 8});
  jorb *j = open_module(m.build());
  ASSERT_NE(j, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 6u);
  EXPECT_STREQ(syms[0]->name, "first");
  EXPECT_EQ(syms[0]->value, 4u);
  EXPECT_STREQ(syms[1]->name, "second");
  EXPECT_EQ(syms[1]->section, jorb_get_section_by_name(j, ".text"));
  // The value was written as an expression, section 1 plus 6, and comes out as a section and an
  // offset.
  EXPECT_EQ(syms[1]->value, 6u);
  EXPECT_EQ(syms[1]->flags, SYM_GLOBAL);
  EXPECT_STREQ(syms[2]->name, " ieee empty");
  EXPECT_STREQ(syms[3]->name, "fourth");
  EXPECT_TRUE(jorb_is_und_section(syms[4]->section));
  EXPECT_TRUE(jorb_is_com_section(syms[5]->section));
  // A common symbol carries its size as its value.
  EXPECT_EQ(syms[5]->value, 8u);

  symbol_info info;
  // The placeholder has one name in the symbol table and another in the symbol information; both
  // are fixed here, the trailing space included.
  jorb_get_symbol_info(j, syms[2], &info);
  EXPECT_STREQ(info.name, "* empty table entry ");
  std::string all;
  {
    // The printer needs a FILE, so its output goes through a temporary one; the rewind is required
    // between writing and reading. Reading one byte less than the zeroed buffer holds keeps the
    // text terminated.
    std::FILE *f = std::tmpfile();
    jorb_print_symbol(j, f, syms[1], jorb_print_symbol_all);
    std::rewind(f);
    char buf[256] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    all = buf;
  }
  // The 0021 is the index the module gave to "second", not its slot, which is 1.
  EXPECT_NE(all.find(" .text 0021 00 second"), std::string::npos) << all;

  syms.push_back(nullptr);
  std::vector<arelent *> rels = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(rels.size(), 2u);
  // The load record names reference 12, which is 0x0c, and public symbol 35, which is 0x23. The
  // first has no size and becomes abs32. The second subtracts the current location of section 1
  // and gives its size as 2, hence rel16. Finding "fourth" also shows that the gap did not shift
  // the later slots.
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "common");
  EXPECT_STREQ(rels[0]->howto->name, "abs32");
  EXPECT_STREQ((*rels[1]->sym_ptr_ptr)->name, "fourth");
  EXPECT_STREQ(rels[1]->howto->name, "rel16");
  jorb_close(j);

  // A linked module: an absolute value inside a section becomes relative
  // to it.
  Module linked;
  // The section has size 0x20 and base 0x1000, and "main" has the plain value 0x1008. That address
  // lies within 0x1000 to 0x1020, so the symbol belongs to .text with value 8.
  linked.parts[2] = "\xe6\x01\xc1\xd3\xd0" + nm(".text") + bytes({0xe2, 0xd3, 1, 0x20, 0xe2, 0xcc, 1, 0x82, 0x10, 0});
  linked.parts[3] = "\xe8\x20" + nm("main") + bytes({0xe2, 0xc9, 0x20, 0x82, 0x10, 0x08});
  j = open_module(linked.build());
  ASSERT_NE(j, nullptr);
  syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_STREQ(syms[0]->section->name, ".text");
  EXPECT_EQ(syms[0]->value, 8u);
  EXPECT_EQ(jorb_get_section_by_name(j, ".text")->vma, 0x1000u);
  jorb_close(j);
}

TEST_F(IeeeRead, DebugPartAndStartAddress) {
  Module m = two_sections(bytes({0xe5, 1, 0xed, 1, 9}));
  m.parts[4] = bytes({0xf8, 1, 0x84, 0, 0, 0, 0x0c, 1, 'x', 0xf9});
  m.trailer = bytes({0xe2, 0xc7, 0xbe, 0x82, 0x12, 0x34, 0xbf});
  jorb *j = open_module(m.build());
  ASSERT_NE(j, nullptr);
  asection *debug = jorb_get_section_by_name(j, ".debug");
  ASSERT_NE(debug, nullptr);
  EXPECT_TRUE(debug->flags & SEC_DEBUGGING);
  // The section holds the debug part byte for byte, with its opening and closing records. Its
  // relocation bound is 0, not even room for a terminating null.
  EXPECT_EQ(contents_of(j, debug), m.parts[4]);
  EXPECT_EQ(jorb_get_reloc_upper_bound(j, debug), 0);
  EXPECT_EQ(jorb_get_start_address(j), 0x1234u);
  jorb_close(j);
}

// A library: its directory's first two entries are not members, a member
// entry may mark a deleted module, and members open once.
TEST_F(IeeeRead, LibraryMembers) {
  Module a = two_sections(bytes({0xe5, 1, 0xed, 1, 0xaa}));
  a.name = "alpha";
  Module b = two_sections();
  b.name = "beta";
  const std::string ma = a.build(), mb = b.build();

  // Builds the library from the front, each offset resting on the sizes before it: 8 bytes per
  // directory entry, 9 per member entry. Changing the length of either record means changing these
  // constants too.
  auto library = [&](bool second_deleted) {
    // Header, five directory entries, three member entries, the modules.
    std::string head = "\xe0" + nm("LIBRARY") + nm("lib") + bytes({0xec, 8, 4});
    const std::size_t dir_size = 5 * 8;
    const std::size_t entries = head.size() + dir_size;
    auto entry = [](std::uint32_t deleted, std::uint32_t at) {
      std::string e = bytes({0xf1, 0xce, 9}) + num(deleted);
      if (deleted == 0) e += bytes({0x84, static_cast<int>(at >> 24), static_cast<int>((at >> 16) & 0xff),
                                    static_cast<int>((at >> 8) & 0xff), static_cast<int>(at & 0xff)});
      return e;
    };
    const std::size_t modules = entries + 3 * 9;
    std::string ents = entry(0, static_cast<std::uint32_t>(modules));
    // The second and third member entries both lead to beta, so deleting the second must leave one
    // beta, not none.
    ents += second_deleted ? entry(1, 0) : entry(0, static_cast<std::uint32_t>(modules + ma.size()));
    // A deleted entry carries no offset and is shorter than 9 bytes; the padding keeps the third
    // entry at offset 18, where the directory points.
    ents.resize(18, '\0');
    ents += entry(0, static_cast<std::uint32_t>(modules + ma.size()));
    ents.resize(27, '\0');
    std::string dir;
    for (std::uint32_t i = 0; i < 5; i++) {
      // Entries 0 and 1 hold zero; entries 2, 3 and 4 point at member entries 0, 9 and 18 bytes
      // into their table.
      std::uint32_t at = i < 2 ? 0 : static_cast<std::uint32_t>(entries + 9 * (i - 2));
      dir += bytes({0xe2, 0xd7, static_cast<int>(i), 0x84, static_cast<int>(at >> 24), static_cast<int>((at >> 16) & 0xff),
                    static_cast<int>((at >> 8) & 0xff), static_cast<int>(at & 0xff)});
    }
    return head + dir + ents + ma + mb;
  };

  for (bool deleted : {false, true}) {
    jorb *lib = memory_input(library(deleted), "lib.a");
    ASSERT_TRUE(jorb_check_format(lib, jorb_archive));
    std::vector<std::string> names;
    jorb *prev = nullptr;
    for (jorb *mem = jorb_openr_next_archived_file(lib, nullptr); mem != nullptr;
         mem = jorb_openr_next_archived_file(lib, mem)) {
      ASSERT_TRUE(jorb_check_format(mem, jorb_object));
      names.push_back(mem->filename);
      struct stat st;
      EXPECT_EQ(jorb_stat_arch_elt(mem, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      prev = mem;
    }
    // A null member can mean the end or a failure, and only the error code tells them apart.
    EXPECT_EQ(jorb_get_error(), jorb_error_no_more_archived_files);
    if (deleted)
      EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    else
      EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "beta"}));
    // The same entry gives the same handle.
    EXPECT_EQ(jorb_openr_next_archived_file(lib, nullptr), jorb_openr_next_archived_file(lib, nullptr));
    (void)prev;
    jorb_close(lib);
  }

  // A library whose directory has only the two entries that are not members.
  std::string empty = "\xe0" + nm("LIBRARY") + nm("lib") + bytes({0xec, 8, 4, 0xe2, 0xd7, 0, 0, 0xe2, 0xd7, 1, 0});
  // Such a library is still recognised as an archive, and its first request for a member reports
  // the normal end.
  jorb *lib = memory_input(empty, "empty.a");
  ASSERT_TRUE(jorb_check_format(lib, jorb_archive));
  EXPECT_EQ(jorb_openr_next_archived_file(lib, nullptr), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_no_more_archived_files);
  jorb_close(lib);
}

// Damaged records are refused or kept inside the module, never followed out
// of it: stores outside their section, indexes below the first, section
// numbers and sizes a table cannot hold, deep expressions, repeats of
// nothing.
TEST_F(IeeeRead, DamagedRecordsStayInsideTheModule) {
  struct Case {
    const char *what;
    std::string data;
    bool recognised;
  };
  // The section is 16 bytes long, so 4 bytes at 14, 17 repeats of one byte, and a four-byte field
  // at 15 all overrun it. The repeat of an empty record is the one case accepted: it stores
  // nothing, however large its count, and must finish without going round some four billion times.
  const Case cases[] = {
      {"bytes past the section", bytes({0xe5, 1, 0xe2, 0xd0, 1, 14, 0xed, 4, 1, 2, 3, 4}), false},
      {"a repeat past the section", bytes({0xe5, 1, 0xf7, 17, 0xed, 1, 0}), false},
      {"a relocation field past the section", bytes({0xe5, 1, 0xe2, 0xd0, 1, 15, 0xe4, 0xbe, 0xd2, 1, 0xbf}), false},
      {"a huge section number", bytes({0xe5, 0x84, 0x10, 0, 0, 0, 0xed, 1, 1}), false},
      {"an expression deeper than its stack",
       bytes({0xe5, 1, 0xe2, 0xd0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), false},
      {"a minus with one operand", bytes({0xe5, 1, 0xe2, 0xd0, 1, 1, 0xa6}), false},
      {"a repeat of an empty record", bytes({0xe5, 1, 0xf7, 0x84, 0xff, 0xff, 0xff, 0xff, 0xe4, 0}), true},
      {"bytes without a section", bytes({0xed, 1, 5}), false},
      {"a load running off the module", bytes({0xe5, 1, 0xed, 0x7f, 1}), false},
      {"an unknown variable", bytes({0xe5, 1, 0xe2, 0xd0, 1, 0xc5}), false},
  };
  for (const Case &c : cases) {
    // Holds the messages that refusing a module may print, separately for each case.
    CollectMessages quiet;
    Module m = two_sections(c.data);
    jorb *j = memory_input(m.build());
    EXPECT_EQ(jorb_check_format(j, jorb_object), c.recognised) << c.what;
    jorb_close(j);
  }

  // A section too large to be real for its module.
  Module big = two_sections(bytes({0xe5, 1, 0xf7, 0x84, 0x20, 0, 0, 0, 0xed, 1, 0}));
  // The section size is raised to 0x20000000 and the repeat count matches it, so the load does not
  // overrun the section. What must be refused is the claim itself, 512 MiB from a handful of
  // bytes.
  big.parts[2] += bytes({0xe2, 0xd3, 1, 0x84, 0x20, 0, 0, 0});
  jorb *j = memory_input(big.build());
  EXPECT_FALSE(jorb_check_format(j, jorb_object));
  jorb_close(j);

  // Indexes below the first public or reference index are read but not
  // put outside the table; relocations naming missing slots name nothing.
  Module low = two_sections(bytes({0xe5, 1, 0xe4, 0xbe, 0xc9, 5, 0xbf, 0xbe, 0xd8, 0x7f, 0xbf}));
  low.parts[3] = "\xe8\x05" + nm("low") + "\xe9\x03" + nm("lowref") + "\xe8\x20" + nm("ok");
  // Collecting starts before the module is opened, so the assertion message looked for below is
  // caught whether it comes from opening or from reading the symbols.
  CollectMessages collect;
  j = open_module(low.build());
  ASSERT_NE(j, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 1u);
  EXPECT_STREQ(syms[0]->name, "ok");
  EXPECT_NE(messages().find("assertion fail"), std::string::npos);
  syms.push_back(nullptr);
  std::vector<arelent *> rels = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(rels.size(), 2u);
  // Compares the pointer itself: the relocations refer to the shared absolute symbol and not to a
  // slot in syms.
  for (arelent *r : rels) EXPECT_EQ(r->sym_ptr_ptr, &jorb_abs_symbol);
  jorb_close(j);

  // A gap far larger than the records, and directory entries past W7.
  Module gap = two_sections();
  // The second index is 0xffffff, so a table with a slot for each index would need over 16 million
  // entries for two symbols. The module is still recognised; the failure shows as a negative bound
  // once the symbol table is asked for.
  gap.parts[3] = "\xe8\x20" + nm("a") + bytes({0xe8, 0x84, 0, 0xff, 0xff, 0xff}) + nm("b");
  j = memory_input(gap.build());
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_LT(jorb_get_symtab_upper_bound(j), 0);
  jorb_close(j);
}

TEST_F(IeeeRead, LongNamesPastTheFirstWindow) {
  Module m = two_sections();
  m.name = std::string(400, 'n');
  // The null file name again makes the module's name the filename, so its length shows whether all
  // 400 letters were read.
  jorb *j = open_module(m.build(), nullptr);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(std::strlen(j->filename), 400u);
  jorb_close(j);
}

}  // namespace
