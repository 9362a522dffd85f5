// The hash tables' probing, growth, removal and traversal, over the slots of
// entries the caller owns.
#include "libtesk/hashtab.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtesk/fastmod.h"
#include "libtesk/xmalloc.h"

namespace {

// The largest prime below each power of two from 2^3 to 2^32.
constexpr std::uint32_t primes[] = {
    7,         13,        31,        61,        127,       251,        509,       1021,
    2039,      4093,      8191,      16381,     32749,     65521,      131071,    262139,
    524287,    1048573,   2097143,   4194301,   8388593,   16777213,   33554393,  67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

bool live(const void *entry) { return entry != HTAB_EMPTY_ENTRY && entry != HTAB_DELETED_ENTRY; }

using libtesk::fast_mod;

void set_size(htab_t t, std::size_t size) {
  t->size = size;
  t->size_magic = libtesk::fast_mod_magic(static_cast<std::uint32_t>(size));
  t->step_magic = libtesk::fast_mod_magic(static_cast<std::uint32_t>(size - 2));
}

std::uint32_t home_index(htab_t t, hashval_t hash) {
  return fast_mod(hash, t->size_magic, static_cast<std::uint32_t>(t->size));
}

// Secondary step 1 + hash mod (size - 2): never 0 and below the size, so with
// a prime size every probe sequence visits the whole table.
std::uint32_t probe_step(htab_t t, hashval_t hash) {
  return 1 + fast_mod(hash, t->step_magic, static_cast<std::uint32_t>(t->size - 2));
}

void **alloc_slots(htab_t t, std::size_t count) {
  void *p = t->context_alloc_f ? t->context_alloc_f(t->alloc_context, count, sizeof(void *))
                               : t->alloc_f(count, sizeof(void *));
  return static_cast<void **>(p);
}

void release(htab_t t, void *p) {
  if (t->free_f)
    t->free_f(p);
  else if (t->context_free_f)
    t->context_free_f(t->alloc_context, p);
}

void **first_free_slot(htab_t t, hashval_t hash) {
  auto size = static_cast<std::uint32_t>(t->size);
  std::uint32_t index = home_index(t, hash);
  if (t->entries[index] == HTAB_EMPTY_ENTRY)
    return &t->entries[index];
  std::uint32_t step = probe_step(t, hash);
  for (;;) {
    index += step;
    if (index >= size)
      index -= size;
    if (t->entries[index] == HTAB_EMPTY_ENTRY)
      return &t->entries[index];
  }
}

// Rebuilds the slot array, resized when it is too full or too sparse, and
// drops deleted markers.  Returns 0 and leaves the table as it was when the
// new array cannot be had.
int htab_expand(htab_t t) {
  void **old = t->entries;
  std::size_t old_size = t->size;
  std::size_t n_live = t->n_elements - t->n_deleted;
  std::size_t new_size = old_size;
  if (n_live * 2 > old_size || (n_live * 8 < old_size && old_size > 32))
    new_size = higher_prime_number(n_live * 2);

  void **slots = alloc_slots(t, new_size);
  if (!slots)
    return 0;
  t->entries = slots;
  set_size(t, new_size);
  t->n_elements = n_live;
  t->n_deleted = 0;
  for (std::size_t i = 0; i < old_size; ++i)
    if (live(old[i]))
      *first_free_slot(t, t->hash_f(old[i])) = old[i];
  release(t, old);
  return 1;
}

void delete_live_entries(htab_t t) {
  if (!t->del_f)
    return;
  for (std::size_t i = t->size; i-- > 0;)
    if (live(t->entries[i]))
      t->del_f(t->entries[i]);
}

void *xcalloc_slots(std::size_t count, std::size_t size) { return libtesk::xcalloc(count, size); }

// The ready-made pointer functions are called directly rather than through
// the table: lookups in pointer-keyed tables then need no calls at all.
hashval_t hash_of(htab_t t, const void *element) {
  return t->hash_f == htab_hash_pointer ? htab_detail::hash_pointer(element) : t->hash_f(element);
}

template <class Eq>
void *find_after(htab_t t, const void *element, hashval_t hash, std::uint32_t index, Eq eq) {
  auto size = static_cast<std::uint32_t>(t->size);
  std::uint32_t step = probe_step(t, hash);
  for (;;) {
    ++t->collisions;
    index += step;
    if (index >= size)
      index -= size;
    void *entry = t->entries[index];
    if (entry == HTAB_EMPTY_ENTRY || (entry != HTAB_DELETED_ENTRY && eq(entry, element)))
      return entry;
  }
}

// The slot of the match; else, for INSERT, the first deleted slot met (made
// empty) or the empty slot that ended the probe.
template <class Eq>
void **find_slot(htab_t t, const void *element, hashval_t hash, insert_option insert, Eq eq) {
  auto size = static_cast<std::uint32_t>(t->size);
  std::uint32_t index = home_index(t, hash);
  ++t->searches;
  void **first_deleted = nullptr;
  void **slot = &t->entries[index];
  if (*slot != HTAB_EMPTY_ENTRY) {
    if (*slot == HTAB_DELETED_ENTRY)
      first_deleted = slot;
    else if (eq(*slot, element))
      return slot;
    std::uint32_t step = probe_step(t, hash);
    for (;;) {
      ++t->collisions;
      index += step;
      if (index >= size)
        index -= size;
      slot = &t->entries[index];
      if (*slot == HTAB_EMPTY_ENTRY)
        break;
      if (*slot == HTAB_DELETED_ENTRY) {
        if (!first_deleted)
          first_deleted = slot;
      } else if (eq(*slot, element)) {
        return slot;
      }
    }
  }

  if (insert == NO_INSERT)
    return nullptr;
  ++t->n_elements;
  if (first_deleted) {
    *first_deleted = HTAB_EMPTY_ENTRY;
    return first_deleted;
  }
  return slot;
}

}  // namespace

unsigned long higher_prime_number(unsigned long n) {
  const std::uint32_t *end = primes + sizeof primes / sizeof primes[0];
  const std::uint32_t *p = std::lower_bound(primes, end, n, [](std::uint32_t prime,
                                                               unsigned long v) { return prime < v; });
  if (p == end) {
    std::fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    std::abort();
  }
  return *p;
}

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f) {
  size = higher_prime_number(size);
  auto *t = static_cast<htab_t>(alloc_f(1, sizeof(htab)));
  if (!t)
    return nullptr;
  t->entries = static_cast<void **>(alloc_f(size, sizeof(void *)));
  if (!t->entries) {
    if (free_f)
      free_f(t);
    return nullptr;
  }
  set_size(t, size);
  t->hash_f = hash_f;
  t->eq_f = eq_f;
  t->del_f = del_f;
  t->alloc_f = alloc_f;
  t->free_f = free_f;
  return t;
}

