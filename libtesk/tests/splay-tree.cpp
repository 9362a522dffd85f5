// Splay trees: insertion, lookup and neighbours, removal and disposal, walks,
// and agreement with an ordered map under random operations.
#include "libtesk/splay-tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

using namespace libtesk;

namespace {

// What the disposal functions were handed, for the ownership checks.
std::vector<splay_tree_key> deleted_keys;
std::vector<splay_tree_value> deleted_values;

// The disposal functions take only the key or the value and no caller's pointer, so what they
// record has to live in globals shared by all the tests.
void note_key(splay_tree_key k) { deleted_keys.push_back(k); }
void note_value(splay_tree_value v) { deleted_values.push_back(v); }

// An allocator that counts live blocks, to show every node comes back.
struct Counting {
  // The tree's record comes from this allocator too, so a tree of n nodes shows n + 1 live blocks,
  // and 1 once its nodes alone are freed.
  int live = 0;
  int total = 0;
};
void *counting_allocate(std::size_t size, void *data) {
  auto *c = static_cast<Counting *>(data);
  ++c->live;
  ++c->total;
  return std::malloc(size);
}
void counting_free(void *memory, void *data) {
  --static_cast<Counting *>(data)->live;
  std::free(memory);
}

// A tree under test, with its allocator's counts. The counts are declared before the tree pointer
// because members are initialized in that order, and creating the tree already allocates through
// them. Construction also clears the global disposal records, so a second Tree made while one is
// in use would wipe what the first had recorded.
struct Tree {
  Counting counts;
  splay_tree_record *t;
  Tree()
      : t(splay_create_with_allocator(splay_compare_ints, note_key, note_value, counting_allocate,
                                      counting_free, &counts)) {
    deleted_keys.clear();
    deleted_values.clear();
  }
  ~Tree() {
    // A test that destroys the tree itself sets the pointer to null, or the tree would be
    // destroyed twice.
    if (t)
      splay_destroy(t);
  }
  void insert(long k, long v) { splay_insert(t, splay_tree_key(k), splay_tree_value(v)); }
  splay_tree_node *find(long k) { return splay_find(t, splay_tree_key(k)); }
  // Null is turned into -999 so that a missing node can be compared like a key; no test may use
  // -999 as a real key.
  long key_of(splay_tree_node *n) { return n ? long(n->key) : -999; }
  std::vector<long> keys() {
    std::vector<long> out;
    // The callback must be a plain function, so it captures nothing and gets the vector through
    // the data pointer. Returning 0 keeps the walk going.
    splay_walk(
        t,
        [](splay_tree_node *n, void *d) {
          static_cast<std::vector<long> *>(d)->push_back(long(n->key));
          return 0;
        },
        &out);
    return out;
  }
};

// Checks the ordering invariant over the whole tree.
bool ordered(splay_tree_node *n, long lo, long hi) {
  if (!n)
    return true;
  long k = long(n->key);
  // Both bounds are exclusive, so a repeated key fails as well as a misplaced one. Under a root of
  // 50 the left child 20 must lie in (lo, 50), and its own right child in (20, 50). The recursion
  // goes as deep as the tree, so keep it off very deep ones.
  return k > lo && k < hi && ordered(n->left, lo, k) && ordered(n->right, k, hi);
}

}  // namespace

TEST(SplayTree, EmptyTreeAnswersNothing) {
  Tree tr;
  EXPECT_EQ(tr.find(1), nullptr);
  EXPECT_EQ(splay_find_predecessor(tr.t, 1), nullptr);
  EXPECT_EQ(splay_find_successor(tr.t, 1), nullptr);
  EXPECT_EQ(splay_max(tr.t), nullptr);
  EXPECT_EQ(splay_min(tr.t), nullptr);
  splay_remove(tr.t, 1);
  EXPECT_EQ(tr.t->root, nullptr);
  // The callback would return 5, so a result of 0 shows it was not called.
  EXPECT_EQ(splay_walk(tr.t, [](splay_tree_node *, void *) { return 5; }, nullptr), 0);
}

