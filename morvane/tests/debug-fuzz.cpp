// Mutated stab strings and IEEE-695 record streams through the readers,
// the printer and the writer: whatever the input, no crash, no hang and
// nothing left allocated (the sanitizer build checks the last).
#include <ctime>
#include <random>

#include "morvane/tests/debug-support.h"

namespace {

using namespace debug_test;

// Many strings use type numbers that others define, such as (0,4) from pt, so a random pick also
// yields references to undefined types. The parentheses around the class B join two literals into
// one element.
const char *const stab_corpus[] = {
    "int:t(0,1)=r(0,1);-2147483648;2147483647;",
    "char:t(0,2)=r(0,2);0;127;",
    "long long int:t(0,3)=r(0,3);01000000000000000000000;0777777777777777777777;",
    "pt:T(0,4)=s8x:(0,1),0,32;next:(0,5)=*(0,4),32,32;;",
    "col:T(0,6)=eRED:0,GREEN:1,BLUE:5,;",
    "arr:t(0,7)=ar(0,1);0;9;(0,1)",
    "fp:t(0,8)=*(0,9)=f(0,1)",
    "m:t(0,10)=#(0,4),(0,1),(0,5),(0,11)=(0,11);",
    ("B:Tt(0,12)=s8!1,020,(0,4);y:/1(0,1),32,32;count:/2(0,1):_ZN1B5countE;f::(0,13)=#(0,12),(0,1),(0,14)=*(0,12),"
     "(0,11);:_ZN1B1fEv;2A.;;"),
    "C:Tt(0,15)=s4a:(0,1),0,32;g::(0,16)=##(0,1);:iPCcT1N21Q21A1BFiT1_vt3foo1ZiA10_f;2A*3;(0,15);;~%(0,15);",
    "x:G(0,1)",
    "main:F(0,1)",
    "argc:p(0,1)",
    "pi:c=r3.14",
    "e:c=e(0,6),3",
    "u:t(0,17)=*(0,18)=xsundef:",
    "s:t(0,19)=S(0,1)",
    "o:t(0,20)=@(0,12),(0,1)",
    "b:t(0,21)=bs4;0;32;",
    "r:t(0,22)=R3;16;",
};

// The seed of a run: fixed, unless DEBUG_FUZZ_SEED asks for another.
unsigned seed(unsigned fixed) {
  // The variable overrides the fixed seed of both tests. Text that is not a number reads as seed
  // 0.
  const char *s = std::getenv("DEBUG_FUZZ_SEED");
  return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : fixed;
}

// Codes from stab_code: symbols, lines, blocks, source files and includes, so strings also arrive
// under types they were not written for.
const int stab_types[] = {0x80, 0x20, 0x24, 0xa0, 0x44, 0xc0, 0xe0, 0x64, 0x84, 0x82, 0xa2, 0xc2, 0x3c, 0x26, 0x40};

// Works on its own copy. AT may equal the size, which lets an insertion append; an erase or
// replacement there does nothing, so an edit can leave the string as it was. Dropping the
// alphabet's final NUL keeps c_str() from cutting the string short.
std::string mutate(std::mt19937 &rng, std::string s) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  const char alphabet[] = "0123456789(),;:=*&@#$~%!-/xsuefkBrbRaSTtGFpPcvNQZi\\ ";
  for (int e = 0; e < edits; e++) {
    const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 3) {
      case 0:
        if (at < s.size()) s.erase(at, 1 + rng() % 3);
        break;
      case 1:
        s.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
        break;
      default:
        if (at < s.size()) s[at] = alphabet[rng() % (sizeof alphabet - 1)];
        break;
    }
  }
  return s;
}

