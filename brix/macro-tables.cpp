// Macro tables: a unit's tree of included files and its definitions, each
// keyed by name and by the position where it starts, with where an #undef
// ended it.  Positions order by the inclusion tree: a line of an included
// file lies after the #include line and before the next line of its parent.
#include <cstring>
#include <vector>

#include "brix/macro.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

void check(bool condition, const char *text) {
  if (!condition)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "macro table", text);
}

int node_depth(const macro_source_node *node) {
  int depth = 0;
  for (; node->parent != nullptr; node = node->parent)
    depth++;
  return depth;
}

int compare_key(const macro_def_key *key, const char *name, macro_source_node *file, int line) {
  int by_name = std::strcmp(key->name, name);
  if (by_name != 0)
    return by_name;
  return compare_locations(key->defined_in, key->defined_at_line, file, line);
}

int compare_tree_keys(libtesk::splay_tree_key a, libtesk::splay_tree_key b) {
  const auto *kb = reinterpret_cast<const macro_def_key *>(b);
  return compare_key(reinterpret_cast<const macro_def_key *>(a), kb->name, kb->defined_in,
                     kb->defined_at_line);
}

// Tables on an obstack or with a byte cache give their records back with
// the obstack; only heap tables free them one by one.
bool frees_strings(const macro_def_table *t) { return t->bcache == nullptr; }
bool frees_records(const macro_def_table *t) { return t->obstack == nullptr; }

void free_key(libtesk::splay_tree_key k) {
  auto *key = reinterpret_cast<macro_def_key *>(k);
  macro_def_table *t = key->table;
  if (frees_strings(t))
    macro_bcache_free(t, const_cast<char *>(key->name));
  if (frees_records(t))
    macro_free(key, t);
}

void free_body(libtesk::splay_tree_value v) {
  auto *body = reinterpret_cast<macro_def_body *>(v);
  macro_def_table *t = body->table;
  if (frees_strings(t)) {
    for (int i = 0; i < body->param_count; i++)
      macro_bcache_free(t, const_cast<char *>(body->params[i]));
    if (body->params != nullptr)
      macro_bcache_free(t, static_cast<void *>(body->params));
    macro_bcache_free(t, const_cast<char *>(body->body));
  }
  if (frees_records(t))
    macro_free(body, t);
}

void *tree_allocate(std::size_t size, void *data) {
  return macro_table_alloc(int(size), static_cast<macro_def_table *>(data));
}

void tree_free(void *memory, void *data) {
  auto *t = static_cast<macro_def_table *>(data);
  if (frees_records(t))
    macro_free(memory, t);
}

libtesk::splay_tree_node *find_definition(const char *name, macro_source_node *file, int line) {
  macro_def_table *t = file->table;
  macro_def_key query{t, name, file, line, nullptr, 0};
  auto key = reinterpret_cast<libtesk::splay_tree_key>(&query);
  libtesk::splay_tree_node *n = libtesk::splay_find(t->definitions, key);
  if (n == nullptr) {
    n = libtesk::splay_find_predecessor(t->definitions, key);
    if (n != nullptr && std::strcmp(reinterpret_cast<macro_def_key *>(n->key)->name, name) != 0)
      n = nullptr;
  }
  if (n == nullptr)
    return nullptr;
  auto *found = reinterpret_cast<macro_def_key *>(n->key);
  if (compare_locations(file, line, found->undefined_in, found->undefined_at_line) < 0)
    return n;
  return nullptr;
}

macro_def_key *check_redefinition(macro_source_node *source, int line, const char *name, int kind,
                                  int argc, const char **argv, const char *replacement) {
  libtesk::splay_tree_node *n = find_definition(name, source, line);
  if (n == nullptr)
    return nullptr;
  auto *key = reinterpret_cast<macro_def_key *>(n->key);
  auto *body = reinterpret_cast<macro_def_body *>(n->value);
  bool same = body->kind == kind && std::strcmp(body->body, replacement) == 0;
  if (same && kind == function_like_macro) {
    same = body->param_count == argc;
    for (int i = 0; same && i < argc; i++)
      same = std::strcmp(body->params[i], argv[i]) == 0;
  }
  if (!same)
    report_complaint(symbol_read_complaints,
                     "macro `%s' redefined at %s:%d; original definition at %s:%d", name,
                     source->filename, line, key->defined_in->filename, key->defined_at_line);
  return key;
}

