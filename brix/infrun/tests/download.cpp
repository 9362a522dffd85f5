// Program download to the scripted board over the remote target: every
// loadable section of a program linked by the m68k test linker arrives
// byte for byte, in blocks of the download write size, with the messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/infrun/tests/load-program.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"
#include "testing/board.h"
#include "testing/dialogue.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::ScriptedBoard;

// Opens the linked program and gives the board memory where each of its
// loadable sections goes; the caller closes the handle.
jorb *open_and_map(const std::string &prog, ScriptedBoard &board) {
  jorb *handle = jorb_openr(prog.c_str(), nullptr);
  if (handle == nullptr) return nullptr;
  if (!jorb_check_format(handle, jorb_object)) {
    jorb_close(handle);
    return nullptr;
  }
  for (asection *s = handle->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LOAD) != 0 && jorb_section_size(s) != 0)
      board.map_memory(std::uint32_t(s->lma), jorb_section_size(s));
  return handle;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
    download_write_size = 512;
  }
};

TEST_F(Download, EverySectionArrivesWithTheMessages) {
  brix_test::Console console;
  tesk_testing::ScratchDir dir;
  const char *source =
      "int table[100] = {1, 2, 3};\nint add(int a) { return a + table[2]; }\n"
      "void _start(void) { add(1); for (;;) {} }\n";
  std::string prog = brix_test::linked_load_program(dir, source);
  ASSERT_FALSE(prog.empty());
  ScriptedBoard board;
  jorb *handle = open_and_map(prog, board);
  ASSERT_NE(handle, nullptr);
  unsigned long writes = 0;
  std::string expected = brix_test::load_transcript(handle, 100, &writes);
  std::string line = "target remote " + board.device();
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
  board.wait_idle();
  console.out();
  board.clear_records();
  download_write_size = 100;
  std::string load = "load " + prog;
  EXPECT_EQ(brix_test::dispatch_with_input(load.c_str(), ""), 0) << console.err();
  EXPECT_EQ(brix_test::without_transfer_time(console.out()), brix_test::without_transfer_time(expected));
  // One memory-write packet per block of at most 100 bytes (not counting
  // the remote target's zero-length probe of the X packet).
  unsigned long blocks = 0;
  for (const std::string &packet : board.packets()) {
    if (packet.empty() || (packet[0] != 'X' && packet[0] != 'M'))
      continue;
    std::size_t comma = packet.find(','), colon = packet.find(':');
    if (comma != std::string::npos && colon != std::string::npos &&
        std::stoul(packet.substr(comma + 1, colon - comma - 1), nullptr, 16) != 0)
      blocks++;
  }
  EXPECT_EQ(blocks, writes);
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
      continue;
    std::string bytes(jorb_section_size(s), '\0');
    ASSERT_TRUE(jorb_get_section_contents(handle, s, bytes.data(), 0, bytes.size()));
    EXPECT_EQ(board.read_memory(std::uint32_t(s->lma), bytes.size()), bytes) << s->name;
  }
  EXPECT_EQ(board.get_register(tesk_testing::BOARD_PC), std::uint32_t(jorb_get_start_address(handle)))
      << "the pc is set to the entry";
  jorb_close(handle);
}

// Memory of a cached region read before a download is read again
// after it: a download may change any of the board's memory.
TEST_F(Download, MemoryIsReadAfreshAfterALoadInASession) {
  tesk_testing::ScratchDir dir;
  std::string prog = brix_test::linked_load_program(dir, "void _start(void) { for (;;) {} }\n");
  ASSERT_FALSE(prog.empty());
  ScriptedBoard board;
  jorb *handle = open_and_map(prog, board);
  ASSERT_NE(handle, nullptr);
  jorb_close(handle);
  board.write_memory(0x9000, "\x11\x22\x33\x44");

  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx"});
  ASSERT_TRUE(brix.started());
  ASSERT_TRUE(brix.wait_for("(brix) "));
  for (const std::string &line : std::vector<std::string>{"target remote " + board.device(), "mem 0x9000 0x9010 cache", "x/4xb 0x9000"}) {
    brix.send(line + "\n");
    ASSERT_TRUE(brix.wait_for("(brix) ")) << line << "\n" << brix.out() << brix.err();
  }
  // The board's memory changes behind the debugger's back, then the
  // download.
  board.write_memory(0x9000, "\x55\x66\x77\x88");
  for (const std::string &line : std::vector<std::string>{"load " + prog, "x/4xb 0x9000"}) {
    brix.send(line + "\n");
    ASSERT_TRUE(brix.wait_for("(brix) ")) << line << "\n" << brix.out() << brix.err();
  }
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0) << brix.err();
  EXPECT_EQ(brix.err(), "");
  std::string out = brix.out();
  EXPECT_NE(out.find("0x9000:\t0x11\t0x22\t0x33\t0x44\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0x9000:\t0x55\t0x66\t0x77\t0x88\n(brix) "), std::string::npos) << out;
}

}  // namespace
