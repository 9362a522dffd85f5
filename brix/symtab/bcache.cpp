// The byte cache: byte strings stored once, shared by everyone who interns
// an equal string, with the sharing statistics of the maintenance commands.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// Stores byte strings in a chained hash table so that equal strings share one address. An
// interning request hashes the bytes, searches one chain and either returns the stored copy or
// adds an entry, whose header and bytes sit together on the cache's obstack. Growing the table
// relinks entries without moving them, so addresses already handed out stay valid until the whole
// cache is freed. Each request also updates the counters that the statistics printer turns into
// percentages and chain lengths.
struct bcache_entry {
  bcache_entry *next;
  int length;
  // the bytes follow
  unsigned char *bytes() { return reinterpret_cast<unsigned char *>(this + 1); }
};

// Chain counts in growing order; the ninth is a power of two.
const unsigned long chain_counts[] = {
    1021,      2053,      4099,      8191,       16381,      32771,     65537,    131071,
    262144,    524287,    1048573,   2097143,    4194301,    8388617,   16777213, 33554467,
    67108859,  134217757, 268435459, 536870923, 1073741827, 2147483659ul,
};

// Multiplies, then xors in each byte, wrapping in unsigned arithmetic. Bytes {1, 2} give 1, then
// 16777619 ^ 2 = 16777617; a zero length gives 0.
unsigned hash_bytes(const void *bytes, int length) {
  auto *b = static_cast<const unsigned char *>(bytes);
  unsigned h = 0;
  for (int i = 0; i < length; i++)
    h = (h * 16777619u) ^ b[i];
  return h;
}

}  // namespace

struct bcache {
  libtesk::obstack entries;
  // Zero until the first string is interned, which is also when the chains array first exists.
  unsigned chain_count;
  bcache_entry **chains;
  int distinct_count;
  int request_count;
  int distinct_bytes;
  int request_bytes;
  // A bookkeeping figure, not a measurement: 4 per chain slot, plus 8 and the string length per
  // entry.
  int memory_bytes;
};

namespace {

// Moves to the first listed count above the current one, so 0 becomes 1021 and 1021 becomes 2053;
// past the end of the list the count doubles.
void grow(bcache *cache) {
  unsigned long next = 0;
  for (unsigned long n : chain_counts)
    if (n > cache->chain_count) {
      next = n;
      break;
    }
  if (next == 0)
    next = std::uint64_t(cache->chain_count) * 2;
  auto **chains = static_cast<bcache_entry **>(checked_calloc(next, sizeof(bcache_entry *)));
  cache->memory_bytes += int((next - cache->chain_count) * 4);
  for (unsigned i = 0; i < cache->chain_count; i++)
    for (bcache_entry *e = cache->chains[i]; e != nullptr;) {
      // Relinking overwrites next, so the rest of the old chain has to be remembered first.
      bcache_entry *following = e->next;
      unsigned long chain = hash_bytes(e->bytes(), e->length) % next;
      e->next = chains[chain];
      chains[chain] = e;
      e = following;
    }
  checked_free(cache->chains);
  cache->chains = chains;
  cache->chain_count = unsigned(next);
}

// The whole may be zero, as in an unused cache, and is tested before dividing. The quotient is
// truncated: 1 of 3 prints 33%.
void print_percentage(long part, long whole) {
  if (whole == 0)
    puts_paged("(not applicable)\n");
  else
    print_paged("%3d%%\n", int(part * 100 / whole));
}

}  // namespace

bcache *bcache_new() {
  auto *cache = static_cast<bcache *>(checked_calloc(1, sizeof(bcache)));
  libtesk::obstack_init(&cache->entries);
  return cache;
}

