// Hash tables: sizes from the prime table, growth, deleted slots and probing,
// traversal that shrinks or clears, and the misuses that abort.
#include "libtesk/hashtab.h"
#include "libtesk/fastmod.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Entries carry their own hash so tests can steer the probe sequences.
struct Item {
  int key;
  // Items with equal keys must carry equal hashes, or a lookup starts its probing elsewhere and
  // misses the stored entry.
  hashval_t hash;
};

// The hash is read from the item whenever the table asks, so it must not change while the item is
// stored.
hashval_t item_hash(const void *p) { return static_cast<const Item *>(p)->hash; }
// Only the keys are compared, so a separate probe Item with the same key and hash finds the stored
// one.
int item_eq(const void *a, const void *b) {
  return static_cast<const Item *>(a)->key == static_cast<const Item *>(b)->key;
}

// Shared by all tests that pass item_del, so each clears it before the step it wants to observe.
std::vector<int> deleted_keys;
// Records the key and frees nothing: the items belong to an Items store, and a disposed item can
// be inserted again.
void item_del(void *p) { deleted_keys.push_back(static_cast<Item *>(p)->key); }

// Owns the items while tables hold bare pointers to them. A deque keeps existing elements in place
// when it grows at the end; a vector could move them and leave the tables with dangling pointers.
struct Items {
  std::deque<Item> store;
  Item *make(int key, hashval_t hash) { return &store.emplace_back(Item{key, hash}); }
  // RandomOperationsMatchAModel repeats this formula for its probes, so the two must change
  // together.
  Item *make(int key) { return make(key, hashval_t(key) * 2654435761u); }
};

// For keys not yet in the table: a slot that already holds an entry fails the check. A failed
// ASSERT leaves only this helper, and the calling test runs on.
void insert(htab_t t, Item *it) {
  void **slot = htab_find_slot(t, it, INSERT);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(*slot, nullptr);
  *slot = it;
}

TEST(Hashtab, SizesComeFromThePrimeTable) {
  struct Case {
    // The prime is the smallest table entry not below n: 7 gives 7, while 8 moves on to 13.
    unsigned long n, prime;
  } cases[] = {{0, 7},       {1, 7},          {7, 7},          {8, 13},
               {4093, 4093}, {4094, 8191},    {1048574, 2097143}, {4294967291ul, 4294967291ul}};
  for (const auto &c : cases) {
    EXPECT_EQ(higher_prime_number(c.n), c.prime) << c.n;
  }
  for (std::size_t n : {0, 1, 8, 4093}) {
    htab_t t = htab_create(n, item_hash, item_eq, nullptr);
    EXPECT_EQ(htab_size(t), higher_prime_number(n));
    EXPECT_EQ(htab_elements(t), 0u);
    htab_delete(t);
  }
}

TEST(HashtabDeath, NoPrimeAboveTheLargest) {
  // One more than the largest prime in the table. The pattern is anchored, so the message must be
  // the first thing the dying process prints.
  EXPECT_DEATH(higher_prime_number(4294967292ul), "^Cannot find prime bigger than 4294967292\n");
}

TEST(Hashtab, GrowsAtThreeQuartersBeforeTheInsertingLookup) {
  Items items;
  htab_t t = htab_create(7, item_hash, item_eq, nullptr);
  for (int k = 1; k <= 5; ++k)
    insert(t, items.make(k));
  // The table grows once size * 3 is no longer above filled * 4. With 5 filled, 7 * 3 = 21 is
  // above 5 * 4 = 20, so the sixth insertion goes in without growth.
  EXPECT_EQ(htab_size(t), 7u);  // 5 filled: 21 > 20
  insert(t, items.make(6));     // 6th insertion still fits
  EXPECT_EQ(htab_size(t), 7u);
  // With 6 filled even a lookup that finds its element grows the table.
  Item probe{3, items.store[2].hash};
  // Now 21 is not above 6 * 4 = 24, so the table grows before it probes. The new size is the prime
  // for twice the 6 entries: 12 gives 13.
  void **slot = htab_find_slot(t, &probe, INSERT);
  EXPECT_EQ(htab_size(t), 13u);
  ASSERT_NE(slot, nullptr);
  // Growth moves the stored pointers to new slots but leaves the items where they are, so the same
  // address comes back.
  EXPECT_EQ(*slot, &items.store[2]);
  EXPECT_EQ(t->n_elements, 6u);
  for (int k = 1; k <= 6; ++k) {
    Item key{k, items.store[std::size_t(k - 1)].hash};
    EXPECT_EQ(htab_find(t, &key), &items.store[std::size_t(k - 1)]) << k;
  }
  // A lookup without INSERT never grows.
  for (int k = 7; k <= 9; ++k)
    insert(t, items.make(k));
  EXPECT_EQ(t->n_elements, 9u);
  Item absent{100, 5};
  EXPECT_EQ(htab_find_slot(t, &absent, NO_INSERT), nullptr);
  EXPECT_EQ(htab_size(t), 13u);
  htab_delete(t);
}

