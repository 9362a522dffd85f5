// Macro tables and the expander on a heap table built in the test: the
// order of positions across included files, which definition is in force,
// the inclusion tree, and expansion with its rescan guard, argument
// pre-expansion, blank insertion and refusals.
#include <gtest/gtest.h>

#include <string>

#include "brix/macro.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"

namespace {

class Macros : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    table = macro_table_new(nullptr, nullptr);
    main_file = macro_set_main(table, "/src/main.c");
    header = macro_add_inclusion(main_file, 10, "/usr/include/foo.h");
    complaints_reset(symbol_read_complaints, 0, 0);
    saved_limit_ = complaints_limit;
    // With a high limit, a repeated complaint is still printed, and the tests can count each one.
    complaints_limit = 1000;
  }
  void TearDown() override {
    complaints_limit = saved_limit_;
    // The contents go first because this call still needs the record that the next line releases.
    macro_table_free(table);
    checked_free(table);
  }

  // How often TEXT was complained of since the last call.
  unsigned complaints(const std::string &text) {
    std::string all = console.err() + console.out();
    // The text is kept for the whole test, so counts add up: RedefinitionsAndDuplicates sees 0,
    // then 1, then 2. Reading the console must hand over only new text, or old messages would be
    // counted again.
    printed_ += all;
    unsigned n = 0;
    for (std::size_t at = printed_.find(text); at != std::string::npos; at = printed_.find(text, at + 1))
      n++;
    return n;
  }

  // The expansion of TEXT at LINE of the main file, or the error's text.
  std::string expand(const char *text, int line = 100) {
    macro_scope_record scope{main_file, line};
    std::string result;
    int caught = brix_test::run_caught([&] {
      char *e = macro_expand_text(text, scope_macro_lookup, &scope);
      // The expander returns a heap string owned by the caller, so it is copied and released at
      // once.
      result = e;
      checked_free(e);
    });
    if (caught != 0) {
      std::string err = console.err();
      // Cuts the newline that ends the message, so a table entry can give the error without it.
      return "error: " + err.substr(0, err.size() - 1);
    }
    return result;
  }

  brix_test::Console console;
  macro_def_table *table = nullptr;
  macro_source_node *main_file = nullptr, *header = nullptr;

 private:
  int saved_limit_ = 0;
  std::string printed_;
};

TEST_F(Macros, PositionsOrderAcrossInclusions) {
  EXPECT_GT(compare_locations(header, 1, main_file, 10), 0);
  EXPECT_LT(compare_locations(header, 500, main_file, 11), 0);
  EXPECT_EQ(compare_locations(main_file, 7, main_file, 7), 0);
  EXPECT_LT(compare_locations(main_file, 7, nullptr, 0), 0);  // the end of the unit is last
  EXPECT_GT(compare_locations(nullptr, 0, header, 3), 0);
  macro_source_node *other = macro_add_inclusion(main_file, 20, "/src/other.h");
  // Two headers compare by where they are included, 10 against 20, whatever the lines inside them.
  EXPECT_LT(compare_locations(header, 99, other, 1), 0);
}

TEST_F(Macros, DefinitionInForce) {
  macro_define_object_like(main_file, 5, "LIMIT", "10");
  macro_remove_definition(main_file, 20, "LIMIT");
  macro_define_object_like(main_file, 30, "LIMIT", "20");
  struct Case {
    int line;
    // A definition covers its own line and runs up to, but not including, the line of its #undef:
    // 5 to 19 gives "10", 20 to 29 gives nothing, and from 30 on it is "20".
    const char *body;
  } cases[] = {{4, nullptr}, {5, "10"}, {19, "10"}, {20, nullptr}, {29, nullptr}, {30, "20"}, {1000, "20"}};
  for (const Case &c : cases) {
    macro_def_body *b = macro_find_body(main_file, c.line, "LIMIT");
    EXPECT_EQ(b != nullptr ? std::string(b->body) : "(none)", c.body != nullptr ? c.body : "(none)") << c.line;
  }
  // A definition in an included file is in force after the #include.
  macro_define_object_like(header, 2, "FOO", "1");
  EXPECT_EQ(macro_find_body(main_file, 10, "FOO"), nullptr);
  ASSERT_NE(macro_find_body(main_file, 11, "FOO"), nullptr);
  int line = 0;
  EXPECT_EQ(macro_find_definition_place(main_file, 11, "FOO", &line), header);
  EXPECT_EQ(line, 2);
  // An #undef of an unknown name is ignored; a second #undef complains.
  macro_remove_definition(main_file, 40, "NEVER");
  macro_define_object_like(main_file, 50, "TWICE", "x");
  macro_remove_definition(main_file, 60, "TWICE");
  macro_remove_definition(main_file, 61, "TWICE");  // no longer in force there
  EXPECT_EQ(complaints("macro 'TWICE' is #undefined twice, at /src/main.c:55 and /src/main.c:60"), 0u);
  macro_remove_definition(main_file, 55, "TWICE");  // records out of order
  EXPECT_EQ(complaints("macro 'TWICE' is #undefined twice, at /src/main.c:55 and /src/main.c:60"), 1u);
}

