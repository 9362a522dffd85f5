// Deferred deletion: the order of deletion, rescued objects, nested boxes and
// a box closed out of order.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cfg/base/exception.h"

using cfg::Garbage;
using cfg::TrashBox;

namespace {

// Each Item appends its letter to the shared trace when it is destroyed, so the tests read the
// order of deletion as a string. A test clears trace first, because letters left by an earlier
// test would spoil its comparisons.
std::string trace;

struct Item : Garbage {
  explicit Item(char n) : name(n) {}
  ~Item() override { trace += name; }
  char name;
};

}  // namespace

TEST(TrashBox, DeletesInRegistrationOrderAndSparesRescued) {
  trace.clear();
  Item *outside = new Item('o');  // no box open: never deleted by one
  {
    TrashBox box;
    new Item('a');
    Item *b = new Item('b');
    new Item('c');
    // A rescued item is left out of the cleanup, so the test has to delete b itself.
    b->rescue();
    box.cleanup();
    EXPECT_EQ("ac", trace);
    EXPECT_TRUE(box.empty());
    delete b;
    new Item('d');
  }
  EXPECT_EQ("acbd", trace);
  EXPECT_EQ(nullptr, outside->getOwner());
  delete outside;
}

TEST(TrashBox, NestedBoxes) {
  trace.clear();
  TrashBox outer;
  new Item('o');
  {
    TrashBox inner;
    new Item('i');
    EXPECT_THROW(outer.cleanup(), std::runtime_error);
    // The refused cleanup must not have deleted anything.
    EXPECT_EQ("", trace);
  }
  EXPECT_EQ("i", trace);
  EXPECT_EQ(&outer, TrashBox::current());
  outer.cleanup();
  EXPECT_EQ("io", trace);
}

TEST(TrashBox, ClosedOutOfOrderIsReportedNotAHang) {
  trace.clear();
  TrashBox *before = TrashBox::current();
  // Boxes on the heap can be deleted in the wrong order, which nested scopes would prevent.
  auto *outer = new TrashBox;
  new Item('o');
  auto *inner = new TrashBox;
  new Item('i');
  testing::internal::CaptureStderr();
  delete outer;  // the inner box is still open
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("trash box was closed while an inner box"));
  EXPECT_EQ("o", trace);
  EXPECT_EQ(inner, TrashBox::current());
  delete inner;
  EXPECT_EQ("oi", trace);
  EXPECT_EQ(before, TrashBox::current());
}
