// File values at the ends of their range in the COFF and DWARF 1 readers:
// line-number tables placed past 2 GiB and beside each other's opposite
// ends, a line-table offset that runs past every file, a line number past
// any int.  Each is an error naming the table or a complaint, never
// arithmetic that overflows (the sanitizer build stops on that).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/damaged-fixture.h"
#include "brix/readers/tests/dwarf1-fixture.h"

namespace {

using ExtremeOffsets = readers_test::DamagedFileTest;

void put32(std::vector<unsigned char> &image, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    image[at + std::size_t(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The line-number fields of the fixture's section headers: .text's at 20,
// .data's at 60 (the pointer 28 bytes in, the count 34).
TEST_F(ExtremeOffsets, CoffLineTablesAtTheEndsOfTheFileRange) {
  struct Case {
    std::uint32_t text_lines, data_lines;
    unsigned data_count;
  };
  const Case cases[] = {
      {120, 0x80000000u, 1},        // offsets of opposite signs in 32 bits
      {0x7ffffffeu, 0, 0},          // the table's end past the largest offset
      {0x80000000u, 0xfffffffau, 1},
  };
  std::vector<unsigned char> image = readers_test::coff_program().image();
  for (const Case &c : cases) {
    std::vector<unsigned char> damaged = image;
    put32(damaged, 20 + 28, c.text_lines);
    put32(damaged, 60 + 28, c.data_lines);
    damaged[60 + 34] = 0;
    damaged[60 + 35] = static_cast<unsigned char>(c.data_count);
    std::string said =
        load_all(dir.write("lines.o", std::string(damaged.begin(), damaged.end())));
    EXPECT_TRUE(has(said, "lines.o\": error reading line numbers")) << c.text_lines << "\n" << said;
  }
  // The undamaged table still reads.
  load_all(dir.write("lines.o", std::string(image.begin(), image.end())));
  EXPECT_TRUE(has(run("info line main"), "Line 10 of \"prog.c\"")) << run("info line main");
}

// A unit's line-table offset that added to the position of ".line" went
// past the largest file position.
TEST_F(ExtremeOffsets, DwarfOneLineTableOffsetPastEveryFile) {
  std::string source = readers_test::dwarf1_unit_source;
  const std::string stmt_list = "\t.short 0x0106\n\t.long 0\n";
  ASSERT_NE(source.find(stmt_list), std::string::npos);
  for (const char *offset : {"0x7ffffff0", "0xffffffff"}) {
    std::string damaged = source;
    damaged.replace(damaged.find(stmt_list), stmt_list.size(),
                    std::string("\t.short 0x0106\n\t.long ") + offset + "\n");
    std::string said = load_all(readers_test::assemble(dir, "far", damaged));
    EXPECT_TRUE(has(said, "can't read DWARF line number table size")) << offset << "\n" << said;
  }
}

// A line number with the top bit set became a negative int, and the line
// before the first of a table was asked for below it.
TEST_F(ExtremeOffsets, DwarfOneLineNumberPastAnyInt) {
  std::string source = readers_test::dwarf1_unit_source;
  const std::string first_row = "\t.long 10\n\t.short 0xffff\n\t.long 0\n";
  ASSERT_NE(source.find(first_row), std::string::npos);
  source.replace(source.find(first_row), first_row.size(), "\t.long 0x80000000\n\t.short 0xffff\n\t.long 2\n");
  run("set complaints 100");
  std::string said = load_all(readers_test::assemble(dir, "far", source));
  run("set complaints 0");
  EXPECT_TRUE(has(said, "line number 2147483648 out of range")) << said;
  // The row stands for no line: nothing answers with a line taken from it.
  for (const char *line : {"info line *0", "info line *2", "list *2"})
    EXPECT_FALSE(has(run(line), "2147483")) << line;
}

// Lines past 2147483647 from a "#line" near the top of the range: DWARF 2
// rows hold them unsigned, and they became negative lines.
TEST_F(ExtremeOffsets, DwarfTwoLinesPastAnyInt) {
  std::string object = readers_test::compile(
      dir, "top.c", "int f(void) { return 1; }\n#line 2147483647\nint g(void)\n{ return 2; }\n");
  run("set complaints 100");
  std::string said = load_all(object);
  run("set complaints 0");
  EXPECT_TRUE(has(said, "line number 2147483648 out of range")) << said;
  for (const char *line : {"info line g", "break g", "list g"})
    EXPECT_FALSE(has(run(line), "-214748")) << line;
}

}  // namespace
