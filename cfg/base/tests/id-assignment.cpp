// Automatic ID assignment in each order, with explicit numbers, gaps and
// shared names, and the words that choose the order.
#include <gtest/gtest.h>

#include <sstream>

#include "cfg/base/directory.h"
#include "cfg/base/id-assignment.h"
#include "cfg/base/message.h"

using namespace cfg;

namespace {

// Objects of kind "k" below "object": a name with an arrival number, or an
// explicit number ("#5").
void add(Directory &root, const std::string &key, long order, long number = 0) {
  // findNode with true makes the missing levels, so the first object also creates "object" and
  // "k".
  Directory *o = root.findNode(true, "object/k/" + key);
  *o->addChild("#order") = order;
  // Zero leaves the node without a value, which marks it as one still to be numbered.
  if (number) *o = number;
}

std::string ids(Directory &root) {
  std::string out;
  for (auto &[key, o] : *root.findChild("object/k")) out += key + "=" + o->toString() + " ";
  return out;
}

}  // namespace

TEST(AssignObjectIdentifiers, Orders) {
  struct Case {
    int order;
    const char *expected;
  } cases[] = {
      {ASSIGN_FCFS, "a=2 b=3 c=1 "},
      {ASSIGN_ALPHABETIC, "a=1 b=2 c=3 "},
      {ASSIGN_ALPHABETIC | ASSIGN_REVERSE, "a=3 b=2 c=1 "},
      {ASSIGN_FCFS | ASSIGN_REVERSE, "a=2 b=1 c=3 "},
  };
  for (const auto &c : cases) {
    // A new tree for each order, since numbers assigned in one round would count as explicit in
    // the next.
    Directory root;
    add(root, "c", 0);
    add(root, "a", 1);
    add(root, "b", 2);
    // Arrival is c, a, b, so first come first served gives c=1, a=2, b=3, and its reverse starts
    // from b.
    EXPECT_EQ(3, assignObjectIdentifiers(root, "k", "object", c.order));
    EXPECT_EQ(c.expected, ids(root)) << c.order;
    // The number is also entered under /identifier, where other kinds can find it by name.
    EXPECT_EQ(root.findChild("object/k/a")->toInteger(), root.findChild("/identifier/a")->toInteger());
  }
}

TEST(AssignObjectIdentifiers, ExplicitNumbersAndGaps) {
  Directory root;
  // A kind without objects is not an error.
  EXPECT_EQ(0, assignObjectIdentifiers(root, "k", "object", ASSIGN_FCFS));
  add(root, "2", 0, 2);
  add(root, "n", 1);
  assignObjectIdentifiers(root, "k", "object", ASSIGN_FCFS);
  // n receives the lowest free number, 1, since 2 is taken explicitly.
  EXPECT_EQ("2=2 n=1 ", ids(root));

  Directory gap;
  add(gap, "1", 0, 1);
  // With 1 and 3 given and no unnumbered object to take 2, the numbers cannot be continuous.
  add(gap, "3", 1, 3);
  try {
    assignObjectIdentifiers(gap, "k", "object", ASSIGN_FCFS);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ("Discontinuous k ID assignment occured", e.getDetails());
  }
}

TEST(AssignObjectIdentifiers, SharedNameAndVerboseList) {
  Directory root;
  *root.openChild("/", "identifier", "x") = 2;
  // x arrives first but takes the 2 already known for its name, which leaves 1 for y.
  add(root, "x", 0);
  add(root, "y", 1);
  std::ostringstream out;
  VerboseMessage::enable(&out);
  assignObjectIdentifiers(root, "k", "object", ASSIGN_FCFS);
  // Switched off before out is destroyed, since messages would otherwise go to a dead stream.
  VerboseMessage::disable();
  EXPECT_EQ(
      "Assigning the same ID (2) since the name (x[k]) is duplicated\n"
      "Object ID assignment list [k]\n    1 : y\n    2 : x\n",
      out.str());
}

TEST(AssignOrder, Words) {
  auto order = [](std::vector<std::string> words) {
    OptionParameter::OptionItem item("ao");
    for (auto &w : words) item.addValue(w);
    return getAssignOrder(item);
  };
  // The order is the low part, 1 alphabetic or 2 first come first served, and 0x80 is added for
  // reverse.
  EXPECT_EQ(0x81, order({"alphabetic", "reverse"}));
  EXPECT_EQ(2, order({"fcfs"}));
  EXPECT_EQ(2, order({}));
  // Case is ignored and an unknown word has no effect, so the default 2 is combined with 0x80.
  EXPECT_EQ(0x82, order({"REVERSE", "whatever"}));
  EXPECT_EQ(2, parseAssignOrder(nullptr));
}
