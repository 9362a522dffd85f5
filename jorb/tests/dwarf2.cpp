// Source lines from DWARF 2 data in hand-made sections: file, function and
// line of addresses, units parsed lazily and remembered, the late function
// start, messages for what this reader does not take, relocated debugging
// sections, and malformed line programs and entries that find nothing.
#include "debug-fixtures.h"
#include "format-support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace debug_test;
using fmt_test::CollectMessages;
using fmt_test::messages;

class JorbDwarf2 : public ::testing::Test {
 protected:
  void SetUp() override { use_debug_vectors(); }
  void TearDown() override {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
  }
  void open(const Bytes &image, bool big = false) {
    ajorb_ = open_image(image, "dwarf2.o", big);
    ASSERT_NE(ajorb_, nullptr);
    syms_ = symbols_of(ajorb_);
  }
  Answer lookup(jorb_vma offset, const char *section = ".text") {
    Answer a;
    const char *file = nullptr, *func = nullptr;
    a.found = _jorb_dwarf2_find_nearest_line(ajorb_, jorb_get_section_by_name(ajorb_, section),
                                             syms_.data(), offset, &file, &func, &a.line, 0, &info_);
    a.file = or_null(file);
    a.function = or_null(func);
    return a;
  }
  jorb *ajorb_ = nullptr;
  std::vector<asymbol *> syms_;
  void *info_ = nullptr;
};

// A unit at 0x100-0x140 with two functions, a header in an include
// directory relative to the compilation directory and one at an absolute
// path.
Unit main_unit(bool big = false) {
  Unit u;
  u.lines.ops.big = big;
  u.low = 0x100;
  u.high = 0x140;
  u.functions = {{"first", 0x100, 0x120, ""}, {"second", 0x120, 0x140, ""}};
  LineProgram &l = u.lines;
  l.dirs = {"inc", "/abs"};
  l.files = {{"main.c", 0}, {"h.h", 1}, {"g.h", 2}, {"/usr/x.h", 1}};
  l.row(0x100, 10);
  l.row(0x108, 11);
  l.set_file(2);
  l.row(0x110, 3);
  l.set_file(1);
  l.row(0x118, 12);
  l.row(0x120, 20);
  l.set_file(3);
  l.row(0x128, 7);
  l.set_file(4);
  l.row(0x12c, 8);
  l.set_file(1);
  l.row(0x130, 21);
  l.end_at(0x140);
  return u;
}

TEST_F(JorbDwarf2, FileFunctionAndLineOfEveryAddress) {
  struct Case {
    jorb_vma offset;
    const char *file, *function;
    unsigned line;
  } cases[] = {
      {0x00, "/src/main.c", "first", 10},   {0x04, "/src/main.c", "first", 10},
      {0x08, "/src/main.c", "first", 11},   {0x10, "/src/inc/h.h", "first", 3},
      {0x17, "/src/inc/h.h", "first", 3},   {0x18, "/src/main.c", "first", 12},
      {0x20, "/src/main.c", "second", 20},  {0x28, "/abs/g.h", "second", 7},
      {0x2c, "/usr/x.h", "second", 8},      {0x3f, "/src/main.c", "second", 21},
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    info_ = nullptr;
    open(dwarf2_object(build_dwarf2({main_unit(big)}, big), 0x100, 0x40, big), big);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.offset);
      Answer a = lookup(c.offset);
      EXPECT_TRUE(a.found);
      EXPECT_EQ(a.file, c.file);
      EXPECT_EQ(a.function, c.function);
      EXPECT_EQ(a.line, c.line);
    }
    // Past the unit's end nothing answers.
    Answer a = lookup(0x40);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.function, "(null)");
  }
}

TEST_F(JorbDwarf2, InfoSizeBeyondTheFileIsRefusedBeforeReading) {
  open(dwarf2_object(build_dwarf2({main_unit()}), 0x100, 0x40));
  asection *info = jorb_get_section_by_name(ajorb_, ".debug_info");
  ASSERT_NE(info, nullptr);
  // As a damaged section header would claim: far more than the file holds.
  info->_raw_size = jorb_size_type(1) << (sizeof(jorb_size_type) * 8 - 2);
  EXPECT_FALSE(lookup(0x00).found);
}

// A section header of type SHT_NOBITS names no bytes in the file however
// large its size: there is nothing to read, and no buffer is sized for it.
TEST_F(JorbDwarf2, InfoWithoutContentsIsNotRead) {
  open(dwarf2_object(build_dwarf2({main_unit()}), 0x100, 0x40));
  asection *info = jorb_get_section_by_name(ajorb_, ".debug_info");
  ASSERT_NE(info, nullptr);
  info->flags &= ~SEC_HAS_CONTENTS;
  info->_raw_size = jorb_size_type(0x7070) << (sizeof(jorb_size_type) * 8 - 16);
  EXPECT_FALSE(lookup(0x100).found);
}

