// The ELF string table: strings are added with reference counts while an
// output is planned; finalizing drops the unreferenced ones and stores every
// string that is the tail of a longer kept one inside that longer one.
#include "jorb/elf/elf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr jorb_size_type no_index = ~static_cast<jorb_size_type>(0);

jorb_hash_entry *elf_strtab_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                         const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(elf_strtab_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    auto *ret = reinterpret_cast<elf_strtab_hash_entry *>(entry);
    ret->u.index = no_index;
    ret->refcount = 0;
    ret->len = 0;
  }
  return entry;
}

void consistency_warning() { JORB_ASSERT(false); }

}  // namespace

elf_strtab_hash *_jorb_elf_strtab_init() {
  auto *table = static_cast<elf_strtab_hash *>(jorb_malloc(sizeof(elf_strtab_hash)));
  if (table == nullptr) return nullptr;
  if (!jorb_hash_table_init(&table->table, elf_strtab_hash_newfunc)) {
    std::free(table);
    return nullptr;
  }
  table->sec_size = 0;
  table->size = 1;
  table->alloced = 64;
  table->array = static_cast<elf_strtab_hash_entry **>(
      jorb_malloc(table->alloced * sizeof(elf_strtab_hash_entry *)));
  if (table->array == nullptr) {
    jorb_hash_table_free(&table->table);
    std::free(table);
    return nullptr;
  }
  table->array[0] = nullptr;
  table->owner = nullptr;
  table->pending = nullptr;
  table->pending_count = table->pending_alloced = 0;
  table->pending_failed = false;
  return table;
}

elf_strtab_hash *_jorb_elf_strtab_init_in(jorb *owner) {
  auto *table = static_cast<elf_strtab_hash *>(jorb_zalloc(owner, sizeof(elf_strtab_hash)));
  if (table == nullptr) return nullptr;
  // The hash table's buckets and entries come from the handle's arena too.
  unsigned int buckets = jorb_default_hash_table_size;
  table->table.table =
      static_cast<jorb_hash_entry **>(jorb_zalloc(owner, buckets * sizeof(jorb_hash_entry *)));
  table->alloced = 64;
  table->array = static_cast<elf_strtab_hash_entry **>(
      jorb_alloc(owner, table->alloced * sizeof(elf_strtab_hash_entry *)));
  if (table->table.table == nullptr || table->array == nullptr) return nullptr;
  table->table.size = buckets;
  table->table.newfunc = elf_strtab_hash_newfunc;
  table->table.memory = owner->memory;
  table->size = 1;
  table->array[0] = nullptr;
  table->owner = owner;
  return table;
}

void _jorb_elf_strtab_free(elf_strtab_hash *tab) {
  if (tab == nullptr || tab->owner != nullptr) return;
  jorb_hash_table_free(&tab->table);
  std::free(tab->array);
  std::free(tab->pending);
  std::free(tab);
}

