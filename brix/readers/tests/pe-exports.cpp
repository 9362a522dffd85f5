// The PE export reader on a hand-made i386 image: qualified and plain
// minimal symbols for exports in .text, none for an export elsewhere or
// for an entry pointing outside the directory, nothing for an empty
// directory or another architecture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/readers/readers.h"
#include "brix/readers/tests/fixture.h"

namespace {

struct image {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(0x800, 0);
  void put16(std::size_t at, unsigned v) {
    bytes[at] = v & 0xff;
    bytes[at + 1] = (v >> 8) & 0xff;
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
  }
  void text(std::size_t at, const char *s) { std::memcpy(&bytes[at], s, std::strlen(s) + 1); }
};

// .text at RVA 0x1000, .edata at RVA 0x2000 (file 0x600) holding the
// directory of util.dll with exports start (in .text) and table (at RVA
// 0x3000, in no section of interest).
image pe_image(std::uint32_t export_size = 0x100) {
  image m;
  m.put32(0x3c, 0x80);
  const std::size_t pe = 0x80, opt = pe + 24;
  m.put16(pe + 4, 0x14c);
  m.put16(pe + 6, 2);
  m.put16(pe + 20, 0xe0);
  m.put32(opt + 92, 16);
  m.put32(opt + 96, 0x2000);
  m.put32(opt + 100, export_size);
  const std::size_t sections = opt + 0xe0;
  m.text(sections, ".text");
  m.put32(sections + 8, 0x100);
  m.put32(sections + 12, 0x1000);
  m.put32(sections + 16, 0x200);
  m.put32(sections + 20, 0x400);
  m.text(sections + 40, ".edata");
  m.put32(sections + 48, 0x100);
  m.put32(sections + 52, 0x2000);
  m.put32(sections + 56, 0x200);
  m.put32(sections + 60, 0x600);
  const std::size_t dir = 0x600;
  m.put32(dir + 12, 0x2040);
  m.put32(dir + 16, 1);
  m.put32(dir + 24, 3);
  m.put32(dir + 28, 0x2060);
  m.put32(dir + 32, 0x2070);
  m.put32(dir + 36, 0x2080);
  m.text(dir + 0x40, "util.dll");
  m.put32(dir + 0x60, 0x1010);
  m.put32(dir + 0x64, 0x3000);
  m.put32(dir + 0x70, 0x2090);
  m.put32(dir + 0x74, 0x2098);
  m.put32(dir + 0x78, 0x7fff0000);  // a name outside the directory
  m.put16(dir + 0x80, 0);
  m.put16(dir + 0x82, 1);
  m.put16(dir + 0x84, 0);
  m.text(dir + 0x90, "start");
  m.text(dir + 0x98, "table");
  return m;
}

class PeExports : public readers_test::ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;
  jorb_target renamed{};
  // The reader only asks the handle for its target's name and its bytes,
  // so a raw handle renamed to the PE target stands for a PE image.
  std::string path = dir.file("util.dll");  // the handles keep its name
  objfile *open(const image &m, const char *target_name) {
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(m.bytes.data(), 1, m.bytes.size(), f);
    std::fclose(f);
    jorb *h = jorb_openr(path.c_str(), "binary");
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(jorb_check_format(h, jorb_object));
    renamed = *h->xvec;
    renamed.name = target_name;
    h->xvec = &renamed;
    objfile *file = objfile_create(h, 0);
    file->section_offset_count = int(h->section_count);
    file->section_offsets = static_cast<jorb_vma *>(libtesk::obstack_alloc(
        &file->psymbol_obstack, sizeof(jorb_vma) * (h->section_count + 1)));
    std::memset(file->section_offsets, 0, sizeof(jorb_vma) * (h->section_count + 1));
    objfile_init_section_indices(file);
    file->sect_index_text = 0;
    return file;
  }
  std::string read(objfile *file) {
    brix_test::Console console;
    msymbol_reader_begin();
    coffread_read_pe_exports(file);
    msymbol_install(file);
    return console.out();
  }
};

TEST_F(PeExports, QualifiedAndPlainNamesOfExportsInText) {
  objfile *file = open(pe_image(), "pei-i386");
  std::string out = read(file);
  EXPECT_NE(out.find("Minimal symbols from util.dll..."), std::string::npos) << out;
  msymbol *qualified = msymbol_lookup_by_name("util!start", nullptr, file);
  msymbol *plain = msymbol_lookup_by_name("start", nullptr, file);
  ASSERT_NE(qualified, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->type, msym_text);
  EXPECT_EQ(plain->ginfo.value.address, qualified->ginfo.value.address);
  EXPECT_EQ(msymbol_lookup_by_name("table", nullptr, file), nullptr);
  EXPECT_EQ(file->msymbol_count, 2);
}

TEST_F(PeExports, EmptyDirectoryAndOtherTargetsRecordNothing) {
  objfile *empty = open(pe_image(0), "pei-i386");
  EXPECT_EQ(read(empty), "");
  EXPECT_EQ(empty->msymbol_count, 0);
  objfile_destroy(empty);
  objfile *arm = open(pe_image(), "pei-arm-little");
  EXPECT_EQ(read(arm), "");
  EXPECT_EQ(arm->msymbol_count, 0);
}

}  // namespace
