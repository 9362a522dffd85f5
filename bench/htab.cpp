// The open-addressing hash table against std::unordered_map: lookups of the
// same keys, present and absent, by string (plain names, and entries that
// carry their hash) and by pointer identity; and building both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "libtesk/hashtab.h"

namespace {

// Symbol-like names of 10 to 40 characters.
std::vector<std::string> make_names(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  names.reserve(n);
  // The count must match the 6 in the remainder below.
  static const char *const stems[] = {"_start", "jorb_section_", "elf_link_", "__libc_",
                                      "mips_elf_got_", "symbol_"};
  for (std::size_t i = 0; i < n; ++i) {
    char buf[64];
    // The index makes each name in a list unique, and the random tail sets lists of different
    // seeds apart. The longest name at the sizes used is 13 + 7 + 1 + 8 = 29 characters, well
    // within the buffer.
    std::snprintf(buf, sizeof buf, "%s%zu_%08x", stems[rng() % 6], i, unsigned(rng()));
    names.emplace_back(buf);
  }
  return names;
}

// A shuffled order keeps lookups from walking the keys in the order they were created and
// inserted. The fixed seed makes it the same for every table of one size.
std::vector<std::size_t> lookup_order(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(99));
  return order;
}

// The table expects nonzero for a match, the reverse of strcmp.
int string_eq(const void *entry, const void *element) {
  return std::strcmp(static_cast<const char *>(entry), static_cast<const char *>(element)) == 0;
}

// The hash table stores pointers to the text inside `keys`, so that vector must not change while
// the table exists. The map keeps its own copies. `absent` has the same form but comes from
// another seed.
struct StringTables {
  std::vector<std::string> keys, absent;
  std::vector<std::size_t> order;
  htab_t t;
  std::unordered_map<std::string, int> m;
  explicit StringTables(std::size_t n)
      : keys(make_names(n, 1)), absent(make_names(n, 2)), order(lookup_order(n)) {
    // The null argument means that no function is called on the entries when the table is deleted;
    // `keys` owns them.
    t = htab_create(0, htab_hash_string, string_eq, nullptr);
    // With INSERT the table only returns a slot, and storing the entry there is left to the
    // caller.
    for (std::size_t i = 0; i < n; ++i) {
      *htab_find_slot(t, keys[i].c_str(), INSERT) = const_cast<char *>(keys[i].c_str());
      m.emplace(keys[i], int(i));
    }
  }
  ~StringTables() { htab_delete(t); }
};