TEST(Hashtab, DeletedSlotIsReusedAndCountsStayRight) {
  Items items;
  htab_t t = htab_create(7, item_hash, item_eq, nullptr);
  Item *a = items.make(1, 0);  // slot 0
  Item *b = items.make(2, 7);  // also starts at slot 0, then steps by 1 + 7 % 5 = 3
  insert(t, a);
  // Shares the hash of a, so probing reaches the occupied slot 0 and only the key comparison tells
  // them apart.
  Item absent{99, 0};
  htab_remove_elt(t, &absent);  // absent: nothing changes
  EXPECT_EQ(t->n_deleted, 0u);
  EXPECT_EQ(htab_elements(t), 1u);
  htab_remove_elt(t, a);
  // Removal leaves a marker rather than an empty slot, because an empty slot would end the search
  // for entries placed further along the same probe sequence.
  EXPECT_EQ(t->entries[0], HTAB_DELETED_ENTRY);
  EXPECT_EQ(htab_find(t, a), nullptr);
  // Probing meets the marker in slot 0 and goes on to the empty slot 3, which proves b absent. The
  // earlier slot 0 is then handed out, reset to empty.
  void **slot = htab_find_slot(t, b, INSERT);
  EXPECT_EQ(slot, &t->entries[0]);
  EXPECT_EQ(*slot, HTAB_EMPTY_ENTRY);
  *slot = b;
  // Reuse counts as another insertion and leaves n_deleted alone. The live count is the
  // difference, 2 - 1 = 1.
  EXPECT_EQ(t->n_elements, 2u);
  EXPECT_EQ(t->n_deleted, 1u);
  EXPECT_EQ(htab_elements(t), 1u);
  EXPECT_EQ(htab_find(t, b), b);
  htab_delete(t);
}

TEST(Hashtab, ProbesStepOverDeletedSlots) {
  Items items;
  htab_t t = htab_create(7, item_hash, item_eq, nullptr);
  Item *a = items.make(1, 0), *b = items.make(2, 7);
  insert(t, a);
  insert(t, b);
  // Slot 0 is taken by a, so b steps by 3 and lands here.
  EXPECT_EQ(t->entries[3], b);
  htab_remove_elt(t, a);
  EXPECT_EQ(htab_find(t, b), b);  // found past the deleted marker
  // Reset so that the ratio covers one lookup: a single extra probe over a single search gives
  // 1.0.
  t->searches = t->collisions = 0;
  htab_find(t, b);
  EXPECT_EQ(t->collisions, 1u);
  EXPECT_DOUBLE_EQ(htab_collisions(t), 1.0);
  htab_delete(t);
}

// A nonzero result keeps the traversal going. The slot is read as an Item without a check, so the
// walk must skip empty and deleted slots.
int count_and_go_on(void **slot, void *arg) {
  auto *seen = static_cast<std::vector<int> *>(arg);
  seen->push_back(static_cast<Item *>(*slot)->key);
  return 1;
}

TEST(Hashtab, TraverseShrinksASparseTable) {
  Items items;
  htab_t t = htab_create(1021, item_hash, item_eq, nullptr);
  for (int k = 0; k < 100; ++k)
    insert(t, items.make(k));
  EXPECT_EQ(htab_size(t), 1021u);
  std::vector<int> seen;
  // This variant walks the slots as they are, so the size stays at 1021 however few are filled.
  htab_traverse_no_expand(t, count_and_go_on, &seen);
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(htab_size(t), 1021u);
  seen.clear();
  htab_traverse(t, count_and_go_on, &seen);
  EXPECT_EQ(htab_size(t), 251u);  // higher_prime_number(200)
  // The set drops repeats, so 100 here means that no entry was visited twice.
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 100u);
  // The walk is in slot order.
  std::vector<int> in_slots;
  // Testing for null is enough because nothing was removed: a deleted marker is not null and would
  // be read as an Item.
  for (std::size_t i = 0; i < htab_size(t); ++i)
    if (t->entries[i])
      in_slots.push_back(static_cast<Item *>(t->entries[i])->key);
  EXPECT_EQ(seen, in_slots);
  htab_delete(t);
}

