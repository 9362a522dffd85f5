// The library's hash table (with derived entries and growth) and the string
// table built on it.
#include "jorb/libjorb.h"
#include "jorb/parallel.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// An entry type derived in the C manner. root must stay the first member, because the table hands
// out pointers to root and the tests cast them back to counted_entry.
struct counted_entry {
  jorb_hash_entry root;
  int value;
};

// Follows the table's protocol for derived entries: a null entry means that this function
// allocates, a non-null one that a further derived type already has. The base function then fills
// in root, and null is passed up on failure. The memory comes from the table and goes with it, so
// no test frees an entry.
jorb_hash_entry *counted_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  auto *ret = reinterpret_cast<counted_entry *>(entry);
  if (ret == nullptr)
    ret = static_cast<counted_entry *>(jorb_hash_allocate(table, sizeof(counted_entry)));
  if (ret == nullptr) return nullptr;
  if (jorb_hash_newfunc(&ret->root, table, string) == nullptr) return nullptr;
  // A recognisable value, by which a test can tell that this function built the entry and not the
  // base one.
  ret->value = 7;
  return &ret->root;
}

}  // namespace

TEST(JorbHashTable, LookupCreateAndCopy) {
  jorb_hash_table t;
  ASSERT_TRUE(jorb_hash_table_init_n(&t, counted_newfunc, 11));
  EXPECT_EQ(jorb_hash_lookup(&t, "a", false, false), nullptr);
  char name[] = "alpha";
  // The first flag creates a missing entry, the second copies the string. Without the copy, as for
  // "beta" below, the entry keeps the caller's pointer, so that string must live as long as the
  // table.
  jorb_hash_entry *e = jorb_hash_lookup(&t, name, true, true);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->string, name);
  EXPECT_EQ(reinterpret_cast<counted_entry *>(e)->value, 7);
  // Overwrites the caller's buffer; the entry is still found as "alpha" because it has its own
  // copy.
  name[0] = 'x';
  EXPECT_EQ(jorb_hash_lookup(&t, "alpha", false, false), e);
  // Asking to create a name that exists returns the existing entry, not a second one.
  EXPECT_EQ(jorb_hash_lookup(&t, "alpha", true, false), e);
  const char *kept = "beta";
  jorb_hash_entry *b = jorb_hash_lookup(&t, kept, true, false);
  EXPECT_EQ(b->string, kept);

  // The empty string is a key like any other, with hash 0.
  EXPECT_EQ(jorb_hash_string(""), 0u);
  jorb_hash_entry *empty = jorb_hash_lookup(&t, "", true, false);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->hash, 0u);
  EXPECT_EQ(jorb_hash_lookup(&t, "", false, false), empty);
  jorb_hash_table_free(&t);
}

TEST(JorbHashTable, HashFunctionMixesLengthAndBytes) {
  EXPECT_NE(jorb_hash_string("ab"), jorb_hash_string("ba"));
  EXPECT_NE(jorb_hash_string("a"), jorb_hash_string("aa"));
  // Generated names that differ in their digits keep distinct hashes (the
  // add-and-shift function gave 64000 such names only 27000 values, and
  // every lookup of a large link compared strings).
  std::set<unsigned long> seen;
  for (int i = 0; i < 64000; i++) seen.insert(jorb_hash_string(("work" + std::to_string(i)).c_str()));
  EXPECT_EQ(seen.size(), 64000u);
}