TEST(SplayTree, InsertFindAndNeighbours) {
  Tree tr;
  for (long k : {50, 20, 80, 10, 30, 70, 90, -5})
    tr.insert(k, k * 10);
  EXPECT_EQ(tr.keys(), (std::vector<long>{-5, 10, 20, 30, 50, 70, 80, 90}));

  splay_tree_node *n = tr.find(30);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value, 300u);
  EXPECT_EQ(tr.t->root, n);  // found nodes come to the root
  EXPECT_EQ(tr.find(31), nullptr);

  // An expected -999 means no such neighbour, as key_of reports it.
  struct Case {
    long key, pred, succ;
  } cases[] = {
      {30, 20, 50},    // present: the neighbours, never the key itself
      {31, 30, 50},    // absent, between two keys
      {-100, -999, -5},  // below everything
      {100, 90, -999},   // above everything
      {-5, -999, 10},    // the least key
      {90, 80, -999},    // the greatest key
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tr.key_of(splay_find_predecessor(tr.t, splay_tree_key(c.key))), c.pred) << c.key;
    EXPECT_EQ(tr.key_of(splay_find_successor(tr.t, splay_tree_key(c.key))), c.succ) << c.key;
    // Lookups in a splay tree move nodes about, so the order is checked again after each pair of
    // them.
    EXPECT_TRUE(ordered(tr.t->root, -1000, 1000));
  }
  EXPECT_EQ(tr.key_of(splay_min(tr.t)), -5);
  EXPECT_EQ(tr.key_of(splay_max(tr.t)), 90);
}

TEST(SplayTree, ReplacingAValueKeepsTheKeyAndDisposesTheOldValue) {
  Tree tr;
  tr.insert(7, 1);
  // Two blocks here, the record and one node; the same count after the second insertion means no
  // node was added.
  int nodes = tr.counts.live;
  splay_tree_node *n = splay_insert(tr.t, 7, 2);
  EXPECT_EQ(n->value, 2u);
  EXPECT_EQ(tr.counts.live, nodes);
  EXPECT_EQ(deleted_values, std::vector<splay_tree_value>{1});
  EXPECT_TRUE(deleted_keys.empty());
}

TEST(SplayTree, RemoveDisposesTheValueOnlyAndDestroyDisposesBoth) {
  {
    Tree tr;
    for (long k = 1; k <= 5; ++k)
      tr.insert(k, k + 100);
    splay_remove(tr.t, 3);
    EXPECT_EQ(deleted_values, std::vector<splay_tree_value>{103});
    EXPECT_TRUE(deleted_keys.empty());
    EXPECT_EQ(tr.find(3), nullptr);
    EXPECT_EQ(tr.keys(), (std::vector<long>{1, 2, 4, 5}));
    splay_remove(tr.t, 3);  // absent: nothing more
    EXPECT_EQ(deleted_values.size(), 1u);

    // Only what destruction disposes of should be counted from here on; the key list was just seen
    // to be empty.
    deleted_values.clear();
    splay_destroy(tr.t);
    EXPECT_EQ(tr.counts.live, 0);  // the nodes and the record itself
    tr.t = nullptr;
    // Disposal follows the shape of the tree, not the order of its keys, so both lists are sorted
    // before comparing.
    std::sort(deleted_keys.begin(), deleted_keys.end());
    std::sort(deleted_values.begin(), deleted_values.end());
    EXPECT_EQ(deleted_keys, (std::vector<splay_tree_key>{1, 2, 4, 5}));
    EXPECT_EQ(deleted_values, (std::vector<splay_tree_value>{101, 102, 104, 105}));
  }
}

void post_order(splay_tree_node *n, std::vector<splay_tree_key> &out) {
  if (!n)
    return;
  post_order(n->left, out);
  post_order(n->right, out);
  out.push_back(n->key);
}

TEST(SplayTree, FreeSubtreeGoesLeftRightThenNode) {
  Tree tr;
  for (long k : {4, 2, 6, 1, 3, 5, 7, 0, 8})
    tr.insert(k, k);
  std::vector<splay_tree_key> want;
  // The expected order is taken from the tree's actual shape, and has to be taken before the nodes
  // are freed.
  post_order(tr.t->root, want);
  deleted_keys.clear();
  deleted_values.clear();
  splay_free_subtree(tr.t, tr.t->root);
  // The record is still alive and ~Tree will destroy it, so its root must not lead to freed nodes.
  tr.t->root = nullptr;
  EXPECT_EQ(deleted_keys, want);
  // Each value was inserted equal to its key, so one list serves for both.
  EXPECT_EQ(deleted_values, want);
  EXPECT_EQ(tr.counts.live, 1);  // only the record is left
}

