// Open-addressing hash tables with double hashing.  The table holds pointers
// to entries the caller owns; the caller supplies hashing and equality.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libtesk/fastmod.h"

using hashval_t = std::uint32_t;

using htab_hash = hashval_t (*)(const void *entry);
// Entry in the table, element looked for: nonzero when they match.
using htab_eq = int (*)(const void *entry, const void *element);
using htab_del = void (*)(void *entry);
// Slot of a live entry, the caller's argument: nonzero to go on.
using htab_trav = int (*)(void **slot, void *arg);
// calloc's contract: zero-filled memory or NULL.
using htab_alloc = void *(*)(std::size_t count, std::size_t size);
using htab_free = void (*)(void *ptr);
// The same two with a caller context passed first.
using htab_alloc_with_arg = void *(*)(void *context, std::size_t count, std::size_t size);
using htab_free_with_arg = void (*)(void *context, void *ptr);

enum insert_option { NO_INSERT = 0, INSERT = 1 };

// Slot contents besides live entries, which are therefore never 0 or 1.
inline void *const HTAB_EMPTY_ENTRY = nullptr;
inline void *const HTAB_DELETED_ENTRY = reinterpret_cast<void *>(1);

struct htab {
  htab_hash hash_f;
  htab_eq eq_f;
  htab_del del_f;  // or NULL
  void **entries;
  std::size_t size;  // always one of the table's primes
  // Slots filled since the last rebuild, counting those now deleted and a
  // reused deleted slot once more.
  std::size_t n_elements;
  std::size_t n_deleted;
  unsigned int searches;
  unsigned int collisions;  // probes after the first
  htab_alloc alloc_f;       // NULL when the context pair is used
  htab_free free_f;
  void *alloc_context;
  htab_alloc_with_arg context_alloc_f;
  htab_free_with_arg context_free_f;
  // Reciprocals of size and size - 2, set with the size, so that probing
  // takes its remainders without dividing.
  std::uint64_t size_magic;
  std::uint64_t step_magic;
};
using htab_t = htab *;

// The smallest table prime that is at least N; aborts above the largest.
unsigned long higher_prime_number(unsigned long n);

htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f);
htab_t htab_create_alloc_arg(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                             void *alloc_context, htab_alloc_with_arg alloc_f,
                             htab_free_with_arg free_f);
void htab_set_functions_arg(htab_t t, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_context, htab_alloc_with_arg alloc_f,
                            htab_free_with_arg free_f);
// Checked memory: running out ends the program.
htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
// Plain memory: NULL when it cannot be had.
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);

void htab_delete(htab_t t);
void htab_empty(htab_t t);

// The slot of the matching entry; without one, NULL for NO_INSERT or an
// empty slot for the caller to fill for INSERT (NULL if growing failed).
void **htab_find_slot(htab_t t, const void *element, insert_option insert);
void **htab_find_slot_with_hash(htab_t t, const void *element, hashval_t hash,
                                insert_option insert);
void htab_remove_elt(htab_t t, const void *element);
void htab_clear_slot(htab_t t, void **slot);

// The callback may clear the slot it is given, but must not insert.
void htab_traverse_no_expand(htab_t t, htab_trav callback, void *arg);
void htab_traverse(htab_t t, htab_trav callback, void *arg);

std::size_t htab_size(htab_t t);
std::size_t htab_elements(htab_t t);
double htab_collisions(htab_t t);

hashval_t htab_hash_string(const void *s);

namespace htab_detail {
inline hashval_t hash_pointer(const void *p) {
  return static_cast<hashval_t>(reinterpret_cast<std::uintptr_t>(p) >> 3);
}
inline int eq_pointer(const void *a, const void *b) { return a == b; }
}  // namespace htab_detail

// For tables keyed by pointer identity.
inline constexpr htab_hash htab_hash_pointer = htab_detail::hash_pointer;
inline constexpr htab_eq htab_eq_pointer = htab_detail::eq_pointer;

// The probes after the first, from slot INDEX; for htab_find_with_hash.
void *_htab_find_after(htab_t t, const void *element, hashval_t hash, std::uint32_t index);

// Lookups are the hot path of every table user, so the first probe is
// inline, and tables keyed by pointer identity need no calls at all.
inline void *htab_find_with_hash(htab_t t, const void *element, hashval_t hash) {
  auto index = libtesk::fast_mod(hash, t->size_magic, static_cast<std::uint32_t>(t->size));
  ++t->searches;
  void *entry = t->entries[index];
  if (entry == HTAB_EMPTY_ENTRY)
    return nullptr;
  if (entry != HTAB_DELETED_ENTRY &&
      (t->eq_f == htab_eq_pointer ? entry == element : t->eq_f(entry, element) != 0))
    return entry;
  return _htab_find_after(t, element, hash, index);
}

inline void *htab_find(htab_t t, const void *element) {
  hashval_t hash = t->hash_f == htab_hash_pointer ? htab_detail::hash_pointer(element)
                                                  : t->hash_f(element);
  return htab_find_with_hash(t, element, hash);
}