// The tables are built before the loop, so only lookups are timed. Each iteration looks up every
// key once.
void BM_htab_find_string(benchmark::State &state) {
  StringTables s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(htab_find(s.t, s.keys[i].c_str()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_unordered_map_find_string(benchmark::State &state) {
  StringTables s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(s.m.find(s.keys[i]));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Misses behave differently from hits: the search in an open-addressing table ends only at an
// empty slot.
void BM_htab_find_string_absent(benchmark::State &state) {
  StringTables s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(htab_find(s.t, s.absent[i].c_str()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_unordered_map_find_string_absent(benchmark::State &state) {
  StringTables s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(s.m.find(s.absent[i]));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The usual shape of a table user's entry: the name with its length and
// hash, so most mismatches are settled without comparing text, as the map
// does with the hash codes and lengths it keeps.
struct Named {
  hashval_t hash;
  std::size_t length;
  const char *name;
};
// Returns the stored value, so the table can hash an entry again while growing without reading its
// text.
hashval_t named_hash(const void *p) { return static_cast<const Named *>(p)->hash; }
// The cheap comparisons come first. The lengths must be known to be equal before memcmp, which
// reads that many bytes from both names.
int named_eq(const void *entry, const void *element) {
  auto *a = static_cast<const Named *>(entry), *b = static_cast<const Named *>(element);
  return a->hash == b->hash && a->length == b->length &&
         std::memcmp(a->name, b->name, a->length) == 0;
}

struct NamedTable {
  std::vector<std::string> keys, absent;
  std::vector<Named> entries;
  std::vector<std::size_t> order;
  htab_t t;
  explicit NamedTable(std::size_t n)
      : keys(make_names(n, 1)), absent(make_names(n, 2)), order(lookup_order(n)) {
    // The table stores the addresses of these entries. Without the reservation, a growing vector
    // would move them and leave the stored pointers dangling.
    entries.reserve(n);
    t = htab_create(0, named_hash, named_eq, nullptr);
    for (auto &k : keys) {
      entries.push_back(Named{htab_hash_string(k.c_str()), k.size(), k.c_str()});
      *htab_find_slot(t, &entries.back(), INSERT) = &entries.back();
    }
  }
  ~NamedTable() { htab_delete(t); }
  void *find(const std::string &key) {
    // Hashing the key is part of each timed lookup, as it is with the map. The hash is passed on
    // directly, and the probe is needed only during the call.
    Named probe{htab_hash_string(key.c_str()), key.size(), key.c_str()};
    return htab_find_with_hash(t, &probe, probe.hash);
  }
};

void BM_htab_find_named(benchmark::State &state) {
  NamedTable s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(s.find(s.keys[i]));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_htab_find_named_absent(benchmark::State &state) {
  NamedTable s(std::size_t(state.range(0)));
  for (auto _ : state)
    for (std::size_t i : s.order)
      benchmark::DoNotOptimize(s.find(s.absent[i]));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Each object is allocated by itself, so the keys are real heap addresses. The objects must live
// as long as the table is used.
struct PointerTables {
  std::vector<std::unique_ptr<long>> objects;
  std::vector<const void *> keys;
  htab_t t;
  std::unordered_map<const void *, int> m;
  explicit PointerTables(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      objects.push_back(std::make_unique<long>(long(i)));
      keys.push_back(objects.back().get());
    }
    // Shuffled before insertion so that keys do not go in by order of allocation, and again after
    // it so that lookups do not follow the order of insertion.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
    // Both hash and comparison use the pointer itself; the numbers it points to are never read.
    t = htab_create(0, htab_hash_pointer, htab_eq_pointer, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
      *htab_find_slot(t, keys[i], INSERT) = const_cast<void *>(keys[i]);
      m.emplace(keys[i], int(i));
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(6));
  }
  ~PointerTables() { htab_delete(t); }
};

void BM_htab_find_pointer(benchmark::State &state) {
  PointerTables p(std::size_t(state.range(0)));
  for (auto _ : state)
    for (const void *k : p.keys)
      benchmark::DoNotOptimize(htab_find(p.t, k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_unordered_map_find_pointer(benchmark::State &state) {
  PointerTables p(std::size_t(state.range(0)));
  for (auto _ : state)
    for (const void *k : p.keys)
      benchmark::DoNotOptimize(p.m.find(k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The table starts at size 0, so growth is timed along with insertion, and so is deletion. Only
// pointers are stored.
void BM_htab_insert_string(benchmark::State &state) {
  auto keys = make_names(std::size_t(state.range(0)), 1);
  for (auto _ : state) {
    htab_t t = htab_create(0, htab_hash_string, string_eq, nullptr);
    for (auto &k : keys)
      *htab_find_slot(t, k.c_str(), INSERT) = const_cast<char *>(k.c_str());
    htab_delete(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Also starts empty, and is destroyed within the timed loop. Unlike the table above it copies
// every string, which is part of the difference between the two.
void BM_unordered_map_insert_string(benchmark::State &state) {
  auto keys = make_names(std::size_t(state.range(0)), 1);
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    for (auto &k : keys)
      m.emplace(k, 0);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Expands to a chain of calls on the result of BENCHMARK, giving 1024, 65536 and 1048576 keys, so
// every pair runs at the same sizes.
#define SIZES ->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)
BENCHMARK(BM_htab_find_string) SIZES;
BENCHMARK(BM_unordered_map_find_string) SIZES;
BENCHMARK(BM_htab_find_string_absent) SIZES;
BENCHMARK(BM_unordered_map_find_string_absent) SIZES;
BENCHMARK(BM_htab_find_named) SIZES;
BENCHMARK(BM_htab_find_named_absent) SIZES;
BENCHMARK(BM_htab_find_pointer) SIZES;
BENCHMARK(BM_unordered_map_find_pointer) SIZES;
BENCHMARK(BM_htab_insert_string) SIZES;
BENCHMARK(BM_unordered_map_insert_string) SIZES;

BENCHMARK_MAIN();
