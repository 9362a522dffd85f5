// The assembler's string hash table: chained buckets with move-to-front
// lookups, every entry allocated from the table's obstack.  The table starts
// at 4051 buckets and doubles when its chains grow long, so a source with
// hundreds of thousands of labels is not quadratic.
#include <climits>
#include <cstring>
#include <vector>

#include "libtesk/obstack.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

constexpr unsigned bucket_count = 4051;
// Mean chain length at which the bucket array doubles.
constexpr unsigned max_chain_load = 2;

struct string_hash_entry {
  string_hash_entry *next;
  const char *key;
  unsigned hash;
  void *value;
};

}  // namespace

struct string_hash_table {
  string_hash_entry **buckets;
  unsigned size;
  unsigned count;
  // Nonzero while hash_for_each walks the buckets: a callback that adds a
  // key must not move the chains under the walk.
  unsigned traversing;
  libtesk::obstack memory;
};

unsigned hash_string_value(const char *key) {
  unsigned h = 0;
  std::size_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p, ++n) {
    unsigned c = *p;
    h += c + (c << 17);
    h ^= h >> 2;
  }
  h += static_cast<unsigned>(n) + (static_cast<unsigned>(n) << 17);
  h ^= h >> 2;
  return h;
}

string_hash_table *hash_table_create() {
  auto *t = static_cast<string_hash_table *>(libtesk::xmalloc(sizeof(string_hash_table)));
  libtesk::obstack_init(&t->memory);
  t->size = bucket_count;
  t->count = 0;
  t->traversing = 0;
  std::size_t bytes = sizeof(string_hash_entry *) * bucket_count;
  t->buckets = static_cast<string_hash_entry **>(libtesk::obstack_alloc(&t->memory, bytes));
  std::memset(t->buckets, 0, bytes);
  return t;
}

void hash_table_destroy(string_hash_table *t) {
  libtesk::obstack_free(&t->memory, nullptr);
  std::free(t);
}

namespace {

// Finds KEY, moving a hit to the head of its chain.
string_hash_entry *lookup(string_hash_table *t, const char *key, string_hash_entry ***bucket_out,
                          unsigned *hash_out) {
  unsigned h = hash_string_value(key);
  string_hash_entry **bucket = &t->buckets[h % t->size];
  if (bucket_out) *bucket_out = bucket;
  if (hash_out) *hash_out = h;
  string_hash_entry *prev = nullptr;
  for (string_hash_entry *e = *bucket; e != nullptr; prev = e, e = e->next) {
    if (e->hash == h && std::strcmp(e->key, key) == 0) {
      if (prev != nullptr) {
        prev->next = e->next;
        e->next = *bucket;
        *bucket = e;
      }
      return e;
    }
  }
  return nullptr;
}

// Moves every entry into twice as many buckets, each chain keeping its order
// (most recently used first).  The old array stays in the obstack: the
// arrays together are under twice the final one.
void grow(string_hash_table *t) {
  if (t->size > (UINT_MAX - 1) / 2) return;
  unsigned new_size = t->size * 2 + 1;
  std::size_t bytes = sizeof(string_hash_entry *) * new_size;
  auto **buckets = static_cast<string_hash_entry **>(libtesk::obstack_alloc(&t->memory, bytes));
  std::memset(buckets, 0, bytes);
  std::vector<string_hash_entry **> tails(new_size);
  for (unsigned i = 0; i < new_size; ++i) tails[i] = &buckets[i];
  for (unsigned i = 0; i < t->size; ++i) {
    string_hash_entry *e = t->buckets[i];
    while (e != nullptr) {
      string_hash_entry *next = e->next;
      unsigned index = e->hash % new_size;
      e->next = nullptr;
      *tails[index] = e;
      tails[index] = &e->next;
      e = next;
    }
  }
  t->buckets = buckets;
  t->size = new_size;
}

void insert(string_hash_table *t, string_hash_entry **bucket, unsigned h, const char *key, void *value) {
  if (t->traversing == 0 && t->count >= t->size * max_chain_load) {
    grow(t);
    bucket = &t->buckets[h % t->size];
  }
  ++t->count;
  auto *e = static_cast<string_hash_entry *>(libtesk::obstack_alloc(&t->memory, sizeof(string_hash_entry)));
  e->key = key;
  e->hash = h;
  e->value = value;
  e->next = *bucket;
  *bucket = e;
}

}  // namespace

const char *hash_add_unique(string_hash_table *t, const char *key, void *value) {
  string_hash_entry **bucket;
  unsigned h;
  if (lookup(t, key, &bucket, &h) != nullptr) return "exists";
  insert(t, bucket, h, key, value);
  return nullptr;
}

const char *hash_set_value(string_hash_table *t, const char *key, void *value) {
  string_hash_entry **bucket;
  unsigned h;
  if (string_hash_entry *e = lookup(t, key, &bucket, &h)) {
    e->value = value;
    return nullptr;
  }
  insert(t, bucket, h, key, value);
  return nullptr;
}

void *hash_lookup_value(string_hash_table *t, const char *key) {
  string_hash_entry *e = lookup(t, key, nullptr, nullptr);
  return e ? e->value : nullptr;
}

void *hash_delete(string_hash_table *t, const char *key) {
  string_hash_entry **bucket;
  string_hash_entry *e = lookup(t, key, &bucket, nullptr);
  if (e == nullptr) return nullptr;
  if (*bucket != e) msg_internal_abort("zask/hash", 338, "hash_delete");
  *bucket = e->next;
  --t->count;
  return e->value;
}

void hash_for_each(string_hash_table *t, void (*callback)(const char *, void *)) {
  struct walk {
    string_hash_table *t;
    explicit walk(string_hash_table *table) : t(table) { ++t->traversing; }
    ~walk() { --t->traversing; }
  } guard(t);
  for (unsigned i = 0; i < t->size; ++i)
    for (string_hash_entry *e = t->buckets[i]; e != nullptr; e = e->next) callback(e->key, e->value);
}

void hash_statistics_print(string_hash_table *, FILE *) {}

}  // namespace zask
