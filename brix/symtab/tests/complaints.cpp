// Complaints: counted per format, printed up to the limit, compactly while
// a file is read.
#include <gtest/gtest.h>

#include "brix/cli/builtins.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;

// The limit, the verbose flag and the counts are globals, so each test must leave them as the next
// one expects.
class Complaints : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ending a group that has printed something writes a newline; this console keeps it out of the
    // test output.
    Console console;
    complaints_limit = 0;
    verbose_enabled = 0;
    complaints_reset(symbol_read_complaints, 0, 0);
  }
};

const char bad_block[] = "bad block %d";
// Equal text in a separate array, hence at another address. Complaints are counted by the format's
// address, and two equal literals might have been merged into one.
const char bad_block_again[] = "bad block %d";

TEST_F(Complaints, NothingPrintedByDefaultButCounted) {
  Console console;
  report_complaint(symbol_read_complaints, bad_block, 1);
  report_complaint(symbol_read_complaints, bad_block, 2);
  EXPECT_EQ(console.err(), "");
  // The two unprinted ones count: with a limit of three only one more is
  // printed.
  complaints_limit = 3;
  report_complaint(symbol_read_complaints, bad_block, 3);
  EXPECT_EQ(console.err(), "During symbol reading, bad block 3.\n");
  report_complaint(symbol_read_complaints, bad_block, 4);
  // Each reading of the error text returns only what came since the last, so empty means the
  // fourth complaint was not printed.
  EXPECT_EQ(console.err(), "");
}

TEST_F(Complaints, LimitPerGroupAndReset) {
  Console console;
  complaints_limit = 2;
  complaints_reset(symbol_read_complaints, 1, 0);
  for (int i = 0; i < 3; i++)
    report_complaint(symbol_read_complaints, bad_block, i);
  // Inside a group the lead-in is printed once and the line stays open. The third complaint
  // exceeds the limit of two.
  EXPECT_EQ(console.err(), "During symbol reading...bad block 0...bad block 1...");
  complaints_reset(symbol_read_complaints, 0, 0);
  EXPECT_EQ(console.err(), "\n");
  // The reset started the count again.
  report_complaint(symbol_read_complaints, bad_block, 9);
  EXPECT_EQ(console.err(), "During symbol reading, bad block 9.\n");
}

TEST_F(Complaints, EqualTextDifferentFormatsCountApart) {
  Console console;
  complaints_limit = 1;
  report_complaint(symbol_read_complaints, bad_block, 1);
  EXPECT_EQ(console.err(), "During symbol reading, bad block 1.\n");
  report_complaint(symbol_read_complaints, bad_block_again, 1);
  EXPECT_EQ(console.err(), "During symbol reading, bad block 1.\n");
  report_complaint(symbol_read_complaints, bad_block, 1);
  EXPECT_EQ(console.err(), "");
}

// The newline is only owed when a complaint was printed in the group.
TEST_F(Complaints, QuietGroupEndsWithoutNewline) {
  Console console;
  complaints_reset(symbol_read_complaints, 1, 1);
  complaints_reset(symbol_read_complaints, 0, 0);
  EXPECT_EQ(console.err(), "");
}

TEST_F(Complaints, VerboseGroup) {
  Console console;
  complaints_limit = 5;
  // The last argument leaves out the "During symbol reading" lead-in.
  complaints_reset(symbol_read_complaints, 1, 1);
  report_complaint(symbol_read_complaints, bad_block, 4);
  EXPECT_EQ(console.err(), "bad block 4...");
  report_complaint(symbol_read_complaints, bad_block, 5);
  EXPECT_EQ(console.err(), "bad block 5...");
}

}  // namespace
