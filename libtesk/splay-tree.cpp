// The splay trees' operations: splaying a key to the root, insertion, removal,
// lookup of neighbours and in-order traversal.
#include "libtesk/splay-tree.h"

#include "libtesk/xmalloc.h"

#include <cstdlib>
#include <vector>

namespace libtesk {

namespace {

// The nodes from the root down to the one a splay stops at.  Most trees are
// shallow, so a small inline array serves; a degenerate tree (keys inserted
// in order) spills to the heap instead of deepening the call stack.
class NodePath {
public:
  void push(splay_tree_node *n) {
    if (size_ < kInline)
      inline_[size_] = n;
    else
      spill_.push_back(n);
    ++size_;
  }
  splay_tree_node *operator[](std::size_t i) const {
    return i < kInline ? inline_[i] : spill_[i - kInline];
  }
  std::size_t size() const { return size_; }

private:
  static constexpr std::size_t kInline = 64;
  splay_tree_node *inline_[kInline];
  std::vector<splay_tree_node *> spill_;
  std::size_t size_ = 0;
};

// Puts X, a child of P, in P's place (the link into P is the caller's job).
void rotate_up(splay_tree_node *x, splay_tree_node *p) {
  if (p->left == x) {
    p->left = x->right;
    x->right = p;
  } else {
    p->right = x->left;
    x->left = p;
  }
}

void relink(splay_tree_node *parent, splay_tree_node *old_child, splay_tree_node *new_child) {
  if (parent->left == old_child)
    parent->left = new_child;
  else
    parent->right = new_child;
}

void dispose_node(splay_tree_record *tree, splay_tree_node *n) {
  if (tree->delete_key)
    tree->delete_key(n->key);
  if (tree->delete_value)
    tree->delete_value(n->value);
  tree->deallocate(n, tree->allocate_data);
}

}  // namespace

void *splay_default_allocate(std::size_t size, void *) { return xmalloc(size); }

void splay_default_free(void *memory, void *) { std::free(memory); }

splay_tree_record *splay_create(splay_tree_compare_fn comp, splay_tree_delete_key_fn delete_key,
                                splay_tree_delete_value_fn delete_value) {
  return splay_create_with_allocator(comp, delete_key, delete_value, splay_default_allocate,
                                     splay_default_free, nullptr);
}

splay_tree_record *splay_create_with_allocator(splay_tree_compare_fn comp,
                                               splay_tree_delete_key_fn delete_key,
                                               splay_tree_delete_value_fn delete_value,
                                               splay_tree_allocate_fn allocate,
                                               splay_tree_deallocate_fn deallocate,
                                               void *allocate_data) {
  auto *tree = static_cast<splay_tree_record *>(allocate(sizeof(splay_tree_record), allocate_data));
  tree->root = nullptr;
  tree->comp = comp;
  tree->delete_key = delete_key;
  tree->delete_value = delete_value;
  tree->allocate = allocate;
  tree->deallocate = deallocate;
  tree->allocate_data = allocate_data;
  return tree;
}

void splay_destroy(splay_tree_record *tree) {
  splay_free_subtree(tree, tree->root);
  tree->deallocate(tree, tree->allocate_data);
}

void splay_bring_to_root(splay_tree_record *tree, splay_tree_key key) {
  if (!tree->root)
    return;
  NodePath path;
  for (splay_tree_node *n = tree->root; n;) {
    path.push(n);
    int c = tree->comp(key, n->key);
    if (c == 0)
      break;
    n = c < 0 ? n->left : n->right;
  }

  // Rotate the last node up two levels at a time, from the bottom.
  std::size_t i = path.size() - 1;
  splay_tree_node *x = path[i];
  while (i >= 2) {
    splay_tree_node *p = path[i - 1];
    splay_tree_node *g = path[i - 2];
    if ((p->left == x) == (g->left == p)) {
      rotate_up(p, g);
      rotate_up(x, p);
    } else {
      rotate_up(x, p);
      relink(g, p, x);
      rotate_up(x, g);
    }
    if (i >= 3)
      relink(path[i - 3], g, x);
    i -= 2;
  }
  if (i == 1)
    rotate_up(x, path[0]);
  tree->root = x;
}

splay_tree_node *splay_insert(splay_tree_record *tree, splay_tree_key key, splay_tree_value value) {
  splay_bring_to_root(tree, key);
  splay_tree_node *root = tree->root;
  int c = root ? tree->comp(root->key, key) : 0;
  if (root && c == 0) {
    if (tree->delete_value)
      tree->delete_value(root->value);
    root->value = value;
    return root;
  }

  auto *n = static_cast<splay_tree_node *>(tree->allocate(sizeof(splay_tree_node), tree->allocate_data));
  n->key = key;
  n->value = value;
  n->left = n->right = nullptr;
  if (root) {
    if (c < 0) {
      n->left = root;
      n->right = root->right;
      root->right = nullptr;
    } else {
      n->right = root;
      n->left = root->left;
      root->left = nullptr;
    }
  }
  tree->root = n;
  return n;
}

void splay_remove(splay_tree_record *tree, splay_tree_key key) {
  splay_bring_to_root(tree, key);
  splay_tree_node *root = tree->root;
  if (!root || tree->comp(root->key, key) != 0)
    return;

  splay_tree_node *left = root->left;
  splay_tree_node *right = root->right;
  if (tree->delete_value)
    tree->delete_value(root->value);
  tree->deallocate(root, tree->allocate_data);

  if (left) {
    tree->root = left;
    while (left->right)
      left = left->right;
    left->right = right;
  } else {
    tree->root = right;
  }
}

splay_tree_node *splay_find(splay_tree_record *tree, splay_tree_key key) {
  splay_bring_to_root(tree, key);
  if (tree->root && tree->comp(tree->root->key, key) == 0)
    return tree->root;
  return nullptr;
}

splay_tree_node *splay_find_predecessor(splay_tree_record *tree, splay_tree_key key) {
  splay_bring_to_root(tree, key);
  splay_tree_node *root = tree->root;
  if (!root)
    return nullptr;
  if (tree->comp(root->key, key) < 0)
    return root;
  splay_tree_node *n = root->left;
  if (n)
    while (n->right)
      n = n->right;
  return n;
}

splay_tree_node *splay_find_successor(splay_tree_record *tree, splay_tree_key key) {
  splay_bring_to_root(tree, key);
  splay_tree_node *root = tree->root;
  if (!root)
    return nullptr;
  if (tree->comp(root->key, key) > 0)
    return root;
  splay_tree_node *n = root->right;
  if (n)
    while (n->left)
      n = n->left;
  return n;
}

splay_tree_node *splay_max(splay_tree_record *tree) {
  splay_tree_node *n = tree->root;
  if (n)
    while (n->right)
      n = n->right;
  return n;
}

splay_tree_node *splay_min(splay_tree_record *tree) {
  splay_tree_node *n = tree->root;
  if (n)
    while (n->left)
      n = n->left;
  return n;
}

int splay_walk(splay_tree_record *tree, splay_tree_foreach_fn fn, void *data) {
  // An explicit stack: a tree built from sorted keys is a single long path.
  std::vector<splay_tree_node *> pending;
  splay_tree_node *n = tree->root;
  while (n || !pending.empty()) {
    while (n) {
      pending.push_back(n);
      n = n->left;
    }
    n = pending.back();
    pending.pop_back();
    if (int r = fn(n, data))
      return r;
    n = n->right;
  }
  return 0;
}

int splay_compare_ints(splay_tree_key a, splay_tree_key b) {
  auto x = static_cast<std::intptr_t>(a), y = static_cast<std::intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int splay_compare_pointers(splay_tree_key a, splay_tree_key b) { return a < b ? -1 : a > b ? 1 : 0; }

void splay_free_subtree(splay_tree_record *tree, splay_tree_node *node) {
  // Children before parents, without recursion.
  std::vector<splay_tree_node *> pending;
  splay_tree_node *done = nullptr;
  splay_tree_node *n = node;
  while (n || !pending.empty()) {
    if (n) {
      pending.push_back(n);
      n = n->left;
      continue;
    }
    splay_tree_node *top = pending.back();
    if (top->right && top->right != done) {
      n = top->right;
    } else {
      pending.pop_back();
      dispose_node(tree, top);
      done = top;
    }
  }
}

}  // namespace libtesk
