// S-records and symbol S-records: the exact text written, record types
// raised by the addresses, reading back, and files that are bad in every
// way the reader must notice (checksums included).
#include "format-support.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <string>

using namespace fmt_test;

namespace {

// Chunk, the number of data bytes per record, and S3Forced are globals that the writer obeys. They
// are reset both before and after each test, so a test may change them freely, even if a failed
// assertion ends it early.
class SrecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_vectors(jorb_simple_format_vectors);
    Chunk = 16;
    S3Forced = false;
  }
  void TearDown() override {
    Chunk = 16;
    S3Forced = false;
  }
};

// The file name given here ends up in the S0 header, where 612E73726563 spells "a.srec". A caller
// that passes reader gets the handle for reading the text back and must close it.
std::string write_one(const jorb_target *vec, jorb_vma lma, const std::string &data, jorb **reader = nullptr,
                      jorb_vma start = 0) {
  return fmt_test::write_one(vec, "a.srec", lma, data, start, reader);
}

}  // namespace

TEST_F(SrecTest, TwentyBytesAtOx1000IsHeaderTwoS1RecordsAndS9) {
  jorb *j = nullptr;
  // The count byte covers address, data and checksum: 0x13 is 2 + 16 + 1, and the last four bytes
  // give 0x07. The checksum is the complement of the low byte of the sum: in the second record the
  // bytes add up to 0x6D, which gives 0x92.
  std::string text = write_one(&jorb_srec_vec, 0x1000, counting_bytes(20), &j);
  EXPECT_EQ(text,
            "S0090000612E73726563BA\r\n"
            "S1131000000102030405060708090A0B0C0D0E0F64\r\n"
            "S10710101011121392\r\n"
            "S9030000FC\r\n");
  // Read back: one section at the same address with the same bytes.
  ASSERT_EQ(j->format, jorb_object);
  EXPECT_EQ(j->xvec, &jorb_srec_vec);
  ASSERT_EQ(j->section_count, 1u);
  EXPECT_STREQ(j->sections->name, ".sec1");
  EXPECT_EQ(j->sections->vma, 0x1000u);
  EXPECT_EQ(j->sections->lma, 0x1000u);
  EXPECT_EQ(j->sections->flags, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(20));
  jorb_close(j);
}

TEST_F(SrecTest, TwentyBytesAsS2AndS3Records) {
  // 0x123450 does not fit in two address bytes, so the records are S2 with three, and the count
  // for 16 data bytes grows to 0x14. The terminator changes to S8 to match.
  EXPECT_EQ(write_one(&jorb_srec_vec, 0x123450, counting_bytes(20)),
            "S0090000612E73726563BA\r\n"
            "S214123450000102030405060708090A0B0C0D0E0FDD\r\n"
            "S208123460101112130B\r\n"
            "S804000000FB\r\n");
  // Forces four address bytes although 0x1000 fits in two; the terminator becomes S7.
  S3Forced = true;
  jorb *j = nullptr;
  EXPECT_EQ(write_one(&jorb_srec_vec, 0x1000, counting_bytes(20), &j),
            "S0090000612E73726563BA\r\n"
            "S31500001000000102030405060708090A0B0C0D0E0F62\r\n"
            "S309000010101011121390\r\n"
            "S70500000000FA\r\n");
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(20));
  jorb_close(j);
}

TEST_F(SrecTest, AddressesRaiseTheRecordTypeForTheWholeFile) {
  // The last byte's address decides, not the start of a block: 0xfff0 with 16 bytes still fits S1,
  // and one byte more needs S2. The type then holds for all data records, so the one at 0xfff0
  // becomes S2 as well.
  struct Case {
    jorb_vma lma;
    std::size_t size;
    bool s3forced;
    char data_type, end_type;
  } cases[] = {
      {0xfff0, 16, false, '1', '9'},        // ends at 0xffff
      {0xfff0, 17, false, '2', '8'},        // ends at 0x10000
      {0xfffff0, 16, false, '2', '8'},      // ends at 0xffffff
      {0xfffff0, 17, false, '3', '7'},      // ends above
      {0x10, 4, true, '3', '7'},
  };
  for (const Case &c : cases) {
    S3Forced = c.s3forced;
    jorb *j = nullptr;
    std::string text = write_one(&jorb_srec_vec, c.lma, counting_bytes(c.size), &j, 0x1234);
    SCOPED_TRACE(text);
    // Skips the S0 header, whose type does not vary. The terminator is found from the end, and the
    // loop checks the digit after the S on each line between the two.
    std::size_t first = text.find("\r\n") + 2;
    std::size_t last = text.rfind("\r\nS") + 2;
    for (std::size_t at = first; at < last; at = text.find("\r\n", at) + 2) EXPECT_EQ(text[at + 1], c.data_type);
    EXPECT_EQ(text[last + 1], c.end_type);
    // The start address travels in the terminator record.
    EXPECT_EQ(j->start_address, 0x1234u);
    ASSERT_EQ(j->section_count, 1u);
    EXPECT_EQ(j->sections->vma, c.lma);
    EXPECT_EQ(contents_of(j, j->sections), counting_bytes(c.size));
    jorb_close(j);
  }
}