// A lookup given the hash finds what the plain lookup finds, and a string
// table fed another table's entries shares strings as by name.
TEST(JorbHashTable, HashedLookupsAndEntryNamesAgreeWithPlainOnes) {
  jorb_hash_table t;
  // Three buckets for forty names, so the table has to grow while entries with a supplied hash go
  // in.
  ASSERT_TRUE(jorb_hash_table_init_n(&t, jorb_hash_newfunc, 3));
  std::vector<jorb_hash_entry *> made;
  for (int i = 0; i < 40; i++) {
    std::string n = "name" + std::to_string(i);
    // The hash passed must be the string's own, or plain lookups would search another chain. The
    // name is a local string, hence the copy.
    made.push_back(jorb_hash_lookup_hashed(&t, n.c_str(), jorb_hash_string(n.c_str()), true, true));
  }
  for (int i = 0; i < 40; i++) {
    std::string n = "name" + std::to_string(i);
    EXPECT_EQ(jorb_hash_lookup(&t, n.c_str(), false, false), made[i]);
    EXPECT_EQ(made[i]->hash, jorb_hash_string(n.c_str()));
  }
  EXPECT_EQ(jorb_hash_lookup_hashed(&t, "other", jorb_hash_string("other"), false, false), nullptr);

  jorb_strtab_hash *tab = _jorb_stringtab_init();
  // Each name takes 5 characters and a terminator, so name1 is at 0, name2 at 6 and the size ends
  // at 12. Adding made[1], the entry of name1, gives 0 again, and name2 by name gives the 6 it got
  // through its entry.
  EXPECT_EQ(_jorb_stringtab_add(tab, "name1", true, true), 0u);
  EXPECT_EQ(_jorb_stringtab_add_entry(tab, made[2], false), 6u);
  EXPECT_EQ(_jorb_stringtab_add_entry(tab, made[1], false), 0u);
  EXPECT_EQ(_jorb_stringtab_add(tab, "name2", true, true), 6u);
  EXPECT_EQ(_jorb_stringtab_size(tab), 12u);
  _jorb_stringtab_free(tab);

  jorb_hash_table_free(&t);
}

TEST(JorbHashTable, TraversalVisitsEveryEntryAndStopsOnFalse) {
  jorb_hash_table t;
  ASSERT_TRUE(jorb_hash_table_init(&t, jorb_hash_newfunc));
  EXPECT_EQ(t.size, 4051u);
  for (const char *s : {"one", "two", "three"}) jorb_hash_lookup(&t, s, true, false);
  std::set<std::string> seen;
  // The walk takes a plain function, so the lambda captures nothing and gets its state through the
  // last argument.
  jorb_hash_traverse(
      &t,
      [](jorb_hash_entry *e, void *v) -> jorb_boolean {
        static_cast<std::set<std::string> *>(v)->insert(e->string);
        return true;
      },
      &seen);
  // Compared as sets, since the order of a walk follows the buckets and not the order of
  // insertion.
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two", "three"}));
  int calls = 0;
  jorb_hash_traverse(
      &t,
      [](jorb_hash_entry *, void *v) -> jorb_boolean {
        ++*static_cast<int *>(v);
        return false;
      },
      &calls);
  // Three entries are there, but the first false ends the walk.
  EXPECT_EQ(calls, 1);
  jorb_hash_table_free(&t);
}

// Gathering on several threads gives a walk's order: every entry, or those
// the test takes, whatever the number of threads.
TEST(JorbHashTable, CollectionKeepsTheWalksOrder) {
  jorb_hash_table t;
  ASSERT_TRUE(jorb_hash_table_init(&t, jorb_hash_newfunc));
  for (int i = 0; i < 50000; i++) jorb_hash_lookup(&t, ("name" + std::to_string(i)).c_str(), true, true);
  std::vector<jorb_hash_entry *> walked;
  jorb_hash_traverse(
      &t,
      [](jorb_hash_entry *e, void *v) -> jorb_boolean {
        static_cast<std::vector<jorb_hash_entry *> *>(v)->push_back(e);
        return true;
      },
      &walked);
  ASSERT_EQ(walked.size(), 50000u);
  std::vector<jorb_hash_entry *> odd;
  // The length is 4 plus the digits, so names with 1, 3 or 5 digits are kept: 10 + 900 + 40000 of
  // the 50000. The expected list is filtered from the plain walk, which gives it the walk's order.
  for (jorb_hash_entry *e : walked)
    if (std::strlen(e->string) % 2 == 1) odd.push_back(e);
  auto keep_odd = [](const jorb_hash_entry *e, const void *) { return std::strlen(e->string) % 2 == 1; };
  // A setting shared by the whole process, put back below so that later tests collect as before.
  const std::size_t saved = jorb_hash_collect_threads;
  for (std::size_t threads : {1u, 3u, 8u, 64u}) {
    SCOPED_TRACE(threads);
    jorb_hash_collect_threads = threads;
    // Compared inside EXPECT_TRUE so that a failure does not print lists of pointers.
    EXPECT_TRUE(jorb_hash_collect(&t, nullptr, nullptr) == walked);
    EXPECT_TRUE(jorb_hash_collect(&t, keep_odd, nullptr) == odd);
  }
  jorb_hash_collect_threads = saved;
  // A count left above 0 would make the table believe that a walk is still running and keep it
  // from growing.
  EXPECT_EQ(t.traversing, 0u);
  jorb_hash_table_free(&t);
}

