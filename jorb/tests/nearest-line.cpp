// The nearest-line lookup of ELF handles: DWARF 1 answers first, then
// DWARF 2, then stabs, and the symbol table last; a function the debugging
// data does not name comes from the symbol table.
#include "debug-fixtures.h"
#include "jorb/elf/elf.h"
#include "jorb/elf/tests/elf-builder.h"

#include <gtest/gtest.h>

namespace {

// Both byte orders are listed and a null pointer ends the list; the config in SetUp() points at
// this array.
const jorb_target *const elf_vectors[] = {&jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, nullptr};

// Each test builds an ELF image in memory with open(), then asks about section offsets with
// lookup(). One handle is held at a time, and TearDown() closes whichever was opened last.
class JorbNearestLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so that the address handed to the library stays valid after SetUp() returns.
    static const jorb_target_config config{elf_vectors, nullptr, nullptr, nullptr, jorb_test::test_architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  void TearDown() override {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
  }

  // An executable with .text at 0x100-0x140, the given debugging sections,
  // and symbols: the file "sym.c", alpha at 0x100 and beta at 0x120.
  void open(const std::vector<std::pair<std::string, debug_test::Bytes>> &debugging) {
    elf_test::ElfFile f;
    // Type 2 is an ELF executable, so symbol values are addresses and not offsets into a section.
    f.type = 2;
    f.machine = 0x4242;
    elf_test::Sec text{".text", 1, 6, 0x100};
    text.data.assign(0x40, 0);
    unsigned text_index = f.add(text);
    for (const auto &[name, bytes] : debugging) {
      elf_test::Sec s{name, 1};
      s.data = bytes;
      f.add(s);
    }
    // ELF wants local symbols first: the null entry and the file symbol (type 4, absolute section
    // 0xfff1). The global functions start at index 2, the number passed last.
    f.add_symtab({{"", 0, 0, 0, 0, 0, 0},
                  {"sym.c", 0, 0, 0, 4, 0, 0xfff1},
                  {"alpha", 0x100, 0x20, 1, 2, 0, text_index},
                  {"beta", 0x120, 0x20, 1, 2, 0, text_index}},
                 2);
    ajorb_ = jorb_test::open_memory(f.bytes(), "lines.elf");
    ASSERT_NE(ajorb_, nullptr);
    ASSERT_TRUE(jorb_check_format(ajorb_, jorb_object)) << jorb_errmsg(jorb_get_error());
    syms_ = debug_test::symbols_of(ajorb_);
  }

  // The offset counts from the start of .text, so 0x24 asks about address 0x124. Without symbols
  // the symbol table cannot supply a name, and a name left null reads "(null)".
  debug_test::Answer lookup(jorb_vma offset, bool with_symbols = true) {
    debug_test::Answer a;
    const char *file = nullptr, *func = nullptr;
    a.found = jorb_find_nearest_line(ajorb_, jorb_get_section_by_name(ajorb_, ".text"),
                                     with_symbols ? syms_.data() : nullptr, offset, &file, &func, &a.line);
    a.file = debug_test::or_null(file);
    a.function = debug_test::or_null(func);
    return a;
  }

  jorb *ajorb_ = nullptr;
  std::vector<asymbol *> syms_;
};

debug_test::Dwarf1 dwarf1(bool with_functions) {
  debug_test::Dwarf1 d;
  std::uint32_t t = d.table(0x100, {{7, 0}, {8, 0x20}});
  std::vector<debug_test::Dwarf1::Func> funcs;
  if (with_functions) funcs = {{0x06, "d1func", 0x100, 0x140}};
  d.unit("d1.c", 0x100, 0x140, t, funcs);
  d.padding();
  return d;
}

std::vector<std::pair<std::string, debug_test::Bytes>> dwarf2_sections(bool with_functions) {
  debug_test::Unit u;
  u.name = "d2.c";
  u.low = 0x100;
  u.high = 0x140;
  if (with_functions) u.functions = {{"d2func", 0x100, 0x140, ""}};
  u.lines.files = {{"d2.c", 0}};
  u.lines.row(0x100, 99);
  u.lines.end_at(0x140);
  debug_test::Dwarf2 d = debug_test::build_dwarf2({u});
  return {{".debug_info", d.info}, {".debug_abbrev", d.abbrev}, {".debug_line", d.line}, {".debug_str", d.str}};
}

std::vector<std::pair<std::string, debug_test::Bytes>> stab_sections() {
  debug_test::Stabs s;
  std::size_t h = s.header();
  s.add(debug_test::N_SO, 0, 0x100, "st.c");
  s.add(debug_test::N_FUN, 0, 0x100, "stfunc:F1");
  s.add(debug_test::N_SLINE, 55, 0);
  s.add(debug_test::N_SO, 0, 0x140, "");
  s.close(h);
  return {{".stab", s.stab.b}, {".stabstr", s.strtab()}};
}

TEST_F(JorbNearestLine, DwarfOneAnswersBeforeDwarfTwo) {
  auto sections = dwarf2_sections(true);
  debug_test::Dwarf1 d1 = dwarf1(true);
  sections.push_back({".debug", d1.debug.b});
  sections.push_back({".line", d1.line.b});
  open(sections);
  debug_test::Answer a = lookup(0x24);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "d1.c");
  EXPECT_EQ(a.function, "d1func");
  EXPECT_EQ(a.line, 8u);
}

TEST_F(JorbNearestLine, FunctionsTheDebuggingDataLacksComeFromTheSymbols) {
  {
    debug_test::Dwarf1 d1 = dwarf1(false);
    open({{".debug", d1.debug.b}, {".line", d1.line.b}});
    debug_test::Answer a = lookup(0x24);
    EXPECT_EQ(a.file, "d1.c");
    EXPECT_EQ(a.function, "beta");
    EXPECT_EQ(a.line, 8u);
    // The next open() overwrites ajorb_, so the first handle has to be closed here.
    jorb_close(ajorb_);
  }
  open(dwarf2_sections(false));
  debug_test::Answer a = lookup(0x4);
  EXPECT_TRUE(a.found);
  // The file entry uses directory 0, the compilation directory, hence the /src prefix.
  EXPECT_EQ(a.file, "/src/d2.c");
  EXPECT_EQ(a.function, "alpha");
  EXPECT_EQ(a.line, 99u);
  // Without symbols the line alone answers.
  debug_test::Answer bare = lookup(0x4, false);
  EXPECT_TRUE(bare.found);
  EXPECT_EQ(bare.function, "(null)");
  EXPECT_EQ(bare.line, 99u);
}

TEST_F(JorbNearestLine, StabsAnswerWithoutDwarf) {
  open(stab_sections());
  debug_test::Answer a = lookup(0x8);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "st.c");
  EXPECT_EQ(a.function, "stfunc");
  EXPECT_EQ(a.line, 55u);
}

TEST_F(JorbNearestLine, SymbolsAnswerLast) {
  open({});
  // Address 0x130 falls in beta, 0x120 to 0x140. Symbols carry no line numbers, so the line is 0,
  // and without them nothing is found.
  debug_test::Answer a = lookup(0x30);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.file, "sym.c");
  EXPECT_EQ(a.function, "beta");
  EXPECT_EQ(a.line, 0u);
  EXPECT_FALSE(lookup(0x30, false).found);
}

}  // namespace
