// IEEE-695 modules and libraries damaged at random and cut at every
// length, opened through the debugger's vector list and walked: sections,
// contents, symbols, relocations, members, and a copy through the writer.
// Every outcome must be an answer or a clean error, never a fault or hang.
#include "ieee-support.h"

#include <random>

using namespace ieee_test;

namespace {

// Checks that each relocation's field ends inside its section: a two-byte field at address 14 of a
// 16-byte section passes, at 15 it fails. ASSERT_LE returns from the callback alone, so a failure
// here does not by itself end the walk.
void walk_module(jorb *j) {
  m68k_test::walk_object(j, [](asection *s, std::string &, arelent *r) {
    ASSERT_LE(r->address + jorb_get_reloc_size(r->howto), s->_raw_size);
  });
}

// Whether the bytes were taken as an object (or a library).
bool walk(const std::string &bytes) {
  CollectMessages quiet;
  jorb *j = memory_input(bytes, "fuzz.ieee", "ieee");
  if (j == nullptr) return false;
  bool taken = true;
  if (jorb_check_format(j, jorb_object)) {
    walk_module(j);
  } else if (!jorb_check_format(j, jorb_archive)) {
    taken = false;
  } else {
    // The cap of 64 members keeps a damaged directory, whose entries may lead anywhere, from
    // turning this loop into an endless one.
    unsigned n = 0;
    for (jorb *m = jorb_openr_next_archived_file(j, nullptr); m != nullptr && n < 64;
         m = jorb_openr_next_archived_file(j, m), n++)
      if (jorb_check_format(m, jorb_object)) walk_module(m);
  }
  jorb_close(j);
  return taken;
}

// The seed must be taken undamaged first, or the rounds below would prove nothing. The cuts run
// from the empty string to the full length and their results are ignored; surviving them is the
// test. The generator has a fixed seed, so a failing round comes back on the next run.
void mutate_all(const std::string &seed, unsigned rounds, unsigned seed_value) {
  std::mt19937 rng(seed_value);
  ASSERT_TRUE(walk(seed));
  unsigned taken = 0;
  for (std::size_t cut = 0; cut <= seed.size(); cut++) walk(seed.substr(0, cut));
  for (unsigned i = 0; i < rounds; i++) {
    std::string m = seed;
    const unsigned changes = 1 + rng() % 6;
    for (unsigned k = 0; k < changes; k++) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 4) {
        // The four kinds of damage are a random byte, one flipped bit, a byte from 0x80 to 0x88,
        // and an inserted byte from 0xe0 to 0xff. The insertion moves everything after it, so
        // stored offsets go stale. No change removes bytes, so the modulus above never becomes
        // zero.
        case 0: m[at] = static_cast<char>(rng()); break;
        case 1: m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8))); break;
        case 2: m[at] = static_cast<char>(0x80 + rng() % 9); break;
        default: m.insert(at, 1, static_cast<char>(0xe0 + rng() % 32)); break;
      }
    }
    // Counts the random rounds only, not the cuts: of 3000 rounds more than 300 must still be
    // taken.
    taken += walk(m);
  }
  // Enough damage leaves a module the reader still takes.
  EXPECT_GT(taken, rounds / 10);
}

class IeeeFuzz : public ::testing::Test {
 protected:
  void SetUp() override { use_brix_vectors(); }
};

TEST_F(IeeeFuzz, DamagedModules) {
  std::string data = bytes({0xe5, 1, 0xed, 3, 0x11, 0x22, 0x33, 0xf7, 5, 0xed, 1, 0x4e, 0xe4, 0xbe, 0xd2, 1, 0x10,
                            0xa5, 0x90, 2, 0xbf, 1, 0x77, 0xbe, 0xd8, 12, 0xbf, 0xe5, 2, 0xe2, 0xd0, 2, 2, 0xf7, 2,
                            0xe4, 2, 0xaa, 0xbb, 0xbe, 0xc9, 33, 0xd0, 2, 0xa6, 1, 0xbf});
  Module m = two_sections(data);
  m.parts[3] = "\xe8\x20" + nm("first") + bytes({0xe2, 0xc9, 0x20, 4}) + "\xe8\x21" + nm("second") +
               bytes({0xf1, 0xc9, 0x21, 15, 19, 1, 0xe2, 0xc9, 0x21, 0xd2, 1, 6, 0xa5}) + "\xe9\x0b" + nm("ext") +
               "\xe9\x0c" + nm("common") + bytes({0xf4, 0x0c, 8, 0xf1, 0xce, 1, 2, 0x3f, 3, 1, 0xe2, 0xce, 4, 5});
  m.parts[4] = bytes({0xf8, 1, 0x84, 0, 0, 0, 0, 1, 'm', 0xf9});
  m.trailer = bytes({0xe2, 0xc7, 0xbe, 0x82, 0x12, 0x34, 0xbf});
  mutate_all(m.build(), 3000, 695);
}

TEST_F(IeeeFuzz, DamagedLibraries) {
  Module a = two_sections(bytes({0xe5, 1, 0xed, 1, 0xaa}));
  a.name = "alpha";
  const std::string ma = a.build();
  std::string head = "\xe0" + nm("LIBRARY") + nm("lib") + bytes({0xec, 8, 4});
  // Three directory records of 8 bytes follow the header, then one member entry of 9 bytes, then
  // the module. The offsets are written with their two high bytes zero, so they must stay below
  // 0x10000.
  const std::size_t entry = head.size() + 3 * 8;
  const std::size_t module = entry + 9;
  std::string dir;
  for (std::uint32_t i = 0; i < 3; i++) {
    const std::uint32_t at = i < 2 ? 0 : static_cast<std::uint32_t>(entry);
    dir += bytes({0xe2, 0xd7, static_cast<int>(i), 0x84, 0, 0, static_cast<int>(at >> 8), static_cast<int>(at & 0xff)});
  }
  const std::string e = bytes({0xf1, 0xce, 9, 0, 0x84, 0, 0, static_cast<int>(module >> 8), static_cast<int>(module & 0xff)});
  mutate_all(head + dir + e + ma, 1500, 696);
}

}  // namespace