TEST(JorbHashTable, GrowthKeepsEveryEntryAndItsOrder) {
  jorb_hash_table t;
  // Starts at 3 buckets so that 5000 names force repeated growth.
  ASSERT_TRUE(jorb_hash_table_init_n(&t, counted_newfunc, 3));
  std::vector<std::string> names;
  for (int i = 0; i < 5000; i++) names.push_back("sym" + std::to_string(i));
  std::vector<jorb_hash_entry *> entries;
  for (const std::string &n : names) entries.push_back(jorb_hash_lookup(&t, n.c_str(), true, true));
  EXPECT_GT(t.size, 1000u);
  EXPECT_EQ(t.count, 5000u);
  // Growth relinks the entries and does not move them, so the pointers kept from the insertions
  // must still be what a lookup returns.
  for (std::size_t i = 0; i < names.size(); i++)
    EXPECT_EQ(jorb_hash_lookup(&t, names[i].c_str(), false, false), entries[i]);
  int visited = 0;
  jorb_hash_traverse(
      &t,
      [](jorb_hash_entry *, void *v) -> jorb_boolean {
        ++*static_cast<int *>(v);
        return true;
      },
      &visited);
  EXPECT_EQ(visited, 5000);
  jorb_hash_table_free(&t);
}

// A table grown past the size where growth moves its entries on several
// threads walks in the same order as one grown on one thread, also among
// entries for one name.
TEST(JorbHashTable, BigGrowthOnThreadsKeepsTheWalksOrder) {
  auto fill = [](unsigned int threads) {
    jorb_parallel_threads_limit = threads;
    jorb_hash_table t;
    EXPECT_TRUE(jorb_hash_table_init_n(&t, counted_newfunc, 3));
    for (int i = 0; i < 150000; i++) {
      // Each thousandth name repeats the one before: i = 999 makes a second "big998".
      // jorb_hash_insert_new adds an entry without looking for an equal one, so both stay, 150
      // such pairs in all.
      const std::string name = "big" + std::to_string(i % 1000 == 999 ? i - 1 : i);
      jorb_hash_entry *e = i % 1000 == 999 ? jorb_hash_insert_new(&t, name.c_str(), jorb_hash_string(name.c_str()), true)
                                            : jorb_hash_lookup(&t, name.c_str(), true, true);
      // Replaces the 7 from counted_newfunc with the insertion number, the only thing that tells
      // two entries of one name apart.
      reinterpret_cast<counted_entry *>(e)->value = i;
    }
    // The limit is global, so it goes back to 0 as soon as the growth under test is over.
    jorb_parallel_threads_limit = 0;
    EXPECT_GT(t.size, 65536u);
    std::vector<int> walked;
    jorb_hash_traverse(
        &t,
        [](jorb_hash_entry *e, void *v) -> jorb_boolean {
          static_cast<std::vector<int> *>(v)->push_back(reinterpret_cast<counted_entry *>(e)->value);
          return true;
        },
        &walked);
    jorb_hash_table_free(&t);
    // Numbers and not pointers are returned: the table is already freed, and two tables would have
    // different addresses anyway.
    return walked;
  };
  const std::vector<int> one = fill(1), many = fill(8);
  EXPECT_EQ(one.size(), 150000u);
  EXPECT_TRUE(one == many);
}

