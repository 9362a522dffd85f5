// Constructor and set tables: the priority read from an element's name.
#include <gtest/gtest.h>

#include "kelm/tests/support/support.h"

namespace {

TEST(Sets, PriorityFromTheName) {
  struct Case {
    const char *name;
    int priority;
  } cases[] = {
      {"_GLOBAL_.I.00100_main", 100}, {"GLOBAL_$D$5x", 5},  {"__GLOBAL_.D.7", 7},  {"_GLOBAL_.I.00200_a", 200},
      {"plain_c", -1},                {"_GLOBAL_.X.1", -1}, {"_GLOBAL_.I$1", -1},  {"_GLOBAL_.I.x", -1},
      {"GLOBAL_", -1},                {"", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(ctor_priority(c.name), c.priority) << c.name;
}

}  // namespace
