// Answers that look wrong and are meant, each kept by a test named for its
// reason, so that nobody "fixes" what the debugger is meant to print.
#include <gtest/gtest.h>

#include <string>

#include "testing/run.h"

namespace {

// The debugger's answers to COMMANDS, one per line, with no program loaded.
std::string answers(const std::string &commands) {
  tesk_testing::ScratchDir dir;
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  tesk_testing::RunResult r =
      tesk_testing::run("m68k-brix", {"-batch", "-nx", "-x", dir.write("commands", commands)}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// The type of a division or remainder is found without dividing (a zero of
// the left operand's type stands for the result), so that asking about one
// can never divide by zero: "whatis" names the left operand's type.
TEST(ByDesign, WhatisOfADivisionNamesTheLeftTypeSinceNothingIsDivided) {
  EXPECT_EQ(answers("whatis 5/2.0f\nwhatis 1/0\nwhatis 7%2\nprint 5/2.0f\n"),
            "type = int\ntype = int\ntype = int\n$1 = 2.5\n");
}

// A NaN has no value to print: its sign and mantissa bits tell one NaN from
// another, so it prints as "nan(" and the mantissa in hexadecimal.  A NaN
// the debugger computes is stored with a mantissa of 1 in its first 32 bits
// and no sign.
TEST(ByDesign, ANanPrintsItsMantissa) {
  EXPECT_EQ(answers("print 0.0/0\nprint (float)(0.0/0)\nprint -(0.0/0)\n"),
            "$1 = nan(0x000100000)\n$2 = nan(0x1)\n$3 = nan(0x000100000)\n");
}

// A floating value is held in the target's bytes, and a zero is stored as
// all zero bytes whatever its sign: a negative zero prints as 0, and what
// is computed from it is computed from a positive zero.
TEST(ByDesign, ANegativeZeroIsStoredAsZero) {
  EXPECT_EQ(answers("print -0.0\nprint -0.0f\nprint 1/-0.0\n"), "$1 = 0\n$2 = 0\n$3 = inf\n");
}

}  // namespace