// A big table with a names filter finds every name it holds (the newest of
// equal names first, also those added while a walk keeps it from growing)
// and none it does not, before and after it is emptied.
TEST(JorbHashTable, NamesFilterFindsWhatIsThereAndNothingElse) {
  jorb_hash_table t;
  ASSERT_TRUE(jorb_hash_table_init_n(&t, counted_newfunc, 3));
  // Asked for before the first insertion. The filter itself is made once the table is big, which
  // the assertion after the loop confirms.
  t.names_filter_wanted = true;
  std::vector<jorb_hash_entry *> made;
  for (int i = 0; i < 120000; i++) made.push_back(jorb_hash_lookup(&t, ("f" + std::to_string(i)).c_str(), true, true));
  ASSERT_NE(t.names_filter, nullptr);
  // A second entry for a name already there. It goes ahead of the old one, so lookups of f77 must
  // give again and no longer made[77].
  jorb_hash_entry *again = jorb_hash_insert_new(&t, "f77", jorb_hash_string("f77"), true);
  std::vector<jorb_hash_entry *> during;
  // Stands in for a running walk: while the count is above 0 the table takes new entries but does
  // not grow. Each increment needs its decrement, or growth would stay off.
  t.traversing++;
  for (int i = 0; i < 5000; i++) during.push_back(jorb_hash_lookup(&t, ("d" + std::to_string(i)).c_str(), true, true));
  t.traversing--;
  for (int i = 0; i < 120000; i++)
    ASSERT_EQ(jorb_hash_lookup(&t, ("f" + std::to_string(i)).c_str(), false, false), i == 77 ? again : made[i]) << i;
  for (int i = 0; i < 5000; i++) ASSERT_EQ(jorb_hash_lookup(&t, ("d" + std::to_string(i)).c_str(), false, false), during[i]);
  // None of the g names was ever added. A filter can let an absent name through, so the search of
  // the chain behind it still has to answer null.
  for (int i = 0; i < 120000; i++)
    ASSERT_EQ(jorb_hash_lookup(&t, ("g" + std::to_string(i)).c_str(), false, false), nullptr) << i;
  // Drops every entry, so the pointers in made and during are dead from here on.
  jorb_hash_table_clear(&t);
  EXPECT_EQ(jorb_hash_lookup(&t, "f1", false, false), nullptr);
  // The name has to be entered in the filter again as well, or the lookup below would be told that
  // it is absent.
  jorb_hash_entry *back = jorb_hash_lookup(&t, "f1", true, true);
  EXPECT_EQ(jorb_hash_lookup(&t, "f1", false, false), back);
  jorb_hash_table_free(&t);
}

// A table with a names word finds every name it holds and none it does not,
// whether its few bits are sparse or all set, also across growth and after
// it is emptied.
TEST(JorbHashTable, NamesWordFindsWhatIsThereAndNothingElse) {
  for (int count : {1, 5, 40, 300}) {
    SCOPED_TRACE(count);
    jorb_hash_table t;
    ASSERT_TRUE(jorb_hash_table_init_n(&t, counted_newfunc, 3));
    t.names_word_wanted = true;
    std::vector<jorb_hash_entry *> made;
    for (int i = 0; i < count; i++)
      made.push_back(jorb_hash_lookup(&t, (".s" + std::to_string(i)).c_str(), true, true));
    // Pushed after the count numbered names, so .text is made[count] and the empty string
    // made[count + 1].
    made.push_back(jorb_hash_insert_new(&t, ".text", jorb_hash_string(".text"), true));
    // Its hash is 0, which must still leave its mark in the word, or the lookup below would miss
    // it.
    made.push_back(jorb_hash_lookup(&t, "", true, true));
    for (int i = 0; i < count; i++)
      ASSERT_EQ(jorb_hash_lookup(&t, (".s" + std::to_string(i)).c_str(), false, false), made[i]) << i;
    EXPECT_EQ(jorb_hash_lookup(&t, ".text", false, false), made[count]);
    EXPECT_EQ(jorb_hash_lookup(&t, "", false, false), made[count + 1]);
    // Names with the same first character and similar lengths as those present, but never added.
    // When the bits are all set the word rules nothing out, and the chains alone must give null.
    for (int i = 0; i < 2000; i++)
      ASSERT_EQ(jorb_hash_lookup(&t, (".t" + std::to_string(i)).c_str(), false, false), nullptr) << i;
    for (const char *absent : {".eh_frame", ".stab", ".gnu.warning", ".pdr"})
      EXPECT_EQ(jorb_hash_lookup(&t, absent, false, false), nullptr) << absent;
    jorb_hash_table_clear(&t);
    // An emptied table must have no bits left, as old ones would only send lookups of absent names
    // into the chains.
    EXPECT_EQ(t.names_word, 0u);
    EXPECT_EQ(jorb_hash_lookup(&t, ".s0", false, false), nullptr);
    jorb_hash_entry *back = jorb_hash_lookup(&t, ".s0", true, true);
    EXPECT_EQ(jorb_hash_lookup(&t, ".s0", false, false), back);
    jorb_hash_table_free(&t);
  }
}

