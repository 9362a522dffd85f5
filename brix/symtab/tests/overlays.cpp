// Overlays: which section is mapped, address translation, the commands and
// the target's overlay table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::section_named;
using symtab_test::SymtabTest;
using brix_test::Console;
using brix_test::dispatch_with_input;

// Board memory for the overlay table.
std::map<jorb_vma, unsigned char> memory;
// Counts calls of the memory reader, so a test can tell an answer from the cache from one that
// read the table again.
int table_reads;

// Stores the word with its high byte first, the byte order of the m68k: 0x9010 becomes 00 00 90
// 10.
void poke(jorb_vma address, std::uint32_t value) {
  for (int i = 0; i < 4; i++)
    memory[address + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

class Overlays : public SymtabTest {
 protected:
  objfile *file_ = nullptr;
  void SetUp() override {
    SymtabTest::SetUp();
    // Each pair is a run address and a load address. The two overlays run at the same place,
    // 0x8000, but are loaded one after the other, at 0x9000 and 0x9010.
    file_ = make_objfile({{".text", {0x1000, 0x1000}},
                          {".ovly1", {0x8000, 0x9000}},
                          {".ovly2", {0x8000, 0x9010}},
                          {".data", {0x2000, 0}}});
    // The hook takes no context, so the lambda captures nothing and works on the globals. An
    // address never poked reads as zero, because the map creates the missing entry.
    overlay_memory_reader = [](jorb_vma address, void *buffer, int length) {
      table_reads++;
      for (int i = 0; i < length; i++)
        static_cast<unsigned char *>(buffer)[i] = memory[address + i];
      return 0;
    };
    // The memory and the counter are globals and would otherwise keep the values of the test
    // before.
    memory.clear();
    table_reads = 0;
  }
  void TearDown() override {
    // The hook is global too, and must not stay behind for tests that bring no memory of their
    // own.
    overlay_memory_reader = nullptr;
    SymtabTest::TearDown();
  }
  asection *ovly1() { return section_named(file_, ".ovly1"); }
  asection *ovly2() { return section_named(file_, ".ovly2"); }
};

TEST_F(Overlays, WhatCountsAsAnOverlay) {
  // The same section counts as an overlay only once a mode is on, so every check below depends on
  // the assignment that follows.
  EXPECT_FALSE(is_overlay_section(ovly1()));  // overlays off
  overlay_mode = OVERLAY_MANUAL;
  EXPECT_TRUE(is_overlay_section(ovly1()));
  EXPECT_FALSE(is_overlay_section(section_named(file_, ".text")));  // LMA = VMA
  EXPECT_FALSE(is_overlay_section(section_named(file_, ".data")));  // LMA 0
  // Each overlay is 16 bytes long and its end is exclusive: 0x800f is the last address inside.
  EXPECT_TRUE(pc_in_overlay_run_range(0x800f, ovly1()));
  EXPECT_FALSE(pc_in_overlay_run_range(0x8010, ovly1()));
  EXPECT_TRUE(pc_in_overlay_load_range(0x9010, ovly2()));
  // The offset in the section is kept: 0x8004 is 4 past the run address, and 0x9010 + 4 is 0x9014.
  // The reverse goes back the same way, and an address outside the load range is returned
  // unchanged.
  EXPECT_EQ(overlay_to_load_address(0x8004, ovly2()), 0x9014u);
  EXPECT_EQ(overlay_to_run_address(0x9014, ovly2()), 0x8004u);
  EXPECT_EQ(overlay_to_run_address(0x1004, ovly2()), 0x1004u);
  // Overlap is a matter of the run ranges; the load ranges only touch, at 0x9010.
  EXPECT_TRUE(overlay_sections_overlap(ovly1(), ovly2()));
}

TEST_F(Overlays, MappingCommands) {
  Console console;
  // A nonzero result means that the command raised an error. Mapping is refused while overlay
  // debugging is off.
  EXPECT_NE(dispatch_with_input("overlay map-overlay .ovly1", ""), 0);
  EXPECT_NE(console.err().find("Overlay debugging not enabled.  Use either the 'overlay auto' or\n"
                               "the 'overlay manual' command."),
            std::string::npos);
  dispatch_with_input("overlay manual", "");
  EXPECT_EQ(overlay_mode, OVERLAY_MANUAL);
  EXPECT_NE(dispatch_with_input("overlay map-overlay", ""), 0);
  EXPECT_NE(console.err().find("Argument required: name of an overlay section"), std::string::npos);
  EXPECT_NE(dispatch_with_input("overlay map-overlay .text", ""), 0);
  EXPECT_NE(console.err().find("No overlay section called .text"), std::string::npos);

  dispatch_with_input("overlay list-overlays", "");
  EXPECT_EQ(console.out(), "No sections are mapped.\n");
  EXPECT_EQ(dispatch_with_input("ov map-overlay .ovly1", ""), 0);
  EXPECT_TRUE(overlay_section_mapped(ovly1()));
  EXPECT_EQ(overlay_section_at_pc(0x8004), ovly1());
  EXPECT_EQ(mapped_overlay_section_at_pc(0x8004), ovly1());
  // Mapping the other one unmaps the first: they share the run range.
  EXPECT_EQ(dispatch_with_input("overlay map-overlay .ovly2", ""), 0);
  EXPECT_FALSE(overlay_section_mapped(ovly1()));
  EXPECT_EQ(mapped_overlay_section_at_pc(0x8004), ovly2());
  dispatch_with_input("overlay list-overlays", "");
  EXPECT_EQ(console.out(), "Section .ovly2, loaded at 0x9010 - 0x9020, mapped at 0x8000 - 0x8010\n");
  // A symbol in an unmapped overlay is found at its load address, 0x9000 + 4, while one in the
  // mapped overlay keeps its run address.
  EXPECT_EQ(overlay_symbol_address(0x8004, ovly1()), 0x9004u);
  EXPECT_EQ(overlay_symbol_address(0x8004, ovly2()), 0x8004u);

  EXPECT_EQ(dispatch_with_input("overlay unmap-overlay .ovly2", ""), 0);
  // The first call unmapped the section, so repeating it is an error.
  EXPECT_NE(dispatch_with_input("overlay unmap-overlay .ovly2", ""), 0);
  EXPECT_NE(console.err().find("Section .ovly2 is not mapped"), std::string::npos);
  // Unmapped: an address in the load range is the best match.
  EXPECT_EQ(overlay_section_at_pc(0x9014), ovly2());
  dispatch_with_input("overlay off", "");
  EXPECT_EQ(overlay_section_at_pc(0x9014), nullptr);
}

TEST_F(Overlays, TheTargetTableInAutoMode) {
  Console console;
  msymbol_reader_begin();
  msymbol_record("_novlys", 0x2000, msym_data, file_);
  msymbol_record("_ovly_table", 0x2004, msym_data, file_);
  msymbol_install(file_);
  // The count comes first and the table follows at 0x2004 with 16 bytes per overlay. The MAPPED
  // words are thus at 0x2010 and 0x2020, and at first only the second overlay is mapped.
  poke(0x2000, 2);
  // {VMA, SIZE, LMA, MAPPED} per overlay.
  poke(0x2004, 0x8000), poke(0x2008, 16), poke(0x200c, 0x9000), poke(0x2010, 0);
  poke(0x2014, 0x8000), poke(0x2018, 16), poke(0x201c, 0x9010), poke(0x2020, 1);
  dispatch_with_input("overlay auto", "");
  // Marks the cached state as out of date, which makes the next question read the table.
  overlay_cache_stale = 1;
  EXPECT_EQ(mapped_overlay_section_at_pc(0x8004), ovly2());
  EXPECT_FALSE(overlay_section_mapped(ovly1()));
  int reads = table_reads;
  EXPECT_EQ(mapped_overlay_section_at_pc(0x8004), ovly2());
  EXPECT_EQ(table_reads, reads);  // answered from the cache

  // After the program ran, the next question reads the table again.
  poke(0x2010, 1), poke(0x2020, 0);
  // The pokes alone would go unnoticed, as the answer would still come from the cache; setting
  // this flag stands for the program having run.
  overlay_cache_stale = 1;
  EXPECT_EQ(mapped_overlay_section_at_pc(0x8004), ovly1());
  EXPECT_GT(table_reads, reads);

  // A corrupt count is refused, not used to size anything.
  poke(0x2000, 0xffffffff);
  EXPECT_NE(dispatch_with_input("overlay load-target", ""), 0);
  EXPECT_NE(console.err().find("Error reading inferior's overlay table: `_novlys' is 4294967295."),
            std::string::npos);
}

TEST_F(Overlays, MissingTableSymbols) {
  Console console;
  // Sets the mode directly. The objfile has no minimal symbols here, so the lookup of the count
  // variable fails and the command has to report it.
  overlay_mode = OVERLAY_AUTO;
  EXPECT_NE(dispatch_with_input("overlay load-target", ""), 0);
  EXPECT_NE(console.err().find("couldn't find `_novlys' variable\nin inferior.  Use `overlay "
                               "manual' mode."),
            std::string::npos);
}

}  // namespace
