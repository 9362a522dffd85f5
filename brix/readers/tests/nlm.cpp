// The NLM handler's reading, run over a stabs-in-ELF object (no object
// format of this build yields NLM files): every symbol becomes a minimal
// symbol, undefined ones with type unknown; the stabs give the partial
// tables; the main function's range is noted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brix/readers/readers.h"
#include "brix/readers/tests/stabs-fixture.h"

namespace {

using readers_test::stab_row;

class Nlm : public readers_test::ReaderTest {};

TEST_F(Nlm, SymbolsStabsAndTheMainRange) {
  // Static: the handle keeps the name past the test body.
  static tesk_testing::ScratchDir dir;
  static std::string path = readers_test::assemble_stabs(
      dir, "mod",
      {{"mod.c", 0x64, 0, 0}, {"main:F1", 0x24, 0, 0}, {"", 0x44, 5, 0}, {"", 0x24, 0, 8},
       {"", 0x64, 0, 8}},
      8, "\t.globl counter\ncounter:\t.long elsewhere\n");
  jorb *h = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(jorb_check_format(h, jorb_object));
  objfile *file = objfile_create(h, 0);
  file->section_offset_count = int(h->section_count);
  file->section_offsets = static_cast<jorb_vma *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(jorb_vma) * h->section_count));
  std::memset(file->section_offsets, 0, sizeof(jorb_vma) * h->section_count);
  objfile_init_section_indices(file);
  symfile_handler *handler = brix_test::registered_handler(jorb_target_nlm_flavour);
  handler->new_init(file);
  handler->init(file);
  brix_test::Console console;
  ASSERT_EQ(brix_test::run_caught([&] { handler->read(file, 1); }), 0) << console.err();

  msymbol *counter = msymbol_lookup_by_name("counter", nullptr, file);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->type, msym_data);
  msymbol *elsewhere = msymbol_lookup_by_name("elsewhere", nullptr, file);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(elsewhere->type, msym_unknown);
  ASSERT_NE(file->psymtabs, nullptr);
  EXPECT_STREQ(file->psymtabs->filename, "mod.c");
  EXPECT_EQ(file->main_function_start, 0u);
  EXPECT_EQ(file->main_function_end, 8u);
  handler->finish(file);
}

}  // namespace
