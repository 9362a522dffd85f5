// S-records: the records built for each address size and length, and a
// whole download into the monitor board, with and without the per-record
// acknowledgement.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/remote/dsrec.h"
#include "brix/remote/remote.h"
#include "brix/tests/harness.h"
#include "testing/monitor-board.h"
#include "testing/object-writer.h"
#include "testing/run.h"

namespace {

using tesk_testing::MonitorBoard;
using tesk_testing::MonitorKind;

// Pins the exact record text that make_srec builds, then follows srec_download from an object file
// into the memory of a scripted monitor board. The Srec fixture writes a fresh m68k object for
// each test, with 25 loadable bytes in .text and a .comment section without SEC_LOAD, so records,
// progress output and memory image are all checked against the same known bytes. The download test
// has to send the monitor's own load command and see its ready text before the first record goes
// out.
constexpr flagword code_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE;

// The values rise by one from FIRST and wrap at eight bits; counting(25, 0x10) runs from 0x10 to
// 0x28.
std::vector<unsigned char> counting(int length, int first) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < length; i++)
    bytes.push_back(static_cast<unsigned char>(first + i));
  return bytes;
}

class Srec : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    path = dir.file("prog.o");
    ASSERT_TRUE(object_writer::write(path, "elf32-m68k", jorb_arch_m68k, 0,
                                     {{".text", code_flags, counting(25, 0x10)},
                                      {".comment", SEC_HAS_CONTENTS, counting(6, 0x70)}},
                                     {}, {}));
  }
  tesk_testing::ScratchDir dir;
  std::string path;
  brix_test::Console console;
};

TEST_F(Srec, RecordsForEachKindAndSize) {
  jorb *file = jorb_openr(path.c_str(), "elf32-m68k");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(jorb_check_format(file, jorb_object));
  asection *text = file->sections;
  while (text != nullptr && std::string(text->name) != ".text")
    text = text->next;
  ASSERT_NE(text, nullptr);
  asection header{};
  struct Case {
    jorb_vma address;
    jorb *file;
    asection *section;
    int offset;
    int flags;
    std::string record;
    int data;
  };
  // A null file with a section asks for the S0 header, and null for both asks for a terminator. Of
  // the 32 characters allowed, an S1 record spends 10 on type, count, address and checksum, which
  // leaves 22 digits or 11 bytes; its count 0E is 2 + 11 + 1. S2 leaves room for 10 bytes and S3
  // for 9. The closing carriage return is not part of the 32.
  const Case cases[] = {
      {0, nullptr, &header, 0, SREC_ANY_SIZE, "S0030000FC\r", 0},
      {0x1000, file, text, 0, SREC_ANY_SIZE, "S10E1000101112131415161718191AFA\r", 11},
      {0x100B, file, text, 11, SREC_ANY_SIZE, "S10E100B1B1C1D1E1F20212223242576\r", 11},
      {0x1016, file, text, 22, SREC_ANY_SIZE, "S10610162627285E\r", 3},
      {0x10000, file, text, 0, SREC_ANY_SIZE, "S20E0100001011121314151617181923\r", 10},
      {0x1000000, file, text, 0, SREC_ANY_SIZE, "S30E010000001011121314151617183C\r", 9},
      {0x1000, file, text, 0, SREC_ADDR32, "S30E000010001011121314151617182D\r", 9},
      {0x1000, nullptr, nullptr, 0, SREC_ANY_SIZE, "S9031000EC\r", 0},
      {0x10000, nullptr, nullptr, 0, SREC_ANY_SIZE, "S804010000FA\r", 0},
      {0x1000000, nullptr, nullptr, 0, SREC_ANY_SIZE, "S70501000000F9\r", 0},
  };
  for (const Case &c : cases) {
    char record[64];
    // Goes in as the longest record allowed and comes back as the length built, so it must be set
    // again for each case.
    int length = 32;
    EXPECT_EQ(make_srec(record, c.address, c.file, c.section, c.offset, &length, c.flags), c.data)
        << c.record;
    EXPECT_EQ(std::string(record, std::size_t(length)), c.record);
  }
  // No allowed size holds the address.
  char record[64];
  // 0x10000 needs 17 bits, one more than the 16-bit address form permitted here can hold.
  int length = 32;
  EXPECT_NE(brix_test::run_caught([&] {
              make_srec(record, 0x10000, nullptr, &header, 0, &length, SREC_ADDR16);
            }),
            0);
  EXPECT_NE(console.err().find("make_srec:  Bad address (0x10000), or bad flags (0x1)."),
            std::string::npos);
  jorb_close(file);
}

