// Relocated section contents for readers of debugging data: contents
// without relocations as stored, references between debugging sections as
// offsets whatever an earlier link set, output sections put back after the
// call, reports that never fail it, and reads that fail reported as such.
#include "debug-fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace debug_test;

class JorbSimpleReloc : public ::testing::Test {
 protected:
  void SetUp() override { use_debug_vectors(); }
  void TearDown() override {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    relocations().clear();
  }
  void open(const std::vector<jorb_test::Section> &sections, const std::vector<jorb_test::Symbol> &symbols = {}) {
    ajorb_ = open_image(jorb_test::build_image(false, sections, symbols), "simple.o");
    ASSERT_NE(ajorb_, nullptr);
  }
  asection *sec(const char *name) { return jorb_get_section_by_name(ajorb_, name); }
  jorb *ajorb_ = nullptr;
};

TEST_F(JorbSimpleReloc, WithoutRelocationsTheContentsAreAsStored) {
  Bytes data{1, 2, 3, 4, 5, 6, 7};
  open({debug_section(".debug_abbrev", data)});
  jorb_byte buffer[7] = {};
  EXPECT_EQ(jorb_simple_get_relocated_section_contents(ajorb_, sec(".debug_abbrev"), buffer, nullptr), buffer);
  EXPECT_EQ(Bytes(buffer, buffer + 7), data);
  jorb_byte *fresh = jorb_simple_get_relocated_section_contents(ajorb_, sec(".debug_abbrev"), nullptr, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Bytes(fresh, fresh + 7), data);
  std::free(fresh);
}

// A reference to ".debug_str" comes out as an offset in it even when an
// earlier link placed that section somewhere; afterwards every section is
// back where that link put it.
TEST_F(JorbSimpleReloc, ReferencesBetweenDebuggingSectionsAreOffsets) {
  Out info{false, {}};
  info.u32(0x11111111).u32(5).u32(0x22222222).u32(0);
  std::vector<jorb_test::Section> sections = {debug_section(".debug_info", info.b),
                                              debug_section(".debug_str", Bytes(32, 'x')),
                                              code_section(".text", 0x4000, 16)};
  sections[0].flags |= SEC_RELOC;
  std::vector<jorb_test::Symbol> symbols = {{".debug_str", 0, 1, SYM_SECTION_SYM | SYM_LOCAL},
                                            {"undefined_one", 0, jorb_test::SEC_UNDEF, SYM_GLOBAL},
                                            {"code", 8, 2, SYM_GLOBAL}};
  relocations()[{"simple.o", ".debug_info"}] = {
      {4, 0, &howto_32_rel, 0}, {8, 1, &howto_32_rela, 3}, {12, 2, &howto_32_rela, 1}};
  open(sections, symbols);

  asection *earlier = jorb_make_section(ajorb_, ".earlier");
  earlier->vma = 0x9000;
  for (asection *s = ajorb_->sections; s != nullptr; s = s->next) {
    s->output_section = earlier;
    s->output_offset = 0x100;
  }
  jorb_byte *contents = jorb_simple_get_relocated_section_contents(ajorb_, sec(".debug_info"), nullptr, nullptr);
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(jorb_getl32(contents + 4), 5u);
  // An undefined symbol is reported to callbacks that accept it.
  EXPECT_EQ(jorb_getl32(contents + 8), 3u);
  EXPECT_EQ(jorb_getl32(contents + 12), 0x4009u);
  std::free(contents);
  for (asection *s = ajorb_->sections; s != nullptr; s = s->next) {
    if (s == earlier) continue;
    EXPECT_EQ(s->output_section, earlier) << s->name;
    EXPECT_EQ(s->output_offset, 0x100u) << s->name;
  }
  EXPECT_EQ(sec(".debug_info")->reloc_done, 0u);
}

// A read that fails gives no contents: the caller never parses whatever a
// buffer held.
TEST_F(JorbSimpleReloc, FailedReadsGiveNoContents) {
  for (flagword extra : {flagword{0}, SEC_RELOC}) {
    SCOPED_TRACE(extra);
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    std::vector<jorb_test::Section> sections = {debug_section(".debug_line", Bytes(16, 7))};
    sections[0].flags |= extra;
    open(sections);
    asection *s = sec(".debug_line");
    s->filepos = 0x7fff0000;
    EXPECT_EQ(jorb_simple_get_relocated_section_contents(ajorb_, s, nullptr, nullptr), nullptr);
    jorb_byte buffer[16] = {};
    EXPECT_EQ(jorb_simple_get_relocated_section_contents(ajorb_, s, buffer, nullptr), nullptr);
    // A size the file cannot hold is refused before anything is allocated.
    s->_raw_size = s->_cooked_size = 0x7fffffff;
    EXPECT_EQ(jorb_simple_get_relocated_section_contents(ajorb_, s, nullptr, nullptr), nullptr);
    EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  }
}

}  // namespace