TEST(DebugFuzz, MutatedStabs) {
  std::mt19937 rng(seed(12345));
  // Processor time: a loaded machine does not stretch it.
  const std::clock_t start = std::clock();
  for (int round = 0; round < 20000; round++) {
    std::vector<std::string> strings;
    std::vector<Stab> entries = {{0x64, 0, 0, "t.c"}};
    const int count = 1 + static_cast<int>(rng() % 12);
    strings.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
      std::string s = stab_corpus[rng() % (sizeof stab_corpus / sizeof stab_corpus[0])];
      // One string in four stays whole, so that some definitions still parse and later strings
      // have types to refer to.
      if (rng() % 4 != 0) s = mutate(rng, s);
      strings.push_back(s);
    }
    // The entries hold pointers into STRINGS, so they are made only once it is complete; growing
    // the vector afterwards could move the text.
    for (const std::string &s : strings) {
      const int type = rng() % 3 == 0 ? stab_types[rng() % (sizeof stab_types / sizeof stab_types[0])] : 0x80;
      // Small ranges make equal and out-of-order values common.
      entries.push_back({type, static_cast<int>(rng() % 8), static_cast<jorb_vma>(rng() % 64), s.c_str()});
    }
    std::string err;
    debug_store *store = read_stabs(entries, &err);
    // A refused input is a valid outcome, with no store to destroy.
    if (store == nullptr) continue;
    print(store);
    jorb_size_type n;
    {
      CaptureStderr quiet;
      std::free(debug_write_ieee_bytes(nullptr, store, &n));
    }
    debug_destroy(store);
  }
  EXPECT_LT(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC, 120.0);
}

TEST(DebugFuzz, MutatedIeeeRecords) {
  // Seeds: the writer's records for stores read from the stab corpus.
  std::vector<std::string> seeds;
  for (std::size_t i = 0; i + 4 <= sizeof stab_corpus / sizeof stab_corpus[0]; i += 2) {
    std::vector<Stab> entries = {{0x64, 0, 0, "t.c"}};
    for (std::size_t j = 0; j < 4; j++) entries.push_back({0x80, 0, 0, stab_corpus[i + j]});
    // A function with a local and a line record, so the seeds hold more than types.
    entries.push_back({0x24, 0, 0x10, "f:F(0,1)"});
    entries.push_back({0x80, 0, 4, "loc:(0,4)"});
    entries.push_back({0x44, 3, 0, ""});
    entries.push_back({0x24, 0, 0x20, ""});
    debug_store *store = read_stabs(entries);
    if (store == nullptr) continue;
    jorb_size_type n;
    jorb_byte *bytes;
    {
      CaptureStderr quiet;
      bytes = debug_write_ieee_bytes(nullptr, store, &n);
    }
    // Built with an explicit length because the records are binary and may contain zero bytes.
    if (bytes != nullptr) seeds.emplace_back(reinterpret_cast<const char *>(bytes), n);
    std::free(bytes);
    debug_destroy(store);
  }
  // Fatal, since the loop below takes a remainder by seeds.size().
  ASSERT_FALSE(seeds.empty());

  std::mt19937 rng(seed(678));
  for (int round = 0; round < 30000; round++) {
    std::string b = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 6);
    // Erasing or truncating can empty B, and the remainder by its size needs at least one byte.
    for (int e = 0; e < edits && !b.empty(); e++) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<char>(rng()); break;
        case 1: b.erase(at, 1 + rng() % 8); break;
        case 2: b.insert(at, 1, static_cast<char>(rng())); break;
        default: b.resize(at); break;
      }
    }
    // The store is made here and not by the reader, so it is destroyed below whether or not the
    // parse succeeds.
    debug_store *store = debug_create();
    bool ok;
    {
      CaptureStderr quiet;
      ok = ieee_parse_debug_records(store, nullptr, reinterpret_cast<const jorb_byte *>(b.data()), b.size());
    }
    if (ok) {
      print(store);
      jorb_size_type n;
      CaptureStderr quiet;
      std::free(debug_write_ieee_bytes(nullptr, store, &n));
    }
    debug_destroy(store);
  }
}

}  // namespace