TEST(JorbHashTable, InsertingDuringTraversalDoesNotRehashUnderTheWalk) {
  jorb_hash_table t;
  // Thirty buckets for 20 names leave the table as it is before the walk; the 50 names added
  // during it would make it grow.
  ASSERT_TRUE(jorb_hash_table_init_n(&t, jorb_hash_newfunc, 30));
  for (int i = 0; i < 20; i++) jorb_hash_lookup(&t, ("old" + std::to_string(i)).c_str(), true, true);
  struct State {
    jorb_hash_table *t;
    int made = 0;
  } state{&t};
  jorb_hash_traverse(
      &t,
      [](jorb_hash_entry *, void *v) -> jorb_boolean {
        auto *s = static_cast<State *>(v);
        // Ten visits at 5 names each reach the limit of 50, well within the 20 old entries. The
        // limit also ends the adding if the walk comes upon new entries.
        for (int k = 0; k < 5 && s->made < 50; k++) {
          std::string n = "new" + std::to_string(s->made++);
          jorb_hash_lookup(s->t, n.c_str(), true, true);
        }
        return true;
      },
      &state);
  EXPECT_EQ(state.made, 50);
  // Past the growth point, but the walk kept the bucket array as it was.
  EXPECT_EQ(t.size, 30u);
  EXPECT_EQ(t.count, 70u);
  // The first insertion after the walk carries out the growth that was put off.
  jorb_hash_lookup(&t, "after", true, false);
  EXPECT_GT(t.size, 30u);
  for (int i = 0; i < 50; i++)
    EXPECT_NE(jorb_hash_lookup(&t, ("new" + std::to_string(i)).c_str(), false, false), nullptr);
  jorb_hash_table_free(&t);
}

TEST(JorbHashTable, ReplaceSwapsAnEntryInItsChain) {
  jorb_hash_table t;
  // A single bucket, so that both entries meet in one chain whatever their hashes.
  ASSERT_TRUE(jorb_hash_table_init_n(&t, jorb_hash_newfunc, 1));
  jorb_hash_entry *a = jorb_hash_lookup(&t, "a", true, false);
  jorb_hash_entry *b = jorb_hash_lookup(&t, "b", true, false);
  // Newest first in a bucket.
  EXPECT_EQ(t.table[0], b);
  EXPECT_EQ(b->next, a);
  // Taken from the table's own memory, so it is freed with the rest. Copying all of a brings over
  // its string, hash and next pointer, so the chain behind it stays whole once c takes its place.
  auto *c = static_cast<jorb_hash_entry *>(jorb_hash_allocate(&t, sizeof(jorb_hash_entry)));
  *c = *a;
  jorb_hash_replace(&t, a, c);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(jorb_hash_lookup(&t, "a", false, false), c);
  // An entry that is in no chain. Replacing it ends the process with status 1, so the call runs in
  // a child process and the table here is left untouched.
  jorb_hash_entry stray{nullptr, "zzz", 5};
  EXPECT_EXIT(jorb_hash_replace(&t, &stray, c), ::testing::ExitedWithCode(1), "internal error");
  jorb_hash_table_free(&t);
}

