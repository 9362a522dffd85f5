// Mutated real files in both classes and byte orders: headers, section and
// program header tables and their fields get random and boundary values,
// and files are cut short.  Every mutant is read in full (sections,
// symbols, relocations, versions, notes, printing) and copied; the
// sanitizers watch for a crash, a leak or a read out of bounds, and the
// time of each file is bounded.
#include "jorb/elf/tests/copier.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/inputs.h"
#include "testing/devices.h"

#include <gtest/gtest.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

Bytes read_bytes(const std::string &path) {
  std::string s = tesk_testing::read_file(path);
  return Bytes(s.begin(), s.end());
}

// Offsets of the interesting bytes: the file header, the program headers
// and the section headers.
struct Layout {
  bool is64 = false, big = false;
  std::size_t phoff = 0, phsize = 0, shoff = 0, shsize = 0;
};

Layout layout_of(const Bytes &b) {
  Layout l;
  if (b.size() < 52) return l;
  l.is64 = b[4] == 2;
  l.big = b[5] == 2;
  auto get = [&](std::size_t at, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n && at + i < b.size(); i++) {
      unsigned shift = l.big ? 8 * (n - 1 - i) : 8 * i;
      v |= static_cast<std::uint64_t>(b[at + i]) << shift;
    }
    return v;
  };
  if (l.is64) {
    l.phoff = get(32, 8);
    l.shoff = get(40, 8);
    l.phsize = get(54, 2) * get(56, 2);
    l.shsize = get(58, 2) * get(60, 2);
  } else {
    l.phoff = get(28, 4);
    l.shoff = get(32, 4);
    l.phsize = get(42, 2) * get(44, 2);
    l.shsize = get(46, 2) * get(48, 2);
  }
  return l;
}

Bytes mutate(const Bytes &in, Rng &rng) {
  Bytes b = in;
  Layout l = layout_of(b);
  const std::uint64_t boundary[] = {0, 1, 0x7f, 0x80, 0xff, 0xff00, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff,
                                    0xfffffffffffffff0ull, 0xffffffffffffffffull};
  int edits = 1 + static_cast<int>(rng.below(4));
  for (int e = 0; e < edits; e++) {
    std::size_t at;
    switch (rng.below(4)) {
      case 0:
        at = rng.below(l.is64 ? 64 : 52);
        break;
      case 1:
        at = l.shsize ? l.shoff + rng.below(l.shsize) : rng.below(b.size());
        break;
      case 2:
        at = l.phsize ? l.phoff + rng.below(l.phsize) : rng.below(b.size());
        break;
      default:
        at = rng.below(b.size());
        break;
    }
    if (at >= b.size()) at = rng.below(b.size());
    if (rng.below(2)) {
      b[at] = static_cast<std::uint8_t>(rng.next());
    } else {
      // A whole field, aligned, set to a boundary value.
      unsigned width = rng.below(2) ? 4 : (l.is64 ? 8 : 2);
      at &= ~static_cast<std::size_t>(width - 1);
      if (at + width <= b.size()) put_at(b, at, boundary[rng.below(std::size(boundary))], width, l.big);
    }
  }
  if (rng.below(8) == 0) b.resize(rng.below(b.size()));
  return b;
}

