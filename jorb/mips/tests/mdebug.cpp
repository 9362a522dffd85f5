// Reading the ".mdebug" tables of an object through its swap table: every
// table at the offset its header gives, and clean failures for counts and
// offsets that do not fit the file.
#include "jorb/mips/tests/support.h"

namespace {

using namespace mips_test;

// Builds a small set of ECOFF tables in memory, wraps them as the .mdebug section of an ELF file,
// and reads them back through the library. Image lays out the tables and keeps an editable copy of
// their header, object_with turns the bytes into a file, and the tests open that file and call the
// reader. Table offsets count from the start of the file, so the position given to Image must be
// the one the section gets. One test checks what is read in both byte orders; the other spoils the
// header and expects the read to fail.
class Mdebug : public ::testing::Test {
 protected:
  void SetUp() override { use_mips_vectors(); }
  ScratchDir dir_;
};

// An ECOFF image for a 32-bit object whose .mdebug starts at `base` in the
// file: the header, then the tables in the usual order.
struct Image {
  Bytes bytes;
  // Kept in host form after construction, so a test can change a count or an offset and call
  // write_header again without rebuilding the tables.
  HDRR h{};
  jorb fake{};
  const ecoff_debug_swap *swap = &mips_elf32_ecoff_debug_swap;

  explicit Image(bool big, jorb_vma base) {
    fake.xvec = big ? &jorb_elf32_bigmips_vec : &jorb_elf32_littlemips_vec;
    // The header's room comes first in the image, but its values are complete only after the last
    // place call, so it stays zero until write_header.
    bytes.assign(swap->external_hdr_size, 0);
    // Room for a table; returns where it starts in `bytes`, which may move.
    auto place = [&](std::size_t size, jorb_vma *offset) {
      while (bytes.size() % 4) bytes.push_back(0);
      *offset = base + bytes.size();
      // The offset is taken after the padding and before the growth. With base 52 and a 96-byte
      // header, the line table starts at index 96, file offset 148, and its 4 bytes put the
      // procedure table at offset 152.
      bytes.resize(bytes.size() + size, 0);
      return bytes.size() - size;
    };
    std::size_t at;
    h.magic = swap->sym_magic;
    h.vstamp = ECOFF_VERSION_STAMP;
    // Two line entries. 0x03 stands alone: delta 0 in the high nibble, and 3 + 1 = 4 instructions
    // in the low one. In 0x83 the high nibble 8 is the escape for a delta in the next two bytes,
    // high byte first: 0xfff0, which is -16.
    jorb_byte lines[] = {0x03, 0x83, 0xff, 0xf0};
    h.cbLine = sizeof lines;
    at = place(sizeof lines, &h.cbLineOffset);
    std::memcpy(bytes.data() + at, lines, sizeof lines);
    h.ipdMax = 1;
    PDR p{};
    p.adr = 0x400000;
    p.isym = 1;
    p.lnLow = 3;
    p.lnHigh = 9;
    at = place(swap->external_pdr_size, &h.cbPdOffset);
    swap->swap_pdr_out(&fake, &p, bytes.data() + at);
    h.isymMax = 2;
    at = place(2 * swap->external_sym_size, &h.cbSymOffset);
    SYMR s{};
    s.iss = 1;
    s.st = stFile;
    s.sc = scText;
    swap->swap_sym_out(&fake, &s, bytes.data() + at);
    s.iss = 3;
    s.st = stProc;
    s.value = 0x400000;
    swap->swap_sym_out(&fake, &s, bytes.data() + at + swap->external_sym_size);
    h.iauxMax = 1;
    place(4, &h.cbAuxOffset);
    const char ss[] = "\0a.c\0f\0";
    // sizeof includes the literal's own final zero, so the count is 8, with "a.c" at index 1 after
    // the empty string.
    h.issMax = sizeof ss;
    at = place(sizeof ss, &h.cbSsOffset);
    std::memcpy(bytes.data() + at, ss, sizeof ss);
    const char ssext[] = "f\0";
    h.issExtMax = sizeof ssext;
    at = place(sizeof ssext, &h.cbSsExtOffset);
    std::memcpy(bytes.data() + at, ssext, sizeof ssext);
    h.ifdMax = 1;
    FDR f{};
    f.adr = 0x400000;
    f.rss = 1;
    f.csym = 2;
    f.cpd = 1;
    f.cbLine = sizeof lines;
    at = place(swap->external_fdr_size, &h.cbFdOffset);
    swap->swap_fdr_out(&fake, &f, bytes.data() + at);
    h.crfd = 1;
    place(swap->external_rfd_size, &h.cbRfdOffset);
    h.iextMax = 1;
    EXTR e{};
    e.ifd = 0;
    e.asym.iss = 0;
    e.asym.st = stProc;
    e.asym.sc = scText;
    e.asym.value = 0x400000;
    at = place(swap->external_ext_size, &h.cbExtOffset);
    swap->swap_ext_out(&fake, &e, bytes.data() + at);
    write_header();
  }
  void write_header() { swap->swap_hdr_out(&fake, &h, bytes.data()); }
};

constexpr jorb_vma base = 52;  // the first section of a file without program headers

std::string object_with(const ScratchDir &dir, const std::string &name, bool big, const Bytes &mdebug) {
  ElfFile f;
  f.cls = 32;
  f.big = big;
  f.machine = EM_MIPS;
  f.flags = 0x1000;
  Sec s{".mdebug", SHT_MIPS_DEBUG};
  s.data = mdebug;
  s.align = 4;
  f.add(s);
  Bytes b = f.bytes();
  // The offsets are read after bytes() has laid out the file. If the section landed elsewhere, the
  // table offsets in the image would point at the wrong bytes.
  EXPECT_EQ(f.offsets[1], base);
  return write_file(dir, name, b);
}

TEST_F(Mdebug, TablesAreReadWhereTheHeaderSays) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    Image img(big, base);
    jorb *a = open_as(object_with(dir_, big ? "b.o" : "l.o", big, img.bytes));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *md = jorb_get_section_by_name(a, ".mdebug");
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->flags & SEC_DEBUGGING);
    const ecoff_debug_swap *swap = get_elf_backend_data(a)->elf_backend_ecoff_debug_swap;
    ASSERT_EQ(swap, &mips_elf32_ecoff_debug_swap);
    ecoff_debug_info d;
    ASSERT_TRUE(swap->read_debug_info(a, md, &d));
    EXPECT_EQ(d.symbolic_header.magic, 0x7009);
    EXPECT_EQ(d.symbolic_header.ifdMax, 1);
    ASSERT_NE(d.line, nullptr);
    EXPECT_EQ(d.line[1], 0x83);
    ecoff_line_entry le;
    // Decoding starts at the second entry and must use up all three remaining bytes: the escape
    // byte and its 16-bit delta.
    EXPECT_EQ(ecoff_decode_line_entry(d.line + 1, 3, &le), 3u);
    EXPECT_EQ(le.delta, -16);
    // The header's counts for these two tables were left at zero, and an empty table is reported
    // as a null pointer.
    EXPECT_EQ(d.external_dnr, nullptr);
    EXPECT_EQ(d.external_opt, nullptr);
    ASSERT_NE(d.ss, nullptr);
    EXPECT_STREQ(d.ss + 1, "a.c");
    EXPECT_STREQ(d.ssext, "f");
    FDR f;
    swap->swap_fdr_in(a, d.external_fdr, &f);
    EXPECT_EQ(f.csym, 2);
    EXPECT_EQ(f.cpd, 1);
    SYMR s;
    swap->swap_sym_in(a, static_cast<jorb_byte *>(d.external_sym) + swap->external_sym_size, &s);
    EXPECT_EQ(s.st, stProc);
    EXPECT_EQ(s.value, 0x400000u);
    EXTR e;
    swap->swap_ext_in(a, d.external_ext, &e);
    EXPECT_EQ(e.ifd, 0);
    PDR p;
    swap->swap_pdr_in(a, d.external_pdr, &p);
    EXPECT_EQ(p.lnHigh, 9);
    // The reader leaves file descriptors in their external form; a caller that needs FDR records
    // swaps them in, as done above for the first one.
    EXPECT_EQ(d.fdr, nullptr);
    EXPECT_EQ(d.adjust, nullptr);
  }
}