TEST(JorbStringTable, OffsetsSharingAndCopies) {
  jorb_strtab_hash *tab = _jorb_stringtab_init();
  ASSERT_NE(tab, nullptr);
  // The first flag shares equal strings, the second copies the text. abc takes 4 bytes and de 3,
  // so the shared abc is 0 again, while the one added without sharing gets its own place at 7; xyz
  // follows at 11 and the size is 15.
  EXPECT_EQ(_jorb_stringtab_add(tab, "abc", true, false), 0u);
  EXPECT_EQ(_jorb_stringtab_add(tab, "de", true, true), 4u);
  EXPECT_EQ(_jorb_stringtab_add(tab, "abc", true, false), 0u);
  EXPECT_EQ(_jorb_stringtab_add(tab, "abc", false, false), 7u);
  char temp[] = "xyz";
  EXPECT_EQ(_jorb_stringtab_add(tab, temp, false, true), 11u);
  // Overwritten before the table is emitted, so the xyz in the output must come from the table's
  // copy.
  std::strcpy(temp, "!!!");
  EXPECT_EQ(_jorb_stringtab_size(tab), 15u);

  jorb_test::use_test_vectors();
  jorb *templ = jorb_test::open_memory({});
  jorb *out = jorb_create("strings", templ);
  jorb_close(templ);
  ASSERT_TRUE(jorb_make_writable(out));
  ASSERT_TRUE(_jorb_stringtab_emit(out, tab));
  // An in-memory handle keeps its jorb_in_memory in iostream, which lets the test look at the
  // written bytes directly.
  auto *bim = static_cast<jorb_in_memory *>(out->iostream);
  ASSERT_EQ(bim->size, 15u);
  // Compared by length, as the text contains terminators at which a string comparison would stop.
  EXPECT_EQ(std::memcmp(bim->buffer, "abc\0de\0abc\0xyz\0", 15), 0);
  // Closed without writing an object, since the buffer is meant to hold the strings alone.
  jorb_close_all_done(out);
  _jorb_stringtab_free(tab);
}

// Strings longer than the writes the table goes out in, among short ones.
TEST(JorbStringTable, LongStringsGoOutWhole) {
  jorb_strtab_hash *tab = _jorb_stringtab_init();
  const std::string long_one(100000, 'q'), other(70000, 'r');
  std::string expected;
  for (const std::string &str : {std::string("a"), long_one, std::string("bc"), other, std::string("d")}) {
    // expected grows in step with the table, so its size before each append is the offset due
    // next: 0, 2, 100003, 100006 and 170007, with 170009 bytes at the end.
    EXPECT_EQ(_jorb_stringtab_add(tab, str.c_str(), true, true), expected.size());
    expected += str;
    expected += '\0';
  }
  jorb_test::use_test_vectors();
  jorb *templ = jorb_test::open_memory({});
  jorb *out = jorb_create("strings", templ);
  jorb_close(templ);
  ASSERT_TRUE(jorb_make_writable(out));
  ASSERT_TRUE(_jorb_stringtab_emit(out, tab));
  auto *bim = static_cast<jorb_in_memory *>(out->iostream);
  ASSERT_EQ(bim->size, expected.size());
  EXPECT_EQ(std::memcmp(bim->buffer, expected.data(), expected.size()), 0);
  jorb_close_all_done(out);
  _jorb_stringtab_free(tab);
}

TEST(JorbStringTable, XcoffLengthPrefixes) {
  jorb_strtab_hash *tab = _jorb_xcoff_stringtab_init();
  // Each string has a 2-byte length before it, and its offset points past that to the text. abc
  // with its terminator takes 2 + 4 = 6 bytes, so q lands at 6 + 2 = 8 and the size becomes 10.
  EXPECT_EQ(_jorb_stringtab_add(tab, "abc", true, false), 2u);
  EXPECT_EQ(_jorb_stringtab_size(tab), 6u);
  EXPECT_EQ(_jorb_stringtab_add(tab, "q", true, false), 8u);
  EXPECT_EQ(_jorb_stringtab_size(tab), 10u);

  jorb_test::use_test_vectors();
  jorb *templ = jorb_test::open_memory({});
  jorb *out = jorb_create("strings", templ);
  jorb_close(templ);
  // Set before the table is emitted, because the output's target decides the byte order of the
  // lengths: here the high byte comes first.
  out->xvec = &jorb_test::test_big_vec;
  ASSERT_TRUE(jorb_make_writable(out));
  ASSERT_TRUE(_jorb_stringtab_emit(out, tab));
  auto *bim = static_cast<jorb_in_memory *>(out->iostream);
  ASSERT_EQ(bim->size, 10u);
  // The length counts the terminator: 4 for abc and 2 for q.
  EXPECT_EQ(std::memcmp(bim->buffer, "\0\4abc\0\0\2q\0", 10), 0);
  jorb_close_all_done(out);
  _jorb_stringtab_free(tab);
}
