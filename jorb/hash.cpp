// The library's chained hash table, whose entries derived tables extend
// through their constructor, and the string table built on it.
#include "jorb/libjorb.h"

#include "jorb/parallel.h"
#include "libtesk/objalloc.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The bucket array doubles when the table holds this many entries per bucket.
constexpr unsigned int max_chain_load = 2;

// A table with a names filter has it from this many entries on, with this
// many bits per bucket (a few hundred kilobytes for a big link's table).
constexpr unsigned int filter_from = 8192, filter_bits_per_bucket = 16;

// A filter of 2^(64 - SHIFT) bits: HASH's bit.
std::size_t filter_bit(unsigned int shift, unsigned long hash) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9e3779b97f4a7c15ull) >> shift);
}

void filter_set(std::uint64_t *filter, unsigned int shift, unsigned long hash) {
  const std::size_t bit = filter_bit(shift, hash);
  filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

// HASH's bit in a table's names word: its top bits, which the final mix
// of the hash spreads.
std::uint64_t word_bit(unsigned long hash) { return std::uint64_t{1} << (static_cast<std::uint64_t>(hash) >> 58); }

// Whether an entry may have HASH: false only when none has.
bool filter_may_have(const jorb_hash_table *table, unsigned long hash) {
  if (table->names_word_wanted && (table->names_word & word_bit(hash)) == 0) return false;
  if (table->names_filter == nullptr) return true;
  const std::size_t bit = filter_bit(table->names_filter_shift, hash);
  return (table->names_filter[bit >> 6] >> (bit & 63) & 1) != 0;
}

// A cleared filter sized for NEW_SIZE buckets, to be filled with every
// entry's bit; NULL when the table wants none yet (or no memory).
std::uint64_t *new_filter(jorb_hash_table *table, unsigned int new_size, unsigned int *shift) {
  if (!table->names_filter_wanted || table->count < filter_from) return nullptr;
  unsigned int log2 = 6;
  while (log2 < 40 && (std::uint64_t{1} << log2) < static_cast<std::uint64_t>(new_size) * filter_bits_per_bucket) log2++;
  const std::size_t words = std::size_t{1} << (log2 - 6);
  auto *bits = static_cast<std::uint64_t *>(objalloc_alloc(table->memory, words * sizeof(std::uint64_t)));
  if (bits == nullptr) return nullptr;
  std::memset(bits, 0, words * sizeof(std::uint64_t));
  *shift = 64 - log2;
  return bits;
}

// FNV-1a over the bytes, then a final mix: generated names that differ in a
// digit or two (sym1 ... sym99999) must not share hash values, as they did
// under the old add-and-shift function, whose collisions made every lookup
// of a large link compare strings.  The empty string hashes to 0.
unsigned long string_hash(const char *string) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  const auto *s = reinterpret_cast<const unsigned char *>(string);
  unsigned int c;
  while ((c = *s++) != '\0') {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  if (s == reinterpret_cast<const unsigned char *>(string) + 1) return 0;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return static_cast<unsigned long>(hash);
}

jorb_hash_entry **allocate_buckets(jorb_hash_table *table, unsigned int size) {
  auto bytes = jorb_checked_mul<std::size_t>(size, sizeof(jorb_hash_entry *));
  if (!bytes) return nullptr;
  auto **buckets = static_cast<jorb_hash_entry **>(objalloc_alloc(table->memory, *bytes));
  if (buckets) std::memset(buckets, 0, *bytes);
  return buckets;
}

// grow's moves on several threads, for a big table: each thread takes a
// share of the old buckets and lists their entries by the range of new
// buckets they go to; then each range's lists are appended in the old
// buckets' order, so every chain comes out as the walk of one thread makes
// it.  False, with nothing changed, when it cannot.
bool grow_on_threads(jorb_hash_table *table, jorb_hash_entry **buckets, unsigned int new_size) {
  const unsigned int parts = jorb_parallel_threads();
  if (parts <= 1 || table->count < 16384) return false;
  struct moved {
    jorb_hash_entry *e;
    unsigned int index;
  };
  const auto old_bound = [&](unsigned int k) {
    return static_cast<unsigned int>(static_cast<std::uint64_t>(table->size) * k / parts);
  };
  const auto new_bound = [&](unsigned int k) {
    return static_cast<unsigned int>(static_cast<std::uint64_t>(new_size) * k / parts);
  };
  std::vector<std::vector<moved>> lists;
  std::vector<jorb_hash_entry **> tails;
  try {
    lists.resize(static_cast<std::size_t>(parts) * parts);
    tails.resize(new_size);
  } catch (...) {
    return false;
  }
  std::atomic<bool> failed{false};
  jorb_run_parts(parts, [&](unsigned int c) {
    constexpr unsigned int head_ahead = 16, next_ahead = 8;
    const unsigned int to = old_bound(c + 1);
    try {
      for (unsigned int t = 0; t < parts; t++) lists[c * parts + t].reserve(table->count / parts / parts + 64);
      for (unsigned int i = old_bound(c); i < to; i++) {
        if (i + head_ahead < to && table->table[i + head_ahead] != nullptr) __builtin_prefetch(table->table[i + head_ahead]);
        if (i + next_ahead < to)
          if (const jorb_hash_entry *h = table->table[i + next_ahead]; h != nullptr && h->next != nullptr)
            __builtin_prefetch(h->next);
        for (jorb_hash_entry *e = table->table[i]; e != nullptr; e = e->next) {
          const auto index = static_cast<unsigned int>(e->hash % new_size);
          unsigned int t = static_cast<unsigned int>(static_cast<std::uint64_t>(index) * parts / new_size);
          while (t + 1 < parts && new_bound(t + 1) <= index) t++;
          while (t > 0 && new_bound(t) > index) t--;
          lists[c * parts + t].push_back({e, index});
        }
      }
    } catch (...) {
      failed = true;
    }
  });
  if (failed) return false;
  unsigned int shift = 0;
  std::uint64_t *filter = new_filter(table, new_size, &shift);
  jorb_run_parts(parts, [&](unsigned int t) {
    for (unsigned int j = new_bound(t); j < new_bound(t + 1); j++) tails[j] = &buckets[j];
    for (unsigned int c = 0; c < parts; c++)
      for (const moved &m : lists[c * parts + t]) {
        m.e->next = nullptr;
        *tails[m.index] = m.e;
        tails[m.index] = &m.e->next;
        if (filter != nullptr) {
          // Ranges share the filter's words.
          const std::size_t bit = filter_bit(shift, m.e->hash);
          std::atomic_ref<std::uint64_t>(filter[bit >> 6]).fetch_or(std::uint64_t{1} << (bit & 63),
                                                                    std::memory_order_relaxed);
        }
      }
  });
  table->names_filter = filter;
  table->names_filter_shift = shift;
  return true;
}

// Moves every entry into a bucket array twice as large.  Entries keep their
// order within a chain, so the newest of equal keys is still found first.
void grow(jorb_hash_table *table) {
  if (table->size > (UINT_MAX - 1) / 2) return;
  unsigned int new_size = table->size * 2 + 1;
  jorb_hash_entry **buckets = allocate_buckets(table, new_size);
  if (!buckets) return;  // stay correct, just slower
  if (grow_on_threads(table, buckets, new_size)) {
    table->table = buckets;
    table->size = new_size;
    return;
  }
  auto **tails = static_cast<jorb_hash_entry ***>(
      std::malloc(static_cast<std::size_t>(new_size) * sizeof(jorb_hash_entry **)));
  if (!tails) return;
  unsigned int shift = 0;
  std::uint64_t *filter = new_filter(table, new_size, &shift);
  for (unsigned int i = 0; i < new_size; i++) tails[i] = &buckets[i];
  // The entries lie scattered: those of the buckets ahead are asked for
  // (the first of a chain, then once it is here the next) while these move.
  constexpr unsigned int head_ahead = 16, next_ahead = 8;
  for (unsigned int i = 0; i < table->size; i++) {
    if (i + head_ahead < table->size && table->table[i + head_ahead] != nullptr)
      __builtin_prefetch(table->table[i + head_ahead]);
    if (i + next_ahead < table->size)
      if (const jorb_hash_entry *h = table->table[i + next_ahead]; h != nullptr && h->next != nullptr)
        __builtin_prefetch(h->next);
    jorb_hash_entry *e = table->table[i];
    while (e) {
      jorb_hash_entry *next = e->next;
      unsigned int index = static_cast<unsigned int>(e->hash % new_size);
      e->next = nullptr;
      *tails[index] = e;
      tails[index] = &e->next;
      if (filter != nullptr) filter_set(filter, shift, e->hash);
      e = next;
    }
  }
  std::free(tails);
  table->table = buckets;
  table->size = new_size;
  table->names_filter = filter;
  table->names_filter_shift = shift;
}

}  // namespace