TEST_F(Mdebug, CountsAndOffsetsThatDoNotFitFail) {
  // Each edit spoils one field of a good header. Some values would look harmless in 32-bit
  // arithmetic: 0x10000000 externals of 16 bytes make 0x100000000, which truncates to 0, and
  // 0xfffffff0 line bytes from offset 148 would end at 0x84.
  struct Case {
    const char *what;
    void (*edit)(HDRR &);
  } cases[] = {
      {"externals past the file", [](HDRR &h) { h.iextMax = 0x10000000; }},
      {"negative count", [](HDRR &h) { h.isymMax = -2; }},
      {"offset past the file", [](HDRR &h) { h.cbSsOffset = 0x7fff0000; }},
      {"offset that wraps", [](HDRR &h) { h.cbFdOffset = static_cast<jorb_vma>(-8); }},
      {"huge line table", [](HDRR &h) { h.cbLine = 0xfffffff0; }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Image img(false, base);
    c.edit(img.h);
    img.write_header();
    // Opening must still succeed, because the bad values are inside the section's contents and the
    // ELF structure around them is intact.
    jorb *a = open_as(object_with(dir_, "bad" + std::to_string(n++) + ".o", false, img.bytes));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *md = jorb_get_section_by_name(a, ".mdebug");
    ecoff_debug_info d;
    EXPECT_FALSE(_jorb_mips_elf_read_ecoff_info(a, md, &d));
    // A failed read must not leave pointers to tables behind, even where, as with the line table
    // in most cases, the table's own fields were good.
    EXPECT_EQ(d.line, nullptr);
    EXPECT_EQ(d.external_ext, nullptr);
  }
  // A section too short for the header.
  jorb *a = open_as(object_with(dir_, "short.o", false, Bytes(40, 0)));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  ecoff_debug_info d;
  // The section holds 40 bytes and the external header needs 96, so the read has to fail before
  // any count can be used.
  EXPECT_FALSE(_jorb_mips_elf_read_ecoff_info(a, jorb_get_section_by_name(a, ".mdebug"), &d));
}

}  // namespace