htab_t htab_create_alloc_arg(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                             void *alloc_context, htab_alloc_with_arg alloc_f,
                             htab_free_with_arg free_f) {
  size = higher_prime_number(size);
  auto *t = static_cast<htab_t>(alloc_f(alloc_context, 1, sizeof(htab)));
  if (!t)
    return nullptr;
  t->entries = static_cast<void **>(alloc_f(alloc_context, size, sizeof(void *)));
  if (!t->entries) {
    if (free_f)
      free_f(alloc_context, t);
    return nullptr;
  }
  set_size(t, size);
  htab_set_functions_arg(t, hash_f, eq_f, del_f, alloc_context, alloc_f, free_f);
  return t;
}

void htab_set_functions_arg(htab_t t, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_context, htab_alloc_with_arg alloc_f,
                            htab_free_with_arg free_f) {
  t->hash_f = hash_f;
  t->eq_f = eq_f;
  t->del_f = del_f;
  t->alloc_context = alloc_context;
  t->context_alloc_f = alloc_f;
  t->context_free_f = free_f;
}

htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, xcalloc_slots, std::free);
}

htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f) {
  return htab_create_alloc(size, hash_f, eq_f, del_f, std::calloc, std::free);
}

void htab_delete(htab_t t) {
  delete_live_entries(t);
  release(t, t->entries);
  release(t, t);
}

void htab_empty(htab_t t) {
  delete_live_entries(t);
  std::memset(t->entries, 0, t->size * sizeof(void *));
  t->n_elements = 0;
  t->n_deleted = 0;
}