TEST_F(SrecTest, ChunkIsKeptWithinTheCountByte) {
  S3Forced = true;
  // The count byte can hold at most 255. Four address bytes and a checksum leave room for 250 data
  // bytes, so 300 has to be cut down.
  Chunk = 300;
  std::string text = write_one(&jorb_srec_vec, 0, counting_bytes(600));
  // Records of 250, 250 and 100 data bytes: counts 0xFF, 0xFF, 0x69.
  EXPECT_EQ(text.substr(text.find("\r\n") + 2, 4), "S3FF");
  // The second record starts at 250, which is 0xFA, and the third at 500, which is 0x1F4.
  EXPECT_NE(text.find("\r\nS3FF000000FA"), std::string::npos);
  EXPECT_NE(text.find("\r\nS369000001F4"), std::string::npos);
  // The writer stores the lowered value back into the global, so it lasts beyond this one file.
  EXPECT_EQ(Chunk, 250u);

  S3Forced = false;
  Chunk = 0;  // would never end; one byte per record instead
  text = write_one(&jorb_srec_vec, 0, counting_bytes(2));
  EXPECT_NE(text.find("S1040000"), std::string::npos);
  EXPECT_NE(text.find("S1040001"), std::string::npos);
}

TEST_F(SrecTest, BlocksAreWrittenInAddressOrder) {
  jorb *j = memory_output(&jorb_srec_vec, "o");
  // Made and filled with the higher address first, so neither order can produce the sorted output
  // by luck.
  asection *hi = add_section(j, ".hi", 0x20, "HI");
  asection *lo = add_section(j, ".lo", 0x10, "LO");
  // Contents of a section that is not loaded are not written.
  asection *note = add_section(j, ".note", 0x30, "NOTE", SEC_HAS_CONTENTS);
  ASSERT_TRUE(fill_section(j, hi, "HI"));
  ASSERT_TRUE(fill_section(j, note, "NOTE"));
  ASSERT_TRUE(fill_section(j, lo, "LO"));
  // Ends the writing and turns the handle into a reader of its own output. The sections counted
  // below are therefore the ones read back, without ".note".
  ASSERT_TRUE(jorb_make_readable(j));
  std::string text = memory_bytes(j);
  // 4C4F is "LO"; the last 4F is the checksum, which happens to equal the letter O.
  EXPECT_NE(text.find("S10500104C4F4F"), std::string::npos);
  EXPECT_LT(text.find("S10500104C4F"), text.find("S1050020484949"));
  ASSERT_EQ(j->section_count, 2u);
  EXPECT_EQ(j->sections->vma, 0x10u);
  jorb_close(j);
}

TEST_F(SrecTest, SymbolSrecordsRoundTrip) {
  jorb *j = memory_output(&jorb_symbolsrec_vec, "prog");
  asection *s = add_section(j, ".text", 0x400, "code");
  ASSERT_TRUE(fill_section(j, s, "code"));
  s->output_section = s;
  asymbol *syms[4];
  const char *names[] = {"main", ".Llocal", "helper"};
  // Values are relative to the section, which starts at 0x400, so "helper" with value 2 is written
  // as $402.
  jorb_vma values[] = {0, 1, 2};
  for (int i = 0; i < 3; i++) {
    syms[i] = jorb_make_empty_symbol(j);
    syms[i]->name = names[i];
    syms[i]->value = values[i];
    syms[i]->section = s;
    // The middle symbol is local and does not appear in the text, so two of the three come back.
    syms[i]->flags = i == 1 ? SYM_LOCAL : SYM_GLOBAL;
  }
  // The table ends with a null that the count of 3 leaves out.
  syms[3] = nullptr;
  ASSERT_TRUE(jorb_set_symtab(j, syms, 3));
  ASSERT_TRUE(jorb_make_readable(j));
  std::string text = memory_bytes(j);
  EXPECT_EQ(text.substr(0, text.find("S0")), "$$ prog\r\n  main $400\r\n  helper $402\r\n$$ \r\n");

  EXPECT_EQ(j->xvec, &jorb_symbolsrec_vec);
  EXPECT_TRUE(j->flags & HAS_SYMS);
  auto read = symbols_of(j);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_STREQ(read[0]->name, "main");
  EXPECT_EQ(read[0]->value, 0x400u);
  // The text holds just a name and an address, so symbols come back as absolute ones with the full
  // address as value, and no longer belong to ".text".
  EXPECT_EQ(read[0]->section, &jorb_abs_section);
  EXPECT_EQ(read[0]->flags, SYM_GLOBAL);
  EXPECT_STREQ(read[1]->name, "helper");
  EXPECT_EQ(jorb_decode_symclass(read[1]), 'A');
  EXPECT_EQ(contents_of(j, j->sections), "code");
  jorb_close(j);
}

