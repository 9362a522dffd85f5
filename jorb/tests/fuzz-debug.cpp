// Mutated debugging sections under the sanitizers: DWARF 2 line programs,
// entries and abbreviations, DWARF 1 entries and line tables, and stabs with
// their strings, each damaged thousands of ways and asked about many
// addresses.  Nothing may crash, hang or read outside a buffer.
#include "debug-fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using namespace debug_test;

// Damages one section: flipped bytes, words set to extreme values, a cut,
// or a run of bytes repeated.
void mutate(Bytes &b, std::mt19937 &rng) {
  // Gives an index from 0 to n - 1, and 0 when n is 0, so a result taken for an empty buffer is no
  // valid index and each case below checks the size before it indexes.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  switch (pick(5)) {
    case 0:
      // The emptiness test sits in the loop condition, so an empty section passes through
      // unchanged. Flips may land on the same bit twice and cancel out.
      for (std::size_t i = pick(8) + 1; i > 0 && !b.empty(); i--) b[pick(b.size())] ^= static_cast<jorb_byte>(1u << pick(8));
      break;
    case 1: {
      static const std::uint32_t extremes[] = {0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
      // A word needs four bytes, hence the limit on the start: in a 10-byte section it falls
      // between 0 and 6, and the last word covers bytes 6 to 9. Starts need not be aligned.
      for (std::size_t i = pick(3) + 1; i > 0 && b.size() >= 4; i--)
        jorb_putl32(extremes[pick(std::size(extremes))], b.data() + pick(b.size() - 3));
      break;
    }
    case 2:
      // The + 1 lets the new length be anything from 0 to the present size, so a cut can empty the
      // section or leave it whole.
      b.resize(pick(b.size() + 1));
      break;
    case 3:
      if (!b.empty()) {
        std::size_t at = pick(b.size());
        // The run stops at the end of the section: at offset 7 of 10 bytes it has at most 3.
        std::size_t n = std::min<std::size_t>(pick(16) + 1, b.size() - at);
        // The run is copied out first because a vector must not insert a range of its own
        // elements.
        Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
        b.insert(b.begin() + static_cast<long>(pick(b.size())), run.begin(), run.end());
      }
      break;
    default:
      for (std::size_t i = pick(4) + 1; i > 0 && !b.empty(); i--) b[pick(b.size())] = static_cast<jorb_byte>(rng());
      break;
  }
}

void quiet(const char *, ...) {}

class JorbFuzzDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    use_debug_vectors();
    saved_ = jorb_set_error_handler(quiet);
  }
  void TearDown() override { jorb_set_error_handler(saved_); }
  jorb_error_handler_type saved_;
};

// Describes a unit of 0x40 bytes from LOW, split evenly between two functions. Its line program
// mixes special, standard and fixed-advance opcodes and switches files, so that damage reaches
// many decoder paths.
Unit fuzz_unit(std::uint64_t low, const std::string &name) {
  Unit u;
  u.name = name;
  u.low = low;
  u.high = low + 0x40;
  u.functions = {{"f_" + name, low, low + 0x20, ""}, {"g_" + name, low + 0x20, low + 0x40, "_Z1gv"}};
  u.lines.dirs = {"inc"};
  u.lines.files = {{name, 0}, {"h.h", 1}};
  u.lines.row(low, 3);
  u.lines.special(4, 1);
  u.lines.set_file(2);
  u.lines.row(low + 0x10, 9);
  u.lines.set_file(1);
  u.lines.advance_pc(0x10);
  u.lines.advance_line(5);
  u.lines.copy();
  // Opcodes 8 and 9 only move the address; the row appears with the copy that follows them.
  u.lines.ops.u8(8);  // const_add_pc
  u.lines.ops.u8(9).u16(2);  // fixed_advance_pc
  u.lines.copy();
  u.lines.end_at(low + 0x40);
  return u;
}

TEST_F(JorbFuzzDebug, MutatedDwarf2) {
  // The second unit starts at 0x140, exactly where the first ends, so together they cover 0x100 to
  // 0x17f.
  Dwarf2 good = build_dwarf2({fuzz_unit(0x100, "a.c"), fuzz_unit(0x140, "b.c")});
  std::mt19937 rng(2112);
  for (int iteration = 0; iteration < 10000; iteration++) {
    Dwarf2 d = good;
    // The pointers lead into this iteration's copy, so damage never builds up from one iteration
    // to the next. Several rounds may hit the same section.
    Bytes *targets[] = {&d.line, &d.info, &d.abbrev};
    int rounds = 1 + iteration % 3;
    for (int r = 0; r < rounds; r++) mutate(*targets[rng() % 3], rng);
    jorb *ajorb = open_image(dwarf2_object(d, 0x100, 0x80), "fuzz2.o");
    ASSERT_NE(ajorb, nullptr);
    asection *text = jorb_get_section_by_name(ajorb, ".text");
    void *info = nullptr;
    // The last offset is 0x8d, so addresses beyond the units' 0x80 bytes are asked about too.
    for (jorb_vma off = 0; off < 0x90; off += 3) {
      const char *file, *func;
      unsigned int line;
      _jorb_dwarf2_find_nearest_line(ajorb, text, nullptr, off, &file, &func, &line, 0, &info);
      // Whatever name comes back is accepted; strlen walks it to its end, which makes a sanitizer
      // report a string that runs out of its buffer.
      if (file != nullptr) EXPECT_LT(std::strlen(file), 4096u);
    }
    jorb_close(ajorb);
  }
}

