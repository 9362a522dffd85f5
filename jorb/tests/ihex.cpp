// Intel hex: the records written for segment and linear addresses and for
// start addresses, reading back, the checks of every record, and files
// exchanged with an independent reading of the format.
#include "format-support.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace fmt_test;

namespace {

// Checks the library's Intel hex writer against expected text, character by character, and its
// reader against both good and damaged input. Text often comes from write_one, which writes a
// single section and can also give back the file opened for reading; where two sections matter, a
// memory output is filled and then made readable in place. The last test uses decode_ihex and
// ihex_record, a second implementation kept here, so an error shared by the library's reader and
// writer would still show. The fixture installs the simple-format vectors before each test.
class IhexTest : public ::testing::Test {
 protected:
  void SetUp() override { use_vectors(jorb_simple_format_vectors); }
};

// A start of 0 yields no start record. When reader is given, it receives an open jorb that the
// caller must close.
std::string write_one(jorb_vma lma, const std::string &data, jorb_vma start = 0, jorb **reader = nullptr) {
  return fmt_test::write_one(&jorb_ihex_vec, "o.hex", lma, data, start, reader);
}

}  // namespace

TEST_F(IhexTest, TwentyBytesRoundTripAtAnySegment) {
  jorb *j = nullptr;
  // The segment base 0x1000 stands for 0x10000, leaving offset 0x2345. Twenty bytes are cut into
  // 16 and 4, the second record at 0x2355. Checksums bring each record's byte sum to 0 modulo 256:
  // 02 + 02 + 10 gives 0x14, hence EC.
  EXPECT_EQ(write_one(0x12345, counting_bytes(20), 0, &j),
            ":020000021000EC\r\n"
            ":10234500000102030405060708090A0B0C0D0E0F10\r\n"
            ":04235500101112133E\r\n"
            ":00000001FF\r\n");
  EXPECT_EQ(j->xvec, &jorb_ihex_vec);
  ASSERT_EQ(j->section_count, 1u);
  EXPECT_EQ(j->sections->vma, 0x12345u);
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(20));
  jorb_close(j);

  EXPECT_EQ(write_one(0x1000, counting_bytes(20), 0, &j),
            ":10100000000102030405060708090A0B0C0D0E0F68\r\n"
            ":041010001011121396\r\n"
            ":00000001FF\r\n");
  EXPECT_EQ(j->sections->vma, 0x1000u);
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(20));
  jorb_close(j);
}

TEST_F(IhexTest, HighAddressesUseLinearBaseRecords) {
  jorb *j = nullptr;
  std::string text = write_one(0x80000000, "\x01\x02", 0, &j);
  EXPECT_EQ(text, ":0200000480007A\r\n:020000000102FB\r\n:00000001FF\r\n");
  EXPECT_EQ(j->sections->vma, 0x80000000u);
  jorb_close(j);

  // From a segment base to a linear one the segment base is cleared first;
  // a record never crosses a 64 KB boundary.
  jorb *o = memory_output(&jorb_ihex_vec, "o");
  asection *a = add_section(o, ".a", 0xffffe, "ab");
  // The c falls at 0x1fffff and the d at 0x200000, so this section takes two records under the
  // bases 0x1f and 0x20 and comes back as two sections.
  asection *b = add_section(o, ".b", 0x1fffff, "cd");
  ASSERT_TRUE(fill_section(o, a, "ab") && fill_section(o, b, "cd"));
  ASSERT_TRUE(jorb_make_readable(o));
  EXPECT_EQ(memory_bytes(o),
            ":02000002F0000C\r\n"
            ":02FFFE0061623E\r\n"
            ":020000020000FC\r\n"
            ":02000004001FDB\r\n"
            ":01FFFF00639E\r\n"
            ":020000040020DA\r\n"
            ":01000000649B\r\n"
            ":00000001FF\r\n");
  // A base record ends a section when read.
  ASSERT_EQ(o->section_count, 3u);
  EXPECT_EQ(o->sections->vma, 0xffffeu);
  EXPECT_EQ(o->sections->next->vma, 0x1fffffu);
  EXPECT_EQ(contents_of(o, o->sections->next), "c");
  EXPECT_EQ(o->sections->next->next->vma, 0x200000u);
  jorb_close(o);
}

