// Memory regions and the data cache: the "mem" commands and their lookup,
// and cached transfers counted in packets on the scripted board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/memattr.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/remote/tests/session.h"
#include "brix/tests/harness.h"
#include "testing/board.h"

namespace {

using tesk_testing::ScriptedBoard;

// Checks the region commands and the address lookup on their own, then makes reads and writes
// against a scripted board, whose recorded packets tell a transfer served by the cache from one
// that reached the target. Regions and cache lines outlive a session, so both are cleared before
// each test, and the regions again afterwards. Tests that count packets clear the board's records
// first, to leave out those of the connection.
class MemoryMap : public remote_test::Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    mem_region_clear_all(true);
    target_data_cache_clear();
  }
  void TearDown() override {
    Session::TearDown();
    mem_region_clear_all(true);
  }
};

TEST_F(MemoryMap, RegionCommands) {
  struct Case {
    const char *line;
    const char *output;
  };
  // The lines build on each other and must stay in this order. The upper bound is exclusive, and 0
  // there means the top of the address space, listed as 0x100000000; that is why 0x10000 overlaps
  // the region from 0x3000. Refused regions use up no number, and a deleted number is not given
  // out again: after 2 is deleted the next region is 4. A list of numbers is worked through from
  // the left, so "1 x 7" has disabled region 1 by the time it stops at x.
  const Case cases[] = {
      {"mem", "error: Argument required (No mem).\n"},
      {"mem 0x1000", "error: no hi address\n"},
      {"mem 0x1001 0x2000 16", "error: region bounds not 16 bit aligned\n"},
      {"mem 0x1002 0x2000 32", "error: region bounds not 32 bit aligned\n"},
      {"mem 0x1004 0x2000 64", "error: region bounds not 64 bit aligned\n"},
      {"mem 0x1000 0x2000 fast", "error: unknown attribute: fast\n"},
      {"mem 0x2000 0x1000", "invalid memory region: low >= high\n"},
      {"info mem", "There are no memory regions defined.\n"},
      {"mem 0x1000 0x2000 ro 32 cache", ""},
      {"mem 0x1800 0x3000", "overlapping memory region\n"},
      {"mem 0x800 0x1001", "overlapping memory region\n"},
      {"mem 0x800 0x3000", "overlapping memory region\n"},
      {"mem 0x2000 0x3000 wo 8 nocache", ""},  // touching is not overlapping
      {"mem 0x3000 0", ""},
      {"mem 0x10000 0x10010", "overlapping memory region\n"},
      {"info mem",
       "Num Enb Low Addr   High Addr  Attrs \n"
       "3   y  \t0x00003000 0x100000000 rw nocache \n"
       "2   y  \t0x00002000 0x00003000 wo 8 nocache \n"
       "1   y  \t0x00001000 0x00002000 ro 32 cache \n"},
      {"disable mem 1 x 7", "error: Arguments must be memory region numbers.\n"},
      {"delete mem 2 9", "No memory region number 9.\n"},
      {"mem 0x2000 0x2800 16 rw", ""},  // below the region that runs to the top
      {"info mem",
       "Num Enb Low Addr   High Addr  Attrs \n"
       "4   y  \t0x00002000 0x00002800 rw 16 nocache \n"
       "3   y  \t0x00003000 0x100000000 rw nocache \n"
       "1   n  \t0x00001000 0x00002000 ro 32 cache \n"},
      // A disabled region still blocks an overlapping one.
      {"mem 0x1000 0x1100", "overlapping memory region\n"},
      {"enable mem", ""},
      {"delete mem", ""},
      {"info mem", "There are no memory regions defined.\n"},
  };
  // The "y" is input for a command that asks before it acts.
  for (const Case &c : cases)
    EXPECT_EQ(run(c.line, "y\n"), c.output) << c.line;
}

