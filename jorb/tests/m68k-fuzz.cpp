// m68k ELF and COFF files damaged at random and cut short, opened through
// the debugger's vector list and walked as the debugger would: sections,
// contents, symbols, relocations and the private data print.  Every
// outcome must be an answer or a clean error, never a fault.
#include "ieee-support.h"

#include <random>

using namespace m68k_test;
using elf_test::Bytes;
using elf_test::Rel;

namespace {

// Whether the bytes were taken as an object (or a library).
bool walk(const std::string &bytes) {
  CollectMessages quiet;
  jorb *j = memory_input(bytes, "fuzz.o");
  if (j == nullptr) return false;
  if (!jorb_check_format(j, jorb_object)) {
    jorb_close(j);
    return false;
  }
  walk_object(j, [&](asection *s, std::string &buf, arelent *r) {
    // Applying each one to the contents stays inside them.
    if (!buf.empty() && r->howto->special_function != _jorb_elf_rel_vtable_reloc_fn && r->howto->dst_mask != 0) {
      s->_cooked_size = buf.size();
      char *msg = nullptr;
      jorb_perform_relocation(j, r, buf.data(), s, nullptr, &msg);
    }
  });
  jorb_close(j);
  return true;
}

void mutate_all(const std::string &seed, unsigned rounds, unsigned seed_value) {
  std::mt19937 rng(seed_value);
  ASSERT_TRUE(walk(seed));
  unsigned taken = 0;
  for (std::size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 64) walk(seed.substr(0, cut));
  for (unsigned i = 0; i < rounds; i++) {
    std::string m = seed;
    const unsigned changes = 1 + rng() % 8;
    for (unsigned k = 0; k < changes; k++) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 3) {
        case 0: m[at] = static_cast<char>(rng()); break;
        case 1: m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8))); break;
        default: m[at] = (rng() & 1) ? '\xff' : '\0'; break;
      }
    }
    taken += walk(m);
  }
  // Most damage leaves a file the reader still takes.
  EXPECT_GT(taken, rounds / 4);
}

class M68kFuzz : public ::testing::Test {
 protected:
  void SetUp() override { ieee_test::use_brix_vectors(); }
};

TEST_F(M68kFuzz, DamagedElfObjects) {
  elf_test::ElfFile f = m68k_object(0x00810000);
  unsigned symtab = f.add_symtab(
      {{"", 0, 0, 0, 3, 0, 1}, {"loc", 4, 0, 0, 0, 0, 2}, {"ext", 0, 0, 1, 0, 0, 0}, {"fn", 2, 8, 1, 2, 0, 1}}, 3);
  std::vector<Rel> rels;
  for (unsigned t = 0; t < R_68K_max; t++) rels.push_back({t % 12, 1 + t % 3, t, static_cast<std::int64_t>(t) - 4});
  f.add_relocs(".rela.text", true, symtab, 1, rels);
  f.add_relocs(".rela.data", true, symtab, 2, {{0, 2, R_68K_32, 0}, {4, 3, R_68K_PC16, 2}});
  mutate_all(as_string(f.bytes()), 1500, 68);

  ScratchDir dir;
  std::string path;
  if (compile_m68k(dir, "int g; int f(int x) { return x + g; } int *p = &g;", "-g -O1", "seed", &path))
    mutate_all(read_file(path), 600, 69);
}

TEST_F(M68kFuzz, DamagedCoffObjects) {
  M68kCoff c;
  c.sections.push_back({".text", STYP_TEXT, 0x1000, std::string(32, '\x4e'), {}});
  c.sections.push_back({".data", STYP_DATA, 0x2000, std::string(16, '\1'), {}});
  c.symbols = {{"_f", 0x1004, 1, C_EXT}, {"_ext", 0, 0, C_EXT}, {"a_long_symbol_name", 0x2008, 2, C_STAT},
               {"L%1", 0x1010, 1, C_STAT}};
  c.sections[0].relocs = {{0x1000, 1, 15}, {0x1002, 1, 16}, {0x1004, 2, 17}, {0x1008, 2, 18},
                          {0x100a, 0, 19}, {0x100c, 1, 20}, {0x1010, 3, 69}, {0x101e, -1, 17}};
  c.sections[1].relocs = {{0x2000, 0, 17}, {0x200c, 1, 17}};
  mutate_all(c.build(), 2000, 70);
}

}  // namespace