unsigned long jorb_hash_string(const char *string) { return string_hash(string); }

namespace {

jorb_boolean init_with(jorb_hash_table *table, jorb_hash_newfunc_type newfunc, unsigned int size, objalloc *memory) {
  const bool borrowed = memory != nullptr;
  table->memory = borrowed ? memory : objalloc_create();
  table->memory_borrowed = borrowed;
  if (table->memory == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  if (size == 0) size = 1;
  table->table = allocate_buckets(table, size);
  if (table->table == nullptr) {
    if (!borrowed) objalloc_free(table->memory);
    table->memory = nullptr;
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  table->size = size;
  table->newfunc = newfunc;
  table->count = 0;
  table->traversing = 0;
  table->traverse_fields = 0;
  table->names_filter_wanted = false;
  table->names_word_wanted = false;
  table->names_filter = nullptr;
  table->names_filter_shift = 0;
  table->names_word = 0;
  return true;
}

}  // namespace

jorb_boolean jorb_hash_table_init_n(jorb_hash_table *table, jorb_hash_newfunc_type newfunc,
                                    unsigned int size) {
  return init_with(table, newfunc, size, nullptr);
}

jorb_boolean jorb_hash_table_init_in(jorb_hash_table *table, jorb_hash_newfunc_type newfunc, unsigned int size,
                                     objalloc *memory) {
  if (memory == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  return init_with(table, newfunc, size, memory);
}

jorb_boolean jorb_hash_table_init(jorb_hash_table *table, jorb_hash_newfunc_type newfunc) {
  return jorb_hash_table_init_n(table, newfunc, jorb_default_hash_table_size);
}

void jorb_hash_table_free(jorb_hash_table *table) {
  if (table->memory && !table->memory_borrowed) objalloc_free(table->memory);
  table->memory = nullptr;
  table->memory_borrowed = false;
  table->table = nullptr;
  table->size = 0;
  table->count = 0;
  table->names_filter = nullptr;
  table->names_word = 0;
}

void jorb_hash_prefetch(const jorb_hash_table *table, unsigned long hash, int stage, std::size_t fields) {
  if (table->size == 0) return;
  // A name known to be absent has no chain to walk.
  if (stage != 0 && !filter_may_have(table, hash)) return;
  const unsigned int index = static_cast<unsigned int>(hash % table->size);
  if (stage == 0) {
    __builtin_prefetch(&table->table[index]);
    if (table->names_filter != nullptr)
      __builtin_prefetch(&table->names_filter[filter_bit(table->names_filter_shift, hash) >> 6]);
    return;
  }
  const jorb_hash_entry *e = table->table[index];
  // Stage N walks the N - 1 entries the stages before it asked for; reading
  // an entry not yet here would wait.
  for (int depth = 1; e != nullptr; depth++, e = e->next) {
    if (depth == stage) {
      __builtin_prefetch(e);
      return;
    }
    if (e->hash == hash) {
      if (depth == stage - 1) {
        __builtin_prefetch(e->string);
        if (fields != 0) __builtin_prefetch(reinterpret_cast<const char *>(e) + fields);
      }
      return;
    }
  }
}

jorb_hash_entry *jorb_hash_lookup(jorb_hash_table *table, const char *string, jorb_boolean create,
                                  jorb_boolean copy) {
  return jorb_hash_lookup_hashed(table, string, string_hash(string), create, copy);
}

jorb_hash_entry *jorb_hash_lookup_hashed(jorb_hash_table *table, const char *string, unsigned long hash,
                                         jorb_boolean create, jorb_boolean copy) {
  if (filter_may_have(table, hash)) {
    unsigned int index = static_cast<unsigned int>(hash % table->size);
    for (jorb_hash_entry *e = table->table[index]; e != nullptr; e = e->next)
      if (e->hash == hash && std::strcmp(e->string, string) == 0) return e;
  }
  if (!create) return nullptr;
  return jorb_hash_insert_new(table, string, hash, copy);
}

jorb_hash_entry *jorb_hash_insert_new(jorb_hash_table *table, const char *string, unsigned long hash,
                                      jorb_boolean copy) {
  unsigned int index = static_cast<unsigned int>(hash % table->size);
  jorb_hash_entry *entry = (*table->newfunc)(nullptr, table, string);
  if (entry == nullptr) return nullptr;
  if (copy) {
    const std::size_t len = std::strlen(string);
    char *new_string = static_cast<char *>(objalloc_alloc(table->memory, len + 1));
    if (new_string == nullptr) {
      jorb_set_error(jorb_error_no_memory);
      return nullptr;
    }
    std::memcpy(new_string, string, len + 1);
    string = new_string;
  }
  entry->string = string;
  entry->hash = hash;
  if (table->traversing == 0 && table->count >= table->size * max_chain_load) {
    grow(table);
    index = static_cast<unsigned int>(hash % table->size);
  }
  entry->next = table->table[index];
  table->table[index] = entry;
  table->count++;
  if (table->names_filter != nullptr) filter_set(table->names_filter, table->names_filter_shift, hash);
  table->names_word |= word_bit(hash);
  return entry;
}

void jorb_hash_replace(jorb_hash_table *table, jorb_hash_entry *old, jorb_hash_entry *nw) {
  unsigned int index = static_cast<unsigned int>(old->hash % table->size);
  for (jorb_hash_entry **pph = &table->table[index]; *pph != nullptr; pph = &(*pph)->next) {
    if (*pph == old) {
      *pph = nw;
      return;
    }
  }
  JORB_FAIL();
}

void *jorb_hash_allocate(jorb_hash_table *table, unsigned int size) {
  void *p = objalloc_alloc(table->memory, size);
  if (p == nullptr && size != 0) jorb_set_error(jorb_error_no_memory);
  return p;
}

jorb_hash_entry *jorb_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *) {
  if (entry == nullptr)
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(jorb_hash_entry)));
  return entry;
}