namespace {

// Counts a reference to ENTRY (null: the lookup failed), giving it the next
// index the first time.
jorb_size_type strtab_add(elf_strtab_hash *tab, elf_strtab_hash_entry *entry) {
  if (entry == nullptr) return no_index;
  entry->refcount++;
  if (entry->len == 0) {
    std::size_t len = std::strlen(entry->root.string) + 1;
    if (len > 0xffffffffu) return no_index;
    entry->len = static_cast<unsigned int>(len);
    if (tab->size == tab->alloced) {
      auto grown = jorb_checked_mul<jorb_size_type>(tab->alloced, 2);
      std::size_t bytes = 0;
      if (!grown || __builtin_mul_overflow(static_cast<std::size_t>(*grown),
                                           sizeof(elf_strtab_hash_entry *), &bytes))
        return no_index;
      elf_strtab_hash_entry **array;
      if (tab->owner != nullptr) {
        // The old array stays in the arena; doubling keeps the total linear.
        array = static_cast<elf_strtab_hash_entry **>(jorb_alloc(tab->owner, bytes));
        if (array != nullptr) std::memcpy(array, tab->array, tab->size * sizeof(elf_strtab_hash_entry *));
      } else {
        array = static_cast<elf_strtab_hash_entry **>(jorb_realloc(tab->array, bytes));
      }
      if (array == nullptr) return no_index;
      tab->array = array;
      tab->alloced = *grown;
    }
    entry->u.index = tab->size++;
    tab->array[entry->u.index] = entry;
  }
  return entry->u.index;
}

jorb_size_type add_entry(elf_strtab_hash *tab, const jorb_hash_entry *name) {
  if (*name->string == '\0') return 0;
  if (tab->sec_size != 0) consistency_warning();
  return strtab_add(tab, reinterpret_cast<elf_strtab_hash_entry *>(
                             jorb_hash_lookup_hashed(&tab->table, name->string, name->hash, true, false)));
}

// A symbol name without its version: the part before an '@' is a string of
// its own.
jorb_size_type add_unversioned(elf_strtab_hash *tab, const jorb_hash_entry *name) {
  const char *at = std::strchr(name->string, '@');
  if (at == nullptr) return add_entry(tab, name);
  const std::size_t len = static_cast<std::size_t>(at - name->string);
  if (len == 0) return 0;
  if (tab->sec_size != 0) consistency_warning();
  auto *copy = static_cast<char *>(jorb_malloc(len + 1));
  if (copy == nullptr) return no_index;
  std::memcpy(copy, name->string, len);
  copy[len] = '\0';
  const jorb_size_type indx =
      strtab_add(tab, reinterpret_cast<elf_strtab_hash_entry *>(jorb_hash_lookup(&tab->table, copy, true, true)));
  std::free(copy);
  return indx;
}

}  // namespace

jorb_boolean _jorb_elf_strtab_flush(elf_strtab_hash *tab) {
  if (tab->pending_count != 0) {
    // Counted first: an addition never adds to the list, but stay safe.
    const std::size_t n = tab->pending_count;
    tab->pending_count = 0;
    for (std::size_t i = 0; i < n; i++) {
      const jorb_size_type indx = add_unversioned(tab, tab->pending[i].name);
      if (indx == no_index) tab->pending_failed = true;
      *tab->pending[i].index = static_cast<std::uint32_t>(indx);
    }
  }
  return !tab->pending_failed;
}

jorb_boolean _jorb_elf_strtab_add_later(elf_strtab_hash *tab, const jorb_hash_entry *name, std::uint32_t *index) {
  if (tab->owner != nullptr) {
    const jorb_size_type indx = add_unversioned(tab, name);
    *index = static_cast<std::uint32_t>(indx);
    return indx != no_index;
  }
  if (tab->pending_count == tab->pending_alloced) {
    const std::size_t grown = tab->pending_alloced != 0 ? tab->pending_alloced * 2 : 256;
    auto *p = static_cast<elf_strtab_pending *>(jorb_realloc(tab->pending, grown * sizeof(elf_strtab_pending)));
    if (p == nullptr) return false;
    tab->pending = p;
    tab->pending_alloced = grown;
  }
  tab->pending[tab->pending_count++] = {name, index};
  *index = 0;
  return true;
}

jorb_size_type _jorb_elf_strtab_add(elf_strtab_hash *tab, const char *str, jorb_boolean copy) {
  _jorb_elf_strtab_flush(tab);
  if (*str == '\0') return 0;
  if (tab->sec_size != 0) consistency_warning();
  return strtab_add(tab, reinterpret_cast<elf_strtab_hash_entry *>(jorb_hash_lookup(&tab->table, str, true, copy)));
}

void _jorb_elf_strtab_addref(elf_strtab_hash *tab, jorb_size_type idx) {
  _jorb_elf_strtab_flush(tab);
  if (idx == 0 || idx == no_index) return;
  if (tab->sec_size != 0 || idx >= tab->size) {
    consistency_warning();
    return;
  }
  tab->array[idx]->refcount++;
}

void _jorb_elf_strtab_delref(elf_strtab_hash *tab, jorb_size_type idx) {
  _jorb_elf_strtab_flush(tab);
  if (idx == 0 || idx == no_index) return;
  if (tab->sec_size != 0 || idx >= tab->size) {
    consistency_warning();
    return;
  }
  if (tab->array[idx]->refcount == 0) consistency_warning();
  tab->array[idx]->refcount--;
}

