// The assembler's string hash table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zask/as.h"

namespace {

using namespace zask;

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
  for (int i = 0; i < 20000; ++i) keys.push_back("k" + std::to_string(i));
  for (std::string &k : keys) ASSERT_EQ(hash_add_unique(t, k.c_str(), &k), nullptr);
  for (std::string &k : keys) ASSERT_EQ(hash_lookup_value(t, k.c_str()), &k);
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

}  // namespace
