// The guarded expression operations: success stores the result, a caught
// error prints its message and stores nothing.
#include <gtest/gtest.h>

#include <string>

#include "brix/infrun/infrun.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;

class Guarded : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

// Each guarded call returns 1 on success and 0 on a caught error, so an error never leaves the
// test body. The console is read after each failure because the next comparison expects only the
// newest message.
TEST_F(Guarded, ErrorsBecomeAZeroResult) {
  Console console;
  const char *text = "6 * 7";
  expr_record *e = nullptr;
  ASSERT_EQ(guarded_parse_expression(&text, nullptr, 0, &e), 1);
  value_record *v = nullptr;
  ASSERT_EQ(guarded_evaluate_expression(e, &v), 1);
  EXPECT_EQ(value_to_integer(v), 42);
  int equal = 0;
  EXPECT_EQ(guarded_value_equal(v, v, &equal), 1);
  EXPECT_EQ(equal, 1);
  expression_free(e);

  // This parses without error; the division fails only when the expression is evaluated.
  const char *bad = "1 / 0";
  ASSERT_EQ(guarded_parse_expression(&bad, nullptr, 0, &e), 1);
  // The address 8 is only a marker to compare against and is never dereferenced.
  value_record *untouched = reinterpret_cast<value_record *>(8);
  EXPECT_EQ(guarded_evaluate_expression(e, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<value_record *>(8)) << "no result is stored";
  EXPECT_EQ(console.err(), "Erroneous arithmetic operation.\n");
  expression_free(e);

  const char *junk = ")";
  EXPECT_EQ(guarded_parse_expression(&junk, nullptr, 0, &e), 0);
  EXPECT_NE(console.err(), "");
  type_node *t = nullptr;
  EXPECT_EQ(guarded_parse_type("unsigned int", 12, &t), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->length, 4u);
  // Making the lazy value at address 0 reads nothing; the fetch is what touches memory and fails.
  EXPECT_EQ(guarded_value_fetch_lazy(value_lazy_at(builtin_type_int, 0, nullptr)), 0)
      << "no memory without a target";
  EXPECT_EQ(console.err(), "Cannot access memory at address 0x0\n");
}

}  // namespace
