// "info catch": the labels of the blocks nested in the selected frame's
// function that the pc has not passed yet, on a target that keeps no
// exception records of its own; the message of a target without them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/arch/tests/board.h"
#include "brix/infrun/tests/load-program.h"
#include "brix/tests/harness.h"
#include "jorb/jorb.h"

namespace {

const char *const program_c = R"(int f(int x) {
  int r = 0;
  {
    int t = x;
  retry:
    t--;
    if (t > 3) goto retry;
    r = t;
  }
  {
    int u = x;
  again:
    u++;
    if (u < 3) goto again;
    r += u;
  }
  return r;
}
void _start(void) { f(5); for (;;) {} }
)";

// Both streams are read on every call, so text from one command cannot turn up in the answer to
// the next. A caught error is returned with the prefix "error: ", which callers test for.
std::string run(brix_test::Console &console, const std::string &line) {
  int caught = brix_test::dispatch_with_input(line.c_str(), "");
  std::string out = console.out();
  std::string err = console.err();
  return caught != 0 ? "error: " + err : out;
}

constexpr int FP = 14, SP = 15, PC = 17;

std::string masked(const std::string &text) {
  return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x…");
}

TEST(InfoCatch, LabelsOfTheBlocksAheadOfThePc) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  tesk_testing::ScratchDir dir;
  std::string prog = brix_test::linked_load_program(dir, program_c);
  ASSERT_FALSE(prog.empty());
  EXPECT_EQ(run(console, "info catch"), "error: You can't do that without a process to debug.\n");
  // With a start of 0, rfind matches only at the beginning, so this checks that the answer is not
  // an error.
  ASSERT_EQ(run(console, "file " + prog).rfind("error", 0), std::string::npos);

  brix_test::Board board;
  jorb *handle = jorb_openr(prog.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(jorb_check_format(handle, jorb_object));
  // The board starts without the program, so its loadable sections are copied in from the file at
  // their run addresses.
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
      continue;
    std::vector<unsigned char> bytes(jorb_section_size(s));
    ASSERT_TRUE(jorb_get_section_contents(handle, s, bytes.data(), 0, bytes.size()));
    board.poke(s->vma, bytes);
  }
  jorb_close(handle);
  // A null location makes the command fall back to listing labels; the last part of the test
  // returns a non-null one and gets the unsupported message instead.
  board.vector()->exception_event_enable = [](int, int) -> source_location * { return nullptr; };
  symbol *f = symtab_lookup_symbol("f", nullptr, DOMAIN_VAR, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  // Past the prologue, yet still ahead of both blocks, so both labels are due to be listed.
  jorb_vma body = brixarch_skip_prologue(current_brixarch, f->ginfo.value.block->start);
  // Zeroed stack from 0x7f000 up to 0x80000; sp and fp at 0x7fe00 leave 0x200 bytes above them for
  // the frame to be read from.
  board.poke(0x7f000, std::vector<unsigned char>(0x1000, 0));
  board.set_register(SP, 0x7fe00);
  board.set_register(FP, 0x7fe00);
  board.set_register(PC, std::uint32_t(body));
  board.attach();
  const std::string file = dir.file("p.c");
  // A label's line is the line of the code at its address.
  EXPECT_EQ(masked(run(console, "info catch")),
            "retry 0x… in file " + file + ", line 6\nagain 0x… in file " + file + ", line 13\n");
  // At "return r;" both blocks are behind the pc.
  source_location last = line_at_pc(f->ginfo.value.block->end - 4, 0);
  board.set_register(PC, std::uint32_t(last.pc));
  board.detach();
  board.attach();
  EXPECT_EQ(run(console, "info catch"), "No catches.\n");
  board.vector()->exception_event_enable = [](int, int) -> source_location * {
    // Static, so the returned address stays valid after the call.
    static source_location somewhere{};
    return &somewhere;
  };
  board.detach();
  board.attach();
  EXPECT_EQ(run(console, "info catch"),
            "Info catch not supported with this target/compiler combination.\n");
  board.detach();
}

}  // namespace