// Sections that overlap, the first crossing into the next 64 KB: the second
// starts below the base then in force, which is given again (a linear base
// set back to zero before a segment base).  Each record decodes to the
// section's own bytes.
TEST_F(IhexTest, OverlappingSectionsBelowTheBaseInForce) {
  // The first address needs linear bases on both sides of the boundary, 0x7fff and 0x8000. The
  // second goes from segment base 0xf000 at 0xfffff to linear base 0x0010 at 0x100000, so moving
  // back for .b takes both a clearing record and a new segment base.
  const struct {
    jorb_vma at;
    const char *text;
  } cases[] = {
      {0x7fffffff,
       ":020000047FFF7C\r\n"
       ":01FFFF0061A0\r\n"
       ":0200000480007A\r\n"
       ":01000000629D\r\n"
       ":020000047FFF7C\r\n"
       ":01FFFF00639E\r\n"
       ":0200000480007A\r\n"
       ":01000000649B\r\n"
       ":00000001FF\r\n"},
      {0xfffff,
       ":02000002F0000C\r\n"
       ":01FFFF0061A0\r\n"
       ":020000020000FC\r\n"
       ":020000040010EA\r\n"
       ":01000000629D\r\n"
       ":020000040000FA\r\n"
       ":02000002F0000C\r\n"
       ":01FFFF00639E\r\n"
       ":020000020000FC\r\n"
       ":020000040010EA\r\n"
       ":01000000649B\r\n"
       ":00000001FF\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.at);
    jorb *o = memory_output(&jorb_ihex_vec, "o");
    asection *a = add_section(o, ".a", c.at, "ab");
    asection *b = add_section(o, ".b", c.at, "cd");
    ASSERT_TRUE(fill_section(o, a, "ab") && fill_section(o, b, "cd"));
    ASSERT_TRUE(jorb_make_readable(o));
    EXPECT_EQ(memory_bytes(o), c.text);
    jorb_close(o);
  }
}

TEST_F(IhexTest, StartAddressRecords) {
  jorb *j = nullptr;
  // 0x100 is written as type 3, a segment of 0 and an offset of 0x100; 0x100000 needs more than 20
  // bits and goes into type 5 as a linear address.
  EXPECT_EQ(write_one(0, "x", 0x100, &j), ":010000007887\r\n:0400000300000100F8\r\n:00000001FF\r\n");
  EXPECT_EQ(j->start_address, 0x100u);
  jorb_close(j);
  EXPECT_EQ(write_one(0, "x", 0x100000, &j), ":010000007887\r\n:0400000500100000E7\r\n:00000001FF\r\n");
  EXPECT_EQ(j->start_address, 0x100000u);
  jorb_close(j);
}

#if JORB_ARCH_SIZE == 64
TEST_F(IhexTest, AddressBeyondThirtyTwoBitsFails) {
  CollectMessages collect;
  jorb *j = memory_output(&jorb_ihex_vec, "big.hex");
  asection *s = add_section(j, ".data", 0x100000000ULL, "x");
  ASSERT_TRUE(fill_section(j, s, "x"));
  EXPECT_FALSE(jorb_make_readable(j));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_EQ(messages(), "big.hex: address 0x100000000 out of range for Intel Hex file\n");
  jorb_close_all_done(j);
}
#endif

TEST_F(IhexTest, ContiguousRecordsAndBases) {
  // The first two records join into one 32-byte section, and the linear base 1 opens another at
  // 0x10000. Text after the end record must not be parsed: its n would be refused as an unexpected
  // character.
  std::string text =
      ":10000000000102030405060708090A0B0C0D0E0F78\n"
      ":10001000101112131415161718191A1B1C1D1E1F68\n"
      ":00005000B0\n"  // empty and continuing nothing: ignored
      ":020000040001F9\n"
      ":02000000AABB99\n"
      ":0400000500000100F6\n"
      ":00000001FF\n"
      "not read";
  jorb *j = recognised(text);
  ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  ASSERT_EQ(j->section_count, 2u);
  EXPECT_STREQ(j->sections->name, ".sec1");
  EXPECT_EQ(contents_of(j, j->sections), counting_bytes(32));
  EXPECT_STREQ(j->sections->next->name, ".sec2");
  EXPECT_EQ(j->sections->next->vma, 0x10000u);
  EXPECT_EQ(contents_of(j, j->sections->next), "\xaa\xbb");
  EXPECT_EQ(j->start_address, 0x100u);
  EXPECT_EQ(symbols_of(j).size(), 0u);
  jorb_close(j);
}

TEST_F(IhexTest, BadFilesAreRefusedWithAMessage) {
  // A row is a label, the text, the error and the exact message, whose number is the line at
  // fault. The checksums in the length and type rows are right, so only the property under test
  // can fail. In the first row 01 + 78 = 0x79, so 0x87 (135) is expected and 0xff (255) found.
  expect_refused({
      {"bad checksum", ":0100000078FF\n", jorb_error_bad_value,
       "memory:1: bad checksum in Intel Hex file (expected 135, found 255)\n"},
      {"non-hex data", ":01000000Z887\n", jorb_error_bad_value,
       "memory:1: unexpected character `Z' in Intel Hex file\n"},
      {"stray character", ":010000007887\n\n#\n", jorb_error_bad_value,
       "memory:3: unexpected character `#' in Intel Hex file\n"},
      {"control character", ":010000007887\n\x7f", jorb_error_bad_value,
       "memory:2: unexpected character `\\177' in Intel Hex file\n"},
      {"type 6", ":010000007887\n:00000006FA\n", jorb_error_bad_value,
       "memory:2: unrecognized ihex type 6 in Intel Hex file\n"},
      {"segment length", ":0100000200FD\n", jorb_error_bad_value,
       "memory:1: bad extended address record length in Intel Hex file\n"},
      {"start length", ":0100000300FC\n", jorb_error_bad_value,
       "memory:1: bad extended start address length in Intel Hex file\n"},
      {"linear length", ":0100000400FB\n", jorb_error_bad_value,
       "memory:1: bad extended linear address record length in Intel Hex file\n"},
      {"linear start length", ":0100000500FA\n", jorb_error_bad_value,
       "memory:1: bad extended linear start address length in Intel Hex file\n"},
      {"truncated", ":10000000000102", jorb_error_file_truncated, ""},
  });
  // Not Intel hex at all.
  EXPECT_EQ(recognised(":0000000"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  // An unknown type in the first record means some other format, while type 6 on the second line
  // above is an error within a hex file.
  EXPECT_EQ(recognised(":00000009F7\n"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
}

namespace {

// A reader and a writer of the format written out here from its published
// definition, independent of the library: the bytes a file puts at each
// address, with every record's checksum checked.
std::map<std::uint32_t, unsigned char> decode_ihex(const std::string &text, std::string *error) {
  // Keyed by address: bytes given twice collapse into one entry, which the caller notices by the
  // count. The error string is written only on failure, so the caller passes an empty one.
  std::map<std::uint32_t, unsigned char> memory;
  std::uint32_t base = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // A colon plus ten digits is the shortest record, and a colon plus pairs makes the length odd.
    // This also guarantees that b gets at least five bytes.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
      *error = "bad record " + line;
      return {};
    }
    std::vector<unsigned> b;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) b.push_back(std::stoul(line.substr(i, 2), nullptr, 16));
    unsigned sum = 0;
    for (unsigned v : b) sum += v;
    if (b.size() != b[0] + 5u || (sum & 0xff) != 0) {
      *error = "bad length or checksum in " + line;
      return {};
    }
    const unsigned type = b[3];
    const std::uint32_t offset = (b[1] << 8) | b[2];
    // The mask keeps a record inside its 64 KB, so one that ran past offset 0xffff would wrap to
    // the start and show up as a wrong address.
    if (type == 0)
      for (unsigned i = 0; i < b[0]; i++) memory[base + ((offset + i) & 0xffff)] = static_cast<unsigned char>(b[4 + i]);
    else if (type == 2)
      base = ((b[4] << 8) | b[5]) << 4;
    else if (type == 4)
      base = ((b[4] << 8) | b[5]) << 16;
    else if (type == 1)
      break;
  }
  return memory;
}

std::string ihex_record(unsigned type, unsigned offset, const std::string &data) {
  std::vector<unsigned> b = {static_cast<unsigned>(data.size()), (offset >> 8) & 0xff, offset & 0xff, type};
  for (char c : data) b.push_back(static_cast<unsigned char>(c));
  unsigned sum = 0;
  for (unsigned v : b) sum += v;
  // The outer mask matters when the sum is a multiple of 256: 0x100 - 0 must become 00.
  b.push_back((0x100 - (sum & 0xff)) & 0xff);
  std::string line = ":";
  // Two digits and the terminator. A value over 0xff would be cut, so data may hold at most 255
  // bytes.
  char hex[3];
  for (unsigned v : b) {
    std::snprintf(hex, sizeof hex, "%02X", v);
    line += hex;
  }
  return line + "\n";
}

}  // namespace

// What is written here decodes by the format's definition alone, across a
// 64 KB boundary; and a file laid out differently (sixteen-byte records, a
// new linear base in the middle of the data, no carriage returns) reads back.
TEST_F(IhexTest, ExchangesFilesWithAnIndependentCodec) {
  ScratchDir dir;
  std::string data = counting_bytes(300, 7);
  {
    std::string path = dir.file("ours.hex");
    jorb *j = jorb_openw(path.c_str(), "ihex");
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(jorb_set_format(j, jorb_object));
    asection *s = add_section(j, ".data", 0x1fff0, data);
    ASSERT_TRUE(fill_section(j, s, data));
    // Closing completes the file, so it must come before read_file.
    ASSERT_TRUE(jorb_close(j));
    std::string error;
    std::map<std::uint32_t, unsigned char> memory = decode_ihex(read_file(path), &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(memory.size(), data.size());
    std::uint32_t at = 0x1fff0;
    for (const auto &[address, byte] : memory) {
      EXPECT_EQ(address, at) << std::hex << address;
      EXPECT_EQ(byte, static_cast<unsigned char>(data[at - 0x1fff0])) << std::hex << address;
      at++;
    }
  }
  {
    std::string bytes = counting_bytes(40);
    // 16 bytes at 0x8001fff0, 16 at 0x80020000 and 8 at 0x80020010, so the data is contiguous
    // across the change of base.
    std::string text = ihex_record(4, 0, std::string("\x80\x01", 2)) + ihex_record(0, 0xfff0, bytes.substr(0, 16)) +
                       ihex_record(4, 0, std::string("\x80\x02", 2)) + ihex_record(0, 0, bytes.substr(16, 16)) +
                       ihex_record(0, 0x10, bytes.substr(32)) + ihex_record(1, 0, "");
    std::string path = dir.file("theirs.hex");
    write_file(path, text);
    jorb *j = jorb_openr(path.c_str(), nullptr);
    ASSERT_TRUE(jorb_check_format(j, jorb_object)) << jorb_errmsg(jorb_get_error());
    std::string all;
    jorb_vma at = j->sections ? j->sections->vma : 0;
    for (asection *s = j->sections; s; s = s->next) {
      // The reader may split the data at the new base, so the sections are only required to follow
      // on without a gap.
      EXPECT_EQ(s->vma, at + all.size());
      all += contents_of(j, s);
    }
    EXPECT_EQ(at, 0x8001fff0u);
    EXPECT_EQ(all, bytes);
    jorb_close(j);
  }
}