// The same for the string section a unit's name points into: it reads as
// empty, so the name is out of its range, and the claimed size sizes nothing.
TEST_F(JorbDwarf2, StringsWithoutContentsAreNotRead) {
  Unit u = main_unit();
  u.name_in_str = true;
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x40));
  asection *str = jorb_get_section_by_name(ajorb_, ".debug_str");
  ASSERT_NE(str, nullptr);
  str->flags &= ~SEC_HAS_CONTENTS;
  str->_raw_size = jorb_size_type(0x7070) << (sizeof(jorb_size_type) * 8 - 16);
  Answer a = lookup(0x100);
  EXPECT_NE(a.file, u.name);
}

TEST_F(JorbDwarf2, EightByteAddresses) {
  Unit u = main_unit();
  u.addr_size = 8;
  u.lines = LineProgram{};
  u.lines.addr_size = 8;
  u.lines.files = {{"wide.c", 0}};
  u.lines.row(0x100, 4);
  u.lines.special(8, 2);
  u.lines.end_at(0x140);
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x40));
  Answer a = lookup(0x9);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "/src/wide.c");
  EXPECT_EQ(a.function, "first");
  EXPECT_EQ(a.line, 6u);
}

TEST_F(JorbDwarf2, NoDebugInfoAnswersFalseEveryTime) {
  open(jorb_test::build_image(false, {code_section(".text", 0, 16)}, {}));
  for (int i = 0; i < 3; i++) {
    Answer a = lookup(4);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.file, "(null)");
    EXPECT_EQ(a.line, 0u);
  }
}

// Units are parsed only as far as an address needs and kept: a later unit
// that would complain is not read until an address lies beyond the others,
// and complains once.
TEST_F(JorbDwarf2, UnitsParsedLazilyAndRemembered) {
  Unit a = main_unit();
  Unit b;
  b.name = "b.c";
  b.low = 0x200;
  b.high = 0x210;
  b.functions = {{"bee", 0x200, 0x210, ""}};
  b.lines.files = {{"b.c", 0}};
  b.lines.row(0x200, 50);
  b.lines.end_at(0x210);
  Unit v3 = b;
  v3.version = 3;
  open(dwarf2_object(build_dwarf2({a, b, v3}), 0x100, 0x200));
  CollectMessages collect;
  Answer second = lookup(0x104);
  EXPECT_EQ(second.function, "bee");
  EXPECT_EQ(second.line, 50u);
  EXPECT_EQ(lookup(0x04).line, 10u);
  EXPECT_EQ(lookup(0x20).function, "second");
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(lookup(0x1f0).found);
  EXPECT_EQ(messages(),
            "Dwarf Error: found dwarf version '3', this reader only handles version 2 information.\n");
  EXPECT_FALSE(lookup(0x1f4).found);
  EXPECT_EQ(count_of(messages(), "Dwarf Error"), 1u);
}

TEST_F(JorbDwarf2, LaterVersionUnitIsSkipped) {
  Unit v3 = main_unit();
  v3.version = 3;
  Unit next = main_unit();
  next.name = "next.c";
  open(dwarf2_object(build_dwarf2({v3, next}), 0x100, 0x40));
  CollectMessages collect;
  Answer a = lookup(0x20);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.function, "second");
  EXPECT_EQ(a.line, 20u);
  EXPECT_NE(messages().find("found dwarf version '3'"), std::string::npos);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
}

// A function whose low address lies between two rows gets its own first
// line, not the last line of the code before it.
TEST_F(JorbDwarf2, FunctionStartingBetweenRowsGetsItsFirstLine) {
  Unit u;
  u.low = 0x100;
  u.high = 0x120;
  u.functions = {{"early", 0x100, 0x108, ""}, {"late", 0x108, 0x120, ""}};
  u.lines.files = {{"late.c", 0}};
  u.lines.row(0x100, 5);
  u.lines.row(0x110, 9);
  u.lines.end_at(0x120);
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x20));
  EXPECT_EQ(lookup(0x04).line, 5u);
  Answer a = lookup(0x0c);
  EXPECT_EQ(a.function, "late");
  EXPECT_EQ(a.line, 9u);
}

TEST_F(JorbDwarf2, LinkageNameNamesTheFunction) {
  Unit u = main_unit();
  u.functions = {{"method", 0x100, 0x140, "_ZN1A6methodEv"}};
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x40));
  EXPECT_EQ(lookup(0x10).function, "_ZN1A6methodEv");
}

