// What the files of the debugging-information layer share beyond the
// public interface.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "morvane/debug.h"

// MESSAGE through the message catalogue and a newline, on stderr.
void debug_error(const char *message);

// A NULL-terminated array in the store's arena holding ITEMS.
template <typename T>
T **debug_save_array(debug_store *store, const std::vector<T *> &items) {
  T **array = static_cast<T **>(debug_alloc(store, (items.size() + 1) * sizeof(T *)));
  if (!items.empty()) std::memcpy(array, items.data(), items.size() * sizeof(T *));
  array[items.size()] = nullptr;
  return array;
}

// How deep the readers' and the write pass's recursions may go: type graphs
// come from files, and a chain of nested definitions must end in a message,
// not in a stack overflow.
inline constexpr int debug_max_nesting = 1000;