TEST(Hashtab, SmallTableKeepsItsSizeButLosesDeletedMarkers) {
  Items items;
  htab_t t = htab_create(31, item_hash, item_eq, nullptr);
  std::vector<Item *> all;
  for (int k = 0; k < 6; ++k) {
    all.push_back(items.make(k));
    insert(t, all.back());
  }
  // Leaves 2 live entries and 4 markers among the 31 slots.
  for (int k = 0; k < 4; ++k)
    htab_remove_elt(t, all[std::size_t(k)]);
  EXPECT_EQ(t->n_deleted, 4u);
  std::vector<int> seen;
  htab_traverse(t, count_and_go_on, &seen);
  EXPECT_EQ(htab_size(t), 31u);
  EXPECT_EQ(t->n_deleted, 0u);
  // The rebuild enters only the live items again, so the count falls from 6 to 2 along with the
  // markers.
  EXPECT_EQ(t->n_elements, 2u);
  EXPECT_EQ(seen.size(), 2u);
  for (std::size_t i = 0; i < htab_size(t); ++i)
    EXPECT_NE(t->entries[i], HTAB_DELETED_ENTRY) << i;
  htab_delete(t);
}

int stop_at_second(void **slot, void *arg) {
  auto *seen = static_cast<int *>(arg);
  (void)slot;
  // Returns 1 on the first call and 0 on the second, which ends the walk.
  return ++*seen < 2;
}

// A traversal hands its callback one argument, so the table to clear from and the running count
// travel together.
struct ClearCtx {
  htab_t t;
  int cleared;
};
// Clearing the slot being visited needs a walk that does not rebuild first, hence
// htab_traverse_no_expand in the caller. Of the keys 0 to 7 it clears 1, 3, 5 and 7.
int clear_odd(void **slot, void *arg) {
  auto *ctx = static_cast<ClearCtx *>(arg);
  if (static_cast<Item *>(*slot)->key % 2) {
    htab_clear_slot(ctx->t, slot);
    ++ctx->cleared;
  }
  return 1;
}

TEST(Hashtab, TraversalStopsAndMayClearSlots) {
  Items items;
  deleted_keys.clear();
  htab_t t = htab_create(13, item_hash, item_eq, item_del);
  for (int k = 0; k < 8; ++k)
    insert(t, items.make(k));
  int seen = 0;
  htab_traverse_no_expand(t, stop_at_second, &seen);
  EXPECT_EQ(seen, 2);
  ClearCtx ctx{t, 0};
  htab_traverse_no_expand(t, clear_odd, &ctx);
  EXPECT_EQ(ctx.cleared, 4);
  EXPECT_EQ(htab_elements(t), 4u);
  EXPECT_EQ(deleted_keys.size(), 4u);
  for (int k : deleted_keys)
    EXPECT_EQ(k % 2, 1);
  htab_delete(t);
}

TEST(HashtabDeath, ClearSlotRefusesSlotsWithoutALiveEntry) {
  Items items;
  htab_t t = htab_create(7, item_hash, item_eq, nullptr);
  Item *a = items.make(1, 0);
  insert(t, a);
  // The statement inside EXPECT_DEATH runs in a child process, so the parent's table is unchanged
  // and serves the next check.
  EXPECT_DEATH(htab_clear_slot(t, &t->entries[1]), "");  // empty
  EXPECT_DEATH(htab_clear_slot(t, t->entries + 7), "");  // outside
  htab_clear_slot(t, &t->entries[0]);
  EXPECT_DEATH(htab_clear_slot(t, &t->entries[0]), "");  // deleted
  htab_delete(t);
}