// The acknowledgement callback takes no arguments, so the line reaches it through this variable,
// which must be set before the download starts.
serial_line *ack_line;
int plus_ack() { return serial_readchar(ack_line, 5) == '+'; }

// Reads from LINE until TEXT has arrived; false on a time-out.
bool expect(serial_line *line, const std::string &text) {
  std::string seen;
  while (seen.size() < text.size() ||
         seen.compare(seen.size() - text.size(), text.size(), text) != 0) {
    // The limit of 10 applies to each character, not to the whole text.
    int c = serial_readchar(line, 10);
    if (c < 0)
      return false;
    seen += char(c);
  }
  return true;
}

TEST_F(Srec, DownloadIntoTheMonitor) {
  struct Case {
    MonitorKind kind;
    const char *load;
    const char *ready;
    int hash;
    bool acks;
  };
  const Case cases[] = {
      {MonitorKind::dbug, "dl\r", "dl\r\n", 0, false},
      {MonitorKind::rom68k, "dc\r", "Waiting for S-records from host... ", 1, false},
      {MonitorKind::est, "dl\r", "dl\r+", 1, true},
  };
  for (const Case &c : cases) {
    MonitorBoard board(c.kind);
    serial_line *line = serial_open(board.device().c_str());
    ASSERT_NE(line, nullptr);
    serial_write(line, c.load, int(std::strlen(c.load)));
    // For est the ready text ends in "+"; unless it is read here, plus_ack would take it for the
    // answer to the first record.
    ASSERT_TRUE(expect(line, c.ready));
    if (c.acks)
      board.reject_records(1);  // the first data record is sent twice
    ack_line = line;
    console.out();
    srec_download(line, path.c_str(), 0x1000, 32, SREC_ANY_SIZE, c.hash,
                  c.acks ? plus_ack : nullptr);
    // The prompt shows that the board has dealt with the terminator, so its memory and counters
    // are final.
    ASSERT_TRUE(expect(line, std::string("\r\n") + board.prompt()));
    std::string out = console.out();
    // The rate depends on timing, so the comparison stops before it.
    EXPECT_EQ(out.substr(0, out.find("Transfer rate")),
              c.hash ? ".text\t: 0x00001000 .. 0x00001019  ###\n\n"
                     : ".text\t: 0x00001000 .. 0x00001019  \n")
        << out;
    std::vector<unsigned char> image = counting(25, 0x10);
    image.push_back(0);  // nothing past the section
    EXPECT_EQ(board.read_memory(0x1000, 26), std::string(image.begin(), image.end()));
    // Header, three data records and the terminator; .comment is not sent.
    EXPECT_EQ(board.records_loaded(), 5);
    EXPECT_EQ(board.records_refused(), c.acks ? 1 : 0);
    // The 0x1000 offset moves the sections but not the entry address.
    EXPECT_EQ(board.get_register(17), 0u);  // the entry address
    serial_close(line);
  }
}

TEST_F(Srec, FilesThatAreNotObjects) {
  MonitorBoard board(MonitorKind::dbug);
  serial_line *line = serial_open(board.device().c_str());
  ASSERT_NE(line, nullptr);
  std::string junk = dir.file("junk");
  std::ofstream(junk) << "not an object\n";
  console.out();
  // Both files are turned down before anything is written to the line, as the empty record of
  // received bytes shows.
  srec_download(line, dir.file("missing").c_str(), 0, 32, SREC_ANY_SIZE, 0, nullptr);
  srec_download(line, junk.c_str(), 0, 32, SREC_ANY_SIZE, 0, nullptr);
  EXPECT_EQ(console.out(), "Unable to open file " + dir.file("missing") +
                               "\nFile is not an object file\n");
  serial_close(line);
  EXPECT_EQ(board.received(), "");
}

}  // namespace
