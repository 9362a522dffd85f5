// The byte cache: sharing, growth and statistics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"

namespace {

// The statistics report of CACHE, where the counts show.
std::string statistics(bcache *cache) {
  // The console must exist before the report is printed, since it captures what is printed while
  // it is in place.
  brix_test::Console console;
  bcache_print_statistics(cache, "c");
  return console.out();
}

TEST(Bcache, EqualBytesAreStoredOnce) {
  bcache *cache = bcache_new();
  const char *a = static_cast<const char *>(bcache_intern("hello", 6, cache));
  const char *b = static_cast<const char *>(bcache_intern("hello", 6, cache));
  // The length is part of an entry's identity. Six bytes take in the terminating NUL and five do
  // not, so this is a second entry although the letters agree.
  const char *prefix = static_cast<const char *>(bcache_intern("hello", 5, cache));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, prefix);
  EXPECT_STREQ(a, "hello");
  const std::string out = statistics(cache);
  EXPECT_NE(out.find("    Total object count:  3\n"
                     "    Unique object count: 2\n"), std::string::npos) << out;
  // Every request adds to the total, 6 + 6 + 5 = 17, but only the two stored entries add to the
  // unique size, 6 + 5 = 11.
  EXPECT_NE(out.find("    Total object size:   17\n"
                     "    Unique object size:  11\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Hash table size:           1021\n"), std::string::npos) << out;
  bcache_free(cache);
  bcache_free(nullptr);
}

TEST(Bcache, GrowsAtFiveEntriesPerChainAndKeepsPointers) {
  bcache *cache = bcache_new();
  const void *first = bcache_intern("0", 1, cache);
  // With "0" already stored, 1 to 5104 bring the cache to 5105 different entries, exactly five for
  // each of the 1021 chains.
  for (int i = 1; i < 5 * 1021; i++) {
    std::string s = std::to_string(i);
    bcache_intern(s.c_str(), int(s.size()), cache);
  }
  // Reaching the threshold does not grow the table yet; the request after it does.
  EXPECT_NE(statistics(cache).find("    Hash table size:           1021\n"), std::string::npos);
  // The next request grows the table even when it is a duplicate.
  EXPECT_EQ(bcache_intern("0", 1, cache), first);
  // Growth relinks entries without moving their bytes, which is why the pointer taken before it
  // still matched.
  EXPECT_NE(statistics(cache).find("    Hash table size:           2053\n"), std::string::npos);
  EXPECT_EQ(bcache_intern("5104", 4, cache), bcache_intern("5104", 4, cache));
  bcache_free(cache);
}

// With no request made there is no table, so its size is 0, and the ratios are reported as not
// applicable instead of being divided by zero.
TEST(Bcache, StatisticsOfAnEmptyCache) {
  brix_test::Console console;
  bcache *cache = bcache_new();
  bcache_print_statistics(cache, "psymbol cache");
  bcache_free(cache);
  EXPECT_EQ(console.out(),
            "  Cached 'psymbol cache' statistics:\n"
            "    Total object count:  0\n"
            "    Unique object count: 0\n"
            "    Percentage of duplicates, by count: (not applicable)\n\n"
            "    Total object size:   0\n"
            "    Unique object size:  0\n"
            "    Percentage of duplicates, by size:  (not applicable)\n\n"
            "    Total memory used by bcache, including overhead: 0\n"
            "    Percentage memory overhead: (not applicable)\n"
            "    Net memory savings:         (not applicable)\n\n"
            "    Hash table size:             0\n"
            "    Hash table population:     (not applicable)\n"
            "    Median hash chain length:    0\n"
            "    Average hash chain length: (not applicable)\n"
            "    Maximum hash chain length:   0\n\n");
}

TEST(Bcache, StatisticsAfterSharing) {
  brix_test::Console console;
  bcache *cache = bcache_new();
  for (int i = 0; i < 4; i++)
    bcache_intern("abcd", 4, cache);
  bcache_print_statistics(cache, "c");
  bcache_free(cache);
  std::string out = console.out();
  EXPECT_NE(out.find("    Total object count:  4\n"), std::string::npos) << out;
  // Three of the four requests found the bytes already stored: (4 - 1) / 4 = 75%.
  EXPECT_NE(out.find("    Percentage of duplicates, by count:  75%\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Hash table size:           1021\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Maximum hash chain length:   1\n"), std::string::npos) << out;
}

}  // namespace