TEST(Hashtab, DeleteAndEmptyDisposeFromTheLastSlot) {
  Items items;
  htab_t t = htab_create(13, item_hash, item_eq, item_del);
  for (int k = 0; k < 5; ++k)
    insert(t, items.make(k, hashval_t(k * 2)));  // slots 0, 2, 4, 6, 8
  // Leaves a marker in slot 2, which htab_empty must pass over without calling item_del on it.
  htab_remove_elt(t, &items.store[1]);
  // Cleared after the removal, so key 1 can only show up if htab_empty disposes of it.
  deleted_keys.clear();
  htab_empty(t);
  // Slots 8, 6, 4 and 0, walked downwards, hold the keys 4, 3, 2 and 0.
  EXPECT_EQ(deleted_keys, (std::vector<int>{4, 3, 2, 0}));
  EXPECT_EQ(htab_size(t), 13u);
  EXPECT_EQ(t->n_elements, 0u);
  EXPECT_EQ(t->n_deleted, 0u);
  for (std::size_t i = 0; i < 13; ++i)
    EXPECT_EQ(t->entries[i], nullptr);
  insert(t, &items.store[0]);
  insert(t, &items.store[3]);
  deleted_keys.clear();
  htab_delete(t);
  EXPECT_EQ(deleted_keys, (std::vector<int>{3, 0}));
}

// An allocator that counts and can be told to fail.
struct Pool {
  // fail_at is the index, from 0, of the allocation call to refuse; -1 never matches. Refused
  // calls are counted in allocs too.
  int allocs = 0, frees = 0, fail_at = -1;
  // Blocks handed out and not yet returned. An empty set at the end of a test shows that nothing
  // leaked.
  std::set<void *> live;
};
// pool_alloc and pool_free have no context parameter, so they find their Pool here. A test using
// them directly must set it before it creates a table.
Pool *pool;
void *pool_alloc(std::size_t n, std::size_t size) {
  if (pool->allocs++ == pool->fail_at)
    return nullptr;
  // Zeroed memory matters because a null pointer marks an empty slot.
  void *p = std::calloc(n, size);
  pool->live.insert(p);
  return p;
}
void pool_free(void *p) {
  ++pool->frees;
  pool->live.erase(p);
  std::free(p);
}
// Points the global at its own context and shares the plain version, so the two kinds of allocator
// count alike.
void *ctx_alloc(void *ctx, std::size_t n, std::size_t size) {
  pool = static_cast<Pool *>(ctx);
  return pool_alloc(n, size);
}
void ctx_free(void *ctx, void *p) {
  pool = static_cast<Pool *>(ctx);
  pool_free(p);
}

TEST(Hashtab, CreationFailureReleasesTheRecord) {
  Pool p;
  pool = &p;
  p.fail_at = 1;  // the slot array
  EXPECT_EQ(htab_create_alloc(7, item_hash, item_eq, nullptr, pool_alloc, pool_free), nullptr);
  // The record was allocated as call 0 and has to be given back when call 1 fails.
  EXPECT_EQ(p.frees, 1);
  EXPECT_TRUE(p.live.empty());
  Pool q;
  q.fail_at = 0;  // the record
  EXPECT_EQ(htab_create_alloc_arg(7, item_hash, item_eq, nullptr, &q, ctx_alloc, ctx_free),
            nullptr);
  // The refused record above was call 0, so allocs is 1: the next record is call 1 and its slot
  // array call 2.
  q.fail_at = q.allocs + 1;  // the slot array
  EXPECT_EQ(htab_create_alloc_arg(7, item_hash, item_eq, nullptr, &q, ctx_alloc, ctx_free),
            nullptr);
  EXPECT_TRUE(q.live.empty());
}

TEST(Hashtab, FailedGrowthLeavesTheTableAsItWas) {
  Pool p;
  pool = &p;
  Items items;
  htab_t t = htab_create_alloc(7, item_hash, item_eq, nullptr, pool_alloc, pool_free);
  for (int k = 0; k < 6; ++k)
    insert(t, items.make(k));
  // Refuses the very next allocation. With 6 of 7 slots filled, that is the larger array the
  // lookup below asks for.
  p.fail_at = p.allocs;
  void **before = t->entries;
  EXPECT_EQ(htab_find_slot(t, items.make(50), INSERT), nullptr);
  EXPECT_EQ(t->entries, before);
  EXPECT_EQ(htab_size(t), 7u);
  EXPECT_EQ(t->n_elements, 6u);
  // A failed rebuild before a traversal is ignored.
  htab_t sparse = htab_create_alloc(1021, item_hash, item_eq, nullptr, pool_alloc, pool_free);
  insert(sparse, items.make(1));
  p.fail_at = p.allocs;
  int seen = 0;
  // One entry in 1021 slots calls for a rebuild. When its allocation fails, the walk runs over the
  // old array and still visits the entry.
  htab_traverse(sparse, stop_at_second, &seen);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(htab_size(sparse), 1021u);
  // Both tables draw on the same Pool, so both must go before the live set can be empty.
  htab_delete(sparse);
  htab_delete(t);
  EXPECT_TRUE(p.live.empty());
}

