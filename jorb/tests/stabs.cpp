// Source lines from hand-made ".stab" and ".stabstr" sections: functions
// and their line stabs, include files, directory and file pairs, files
// without functions, units with their own strings, relocated stabs, and the
// one-entry cache giving what a fresh search gives.
#include "debug-fixtures.h"
#include "format-support.h"

#include <gtest/gtest.h>

namespace {

using namespace debug_test;
using fmt_test::CollectMessages;
using fmt_test::messages;

class JorbStabs : public ::testing::Test {
 protected:
  void SetUp() override { use_debug_vectors(); }
  void TearDown() override { close(); }
  void close() {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    ajorb_ = nullptr;
    info_ = nullptr;
    relocations().clear();
  }
  void open(const Bytes &image, bool big = false) {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    ajorb_ = open_image(image, "stabs.o", big);
    info_ = nullptr;
    ASSERT_NE(ajorb_, nullptr);
    syms_ = symbols_of(ajorb_);
  }
  Answer lookup(jorb_vma offset, bool *ok = nullptr) {
    Answer a;
    const char *file = nullptr, *func = nullptr;
    jorb_boolean found = false;
    bool r = _jorb_stab_section_find_nearest_line(ajorb_, syms_.data(), jorb_get_section_by_name(ajorb_, ".text"),
                                                  offset, &found, &file, &func, &a.line, &info_);
    if (ok != nullptr) *ok = r;
    a.found = found;
    a.file = or_null(file);
    a.function = or_null(func);
    return a;
  }
  jorb *ajorb_ = nullptr;
  std::vector<asymbol *> syms_;
  void *info_ = nullptr;
};

// One unit: /src/ main.c with main (0x100) and helper (0x120, including
// inc.h), then a file without functions, then abs.c at an absolute path.
// A second unit with strings of its own holds C:/dos.c with dosfn.
Stabs program(bool big = false) {
  Stabs s;
  s.stab.big = big;
  std::size_t h = s.header();
  s.add(N_SO, 0, 0x100, "/src/");
  s.add(N_SO, 0, 0x100, "main.c");
  s.add(N_FUN, 0, 0x100, "main:F(0,1)");
  s.add(N_SLINE, 10, 0x4);
  s.add(N_SLINE, 11, 0x8);
  s.add(N_SLINE, 12, 0x10);
  s.add(N_FUN, 0, 0x20);
  s.add(N_FUN, 0, 0x120, "helper:f(0,1)");
  s.add(N_SLINE, 20, 0x0);
  s.add(N_SOL, 0, 0x128, "inc.h");
  s.add(N_SLINE, 3, 0x8);
  s.add(N_SOL, 0, 0x130, "main.c");
  s.add(N_SLINE, 21, 0x10);
  s.add(N_FUN, 0, 0x20);
  s.add(N_SO, 0, 0x140, "");
  s.add(N_SO, 0, 0x140, "data.c");
  s.add(N_SLINE, 30, 0x144);
  s.add(N_SO, 0, 0x160, "/abs/abs.c");
  s.add(N_FUN, 0, 0x160, "absfn:F1");
  s.add(N_SLINE, 40, 0x0);
  s.add(N_SO, 0, 0x170, "");
  s.close(h);
  std::size_t h2 = s.header();
  s.add(N_SO, 0, 0x180, "/dir/");
  s.add(N_SO, 0, 0x180, "C:/dos.c");
  s.add(N_FUN, 0, 0x180, "dosfn:F2");
  s.add(N_SLINE, 50, 0x4);
  s.add(N_SO, 0, 0x190, "");
  s.close(h2);
  return s;
}

struct Case {
  jorb_vma offset;
  bool found;
  const char *file, *function;
  unsigned line;
};
const Case program_cases[] = {
    {0x00, true, "/src/main.c", "main", 10},   // before the first line stab
    {0x04, true, "/src/main.c", "main", 10},  {0x0b, true, "/src/main.c", "main", 11},
    {0x1f, true, "/src/main.c", "main", 12},  {0x20, true, "/src/main.c", "helper", 20},
    {0x29, true, "/src/inc.h", "helper", 3},  {0x31, true, "/src/main.c", "helper", 21},
    {0x44, true, "data.c", "(null)", 30},     {0x64, true, "/abs/abs.c", "absfn", 40},
    {0x84, true, "C:/dos.c", "dosfn", 50},
};

TEST_F(JorbStabs, FunctionsFilesAndLines) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    open(stabs_object(program(big), 0x100, 0x200, big), big);
    for (const Case &c : program_cases) {
      SCOPED_TRACE(c.offset);
      bool ok = false;
      Answer a = lookup(c.offset, &ok);
      EXPECT_TRUE(ok);
      EXPECT_EQ(a.found, c.found);
      EXPECT_EQ(a.file, c.file);
      EXPECT_EQ(a.function, c.function);
      EXPECT_EQ(a.line, c.line);
    }
  }
}

