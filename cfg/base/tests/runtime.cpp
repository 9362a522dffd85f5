// Typed collections, the table of live runtime objects, events and their
// handlers, and the order in which singletons go.
#include <gtest/gtest.h>

#include <string>

#include "cfg/base/collection.h"
#include "cfg/base/event.h"
#include "cfg/base/singleton.h"

using namespace cfg;

namespace {

std::string trace;

struct X : Collectable {
  explicit X(char n = 'x') : name(n) {}
  ~X() override { trace += name; }
  char name;
};
struct Y : X {
  Y() : X('y') {}
};

struct A {
  ~A() { trace += 'A'; }
};
struct B {
  ~B() { trace += 'B'; }
};

}  // namespace

TEST(Collection, ExactTypeSearchAndWalk) {
  Collection c;
  X x1('1'), x2('2'), x3('3');
  Y y;
  c.addInstance(&y, false);
  c.addInstance(&x1, false);
  c.addInstance(&y, false);  // already listed: one entry
  c.addInstance(&x2, false);
  c.addInstance(&x3, false);
  EXPECT_EQ(4u, c.size());
  EXPECT_FALSE(c.addInstance(nullptr, true));
  EXPECT_EQ(&x1, c.getInstance<X>());
  EXPECT_EQ(&x2, c.getInstance<X>(&x1));
  EXPECT_EQ(&x3, c.getInstance<X>(&x2));
  EXPECT_EQ(nullptr, c.getInstance<X>(&x3));
  EXPECT_EQ(&y, c.getInstance<Y>());
  X stranger;
  EXPECT_EQ(nullptr, c.getInstance<X>(&stranger));
  EXPECT_TRUE(c.removeInstance(&x2));
  EXPECT_FALSE(c.removeInstance(&x2));
  c.deleteInstances();  // none owned
  EXPECT_EQ(0u, c.size());
  trace.clear();
}

TEST(Collection, DeletesOnlyOwnedAndTakesTheLastFlag) {
  trace.clear();
  X kept('k');
  {
    Collection c;
    c.addInstance(new X('o'), true);
    c.addInstance(&kept, true);
    c.addInstance(&kept, false);
  }
  EXPECT_EQ("o", trace);
  trace.clear();
}

namespace {

// An owned object that takes itself out of the collection on deletion, as
// the generated-file objects do with the runtime-object table.
struct SelfRemoving : Collectable {
  explicit SelfRemoving(Collection &c) : owner(c) { c.addInstance(this, true); }
  ~SelfRemoving() override {
    owner.removeInstance(this);
    trace += 's';
  }
  Collection &owner;
};

}  // namespace

TEST(Collection, DeletingSelfRemovingObjects) {
  trace.clear();
  {
    Collection c;
    new SelfRemoving(c);
    new SelfRemoving(c);
    new SelfRemoving(c);
  }
  EXPECT_EQ("sss", trace);
  trace.clear();
}

TEST(RuntimeObjectTable, ListsRuntimeObjectsWhileTheyExist) {
  struct R : RuntimeObject {};
  RuntimeObjectTable *table = Singleton<RuntimeObjectTable>::getInstance();
  {
    R r;
    EXPECT_EQ(&r, table->getInstance<R>());
  }
  EXPECT_EQ(nullptr, table->getInstance<R>());
  // The table does not own them: emptying it only forgets them.
  trace.clear();
  struct Traced : RuntimeObject {
    ~Traced() override { trace += 't'; }
  };
  auto *t = new Traced;
  table->deleteInstances();
  EXPECT_EQ("", trace);
  EXPECT_EQ(nullptr, table->getInstance<Traced>());
  delete t;
  EXPECT_EQ("t", trace);
  trace.clear();
}

namespace {

struct Record {
  std::string seen;
};
void recordFunction(Record &r) { r.seen += "f"; }
struct RecordHandler : Event<Record>::Handler {
  explicit RecordHandler(char n) : name(n) {}
  void handler(Record &r) override { r.seen += name; }
  char name;
};

}  // namespace

TEST(Event, FunctionsFirstThenLiveHandlers) {
  RecordHandler h1('1');
  auto *h2 = new RecordHandler('2');
  Event<Record>::getFunctionList().push_back(&recordFunction);
  delete h2;
  RecordHandler h3('3');
  Record r;
  Event<Record>::raise(r);
  EXPECT_EQ("f13", r.seen);
  Event<Record>::getFunctionList().clear();
}

// Runs last in this program: it releases every singleton.
TEST(Singleton, DestroyedNewestFirstAndRecreatedOnUse) {
  trace.clear();
  Singleton<A>::getInstance();
  Singleton<B>::getInstance();
  EXPECT_EQ(Singleton<A>::getInstance(), Singleton<A>::existing());
  SingletonBase::final_release();
  EXPECT_EQ("BA", trace);
  EXPECT_EQ(nullptr, Singleton<A>::existing());
  EXPECT_NE(nullptr, Singleton<A>::getInstance(std::nothrow));
}