TEST_F(MemoryMap, LookupFillsTheGap) {
  // With no region defined, one default region spans the 32-bit address space.
  memory_region *r = mem_region_at(0x1234);
  EXPECT_EQ(r->lo, 0u);
  EXPECT_EQ(r->hi, 0xFFFFFFFFu);
  mem_region_add(0x1000, 0x2000, mem_attrib{1, 0, 0, 0, 1});
  mem_region_add(0x5000, 0x6000, mem_attrib{});
  // An address between regions gets a default region cut to the gap: 0x3000 lies between the end
  // of the first at 0x2000 and the start of the second at 0x5000.
  r = mem_region_at(0x3000);
  EXPECT_EQ(r->lo, 0x2000u);
  EXPECT_EQ(r->hi, 0x5000u);
  EXPECT_EQ(r->attrib.mode, 0);
  EXPECT_EQ(r->attrib.cache, 0);
  // 0x1fff is the last address inside the first region, as its upper bound 0x2000 is exclusive.
  r = mem_region_at(0x1fff);
  EXPECT_EQ(r->number, 1);
  EXPECT_EQ(run("disable mem 1"), "");
  // The lookup passes over a disabled region, so the gap now reaches from 0 to 0x5000.
  r = mem_region_at(0x1fff);
  EXPECT_EQ(r->lo, 0u);
  EXPECT_EQ(r->hi, 0x5000u);
}

TEST_F(MemoryMap, RegionsRefuseTheWrongDirection) {
  ScriptedBoard board;
  board.map_memory(0x1000, 0x3000);
  connect(board);
  ASSERT_EQ(run("mem 0x1000 0x2000 ro 32 cache"), "");
  ASSERT_EQ(run("mem 0x2000 0x3000 wo"), "");
  board.clear_records();
  char byte = 1;
  // Both refusals come from the region's attributes alone; the empty packet list shows that the
  // board, which does have this memory, was not asked.
  EXPECT_EQ(target_memory_write(0x1800, &byte, 1), EIO);
  EXPECT_EQ(target_memory_read(0x2800, &byte, 1), EIO);
  EXPECT_EQ(board.packets(), std::vector<std::string>{});
  EXPECT_EQ(target_memory_read(0x1800, &byte, 1), 0);
  // One byte was wanted, but the region is cached, so the whole line of 0x20 bytes is fetched.
  EXPECT_EQ(board.packets(), std::vector<std::string>{"m1800,20"});
}

TEST_F(MemoryMap, CacheReadsWholeLines) {
  ScriptedBoard board;
  std::string image;
  // 13 is odd, so any 256 bytes in a row all differ and a byte taken from the wrong place in a
  // line shows up.
  for (int i = 0; i < 0x1000; i++)
    image += char(i * 13);
  board.write_memory(0x10000, image);
  connect(board);
  ASSERT_EQ(run("mem 0x10000 0x11000 cache"), "");
  EXPECT_EQ(run("info dcache"), "Dcache line width 32, depth 64\nCache state:\n");
  board.clear_records();
  char bytes[2];
  // 0x10010 and 0x1001f share the line from 0x10000 to 0x1001f: the first read fills it and the
  // second needs no packet.
  ASSERT_EQ(target_memory_read(0x10010, &bytes[0], 1), 0);
  ASSERT_EQ(target_memory_read(0x1001f, &bytes[1], 1), 0);
  EXPECT_EQ(bytes[0], image[0x10]);
  EXPECT_EQ(bytes[1], image[0x1f]);
  EXPECT_EQ(board.packets(), std::vector<std::string>{"m10000,20"});
  std::string data, state;
  for (int i = 0; i < 32; i++) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(image[std::size_t(i)]));
    data += hex;
    state += " 2";
  }
  // Two reads give a count of 1, as the read that filled the line is not counted.
  EXPECT_EQ(run("info dcache"), "Dcache line width 32, depth 64\nCache state:\n"
                                "Line at 0x00010000, referenced 1 times\n" +
                                    data + "\n" + state + "\n");

  // 65 lines: the first one taken is the one recycled, the second stays.
  for (int line = 1; line <= 64; line++)
    ASSERT_EQ(target_memory_read(0x10000 + jorb_vma(line) * 32, bytes, 1), 0);
  // The loop's last line, 0x10800, is the 65th for a depth of 64 and took the place of 0x10000,
  // although that one had been read twice.
  board.clear_records();
  ASSERT_EQ(target_memory_read(0x10020, bytes, 1), 0);
  EXPECT_EQ(board.packets(), std::vector<std::string>{});
  ASSERT_EQ(target_memory_read(0x10000, bytes, 1), 0);
  EXPECT_EQ(board.packets(), std::vector<std::string>{"m10000,20"});

  // A resume forgets everything: the program may have written any of it.
  board.clear_records();
  run("stepi");
  const std::vector<std::string> resumed = board.packets();
  // Without a real step packet the reads below would prove nothing about a resume.
  ASSERT_NE(std::find(resumed.begin(), resumed.end(), "s"), resumed.end()) << ::testing::PrintToString(resumed);
  board.clear_records();
  // Both lines were in the cache just before the step, so a packet for each means that they were
  // dropped.
  ASSERT_EQ(target_memory_read(0x10000, bytes, 2), 0);
  ASSERT_EQ(target_memory_read(0x10800, bytes, 2), 0);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"m10000,20", "m10800,20"}));
}