void define(macro_source_node *source, int line, const char *name, int kind, int argc,
            const char **argv, const char *replacement) {
  macro_def_table *t = source->table;
  macro_def_key *in_force = check_redefinition(source, line, name, kind, argc, argv, replacement);
  if (in_force != nullptr && compare_key(in_force, name, source, line) == 0)
    return;  // the same definition recorded twice
  auto *key = static_cast<macro_def_key *>(macro_table_alloc(int(sizeof(macro_def_key)), t));
  *key = macro_def_key{t, macro_bcache_string(t, name), source, line, nullptr, 0};
  auto *body = static_cast<macro_def_body *>(macro_table_alloc(int(sizeof(macro_def_body)), t));
  const char **params = nullptr;
  if (kind == function_like_macro && argc > 0) {
    std::vector<const char *> stored(std::size_t(argc), nullptr);
    for (int i = 0; i < argc; i++)
      stored[std::size_t(i)] = macro_bcache_string(t, argv[i]);
    params = static_cast<const char **>(const_cast<void *>(
        macro_bcache_copy(t, stored.data(), int(sizeof(const char *) * stored.size()))));
  }
  *body = macro_def_body{t, kind, kind == function_like_macro ? argc : 0, params,
                         macro_bcache_string(t, replacement)};
  auto k = reinterpret_cast<libtesk::splay_tree_key>(key);
  bool present = libtesk::splay_find(t->definitions, k) != nullptr;
  libtesk::splay_insert(t->definitions, k, reinterpret_cast<libtesk::splay_tree_value>(body));
  if (present)
    free_key(k);  // the tree keeps its own key
}

}  // namespace

// --- Allocation ----------------------------------------------------------------------

void *macro_table_alloc(int size, macro_def_table *table) {
  if (table->obstack != nullptr)
    return libtesk::obstack_alloc(table->obstack, std::size_t(size));
  return checked_alloc(std::size_t(size));
}

void macro_free(void *object, macro_def_table *table) {
  check(table->obstack == nullptr, "! t->obstack");
  checked_free(object);
}

const void *macro_bcache_copy(macro_def_table *table, const void *bytes, int length) {
  if (table->bcache != nullptr)
    return bcache_intern(bytes, length, table->bcache);
  void *copy = checked_alloc(std::size_t(length));
  std::memcpy(copy, bytes, std::size_t(length));
  return copy;
}

const char *macro_bcache_string(macro_def_table *table, const char *text) {
  return static_cast<const char *>(macro_bcache_copy(table, text, int(std::strlen(text) + 1)));
}

void macro_bcache_free(macro_def_table *table, void *object) {
  check(table->bcache == nullptr, "! t->bcache");
  checked_free(object);
}

// --- Tables and the inclusion tree ---------------------------------------------------------

macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *cache) {
  void *p = obstack != nullptr ? libtesk::obstack_alloc(obstack, sizeof(macro_def_table))
                               : checked_alloc(sizeof(macro_def_table));
  auto *t = static_cast<macro_def_table *>(p);
  *t = macro_def_table{obstack, cache, nullptr, nullptr};
  t->definitions = libtesk::splay_create_with_allocator(compare_tree_keys, free_key, free_body,
                                                        tree_allocate, tree_free, t);
  return t;
}

void macro_table_free(macro_def_table *table) {
  if (table->main_source != nullptr)
    free_inclusion_tree(table->main_source);
  libtesk::splay_destroy(table->definitions);
  table->main_source = nullptr;
  table->definitions = nullptr;
}

namespace {

macro_source_node *new_node(macro_def_table *t, const char *name) {
  auto *node = static_cast<macro_source_node *>(macro_table_alloc(int(sizeof(macro_source_node)), t));
  *node = macro_source_node{t, macro_bcache_string(t, name), nullptr, 0, nullptr, nullptr};
  return node;
}

}  // namespace

macro_source_node *macro_set_main(macro_def_table *table, const char *filename) {
  check(table->main_source == nullptr, "! t->main_source");
  table->main_source = new_node(table, filename);
  return table->main_source;
}

macro_source_node *macro_main(macro_def_table *table) {
  check(table->main_source != nullptr, "t->main_source");
  return table->main_source;
}

macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included) {
  macro_source_node **link = &source->children;
  while (*link != nullptr && (*link)->parent_line > line)
    link = &(*link)->next_sibling;
  if (*link != nullptr && (*link)->parent_line == line) {
    report_complaint(symbol_read_complaints, "both `%s' and `%s' allegedly #included at %s:%d",
                     included, (*link)->filename, source->filename, line);
    // Nudge it below the ones already there.
    while (*link != nullptr && (*link)->parent_line == line) {
      line++;
      link = &(*link)->next_sibling;
    }
  }
  macro_source_node *node = new_node(source->table, included);
  node->parent = source;
  node->parent_line = line;
  node->next_sibling = *link;
  *link = node;
  return node;
}

