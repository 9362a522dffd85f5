// Minimal symbols: recording, installing, hashing and lookups by name and
// by address.
#include <gtest/gtest.h>

#include "brix/cleanups.h"
#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::SymtabTest;

class Minsyms : public SymtabTest {
 protected:
  // Each pair is a section's run address and load address. They are equal here, so no section
  // looks like an overlay.
  objfile *text_at_1000() {
    return make_objfile({{".text", {0x1000, 0x1000}}, {".data", {0x2000, 0x2000}},
                         {".bss", {0x3000, 0x3000}}});
  }
};

TEST_F(Minsyms, CompilerMarkersOfLocalTextAreSkipped) {
  objfile *file = text_at_1000();
  // Symbols are collected between this call and msymbol_install, which moves them into the
  // objfile; the tests here repeat the pair for every objfile they fill.
  msymbol_reader_begin();
  EXPECT_EQ(msymbol_record("drux_compiled.", 0x1000, msym_file_text, file), nullptr);
  EXPECT_EQ(msymbol_record("__zunt_compiled_c", 0x1000, msym_file_text, file), nullptr);
  // The same marker name is kept when its type is global text, so the name alone does not cause
  // the skip. That leaves one symbol of the three recorded.
  EXPECT_NE(msymbol_record("drux_compiled.", 0x1000, msym_text, file), nullptr);
  msymbol_install(file);
  EXPECT_EQ(file->msymbol_count, 1);
}

TEST_F(Minsyms, BunchesDuplicatesAndOrder) {
  objfile *file = text_at_1000();
  msymbol_reader_begin();
  // The 128 names share 16 addresses, eight names on each. Sharing an address is not enough to
  // collapse, so all of them survive.
  for (int i = 0; i < 128; i++) {
    std::string name = "s" + std::to_string(i);
    msymbol_record(name.c_str(), 0x1000 + jorb_vma(i % 16), msym_text, file);
  }
  // The same name at the same address collapses; the survivor keeps the
  // known type.
  msymbol_record_full("dup", 0x2000, msym_data, nullptr, file->sect_index_data, nullptr, file);
  msymbol_record_full("dup", 0x2000, msym_unknown, nullptr, file->sect_index_data, nullptr, file);
  msymbol_install(file);
  // 128 numbered symbols and one "dup" remain of 130 recorded.
  EXPECT_EQ(file->msymbol_count, 129);
  // The array ends in an entry with a null name, one past the count.
  EXPECT_EQ(file->msymbols[129].ginfo.name, nullptr);
  // Equal neighbours are allowed, since several symbols share each address.
  for (int i = 1; i < file->msymbol_count; i++)
    EXPECT_LE(file->msymbols[i - 1].ginfo.value.address, file->msymbols[i].ginfo.value.address);
  msymbol *dup = msymbol_lookup_by_name("dup", nullptr, nullptr);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->type, msym_data);
  // The statistic counts symbols as recorded, before duplicates are removed.
  EXPECT_EQ(file->stat_minimal_syms, 130);
}

TEST_F(Minsyms, NameLookupPreferences) {
  objfile *first = text_at_1000();
  objfile *second = text_at_1000();
  // Each name has a weaker kind in the first objfile and a stronger one in the second, so a lookup
  // that stopped at the first match would fail.
  msymbol_reader_begin();
  msymbol_record("shared", 0x1004, msym_file_text, first);
  msymbol_record("tramp", 0x1008, msym_trampoline, first);
  msymbol_install(first);
  msymbol_reader_begin();
  msymbol_record("shared", 0x100c, msym_text, second);
  msymbol_record("tramp", 0x1010, msym_file_text, second);
  msymbol_install(second);
  // Global text wins over file-local text, and file-local text over a trampoline.
  EXPECT_EQ(msymbol_lookup_by_name("shared", nullptr, nullptr)->type, msym_text);
  EXPECT_EQ(msymbol_lookup_by_name("tramp", nullptr, nullptr)->type, msym_file_text);
  // Limiting the search to one objfile leaves only its file-local symbol, which is then good
  // enough.
  EXPECT_EQ(msymbol_lookup_by_name("shared", nullptr, first)->type, msym_file_text);
  EXPECT_EQ(msymbol_lookup_text("shared", nullptr, nullptr)->type, msym_text);
  // The trampoline lookup takes only that kind, so it finds 0x1008 and not the text symbol at
  // 0x1010.
  EXPECT_EQ(msymbol_lookup_trampoline("tramp", nullptr, nullptr)->ginfo.value.address, 0x1008u);
  EXPECT_EQ(msymbol_lookup_by_name("absent", nullptr, nullptr), nullptr);
}