TEST(Hashtab, ContextAllocatorServesGrowthAndRelease) {
  Pool p;
  Items items;
  htab_t t = htab_create_alloc_arg(0, item_hash, item_eq, nullptr, &p, ctx_alloc, ctx_free);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->alloc_f, nullptr);
  EXPECT_EQ(t->free_f, nullptr);
  for (int k = 0; k < 100; ++k)
    insert(t, items.make(k));
  EXPECT_EQ(htab_size(t), 251u);  // 7 -> 13 -> 31 -> 61 -> 127 -> 251
  // The record, the first slot array and five larger arrays make 7. Each growth frees the array it
  // replaces, and the final two go with htab_delete.
  EXPECT_EQ(p.allocs, 7);
  EXPECT_EQ(p.frees, 5);
  htab_delete(t);
  EXPECT_EQ(p.frees, 7);
  EXPECT_TRUE(p.live.empty());
}

TEST(Hashtab, TryCreateAndPointerKeys) {
  htab_t t = htab_try_create(10, htab_hash_pointer, htab_eq_pointer, nullptr);
  ASSERT_NE(t, nullptr);
  std::vector<std::unique_ptr<int>> keys;
  for (int i = 0; i < 1000; ++i) {
    // Each int has its own heap block, so its address, which is the key, stays put when the vector
    // reallocates.
    keys.push_back(std::make_unique<int>(i));
    *htab_find_slot(t, keys.back().get(), INSERT) = keys.back().get();
  }
  EXPECT_EQ(htab_elements(t), 1000u);
  for (auto &k : keys)
    EXPECT_EQ(htab_find(t, k.get()), k.get());
  // Only the address is used, as a key that was never inserted.
  int other;
  EXPECT_EQ(htab_find(t, &other), nullptr);
  int x;
  // The low three bits are dropped, so the addresses 0x1000 and 0x1008 hash to 512 and 513.
  EXPECT_EQ(htab_hash_pointer(&x), hashval_t(reinterpret_cast<std::uintptr_t>(&x) >> 3));
  htab_delete(t);
}

TEST(Hashtab, StringHash) {
  EXPECT_EQ(htab_hash_string(""), 0u);
  // One step of hash * 67 + byte - 113 from zero: 97 - 113 is -16, which wraps to 4294967280.
  EXPECT_EQ(htab_hash_string("a"), 4294967280u);
  EXPECT_EQ(htab_hash_string("ab"), hashval_t((97u - 113u) * 67u + 98u - 113u));
  // The byte must be read as unsigned, giving 255 - 113 = 142; a signed char would give -1 - 113.
  EXPECT_EQ(htab_hash_string("\xff"), 255u - 113u);
}

TEST(Hashtab, StringHashMatchesTheByteRecurrenceAtEveryLength) {
  std::mt19937 rng(3);
  for (int len = 0; len < 70; ++len) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      // Bytes run from 1 to 255. A zero would end the C string early and the hash would cover
      // fewer bytes than the recurrence.
      for (int i = 0; i < len; ++i)
        text.push_back(char(1 + rng() % 255));
      hashval_t want = 0;
      for (unsigned char c : text)
        want = want * 67 + c - 113;
      ASSERT_EQ(htab_hash_string(text.c_str()), want) << len;
    }
  }
}

