// The destroyers of the process-wide objects, run newest first at exit.
#include "cfg/base/singleton.h"

#include <cstdlib>

namespace cfg {

SingletonBase::Node *SingletonBase::chain_ = nullptr;
bool SingletonBase::registered_ = false;

bool SingletonBase::pushDestroyer(void (*destroyer)()) {
  Node *node = new (std::nothrow) Node{chain_, destroyer};
  if (!node) return false;
  chain_ = node;
  if (!registered_) {
    registered_ = true;
    std::atexit(&SingletonBase::final_release);
  }
  return true;
}

void SingletonBase::final_release() {
  while (Node *node = chain_) {
    chain_ = node->next;
    node->destroyer();
    delete node;
  }
}

}  // namespace cfg
