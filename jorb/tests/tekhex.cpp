// Tektronix extended hex: the lines written for data, sections and
// symbols, reading them back into the chunked image, and files that are
// cut short, lie about their checksums or ranges, or carry unknown items.
#include "format-support.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace fmt_test;

namespace {

class TekhexTest : public ::testing::Test {
 protected:
  void SetUp() override { use_vectors(jorb_simple_format_vectors); }
};

// One line of the format, with its length and checksum, for fixtures.
std::string tek_line(char type, const std::string &data) {
  auto value = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 40;
    switch (c) {
      case '$': return 36;
      case '%': return 37;
      case '.': return 38;
      case '_': return 39;
      default: return 0;
    }
  };
  char len[3];
  std::snprintf(len, sizeof len, "%02X", static_cast<unsigned>(data.size() + 5));
  unsigned sum = value(len[0]) + value(len[1]) + value(type);
  for (char c : data) sum += value(c);
  char check[3];
  std::snprintf(check, sizeof check, "%02X", sum & 0xff);
  return std::string("%") + len + type + check + data + "\n";
}

std::string hex_of(const std::string &bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

}  // namespace

TEST_F(TekhexTest, TwentyBytesRoundTrip) {
  EXPECT_EQ(tek_line('8', "10"), "%0781010\n");
  jorb *j = nullptr;
  std::string text = write_one(&jorb_tekhex_vec, "t", 0x1000, counting_bytes(20), 0, &j);
  // Data goes out in whole 32-byte blocks.
  EXPECT_EQ(text, tek_line('6', "41000" + hex_of(counting_bytes(20) + std::string(12, '\0'))) +
                      tek_line('3', "5.data14100041014") + "%0781010\n");
  EXPECT_EQ(j->xvec, &jorb_tekhex_vec);
  ASSERT_EQ(j->section_count, 1u);
  asection *s = j->sections;
  EXPECT_STREQ(s->name, ".data");
  EXPECT_EQ(s->vma, 0x1000u);
  EXPECT_EQ(s->_raw_size, 20u);
  EXPECT_EQ(s->flags, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(contents_of(j, s), counting_bytes(20));
  jorb_close(j);
}

TEST_F(TekhexTest, ValuesAndNamesAsWritten) {
  jorb *j = memory_output(&jorb_tekhex_vec, "t");
  add_section(j, "a", 0, "", SEC_ALLOC, 5);
  add_section(j, "b", 0x10, "", SEC_ALLOC, 0x1224);
  add_section(j, "a_twenty_char_name__", 0x7fffffff, "", SEC_ALLOC, 0);
  ASSERT_TRUE(jorb_make_readable(j));
  // 0 is "10", 5 "15", 0x10 "210", 0x1234 "41234"; sections without
  // contents give section lines only.
  EXPECT_EQ(memory_bytes(j), tek_line('3', "1a11015") + tek_line('3', "1b121041234") +
                                 tek_line('3', "0a_twenty_char_na187FFFFFFF87FFFFFFF") + "%0781010\n");
  ASSERT_EQ(j->section_count, 3u);
  EXPECT_STREQ(j->sections->next->next->name, "a_twenty_char_na");
  EXPECT_EQ(j->sections->next->_raw_size, 0x1224u);
  jorb_close(j);
}

TEST_F(TekhexTest, UnsetBytesReadAsZeros) {
  std::string text = tek_line('6', "42000AABB") + tek_line('6', "43FFE01020304") + tek_line('3', "2.x14200044002") +
                     tek_line('9', "ignored") + "%0781010\n";
  jorb *j = recognised(text);
  ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  ASSERT_EQ(j->section_count, 1u);
  std::string want(0x2002, '\0');
  want[0] = '\xaa';
  want[1] = '\xbb';
  want.replace(0x1ffe, 4, "\x01\x02\x03\x04");
  EXPECT_EQ(contents_of(j, j->sections), want);
  std::string part(3, 'x');
  ASSERT_TRUE(jorb_get_section_contents(j, j->sections, part.data(), 0x1fff, 3));
  EXPECT_EQ(part, std::string("\x02\x03\x04", 3));
  jorb_close(j);
}

TEST_F(TekhexTest, SymbolsRoundTripByClass) {
  jorb *j = memory_output(&jorb_tekhex_vec, "t");
  asection *text = add_section(j, ".text", 0x100, "code");
  asection *data = add_section(j, ".data", 0x200, "data");
  ASSERT_TRUE(fill_section(j, text, "code") && fill_section(j, data, "data"));
  struct Sym {
    const char *name;
    asection *section;
    jorb_vma value;
    flagword flags;
    char cls;
  } syms[] = {
      {"main", text, 0, SYM_GLOBAL, 'T'}, {"loop", text, 2, SYM_LOCAL, 't'},  {"table", data, 1, SYM_GLOBAL, 'D'},
      {"tmp", data, 3, SYM_LOCAL, 'd'},   {"limit", &jorb_abs_section, 0x40, SYM_GLOBAL, 'A'},
      {"weak", text, 1, SYM_GLOBAL | SYM_WEAK, 'T'},  // written as a plain global
  };
  asymbol *out[7];
  for (int i = 0; i < 6; i++) {
    out[i] = jorb_make_empty_symbol(j);
    out[i]->name = syms[i].name;
    out[i]->section = syms[i].section;
    out[i]->value = syms[i].value;
    out[i]->flags = syms[i].flags;
  }
  out[6] = nullptr;
  ASSERT_TRUE(jorb_set_symtab(j, out, 6));
  // Reading back replaces the sections written, so take the values first.
  jorb_vma values[6];
  for (int i = 0; i < 6; i++) values[i] = jorb_asymbol_value(out[i]);
  ASSERT_TRUE(jorb_make_readable(j));
  EXPECT_NE(memory_bytes(j).find(tek_line('3', "5.text34main3100")), std::string::npos);

  auto read = symbols_of(j);
  ASSERT_EQ(read.size(), 6u);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(syms[i].name);
    EXPECT_STREQ(read[i]->name, syms[i].name);
    EXPECT_EQ(jorb_asymbol_value(read[i]), values[i]);
    EXPECT_EQ(jorb_decode_symclass(read[i]), syms[i].cls);
  }
  EXPECT_TRUE(j->flags & HAS_SYMS);
  jorb_close(j);
}

