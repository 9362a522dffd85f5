// Random words and halfwords under every architecture choice, both byte
// orders and odd window ends: the printer always consumes a sane length,
// writes text, and never reads outside its window (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>

#include "opcodes/tests/dis-capture.h"

namespace {

using opcodes_test::Capture;

const unsigned long machines[] = {0,     3000, 3900, 4000, 4010, 4100, 4111, 4120, 4300,
                                  4400,  4600, 4650, 5000, 5400, 5500, 6000, 8000, 10000,
                                  12000, 16,   5,    32,   33,   64,   12310201};

TEST(MipsFuzz, RandomBytesUnderEveryChoice) {
  std::mt19937 rng(20240611);
  for (unsigned long machine : machines)
    for (jorb_endian order : {JORB_ENDIAN_BIG, JORB_ENDIAN_LITTLE}) {
      Capture cap(order, machine);
      cap.ctx.printer_options = machine % 2 ? "reg-names=numeric" : "reg-names=sb1,fpr-names=64";
      for (int round = 0; round < 400; ++round) {
        // A short window of random bytes, so reads run off its end too.
        size_t n = 1 + rng() % 9;
        cap.bytes.assign(n, 0);
        for (auto &b : cap.bytes) b = static_cast<jorb_byte>(rng());
        if (round % 3 == 0) cap.bytes[0] |= 0xF0;  // extend prefixes in MIPS16
        cap.attach(0x1000);
        jorb_vma pc = 0x1000;
        for (int k = 0; k < 6 && pc < 0x1000 + n; ++k) {
          int len = cap.one(pc);
          ASSERT_TRUE(len == -1 || len == 2 || len == 4) << len;
          ASSERT_FALSE(cap.text.empty());
          if (len < 0) break;
          pc += len;
        }
      }
    }
}

// Every word whose top bits are a major opcode gets a full sweep of its low
// bits in a coarse stride, decoded under the widest choices.
TEST(MipsFuzz, SweepOfMajorOpcodes) {
  for (unsigned long machine : {64ul, 12310201ul, 5400ul, 33ul}) {
    Capture cap(JORB_ENDIAN_LITTLE, machine);
    for (std::uint32_t major = 0; major < 64; ++major)
      for (std::uint32_t low = 0; low < (1u << 26); low += 0x4567) {
        cap.set_words(0x2000, {(major << 26) | low});
        ASSERT_EQ(cap.one(0x2000), 4);
      }
  }
}

}  // namespace