void _jorb_elf_strtab_clear_all_refs(elf_strtab_hash *tab) {
  _jorb_elf_strtab_flush(tab);
  for (jorb_size_type idx = 1; idx < tab->size; idx++) tab->array[idx]->refcount = 0;
}

jorb_size_type _jorb_elf_strtab_size(elf_strtab_hash *tab) {
  _jorb_elf_strtab_flush(tab);
  return tab->sec_size ? tab->sec_size : tab->size;
}

jorb_size_type _jorb_elf_strtab_offset(elf_strtab_hash *tab, jorb_size_type idx) {
  _jorb_elf_strtab_flush(tab);
  if (idx == 0) return 0;
  if (idx >= tab->size || tab->sec_size == 0) {
    consistency_warning();
    return 0;
  }
  elf_strtab_hash_entry *entry = tab->array[idx];
  if (entry->refcount == 0) consistency_warning();
  entry->refcount--;
  return tab->array[idx]->u.index;
}

jorb_boolean _jorb_elf_strtab_emit(jorb *ajorb, elf_strtab_hash *tab) {
  if (!_jorb_elf_strtab_flush(tab)) return false;
  // One buffer and one write: string tables of big links hold many thousands
  // of names.
  std::vector<char> out;
  out.reserve(static_cast<std::size_t>(tab->sec_size));
  out.push_back('\0');
  for (jorb_size_type i = 1; i < tab->size; ++i) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount != 0) consistency_warning();
    if (e->len == 0) continue;
    out.insert(out.end(), e->root.string, e->root.string + e->len);
  }
  if (out.size() != tab->sec_size) consistency_warning();
  return jorb_bwrite(out.data(), out.size(), ajorb) == out.size();
}

void _jorb_elf_strtab_finalize(elf_strtab_hash *tab) {
  _jorb_elf_strtab_flush(tab);
  // Kept strings sorted by their reversed text: a string that is the tail of
  // another then sits just before the strings it is the tail of, so each
  // tail is found with one comparison instead of a search.
  std::vector<elf_strtab_hash_entry *> kept;
  kept.reserve(static_cast<std::size_t>(tab->size));
  for (jorb_size_type i = 1; i < tab->size; ++i) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount != 0)
      kept.push_back(e);
    else
      e->len = 0;
  }

  auto reversed_less = [](const elf_strtab_hash_entry *a, const elf_strtab_hash_entry *b) {
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(a->root.string) + a->len - 1;
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b->root.string) + b->len - 1;
    std::size_t n = std::min(a->len, b->len) - 1;
    for (std::size_t k = 1; k <= n; ++k) {
      if (pa[-static_cast<std::ptrdiff_t>(k)] != pb[-static_cast<std::ptrdiff_t>(k)])
        return pa[-static_cast<std::ptrdiff_t>(k)] < pb[-static_cast<std::ptrdiff_t>(k)];
    }
    return a->len < b->len;
  };
  std::sort(kept.begin(), kept.end(), reversed_less);

  auto is_tail_of = [](const elf_strtab_hash_entry *b, const elf_strtab_hash_entry *a) {
    return b->len < a->len &&
           std::memcmp(a->root.string + (a->len - b->len), b->root.string, b->len - 1) == 0;
  };

  // From the back: each entry's root is the kept string it ends up inside.
  std::vector<elf_strtab_hash_entry *> root(kept.size());
  for (std::size_t i = kept.size(); i-- > 0;) {
    if (i + 1 < kept.size() && is_tail_of(kept[i], kept[i + 1]))
      root[i] = root[i + 1];
    else
      root[i] = kept[i];
  }
  std::vector<unsigned int> own_len(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    own_len[i] = kept[i]->len;
    if (root[i] != kept[i]) kept[i]->len = 0;
  }

  jorb_size_type size = 1;
  for (jorb_size_type i = 1; i < tab->size; ++i) {
    elf_strtab_hash_entry *e = tab->array[i];
    if (e->refcount != 0 && e->len != 0) {
      e->u.index = size;
      size += e->len;
    }
  }
  tab->sec_size = size;

  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (root[i] == kept[i]) continue;
    kept[i]->u.index = root[i]->u.index + root[i]->len - own_len[i];
  }
}