TEST_F(SrecTest, ContiguousRecordsMakeOneSection) {
  std::string text =
      "S0030000FC\r\n"
      "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
      "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
      "S1050030AABB65\r\n"
      "S9030000FC\r\n"
      "anything at all after the terminator\x01\n";
  // The second record starts at 0x10, exactly where the first ends, so the two join into 32 bytes.
  // The third starts at 0x30, beyond the end at 0x20, and opens a new section. Reading stops at
  // the S9 record, which is why the text after it, control character included, does no harm.
  jorb *j = recognised(text);
  ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  ASSERT_EQ(j->section_count, 2u);
  asection *a = j->sections, *b = a->next;
  EXPECT_STREQ(a->name, ".sec1");
  EXPECT_EQ(a->_raw_size, 32u);
  EXPECT_EQ(contents_of(j, a), counting_bytes(32));
  EXPECT_STREQ(b->name, ".sec2");
  EXPECT_EQ(b->vma, 0x30u);
  EXPECT_EQ(contents_of(j, b), "\xaa\xbb");
  jorb_close(j);
}

TEST_F(SrecTest, SymbolLinesAndModuleNamesAreRead) {
  std::string text =
      "$$ module\r\n"
      "  start $100 end\t$1ff\r\n"
      "$$ \r\n"
      "S1050100AABB94\r\n"
      "S9030100FB\r\n";
  // One line may hold several symbols, separated by spaces or tabs, and the hex digits may be in
  // lower case. The "$$" lines make this a symbol S-record file.
  jorb *j = recognised(text);
  ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  EXPECT_EQ(j->xvec, &jorb_symbolsrec_vec);
  auto syms = symbols_of(j);
  ASSERT_EQ(syms.size(), 2u);
  EXPECT_STREQ(syms[1]->name, "end");
  EXPECT_EQ(syms[1]->value, 0x1ffu);
  EXPECT_EQ(j->start_address, 0x100u);
  jorb_close(j);
}

TEST_F(SrecTest, BadFilesAreRefusedWithAMessage) {
  // Expected checksums are printed in decimal: 05 + AA + BB is 0x16A, and the complement of 0x6A
  // is 0x95, or 149. A count must cover at least the address and the checksum, so 2 is too short
  // for S1, which needs 3. Input that ends inside a record or a symbol line is reported as
  // truncated, with no message.
  expect_refused({
      // A record whose checksum does not match is corrupt: the file is
      // refused rather than read with wrong bytes.
      {"bad checksum", "S1050000AABB00\r\nS9030000FC\r\n", jorb_error_bad_value,
       "memory:1: bad checksum in S-record file (expected 149, found 0)\n"},
      {"bad checksum on a later line", "S1050000AABB95\r\nS1050002AABB00\r\n", jorb_error_bad_value,
       "memory:2: bad checksum in S-record file (expected 147, found 0)\n"},
      {"bad checksum of the terminator", "S1050000AABB95\r\nS9030000FF\r\n", jorb_error_bad_value,
       "memory:2: bad checksum in S-record file (expected 252, found 255)\n"},
      {"unexpected character", "S1050000AABB95\r\n#comment\r\n", jorb_error_bad_value,
       "memory:2: Unexpected character `#' in S-record file\n"},
      {"control character", "S1050000AABB95\r\n\001\r\n", jorb_error_bad_value,
       "memory:2: Unexpected character `\\001' in S-record file\n"},
      {"non-hex data", "S1050000AXBB95\r\n", jorb_error_bad_value,
       "memory:1: Unexpected character `X' in S-record file\n"},
      {"non-hex count", "S1050000AABB95\r\nS1G50000AABB95\r\n", jorb_error_bad_value,
       "memory:2: Unexpected character `G' in S-record file\n"},
      {"count below the address", "S1020000FD\r\n", jorb_error_bad_value,
       "memory:1: record of 2 bytes too short in S-record file\n"},
      {"count of zero", "S300\r\n", jorb_error_bad_value, "memory:1: record of 0 bytes too short in S-record file\n"},
      {"truncated record", "S1050000AA", jorb_error_file_truncated, ""},
      {"truncated symbol line", "S1050000AABB95\r\n  name", jorb_error_file_truncated, ""},
      {"truncated module line", "S1050000AABB95\r\n$$ mod", jorb_error_file_truncated, ""},
  });
}

TEST_F(SrecTest, ShortFilesAndOtherTextAreNotSrecords) {
  for (const char *text : {"S12", "Sxyz", "hello", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(recognised(text, "memory", "srec"), nullptr);
  }
  EXPECT_EQ(recognised("SXYZ", "memory", "srec"), nullptr);
  // An S without a proper record after it is reported as not recognized, not as a bad value: the
  // file is some other format, not a damaged S-record file.
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
}

TEST_F(SrecTest, UnknownArchitectureIsAccepted) {
  jorb *j = memory_output(&jorb_srec_vec, "o");
  // An S-record file does not store an architecture, so an unknown one is accepted and gets the
  // default description. A real one can still be set on the same handle afterwards.
  EXPECT_TRUE(jorb_set_arch_mach(j, jorb_arch_unknown, 0));
  EXPECT_EQ(j->arch_info, &jorb_default_arch_struct);
  EXPECT_TRUE(jorb_set_arch_mach(j, jorb_arch_m68k, 0));
  EXPECT_EQ(jorb_get_arch(j), jorb_arch_m68k);
  jorb_close(j);
}
