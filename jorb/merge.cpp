// Mergeable sections: SEC_MERGE input sections of one kind (name, flags and
// entity size) keep every distinct constant or string once; a string that
// is the tail of a longer one lives inside it.  Each input section shrinks
// to what it contributes, input offsets are translated to output offsets,
// and the merged contents are written in place of the inputs'.
#include "jorb/libjorb.h"
#include "jorb/merge.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct sec_merge_sec_info;

struct sec_merge_hash_entry {
  jorb_hash_entry root;  // string points into a section's contents copy
  // Bytes, with the terminating null entity of a string; 0 for an entry
  // replaced by a better-aligned copy.
  unsigned int len;
  // Bytes the start needs (not a power); 0 once merged for an entry kept
  // inside another.
  unsigned int alignment;
  union {
    jorb_size_type index;          // offset in its section's merged output
    sec_merge_hash_entry *suffix;  // while merging: the entry holding it
  } u;
  sec_merge_sec_info *secinfo;  // the section the entity is kept in
  sec_merge_hash_entry *next;   // order of first occurrence
};

struct sec_merge_hash {
  jorb_hash_table table;
  jorb_size_type size;
  sec_merge_hash_entry *first;
  sec_merge_hash_entry *last;
  unsigned int entsize;
  jorb_boolean strings;
};

struct sec_merge_info {
  sec_merge_info *next;
  // While registering, a circular list through its most recent section;
  // from merging on, a null-terminated list in registration order.
  sec_merge_sec_info *chain;
  sec_merge_hash *htab;
  // Kinds of the same name, for finding a section's kind without a walk
  // over every kind of the link; the index hangs off the list's head.
  sec_merge_info *same_name;
  jorb_hash_table *kind_index;
};

struct sec_merge_sec_info {
  sec_merge_sec_info *next;
  asection *sec;
  void **psecinfo;
  sec_merge_hash *htab;
  sec_merge_hash_entry *first;  // first entry kept in this section's output
  jorb_byte *contents;          // copy of the raw contents, in the record's block
};

struct kind_index_entry {
  jorb_hash_entry root;
  sec_merge_info *kinds;
};

// ---------------------------------------------------------------------------
// The table of entities