void jorb_hash_traverse(jorb_hash_table *table, jorb_boolean (*function)(jorb_hash_entry *, void *),
                        void *info) {
  table->traversing++;
  // The entries lie scattered in memory: ask for those of buckets a few
  // places ahead while the caller works on these, the first of a chain
  // first, then (once it is here) its name and fields and the next one.
  constexpr unsigned int head_ahead = 16, first_ahead = 10, second_ahead = 5;
  const unsigned int fields = table->traverse_fields;
  auto ask_rest = [fields](const jorb_hash_entry *e) {
    __builtin_prefetch(e->string);
    if (fields != 0) __builtin_prefetch(reinterpret_cast<const char *>(e) + fields);
    if (e->next != nullptr) __builtin_prefetch(e->next);
  };
  const unsigned int size = table->size;
  for (unsigned int i = 0; i < size; i++) {
    if (i + head_ahead < size && table->table[i + head_ahead] != nullptr) __builtin_prefetch(table->table[i + head_ahead]);
    if (i + first_ahead < size)
      if (const jorb_hash_entry *e = table->table[i + first_ahead]; e != nullptr) ask_rest(e);
    if (i + second_ahead < size)
      if (const jorb_hash_entry *e = table->table[i + second_ahead]; e != nullptr && e->next != nullptr)
        ask_rest(e->next);
    for (jorb_hash_entry *p = table->table[i]; p != nullptr; p = p->next) {
      if (!(*function)(p, info)) {
        table->traversing--;
        return;
      }
    }
  }
  table->traversing--;
}

