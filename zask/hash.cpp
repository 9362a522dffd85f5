// The assembler's string hash table: a fixed number of chained buckets with
// move-to-front lookups, every entry allocated from the table's obstack.
#include <cstring>

#include "libtesk/obstack.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

constexpr unsigned bucket_count = 4051;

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

void insert(string_hash_table *t, string_hash_entry **bucket, unsigned h, const char *key, void *value) {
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
  return e->value;
}

void hash_for_each(string_hash_table *t, void (*callback)(const char *, void *)) {
  for (unsigned i = 0; i < t->size; ++i)
    for (string_hash_entry *e = t->buckets[i]; e != nullptr; e = e->next) callback(e->key, e->value);
}

void hash_statistics_print(string_hash_table *, FILE *) {}

}  // namespace zask
