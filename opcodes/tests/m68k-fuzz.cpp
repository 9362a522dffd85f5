// Random words under every machine choice, and every first word: the printer
// returns a sane length, writes text, reads only the bytes of the instruction
// it reports, in order and within its window (the sanitizers watch the rest).
#include <gtest/gtest.h>

#include <random>

#include "opcodes/tests/m68k-capture.h"

namespace {

using m68k_test::Capture;

const unsigned long machines[] = {0,
                                  jorb_mach_m68000,
                                  jorb_mach_m68008,
                                  jorb_mach_m68010,
                                  jorb_mach_m68020,
                                  jorb_mach_m68030,
                                  jorb_mach_m68040,
                                  jorb_mach_m68060,
                                  jorb_mach_cpu32,
                                  jorb_mach_mcf5200,
                                  jorb_mach_mcf5206e,
                                  jorb_mach_mcf5307,
                                  jorb_mach_mcf5407,
                                  99};

// The reads of one instruction cover [address, address + n) without gaps.
void expect_contiguous(const Capture &cap, jorb_vma address, int length) {
  jorb_vma next = address;
  for (const auto &[at, n] : cap.reads) {
    ASSERT_EQ(at, next);
    next += n;
  }
  if (length > 0) EXPECT_GE(next, address + static_cast<jorb_vma>(length));
  EXPECT_LE(next - address, 22u);
}

TEST(M68kFuzz, RandomBytesUnderEveryMachine) {
  std::mt19937 rng(19790901);
  for (unsigned long machine : machines) {
    Capture cap(machine);
    for (int round = 0; round < 1500; ++round) {
      // A short window of random bytes, so reads run off its end too.
      const std::size_t n = 1 + rng() % 24;
      cap.bytes.assign(n, 0);
      for (auto &b : cap.bytes) b = static_cast<jorb_byte>(rng());
      if (round % 4 == 0) cap.bytes[0] |= 0xF0;  // the coprocessor line
      cap.attach(0x4000);
      jorb_vma pc = 0x4000;
      while (pc < 0x4000 + n) {
        const int len = cap.one(pc);
        ASSERT_TRUE(len == -1 || (len >= 2 && len <= 22 && len % 2 == 0)) << len;
        expect_contiguous(cap, pc, len);
        if (len < 0) {
          EXPECT_EQ(cap.read_errors, 1);
          break;
        }
        ASSERT_FALSE(cap.text.empty());
        EXPECT_EQ(cap.text.find("internal error"), std::string::npos) << cap.text;
        EXPECT_LE(pc + static_cast<jorb_vma>(len), 0x4000 + n);
        pc += len;
      }
    }
  }
}

// Every first word, followed by random extension words, under the widest
// choice and a ColdFire: always text and a length, never a table error.
TEST(M68kFuzz, EveryFirstWord) {
  std::mt19937 rng(5407);
  for (unsigned long machine : {0ul, jorb_mach_mcf5407}) {
    Capture cap(machine);
    std::vector<std::uint16_t> words(11);
    for (std::uint32_t w0 = 0; w0 < 0x10000; ++w0) {
      words[0] = static_cast<std::uint16_t>(w0);
      for (std::size_t i = 1; i < words.size(); ++i) words[i] = static_cast<std::uint16_t>(rng());
      const int len = cap.words(0x8000, words);
      ASSERT_TRUE(len >= 2 && len <= 22) << std::hex << w0;
      ASSERT_FALSE(cap.text.empty());
      ASSERT_EQ(cap.text.find("internal error"), std::string::npos) << cap.text;
    }
  }
}

// The index changes speed, not results: the whole table scanned in order
// picks the same row for every instruction.
TEST(M68kFuzz, IndexAgreesWithAScanOfTheWholeTable) {
  std::mt19937 rng(68020);
  for (unsigned long machine : machines) {
    Capture indexed(machine), scanned(machine);
    std::vector<std::uint16_t> words(11);
    for (int round = 0; round < 4000; ++round) {
      for (auto &w : words) w = static_cast<std::uint16_t>(rng());
      const int a = indexed.words(0x6000, words);
      scanned.set_halfwords(0x6000, words);
      scanned.text.clear();
      const int b = m68k_test::disassemble_with_table(m68k_opcode_table, m68k_opcode_count, 0x6000,
                                                &scanned.ctx);
      ASSERT_EQ(a, b) << std::hex << words[0] << " " << words[1];
      ASSERT_EQ(indexed.text, scanned.text);
    }
  }
}

}  // namespace