// Everything a tool could ask of a handle.
void exercise(jorb *a) {
  std::FILE *null = tesk_testing::discarding_stream();
  std::vector<asymbol *> syms = symbols_of(a);
  for (asection *s = a->sections; s; s = s->next) {
    relocs_of(a, s, syms.empty() ? nullptr : syms.data());
    if (s->_raw_size < (1u << 20)) contents_of(a, s);
  }
  for (asymbol *s : syms)
    if (s) jorb_print_symbol(a, null, s, jorb_print_symbol_all);
  long bound = jorb_get_dynamic_symtab_upper_bound(a);
  if (bound > 0 && bound < (1l << 26)) {
    std::vector<asymbol *> dyn(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long n = jorb_canonicalize_dynamic_symtab(a, dyn.data());
    if (n >= 0) {
      for (long i = 0; i < n; i++) jorb_print_symbol(a, null, dyn[i], jorb_print_symbol_all);
      long rb = jorb_get_dynamic_reloc_upper_bound(a);
      if (rb > 0 && rb < (1l << 26)) {
        std::vector<arelent *> rel(static_cast<std::size_t>(rb) / sizeof(arelent *) + 1);
        jorb_canonicalize_dynamic_reloc(a, rel.data(), dyn.data());
      }
    }
  }
  jorb_print_private_jorb_data(a, null);
  long pb = jorb_get_elf_phdr_upper_bound(a);
  if (pb > 0) {
    std::vector<Elf_Internal_Phdr> ph(static_cast<std::size_t>(pb) / sizeof(Elf_Internal_Phdr) + 1);
    jorb_get_elf_phdrs(a, ph.data());
  }
  std::fclose(null);
}

void run_mutants(const std::vector<std::string> &seeds, int per_seed, std::uint64_t seed, bool copy) {
  ASSERT_FALSE(seeds.empty()) << "no inputs to mutate";
  CollectMessages quiet;
  tesk_testing::ScratchDir dir;
  Rng rng{seed};
  int recognised = 0, total = 0;
  for (const std::string &path : seeds) {
    Bytes original = read_bytes(path);
    ASSERT_FALSE(original.empty()) << path;
    for (int i = 0; i < per_seed; i++) {
      Bytes m = mutate(original, rng);
      std::string mpath = dir.write("m", as_string(m));
      // Processor time: a loaded machine does not stretch it.
      const std::clock_t started = std::clock();
      total++;
      for (jorb_format format : {jorb_object, jorb_core}) {
        jorb *a = open_as(mpath, format);
        if (a == nullptr) {
          // Refused with the library's own error, never silently.
          EXPECT_NE(jorb_get_error(), jorb_error_no_error);
          continue;
        }
        recognised++;
        exercise(a);
        jorb_close(a);
        if (copy && format == jorb_object) copy_through_api(mpath, dir.file("copy"));
      }
      const double seconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
      EXPECT_LT(seconds, 5.0) << path << " mutant " << i;
    }
  }
  std::printf("%d mutants, %d recognised\n", total, recognised);
  EXPECT_GT(recognised, 0);
}

std::vector<std::string> seeds(bool need64) {
  std::vector<std::string> r;
  for (const Input &in : inputs().list) {
    bool is64 = std::string(in.vector).find("64") != std::string::npos;
#if JORB_ARCH_SIZE == 32
    if (is64) continue;
#endif
    if (need64 != is64) continue;
    // One of each kind is enough: plain, sections, C++, linked.
    r.push_back(in.path);
  }
  return r;
}

TEST(Fuzz, MutatedElf32Files) {
  use_generic_vectors();
  run_mutants(seeds(false), 60, 0x9e3779b97f4a7c15ull, true);
}

// 64-bit inputs need the 64-bit build's addresses.
#if JORB_ARCH_SIZE == 64
TEST(Fuzz, MutatedElf64Files) {
  use_generic_vectors();
  run_mutants(seeds(true), 60, 0x2545f4914f6cdd1dull, true);
}
#endif

// Hand-built files whose tables are all at the edges at once.
TEST(Fuzz, HandBuiltTablesWithBoundaryValues) {
  use_generic_vectors();
  std::vector<std::string> paths;
  tesk_testing::ScratchDir dir;
  for (int cls : {32, 64})
    for (bool big : {false, true}) {
      ElfFile f;
      f.cls = cls;
      f.big = big;
      f.machine = EM_ARM;
      Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
      text.data = Bytes(64, 0x90);
      f.add(text);
      Sec grp{".group", SHT_GROUP};
      grp.data = Bytes(16, 0);
      grp.link = 4;
      grp.info = 1;
      f.add(grp);
      Sec note{".note", SHT_NOTE};
      note.data = Bytes(32, 1);
      f.add(note);
      unsigned symtab = f.add_symtab({{"a", 0, 4, STB_GLOBAL, STT_FUNC, 0, 1}, {"b", 8, 4, STB_LOCAL, 0, 0, 1}}, 1);
      f.add_relocs(".rela.text", true, symtab, 1, {{0, 1, 1, 0}, {4, 2, 2, 0}});
      Sec dyn{".dynamic", SHT_DYNAMIC, SHF_ALLOC};
      dyn.data = Bytes(64, 0);
      dyn.link = 5;
      f.add(dyn);
      paths.push_back(dir.write("hb" + std::to_string(paths.size()), as_string(f.bytes())));
    }
#if JORB_ARCH_SIZE == 32
  paths.erase(paths.begin() + 2, paths.end());
#endif
  run_mutants(paths, 400, 0xdeadbeefcafef00dull, true);
}

}  // namespace
