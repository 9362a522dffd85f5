// The assembler's string hash table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zask/as.h"

namespace {

using namespace zask;

// The walk goes bucket by bucket, so the bucket count is the smallest of
// the sizes the table takes (4051, then doubled plus one) by which the
// walk's hashes are in order.
unsigned walked_bucket_count(string_hash_table *t) {
  static std::vector<unsigned> hashes;
  hashes.clear();
  hash_for_each(t, [](const char *key, void *) { hashes.push_back(hash_string_value(key)); });
  for (unsigned size = 4051; size < (1u << 30); size = size * 2 + 1) {
    bool ordered = true;
    for (std::size_t i = 1; i < hashes.size() && ordered; ++i) ordered = hashes[i - 1] % size <= hashes[i] % size;
    if (ordered) return size;
  }
  return 0;
}

TEST(StringHash, AddSetLookupDelete) {
  string_hash_table *t = hash_table_create();
  int a = 1, b = 2;
  EXPECT_EQ(hash_add_unique(t, "x", &a), nullptr);
  EXPECT_STREQ(hash_add_unique(t, "x", &b), "exists");
  EXPECT_EQ(hash_lookup_value(t, "x"), &a);
  EXPECT_EQ(hash_set_value(t, "x", &b), nullptr);
  EXPECT_EQ(hash_lookup_value(t, "x"), &b);
  EXPECT_EQ(hash_string_value(""), 0u);
  EXPECT_EQ(hash_add_unique(t, "", &a), nullptr);
  EXPECT_EQ(hash_lookup_value(t, ""), &a);
  EXPECT_EQ(hash_delete(t, "x"), &b);
  EXPECT_EQ(hash_lookup_value(t, "x"), nullptr);
  EXPECT_EQ(hash_add_unique(t, "x", &a), nullptr);
  EXPECT_EQ(hash_delete(t, "absent"), nullptr);
  hash_table_destroy(t);
}

// Many keys share buckets; every one stays reachable, and a lookup brings
// its key to the front of the walk.
TEST(StringHash, ManyKeysAndMoveToFront) {
  string_hash_table *t = hash_table_create();
  std::vector<std::string> keys;
  for (int i = 0; i < 8000; ++i) keys.push_back("k" + std::to_string(i));
  for (std::string &k : keys) ASSERT_EQ(hash_add_unique(t, k.c_str(), &k), nullptr);
  for (std::string &k : keys) ASSERT_EQ(hash_lookup_value(t, k.c_str()), &k);
  ASSERT_EQ(walked_bucket_count(t), 4051u);
  static std::vector<std::string> order;
  order.clear();
  hash_lookup_value(t, keys[0].c_str());
  hash_for_each(t, [](const char *key, void *) { order.push_back(key); });
  EXPECT_EQ(order.size(), keys.size());
  // Within the bucket of keys[0], it now comes first.
  unsigned bucket = hash_string_value(keys[0].c_str()) % 4051;
  for (const std::string &k : order)
    if (hash_string_value(k.c_str()) % 4051 == bucket) {
      EXPECT_EQ(k, keys[0]);
      break;
    }
  hash_table_destroy(t);
}

// Hundreds of thousands of labels: the buckets multiply so chains stay
// short, and nothing is lost, doubled or misordered by the moves.
TEST(StringHash, GrowsWithItsKeys) {
  string_hash_table *t = hash_table_create();
  std::vector<std::string> keys;
  for (int i = 0; i < 300000; ++i) keys.push_back(".L" + std::to_string(i) + "\002" + std::to_string(i % 7));
  for (std::string &k : keys) ASSERT_EQ(hash_add_unique(t, k.c_str(), &k), nullptr);
  EXPECT_GE(walked_bucket_count(t), 300000u / 2);
  for (std::string &k : keys) ASSERT_EQ(hash_lookup_value(t, k.c_str()), &k);
  EXPECT_STREQ(hash_add_unique(t, keys[12345].c_str(), nullptr), "exists");
  EXPECT_EQ(hash_delete(t, keys[7].c_str()), &keys[7]);
  EXPECT_EQ(hash_lookup_value(t, keys[7].c_str()), nullptr);
  static std::size_t visited;
  visited = 0;
  hash_for_each(t, [](const char *, void *) { ++visited; });
  EXPECT_EQ(visited, keys.size() - 1);
  // A key added after a delete counts again, and a looked-up key is first
  // in its chain after the moves as before them.
  EXPECT_EQ(hash_add_unique(t, keys[7].c_str(), &keys[7]), nullptr);
  hash_lookup_value(t, keys[99].c_str());
  static const std::string *first_in_bucket;
  static unsigned bucket, buckets;
  first_in_bucket = nullptr;
  buckets = walked_bucket_count(t);
  bucket = hash_string_value(keys[99].c_str()) % buckets;
  hash_for_each(t, [](const char *key, void *value) {
    if (first_in_bucket == nullptr && hash_string_value(key) % buckets == bucket)
      first_in_bucket = static_cast<const std::string *>(value);
  });
  EXPECT_EQ(first_in_bucket, &keys[99]);
  hash_table_destroy(t);
}

// A callback that adds keys during the walk does not move the chains it
// is walking.
TEST(StringHash, AddingDuringAWalkKeepsTheWalk) {
  static string_hash_table *t;
  t = hash_table_create();
  static std::vector<std::string> keys, added;
  keys.clear();
  added.clear();
  added.reserve(8102);
  for (int i = 0; i < 8101; ++i) keys.push_back("w" + std::to_string(i));
  for (std::string &k : keys) ASSERT_EQ(hash_add_unique(t, k.c_str(), &k), nullptr);
  static std::size_t visited;
  visited = 0;
  hash_for_each(t, [](const char *, void *) {
    ++visited;
    if (added.size() < 8000) {
      added.push_back("new" + std::to_string(added.size()));
      hash_add_unique(t, added.back().c_str(), nullptr);
    }
  });
  EXPECT_GE(visited, keys.size());
  EXPECT_EQ(walked_bucket_count(t), 4051u);
  for (std::string &k : keys) ASSERT_EQ(hash_lookup_value(t, k.c_str()), &k);
  hash_add_unique(t, "after", nullptr);
  EXPECT_GT(walked_bucket_count(t), 4051u);
  hash_table_destroy(t);
}

}  // namespace