void *_htab_find_after(htab_t t, const void *element, hashval_t hash, std::uint32_t index) {
  if (t->eq_f == htab_eq_pointer)
    return find_after(t, element, hash, index, [](const void *a, const void *b) { return a == b; });
  return find_after(t, element, hash, index,
                    [eq = t->eq_f](const void *a, const void *b) { return eq(a, b) != 0; });
}

void **htab_find_slot(htab_t t, const void *element, insert_option insert) {
  return htab_find_slot_with_hash(t, element, hash_of(t, element), insert);
}

void **htab_find_slot_with_hash(htab_t t, const void *element, hashval_t hash,
                                insert_option insert) {
  if (insert == INSERT && t->size * 3 <= t->n_elements * 4 && !htab_expand(t))
    return nullptr;
  if (t->eq_f == htab_eq_pointer)
    return find_slot(t, element, hash, insert,
                     [](const void *a, const void *b) { return a == b; });
  return find_slot(t, element, hash, insert,
                   [eq = t->eq_f](const void *a, const void *b) { return eq(a, b) != 0; });
}

void htab_remove_elt(htab_t t, const void *element) {
  void **slot = htab_find_slot(t, element, NO_INSERT);
  if (!slot)
    return;
  if (t->del_f)
    t->del_f(*slot);
  *slot = HTAB_DELETED_ENTRY;
  ++t->n_deleted;
}

void htab_clear_slot(htab_t t, void **slot) {
  if (slot < t->entries || slot >= t->entries + t->size || !live(*slot))
    std::abort();
  if (t->del_f)
    t->del_f(*slot);
  *slot = HTAB_DELETED_ENTRY;
  ++t->n_deleted;
}

void htab_traverse_no_expand(htab_t t, htab_trav callback, void *arg) {
  for (std::size_t i = 0; i < t->size; ++i)
    if (live(t->entries[i]) && !callback(&t->entries[i], arg))
      return;
}

void htab_traverse(htab_t t, htab_trav callback, void *arg) {
  // A sparse table is rebuilt first so the walk does not visit mostly empty
  // slots; failing to rebuild only costs time.
  if (htab_elements(t) * 8 < t->size)
    htab_expand(t);
  htab_traverse_no_expand(t, callback, arg);
}

std::size_t htab_size(htab_t t) { return t->size; }

std::size_t htab_elements(htab_t t) { return t->n_elements - t->n_deleted; }

double htab_collisions(htab_t t) {
  return t->searches == 0 ? 0.0 : double(t->collisions) / double(t->searches);
}

hashval_t htab_hash_string(const void *s) {
  // r := r * 67 + c - 113 for each byte c, taken eight bytes per step as
  // r * 67^8 + (the step's bytes weighted by 67^7 .. 67^0) - 113 * (67^7 + .. + 1).
  // The weighted sum is built by pairing lanes of one 64-bit word, three
  // multiplies in all, and only one multiply per step waits on the last.
  constexpr hashval_t k1 = 67, k2 = k1 * k1, k4 = k2 * k2, k8 = k4 * k4;
  constexpr hashval_t bias8 = 113 * (1 + k1) * (1 + k2) * (1 + k4);
  auto *p = static_cast<const unsigned char *>(s);
  std::size_t n = std::strlen(static_cast<const char *>(s));
  hashval_t r = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t bytes = 0x00ff00ff00ff00ffull, pairs = 0x0000ffff0000ffffull;
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);  // the first byte is the lowest
      // Each lane stays below its width: 255 * 67 + 255 < 2^16,
      // 17340 * 67^2 + 17340 < 2^32, and the last product fits in 64 bits.
      std::uint64_t d = (w & bytes) * k1 + ((w >> 8) & bytes);
      std::uint64_t e = (d & pairs) * k2 + ((d >> 16) & pairs);
      std::uint64_t f = (e & 0xffffffffu) * k4 + (e >> 32);
      r = r * k8 + static_cast<hashval_t>(f) - bias8;
    }
  }
  for (; n > 0; --n, ++p)
    r = r * k1 + *p - 113;
  return r;
}