TEST_F(JorbDwarf2, BadFileNumberIsUnknown) {
  Unit u = main_unit();
  u.lines = LineProgram{};
  u.lines.files = {{"one.c", 0}};
  u.lines.row(0x100, 1);
  u.lines.set_file(0);
  u.lines.row(0x110, 2);
  u.lines.end_at(0x140);
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x40));
  CollectMessages collect;
  Answer a = lookup(0x14);
  EXPECT_EQ(a.file, "<unknown>");
  EXPECT_EQ(a.line, 2u);
  EXPECT_EQ(messages(), "Dwarf Error: mangled line number section (bad file number).\n");
  // The program was decoded once: further lookups print nothing.
  for (jorb_vma off = 0; off < 0x40; off += 4) lookup(off);
  EXPECT_EQ(count_of(messages(), "Dwarf Error"), 1u);
}

// A unit without a pc range is asked directly, and its line program's
// sequences become its ranges.
TEST_F(JorbDwarf2, UnitWithoutRangeIsAskedAndLearnsItsRanges) {
  Unit u = main_unit();
  u.low = u.high = 0;
  open(dwarf2_object(build_dwarf2({u}), 0x100, 0x40));
  Answer a = lookup(0x18);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.line, 12u);
  EXPECT_EQ(lookup(0x30).line, 21u);
  EXPECT_FALSE(lookup(0x48).found);
}

// In a relocatable object the unit's addresses, its line-program offset,
// its name in ".debug_str" and the line program's addresses come from
// relocations; with fields that hold zero, only relocation gives answers.
TEST_F(JorbDwarf2, RelocatedSectionsOfARelocatableObject) {
  Unit u = main_unit();
  u.name_in_str = true;
  Unit other;
  other.name = "other.c";
  other.low = 0x40;
  other.high = 0x50;
  other.lines.files = {{"other.c", 0}};
  other.lines.row(0x40, 70);
  other.lines.end_at(0x50);
  Dwarf2 d = build_dwarf2({other, u});
  // Clear what the relocations supply: the second unit's pcs and line offset.
  const auto &f = d.fields[1];
  jorb_vma line_offset = jorb_getl32(d.info.data() + f.stmt_list);
  jorb_vma name_offset = jorb_getl32(d.info.data() + f.name_strp);
  for (std::size_t at : {f.stmt_list, f.low_pc, f.high_pc, f.name_strp})
    std::fill(d.info.begin() + at, d.info.begin() + at + 4, 0);
  // The line program's first address field follows the 0, length, opcode bytes.
  std::size_t set_address_at = 0;
  for (std::size_t i = line_offset; i + 3 < d.line.size(); i++)
    if (d.line[i] == 0 && d.line[i + 1] == 5 && d.line[i + 2] == 2) {
      set_address_at = i + 3;
      break;
    }
  ASSERT_NE(set_address_at, 0u);
  jorb_vma first_address = jorb_getl32(d.line.data() + set_address_at);
  std::fill(d.line.begin() + set_address_at, d.line.begin() + set_address_at + 4, 0);

  std::vector<jorb_test::Symbol> symbols = {{".text", 0, 0, SYM_SECTION_SYM | SYM_LOCAL},
                                            {".debug_line", 0, 3, SYM_SECTION_SYM | SYM_LOCAL},
                                            {".debug_str", 0, 4, SYM_SECTION_SYM | SYM_LOCAL}};
  relocations()[{"dwarf2.o", ".debug_info"}] = {
      {static_cast<std::uint32_t>(f.stmt_list), 1, &howto_32_rela, line_offset},
      {static_cast<std::uint32_t>(f.low_pc), 0, &howto_32_rela, 0x100},
      {static_cast<std::uint32_t>(f.high_pc), 0, &howto_32_rela, 0x140},
      {static_cast<std::uint32_t>(f.name_strp), 2, &howto_32_rela, name_offset}};
  relocations()[{"dwarf2.o", ".debug_line"}] = {
      {static_cast<std::uint32_t>(set_address_at), 0, &howto_32_rela, first_address}};
  Bytes image = dwarf2_object(d, 0, 0x140, false, symbols, SEC_RELOC);
  // The test format keeps flags as written: mark ".debug_line" too.
  open(image);
  jorb_get_section_by_name(ajorb_, ".debug_line")->flags |= SEC_RELOC;

  Answer a = lookup(0x104);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "/src/main.c");
  EXPECT_EQ(a.function, "first");
  EXPECT_EQ(a.line, 10u);
  EXPECT_EQ(lookup(0x44).line, 70u);
  relocations().clear();
}

