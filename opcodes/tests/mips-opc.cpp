// The MIPS and MIPS16 tables: counts, row consistency, order rules and the
// rows whose every value is fixed.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "opcodes/mips.h"

namespace {

// The totals pin the tables' size, so adding or removing a row means updating these numbers on
// purpose.
TEST(MipsTable, CountsOfRowsMacrosAndNames) {
  // Fatal, since the figures further down mean nothing if the row counts are already wrong.
  ASSERT_EQ(mips_num_opcodes, 1013);
  ASSERT_EQ(mips16_num_opcodes, 157);
  // The pointers can be redirected to another table, so this confirms that the built-in ones are
  // in place.
  EXPECT_EQ(mips_opcodes, mips_builtin_opcodes);
  EXPECT_EQ(mips16_opcodes, mips16_builtin_opcodes);
  int macros = 0, macros16 = 0;
  // A set counts each mnemonic once: 1013 rows share 652 names, because one mnemonic can have
  // several operand forms and macros.
  std::set<std::string> names;
  for (int i = 0; i < mips_num_opcodes; ++i) {
    macros += mips_is_macro(mips_opcodes[i]);
    names.insert(mips_opcodes[i].name);
  }
  for (int i = 0; i < mips16_num_opcodes; ++i) macros16 += mips_is_macro(mips16_opcodes[i]);
  EXPECT_EQ(macros, 200);
  EXPECT_EQ(macros16, 35);
  EXPECT_EQ(names.size(), 652u);
}

// Every row's match lies within its mask, a macro row has match 0, and all
// rows of one mnemonic are adjacent (the assembler walks them from the first).
void check_rows(const mips_opcode_entry *t, int n, const char *table) {
  // Holds the mnemonics whose run of rows has ended. After li, li, move the name `li` is closed,
  // and another `li` row further down would be reported as split.
  std::set<std::string> closed;
  for (int i = 0; i < n; ++i) {
    const mips_opcode_entry &e = t[i];
    // Attaches the table, row number and name to any failure in this pass of the loop.
    SCOPED_TRACE(std::string(table) + " row " + std::to_string(i) + " " + e.name + " " + e.operands);
    if (mips_is_macro(e)) {
      // The mask of a macro row holds the macro number, so the bit checks below do not apply to
      // it.
      EXPECT_EQ(e.match, 0u);
    } else {
      // A match bit outside the mask could never equal the masked word, and the row would never
      // fit.
      EXPECT_EQ(e.match & ~e.mask, 0u);
      // An empty mask would fit every word and hide all the rows after it.
      EXPECT_NE(e.mask, 0u);
    }
    if (i > 0 && std::strcmp(t[i - 1].name, e.name) != 0) {
      closed.insert(t[i - 1].name);
      EXPECT_EQ(closed.count(e.name), 0u) << "mnemonic split";
    }
  }
}

TEST(MipsTable, RowsAreConsistentAndNamesAdjacent) {
  check_rows(mips_opcodes, mips_num_opcodes, "mips");
  check_rows(mips16_opcodes, mips16_num_opcodes, "mips16");
}

// Every operand letter of a non-macro row is one the printers know.
TEST(MipsTable, OperandLettersAreKnown) {
  // Punctuation is listed too, since it stands in the operand strings among the letters. The loop
  // does not leave out macros, so their letters, such as the `I` of `li`, must be here as well.
  const std::string letters32 = ",()[]brsvtwdzUDSVTWREGHKMN<hkiujopacqBCJPe%OXYZQIAFLfl>x";
  for (int i = 0; i < mips_num_opcodes; ++i) {
    const mips_opcode_entry &e = mips_opcodes[i];
    for (const char *p = e.operands; *p; ++p) {
      // A plus sign starts a two-character operand, so the character after it is judged by its own
      // short list.
      if (*p == '+') {
        ++p;
        // `*p` is tested first because `strchr` also finds the terminating null, which would let a
        // plus sign at the end of the string pass.
        EXPECT_TRUE(*p && std::strchr("ABCD", *p)) << e.name << " " << e.operands;
        continue;
      }
      EXPECT_NE(letters32.find(*p), std::string::npos) << e.name << " " << e.operands;
    }
  }
  // The MIPS16 strings have no two-character operands, so each character is looked up by itself.
  const std::string letters16 = ",()xvywzZXY0SRPalLe<>[]45688ABCDEHKUVWjkpq";
  for (int i = 0; i < mips16_num_opcodes; ++i)
    for (const char *p = mips16_opcodes[i].operands; *p; ++p)
      EXPECT_NE(letters16.find(*p), std::string::npos) << mips16_opcodes[i].name;
}

// Expected values of one table row. For a macro, `match` is 0, `mask` is the macro number and
// `flags` is 0xFFFFFFFF in the rows below.
struct Row {
  const char *name, *operands;
  uint32_t match, mask, flags, membership;
};

// Each row is found by name, operands and match (macro number for a macro)
// and has exactly the given values.
void expect_rows(const mips_opcode_entry *t, int n, const Row *rows, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const Row &r = rows[k];
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
      const mips_opcode_entry &e = t[i];
      // The mask takes part in the search only for macros, whose match is 0 throughout. For other
      // rows a wrong mask is left to the checks below, which report the differing value instead of
      // a missing row.
      if (std::strcmp(e.name, r.name) || std::strcmp(e.operands, r.operands) || e.match != r.match ||
          (mips_is_macro(e) && e.mask != r.mask))
        continue;
      found = true;
      EXPECT_EQ(e.mask, r.mask) << r.name << " " << r.operands;
      EXPECT_EQ(e.flags, r.flags) << r.name << " " << r.operands;
      EXPECT_EQ(e.membership, r.membership) << r.name << " " << r.operands;
    }
    // Reached without a find when the name, operands or match differ from every row.
    EXPECT_TRUE(found) << r.name << " " << r.operands;
  }
}