TEST(SplayTree, WalkStopsAtTheFirstNonzeroResult) {
  Tree tr;
  for (long k = 1; k <= 6; ++k)
    tr.insert(k, 0);
  int visits = 0;
  int r = splay_walk(
      tr.t,
      [](splay_tree_node *, void *d) {
        int &v = *static_cast<int *>(d);
        return ++v == 3 ? 7 : 0;
      },
      &visits);
  EXPECT_EQ(r, 7);
  EXPECT_EQ(visits, 3);
}

TEST(SplayTree, SortedInsertionsDoNotExhaustTheStack) {
  // A million keys in increasing order make a single path of that depth.
  Tree tr;
  const long n = 1000000;
  for (long k = 1; k <= n; ++k)
    tr.insert(k, k);
  // The least key went in first and lies at the far end of the path, so this lookup has to cope
  // with the full depth.
  ASSERT_NE(tr.find(1), nullptr);
  EXPECT_EQ(tr.key_of(tr.t->root), 1);
  EXPECT_EQ(tr.key_of(splay_find_successor(tr.t, n / 2)), n / 2 + 1);
  long count = 0;
  splay_walk(
      tr.t,
      [](splay_tree_node *, void *d) {
        ++*static_cast<long *>(d);
        return 0;
      },
      &count);
  EXPECT_EQ(count, n);
}

TEST(SplayTree, AgreesWithAnOrderedMapUnderRandomOperations) {
  Tree tr;
  std::map<long, long> model;
  // The seed is fixed, so a failure comes back at the same step on every run.
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    // Keys run from -250 to 249: few enough to be hit again often, clear of -999, and inside the
    // bounds given to ordered below.
    long k = long(rng() % 500) - 250;
    switch (rng() % 4) {
    case 0:
    case 1:
      tr.insert(k, step);
      model[k] = step;
      break;
    case 2:
      splay_remove(tr.t, splay_tree_key(k));
      model.erase(k);
      break;
    case 3: {
      // lower_bound gives the first key not below k, so the entry before it is the greatest key
      // less than k; upper_bound gives the first key above k. With keys 10, 20, 30 and k = 20 they
      // yield 10 and 30, never 20 itself.
      auto it = model.lower_bound(k);
      long pred = it == model.begin() ? -999 : std::prev(it)->first;
      auto up = model.upper_bound(k);
      long succ = up == model.end() ? -999 : up->first;
      ASSERT_EQ(tr.key_of(splay_find_predecessor(tr.t, splay_tree_key(k))), pred);
      ASSERT_EQ(tr.key_of(splay_find_successor(tr.t, splay_tree_key(k))), succ);
      splay_tree_node *n = tr.find(k);
      ASSERT_EQ(n != nullptr, model.count(k) == 1);
      // The model is indexed only when the key is known to be there, since indexing a map with an
      // absent key would add it.
      if (n)
        ASSERT_EQ(long(n->value), model[k]);
      break;
    }
    }
  }
  ASSERT_TRUE(ordered(tr.t->root, -1000, 1000));
  std::vector<long> want;
  for (auto &kv : model)
    want.push_back(kv.first);
  EXPECT_EQ(tr.keys(), want);
  // One block for each key still held and one for the record: replaced values and removed nodes
  // leave nothing behind.
  EXPECT_EQ(tr.counts.live, int(model.size()) + 1);
}

TEST(SplayTree, ComparisonFunctions) {
  EXPECT_EQ(splay_compare_ints(splay_tree_key(-1), 1), -1);  // signed
  EXPECT_EQ(splay_compare_pointers(splay_tree_key(-1), 1), 1);  // unsigned
  EXPECT_EQ(splay_compare_ints(5, 5), 0);
  // The result is exactly -1, 0 or 1, not a difference: 2 against 9 gives -1, not -7.
  EXPECT_EQ(splay_compare_pointers(2, 9), -1);
}

TEST(SplayTree, DefaultAllocator) {
  // Both disposal functions may be null, as here, where keys and values are plain numbers that own
  // nothing.
  splay_tree_record *t = splay_create(splay_compare_pointers, nullptr, nullptr);
  splay_insert(t, 3, 30);
  splay_insert(t, 1, 10);
  EXPECT_EQ(splay_find(t, 3)->value, 30u);
  splay_destroy(t);
}
