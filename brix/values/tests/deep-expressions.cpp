// Very long and very deep expressions through the debugger program, from a
// command file and through the machine interface: a flat run of tens of
// thousands of operators is evaluated (in a loop, in linear time), a
// nesting deeper than the parser's bound is refused with a message, and
// neither exhausts the stack.
#include <gtest/gtest.h>

#include <string>

#include "brix/mi/tests/session-support.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

std::string repeated(const std::string &text, int count) {
  std::string out;
  out.reserve(text.size() * std::size_t(count));
  for (int i = 0; i < count; i++)
    out += text;
  return out;
}

// "1 OP 1 OP ... 1" with COUNT terms.
std::string flat(const char *op, int count) { return "1" + repeated(op + std::string("1"), count - 1); }

// "1 && (1 && (... 1))": each level's right operand is looked at once
// for its type and once for its value, so double work per level would
// never end.
std::string nested_and(int depth) { return repeated("1&&(", depth) + "1" + repeated(")", depth); }

struct Case {
  std::string expression;
  const char *value;  // nullptr: refused as nested too deeply
};

std::vector<Case> cases() {
  return {
      {repeated("1?", 50000) + "1" + repeated(":1", 50000), nullptr},
      {repeated("$counter=", 100000) + "1", nullptr},
      {flat("+", 40000), "40000"},
      {flat(",", 40000), "1"},
      {flat("-", 40000), "-39998"},
      {"2" + repeated("==2", 30000), "0"},
      {nested_and(40), "1"},
  };
}

const char nested_error[] = "Expression nested too deeply.";

TEST(DeepExpressions, FromACommandFile) {
  for (const Case &c : cases()) {
    ScratchDir dir;
    dir.write("script", "print " + c.expression + "\n");
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env = {{"HOME", dir.path()}};
    RunResult r = tesk_testing::run("m68k-brix", {"-batch", "-nx", "-x", "script"}, opts);
    std::string head = c.expression.substr(0, 40);
    EXPECT_EQ(r.status, 0) << head << r.err.substr(0, 2000);
    if (c.value != nullptr) {
      EXPECT_TEXT(std::string("$1 = ") + c.value + "\n", r.out) << head;
      EXPECT_TEXT("", r.err) << head;
    } else {
      EXPECT_TEXT("", r.out) << head;
      EXPECT_TEXT(std::string("script:1: Error in sourced command file:\n") + nested_error + "\n",
                  r.err)
          << head;
    }
  }
}

TEST(DeepExpressions, ThroughTheMachineInterface) {
  std::string input, expected = "(brix) \n";
  for (const Case &c : cases()) {
    input += "-data-evaluate-expression \"" + c.expression + "\"\n";
    if (c.value != nullptr)
      expected += std::string("^done,value=\"") + c.value + "\"\n(brix) \n";
    else
      expected += std::string("&\"") + nested_error + "\\n\"\n^error,msg=\"" + nested_error +
                  "\"\n(brix) \n";
  }
  RunResult r = mi_test::run_mi(input);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_TEXT(expected, r.out);
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
}

}  // namespace