// Rows fixed value for value, found by name, operands and match.
TEST(MipsTable, FixedRows) {
  // Rows that look alike are separated by the search key: the four `move` rows by match or macro
  // number, and the `mfc0` rows with equal match by their operand strings. The `mfc0` mask
  // 0xFFE007F8 leaves the three low bits free for the select value, while 0xFFE007FF requires them
  // to be zero.
  const Row rows[] = {
      {"pref", "k,o(b)", 0xCC000000, 0xFC000000, 0x40, 0x28},
      {"nop", "", 0x00000000, 0xFFFFFFFF, 0, 1},
      {"ssnop", "", 0x00000040, 0xFFFFFFFF, 0, 0x2000020},
      {"li", "t,j", 0x24000000, 0xFFE00000, 2, 1},
      {"li", "t,i", 0x34000000, 0xFFE00000, 2, 1},
      {"li", "t,I", 0, 91, 0xFFFFFFFF, 1},
      {"move", "d,s", 0, 114, 0xFFFFFFFF, 1},
      {"move", "d,s", 0x0000002D, 0xFC1F07FF, 0x41, 4},
      {"move", "d,s", 0x00000021, 0xFC1F07FF, 0x41, 1},
      {"move", "d,s", 0x00000025, 0xFC1F07FF, 0x41, 1},
      {"b", "p", 0x10000000, 0xFFFF0000, 0x20000, 1},
      {"b", "p", 0x04010000, 0xFFFF0000, 0x20000, 1},
      {"bal", "p", 0x04110000, 0xFFFF0000, 0x20004, 1},
      {"beq", "s,t,p", 0x10000000, 0xFC000000, 0x400C0, 1},
      {"beq", "s,I,p", 0, 5, 0xFFFFFFFF, 1},
      {"jal", "a", 0x0C000000, 0xFC000000, 0x20004, 1},
      {"jalx", "a", 0x74000000, 0xFC000000, 0x20004, 0x2000},
      {"lw", "t,o(b)", 0x8C000000, 0xFC000000, 0x8042, 1},
      {"sw", "t,o(b)", 0xAC000000, 0xFC000000, 0x80000C0, 1},
      {"lwc1", "T,o(b)", 0xC4000000, 0xFC000000, 0x10200060, 1},
      {"mfc0", "t,G", 0x40000000, 0xFFE007FF, 0x14002, 1},
      {"mfc0", "t,+D", 0x40000000, 0xFFE007F8, 0x14002, 0x20},
      {"mfc0", "t,G,H", 0x40000000, 0xFFE007F8, 0x14002, 0x20},
      {"mtc1", "t,S", 0x44800000, 0xFFE007FF, 0x10100090, 1},
      {"ext", "t,r,+A,+C", 0x7C000000, 0xFC00003F, 0x42, 0x80},
      {"ins", "t,r,+A,+B", 0x7C000004, 0xFC00003F, 0x42, 0x80},
      {"add.ob", "X,Y,Q", 0x7800000B, 0xFC20003F, 0x20000308, 0x208000},
      {"add.ob", "D,S,T[e]", 0x4800000B, 0xFE20003F, 0x308, 0x1000000},
      {"sync", "", 0x0000000F, 0xFFFFFFFF, 0x80000000, 0x80002},
      {"syscall", "B", 0x0000000C, 0xFC00003F, 0x4000000, 1},
      {"c0", "C", 0x42000000, 0xFE000000, 0, 1},
  };
  expect_rows(mips_opcodes, mips_num_opcodes, rows, sizeof rows / sizeof rows[0]);
}