// The symbol count given with the table is what is written, whatever
// follows it (a caller's table need not end in a null).
TEST_F(TekhexTest, TheSymbolCountBoundsTheTable) {
  jorb *j = memory_output(&jorb_tekhex_vec, "t");
  asection *text = add_section(j, ".text", 0x100, "code");
  ASSERT_TRUE(fill_section(j, text, "code"));
  asymbol *table[2];
  for (asymbol *&sym : table) {
    sym = jorb_make_empty_symbol(j);
    sym->name = "main";
    sym->section = text;
    sym->flags = SYM_GLOBAL;
  }
  table[1]->name = "beyond";
  ASSERT_TRUE(jorb_set_symtab(j, table, 1));
  ASSERT_TRUE(jorb_make_readable(j));
  auto read = symbols_of(j);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_STREQ(read[0]->name, "main");
  jorb_close(j);
}

// Values are 32 bits wide: a section that reaches the top of that space
// cannot be written (its range would end before it starts) and is refused
// with a message; one that ends just below it is written and reads back.
TEST_F(TekhexTest, SectionsReachingTheTopOfThirtyTwoBitsAreRefused) {
  const struct {
    jorb_vma at;
    std::size_t size;
    const char *refusal;
  } cases[] = {
      {0xfffffff0, 15, nullptr},
      {0xfffffff0, 16, "t: address 0x100000000 out of range for Tektronix Hex file\n"},
      {0xffffffff, 16, "t: address 0x10000000f out of range for Tektronix Hex file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    CollectMessages collect;
    const std::string data = counting_bytes(c.size, 1);
    jorb *j = memory_output(&jorb_tekhex_vec, "t");
    asection *s = add_section(j, ".data", c.at, data);
    ASSERT_TRUE(fill_section(j, s, data));
    if (c.refusal == nullptr) {
      ASSERT_TRUE(jorb_make_readable(j));
      ASSERT_EQ(j->section_count, 1u);
      EXPECT_EQ(j->sections->vma, c.at);
      EXPECT_EQ(contents_of(j, j->sections), data);
      jorb_close(j);
      continue;
    }
    EXPECT_FALSE(jorb_make_readable(j));
    EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
    EXPECT_EQ(messages(), c.refusal);
    jorb_close_all_done(j);
  }
}

// A range may cover far more than the file's lines hold, since blocks of
// zeros are left out: such a section is taken whole, up to a bound past
// which a range is taken for damage.
TEST_F(TekhexTest, RangesLargerThanTheFile) {
  const struct {
    const char *range;
    bool plausible;
  } cases[] = {
      {"5.data141000511000", true},      // 64 KiB
      {"5.data141000890001000", false},  // 2.25 GiB
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.range);
    jorb *j = recognised(tek_line('6', "41000AB") + tek_line('3', c.range) + "%0781010\n");
    ASSERT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
    ASSERT_EQ(j->section_count, 1u);
    asection *s = j->sections;
    EXPECT_EQ(_jorb_section_size_plausible(j, s), c.plausible);
    if (c.plausible) {
      std::string want(0x10000, '\0');
      want[0] = '\xab';
      EXPECT_EQ(contents_of(j, s), want);
    } else {
      EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
    }
    jorb_close(j);
  }
}

