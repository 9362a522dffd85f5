// Dictionaries: hashed and linear, fixed and expandable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/symtab/tests/fixture.h"

namespace {

using symtab_test::make_objfile;
using symtab_test::make_symbol;
using symtab_test::SymtabTest;

// Symbols come from the objfile's obstack and last until the fixture destroys it, whereas the
// links of a pending list are freed separately by the tests.
class Dictionary : public SymtabTest {
 protected:
  // Adds prefix0, prefix1 and so on in rising order. A count of 0 gives a null list, and the
  // caller must free the links.
  pending_list *pending(objfile *file, int count, const char *prefix = "s") {
    pending_list *list = nullptr;
    for (int i = 0; i < count; i++) {
      std::string name = prefix + std::to_string(i);
      pending_list_add_symbol(make_symbol(file, name.c_str(), DOMAIN_VAR, LOC_STATIC, nullptr, 0),
                              &list);
    }
    return list;
  }
  static void free_list(pending_list *list) {
    while (list != nullptr) {
      // The next link has to be read before the current one is freed. The symbols themselves are
      // left alone.
      pending_list *next = list->next;
      checked_free(list);
      list = next;
    }
  }
  // Returns the names in the iterator's own order, which depends on the kind of dictionary.
  static std::vector<std::string> names(const dictionary *d) {
    std::vector<std::string> out;
    dict_iterator it;
    for (symbol *s = dict_iterator_begin(d, &it); s != nullptr; s = dict_iterator_advance(&it))
      out.push_back(s->ginfo.name);
    return out;
  }
};

TEST_F(Dictionary, FixedHashedChains) {
  objfile *file = make_objfile();
  pending_list *four = pending(file, 4);
  dictionary *d = dict_make_hashed(&file->symbol_obstack, four);
  // For a fixed hashed dictionary the count is of chains, not symbols: four symbols give 1 and
  // five give 2. With a single chain the order below does not depend on the hash.
  EXPECT_EQ(dict_entry_count(d), 1);
  EXPECT_EQ(names(d), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
  pending_list *five = pending(file, 5);
  EXPECT_EQ(dict_entry_count(dict_make_hashed(&file->symbol_obstack, five)), 2);
  free_list(four);
  free_list(five);
}

TEST_F(Dictionary, LinearKeepsTheOrderAcrossLinks) {
  objfile *file = make_objfile();
  pending_list *list = pending(file, 150);
  ASSERT_NE(list->next, nullptr);  // the 101st symbol opened a second link
  dictionary *d = dict_make_linear(&file->symbol_obstack, list);
  std::vector<std::string> got = names(d);
  // Checked with ASSERT because the loop below indexes 150 elements.
  ASSERT_EQ(got.size(), 150u);
  for (int i = 0; i < 150; i++)
    EXPECT_EQ(got[i], "s" + std::to_string(i));
  dict_iterator it;
  // Counting from s0, "s99" is the 100th symbol and so the last one before the second link was
  // opened. No other symbol has the name, so advancing ends the search.
  EXPECT_STREQ(dict_match_begin(d, "s99", &it)->ginfo.name, "s99");
  EXPECT_EQ(dict_match_advance("s99", &it), nullptr);
  free_list(list);
}

TEST_F(Dictionary, ExpandableKinds) {
  objfile *file = make_objfile();
  // The expandable kinds take no obstack and start empty; they are given back with dict_release at
  // the end.
  dictionary *hashed = dict_make_hashed_expandable();
  dictionary *linear = dict_make_linear_expandable();
  EXPECT_TRUE(dict_is_empty(hashed));
  dict_iterator it;
  EXPECT_EQ(dict_iterator_begin(linear, &it), nullptr);
  for (int i = 0; i < 50; i++) {
    std::string name = "v" + std::to_string(i);
    symbol *a = make_symbol(file, name.c_str(), DOMAIN_VAR, LOC_STATIC, nullptr, 0);
    symbol *b = make_symbol(file, name.c_str(), DOMAIN_VAR, LOC_STATIC, nullptr, 0);
    dict_add_symbol(hashed, a);
    dict_add_symbol(linear, b);
  }
  // Here the count is of symbols, unlike that of the fixed hashed kind.
  EXPECT_EQ(dict_entry_count(hashed), 50);
  EXPECT_EQ(dict_entry_count(linear), 50);
  EXPECT_EQ(names(hashed).size(), 50u);
  EXPECT_EQ(names(linear)[25], "v25");
  EXPECT_STREQ(dict_match_begin(hashed, "v33", &it)->ginfo.name, "v33");
  // The hashed one lists its symbols chain by chain, the linear one as
  // they came.
  EXPECT_NE(names(hashed), names(linear));
  dict_release(hashed);
  dict_release(linear);
}

TEST_F(Dictionary, FixedOnesRefuseAdditions) {
  brix_test::Console console;
  objfile *file = make_objfile();
  // A null list is accepted and gives an empty dictionary.
  dictionary *d = dict_make_linear(&file->symbol_obstack, nullptr);
  EXPECT_TRUE(dict_is_empty(d));
  symbol *s = make_symbol(file, "x", DOMAIN_VAR, LOC_STATIC, nullptr, 0);
  // The refusal is raised as an error, which run_caught turns into a nonzero result; the console
  // made beforehand collects its message.
  EXPECT_NE(brix_test::run_caught([&] { dict_add_symbol(d, s); }), 0);
  EXPECT_NE(console.err().find("dict_add_symbol: non-expandable dictionary"), std::string::npos);
}

TEST_F(Dictionary, NamesMatchIgnoringWhiteSpace) {
  objfile *file = make_objfile();
  pending_list *list = nullptr;
  pending_list_add_symbol(make_symbol(file, "unsigned int", DOMAIN_VAR, LOC_TYPEDEF, nullptr, 0),
                          &list);
  // Both kinds are built from the same list and must give the same answer to a name with three
  // spaces.
  for (dictionary *d : {dict_make_hashed(&file->symbol_obstack, list),
                        dict_make_linear(&file->symbol_obstack, list)}) {
    dict_iterator it;
    symbol *found = dict_match_begin(d, "unsigned   int", &it);
    ASSERT_NE(found, nullptr);
    // The symbol keeps its stored spelling, with one space, whatever spelling was asked for.
    EXPECT_STREQ(found->ginfo.name, "unsigned int");
  }
  // One symbol fills only one link, so a single free is enough.
  checked_free(list);
}

}  // namespace