TEST_F(Minsyms, DemangledNamesAreFoundIgnoringSpaces) {
  objfile *file = text_at_1000();
  msymbol_reader_begin();
  msymbol_record("_Z3addii", 0x1000, msym_text, file);
  msymbol_install(file);
  // The stored demangled name has one space after the comma and the query has two, so a plain
  // string comparison would miss it. Recording the mangled name is also what set the demangled
  // name and the language.
  msymbol *m = msymbol_lookup_by_name("add(int,  int)", nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->ginfo.name, "_Z3addii");
  EXPECT_STREQ(m->ginfo.demangled_name, "add(int, int)");
  EXPECT_EQ(m->ginfo.language, language_cxx);
}

TEST_F(Minsyms, ByAddress) {
  objfile *file = text_at_1000();
  msymbol_reader_begin();
  msymbol_record("start", 0x1000, msym_text, file);
  msymbol_record("b_second", 0x1008, msym_text, file);
  msymbol_record("a_first", 0x1008, msym_text, file);
  msymbol_record("last", 0x1010, msym_text, file);
  // Section index -1 marks a symbol that belongs to no section. Its name sorts after "last" at the
  // same address, so it would win there if it were not passed over.
  msymbol_record_full("zz_absolute", 0x1010, msym_abs, nullptr, -1, nullptr, file);
  msymbol_install(file);
  EXPECT_STREQ(msymbol_at_pc(0x1000)->ginfo.name, "start");
  // An address between symbols belongs to the nearest one at or below it: 0x1007 is still in
  // "start", as the next symbol begins at 0x1008.
  EXPECT_STREQ(msymbol_at_pc(0x1007)->ginfo.name, "start");
  // Several at one address: the greatest name.
  EXPECT_STREQ(msymbol_at_pc(0x100c)->ginfo.name, "b_second");
  // The absolute symbol is passed over, even as the last of the array.
  EXPECT_STREQ(msymbol_at_pc(0x1014)->ginfo.name, "last");
  // An address no section holds has no symbol, even with symbols below it.
  EXPECT_EQ(msymbol_at_pc(0x1800), nullptr);
  // Below the first symbol there is nothing to fall back on.
  EXPECT_EQ(msymbol_at_pc(0x0fff), nullptr);
}

TEST_F(Minsyms, TrampolineTargets) {
  objfile *file = text_at_1000();
  msymbol_reader_begin();
  msymbol_record("puts", 0x1000, msym_trampoline, file);
  msymbol_record("puts", 0x1010, msym_text, file);
  msymbol_install(file);
  EXPECT_NE(msymbol_trampoline_at_pc(0x1002), nullptr);
  // The address lies in the trampoline "puts" at 0x1000, and the target is the text symbol of the
  // same name at 0x1010. An address in an ordinary function gives 0.
  EXPECT_EQ(trampoline_target(0x1002), 0x1010u);
  EXPECT_EQ(trampoline_target(0x1012), 0u);
}

TEST_F(Minsyms, DiscardCleanupDropsWhatWasCollected) {
  objfile *file = text_at_1000();
  msymbol_reader_begin();
  // The returned mark is the point to unwind to. Running the cleanups back to it discards "gone",
  // so the new round below installs nothing.
  cleanup_entry *mark = msymbol_discard_cleanup();
  msymbol_record("gone", 0x1000, msym_text, file);
  run_cleanups_to(mark);
  msymbol_reader_begin();
  msymbol_install(file);
  EXPECT_EQ(file->msymbol_count, 0);
}

TEST_F(Minsyms, TextNeedsTheTextIndex) {
  brix_test::Console console;
  // An objfile made without a file has no sections and so no text index. Recording a text symbol
  // in it has to raise an error, seen as a nonzero result of run_caught.
  objfile *file = objfile_create(nullptr, 0);
  msymbol_reader_begin();
  EXPECT_NE(brix_test::run_caught([&] { msymbol_record("f", 0, msym_text, file); }), 0);
  EXPECT_NE(console.err().find("sect_index_text not initialized"), std::string::npos);
}

}  // namespace