TEST_F(Macros, RedefinitionsAndDuplicates) {
  const std::string redefined = "macro `MAX' redefined at /src/main.c:";
  const char *params[] = {"a", "b"};
  macro_define_function_like(main_file, 5, "MAX", 2, params, "((a) > (b) ? (a) : (b))");
  // An exact repeat at the same place is accepted without a complaint.
  macro_define_function_like(main_file, 5, "MAX", 2, params, "((a) > (b) ? (a) : (b))");
  EXPECT_EQ(complaints(redefined), 0u);
  macro_define_object_like(main_file, 5, "MAX", "other");  // same place, other text: kept first
  EXPECT_EQ(complaints(redefined), 1u);
  EXPECT_EQ(macro_find_body(main_file, 6, "MAX")->kind, function_like_macro);
  macro_define_object_like(main_file, 9, "MAX", "other");
  EXPECT_EQ(complaints(redefined), 2u);
  EXPECT_STREQ(macro_find_body(main_file, 9, "MAX")->body, "other");
}

TEST_F(Macros, InclusionTree) {
  EXPECT_EQ(macro_find_inclusion(main_file, "foo.h"), header);
  // A short name must match whole path components, so "o.h" does not match the tail of "foo.h".
  EXPECT_EQ(macro_find_inclusion(main_file, "o.h"), nullptr);
  EXPECT_EQ(macro_find_inclusion(main_file, "/src/main.c"), main_file);
  macro_source_node *second = macro_add_inclusion(main_file, 10, "/src/bar.h");
  EXPECT_EQ(second->parent_line, 11);
  EXPECT_EQ(complaints("both `/src/bar.h' and `/usr/include/foo.h' allegedly #included at /src/main.c:10"), 1u);
  // The shallowest match wins.
  macro_source_node *deep = macro_add_inclusion(second, 3, "/x/foo.h");
  EXPECT_NE(deep, nullptr);
  // Both /usr/include/foo.h and /x/foo.h match, at depths one and two below main.c.
  EXPECT_EQ(macro_find_inclusion(main_file, "foo.h"), header);
  // A later #include goes in front: children run in decreasing order of
  // line, the nudged one after the one it made way for.
  macro_source_node *later = macro_add_inclusion(main_file, 30, "/src/later.h");
  EXPECT_EQ(main_file->children, later);
  EXPECT_EQ(later->next_sibling, header);
  EXPECT_EQ(header->next_sibling, second);
}