// Order matters because the first fitting row wins. `ssnop` is also a valid `sll` encoding, so
// placed after `sll` it would never be printed.
TEST(MipsTable, AliasesOpenTheTable) {
  const char *first[] = {"pref", "prefx", "nop", "ssnop", "ehb", "li", "li", "li",
                         "move", "move", "move", "move", "b", "b", "bal"};
  // The limit of 15 is the number of names in `first` and must change with it.
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(mips_opcodes[i].name, first[i]) << i;
  EXPECT_STREQ(mips_opcodes[mips_num_opcodes - 1].name, "addciu");
  EXPECT_STREQ(mips16_opcodes[0].name, "nop");
  EXPECT_STREQ(mips16_opcodes[mips16_num_opcodes - 1].name, "xor");
}

// MIPS16 rows given value for value, and the 64-bit membership marks.
TEST(Mips16Table, FixedRows) {
  // `nop` and `move` share the match 0x6500, but `nop` fixes all 16 bits and `move` only the upper
  // eight. The narrower row has to come first in the table to be found.
  const Row rows[] = {
      {"nop", "", 0x6500, 0xFFFF, 0x200, 0},
      {"addiu", "x,P,V", 0x0800, 0xF800, 0x2001, 0},
      {"b", "q", 0x1000, 0xF800, 0x10000, 0},
      {"jal", "a", 0x1800, 0xFC00, 0x20020, 0},
      {"jalx", "a", 0x1C00, 0xFC00, 0x20020, 0},
      {"ld", "y,D(x)", 0x3800, 0xF800, 0x82, 4},
      {"move", "Y,Z", 0x6500, 0xFF00, 0x240, 0},
      {"sw", "R,V(S)", 0x6200, 0xFF00, 0x1800, 0},
      {"extend", "e", 0xF000, 0xF800, 0, 0},
      {"entry", "l", 0xE809, 0xF81F, 0x4000000, 0},
  };
  expect_rows(mips16_opcodes, mips16_num_opcodes, rows, sizeof rows / sizeof rows[0]);
}

// A row with '>' or 'x' is never the first fit for any word: an earlier
// non-macro row with the same membership covers its encoding.
TEST(MipsTable, ShadowedRowsHaveAnEarlierFit) {
  // Rows without either letter are skipped, as are macros, which have no encoding to compare.
  for (int i = 0; i < mips_num_opcodes; ++i) {
    const mips_opcode_entry &e = mips_opcodes[i];
    if (mips_is_macro(e) || (!std::strchr(e.operands, '>') && !std::strchr(e.operands, 'x')))
      continue;
    bool covered = false;
    for (int j = 0; j < i && !covered; ++j) {
      const mips_opcode_entry &f = mips_opcodes[j];
      // An earlier row covers this one if it fixes no bit that this one leaves free, agrees on the
      // bits it does fix, and has every membership bit of this one. For example, mask 0xFC00 with
      // match 0x1800 covers mask 0xFF00 with match 0x1900, since 0x1900 & 0xFC00 is 0x1800.
      covered = !mips_is_macro(f) && (f.mask & ~e.mask) == 0 && (e.match & f.mask) == f.match &&
                (e.membership & ~f.membership) == 0;
    }
    EXPECT_TRUE(covered) << e.name << " " << e.operands;
  }
}

}  // namespace
