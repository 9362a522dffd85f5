// Breakpoints in overlays: two sections share one run address range, each
// copied there from its own load address.  A breakpoint goes to the load
// address as well (so that the next copy carries it) unless the overlay
// manager's event breakpoint keeps the sections current, and to the run
// address only while its section is mapped there.
#include <gtest/gtest.h>

#include <string>

#include "brix/arch/tests/board.h"
#include "brix/infrun/infrun.h"
#include "brix/symtab/tests/fixture.h"

namespace {

using brix_test::Board;
using brix_test::Console;
using brix_test::dispatch_with_input;
using brix_test::run_caught;

// Plants breakpoints at one run address shared by two overlay sections and reads the board's
// memory to see which copies received the trap. The fixture maps .ovly1 and .ovly2 to the same run
// range with separate load ranges, fills the three words involved, and switches overlays to manual
// so that each test decides what is mapped. A test then makes records with make(), inserts them
// all, compares memory with trapped(), and removes them to see the original words return. Mapping
// has to come before the insertion that is meant to reach the run address.
constexpr jorb_vma run_address = 0x8004;   // in both overlays
// A load address is the section's load start plus the offset into its run range: 0x8004 - 0x8000 =
// 4, so 0x9000 + 4 = 0x9004 and 0x9010 + 4 = 0x9014.
constexpr jorb_vma load1 = 0x9004, load2 = 0x9014;
// All three words differ, so restoring one place from the saved bytes of another shows up in a
// comparison.
constexpr std::uint32_t original1 = 0x11111111, original2 = 0x22222222, in_run = 0x33333333;

class OverlayBreakpoints : public symtab_test::SymtabTest {
 protected:
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = symtab_test::make_objfile({{".text", {0x1000, 0x1000}},
                                       {".ovly1", {0x8000, 0x9000}},
                                       {".ovly2", {0x8000, 0x9010}}});
    board_.poke32(run_address, in_run);
    board_.poke32(load1, original1);
    board_.poke32(load2, original2);
    board_.attach();
    jorb_vma pc = run_address;
    int length = 0;
    const unsigned char *bytes = brixarch_breakpoint_from_pc(current_brixarch, &pc, &length);
    ASSERT_EQ(length, 2);
    // The two bytes are joined high byte first, as the board's words are read. With bytes 4E 4F,
    // trap_ is 0x4E4F and trapped(0x11111111) is 0x4E4F1111.
    trap_ = (std::uint32_t(bytes[0]) << 8) | bytes[1];
    dispatch_with_input("overlay manual", "");
  }
  void TearDown() override {
    // The next link is read before the record is deleted. Each deletion has its own run_caught, so
    // an error in one does not keep the rest from going. This comes before the detach because
    // deleting an inserted record writes to the board.
    for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
      next = b->chain_next;
      run_caught([&] { breakpoint_delete(b); });
    }
    overlay_events_enabled = 0;
    board_.detach();
    SymtabTest::TearDown();
  }
  // Makes a record at the shared run address; only the section tells the two overlays apart.
  // Numbers start at 1 in each test, and the message test relies on that.
  breakpoint_entry *make(const char *section, int type = bp_breakpoint) {
    source_location location{};
    location.pc = run_address;
    location.section = symtab_test::section_named(file_, section);
    breakpoint_entry *b = breakpoint_entry_new(location, type);
    b->num = ++number_;
    return b;
  }
  // The breakpoint instruction over the first half of a word.
  std::uint32_t trapped(std::uint32_t word) const { return (trap_ << 16) | (word & 0xffff); }

  objfile *file_ = nullptr;
  Board board_;
  std::uint32_t trap_ = 0;
  int number_ = 0;
};

TEST_F(OverlayBreakpoints, AMappedOverlayGetsBothAddressesAndGetsThemBack) {
  dispatch_with_input("overlay map-overlay .ovly1", "");
  breakpoint_entry *b = make(".ovly1");
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  EXPECT_EQ(board_.peek32(run_address), trapped(in_run));
  EXPECT_EQ(board_.peek32(load1), trapped(original1));
  EXPECT_EQ(board_.peek32(load2), original2) << "the other overlay is left alone";
  EXPECT_TRUE(b->planted);
  EXPECT_EQ(breakpoint_kind_at(run_address), 1);
  // Each address gets back its own saved word: the run address returns to in_run, not to the load
  // copy's original1.
  EXPECT_EQ(breakpoints_remove_all(), 0);
  EXPECT_EQ(board_.peek32(run_address), in_run);
  EXPECT_EQ(board_.peek32(load1), original1);
  EXPECT_FALSE(b->planted);
}

