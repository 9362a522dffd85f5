// A freestanding 32-bit i386 program that calls the board routines the way
// board code does.  Standard input is a stream of 20-byte records (routine
// number, then two 64-bit argument words, all little endian); for each one it
// writes the 8-byte result word to standard output.  No C library and no
// compiler runtime take part: the only code linked in is floatkit.o.
#include "runtime/tests/routines.h"

namespace {

constexpr int kExit = 1, kRead = 3, kWrite = 4;
constexpr unsigned kRecord = 20, kResult = 8, kBatch = 1024;

int system_call(int number, int a, int b, int c) {
  int result;
  asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

[[noreturn]] void finish(int status) {
  system_call(kExit, status, 0, 0);
  for (;;) {
  }
}

unsigned char input[kRecord * kBatch];
unsigned char output[kResult * kBatch];

uint32_t get32(const unsigned char *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t get64(const unsigned char *p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

void put64(unsigned char *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

void write_all(const unsigned char *p, unsigned n) {
  while (n > 0) {
    int put = system_call(kWrite, 1, int(reinterpret_cast<uintptr_t>(p)), int(n));
    if (put <= 0) finish(2);
    p += put;
    n -= unsigned(put);
  }
}

}  // namespace

extern "C" [[noreturn]] void _start() {
  unsigned have = 0;
  for (;;) {
    int got = system_call(kRead, 0, int(reinterpret_cast<uintptr_t>(input + have)),
                          int(sizeof input - have));
    if (got < 0) finish(2);
    have += unsigned(got);
    unsigned whole = have / kRecord;
    for (unsigned i = 0; i < whole; ++i) {
      const unsigned char *r = input + i * kRecord;
      put64(output + i * kResult, floatkit_test::invoke(get32(r), get64(r + 4), get64(r + 12)));
    }
    write_all(output, whole * kResult);
    unsigned rest = have - whole * kRecord;
    for (unsigned i = 0; i < rest; ++i) input[i] = input[whole * kRecord + i];
    have = rest;
    if (got == 0) finish(have == 0 ? 0 : 3);  // 3: a truncated record
  }
}