TEST_F(TekhexTest, UndefinedOrCommonSymbolsCannotBeWritten) {
  for (asection *sec : {&jorb_und_section, &jorb_com_section}) {
    jorb *j = memory_output(&jorb_tekhex_vec, "t");
    asymbol *sym = jorb_make_empty_symbol(j);
    sym->name = "extern";
    sym->section = sec;
    sym->flags = SYM_GLOBAL;
    asymbol *table[] = {sym, nullptr};
    ASSERT_TRUE(jorb_set_symtab(j, table, 1));
    EXPECT_FALSE(jorb_close(j));
    EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
    jorb_close_all_done(j);
  }
}

TEST_F(TekhexTest, BadFilesAreRefusedNotFatal) {
  std::string good = tek_line('6', "41000AABB");
  std::string bad_sum = good;
  bad_sum[4] = bad_sum[4] == '0' ? '1' : '0';
  expect_refused({
      {"cut inside the line", good + good.substr(0, 12), jorb_error_file_truncated,
       "memory:2: truncated line in Tektronix Hex file\n"},
      {"cut inside the head", good + "%4A", jorb_error_file_truncated,
       "memory:2: truncated line in Tektronix Hex file\n"},
      {"range ending before it starts", good + tek_line('3', "2.x1410003100"), jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
      {"unknown item", good + tek_line('3', "2.x5"), jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
      {"field past the line", good + tek_line('3', "9.x"), jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
      {"value past the line", good + tek_line('6', "8100"), jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
      {"odd data digits", good + tek_line('6', "41000ABC"), jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
      {"length below five", good + "%0460000\n", jorb_error_bad_value,
       "memory:2: malformed line in Tektronix Hex file\n"},
  });
  CollectMessages collect;
  EXPECT_EQ(recognised(good + bad_sum), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_NE(messages().find("memory:2: bad checksum in Tektronix Hex file (expected"), std::string::npos)
      << messages();
}

TEST_F(TekhexTest, OtherTextIsNotTekhex) {
  EXPECT_EQ(recognised("%4G6"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  // The reader stops at a line whose length is not hex.
  jorb *j = recognised(tek_line('6', "41000AA") + "%ZZZZZ");
  ASSERT_NE(j, nullptr);
  jorb_close(j);
}
