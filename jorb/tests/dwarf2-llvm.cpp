// DWARF 2 line lookup on real objects: little-endian MIPS objects compiled
// by clang with DWARF 2, with and without optimisation, several functions
// and an included header, give for every instruction the file, function and
// line that llvm-symbolizer reports (with optimisation, the function that
// holds the code inlined into it).  Skipped when the tools are missing.
#include "format-support.h"
#include "jorb/mips/mips.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const jorb_arch_info *const elf_architectures[] = {jorb_mips_arch, nullptr};

void use_mips_vectors() {
  static const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr, nullptr,
                                         elf_architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

bool have_tool(const std::string &name) { return !fmt_test::find_tool(name).empty(); }

// Runs a shell command; true when it succeeded, with its standard output
// (its standard error goes to the test's own).
bool run(const std::string &command, std::string *out = nullptr) {
  return fmt_test::run("{ " + command + " 2>&3; } 3>&2", out) == 0;
}

const char header_source[] = R"(#ifndef UTIL_H
#define UTIL_H
static inline int square(int x) {
  return x * x;
}
static inline int clamp(int v, int lo, int hi) {
  if (v < lo)
    return lo;
  if (v > hi)
    return hi;
  return v;
}
#endif
)";

const char unit_source[] = R"(#include "util.h"
int counter;
int table[16];

int area(int w, int h) {
  return clamp(w, 0, 100) * clamp(h, 0, 100);
}

static int sum_squares(int n) {
  int i, total;
  total = 0;
  for (i = 0; i < n; i++)
    total += square(table[i & 15]);
  return total;
}

int step(int n) {
  counter += n;
  if (counter > 1000)
    counter = 0;
  return sum_squares(counter & 7);
}

int dispatch(int op, int a, int b) {
  switch (op) {
  case 0:
    return area(a, b);
  case 1:
    return step(a) + step(b);
  case 2:
    return square(a) - square(b);
  default:
    return -1;
  }
}
)";

struct Location {
  std::string function;
  std::string file;
  unsigned line = 0;
};

// llvm-symbolizer's answers for each address, one frame (a function line
// and a "file:line:column" line) per inlined call, the innermost first, and
// a blank line after the last.  The line table's row is the innermost
// frame's place; the function is the outermost frame's.
std::vector<Location> symbolize(const std::string &object, const std::vector<jorb_vma> &addresses) {
  std::ostringstream cmd;
  cmd << "llvm-symbolizer --obj=" << object << " --inlines --functions=short";
  for (jorb_vma a : addresses) cmd << " 0x" << std::hex << static_cast<unsigned long long>(a);
  std::string out;
  if (!run(cmd.str(), &out)) return {};
  std::vector<Location> result;
  std::istringstream in(out);
  std::string function, where;
  bool first_frame = true;
  Location loc;
  while (std::getline(in, function)) {
    if (function.empty()) {
      result.push_back(loc);
      loc = Location{};
      first_frame = true;
      continue;
    }
    if (!std::getline(in, where)) break;
    loc.function = function == "??" ? "" : function;
    if (first_frame) {
      std::size_t c2 = where.rfind(':');
      std::size_t c1 = where.rfind(':', c2 - 1);
      loc.file = where.substr(0, c1);
      if (loc.file == "??") loc.file = "";
      loc.line = static_cast<unsigned>(std::stoul(where.substr(c1 + 1, c2 - c1 - 1)));
      first_frame = false;
    }
  }
  return result;
}

class JorbDwarf2Llvm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_tool("clang") && have_tool("llvm-symbolizer")) << "clang or llvm-symbolizer is missing (scripts/deps.sh installs it)";
    use_mips_vectors();
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(run("mkdir -p " + dir_ + "/inc"));
    fmt_test::write_file(dir_ + "/inc/util.h", header_source);
    fmt_test::write_file(dir_ + "/unit.c", unit_source);
  }

  // Compiles unit.c; an empty name when this clang has no MIPS target.
  std::string compile(const std::string &flags) {
    std::string object = dir_ + "/unit" + std::to_string(objects_++) + ".o";
    std::string cmd = "cd " + dir_ + " && clang --target=mipsel-elf -gdwarf-2 -c " + flags + " unit.c -o " + object;
    return run(cmd) ? object : "";
  }

  // Links unit.c into a program whose code starts at TEXT.
  std::string link(const std::string &flags, const std::string &text) {
    std::string program = dir_ + "/unit" + std::to_string(objects_++);
    std::string cmd = "cd " + dir_ + " && clang --target=mipsel-elf -gdwarf-2 " + flags + " -c unit.c -o " +
                      program + ".o && ld.lld -Ttext=" + text + " -e dispatch " + program + ".o -o " + program;
    return run(cmd) ? program : "";
  }

  void compare(const std::string &flags) { compare_file(compile(flags), "clang cannot make mipsel-elf objects"); }

  void compare_file(const std::string &object, const char *why_missing) {
    ASSERT_FALSE(object.empty()) << why_missing;
    jorb *ajorb = jorb_openr(object.c_str(), nullptr);
    ASSERT_NE(ajorb, nullptr);
    ASSERT_TRUE(jorb_check_format(ajorb, jorb_object)) << jorb_errmsg(jorb_get_error());
    asection *text = jorb_get_section_by_name(ajorb, ".text");
    ASSERT_NE(text, nullptr);
    long bound = jorb_get_symtab_upper_bound(ajorb);
    ASSERT_GT(bound, 0);
    std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    ASSERT_GE(jorb_canonicalize_symtab(ajorb, syms.data()), 0);

    std::vector<jorb_vma> addresses, places;
    for (jorb_vma off = 0; off < text->_raw_size; off += 4) {
      addresses.push_back(off);
      // The tool takes the address the code runs at, as 32 bits.
      places.push_back((text->vma + off) & 0xffffffffu);
    }
    ASSERT_GT(addresses.size(), 20u);
    std::vector<Location> expected = symbolize(object, places);
    ASSERT_EQ(expected.size(), addresses.size());

    std::size_t in_header = 0;
    for (std::size_t i = 0; i < addresses.size(); i++) {
      SCOPED_TRACE(addresses[i]);
      const char *file = nullptr, *func = nullptr;
      unsigned int line = 0;
      // The format's own lookup: DWARF 2 here, with a subprogram named only
      // through its abstract origin named from the symbol table.
      EXPECT_TRUE(jorb_find_nearest_line(ajorb, text, syms.data(), addresses[i], &file, &func, &line));
      EXPECT_EQ(func ? func : "", expected[i].function);
      EXPECT_EQ(file ? file : "", expected[i].file);
      EXPECT_EQ(line, expected[i].line);
      if (expected[i].file.find("util.h") != std::string::npos) in_header++;
    }
    // The comparison covered code from the included header.
    EXPECT_GT(in_header, 0u);
    jorb_close(ajorb);
  }

  fmt_test::ScratchDir temp_;
  std::string dir_;
  int objects_ = 0;
};