// Whether S, with its NUL, is a string of SECTION.
bool string_of(const Bytes &section, const char *s) {
  const auto *want = reinterpret_cast<const jorb_byte *>(s);
  // The tail of a longer string also matches, provided its NUL lies inside the section.
  return std::search(section.begin(), section.end(), want, want + std::strlen(s) + 1) != section.end();
}

TEST_F(JorbFuzzDebug, MutatedDwarf1) {
  Dwarf1 good;
  std::uint32_t t1 = good.table(0x1000, {{10, 0}, {11, 8}, {20, 0x20}});
  std::uint32_t t2 = good.table(0x1040, {{5, 0}, {6, 0x10}});
  good.unit("one.c", 0x1000, 0x1040, t1, {{0x06, "alpha", 0x1000, 0x1020}, {0x14, "beta", 0x1020, 0x1040}});
  good.unit("two.c", 0x1040, 0x1060, t2, {{0x03, "gamma", 0x1040, 0x1060}});
  good.padding();
  // The names answered are strings of the damaged .debug itself, never
  // bytes past it or of another section, and an address not found gets no
  // answer at all.
  auto ask = [](const Dwarf1 &d, const std::vector<jorb_vma> &offsets) {
    std::string answers;
    jorb *ajorb = open_image(dwarf1_object(d, 0x1000, 0x80), "fuzz1.o");
    // ASSERT_NE would not compile here, as it returns void and this lambda returns a string.
    EXPECT_NE(ajorb, nullptr);
    if (ajorb == nullptr) return answers;
    asection *text = jorb_get_section_by_name(ajorb, ".text");
    void *info = nullptr;
    for (jorb_vma off : offsets) {
      const char *file, *func;
      unsigned int line;
      const bool found = _jorb_dwarf1_find_nearest_line(ajorb, text, nullptr, off, &file, &func, &line, &info);
      if (!found) EXPECT_TRUE(file == nullptr && func == nullptr && line == 0) << off;
      for (const char *name : {file, func})
        if (name != nullptr) EXPECT_TRUE(string_of(d.debug.b, name)) << off;
      // The names are copied into the answer before the handle is closed.
      answers += std::string(file ? file : "-") + ":" + std::to_string(line) + " " + (func ? func : "-") + "\n";
    }
    jorb_close(ajorb);
    return answers;
  };
  EXPECT_EQ(ask(good, {0x8, 0x24, 0x50, 0x70}), "one.c:11 alpha\none.c:20 beta\ntwo.c:6 gamma\n-:0 -\n");
  std::vector<jorb_vma> offsets;
  for (jorb_vma off = 0; off < 0x70; off += 3) offsets.push_back(off);
  std::mt19937 rng(2113);
  for (int iteration = 0; iteration < 10000; iteration++) {
    Dwarf1 d = good;
    Bytes *targets[] = {&d.debug.b, &d.line.b};
    for (int r = 0; r < 1 + iteration % 3; r++) mutate(*targets[rng() % 2], rng);
    ask(d, offsets);
    // EXPECT failures inside the lambda don't end the test, so the loop stops itself at the first
    // damaged image that fails.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST_F(JorbFuzzDebug, MutatedStabs) {
  Stabs good;
  std::size_t h = good.header();
  good.add(N_SO, 0, 0x100, "/src/");
  good.add(N_SO, 0, 0x100, "main.c");
  good.add(N_FUN, 0, 0x100, "main:F(0,1)");
  // Line values under an N_FUN are offsets from that function: 0x4 here means 0x104.
  good.add(N_SLINE, 10, 0x4);
  good.add(N_SOL, 0, 0x108, "inc.h");
  good.add(N_SLINE, 2, 0x8);
  good.add(N_FUN, 0, 0x120, "helper:f1");
  good.add(N_SLINE, 20, 0x0);
  // An N_SO with an empty name closes the source file, so the line entry of data.c below follows
  // no function and carries a full address, 0x144.
  good.add(N_SO, 0, 0x140, "");
  good.add(N_SO, 0, 0x140, "data.c");
  good.add(N_SLINE, 30, 0x144);
  good.close(h);
  std::size_t h2 = good.header();
  good.add(N_SO, 0, 0x160, "two.c");
  good.add(N_FUN, 0, 0x160, "two:F1");
  good.add(N_SLINE, 40, 0x0);
  good.close(h2);
  std::mt19937 rng(2114);
  for (int iteration = 0; iteration < 10000; iteration++) {
    Stabs s = good;
    Bytes strs = s.strtab();
    // About two rounds in three damage the entries, the others the strings.
    for (int r = 0; r < 1 + iteration % 3; r++) mutate(rng() % 3 ? s.stab.b : strs, rng);
    // The strings were damaged in a separate copy and must be put back before the image is built
    // from S.
    s.strs.assign(strs.begin(), strs.end());
    jorb *ajorb = open_image(stabs_object(s, 0x100, 0x80), "fuzzs.o");
    ASSERT_NE(ajorb, nullptr);
    asection *text = jorb_get_section_by_name(ajorb, ".text");
    void *info = nullptr;
    for (jorb_vma off = 0; off < 0x90; off += 3) {
      const char *file, *func;
      unsigned int line;
      jorb_boolean found;
      _jorb_stab_section_find_nearest_line(ajorb, nullptr, text, off, &found, &file, &func, &line, &info);
      if (file != nullptr) EXPECT_LT(std::strlen(file), 4096u);
    }
    jorb_close(ajorb);
  }
}

}  // namespace
