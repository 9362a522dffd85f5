// A hash index from 64-bit keys (file positions, addresses) to records,
// living in a handle's arena so that it needs no clean-up of its own: a
// handle abandoned half-way through a format test frees it with the rest of
// its memory.  Open addressing with linear probing; growing allocates a new
// array and leaves the old one to the arena, so at most twice the final
// size is ever held.
#pragma once

#include "jorb/libjorb.h"

#include <cstddef>
#include <cstdint>

namespace jorb_index {

struct Slot {
  std::uint64_t key;
  void *value;  // NULL: empty
};

struct Index {
  Slot *slots = nullptr;
  std::size_t mask = 0;     // capacity - 1 (capacity a power of two)
  std::size_t filled = 0;   // live entries and removed ones
  std::size_t live = 0;
};

// Marks a removed entry, so that later probes go on past it.
inline void *removed_marker() {
  static char marker;
  return &marker;
}

inline std::size_t hash_of(std::uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdULL;
  key ^= key >> 33;
  key *= 0xc4ceb9fe1a85ec53ULL;
  key ^= key >> 33;
  return static_cast<std::size_t>(key);
}

inline void *find(const Index &ix, std::uint64_t key) {
  if (ix.slots == nullptr) return nullptr;
  for (std::size_t i = hash_of(key) & ix.mask;; i = (i + 1) & ix.mask) {
    const Slot &s = ix.slots[i];
    if (s.value == nullptr) return nullptr;
    if (s.value != removed_marker() && s.key == key) return s.value;
  }
}

// Adds or replaces KEY; false (jorb_error_no_memory) when the arena is full.
inline bool put(jorb *owner, Index &ix, std::uint64_t key, void *value) {
  if (ix.slots == nullptr || (ix.filled + 1) * 4 > (ix.mask + 1) * 3) {
    std::size_t capacity = 16;
    if (ix.slots != nullptr) {
      capacity = ix.mask + 1;
      // Mostly removed entries: rebuild at the same size; else double.
      if (ix.live * 4 >= capacity) capacity *= 2;
    }
    auto bytes = jorb_checked_mul<std::size_t>(capacity, sizeof(Slot));
    if (!bytes) {
      jorb_set_error(jorb_error_no_memory);
      return false;
    }
    auto *slots = static_cast<Slot *>(jorb_zalloc(owner, *bytes));
    if (slots == nullptr) return false;
    Index grown;
    grown.slots = slots;
    grown.mask = capacity - 1;
    for (std::size_t i = 0; ix.slots != nullptr && i <= ix.mask; i++) {
      const Slot &s = ix.slots[i];
      if (s.value == nullptr || s.value == removed_marker()) continue;
      std::size_t j = hash_of(s.key) & grown.mask;
      while (grown.slots[j].value != nullptr) j = (j + 1) & grown.mask;
      grown.slots[j] = s;
      grown.filled++;
      grown.live++;
    }
    ix = grown;
  }
  std::size_t free_slot = SIZE_MAX;
  for (std::size_t i = hash_of(key) & ix.mask;; i = (i + 1) & ix.mask) {
    Slot &s = ix.slots[i];
    if (s.value == removed_marker()) {
      if (free_slot == SIZE_MAX) free_slot = i;
      continue;
    }
    if (s.value == nullptr) {
      if (free_slot == SIZE_MAX) {
        free_slot = i;
        ix.filled++;
      }
      ix.slots[free_slot] = {key, value};
      ix.live++;
      return true;
    }
    if (s.key == key) {
      s.value = value;
      return true;
    }
  }
}

inline void remove(Index &ix, std::uint64_t key) {
  if (ix.slots == nullptr) return;
  for (std::size_t i = hash_of(key) & ix.mask;; i = (i + 1) & ix.mask) {
    Slot &s = ix.slots[i];
    if (s.value == nullptr) return;
    if (s.value != removed_marker() && s.key == key) {
      s.value = removed_marker();
      ix.live--;
      return;
    }
  }
}

}  // namespace jorb_index
