// Source lines from DWARF 1 data in hand-made ".debug" and ".line"
// sections: units found lazily, functions and lines of addresses, the last
// line entry, and entries whose counts and sibling offsets lie.
#include "debug-fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace debug_test;

class JorbDwarf1 : public ::testing::Test {
 protected:
  void SetUp() override { use_debug_vectors(); }
  void TearDown() override { close(); }
  void close() {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    ajorb_ = nullptr;
    info_ = nullptr;
  }
  void open(const Bytes &image, bool big = false) {
    close();
    ajorb_ = open_image(image, "dwarf1.o", big);
    ASSERT_NE(ajorb_, nullptr);
  }
  Answer lookup(jorb_vma offset) {
    Answer a;
    const char *file = nullptr, *func = nullptr;
    a.found = _jorb_dwarf1_find_nearest_line(ajorb_, jorb_get_section_by_name(ajorb_, ".text"), nullptr, offset,
                                             &file, &func, &a.line, &info_);
    a.file = or_null(file);
    a.function = or_null(func);
    return a;
  }
  jorb *ajorb_ = nullptr;
  void *info_ = nullptr;
};

constexpr std::uint16_t GLOBAL_SUBROUTINE = 0x06, SUBROUTINE = 0x14, ENTRY_POINT = 0x03, INLINED = 0x1d;

// Two units: one.c at 0x1000-0x1040 with three functions, two.c at
// 0x1040-0x1060 with one, then closing padding.
Dwarf1 two_units(bool big = false) {
  Dwarf1 d;
  d.debug.big = d.line.big = big;
  std::uint32_t t1 = d.table(0x1000, {{10, 0}, {11, 8}, {20, 0x20}, {22, 0x30}});
  std::uint32_t t2 = d.table(0x1040, {{5, 0}, {6, 0x10}});
  d.unit("one.c", 0x1000, 0x1040, t1,
         {{GLOBAL_SUBROUTINE, "alpha", 0x1000, 0x1020}, {SUBROUTINE, "beta", 0x1020, 0x1038},
          {ENTRY_POINT, "gamma", 0x1038, 0x1040}});
  d.unit("two.c", 0x1040, 0x1060, t2, {{INLINED, "delta", 0x1040, 0x1060}});
  d.padding();
  return d;
}

TEST_F(JorbDwarf1, UnitFunctionAndLineOfAddresses) {
  struct Case {
    jorb_vma offset;
    bool found;
    const char *file, *function;
    unsigned line;
  } cases[] = {
      {0x00, true, "one.c", "alpha", 10},  {0x07, true, "one.c", "alpha", 10},
      {0x08, true, "one.c", "alpha", 11},  {0x21, true, "one.c", "beta", 20},
      {0x3c, true, "one.c", "gamma", 22},  {0x40, true, "two.c", "delta", 5},
      {0x5f, true, "two.c", "delta", 6},   {0x60, false, "(null)", "(null)", 0},
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    open(dwarf1_object(two_units(big), 0x1000, 0x80, big), big);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.offset);
      Answer a = lookup(c.offset);
      EXPECT_EQ(a.found, c.found);
      EXPECT_EQ(a.file, c.file);
      EXPECT_EQ(a.function, c.function);
      EXPECT_EQ(a.line, c.line);
    }
    // The second unit was parsed before; the first is found again.
    EXPECT_EQ(lookup(0x10).line, 11u);
  }
}

TEST_F(JorbDwarf1, NoDebugSectionReadsNothingLater) {
  open(jorb_test::build_image(false, {code_section(".text", 0, 16)}, {}));
  EXPECT_FALSE(lookup(4).found);
  int reads = section_reads();
  EXPECT_FALSE(lookup(8).found);
  EXPECT_EQ(section_reads(), reads);
}