jorb_hash_entry *sec_merge_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                        const char *string) {
  if (entry == nullptr) {
    entry =
        static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(sec_merge_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *ret = reinterpret_cast<sec_merge_hash_entry *>(entry);
  ret->u.suffix = nullptr;
  ret->alignment = 0;
  ret->secinfo = nullptr;
  ret->next = nullptr;
  return entry;
}

sec_merge_hash *sec_merge_init(unsigned int entsize, jorb_boolean strings) {
  auto *table = static_cast<sec_merge_hash *>(jorb_malloc(sizeof(sec_merge_hash)));
  if (table == nullptr) return nullptr;
  if (!jorb_hash_table_init(&table->table, sec_merge_hash_newfunc)) {
    std::free(table);
    return nullptr;
  }
  table->size = 0;
  table->first = nullptr;
  table->last = nullptr;
  table->entsize = entsize;
  table->strings = strings;
  return table;
}

void sec_merge_free(sec_merge_hash *table) {
  jorb_hash_table_free(&table->table);
  std::free(table);
}

inline void hash_byte(std::uint32_t &hash, unsigned int c) {
  hash += c + (c << 17);
  hash ^= hash >> 2;
}

inline void hash_count(std::uint32_t &hash, std::size_t n) {
  hash += static_cast<std::uint32_t>(n) + (static_cast<std::uint32_t>(n) << 17);
  hash ^= hash >> 2;
}

bool all_zero(const jorb_byte *p, unsigned int n) {
  for (unsigned int i = 0; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}

// The hash and length of the entity at STRING.  Registration made sure
// that every string of a section ends inside it, so the scans stop.
std::uint32_t entity_hash(const sec_merge_hash *table, const jorb_byte *s, unsigned int &len) {
  std::uint32_t hash = 0;
  const unsigned int k = table->entsize;
  if (!table->strings) {
    for (unsigned int i = 0; i < k; i++) hash_byte(hash, s[i]);
    len = k;
    return hash;
  }
  std::size_t n = 0;
  if (k == 1) {
    while (s[n] != 0) hash_byte(hash, s[n++]);
    hash_count(hash, n);
    len = static_cast<unsigned int>(n + 1);
    return hash;
  }
  for (const jorb_byte *p = s; !all_zero(p, k); p += k, n++)
    for (unsigned int i = 0; i < k; i++) hash_byte(hash, p[i]);
  hash_count(hash, n);
  len = static_cast<unsigned int>((n + 1) * k);
  return hash;
}

// Doubles the bucket array once chains get long, so that lookups stay
// constant-time however many entities a link brings.
void grow(jorb_hash_table *table) {
  if (table->size > (UINT_MAX - 1) / 2) return;
  unsigned int new_size = table->size * 2 + 1;
  auto bytes = static_cast<std::size_t>(new_size) * sizeof(jorb_hash_entry *);
  auto **buckets = static_cast<jorb_hash_entry **>(
      jorb_hash_allocate(table, static_cast<unsigned int>(bytes)));
  if (buckets == nullptr) return;  // slower, still right
  std::memset(buckets, 0, bytes);
  for (unsigned int i = 0; i < table->size; i++) {
    jorb_hash_entry *e = table->table[i];
    while (e != nullptr) {
      jorb_hash_entry *next = e->next;
      unsigned int index = static_cast<unsigned int>(e->hash % new_size);
      e->next = buckets[index];
      buckets[index] = e;
      e = next;
    }
  }
  table->table = buckets;
  table->size = new_size;
}

sec_merge_hash_entry *sec_merge_hash_lookup(sec_merge_hash *table, const jorb_byte *string,
                                            unsigned int alignment, jorb_boolean create) {
  unsigned int len;
  std::uint32_t hash = entity_hash(table, string, len);
  unsigned int index = hash % table->table.size;
  for (jorb_hash_entry *he = table->table.table[index]; he != nullptr; he = he->next) {
    auto *e = reinterpret_cast<sec_merge_hash_entry *>(he);
    if (e->root.hash == hash && e->len == len && std::memcmp(e->root.string, string, len) == 0) {
      if (e->alignment < alignment) {
        // The less aligned copy gives way to a new entry.
        e->len = 0;
        e->alignment = 0;
        break;
      }
      return e;
    }
  }
  if (!create) return nullptr;

  auto *e = reinterpret_cast<sec_merge_hash_entry *>(
      sec_merge_hash_newfunc(nullptr, &table->table, reinterpret_cast<const char *>(string)));
  if (e == nullptr) return nullptr;
  e->root.string = reinterpret_cast<const char *>(string);
  e->root.hash = hash;
  e->len = len;
  e->alignment = alignment;
  if (table->table.count >= table->table.size * 2) {
    grow(&table->table);
    index = hash % table->table.size;
  }
  e->root.next = table->table.table[index];
  table->table.table[index] = &e->root;
  table->table.count++;
  return e;
}

sec_merge_hash_entry *sec_merge_add(sec_merge_hash *tab, const jorb_byte *str,
                                    unsigned int alignment, sec_merge_sec_info *secinfo) {
  sec_merge_hash_entry *e = sec_merge_hash_lookup(tab, str, alignment, true);
  if (e == nullptr) return nullptr;
  if (e->secinfo == nullptr) {
    tab->size++;
    e->secinfo = secinfo;
    if (tab->first == nullptr)
      tab->first = e;
    else
      tab->last->next = e;
    tab->last = e;
  }
  return e;
}

// ---------------------------------------------------------------------------
// Recording and merging

jorb_boolean record_section(sec_merge_info *sinfo, sec_merge_sec_info *secinfo) {
  sec_merge_hash *htab = secinfo->htab;
  asection *sec = secinfo->sec;
  const jorb_byte *contents = secinfo->contents;
  const jorb_byte *end = contents + sec->_raw_size;
  const unsigned int k = htab->entsize;
  const unsigned int mask = (1u << sec->alignment_power) - 1;

  auto fail = [&] {
    for (sec_merge_sec_info *s = sinfo->chain; s != nullptr; s = s->next) *s->psecinfo = nullptr;
    return false;
  };

  if ((sec->flags & SEC_STRINGS) == 0) {
    for (const jorb_byte *p = contents; p < end; p += k)
      if (sec_merge_add(htab, p, 1, secinfo) == nullptr) return fail();
    return true;
  }

  bool nul = false;
  const jorb_byte *p = contents;
  while (p < end) {
    jorb_size_type x = static_cast<jorb_size_type>(p - contents);
    unsigned int eltalign = static_cast<unsigned int>(x & (~x + 1));
    if (eltalign == 0 || eltalign > mask) eltalign = mask + 1;
    sec_merge_hash_entry *entry = sec_merge_add(htab, p, eltalign, secinfo);
    if (entry == nullptr) return fail();
    p += entry->len;
    // Padding after the string; the first null at an aligned place in the
    // section stands for the empty string.
    while (p < end && all_zero(p, k)) {
      if (!nul && ((p - contents) & mask) == 0) {
        nul = true;
        if (sec_merge_add(htab, p, mask + 1, secinfo) == nullptr) return fail();
      }
      p += k;
    }
  }
  return true;
}

// Orders strings by their entities read from the end, so that every string
// that is the tail of another sorts right before the strings that extend it.
struct tail_order {
  unsigned int entsize;
  bool operator()(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) const {
    const jorb_byte *pa = reinterpret_cast<const jorb_byte *>(a->root.string);
    const jorb_byte *pb = reinterpret_cast<const jorb_byte *>(b->root.string);
    // Entities before the terminator.
    std::size_t na = a->len / entsize - 1;
    std::size_t nb = b->len / entsize - 1;
    if (entsize == 1) {
      // Strings sharing long tails are common: no call per character.
      while (na > 0 && nb > 0) {
        const jorb_byte ca = pa[--na], cb = pb[--nb];
        if (ca != cb) return ca < cb;
      }
      return na < nb;
    }
    while (na > 0 && nb > 0) {
      --na;
      --nb;
      int c = std::memcmp(pa + na * entsize, pb + nb * entsize, entsize);
      if (c != 0) return c < 0;
    }
    return na < nb;
  }
};

// Whether A ends with B's entities.
bool is_tail_of(const sec_merge_hash_entry *b, const sec_merge_hash_entry *a) {
  if (b->len > a->len) return false;
  return std::memcmp(a->root.string + (a->len - b->len), b->root.string, b->len) == 0;
}

void merge_strings(sec_merge_info *sinfo) {
  sec_merge_hash *htab = sinfo->htab;
  const unsigned int entsize = htab->entsize;

  std::vector<sec_merge_hash_entry *> array;
  bool have_array = true;
  try {
    array.reserve(static_cast<std::size_t>(htab->size));
  } catch (...) {
    // Without memory the strings are kept whole.
    have_array = false;
  }
  jorb_size_type kept = 0;
  for (sec_merge_hash_entry *e = htab->first; e != nullptr; e = e->next) {
    if (e->len == 0) continue;
    ++kept;
    if (have_array) array.push_back(e);
  }
  htab->size = kept;

  if (have_array && array.size() > 1) {
    std::sort(array.begin(), array.end(), tail_order{entsize});
    // From the longest run backwards, each string that is the tail of its
    // successor goes into the string that holds the successor.
    for (std::size_t j = array.size() - 1; j-- > 0;) {
      sec_merge_hash_entry *b = array[j];
      sec_merge_hash_entry *c = array[j + 1];
      if (b->len <= entsize || !is_tail_of(b, c)) continue;  // empty strings stay
      sec_merge_hash_entry *a = c->alignment == 0 ? c->u.suffix : c;
      if (a->len > b->len && a->alignment >= b->alignment &&
          (a->len - b->len) % b->alignment == 0) {
        b->u.suffix = a;
        b->alignment = 0;
      }
    }
  }

  // Offsets: each section's kept entries from 0, each at its alignment.
  jorb_size_type size = 0;
  sec_merge_sec_info *secinfo = htab->first->secinfo;
  for (sec_merge_hash_entry *e = htab->first; e != nullptr; e = e->next) {
    if (e->secinfo != secinfo) {
      secinfo->sec->_cooked_size = size;
      secinfo = e->secinfo;
    }
    if (e->alignment != 0) {
      if (secinfo->first == nullptr) {
        secinfo->first = e;
        size = 0;
      }
      size = (size + e->alignment - 1) & ~static_cast<jorb_size_type>(e->alignment - 1);
      e->u.index = size;
      size += e->len;
    }
  }
  secinfo->sec->_cooked_size = size;

  // Only kept entries stay in the order; a suffix lives inside its holder.
  sec_merge_hash_entry **a = &htab->first;
  htab->last = nullptr;
  for (sec_merge_hash_entry *e = htab->first; e != nullptr; e = e->next) {
    if (e->alignment != 0) {
      *a = e;
      a = &e->next;
      htab->last = e;
    } else if (e->len != 0) {
      sec_merge_hash_entry *holder = e->u.suffix;
      e->secinfo = holder->secinfo;
      e->alignment = holder->alignment;
      e->u.index = holder->u.index + holder->len - e->len;
    }
  }
  *a = nullptr;
}

void merge_constants(sec_merge_hash *htab) {
  jorb_size_type size = 0;
  sec_merge_sec_info *secinfo = nullptr;
  for (sec_merge_hash_entry *e = htab->first; e != nullptr; e = e->next) {
    if (e->secinfo != secinfo) {
      if (secinfo != nullptr) secinfo->sec->_cooked_size = size;
      secinfo = e->secinfo;
      secinfo->first = e;
      size = 0;
    }
    size = (size + e->alignment - 1) & ~static_cast<jorb_size_type>(e->alignment - 1);
    e->u.index = size;
    size += e->len;
  }
  if (secinfo != nullptr) secinfo->sec->_cooked_size = size;
}

jorb_boolean sec_merge_emit(jorb *ajorb, sec_merge_hash_entry *entry) {
  static constexpr jorb_byte zeros[64] = {};
  sec_merge_sec_info *secinfo = entry->secinfo;
  jorb_size_type off = 0;
  for (; entry != nullptr && entry->secinfo == secinfo; entry = entry->next) {
    jorb_size_type pad = (~off + 1) & static_cast<jorb_size_type>(entry->alignment - 1);
    off += pad;
    while (pad > 0) {
      jorb_size_type now = pad < sizeof zeros ? pad : sizeof zeros;
      if (jorb_bwrite(zeros, now, ajorb) != now) return false;
      pad -= now;
    }
    if (jorb_bwrite(entry->root.string, entry->len, ajorb) != entry->len) return false;
    off += entry->len;
  }
  return true;
}

kind_index_entry *kind_index_lookup(jorb_hash_table *index, const char *name, bool create) {
  return reinterpret_cast<kind_index_entry *>(jorb_hash_lookup(index, name, create, false));
}

jorb_hash_entry *kind_index_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                    const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(kind_index_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  reinterpret_cast<kind_index_entry *>(entry)->kinds = nullptr;
  return entry;
}

bool same_kind(const asection *a, const asection *b) {
  return ((a->flags ^ b->flags) & (SEC_MERGE | SEC_STRINGS)) == 0 && a->entsize == b->entsize &&
         std::strcmp(a->name, b->name) == 0;
}

}  // namespace

jorb_boolean _jorb_merge_section(jorb *ajorb, void **psinfo, asection *sec, void **psecinfo) {
  if (sec->_raw_size == 0 || (sec->flags & SEC_EXCLUDE) != 0 || (sec->flags & SEC_MERGE) == 0 ||
      sec->entsize == 0)
    return true;
  // Relocated contents cannot be compared; a section with no contents in
  // its file (a damaged header's, whatever size it claims) has none to, and
  // one claiming more than its file holds is refused when the link reads it.
  if ((sec->flags & SEC_RELOC) != 0 || (sec->flags & SEC_HAS_CONTENTS) == 0) return true;
  if (!_jorb_section_size_plausible(sec->owner, sec)) return true;
  // Alignments past any real section's are left alone rather than overflow.
  if (sec->alignment_power > 30) return true;

  const unsigned int align = 1u << sec->alignment_power;
  const unsigned int entsize = sec->entsize;
  if ((entsize < align && ((entsize & (entsize - 1)) != 0 || (sec->flags & SEC_STRINGS) == 0)) ||
      (entsize > align && (entsize & (align - 1)) != 0))
    return true;
  // Only whole entities can be compared, and an entity's length must fit
  // its field.
  if (sec->_raw_size % entsize != 0 || sec->_raw_size > UINT_MAX - entsize) return true;

  auto record_bytes = jorb_checked_add<jorb_size_type>(sizeof(sec_merge_sec_info), sec->_raw_size);
  if (!record_bytes) return true;
  auto *secinfo = static_cast<sec_merge_sec_info *>(jorb_alloc(ajorb, *record_bytes));
  if (secinfo == nullptr) {
    *psecinfo = nullptr;
    return false;
  }
  secinfo->contents = reinterpret_cast<jorb_byte *>(secinfo + 1);
  if (!jorb_get_section_contents(sec->owner, sec, secinfo->contents, 0, sec->_raw_size)) {
    *psecinfo = nullptr;
    return false;
  }
  // A string section must end with a terminator, or scanning its last
  // string would run past the copy; such a section is linked as it is.
  if ((sec->flags & SEC_STRINGS) != 0 &&
      !all_zero(secinfo->contents + sec->_raw_size - entsize, entsize)) {
    jorb_release(ajorb, secinfo);
    return true;
  }

  // The section's kind, found through the index of names.
  auto *head = static_cast<sec_merge_info *>(*psinfo);
  jorb_hash_table *index = head != nullptr ? head->kind_index : nullptr;
  if (index == nullptr) {
    index = static_cast<jorb_hash_table *>(jorb_malloc(sizeof(jorb_hash_table)));
    if (index == nullptr || !jorb_hash_table_init(index, kind_index_newfunc)) {
      std::free(index);
      *psecinfo = nullptr;
      return false;
    }
    if (head != nullptr) head->kind_index = index;
  }
  auto fail = [&] {
    if (head == nullptr || head->kind_index != index) {
      jorb_hash_table_free(index);
      std::free(index);
    }
    *psecinfo = nullptr;
    return false;
  };

  kind_index_entry *named = kind_index_lookup(index, sec->name, true);
  if (named == nullptr) return fail();
  sec_merge_info *sinfo = named->kinds;
  while (sinfo != nullptr && !(sinfo->chain != nullptr && same_kind(sinfo->chain->sec, sec)))
    sinfo = sinfo->same_name;

  if (sinfo == nullptr) {
    sinfo = static_cast<sec_merge_info *>(jorb_alloc(ajorb, sizeof(sec_merge_info)));
    if (sinfo == nullptr) return fail();
    sinfo->htab = sec_merge_init(entsize, (sec->flags & SEC_STRINGS) != 0);
    if (sinfo->htab == nullptr) return fail();
    sinfo->chain = nullptr;
    sinfo->same_name = named->kinds;
    named->kinds = sinfo;
    // The new kind heads the list and takes the index with it.
    sinfo->next = head;
    sinfo->kind_index = index;
    if (head != nullptr) head->kind_index = nullptr;
    *psinfo = sinfo;
  }

  if (sinfo->chain != nullptr) {
    secinfo->next = sinfo->chain->next;
    sinfo->chain->next = secinfo;
  } else {
    secinfo->next = secinfo;
  }
  sinfo->chain = secinfo;
  secinfo->sec = sec;
  secinfo->psecinfo = psecinfo;
  secinfo->htab = sinfo->htab;
  secinfo->first = nullptr;
  *psecinfo = secinfo;
  return true;
}

jorb_boolean _jorb_merge_sections(jorb *ajorb, void *xsinfo,
                                  void (*remove_hook)(jorb *, asection *)) {
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo != nullptr;
       sinfo = sinfo->next) {
    if (sinfo->chain == nullptr) continue;

    // The circular list becomes a list in registration order.
    sec_merge_sec_info *first = sinfo->chain->next;
    sinfo->chain->next = nullptr;
    sinfo->chain = first;

    sec_merge_sec_info *secinfo;
    for (secinfo = sinfo->chain; secinfo != nullptr; secinfo = secinfo->next) {
      if ((secinfo->sec->flags & SEC_EXCLUDE) != 0) {
        *secinfo->psecinfo = nullptr;
        if (remove_hook != nullptr) remove_hook(ajorb, secinfo->sec);
      } else if (!record_section(sinfo, secinfo)) {
        break;
      }
    }
    // A failure leaves the kind's sections to be linked unmerged.
    if (secinfo != nullptr) continue;
    if (sinfo->htab->first == nullptr) continue;

    if (sinfo->htab->strings)
      merge_strings(sinfo);
    else
      merge_constants(sinfo->htab);

    // A section whose every entity is kept elsewhere takes no room: a cooked
    // size of 0 would read as "not sized" and bring its raw size back, so it
    // is excluded from the output, as an emptied stabs section is.
    for (secinfo = sinfo->chain; secinfo != nullptr; secinfo = secinfo->next)
      if (secinfo->first == nullptr) {
        secinfo->sec->_cooked_size = 0;
        secinfo->sec->flags |= SEC_EXCLUDE;
      }
  }
  return true;
}

jorb_boolean _jorb_write_merged_section(jorb *output_jorb, asection *sec, void *psecinfo) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (secinfo == nullptr || secinfo->first == nullptr) return true;
  auto pos = jorb_checked_add<file_ptr>(sec->output_section->filepos,
                                        static_cast<file_ptr>(sec->output_offset));
  if (!pos || jorb_seek(output_jorb, *pos, SEEK_SET) != 0) return false;
  return sec_merge_emit(output_jorb, secinfo->first);
}

