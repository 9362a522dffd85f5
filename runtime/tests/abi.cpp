// Every routine called from a real 32-bit i386 process through the board's
// calling convention (the freestanding probe, linked with floatkit.o alone),
// compared with the host build of the same source.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "runtime/tests/routines.h"
#include "testing/run.h"

using namespace floatkit_test;

namespace {

// One record of the probe's input: the index of a routine in kind_of and name_of, and two raw
// operand words. A single or a 32-bit integer sits in the low half of its word.
struct Call {
  uint32_t routine;
  uint64_t a, b;
};

// A float or double comes back on the x87 stack; loading it there sets the
// quiet bit of a signalling-NaN pattern, and nothing else changes.
uint64_t as_returned(Kind kind, uint64_t result) {
  switch (kind) {
    case ff_f: case f_f: case d_f: case i_f: case l_f:
      // All three tests are needed: exponent all ones, fraction nonzero, quiet bit clear. So
      // 0x7F800001 becomes 0x7FC00001, while 0x7F800000 (zero fraction) stays as it is.
      if ((result & 0x7F800000) == 0x7F800000 && (result & 0x7FFFFF) && !(result & 0x400000))
        result |= 0x400000;
      return result;
    case dd_d: case d_d: case f_d: case i_d: case l_d: {
      constexpr uint64_t kExp = 0x7FF0000000000000, kQuiet = 0x0008000000000000;
      if ((result & kExp) == kExp && (result & (kQuiet * 2 - 1)) && !(result & kQuiet))
        result |= kQuiet;
      return result;
    }
    default:
      return result;
  }
}

bool takes_doubles(Kind k) { return k == dd_d || k == d_d || k == dd_i || k == d_f || k == d_i || k == d_l; }

// Operands of every kind: moderate values, arbitrary patterns (signalling-NaN
// patterns among them, which are ordinary numbers here) and fixed edges.
std::vector<Call> make_calls() {
  std::mt19937_64 rng(26101);
  const uint64_t single_edges[] = {0, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000,
                                   0x7FC00000, 0x7F800001, 0x00000001, 0x00800000, 0x7FFFFFFF};
  // The last three sit at the conversions' limits: exponent field 0x41E (1054) is the first that
  // __fixdfsi saturates, 0x43E (1086) the first for __fixdfdi and 0x43F (1087) the first for
  // __fixunsdfdi.
  const uint64_t double_edges[] = {0,
                                   0x8000000000000000,
                                   0x3FF0000000000000,
                                   0xBFF0000000000000,
                                   0x7FF0000000000000,
                                   0x7FF8000000000000,
                                   0x7FF0000000000001,
                                   0x0000000000000001,
                                   0x41E0000000000000,
                                   0x43E0000000000000,
                                   0xC3F0000000000000};
  // The low two bits of w pick the class, so half of the operands are moderate; the bits from 8 up
  // pick the edge or exponent, independently of the class.
  auto operand = [&](bool dbl) -> uint64_t {
    uint64_t w = rng();
    switch (w % 4) {
      case 0: {  // an arbitrary pattern
        uint64_t v = rng();
        return dbl ? v : v & 0xFFFFFFFF;
      }
      case 1:  // a fixed edge
        return dbl ? double_edges[(w >> 8) % std::size(double_edges)]
                   : single_edges[(w >> 8) % std::size(single_edges)];
      default: {  // a moderate value
        uint64_t v = rng();
        // The sum is formed before the shift: exponent fields run from 960 to 1087, from fractions
        // below one to just past the 64-bit conversion limits.
        if (dbl) return (v & 0x800FFFFFFFFFFFFF) | uint64_t(960 + (w >> 8) % 128) << 52;
        return (v & 0x807FFFFF) | uint32_t(96 + (w >> 8) % 64) << 23;
      }
    }
  };
  std::vector<Call> calls;
  for (uint32_t r = 0; r < routine_count; ++r) {
    Kind k = kind_of[r];
    bool integer_arg = k == i_d || k == i_f || k == l_d || k == l_f;
    for (int i = 0; i < 3000; ++i) {
      Call c{r, operand(takes_doubles(k)), operand(takes_doubles(k))};
      if (integer_arg) {
        int bits = int(rng() % 64) + 1;  // every magnitude
        // A length of 64 is handled apart because shifting a 64-bit word by 64 is undefined.
        c.a = bits == 64 ? rng() : rng() & ((uint64_t(1) << bits) - 1);
        if (rng() & 1) c.a = 0 - c.a;
        // The 32-bit kinds keep only the low word, so -1 is passed as 0xFFFFFFFF.
        if (k == i_d || k == i_f) c.a &= 0xFFFFFFFF;
      }
      // Done last, so that b copies the final a; independent draws would seldom reach the equality
      // and full-cancellation paths.
      if (i % 7 == 0) c.b = c.a;  // equal operands
      calls.push_back(c);
    }
  }
  return calls;
}

// Appends the low bytes of v, lowest first, whatever the host's byte order: 0x0102 in 4 bytes
// gives 02 01 00 00.
void put(std::string &out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}

uint64_t get64(const std::string &s, size_t at) {
  uint64_t v = 0;
  // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the bytes
  // already gathered.
  for (int i = 7; i >= 0; --i) v = v << 8 | (unsigned char)s[at + i];
  return v;
}

TEST(FloatkitAbi, I386ProcessMatchesTheHostBuild) {
  struct stat st;
  ASSERT_EQ(::stat(FLOATKIT_ABI_PROBE, &st), 0) << "missing " << FLOATKIT_ABI_PROBE;
  std::vector<Call> calls = make_calls();
  std::string input;
  // Fields are written singly, 20 bytes a call, so padding inside Call never enters the stream.
  for (const Call &c : calls) {
    put(input, c.routine, 4);
    put(input, c.a, 8);
    put(input, c.b, 8);
  }
  tesk_testing::RunOptions opts;
  opts.stdin_text = input;
  auto r = tesk_testing::run(FLOATKIT_ABI_PROBE, {}, opts);
  if (r.status == 127 && r.signal == 0 && r.out.empty())
    GTEST_SKIP() << "this kernel does not run i386 programs: " << r.err;
  ASSERT_EQ(r.signal, 0) << "the probe was killed";
  ASSERT_EQ(r.status, 0) << r.err;
  // Results carry no index and are matched by position; this check also keeps get64 within the
  // output.
  ASSERT_EQ(r.out.size(), calls.size() * 8);

  int mismatches = 0;
  for (size_t i = 0; i < calls.size() && mismatches < 20; ++i) {
    const Call &c = calls[i];
    uint64_t expected = as_returned(kind_of[c.routine], invoke(c.routine, c.a, c.b));
    uint64_t got = get64(r.out, i * 8);
    if (got != expected) {
      ++mismatches;
      char line[160];
      std::snprintf(line, sizeof line, "%s(%#llx, %#llx): i386 %#llx, host %#llx",
                    name_of[c.routine], (unsigned long long)c.a, (unsigned long long)c.b,
                    (unsigned long long)got, (unsigned long long)expected);
      ADD_FAILURE() << line;
    }
  }
}

}  // namespace