TEST_F(JorbDwarf1, UnitWithoutStatementListFindsNothing) {
  Dwarf1 d;
  d.unit("plain.c", 0x100, 0x200, -1, {{GLOBAL_SUBROUTINE, "f", 0x100, 0x200}});
  d.padding();
  open(dwarf1_object(d, 0x100, 0x100));
  EXPECT_FALSE(lookup(0x10).found);
}

// A table whose addresses go down is searched for the first entry whose
// range holds the address, as written.
TEST_F(JorbDwarf1, UnsortedTableTakesTheFirstMatchingEntry) {
  Dwarf1 d;
  std::uint32_t t = d.table(0x100, {{1, 0x20}, {2, 0x30}, {3, 0x00}, {4, 0x10}});
  d.unit("odd.c", 0x100, 0x140, t, {});
  d.padding();
  open(dwarf1_object(d, 0x100, 0x40));
  EXPECT_EQ(lookup(0x24).line, 1u);
  EXPECT_EQ(lookup(0x04).line, 3u);
  EXPECT_EQ(lookup(0x34).line, 4u);
  EXPECT_EQ(lookup(0x14).line, 4u);
}

// Counts and offsets from the file never lead outside the sections or
// round in circles.
TEST_F(JorbDwarf1, LyingCountsAndSiblingsAreBounded) {
  {
    // A table claiming far more entries than ".line" holds.
    Dwarf1 d = two_units();
    d.line.patch32(0, 0x7ffffff0);
    open(dwarf1_object(d, 0x1000, 0x80));
    Answer a = lookup(0x30);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.line, 22u);
  }
  {
    // A size below the table's own header: no entries, the function still answers.
    Dwarf1 d = two_units();
    d.line.patch32(0, 3);
    open(dwarf1_object(d, 0x1000, 0x80));
    Answer a = lookup(0x10);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.function, "alpha");
    EXPECT_EQ(a.line, 0u);
  }
  {
    // The last function's sibling points back at the first: the walk ends.
    Dwarf1 d;
    std::uint32_t t = d.table(0x100, {{1, 0}});
    std::size_t at = d.begin(0x0011);
    std::size_t next = d.sibling();
    d.name("loop.c");
    d.low_pc(0x100);
    d.high_pc(0x200);
    d.stmt_list(t);
    d.end(at);
    std::size_t first = d.debug.size();
    std::size_t f1 = d.begin(GLOBAL_SUBROUTINE);
    std::size_t s1 = d.sibling();
    d.name("f");
    d.low_pc(0x100);
    d.high_pc(0x180);
    d.end(f1);
    d.set(s1, d.debug.size());
    std::size_t f2 = d.begin(GLOBAL_SUBROUTINE);
    d.sibling(static_cast<std::uint32_t>(first));
    d.name("g");
    d.low_pc(0x180);
    d.high_pc(0x200);
    d.end(f2);
    d.padding();
    d.set(next, d.debug.size());
    // A unit whose sibling points at itself: the walk goes on to the next entry.
    std::size_t u2 = d.begin(0x0011);
    d.sibling(static_cast<std::uint32_t>(u2));
    d.name("self.c");
    d.low_pc(0x300);
    d.high_pc(0x310);
    d.stmt_list(t);
    d.end(u2);
    d.padding();
    open(dwarf1_object(d, 0x100, 0x300));
    EXPECT_EQ(lookup(0x90).function, "g");
    EXPECT_EQ(lookup(0x10).function, "f");
    Answer self = lookup(0x200);
    EXPECT_TRUE(self.found);
    EXPECT_EQ(self.file, "self.c");
    EXPECT_FALSE(lookup(0x280).found);
  }
  {
    // Attributes that run past their entry stop the entry there.
    Dwarf1 d;
    std::size_t at = d.begin(0x0011);
    d.name("cut.c");
    d.low_pc(0x100);
    d.debug.u16(0x0121).u16(0x0001);  // half of a high pc
    d.end(at);
    d.padding();
    open(dwarf1_object(d, 0x100, 0x100));
    EXPECT_FALSE(lookup(0x10).found);
  }
}

}  // namespace