// Remainders without division must equal the divided ones for every divisor
// the tables use, and the numerators where an error would first show.
TEST(Hashtab, RemaindersWithoutDivisionAreExact) {
  std::mt19937 rng(11);
  // The condition ends the loop before the step could ask for a prime above the largest, which
  // aborts.
  for (unsigned long prime = 7; prime < 4294967291ul; prime = higher_prime_number(prime + 1)) {
    // Probing divides by both: the size picks the home slot, and the size less 2 picks the step.
    for (std::uint32_t d : {std::uint32_t(prime), std::uint32_t(prime - 2)}) {
      std::uint64_t magic = libtesk::fast_mod_magic(d);
      std::vector<std::uint32_t> ns = {0, 1, d - 1, d, UINT32_MAX, UINT32_MAX - 1};
      // Starts at the largest multiple of d that fits in 32 bits and works down. For d = 7 that is
      // 4294967292, with remainder 0, and the number below it has remainder 6. The cap of 40 keeps
      // small divisors from listing millions.
      for (std::uint64_t m = std::uint64_t(d) * (UINT32_MAX / d); m > 0 && ns.size() < 40;
           m -= d) {
        ns.push_back(std::uint32_t(m));
        ns.push_back(std::uint32_t(m - 1));
      }
      for (int i = 0; i < 20000; ++i)
        ns.push_back(std::uint32_t(rng()));
      for (std::uint32_t n : ns)
        ASSERT_EQ(libtesk::fast_mod(n, magic, d), n % d) << n << " % " << d;
    }
  }
}

// Each insertion lands where the probe sequence of the hash says: home slot
// hash mod size, then steps of 1 + hash mod (size - 2).
TEST(Hashtab, EntriesLandOnTheirProbeSequence) {
  std::mt19937 rng(21);
  Items items;
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  for (int k = 0; k < 3000; ++k) {
    Item *it = items.make(k, hashval_t(rng()));
    void **slot = htab_find_slot(t, it, INSERT);
    // Read after the lookup, which may have grown the table and so changed the whole sequence.
    std::uint32_t size = std::uint32_t(htab_size(t));
    std::uint32_t index = it->hash % size, step = 1 + it->hash % (size - 2);
    // The slot is still null here because the item is stored only after the check. Nothing is ever
    // removed, so there are no markers to allow for.
    while (t->entries[index] != nullptr)
      index = (index + step) % size;
    ASSERT_EQ(slot, &t->entries[index]) << k;
    *slot = it;
  }
  htab_delete(t);
}

// Random inserts, removals and lookups against a model, with rebuilds on
// the way: counts, sizes and contents must always agree.
TEST(Hashtab, RandomOperationsMatchAModel) {
  std::mt19937 rng(7);
  Items items;
  std::map<int, Item *> model;
  htab_t t = htab_create(0, item_hash, item_eq, nullptr);
  for (int step = 0; step < 20000; ++step) {
    int key = int(rng() % 3000);
    // A probe on the stack is enough to search with, but the table must store an item from the
    // Items store, which outlives this step.
    Item probe{key, hashval_t(key) * 2654435761u};
    // Half the steps insert, a quarter remove and a quarter look up. With 3000 keys over 20000
    // steps, many meet a key seen before.
    switch (rng() % 4) {
      case 0:
      case 1: {
        void **slot = htab_find_slot(t, &probe, INSERT);
        ASSERT_NE(slot, nullptr);
        if (model.count(key)) {
          ASSERT_EQ(*slot, model[key]);
        } else {
          ASSERT_EQ(*slot, nullptr);
          *slot = model[key] = items.make(key);
        }
        break;
      }
      case 2:
        htab_remove_elt(t, &probe);
        model.erase(key);
        break;
      default:
        // The count is tested first because model[key] would add a null entry for a missing key
        // and upset the size comparison below.
        ASSERT_EQ(htab_find(t, &probe), model.count(key) ? model[key] : nullptr);
    }
    ASSERT_EQ(htab_elements(t), model.size());
    // A size from the prime table maps to itself, so this holds after any growth or shrinking.
    ASSERT_EQ(higher_prime_number(htab_size(t)), htab_size(t));
    if (step % 5000 == 4999) {
      std::vector<int> seen;
      htab_traverse(t, count_and_go_on, &seen);
      ASSERT_EQ(seen.size(), model.size());
      // Tables of more than 32 slots must not stay sparse after a traversal: 251 slots need 125 /
      // 8, so at least 16 live entries. Smaller tables may hold any number.
      ASSERT_GE(htab_elements(t) * 8, htab_size(t) > 32 ? htab_size(t) / 2 : 0);
    }
  }
  htab_delete(t);
}

}  // namespace
