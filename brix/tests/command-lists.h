// Command lists that a test builds for itself and lets go at its end: the
// debugger keeps its own lists for the whole session and never frees one.
#pragma once

#include "brix/cli/command-table.h"
#include "brix/reporting.h"

namespace brix_test {

// Frees every element of *LIST, with the names and texts it owns.
inline void free_command_list(command_element **list) {
  command_element *c = *list;
  while (c != nullptr) {
    command_element *next = c->next;
    if (c->owns_name)
      checked_free(const_cast<char *>(c->name));
    if (c->owns_doc)
      checked_free(const_cast<char *>(c->doc));
    checked_free(c);
    c = next;
  }
  *list = nullptr;
}

}  // namespace brix_test