// Walking the addresses up, then down, then at random gives what a fresh
// handle gives for each: the cache of the last line changes nothing.
TEST_F(JorbStabs, CacheAnswersLikeAFreshSearch) {
  Bytes image = stabs_object(program(), 0x100, 0x200);
  std::vector<Answer> fresh;
  for (jorb_vma off = 0; off < 0xa0; off++) {
    open(image);
    fresh.push_back(lookup(off));
  }
  open(image);
  std::vector<jorb_vma> order;
  for (jorb_vma off = 0; off < 0xa0; off++) order.push_back(off);
  for (jorb_vma off = 0xa0; off-- > 0;) order.push_back(off);
  for (jorb_vma i = 0; i < 0xa0; i++) order.push_back((i * 37) % 0xa0);
  for (jorb_vma off : order) {
    SCOPED_TRACE(off);
    Answer a = lookup(off);
    EXPECT_EQ(a.found, fresh[off].found);
    EXPECT_EQ(a.file, fresh[off].file);
    EXPECT_EQ(a.function, fresh[off].function);
    EXPECT_EQ(a.line, fresh[off].line);
  }
}

TEST_F(JorbStabs, NoStabsFindNothing) {
  open(jorb_test::build_image(false, {code_section(".text", 0, 16)}, {}));
  for (int i = 0; i < 2; i++) {
    bool ok = false;
    Answer a = lookup(4, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(a.found);
    EXPECT_EQ(a.file, "stabs.o");
  }
}

TEST_F(JorbStabs, AddressAtOrBeyondTheLastEntryFindsNothing) {
  open(stabs_object(program(), 0x100, 0x200));
  bool ok = false;
  Answer a = lookup(jorb_vma_all_ones - 0x100, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(a.found);
}

// Relocated stabs: values in place plus the symbol's value and its
// section's address, or replaced by symbol plus addend.
TEST_F(JorbStabs, RelocatedStabsOfARelocatableObject) {
  Stabs s;
  std::size_t h = s.header();
  s.add(N_SO, 0, 0x0, "r.c");
  s.add(N_FUN, 0, 0x4, "f:F1");
  s.add(N_SLINE, 7, 0x0);
  s.add(N_SLINE, 8, 0x4);
  s.add(N_FUN, 0, 0x0, "g:F1");
  s.add(N_SLINE, 9, 0x0);
  s.add(N_SO, 0, 0x20, "");
  s.close(h);
  std::vector<jorb_test::Symbol> symbols = {{".text", 0, 0, SYM_SECTION_SYM | SYM_LOCAL},
                                            {"g", 0x10, 0, SYM_GLOBAL}};
  relocations()[{"stabs.o", ".stab"}] = {
      {12 * 1 + 8, 0, &howto_32_rel, 0}, {12 * 2 + 8, 0, &howto_32_rel, 0}, {12 * 5 + 8, 1, &howto_32_rela, 0}};
  open(stabs_object(s, 0x1000, 0x20, false, symbols, SEC_RELOC));
  EXPECT_EQ(lookup(0x8).function, "f");
  EXPECT_EQ(lookup(0x8).line, 8u);
  Answer g = lookup(0x12);
  EXPECT_EQ(g.function, "g");
  EXPECT_EQ(g.line, 9u);
}

TEST_F(JorbStabs, UnsupportedRelocationIsReported) {
  Stabs s;
  std::size_t h = s.header();
  s.add(N_SO, 0, 0x0, "r.c");
  s.add(N_FUN, 0, 0x0, "f:F1");
  s.close(h);
  std::vector<jorb_test::Symbol> symbols = {{".text", 0, 0, SYM_SECTION_SYM | SYM_LOCAL}};
  relocations()[{"stabs.o", ".stab"}] = {{12 + 8, 0, &howto_16, 0}};
  open(stabs_object(s, 0, 0x20, false, symbols, SEC_RELOC));
  CollectMessages collect;
  bool ok = true;
  lookup(0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(messages(), "Unsupported .stab relocation\n");
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  // Later calls fail alike, without reading again.
  int reads = section_reads();
  lookup(0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(section_reads(), reads);
}

// String offsets and relocations outside the sections, and a final stab
// cut short, find nothing wrong and read nothing outside.
TEST_F(JorbStabs, OffsetsOutsideTheSectionsAreHarmless) {
  Stabs s = program();
  // The main function's name offset points far past the strings.
  s.stab.patch32(12 * 3, 0x7fffffff);
  s.stab.b.resize(s.stab.b.size() - 5);
  open(stabs_object(s, 0x100, 0x200));
  Answer a = lookup(0x20);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.function, "helper");

  std::vector<jorb_test::Symbol> symbols = {{".text", 0, 0, SYM_SECTION_SYM | SYM_LOCAL}};
  relocations()[{"stabs.o", ".stab"}] = {{0xfffffffe, 0, &howto_32_rel, 0}};
  open(stabs_object(program(), 0x100, 0x200, false, symbols, SEC_RELOC));
  bool ok = true;
  lookup(0x20, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
}

}  // namespace
