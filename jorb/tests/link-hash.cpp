// The link hash table: creation by a target vector, lookups that follow
// indirect links, the symbol-wrapping rules with a leading character, the
// undefined list and traversal.
#include "capture.h"
#include "link-harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using link_test::Harness;

// A format whose symbols start with an underscore.
const jorb_target underscore_vec = [] {
  jorb_target t = jorb_symbolsrec_vec;
  t.name = "symbolsrec-underscore";
  t.symbol_leading_char = '_';
  return t;
}();

class LinkHash : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = link_test::scratch("out", &underscore_vec);
    link_ = new Harness(out_);
  }
  void TearDown() override {
    delete link_;
    jorb_close_all_done(out_);
  }
  jorb_link_hash_entry *make(const char *name) {
    return jorb_link_hash_lookup(link_->info.hash, name, true, true, false);
  }
  jorb *out_ = nullptr;
  Harness *link_ = nullptr;
};

TEST_F(LinkHash, TablesOfTheGenericLinker) {
  jorb_link_hash_table *table = link_->info.hash;
  EXPECT_EQ(table->creator, &underscore_vec);
  EXPECT_EQ(table->type, jorb_link_generic_hash_table);
  EXPECT_EQ(table->undefs, nullptr);
  jorb_link_hash_entry *h = make("sym");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, jorb_link_hash_new);
  EXPECT_EQ(h->next, nullptr);
  EXPECT_FALSE(jorb_generic_entry(h)->written);
  EXPECT_EQ(jorb_generic_entry(h)->sym, nullptr);
  EXPECT_EQ(make("sym"), h);
  EXPECT_EQ(jorb_link_hash_lookup(table, "other", false, false, false), nullptr);
  // Every simple format makes the same kind of table.
  for (const jorb_target *const *p = jorb_simple_format_vectors; *p != nullptr; p++) {
    const jorb_target *v = *p;
    EXPECT_EQ(v->_jorb_link_hash_table_create, _jorb_generic_link_hash_table_create) << v->name;
    EXPECT_EQ(v->_jorb_final_link, _jorb_generic_final_link) << v->name;
    EXPECT_FALSE(v->_jorb_link_split_section(nullptr, nullptr));
  }
}

TEST_F(LinkHash, WrappedAndRealNames) {
  link_->info.wrap_hash = link_->names({"f"});
  struct Case {
    const char *lookup;
    const char *found;
  };
  const Case cases[] = {
      {"_f", "___wrap_f"}, {"___real_f", "_f"}, {"_g", "_g"}, {"f", "___wrap_f"}, {"___real_g", "___real_g"}};
  for (const Case &c : cases) {
    jorb_link_hash_entry *h = jorb_wrapped_link_hash_lookup(out_, &link_->info, c.lookup, true, false, false);
    ASSERT_NE(h, nullptr) << c.lookup;
    EXPECT_STREQ(h->root.string, c.found) << c.lookup;
  }
  // Without creating, a name not there is not found.
  EXPECT_EQ(jorb_wrapped_link_hash_lookup(out_, &link_->info, "_h", false, false, false), nullptr);
  // Without a wrap table names are looked up as given.
  link_->info.wrap_hash = nullptr;
  EXPECT_STREQ(jorb_wrapped_link_hash_lookup(out_, &link_->info, "_f", true, false, false)->root.string, "_f");
}

TEST_F(LinkHash, FollowingIndirectLinks) {
  jorb_link_hash_entry *a = make("a");
  jorb_link_hash_entry *b = make("b");
  jorb_link_hash_entry *c = make("c");
  a->type = jorb_link_hash_indirect;
  a->u.i.link = b;
  b->type = jorb_link_hash_warning;
  b->u.i.link = c;
  c->type = jorb_link_hash_defined;
  EXPECT_EQ(jorb_link_hash_lookup(link_->info.hash, "a", false, false, true), c);
  EXPECT_EQ(jorb_link_hash_lookup(link_->info.hash, "a", false, false, false), a);
  // A chain that loops ends the walk.
  c->type = jorb_link_hash_indirect;
  c->u.i.link = a;
  jorb_link_hash_entry *end = jorb_link_hash_lookup(link_->info.hash, "a", false, false, true);
  EXPECT_TRUE(end == a || end == b || end == c);
}

TEST_F(LinkHash, UndefinedListAppendsAndNeverLoops) {
  jorb_link_hash_table *table = link_->info.hash;
  jorb_link_hash_entry *one = make("one");
  jorb_link_hash_entry *two = make("two");
  jorb_link_add_undef(table, one);
  jorb_link_add_undef(table, two);
  EXPECT_EQ(table->undefs, one);
  EXPECT_EQ(table->undefs_tail, two);
  EXPECT_EQ(one->next, two);

  // Adding an entry already on the list warns and leaves the list as it was.
  std::string err = jorb_test::capture_stderr([&] {
    jorb_link_add_undef(table, one);
    jorb_link_add_undef(table, two);
  });
  EXPECT_NE(err.find("assertion fail"), std::string::npos);
  EXPECT_EQ(link_->undefs(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(two->next, nullptr);

  // The referenced mark is no list link: the entry is appended.
  jorb_link_hash_entry *three = make("three");
  three->next = three;
  jorb_test::capture_stderr([&] { jorb_link_add_undef(table, three); });
  EXPECT_EQ(link_->undefs(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(three->next, nullptr);
}

TEST_F(LinkHash, TraversalStopsWhenTheFunctionSaysSo) {
  for (int i = 0; i < 50; i++) make(("s" + std::to_string(i)).c_str());
  struct Count {
    int seen = 0;
    int stop_after = 0;
  } count;
  auto visit = [](jorb_link_hash_entry *, void *data) -> jorb_boolean {
    auto *c = static_cast<Count *>(data);
    return ++c->seen != c->stop_after;
  };
  jorb_link_hash_traverse(link_->info.hash, visit, &count);
  EXPECT_EQ(count.seen, 50);
  count = {0, 7};
  jorb_link_hash_traverse(link_->info.hash, visit, &count);
  EXPECT_EQ(count.seen, 7);
}

TEST_F(LinkHash, ManyNamesLookUpInConstantTime) {
  // Far more names than the table's first bucket count.
  const int n = 200000;
  std::vector<std::string> names;
  names.reserve(n);
  for (int i = 0; i < n; i++) names.push_back("symbol_" + std::to_string(i));
  for (const std::string &s : names) ASSERT_NE(make(s.c_str()), nullptr);
  EXPECT_GT(link_->info.hash->table.size, static_cast<unsigned int>(n / 4));
  for (const std::string &s : names)
    ASSERT_NE(jorb_link_hash_lookup(link_->info.hash, s.c_str(), false, false, false), nullptr);
}

}  // namespace