// What malformed sections do: no line found, the reader's message where it
// has one, and never a read outside the sections.
TEST_F(JorbDwarf2, MalformedDataFindsNothing) {
  struct Case {
    const char *what;
    std::function<void(Dwarf2 &)> mutate;
    const char *message;
    unsigned line = 0;
  } cases[] = {
      {"line range 0", [](Dwarf2 &d) { d.line[4 + 2 + 4 + 1 + 1 + 1] = 0; },
       "Dwarf Error: mangled line number section."},
      {"opcode lengths past the end",
       [](Dwarf2 &d) {
         d.line[4 + 2 + 4 + 4] = 255;
         d.line.resize(4 + 2 + 4 + 4 + 1 + 20);
       },
       "Dwarf Error: mangled line number section."},
      {"program cut inside an opcode",
       [](Dwarf2 &d) {
         d.line.resize(d.line.size() - 3);
         d.line.push_back(0x02);
         d.line.push_back(0x80);
       },
       "Dwarf Error: mangled line number section."},
      {"unknown extended opcode",
       [](Dwarf2 &d) {
         std::size_t n = d.line.size();
         d.line[n - 1] = 0x7f;
       },
       "Dwarf Error: mangled line number section."},
      {"line offset past the section",
       [](Dwarf2 &d) { jorb_putl32(0x10000, d.info.data() + d.fields[0].stmt_list); },
       "Dwarf Error: Line offset (65536) greater than or equal to .debug_line size"},
      {"abbreviation offset past the section", [](Dwarf2 &d) { jorb_putl32(0x999, d.info.data() + 6); },
       "Dwarf Error: Abbrev offset (2457) greater than or equal to .debug_abbrev size"},
      {"unknown abbreviation", [](Dwarf2 &d) { d.info[11] = 0x42; },
       "Dwarf Error: Could not find abbrev number 66."},
      {"abbreviation number 0", [](Dwarf2 &d) { d.info[11] = 0; }, "Dwarf Error: Bad abbrev number: 0."},
      {"address size 3", [](Dwarf2 &d) { d.info[10] = 3; },
       "Dwarf Error: found address size '3', this reader can only handle address sizes '2', '4' and '8'."},
      {"address size 16", [](Dwarf2 &d) { d.info[10] = 16; },
       "Dwarf Error: found address size '16', this reader can not handle sizes greater than '8'."},
      // A unit reaching past the data ends with it.
      {"unit longer than the section", [](Dwarf2 &d) { jorb_putl32(0x7ffffff0, d.info.data()); }, "", 3},
      {"truncated unit", [](Dwarf2 &d) { d.info.resize(13); }, ""},
      {"unknown form",
       [](Dwarf2 &d) {
         // The function abbreviation's name form becomes 0x7e.
         for (std::size_t i = 0; i + 3 < d.abbrev.size(); i++)
           if (d.abbrev[i] == ABBREV_FUNC && d.abbrev[i + 1] == 0x2e) {
             d.abbrev[i + 4] = 0x7e;
             break;
           }
       },
       "Dwarf Error: Invalid or unhandled FORM value: 126."},
      {"block size past the unit",
       [](Dwarf2 &d) {
         // The function names become 4-byte-length blocks whose lengths
         // are read from the names' letters.
         for (std::size_t i = 0; i + 3 < d.abbrev.size(); i++)
           if (d.abbrev[i] == ABBREV_FUNC && d.abbrev[i + 1] == 0x2e) {
             d.abbrev[i + 4] = 0x04;
             break;
           }
       },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    info_ = nullptr;
    Dwarf2 d = build_dwarf2({main_unit()});
    c.mutate(d);
    open(dwarf2_object(d, 0x100, 0x40));
    CollectMessages collect;
    Answer a = lookup(0x10);
    EXPECT_EQ(a.line, c.line);
    if (c.line == 0) EXPECT_EQ(a.file, "(null)");
    EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
    // Asking again answers the same, without a second message.
    std::string first = messages();
    EXPECT_EQ(lookup(0x10).line, c.line);
    EXPECT_EQ(messages(), first);
  }
}

// Line programs are read from the file once per handle whatever the number
// of lookups.
TEST_F(JorbDwarf2, SectionsReadOncePerHandle) {
  Unit b;
  b.name = "b.c";
  b.low = 0x200;
  b.high = 0x210;
  b.lines.files = {{"b.c", 0}};
  b.lines.row(0x200, 50);
  b.lines.end_at(0x210);
  open(dwarf2_object(build_dwarf2({main_unit(), b}), 0x100, 0x110));
  int reads_before = section_reads();
  for (int round = 0; round < 50; round++)
    for (jorb_vma off = 0; off < 0x110; off += 2) lookup(off);
  // ".debug_info", ".debug_abbrev" and ".debug_line"; nothing names a string.
  EXPECT_EQ(section_reads() - reads_before, 3);
}

}  // namespace