jorb_vma _jorb_merged_section_offset(jorb *, asection **psec, void *psecinfo, jorb_vma offset,
                                     jorb_vma addend) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  asection *sec = *psec;
  const jorb_vma t = offset + addend;
  const jorb_size_type raw = sec->_raw_size;

  if (t >= raw) {
    if (t > raw)
      (*_jorb_error_handler)(JORB_TEXT("%s: access beyond end of merged section (%ld + %ld)"),
                             jorb_get_filename(sec->owner), static_cast<long>(offset),
                             static_cast<long>(addend));
    return secinfo->first != nullptr ? sec->_cooked_size : 0;
  }

  const sec_merge_hash *htab = secinfo->htab;
  const unsigned int k = htab->entsize;
  const jorb_byte *contents = secinfo->contents;
  jorb_size_type start;
  if (!htab->strings) {
    start = t - t % k;
  } else if (k == 1) {
    start = t;
    while (start > 0 && contents[start - 1] != 0) --start;
  } else {
    start = t - t % k;
    while (start >= k && !all_zero(contents + start - k, k)) start -= k;
  }

  sec_merge_hash_entry *entry =
      sec_merge_hash_lookup(secinfo->htab, contents + start, 0, false);
  if (entry == nullptr) {
    // Only padding after a terminator can miss: it is taken as the
    // terminator of the first entry.  Anything else cannot be placed.
    if (!htab->strings || contents[start] != 0 || htab->first == nullptr) {
      JORB_ASSERT(false);
      return offset < sec->_cooked_size ? offset : sec->_cooked_size;
    }
    entry = htab->first;
    start = (t / k + 1) * k - entry->len;
  }
  *psec = entry->secinfo->sec;
  return entry->u.index + (offset - start);
}

// The tables of every kind of the link, once the final link is written.
void _jorb_merge_sections_free(void *xsinfo) {
  auto *sinfo = static_cast<sec_merge_info *>(xsinfo);
  if (sinfo != nullptr && sinfo->kind_index != nullptr) {
    jorb_hash_table_free(sinfo->kind_index);
    std::free(sinfo->kind_index);
    sinfo->kind_index = nullptr;
  }
  for (; sinfo != nullptr; sinfo = sinfo->next) {
    if (sinfo->htab != nullptr) sec_merge_free(sinfo->htab);
    sinfo->htab = nullptr;
  }
}