TEST_F(JorbDwarf2Llvm, UnoptimisedObjectMatchesLlvmSymbolizer) { compare("-O0 -I" + dir_ + "/inc"); }

TEST_F(JorbDwarf2Llvm, OptimisedObjectMatchesLlvmSymbolizer) { compare("-O2 -I" + dir_ + "/inc"); }

// Code linked into the upper half of the address space, where the MIPS
// library sign-extends 32-bit addresses and the line data does not.
TEST_F(JorbDwarf2Llvm, ProgramLinkedHighMatchesLlvmSymbolizer) {
  compare_file(link("-O0 -I" + dir_ + "/inc", "0x80001000"), "clang or lld cannot link mipsel-elf programs");
}

// With every function in a section of its own, all starting at 0 in the
// object, an offset in each gives that section's function and lines: those
// llvm-symbolizer gives for the same code in the linked program.
TEST_F(JorbDwarf2Llvm, FunctionSectionsAnswerForTheirOwnCode) {
  const std::string program = link("-O0 -ffunction-sections -I" + dir_ + "/inc", "0x10000");
  ASSERT_FALSE(program.empty()) << "clang or lld cannot link mipsel-elf programs";
  jorb *linked = jorb_openr(program.c_str(), nullptr);
  ASSERT_NE(linked, nullptr);
  ASSERT_TRUE(jorb_check_format(linked, jorb_object));
  std::vector<asymbol *> linked_syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(linked)) / sizeof(asymbol *) + 1);
  const long linked_count = jorb_canonicalize_symtab(linked, linked_syms.data());
  ASSERT_GT(linked_count, 0);

  jorb *object = jorb_openr((program + ".o").c_str(), nullptr);
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(jorb_check_format(object, jorb_object));
  std::vector<asymbol *> syms(static_cast<std::size_t>(jorb_get_symtab_upper_bound(object)) / sizeof(asymbol *) + 1);
  ASSERT_GE(jorb_canonicalize_symtab(object, syms.data()), 0);

  std::size_t sections = 0;
  for (asection *text = object->sections; text != nullptr; text = text->next) {
    const std::string name = text->name;
    if ((text->flags & SEC_CODE) == 0 || name.rfind(".text.", 0) != 0) continue;
    const std::string function = name.substr(6);
    jorb_vma start = 0;
    for (long i = 0; i < linked_count; i++)
      if (function == linked_syms[i]->name) start = jorb_asymbol_value(linked_syms[i]);
    ASSERT_NE(start, 0u) << function;
    std::vector<jorb_vma> places;
    for (jorb_vma off = 0; off < text->_raw_size; off += 4) places.push_back((start + off) & 0xffffffffu);
    const std::vector<Location> expected = symbolize(program, places);
    ASSERT_EQ(expected.size(), places.size());
    for (std::size_t i = 0; i < places.size(); i++) {
      SCOPED_TRACE(name + "+" + std::to_string(4 * i));
      const char *file = nullptr, *func = nullptr;
      unsigned int line = 0;
      EXPECT_TRUE(jorb_find_nearest_line(object, text, syms.data(), 4 * i, &file, &func, &line));
      EXPECT_EQ(func ? func : "", function);
      EXPECT_EQ(func ? func : "", expected[i].function);
      EXPECT_EQ(file ? file : "", expected[i].file);
      EXPECT_EQ(line, expected[i].line);
    }
    sections++;
  }
  EXPECT_GE(sections, 5u);
  jorb_close(object);
  jorb_close(linked);
}

// A header found through a relative include directory lies under the
// compilation directory.
TEST_F(JorbDwarf2Llvm, RelativeIncludeDirectoryMatchesLlvmSymbolizer) { compare("-O1 -Iinc"); }

}  // namespace