namespace {

// The entries of buckets [FROM, TO) that KEEP takes, in bucket order.
void collect_range(const jorb_hash_table *table, unsigned int from, unsigned int to,
                   bool (*keep)(const jorb_hash_entry *, const void *), const void *data,
                   std::vector<jorb_hash_entry *> *out) {
  constexpr unsigned int head_ahead = 16, first_ahead = 8;
  for (unsigned int i = from; i < to; i++) {
    if (i + head_ahead < to && table->table[i + head_ahead] != nullptr) __builtin_prefetch(table->table[i + head_ahead]);
    if (i + first_ahead < to)
      if (const jorb_hash_entry *e = table->table[i + first_ahead]; e != nullptr) {
        if (table->traverse_fields != 0) __builtin_prefetch(reinterpret_cast<const char *>(e) + table->traverse_fields);
        if (e->next != nullptr) __builtin_prefetch(e->next);
      }
    for (jorb_hash_entry *p = table->table[i]; p != nullptr; p = p->next)
      if (keep == nullptr || keep(p, data)) out->push_back(p);
  }
}

}  // namespace

std::size_t jorb_hash_collect_threads = 0;

std::vector<jorb_hash_entry *> jorb_hash_collect(jorb_hash_table *table,
                                                 bool (*keep)(const jorb_hash_entry *, const void *),
                                                 const void *data) {
  table->traversing++;
  std::vector<jorb_hash_entry *> found;
  // A walk is bound by fetching the scattered entries: a big table's
  // buckets are split among threads.
  unsigned int threads = jorb_hash_collect_threads != 0 ? static_cast<unsigned int>(jorb_hash_collect_threads)
                                                        : jorb_parallel_threads();
  if (table->count < 32768 && jorb_hash_collect_threads == 0) threads = 1;
  threads = std::max(1u, std::min({threads, table->size, 64u}));
  std::vector<std::vector<jorb_hash_entry *>> parts(threads);
  auto bound = [&](unsigned int k) {
    return static_cast<unsigned int>(static_cast<std::uint64_t>(table->size) * k / threads);
  };
  jorb_run_parts(threads, [&](unsigned int k) { collect_range(table, bound(k), bound(k + 1), keep, data, &parts[k]); });
  std::size_t total = 0;
  for (const auto &p : parts) total += p.size();
  found.reserve(total);
  for (const auto &p : parts) found.insert(found.end(), p.begin(), p.end());
  table->traversing--;
  return found;
}

