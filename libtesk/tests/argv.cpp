// Argument vectors: splitting with quotes and escapes, growth, deep copies.
#include "libtesk/argv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace libtesk;

namespace {

std::vector<std::string> words(char **v) {
  std::vector<std::string> out;
  for (char **p = v; p && *p; ++p)
    out.emplace_back(*p);
  return out;
}

std::vector<std::string> split(const char *s) {
  char **v = split_into_argv(s);
  EXPECT_NE(v, nullptr) << s;
  auto out = words(v);
  free_argv_vector(v);
  return out;
}

// Writes WORD so that splitting gives it back: every character that the
// splitter treats specially gets a backslash.
std::string quoted(const std::string &word) {
  if (word.empty())
    return "''";
  std::string out;
  for (char c : word) {
    if (c == ' ' || c == '\t' || c == '\\' || c == '\'' || c == '"')
      out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

TEST(Argv, Splitting) {
  struct Case {
    const char *input;
    std::vector<std::string> want;
  } cases[] = {
      {"a \"b c\"", {"a", "b c"}},
      {"a\\ b c", {"a b", "c"}},
      {"", {""}},
      {" \t ", {""}},
      {"  one   two\tthree  ", {"one", "two", "three"}},
      {"end\\", {"end"}},                     // a lone final backslash keeps nothing
      {"'it''s' x", {"its", "x"}},           // adjacent quoted runs join
      {"\"a'b\" 'c\"d'", {"a'b", "c\"d"}},  // the other quote is ordinary inside
      {"'a\\'b'", {"a'b"}},                  // backslash works inside quotes too
      {"\"open quote runs on", {"open quote runs on"}},
      {"x\"\"y ''", {"xy", ""}},
      {"a\nb", {"a\nb"}},  // only space and tab are blanks
  };
  for (const auto &c : cases)
    EXPECT_EQ(split(c.input), c.want) << c.input;
  EXPECT_EQ(split_into_argv(nullptr), nullptr);
}

TEST(Argv, QuotingRoundTrips) {
  std::vector<std::vector<std::string>> vectors = {
      {"plain"},
      {"with space", "tab\there", ""},
      {"back\\slash", "'single'", "\"double\"", "mixed '\" \\ end\\"},
      {"-o", "out file.o", "--define=X=\"1 2\""},
  };
  for (const auto &v : vectors) {
    std::string line;
    for (const auto &w : v)
      line += (line.empty() ? "" : " ") + quoted(w);
    EXPECT_EQ(split(line.c_str()), v) << line;
  }
}

TEST(Argv, ManyWordsGrowTheVector) {
  std::string line;
  std::vector<std::string> want;
  for (int i = 0; i < 1000; ++i) {
    want.push_back("w" + std::to_string(i));
    line += want.back() + " ";
  }
  EXPECT_EQ(split(line.c_str()), want);
}

TEST(Argv, DuplicateIsDeepAndFreeAcceptsNull) {
  char **v = split_into_argv("one two three");
  char **d = dup_argv(v);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(words(d), words(v));
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(d[i], v[i]);
  EXPECT_EQ(d[3], nullptr);
  free_argv_vector(v);
  EXPECT_EQ(words(d), (std::vector<std::string>{"one", "two", "three"}));
  free_argv_vector(d);

  char *empty[] = {nullptr};
  char **e = dup_argv(empty);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], nullptr);
  free_argv_vector(e);

  EXPECT_EQ(dup_argv(nullptr), nullptr);
  free_argv_vector(nullptr);
}
