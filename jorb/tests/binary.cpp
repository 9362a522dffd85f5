// Raw binary: any file as one data section with its three symbols when the
// format is named, never guessed; written, sections placed by load address.
#include "format-support.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmt_test;

namespace {

// jorb_external_binary_architecture is a global that one of the tests changes. TearDown resets it
// after each test, even a failed one, so the order of the tests does not matter.
class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override { use_vectors(jorb_simple_format_vectors); }
  void TearDown() override { jorb_external_binary_architecture = jorb_arch_unknown; }
};

}  // namespace

TEST_F(BinaryTest, ReadsAnyFileWithStartEndAndSizeSymbols) {
  std::string bytes = counting_bytes(77);
  // The symbol names come from the file name given here, with the slash and the dot turned into
  // underscores.
  jorb *j = recognised(bytes, "pic/logo.bin", "binary");
  ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  ASSERT_EQ(j->section_count, 1u);
  asection *s = j->sections;
  EXPECT_STREQ(s->name, ".data");
  EXPECT_EQ(s->flags, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  EXPECT_EQ(s->vma, 0u);
  EXPECT_EQ(contents_of(j, s), bytes);
  auto syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 3u);
  // The end symbol is an offset in the section and moves with it, while the size is a plain number
  // and therefore belongs to the absolute section. Both are 77 for this input.
  struct {
    const char *name;
    jorb_vma value;
    asection *section;
  } want[] = {{"_binary_pic_logo_bin_start", 0, s},
              {"_binary_pic_logo_bin_end", 77, s},
              {"_binary_pic_logo_bin_size", 77, &jorb_abs_section}};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(syms[i]->name, want[i].name);
    EXPECT_EQ(syms[i]->value, want[i].value);
    EXPECT_EQ(syms[i]->section, want[i].section);
    EXPECT_EQ(syms[i]->flags, SYM_GLOBAL);
  }
  EXPECT_EQ(jorb_get_symcount(j), 3u);
  jorb_close(j);
}

TEST_F(BinaryTest, IsNeverGuessed) {
  EXPECT_EQ(recognised("anything"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  jorb *j = memory_input("anything", "m", "binary");
  // Even with the target named, the bytes are accepted only as an object and not as an archive.
  EXPECT_FALSE(jorb_check_format(j, jorb_archive));
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  jorb_close(j);
}

TEST_F(BinaryTest, TakesTheExternalArchitecture) {
  // This must be set before the file is recognised, as the handle takes its architecture then.
  jorb_external_binary_architecture = jorb_arch_m68k;
  jorb *j = recognised("x", "m", "binary");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(jorb_get_arch(j), jorb_arch_m68k);
  jorb_close(j);
}

TEST_F(BinaryTest, WritesSectionsAtTheirLoadAddresses) {
  ScratchDir dir;
  std::string path = dir.file("image.bin");
  jorb *j = jorb_openw(path.c_str(), "binary");
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_set_format(j, jorb_object));
  std::string a(0x100, 'a'), b(0x100, 'b');
  asection *sa = add_section(j, ".a", 0x8000, a);
  asection *sb = add_section(j, ".b", 0x9000, b);
  add_section(j, ".bss", 0xa000, "", SEC_ALLOC, 0x1000);
  // The sections are filled in the reverse of their address order, so the layout cannot depend on
  // which is written first.
  ASSERT_TRUE(fill_section(j, sb, b));
  ASSERT_TRUE(fill_section(j, sa, a));
  ASSERT_TRUE(jorb_close(j));
  std::string file = read_file(path);
  // The lowest address, 0x8000, becomes file offset 0, so .b starts at 0x9000 - 0x8000 = 0x1000
  // and ends at 0x1100. The .bss section at 0xa000 has no contents and must not lengthen the file.
  ASSERT_EQ(file.size(), 0x1100u);
  EXPECT_EQ(file.substr(0, 0x100), a);
  EXPECT_EQ(file.substr(0x1000), b);
}

TEST_F(BinaryTest, TwentyBytesRoundTrip) {
  ScratchDir dir;
  std::string path = dir.file("twenty.bin");
  jorb *j = jorb_openw(path.c_str(), "binary");
  ASSERT_TRUE(jorb_set_format(j, jorb_object));
  // As the only section it starts the file whatever its address, so no 0x1000 bytes of filler come
  // before the data.
  asection *s = add_section(j, ".data", 0x1000, counting_bytes(20));
  ASSERT_TRUE(fill_section(j, s, counting_bytes(20)));
  ASSERT_TRUE(jorb_close(j));
  j = jorb_openr(path.c_str(), "binary");
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(20));
  jorb_close(j);
}

TEST_F(BinaryTest, WarnsOfNegativeFileOffsets) {
  CollectMessages collect;
  jorb *j = memory_output(&jorb_binary_vec, "o");
  asection *s = add_section(j, ".text", 0x1000, "x");
  // This section has contents but is not loaded, so it does not lower the start of the file, which
  // stays at 0x1000. Its offset is 0x800 - 0x1000 = -0x800, printed as an unsigned long of the
  // platform's width.
  add_section(j, ".low", 0x800, "y", SEC_ALLOC | SEC_HAS_CONTENTS);
  // The message is expected from this call, before the handle is closed: offsets are worked out
  // when contents are first written, so both sections must exist by then.
  ASSERT_TRUE(fill_section(j, s, "x"));
  EXPECT_EQ(messages(),
            std::string("Warning: Writing section `.low' to huge (ie negative) file offset 0x") +
                (sizeof(unsigned long) == 8 ? "fffffffffffff800" : "fffff800") + ".\n");
  // A handle being written has no symbols of its own.
  EXPECT_EQ(symbols_of(j).size(), 0u);
  jorb_close(j);
}
