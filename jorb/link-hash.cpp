// The link hash table: the global symbols of a link, their lookup with the
// symbol-wrapping rules, traversal and the list of undefined symbols.
#include "jorb/libjorb.h"
#include "jorb/link.h"

#include <cstdlib>
#include <cstring>
#include <string>

jorb_hash_entry *_jorb_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                         const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(jorb_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *h = reinterpret_cast<jorb_link_hash_entry *>(entry);
  h->type = jorb_link_hash_new;
  h->next = nullptr;
  // No state reads the union before setting it, but a cleared one keeps a
  // later change of state from picking up another state's leftovers.
  std::memset(&h->u, 0, sizeof h->u);
  return entry;
}

jorb_boolean _jorb_link_hash_table_init(jorb_link_hash_table *table, jorb *ajorb,
                                        jorb_hash_newfunc_type newfunc) {
  table->creator = ajorb->xvec;
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  table->type = jorb_link_generic_hash_table;
  return jorb_hash_table_init(&table->table, newfunc);
}

jorb_link_hash_entry *jorb_link_hash_follow(jorb_link_hash_entry *h) {
  // The slow pointer moves every other step: a chain that loops (which the
  // linker itself never makes) ends the walk instead of the program.
  jorb_link_hash_entry *slow = h;
  bool move_slow = false;
  while ((h->type == jorb_link_hash_indirect || h->type == jorb_link_hash_warning) &&
         h->u.i.link != nullptr) {
    h = h->u.i.link;
    if (move_slow) slow = slow->u.i.link;
    move_slow = !move_slow;
    if (h == slow) break;
  }
  return h;
}

jorb_link_hash_entry *jorb_link_hash_lookup(jorb_link_hash_table *table, const char *string,
                                            jorb_boolean create, jorb_boolean copy,
                                            jorb_boolean follow) {
  auto *h = reinterpret_cast<jorb_link_hash_entry *>(
      jorb_hash_lookup(&table->table, string, create, copy));
  if (follow && h != nullptr) h = jorb_link_hash_follow(h);
  return h;
}

jorb_link_hash_entry *jorb_wrapped_link_hash_lookup(jorb *ajorb, jorb_link_info *info,
                                                    const char *string, jorb_boolean create,
                                                    jorb_boolean copy, jorb_boolean follow) {
  if (info->wrap_hash != nullptr) {
    const char lead = ajorb->xvec->symbol_leading_char;
    const char *l = string;
    if (*l == lead && lead != '\0') ++l;

    static constexpr char wrap_prefix[] = "__wrap_";
    static constexpr char real_prefix[] = "__real_";
    constexpr std::size_t prefix_len = sizeof real_prefix - 1;

    const char *unwrapped = nullptr;
    const char *prefix = nullptr;
    if (jorb_hash_lookup(info->wrap_hash, l, false, false) != nullptr) {
      prefix = wrap_prefix;
      unwrapped = l;
    } else if (std::strncmp(l, real_prefix, prefix_len) == 0 &&
               jorb_hash_lookup(info->wrap_hash, l + prefix_len, false, false) != nullptr) {
      prefix = "";
      unwrapped = l + prefix_len;
    }
    if (unwrapped != nullptr) {
      std::string name;
      if (lead != '\0') name += lead;
      name += prefix;
      name += unwrapped;
      // The name is temporary, so the table always keeps a copy.
      return jorb_link_hash_lookup(info->hash, name.c_str(), create, true, follow);
    }
  }
  return jorb_link_hash_lookup(info->hash, string, create, copy, follow);
}

namespace {

struct traverse_closure {
  jorb_boolean (*function)(jorb_link_hash_entry *, void *);
  void *info;
};

jorb_boolean traverse_one(jorb_hash_entry *entry, void *data) {
  auto *closure = static_cast<traverse_closure *>(data);
  return closure->function(reinterpret_cast<jorb_link_hash_entry *>(entry), closure->info);
}

}  // namespace

void jorb_link_hash_traverse(jorb_link_hash_table *table,
                             jorb_boolean (*function)(jorb_link_hash_entry *, void *), void *info) {
  traverse_closure closure{function, info};
  jorb_hash_traverse(&table->table, traverse_one, &closure);
}

void jorb_link_add_undef(jorb_link_hash_table *table, jorb_link_hash_entry *h) {
  if (h->next != nullptr || h == table->undefs_tail) {
    JORB_ASSERT(false);
    // Linking an entry that is already on the list a second time would
    // close the list into a loop that the archive scan never leaves.  Only
    // the referenced mark, which is no list link, may be replaced.
    if (h->next != h) return;
    h->next = nullptr;
  }
  if (table->undefs_tail != nullptr) table->undefs_tail->next = h;
  if (table->undefs == nullptr) table->undefs = h;
  table->undefs_tail = h;
}

jorb_hash_entry *_jorb_generic_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                                 const char *string) {
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(
        jorb_hash_allocate(table, sizeof(generic_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _jorb_link_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *ret = reinterpret_cast<generic_link_hash_entry *>(entry);
  ret->written = false;
  ret->sym = nullptr;
  return entry;
}

jorb_link_hash_table *_jorb_generic_link_hash_table_create(jorb *ajorb) {
  auto *ret = static_cast<generic_link_hash_table *>(jorb_malloc(sizeof(generic_link_hash_table)));
  if (ret == nullptr) return nullptr;
  if (!_jorb_link_hash_table_init(&ret->root, ajorb, _jorb_generic_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root;
}

void _jorb_generic_link_hash_table_free(jorb_link_hash_table *table) {
  if (table == nullptr) return;
  jorb_hash_table_free(&table->table);
  std::free(reinterpret_cast<generic_link_hash_table *>(table));
}