void jorb_hash_table_clear(jorb_hash_table *table) {
  std::memset(table->table, 0, static_cast<std::size_t>(table->size) * sizeof(jorb_hash_entry *));
  table->count = 0;
  table->names_filter = nullptr;
  table->names_word = 0;
}

// ---------------------------------------------------------------------------
// String tables

namespace {

jorb_hash_entry *strtab_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                     const char *string) {
  auto *ret = reinterpret_cast<strtab_hash_entry *>(entry);
  if (ret == nullptr)
    ret = static_cast<strtab_hash_entry *>(jorb_hash_allocate(table, sizeof(strtab_hash_entry)));
  if (ret == nullptr) return nullptr;
  if (jorb_hash_newfunc(&ret->root, table, string) == nullptr) return nullptr;
  ret->index = jorb_vma_all_ones;
  ret->next = nullptr;
  return &ret->root;
}

// Gives a new string of LEN bytes (its NUL too) its place at the table's end.
jorb_size_type stringtab_place(jorb_strtab_hash *tab, strtab_hash_entry *entry, std::size_t len) {
  entry->index = tab->size;
  tab->size += len;
  if (tab->xcoff) {
    entry->index += 2;
    tab->size += 2;
  }
  if (tab->first == nullptr)
    tab->first = entry;
  else
    tab->last->next = entry;
  tab->last = entry;
  return entry->index;
}

// A string's place, given it the first time it is added.
jorb_size_type stringtab_place_once(jorb_strtab_hash *tab, strtab_hash_entry *entry) {
  if (entry->index != jorb_vma_all_ones) return entry->index;
  return stringtab_place(tab, entry, std::strlen(entry->root.string) + 1);
}

jorb_strtab_hash *stringtab_init(bool xcoff, unsigned int buckets = jorb_default_hash_table_size) {
  auto *table = static_cast<jorb_strtab_hash *>(jorb_malloc(sizeof(jorb_strtab_hash)));
  if (table == nullptr) return nullptr;
  if (!jorb_hash_table_init_n(&table->table, strtab_hash_newfunc, buckets)) {
    std::free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->xcoff = xcoff;
  return table;
}

}  // namespace

jorb_strtab_hash *_jorb_stringtab_init() { return stringtab_init(false); }

jorb_strtab_hash *_jorb_stringtab_init_n(unsigned int expected) {
  // The strings keep the order they were added in whatever the buckets, so
  // a table sized for them up front only saves its growth.
  return stringtab_init(false, expected > jorb_default_hash_table_size ? expected | 1 : jorb_default_hash_table_size);
}

jorb_strtab_hash *_jorb_xcoff_stringtab_init() { return stringtab_init(true); }

void _jorb_stringtab_free(jorb_strtab_hash *table) {
  jorb_hash_table_free(&table->table);
  std::free(table);
}