const void *bcache_intern(const void *bytes, int length, bcache *cache) {
  // A new cache has 0 entries and 0 chains, so 0 >= 0 makes the first call build the table before
  // the modulo below needs it. With 1021 chains, the next growth comes at 5105 distinct strings.
  if (cache->distinct_count >= 5 * long(cache->chain_count))
    grow(cache);
  cache->request_count++;
  cache->request_bytes += length;
  unsigned long chain = hash_bytes(bytes, length) % cache->chain_count;
  // A hit changes nothing but the two request counters, which is how duplicates show up in the
  // statistics.
  for (bcache_entry *e = cache->chains[chain]; e != nullptr; e = e->next)
    if (e->length == length && std::memcmp(e->bytes(), bytes, std::size_t(length)) == 0)
      return e->bytes();
  auto *e = static_cast<bcache_entry *>(
      libtesk::obstack_alloc(&cache->entries, sizeof(bcache_entry) + std::size_t(length)));
  e->next = cache->chains[chain];
  e->length = length;
  if (length > 0)
    std::memcpy(e->bytes(), bytes, std::size_t(length));
  cache->chains[chain] = e;
  cache->distinct_count++;
  cache->distinct_bytes += length;
  cache->memory_bytes += length + 8;
  return e->bytes();
}

void bcache_free(bcache *cache) {
  if (cache == nullptr)
    return;
  // Freeing to null releases every entry at once, so all pointers returned by bcache_intern die
  // here.
  libtesk::obstack_free(&cache->entries, nullptr);
  checked_free(cache->chains);
  checked_free(cache);
}

std::size_t bcache_bytes_in_use(bcache *cache) { return libtesk::obstack_bytes_used(&cache->entries); }

void bcache_print_statistics(bcache *cache, const char *name) {
  std::vector<int> lengths(cache->chain_count);
  int occupied = 0;
  for (unsigned i = 0; i < cache->chain_count; i++) {
    for (bcache_entry *e = cache->chains[i]; e != nullptr; e = e->next)
      lengths[i]++;
    if (lengths[i] > 0)
      occupied++;
  }
  // Sorting puts the median in the middle slot and the maximum in the last; empty chains count
  // too.
  std::sort(lengths.begin(), lengths.end());
  int median = lengths.empty() ? 0 : lengths[lengths.size() / 2];
  int maximum = lengths.empty() ? 0 : lengths.back();

  print_paged("  Cached '%s' statistics:\n", name);
  print_paged("    Total object count:  %ld\n", long(cache->request_count));
  print_paged("    Unique object count: %lu\n", static_cast<unsigned long>(cache->distinct_count));
  puts_paged("    Percentage of duplicates, by count: ");
  print_percentage(cache->request_count - cache->distinct_count, cache->request_count);
  puts_paged("\n");
  print_paged("    Total object size:   %ld\n", long(cache->request_bytes));
  print_paged("    Unique object size:  %ld\n", long(cache->distinct_bytes));
  puts_paged("    Percentage of duplicates, by size:  ");
  print_percentage(cache->request_bytes - cache->distinct_bytes, cache->request_bytes);
  puts_paged("\n");
  print_paged("    Total memory used by bcache, including overhead: %ld\n",
              long(cache->memory_bytes));
  puts_paged("    Percentage memory overhead: ");
  print_percentage(cache->memory_bytes - cache->distinct_bytes, cache->distinct_bytes);
  puts_paged("    Net memory savings:         ");
  // Goes negative while the table costs more than sharing saves: one 100-byte string gives 4084 +
  // 108 = 4192 bytes of memory, hence -4092%.
  print_percentage(cache->request_bytes - cache->memory_bytes, cache->request_bytes);
  puts_paged("\n");
  print_paged("    Hash table size:           %3d\n", int(cache->chain_count));
  puts_paged("    Hash table population:     ");
  print_percentage(occupied, cache->chain_count);
  print_paged("    Median hash chain length:  %3d\n", median);
  puts_paged("    Average hash chain length: ");
  if (cache->chain_count > 0)
    print_paged("%3lu\n", static_cast<unsigned long>(cache->distinct_count / cache->chain_count));
  else
    puts_paged("(not applicable)\n");
  print_paged("    Maximum hash chain length: %3d\n", maximum);
  puts_paged("\n");
}
