// Random bytes and words through the V850 printer on both processors: it
// always consumes a sane length inside its window, prints something, and
// names the first row of the table that matches (the sanitizers watch the
// reads).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "opcodes/tests/dis-capture.h"
#include "opcodes/v850.h"

namespace {

using opcodes_test::Capture;

// The mnemonic a plain scan of the whole table gives for a word.
std::string first_row_name(std::uint32_t word, unsigned long machine) {
  bool is_short = (word & 0x600) != 0x600 || (word & 0xffe0) == 0x620 || (word & 0xffff) == 0xffff;
  if (is_short) word &= 0xffff;
  const std::uint32_t cpu = machine == jorb_mach_v850e ? CPU_V850E : CPU_V850;
  for (const v850_opcode_entry *row = v850_opcode_table; row->name != nullptr; ++row)
    if ((word & row->mask) == row->opcode && (row->processors & cpu) != 0) return row->name;
  return is_short ? ".short" : ".long";
}

std::string mnemonic_of(const std::string &text) { return text.substr(0, text.find('\t')); }

struct Fuzz : Capture {
  explicit Fuzz(unsigned long machine) : Capture(JORB_ENDIAN_LITTLE, machine) { ctx.arch_number = jorb_arch_v850; }
  int print(jorb_vma address) {
    text.clear();
    return v850_print_insn(address, &ctx);
  }
};

TEST(V850Fuzz, RandomBytesStayInsideTheirWindow) {
  std::mt19937 rng(850);
  for (unsigned long machine : {jorb_mach_v850, jorb_mach_v850e, 0ul}) {
    Fuzz cap(machine);
    for (int round = 0; round < 3000; ++round) {
      const std::size_t n = rng() % 13;
      cap.bytes.assign(n, 0);
      for (auto &b : cap.bytes) b = static_cast<jorb_byte>(rng());
      // Steer some rounds to the prepare and 48-bit mov forms.
      if (n >= 2 && round % 4 < 2) {
        const bool prepare = round % 4 == 0;
        cap.bytes[0] = static_cast<jorb_byte>(prepare ? 0x80 | (cap.bytes[0] & 0x3f) : 0x20 | (cap.bytes[0] & 0x1f));
        cap.bytes[1] = prepare ? 0x07 : 0x06;
      }
      cap.attach(0x4000);
      const jorb_vma end = 0x4000 + n;
      jorb_vma pc = 0x4000;
      while (pc < end) {
        const int len = cap.print(pc);
        ASSERT_FALSE(cap.text.empty());
        if (len < 0) break;
        ASSERT_TRUE(len == 2 || len == 4 || len == 6 || len == 8) << len;
        ASSERT_LE(pc + static_cast<jorb_vma>(len), end);
        pc += static_cast<jorb_vma>(len);
      }
    }
  }
}

// Every halfword, and a stream of random words, name the same row as a scan
// of the whole table.
TEST(V850Fuzz, PrinterNamesTheFirstMatchingRow) {
  std::mt19937 rng(0x850e);
  for (unsigned long machine : {jorb_mach_v850, jorb_mach_v850e}) {
    Fuzz cap(machine);
    for (std::uint32_t low = 0; low <= 0xffff; ++low) {
      const std::uint32_t word = low | static_cast<std::uint32_t>(rng() << 16);
      cap.set_words(0x100, {word, static_cast<std::uint32_t>(rng())});
      ASSERT_GT(cap.print(0x100), 0);
      ASSERT_EQ(mnemonic_of(cap.text), first_row_name(word, machine)) << std::hex << word;
    }
    for (int i = 0; i < 200000; ++i) {
      // Bits 5-10 set often, for the 32-bit forms.
      std::uint32_t word = static_cast<std::uint32_t>(rng());
      if (i % 2) word |= 0x7e0;
      cap.set_words(0x100, {word, static_cast<std::uint32_t>(rng())});
      ASSERT_GT(cap.print(0x100), 0);
      ASSERT_EQ(mnemonic_of(cap.text), first_row_name(word, machine)) << std::hex << word;
    }
  }
}

}  // namespace