jorb_size_type _jorb_stringtab_add(jorb_strtab_hash *tab, const char *str, jorb_boolean hash,
                                   jorb_boolean copy) {
  strtab_hash_entry *entry;
  if (hash) {
    entry = reinterpret_cast<strtab_hash_entry *>(jorb_hash_lookup(&tab->table, str, true, copy));
    if (entry == nullptr) return jorb_vma_all_ones;
  } else {
    entry = reinterpret_cast<strtab_hash_entry *>(
        strtab_hash_newfunc(nullptr, &tab->table, str));
    if (entry == nullptr) return jorb_vma_all_ones;
    if (copy) {
      std::size_t len = std::strlen(str) + 1;
      char *n = static_cast<char *>(jorb_hash_allocate(&tab->table, static_cast<unsigned>(len)));
      if (n == nullptr) return jorb_vma_all_ones;
      std::memcpy(n, str, len);
      str = n;
    }
    entry->root.string = str;
  }
  return stringtab_place_once(tab, entry);
}

jorb_size_type _jorb_stringtab_add_entry(jorb_strtab_hash *tab, const jorb_hash_entry *name, jorb_boolean copy) {
  auto *entry = reinterpret_cast<strtab_hash_entry *>(
      jorb_hash_lookup_hashed(&tab->table, name->string, name->hash, true, copy));
  if (entry == nullptr) return jorb_vma_all_ones;
  return stringtab_place_once(tab, entry);
}

jorb_size_type _jorb_stringtab_find_entry(const jorb_strtab_hash *tab, const jorb_hash_entry *name) {
  // A lookup that does not create only reads the table.
  const auto *entry = reinterpret_cast<const strtab_hash_entry *>(
      jorb_hash_lookup_hashed(const_cast<jorb_hash_table *>(&tab->table), name->string, name->hash, false, false));
  return entry != nullptr ? entry->index : jorb_vma_all_ones;
}

jorb_size_type _jorb_stringtab_add_new(jorb_strtab_hash *tab, const char *string, unsigned long hash, std::size_t len) {
  auto *entry = reinterpret_cast<strtab_hash_entry *>(jorb_hash_insert_new(&tab->table, string, hash, false));
  if (entry == nullptr) return jorb_vma_all_ones;
  return stringtab_place(tab, entry, len + 1);
}

jorb_size_type _jorb_stringtab_size(jorb_strtab_hash *tab) { return tab->size; }

jorb_boolean _jorb_stringtab_emit(jorb *ajorb, jorb_strtab_hash *tab) {
  bool xcoff = tab->xcoff;
  if (!xcoff) {
    // The strings lie scattered (most are other tables' names): each one's
    // length is the distance to the next one's place, those a few on are
    // asked for ahead, and the bytes go out in large writes.
    constexpr std::size_t ahead = 8, chunk = 64 << 10;
    std::vector<char> buf;
    buf.reserve(chunk);
    const strtab_hash_entry *next_asked = tab->first;
    for (std::size_t k = 0; k < ahead && next_asked != nullptr; k++) {
      __builtin_prefetch(next_asked->root.string);
      next_asked = next_asked->next;
    }
    for (const strtab_hash_entry *entry = tab->first; entry != nullptr; entry = entry->next) {
      if (next_asked != nullptr) {
        __builtin_prefetch(next_asked->root.string);
        next_asked = next_asked->next;
      }
      const jorb_size_type end = entry->next != nullptr ? entry->next->index : tab->size;
      const auto len = static_cast<std::size_t>(end - entry->index);
      if (buf.size() + len > chunk && !buf.empty()) {
        if (jorb_bwrite(buf.data(), buf.size(), ajorb) != buf.size()) return false;
        buf.clear();
      }
      if (len > chunk) {
        if (jorb_bwrite(entry->root.string, len, ajorb) != len) return false;
      } else {
        buf.insert(buf.end(), entry->root.string, entry->root.string + len);
      }
    }
    return buf.empty() || jorb_bwrite(buf.data(), buf.size(), ajorb) == buf.size();
  }
  for (strtab_hash_entry *entry = tab->first; entry != nullptr; entry = entry->next) {
    const char *str = entry->root.string;
    std::size_t len = std::strlen(str) + 1;
    if (xcoff) {
      jorb_byte buf[2];
      // The length prefix counts the terminating NUL.
      ajorb->xvec->jorb_putx16(static_cast<jorb_vma>(len), buf);
      if (jorb_bwrite(buf, 2, ajorb) != 2) return false;
    }
    if (jorb_bwrite(str, len, ajorb) != len) return false;
  }
  return true;
}
