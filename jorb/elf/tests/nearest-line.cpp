// Source lines of code addresses: the debugging data first, the symbol
// table when there is none, compared with llvm-symbolizer.
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

// Both tests compile this text, one with DWARF 2 data and one without. The static function gives a
// local symbol, and the loop makes line numbers go back, since the increment sits on the `for`
// line above the body.
const char *source = R"(int first(int x) {
  return x + 1;
}

int second(int y) {
  int z = y * 2;
  return z + first(y);
}

static int third(int a, int b) {
  for (int i = 0; i < b; i++)
    a += i;
  return a;
}

int use(void) { return third(1, 2); }
)";

struct Where {
  std::string function;
  unsigned line;
};

// What llvm-symbolizer says of each address of the object's code.
std::vector<Where> symbolize(const std::string &obj, const std::vector<jorb_vma> &addrs) {
  // The reading loop below counts on one function and one location per address. --no-inlines keeps
  // inlined callers from adding further pairs, and linkage names are the form the symbol table
  // holds.
  std::vector<std::string> args = {"--obj=" + obj, "--functions=linkage", "--no-inlines"};
  for (jorb_vma a : addrs) args.push_back("0x" + [&] {
                                            char b[32];
                                            std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(a));
                                            return std::string(b);
                                          }());
  tesk_testing::RunResult r = tesk_testing::run(find_tool("llvm-symbolizer"), args);
  std::vector<Where> out;
  std::istringstream in(r.out);
  std::string fn, loc, blank;
  // An answer is three lines: the function, the location and a blank. For ".../lines.c:6:10" the
  // text after the first colon is "6:10", and stoul stops at the second colon and gives 6. The
  // path itself must therefore hold no colon.
  while (std::getline(in, fn) && std::getline(in, loc)) {
    std::getline(in, blank);
    std::size_t colon = loc.find(':');
    unsigned line = colon == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(loc.substr(colon + 1)));
    out.push_back({fn, line});
  }
  return out;
}

TEST(NearestLine, DwarfLinesAgreeWithTheSymbolizer) {
  ASSERT_FALSE(find_tool("llvm-symbolizer").empty()) << "llvm-symbolizer is missing (scripts/deps.sh installs it)";
  use_generic_vectors();
  tesk_testing::ScratchDir dir;
  std::string src = dir.write("lines.c", source);
  // A REL target keeps its addends in the debugging data, so the sections
  // read as placed at 0 need no relocation description.
  std::string obj = dir.file("lines.o");
  std::string why;
  ASSERT_TRUE(compile("i386-elf", src, obj, {"-g", "-gdwarf-2", "-O0"}, &why)) << why;

  jorb *a = open_as(obj);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  asection *text = jorb_get_section_by_name(a, ".text");
  ASSERT_NE(text, nullptr);
  std::vector<jorb_vma> addrs;
  // Stepping by 3 also lands inside instructions, not just at their starts. The same number serves
  // as section offset for the library and as address for the tool, which agree because .text of a
  // relocatable object is at 0.
  for (jorb_vma off = 0; off < text->_raw_size; off += 3) addrs.push_back(off);
  std::vector<Where> expected = symbolize(obj, addrs);
  // The loop indexes both vectors together, so a short answer from the tool has to stop the test
  // here.
  ASSERT_EQ(expected.size(), addrs.size());
  for (std::size_t i = 0; i < addrs.size(); i++) {
    const char *file = nullptr, *fn = nullptr;
    unsigned line = 0;
    ASSERT_TRUE(jorb_find_nearest_line(a, text, syms.data(), addrs[i], &file, &fn, &line)) << addrs[i];
    // Between functions (padding) the debugging data names none; the symbol
    // table then names the function before.
    if (expected[i].function != "??") EXPECT_EQ(fn ? fn : "", expected[i].function) << "at " << addrs[i];
    // The line is compared even where the function is unknown.
    EXPECT_EQ(line, expected[i].line) << "at " << addrs[i];
    ASSERT_NE(file, nullptr);
    EXPECT_NE(std::string(file).find("lines.c"), std::string::npos) << file;
  }
}

TEST(NearestLine, SymbolsWhenThereIsNoDebuggingData) {
  use_generic_vectors();
  tesk_testing::ScratchDir dir;
  std::string src = dir.write("lines.c", source);
  std::string obj = dir.file("plain.o");
  std::string why;
  ASSERT_TRUE(compile("i386-elf", src, obj, {"-O0"}, &why)) << why;
  jorb *a = open_as(obj);
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  asection *text = jorb_get_section_by_name(a, ".text");
  asymbol *second = nullptr;
  for (asymbol *s : syms)
    if (s && std::string(s->name) == "second") second = s;
  ASSERT_NE(second, nullptr);
  const char *file = nullptr, *fn = nullptr;
  // A nonzero start shows that the call itself stores 0 when no line is known.
  unsigned line = 9;
  // Two bytes past the symbol's value is inside the function, so an exact match on symbol values
  // would not find it.
  ASSERT_TRUE(jorb_find_nearest_line(a, text, syms.data(), second->value + 2, &file, &fn, &line));
  EXPECT_STREQ(fn, "second");
  EXPECT_EQ(line, 0u);
}

}  // namespace
