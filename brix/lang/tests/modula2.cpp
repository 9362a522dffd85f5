// Modula-2 expressions through the commands with "set language modula-2":
// the number forms and their types, characters and strings, precedence,
// the constructs the language parses but the evaluator does not know, and
// the errors.
#include <gtest/gtest.h>

#include <string>

#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"

namespace {

using brix_test::Console;

class Modula2 : public lang_test::LanguageTest {
 protected:
  Modula2() : LanguageTest("modula-2") {}
};

TEST_F(Modula2, NumbersCharactersAndTheirTypes) {
  Console console;
  struct Case {
    const char *expression, *value, *type;
  };
  const Case cases[] = {
      {"5", "5", "CARDINAL"},
      // Under a unary minus the number is signed.
      {"-5", "-5", "INTEGER"},
      {"17H", "23", "CARDINAL"},
      {"0FFH", "255", "CARDINAL"},
      {"17B", "15", "CARDINAL"},
      {"101C", "65 'A'", "CHAR"},
      {"11C", "9 '\\t'", "CHAR"},
      {"'a'", "97 'a'", "CHAR"},
      {"\"a\"", "97 'a'", "CHAR"},
      {"1.5", "1.5", "REAL"},
      {"1 + 2 * 3", "7", "unsigned long"},
      {"(1 + 2) * 3", "9", "unsigned long"},
      {"7 MOD 3", "1", "CARDINAL"},
      {"CHAR(66)", "66 'B'", "CHAR"},
      {"SIZE(INTEGER)", "4", "int"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(console, std::string("output ") + c.expression), c.value) << c.expression;
    EXPECT_EQ(run(console, std::string("whatis ") + c.expression), std::string("type = ") + c.type + "\n")
        << c.expression;
  }
  EXPECT_EQ(run(console, "output/x 255"), "0FFH");
  EXPECT_EQ(run(console, "output/o 8"), "10B");
  EXPECT_EQ(run(console, "set $m := 4"), "");
  EXPECT_EQ(run(console, "output $m * 2"), "8");
  // A = (B OR C), and NOT binds tighter than "=".
  EXPECT_EQ(run(console, "output 2 = 1 OR 1"), run(console, "output 2 = 1"));
  EXPECT_EQ(run(console, "output NOT 0 = 1"), run(console, "output 1 = 1"));
}

TEST_F(Modula2, Errors) {
  Console console;
  struct Case {
    const char *expression, *message;
  };
  const Case cases[] = {
      {"19B", "Invalid digit '9' in octal number."},
      {"1.5H", "Floating point numbers must be base 10."},
      {"1A", "Invalid digit 'A' in number."},
      {"{1, 2}", "Sets are not implemented."},
      {"3 IN x", "Sets are not implemented."},
      {"'abc", "Unterminated string or character constant."},
      {"1 ? 2", "Invalid character '?' in expression."},
      {"$a := 1 := 2", "A parse error in expression, near `:= 2'."},
      {"1 +", "A parse error in expression, near `'."},
      {"nosuch", "No symbol table is loaded.  Use the \"symbol-file\" command."},
      // Parsed, but not what the evaluator knows.
      {"8 DIV 3", "BRIX does not (yet) know how to evaluate that kind of expression"},
      {"CAP(141C)", "BRIX does not (yet) know how to evaluate that kind of expression"},
      {"'ab'", "BRIX does not (yet) know how to evaluate that kind of expression"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(console, std::string("output ") + c.expression), std::string("error: ") + c.message + "\n")
        << c.expression;
}

}  // namespace
