// Random expression text through every language's parser and the
// evaluator: each parse either succeeds or raises an error; nothing may
// crash, hang or read outside its input (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brix/lang/lang.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;

// A small deterministic generator, so that a failure repeats.
struct Random {
  // The whole state of the generator: the same starting value always gives the same sequence.
  std::uint64_t state;
  std::uint32_t next() {
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^64, which is the modulus
    // intended here.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Only the top 31 bits are returned, because the low bits of such a generator repeat after
    // short periods.
    return std::uint32_t(state >> 33);
  }
  // Gives 0 to N - 1. N must not be zero, as it is the divisor.
  std::size_t below(std::size_t n) { return next() % n; }
};

// Pieces of the languages' syntax and of plain noise.
const char *const pieces[] = {
    "1",      "0x1f",  "077",   "1.5",   "1e5",     "2.5d3", "17H",  "17B",  "101C", "'a'",
    "'ab'",   "\"s\"", "\"",    "'",     "(",       ")",     "[",    "]",    "{",    "}",
    ",",      ".",     "..",    ":",     "::",      ";",     "+",    "-",    "*",    "/",
    "%",      "^",     "&",     "|",     "~",       "!",     "?",    "=",    "==",   ":=",
    "<",      ">",     "<=",    ">=",    "<>",      "#",     "@",    "$",    "$1",   "$$",
    "$x",     "->",    "++",    "--",    "<<",      ">>",    "sizeof", "int", "char", "unsigned",
    "struct", "union", "enum",  "const", "volatile", "long", "short", "signed", "double", "float",
    "x",      "main",  "if",    "IF",    "NOT",     "AND",   "OR",   "DIV",  "MOD",  "SIZE",
    "CAP",    "VAL",   "INC",   "MIN",   "MAX",     "TRUE",  "FALSE", "INTEGER", "CHAR", "BOOLEAN",
    ".TRUE.", ".and.", ".not.", "this",  "true",    "false", "operator", "template", "<int>", "\\",
    "\\n",    "\\x41", "\t",    " ",     "0t10",    "9999999999999999999999", "1.5.5", "0xZZ",
    "@selector(", "@selector(a:)", "@\"", "@\"s\"", "[x y]", "[x a: 1 b: 2]", "self", "#t", "#f",
    "#\\a",  "#x1F",  "#(",    "#|",    "|#",      "'(a b)", "`x",   ",@",   "(1 . 2)", "#{a}#",
};

// Joins 1 to 12 pieces into one text.
std::string random_text(Random &r) {
  std::string text;
  std::size_t count = 1 + r.below(12);
  for (std::size_t i = 0; i < count; i++) {
    // About one time in ten a single printable character, 32 to 126, takes the place of a piece.
    if (r.below(10) == 0)
      text += char(32 + r.below(95));
    else
      text += pieces[r.below(sizeof pieces / sizeof pieces[0])];
    // A blank follows only about a third of the pieces, so neighbours often run together into new
    // tokens: "1" and "0x1f" become "10x1f".
    if (r.below(3) == 0)
      text += ' ';
  }
  return text;
}

class ParserFuzz : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

TEST_P(ParserFuzz, RandomTextGivesAValueOrAnError) {
  Console console;
  std::string language = GetParam();
  // Fatal, since the texts would otherwise go through some other language's parser.
  ASSERT_EQ(brix_test::dispatch_with_input(("set language " + language).c_str(), ""), 0)
      << console.err();
  // Seeding from the name gives the languages different texts without any use of the clock.
  Random r{std::hash<std::string>{}(language)};
  for (int i = 0; i < 1500; i++) {
    std::string text = random_text(r);
    for (const char *command : {"output ", "whatis "}) {
      int caught = brix_test::dispatch_with_input((command + text).c_str(), "");
      // Errors are fine; only an error message may be left behind.
      if (caught != 0)
        EXPECT_FALSE(console.err().empty()) << language << ": " << command << text;
      // Reading the console empties it, so the next command's check sees only its own message.
      console.out();
      console.err();
      // Values pile up on a chain with each command; they are released here, as the loop runs 3000
      // commands.
      value_chain_free_all();
    }
  }
  brix_test::dispatch_with_input("set language auto", "");
}

// Input nested far past the parser's bound, in the ways each language
// nests: refused with a message, never by running out of stack.
TEST_P(ParserFuzz, DeepNestingIsRefused) {
  Console console;
  std::string language = GetParam();
  ASSERT_EQ(brix_test::dispatch_with_input(("set language " + language).c_str(), ""), 0)
      << console.err();
  auto repeated = [](const std::string &text, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
      out += text;
    return out;
  };
  const int n = 200000;
  std::vector<std::string> texts = {repeated("(", n) + "1" + repeated(")", n)};
  // The blank matters: without it C would read pairs of "--". In Scheme a row of minus signs does
  // not nest.
  if (language != "scheme")
    texts.push_back(repeated("- ", n) + "1");
  // Further nesting by language: pointer stars in a type, casts, negations, conditionals such as
  // "1?1?1:1:1" for a depth of two, and quotes.
  if (language == "c" || language == "c++" || language == "objective-c")
    texts.push_back("sizeof (int" + repeated("*", n) + ")");
  else if (language == "fortran")
    texts.push_back("sizeof (integer" + repeated("*", n) + ")");
  else if (language == "java")
    texts.insert(texts.end(), {repeated("(int)", n) + "1", repeated("!", n) + "1",
                               repeated("1?", n) + "1" + repeated(":1", n)});
  else if (language == "scheme")
    texts.push_back(repeated("'", n) + "a");
  for (const std::string &text : texts) {
    EXPECT_NE(brix_test::dispatch_with_input(("output " + text).c_str(), ""), 0)
        << language << ": " << text.substr(0, 20);
    // The exact text is required, so any other error, or a second message after this one, fails
    // the test.
    EXPECT_EQ(console.err(), "Expression nested too deeply.\n")
        << language << ": " << text.substr(0, 20);
    console.out();
    value_chain_free_all();
  }
  brix_test::dispatch_with_input("set language auto", "");
}

INSTANTIATE_TEST_SUITE_P(Languages, ParserFuzz, ::testing::Values("c", "c++", "modula-2", "fortran", "pascal",
                                                              "objective-c", "scheme", "java"),
                         [](const auto &info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // "c++" becomes "c__", which still differs from "c".
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '+' || c == '-')
                               c = '_';
                           return name;
                         });

}  // namespace