TEST_F(OverlayBreakpoints, AnUnmappedOverlayGetsOnlyItsLoadAddress) {
  breakpoint_entry *b = make(".ovly1");
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0) << "no error for the run address";
  EXPECT_EQ(board_.peek32(run_address), in_run);
  EXPECT_EQ(board_.peek32(load1), trapped(original1));
  // The planted flag speaks for the run address alone, so it stays false although the load address
  // holds a trap.
  EXPECT_FALSE(b->planted);
  EXPECT_EQ(breakpoint_kind_at(run_address), 0) << "a stop there is not this breakpoint's";
  // Inserting again before a removal keeps the original bytes to restore.
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  EXPECT_EQ(breakpoints_remove_all(), 0);
  EXPECT_EQ(board_.peek32(load1), original1);
  // Deleting a record takes its load-address breakpoint away too.
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  breakpoint_delete(b);
  EXPECT_EQ(board_.peek32(load1), original1);
}

TEST_F(OverlayBreakpoints, WithTheEventBreakpointOnlyTheRunAddress) {
  overlay_events_enabled = 1;
  make(".ovly1");
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  EXPECT_EQ(board_.peek32(load1), original1);
  EXPECT_EQ(board_.peek32(run_address), in_run) << "unmapped";
  dispatch_with_input("overlay map-overlay .ovly1", "");
  // The first insertion wrote nothing, so no removal is needed before this one; now that the
  // section is mapped, the run address is reached.
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  EXPECT_EQ(board_.peek32(run_address), trapped(in_run));
  EXPECT_EQ(board_.peek32(load1), original1);
  EXPECT_EQ(breakpoints_remove_all(), 0);
  EXPECT_EQ(board_.peek32(run_address), in_run);
}

TEST_F(OverlayBreakpoints, OneAddressInTwoOverlaysIsTwoBreakpoints) {
  dispatch_with_input("overlay map-overlay .ovly2", "");
  breakpoint_entry *a = make(".ovly1");
  breakpoint_entry *b = make(".ovly2");
  EXPECT_FALSE(a->masked);
  EXPECT_FALSE(b->masked) << "not a duplicate of the one in the other section";
  ASSERT_EQ(run_caught([] { breakpoints_insert_all(); }), 0);
  EXPECT_EQ(board_.peek32(load1), trapped(original1));
  EXPECT_EQ(board_.peek32(load2), trapped(original2));
  EXPECT_EQ(board_.peek32(run_address), trapped(in_run));
  // Both load copies hold a trap, but the one at the run address belongs to the record whose
  // section is mapped.
  EXPECT_FALSE(a->planted);
  EXPECT_TRUE(b->planted);
  EXPECT_EQ(breakpoints_remove_all(), 0);
  EXPECT_EQ(board_.peek32(load1), original1);
  EXPECT_EQ(board_.peek32(load2), original2);
  EXPECT_EQ(board_.peek32(run_address), in_run);
}

TEST_F(OverlayBreakpoints, MessagesOfHardwareAndROMOverlays) {
  Console console;
  dispatch_with_input("overlay map-overlay .ovly1", "");
  make(".ovly1", bp_hardware_breakpoint);
  run_caught([] { breakpoints_insert_all(); });
  std::string err = console.err();
  EXPECT_NE(err.find("hardware breakpoint 1 not supported in overlay!\n"),
            std::string::npos) << err;
  EXPECT_EQ(board_.peek32(load1), original1);
  breakpoints_remove_all();
  breakpoint_delete(breakpoint_chain);
  // Drops what has been printed so far, so that the exact comparison below sees only the second
  // report.
  console.err();

  // A load address where nothing can be written, while a second
  // breakpoint fails too: both are in the one report.
  board_.detach();
  // Memory is given to this board only at the run address, so writes to 0x9004 and 0x20000 both
  // fail.
  Board rom;
  rom.poke32(run_address, in_run);
  rom.attach();
  dispatch_with_input("overlay map-overlay .ovly1", "");
  make(".ovly1");
  source_location nowhere{};
  nowhere.pc = 0x20000;
  breakpoint_entry *c = breakpoint_entry_new(nowhere, bp_breakpoint);
  // Numbered by hand because this record does not come from make(), which has just given out 2.
  c->num = 3;
  EXPECT_EQ(run_caught([] { breakpoints_insert_all(); }), RETURN_ERROR);
  EXPECT_EQ(console.err(),
            "Warning:\n"
            "Overlay breakpoint 2 failed: in ROM?\n"
            "Cannot insert breakpoint 3.\n"
            "Error accessing memory address 0x20000: Input/output error.\n\n");
  // The failure at the load address did not prevent the trap at the run address.
  EXPECT_EQ(rom.peek32(run_address), trapped(in_run));
  breakpoints_remove_all();
  // The local board ends with this test body, while TearDown still deletes records and detaches
  // board_, so board_ must be the attached one again.
  rom.detach();
  board_.attach();
}

}  // namespace