namespace {

bool names_file(const char *filename, const char *name) {
  std::size_t file_length = std::strlen(filename), name_length = std::strlen(name);
  if (std::strcmp(filename, name) == 0)
    return true;
  return name_length < file_length && std::strcmp(filename + file_length - name_length, name) == 0 &&
         filename[file_length - name_length - 1] == '/';
}

// The shallowest match below NODE; *DEPTH its depth relative to NODE.
macro_source_node *find_inclusion(macro_source_node *node, const char *name, int *depth) {
  if (names_file(node->filename, name)) {
    *depth = 0;
    return node;
  }
  macro_source_node *best = nullptr;
  int best_depth = 0;
  for (macro_source_node *child = node->children; child != nullptr; child = child->next_sibling) {
    int d = 0;
    macro_source_node *found = find_inclusion(child, name, &d);
    if (found != nullptr && (best == nullptr || d < best_depth)) {
      best = found;
      best_depth = d;
    }
  }
  *depth = best_depth + 1;
  return best;
}

}  // namespace

macro_source_node *macro_find_inclusion(macro_source_node *source, const char *name) {
  int depth = 0;
  return find_inclusion(source, name, &depth);
}

void free_inclusion_tree(macro_source_node *node) {
  macro_source_node *child = node->children;
  while (child != nullptr) {
    macro_source_node *next = child->next_sibling;
    free_inclusion_tree(child);
    child = next;
  }
  macro_def_table *t = node->table;
  if (frees_strings(t))
    macro_bcache_free(t, const_cast<char *>(node->filename));
  if (frees_records(t))
    macro_free(node, t);
}

int compare_locations(macro_source_node *file1, int line1, macro_source_node *file2, int line2) {
  if (file1 == nullptr)
    return file2 == nullptr ? 0 : 1;
  if (file2 == nullptr)
    return -1;
  bool included1 = false, included2 = false;
  if (file1 != file2) {
    int depth1 = node_depth(file1), depth2 = node_depth(file2);
    while (depth1 > depth2) {
      line1 = file1->parent_line;
      file1 = file1->parent;
      included1 = true;
      depth1--;
    }
    while (depth2 > depth1) {
      line2 = file2->parent_line;
      file2 = file2->parent;
      included2 = true;
      depth2--;
    }
    while (file1 != file2) {
      line1 = file1->parent_line;
      file1 = file1->parent;
      line2 = file2->parent_line;
      file2 = file2->parent;
      included1 = included2 = true;
      check(file1 != nullptr && file2 != nullptr, "file1 && file2");
    }
  }
  if (line1 != line2)
    return line1 - line2;
  check(!included1 || !included2, "! included1 || ! included2");
  return included1 ? 1 : included2 ? -1 : 0;
}

// --- Definitions ----------------------------------------------------------------------------

void macro_define_object_like(macro_source_node *source, int line, const char *name,
                              const char *replacement) {
  define(source, line, name, object_like_macro, 0, nullptr, replacement);
}

void macro_define_function_like(macro_source_node *source, int line, const char *name, int argc,
                                const char **argv, const char *replacement) {
  define(source, line, name, function_like_macro, argc, argv, replacement);
}

void macro_remove_definition(macro_source_node *source, int line, const char *name) {
  libtesk::splay_tree_node *n = find_definition(name, source, line);
  if (n == nullptr)
    return;  // an #undef of a name not defined here
  auto *key = reinterpret_cast<macro_def_key *>(n->key);
  if (key->undefined_in != nullptr)
    report_complaint(symbol_read_complaints, "macro '%s' is #undefined twice, at %s:%d and %s:%d",
                     name, source->filename, line, key->undefined_in->filename,
                     key->undefined_at_line);
  key->undefined_in = source;
  key->undefined_at_line = line;
}

macro_def_body *macro_find_body(macro_source_node *source, int line, const char *name) {
  libtesk::splay_tree_node *n = find_definition(name, source, line);
  return n != nullptr ? reinterpret_cast<macro_def_body *>(n->value) : nullptr;
}

macro_source_node *macro_find_definition_place(macro_source_node *source, int line,
                                               const char *name, int *definition_line) {
  libtesk::splay_tree_node *n = find_definition(name, source, line);
  if (n == nullptr)
    return nullptr;
  auto *key = reinterpret_cast<macro_def_key *>(n->key);
  *definition_line = key->defined_at_line;
  return key->defined_in;
}