TEST_F(Macros, Expansion) {
  const char *x[] = {"x"};
  const char *ab[] = {"a", "b"};
  const char *va[] = {"..."};
  // A and B name each other, so without the rescan guard expanding A would never end; with it, A
  // becomes B, then A again, and stops there.
  macro_define_object_like(main_file, 1, "A", "B");
  macro_define_object_like(main_file, 1, "B", "A");
  macro_define_object_like(main_file, 1, "ONE", "1");
  macro_define_function_like(main_file, 1, "ID", 1, x, "x");
  macro_define_function_like(main_file, 1, "F", 0, nullptr, "f0");
  macro_define_function_like(main_file, 1, "G", 1, x, "[x]");
  macro_define_function_like(main_file, 1, "ADD", 2, ab, "a+b");
  macro_define_function_like(main_file, 1, "PLUS", 1, x, "+x");
  // The body ends in "+", so "P+b" would form the token "++" if the pieces were simply joined; a
  // blank is put between them.
  macro_define_object_like(main_file, 1, "P", "a+");
  macro_define_function_like(main_file, 1, "STR", 1, x, "#x");
  macro_define_function_like(main_file, 1, "CAT", 2, ab, "a ## b");
  // V and VA reach different refusals: V has "..." as its parameter, while VA has an ordinary
  // parameter and only mentions __VA_ARGS__ in its body.
  macro_define_function_like(main_file, 1, "V", 1, va, "__VA_ARGS__");
  macro_define_function_like(main_file, 1, "VA", 1, x, "__VA_ARGS__");
  // This macro shares its name with the parameter x above. Inside those bodies the parameter wins,
  // so ID (ONE) gives 1 and not EX.
  macro_define_object_like(main_file, 1, "x", "EX");
  struct Case {
    // Some entries turn on how text is split. The comma in (2, 3) is inside parentheses and does
    // not separate arguments, G() passes one empty argument, 1e+5 is a single number, and x after
    // a "." is left alone. Names inside comments and quotes are copied unchanged, and a
    // function-like name without parentheses stays as it is.
    const char *text, *expected;
  } cases[] = {
      {"A", "A"},
      {"ID", "ID"},
      {"ID (ONE)", "1"},
      {"F()", "f0"},
      {"G()", "[]"},
      {"ADD(ONE, (2, 3))", "1+(2, 3)"},
      {"a+ +b", "a+ +b"},
      {"P+b", "a+ +b"},
      {"1+PLUS(+y)", "1+ + +y"},
      {"s.x + x", "s.x + EX"},
      {"1e+5 x", "1e+5 EX"},
      {"a<=b", "a<=b"},
      {"ONE /* one */ + ONE // end", "1 /* one */ + 1 // end"},
      {"'x' \"x\" L'x'", "'x' \"x\" L'x'"},
      {"  ONE  ", "  1  "},
      {"STR(a)", "error: Stringification is not implemented yet."},
      {"CAT(a, b)", "error: Token splicing is not implemented yet."},
      {"V(1)", "error: Varargs macros not implemented yet."},
      {"VA(1)", "error: Variable-arity macros not implemented yet."},
      {"ADD(1)", "error: Wrong number of arguments to macro `ADD' (expected 2, got 1)."},
      {"F(1)", "error: Wrong number of arguments to macro `F' (expected 0, got 1)."},
      {"ID(1", "error: Malformed argument list for macro `ID'."},
      {"/* open", "error: Unterminated comment in macro expansion."},
      {"''", "error: A character constant must contain at least one character."},
      {"'a", "error: Unmatched single quote."},
      {"\"abc", "error: Unterminated string in expression."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(expand(c.text), c.expected) << c.text;
  // Before line 1 nothing is defined.
  EXPECT_EQ(expand("ONE", 0), "ONE");
}

TEST_F(Macros, NextTokenAndExpandOnce) {
  const char *x[] = {"x"};
  macro_define_function_like(main_file, 1, "SQ", 1, x, "((x)*(x))");
  macro_define_object_like(main_file, 1, "N", "3");
  macro_scope_record scope{main_file, 5};
  const char *text = "SQ(N) + N";
  const char *cursor = text;
  // Expands just the first invocation and moves the cursor past its closing parenthesis, so the
  // later N stays in the remaining text " + N".
  char *e = macro_expand_next_token(&cursor, scope_macro_lookup, &scope);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "((3)*(3))");
  EXPECT_STREQ(cursor, " + N");
  checked_free(e);
  const char *plain = "y + N", *at = plain;
  EXPECT_EQ(macro_expand_next_token(&at, scope_macro_lookup, &scope), nullptr);
  // When the first token does not expand, the result is null and the cursor must stay put, so the
  // caller can read the token itself. A function-like name without an argument list, as in the
  // next case, counts the same way.
  EXPECT_EQ(at, plain);
  const char *bare = "SQ + 1", *at2 = bare;
  EXPECT_EQ(macro_expand_next_token(&at2, scope_macro_lookup, &scope), nullptr);
  EXPECT_EQ(at2, bare);
  EXPECT_NE(brix_test::run_caught([&] { macro_expand_text_once("N", scope_macro_lookup, &scope); }), 0);
  EXPECT_EQ(console.err(), "Expand-once not implemented yet.\n");
}

}  // namespace
