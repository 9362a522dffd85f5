// Self-adjusting binary search tree keyed by an opaque word.  Every lookup,
// insertion and removal first brings the key (or its nearest neighbour) to the
// root, so recently used keys stay cheap to reach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libtesk {

// A key or a value is one machine word: an integer or a pointer cast to one.
using splay_tree_key = std::uintptr_t;
using splay_tree_value = std::uintptr_t;

struct splay_tree_node {
  splay_tree_key key;
  splay_tree_value value;
  splay_tree_node *left;
  splay_tree_node *right;
};

using splay_tree_compare_fn = int (*)(splay_tree_key a, splay_tree_key b);
using splay_tree_delete_key_fn = void (*)(splay_tree_key key);
using splay_tree_delete_value_fn = void (*)(splay_tree_value value);
using splay_tree_allocate_fn = void *(*)(std::size_t size, void *data);
using splay_tree_deallocate_fn = void (*)(void *memory, void *data);
using splay_tree_foreach_fn = int (*)(splay_tree_node *node, void *data);

struct splay_tree_record {
  splay_tree_node *root;
  splay_tree_compare_fn comp;
  splay_tree_delete_key_fn delete_key;      // may be NULL
  splay_tree_delete_value_fn delete_value;  // may be NULL
  splay_tree_allocate_fn allocate;
  splay_tree_deallocate_fn deallocate;
  void *allocate_data;
};

// The default node allocator: checked allocation (never NULL) and free.
void *splay_default_allocate(std::size_t size, void *data);
void splay_default_free(void *memory, void *data);

splay_tree_record *splay_create(splay_tree_compare_fn comp, splay_tree_delete_key_fn delete_key,
                                splay_tree_delete_value_fn delete_value);
splay_tree_record *splay_create_with_allocator(splay_tree_compare_fn comp,
                                               splay_tree_delete_key_fn delete_key,
                                               splay_tree_delete_value_fn delete_value,
                                               splay_tree_allocate_fn allocate,
                                               splay_tree_deallocate_fn deallocate,
                                               void *allocate_data);
// Frees every node (passing keys and values to the disposal functions) and
// then the tree record itself.
void splay_destroy(splay_tree_record *tree);

// Rotates the node with KEY, or the last node met looking for it, to the root.
void splay_bring_to_root(splay_tree_record *tree, splay_tree_key key);

// Stores VALUE under KEY and returns the node, now the root.  An existing
// node keeps its key; its old value goes to delete_value.
splay_tree_node *splay_insert(splay_tree_record *tree, splay_tree_key key, splay_tree_value value);
// Removes KEY's node; its value goes to delete_value, its key is kept by the
// caller.  Nothing happens when KEY is absent.
void splay_remove(splay_tree_record *tree, splay_tree_key key);

splay_tree_node *splay_find(splay_tree_record *tree, splay_tree_key key);
// The node with the greatest key below KEY, or NULL.
splay_tree_node *splay_find_predecessor(splay_tree_record *tree, splay_tree_key key);
// The node with the least key above KEY, or NULL.
splay_tree_node *splay_find_successor(splay_tree_record *tree, splay_tree_key key);
// Rightmost and leftmost nodes, found without reshaping the tree.
splay_tree_node *splay_max(splay_tree_record *tree);
splay_tree_node *splay_min(splay_tree_record *tree);

// Calls FN on every node in increasing key order.  A nonzero result stops
// the walk and is returned; 0 when every node was visited.
int splay_walk(splay_tree_record *tree, splay_tree_foreach_fn fn, void *data);

// Comparison functions for keys that are signed integers or addresses.
int splay_compare_ints(splay_tree_key a, splay_tree_key b);
int splay_compare_pointers(splay_tree_key a, splay_tree_key b);

// Frees NODE and everything below it, children first, passing each key and
// value to the disposal functions.
void splay_free_subtree(splay_tree_record *tree, splay_tree_node *node);

}  // namespace libtesk
