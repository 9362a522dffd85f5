// Shared by the table writers of the stack configuration C file.
#pragma once

#include <map>
#include <string>

#include "cfg/base/directory.h"

namespace fuwari {

// The objects of a kind in ascending ID; a child without a number takes its
// place in key order as its key, and of two equal keys the later one wins.
inline std::map<long, cfg::Directory *> entryOrder(cfg::Directory &node) {
  std::map<long, cfg::Directory *> order;
  long i = 0;
  for (auto &[key, child] : node) order[child->toInteger(i++)] = child;
  return order;
}

// A parameter's text; a missing one leaves an empty node behind.
inline std::string parameter(cfg::Directory &entry, const char *name) {
  return entry.findNode(true, name)->toString();
}

}  // namespace fuwari