TEST_F(MemoryMap, CacheStaysInsideItsRegions) {
  ScriptedBoard board;
  board.map_memory(0x1000, 0x100);
  connect(board);
  // The first region covers only half of the line at 0x1000. The other two share the line at
  // 0x1020, readable in its lower half and write-only in its upper half.
  ASSERT_EQ(run("mem 0x1000 0x1010 cache"), "");
  ASSERT_EQ(run("mem 0x1020 0x1030 cache"), "");
  ASSERT_EQ(run("mem 0x1030 0x1040 wo cache"), "");
  board.clear_records();
  char bytes[4] = {1, 2, 3, 4};
  // The line spans the end of the region: its other bytes are not read.
  ASSERT_EQ(target_memory_read(0x1008, bytes, 1), 0);
  // Write-only bytes of the line are not read when it is filled.
  ASSERT_EQ(target_memory_read(0x1024, bytes, 1), 0);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"m1000,10", "m1020,10"}));
  // A write puts only its own bytes on the target, in one run.
  board.clear_records();
  const char data[4] = {'a', 'b', 'c', 'd'};
  ASSERT_EQ(target_memory_write(0x1034, data, 4), 0);
  std::vector<std::string> packets = board.packets();
  ASSERT_FALSE(packets.empty());
  // Only the last packet is compared, since others may go ahead of the data.
  EXPECT_EQ(packets.back(), "X1034,4:abcd");
  EXPECT_EQ(board.read_memory(0x1034, 4), "abcd");
}

TEST_F(MemoryMap, FailedWriteBackIsAnError) {
  ScriptedBoard board;
  board.map_memory(0x1000, 0x100);
  connect(board);
  // The region covers memory the board does not have.
  ASSERT_EQ(run("mem 0x0 0x10000 cache"), "");
  // 0x8000 is inside the cached region but beyond the board's memory, which ends at 0x1100. The
  // write itself has to report the failure.
  const char data[2] = {'x', 'y'};
  EXPECT_NE(target_memory_write(0x8000, data, 2), 0);
  // The bytes that never arrived are not shown by later reads.
  char byte;
  EXPECT_NE(target_memory_read(0x8000, &byte, 1), 0);
  // The failed write must not spoil a later one to memory that exists.
  EXPECT_EQ(target_memory_write(0x1000, data, 2), 0);
  EXPECT_EQ(board.read_memory(0x1000, 2), "xy");
}

}  // namespace
