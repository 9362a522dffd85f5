// The option scanner: ordering and permutation, short and long options,
// messages, and scans restarted.
#include "libtesk/optparse.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

enum Entry { SHORT, LONG, LONG_ONLY };

int verbose_flag;

const long_option verb_table[] = {
    {"verbose", OPTPARSE_NO_ARGUMENT, nullptr, 'v'},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'V'},
    {"file", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'f'},
    {"level", OPTPARSE_OPTIONAL_ARGUMENT, nullptr, 'l'},
    {"quiet", OPTPARSE_NO_ARGUMENT, &verbose_flag, 7},
    {"xray", OPTPARSE_NO_ARGUMENT, nullptr, 'X'},
    {nullptr, 0, nullptr, 0},
};

// A table where "verb" alone names one row.
const long_option short_table[] = {
    {"verbose", OPTPARSE_NO_ARGUMENT, nullptr, 'v'},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"xray", OPTPARSE_NO_ARGUMENT, nullptr, 'X'},
    {nullptr, 0, nullptr, 0},
};

// Two rows that mean the same option are still an ambiguity.
const long_option twin_table[] = {
    {"color", OPTPARSE_NO_ARGUMENT, nullptr, 'c'},
    {"colour", OPTPARSE_NO_ARGUMENT, nullptr, 'c'},
    {nullptr, 0, nullptr, 0},
};

std::string show(int c) {
  if (c >= 33 && c < 127)
    return std::string(1, char(c));
  return std::to_string(c);
}

struct Result {
  std::string steps;  // each call's result, with (argument) [optparse_opt] #row
  std::string argv;   // the vector after the scan
  int ind;
  std::string err;
};

Result scan(const char *optstring, const std::string &args, Entry entry = SHORT,
            const long_option *table = verb_table) {
  std::vector<std::string> store = {"prog"};
  std::istringstream words(args);
  for (std::string w; words >> w;)
    store.push_back(w == "''" ? "" : w);
  std::vector<char *> argv;
  for (auto &s : store)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = int(store.size());

  Result r;
  optparse_ind = 0;
  testing::internal::CaptureStderr();
  for (int guard = 0; guard < 40; ++guard) {
    optparse_opt = '.';  // shows whether the call set it
    int row = -1;
    int c = entry == SHORT  ? optparse(argc, argv.data(), optstring)
            : entry == LONG ? optparse_long(argc, argv.data(), optstring, table, &row)
                            : optparse_long_only(argc, argv.data(), optstring, table, &row);
    std::string step = show(c);
    if (optparse_arg)
      step += "(" + std::string(optparse_arg) + ")";
    if (optparse_opt != '.')
      step += "[" + show(optparse_opt) + "]";
    if (row >= 0)
      step += "#" + std::to_string(row);
    r.steps += (r.steps.empty() ? "" : " ") + step;
    if (c == -1)
      break;
  }
  r.err = testing::internal::GetCapturedStderr();
  r.ind = optparse_ind;
  for (int i = 1; i < argc; ++i)
    r.argv += (i > 1 ? " " : "") + std::string(argv[std::size_t(i)]);
  return r;
}

struct Case {
  const char *optstring;
  const char *args;
  Entry entry;
  const long_option *table;
  const char *steps;
  const char *argv_after;  // NULL: unchanged
  int ind;
  const char *err;
};

void check(const Case &c) {
  Result r = scan(c.optstring, c.args, c.entry, c.table ? c.table : verb_table);
  SCOPED_TRACE(std::string("optstring \"") + c.optstring + "\" args \"" + c.args + "\"");
  EXPECT_EQ(r.steps, c.steps);
  EXPECT_EQ(r.argv, c.argv_after ? c.argv_after : c.args);
  EXPECT_EQ(r.ind, c.ind);
  EXPECT_EQ(r.err, c.err);
}

class Optparse : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("POSIXLY_CORRECT");
    optparse_err = 1;
  }
  void TearDown() override { ::unsetenv("POSIXLY_CORRECT"); }
};

TEST_F(Optparse, OrderingAndPermutation) {
  const Case cases[] = {
      {"ab:", "x -a y -b z", SHORT, nullptr, "a b(z) -1", "-a -b z x y", 4, ""},
      {"ab:", "-a -b z", SHORT, nullptr, "a b(z) -1", nullptr, 4, ""},
      {"ab:", "", SHORT, nullptr, "-1", nullptr, 1, ""},
      {"ab:", "x y", SHORT, nullptr, "-1", nullptr, 1, ""},
      {"abc", "-abc -c", SHORT, nullptr, "a b c c -1", nullptr, 3, ""},
      {"ab:", "-abvalue", SHORT, nullptr, "a b(value) -1", nullptr, 2, ""},
      {"a", "p -a q r -a s", SHORT, nullptr, "a a -1", "-a -a p q r s", 3, ""},
      // A lone "-" is a non-option.
      {"a", "- -a", SHORT, nullptr, "a -1", "-a -", 2, ""},
      // "--" ends the options; what follows stays in order behind the
      // non-options skipped before it.
      {"ab", "x -a -- -b y", SHORT, nullptr, "a -1", "-a -- x -b y", 3, ""},
      {"ab", "-a -- -b", SHORT, nullptr, "a -1", nullptr, 3, ""},
      {"ab", "-- -a", SHORT, nullptr, "-1", nullptr, 2, ""},
      // '-': non-options come back one by one as code 1.
      {"-ab:", "x -a y -b z w", SHORT, nullptr, "1(x) a 1(y) b(z) 1(w) -1", nullptr, 7, ""},
      {"-a", "x -- -a y", SHORT, nullptr, "1(x) -1", nullptr, 3, ""},
      // '+': stop at the first non-option.
      {"+ab:", "-a x -b z", SHORT, nullptr, "a -1", nullptr, 2, ""},
      {"+ab", "x -a", SHORT, nullptr, "-1", nullptr, 1, ""},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, PosixlyCorrectKeepsOrderAndWording) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  const Case cases[] = {
      {"ab:", "x -a y -b z", SHORT, nullptr, "-1", nullptr, 1, ""},
      {"ab:", "-a y -b z", SHORT, nullptr, "a -1", nullptr, 2, ""},
      {"ab", "-q", SHORT, nullptr, "?[q] -1", nullptr, 2, "prog: illegal option -- q\n"},
      // A mode character still wins over the variable.
      {"-a", "x -a", SHORT, nullptr, "1(x) a -1", nullptr, 3, ""},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, ShortOptionArgumentsAndErrors) {
  const Case cases[] = {
      {"b:", "-bvalue", SHORT, nullptr, "b(value) -1", nullptr, 2, ""},
      {"b:", "-b value", SHORT, nullptr, "b(value) -1", nullptr, 3, ""},
      {"b:", "-b -x", SHORT, nullptr, "b(-x) -1", nullptr, 3, ""},
      {"b::", "-bvalue", SHORT, nullptr, "b(value) -1", nullptr, 2, ""},
      {"b::", "-b value", SHORT, nullptr, "b -1", "-b value", 2, ""},
      {"b:", "-b", SHORT, nullptr, "?[b] -1", nullptr, 2,
       "prog: option requires an argument -- b\n"},
      {":b:", "-b", SHORT, nullptr, ":[b] -1", nullptr, 2,
       "prog: option requires an argument -- b\n"},
      {"ab", "-aq", SHORT, nullptr, "a ?[q] -1", nullptr, 2, "prog: invalid option -- q\n"},
      {":ab", "-:", SHORT, nullptr, "?[:] -1", nullptr, 2, "prog: invalid option -- :\n"},
      {"ab", "--b", SHORT, nullptr, "?[-] b -1", nullptr, 2, "prog: invalid option -- -\n"},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, LongOptions) {
  const Case cases[] = {
      {"", "--verb", LONG, short_table, "v#0 -1", nullptr, 2, ""},
      {"", "--verbose --version", LONG, nullptr, "v#0 V#1 -1", nullptr, 3, ""},
      {"", "--ver", LONG, nullptr, "?[0] -1", nullptr, 2, "prog: option `--ver' is ambiguous\n"},
      {"", "--vers", LONG, nullptr, "V#1 -1", nullptr, 2, ""},
      {"", "--ver=x", LONG, nullptr, "?[0] -1", nullptr, 2,
       "prog: option `--ver=x' is ambiguous\n"},
      {"", "--col", LONG, twin_table, "?[0] -1", nullptr, 2, "prog: option `--col' is ambiguous\n"},
      {"", "--color", LONG, twin_table, "c#0 -1", nullptr, 2, ""},
      {"", "--file=a.o --file b.o", LONG, nullptr, "f(a.o)#2 f(b.o)#2 -1", nullptr, 4, ""},
      {"", "--file=", LONG, nullptr, "f()#2 -1", nullptr, 2, ""},
      {"", "--level --level=3 x", LONG, nullptr, "l#3 l(3)#3 -1", nullptr, 3, ""},
      {"", "--quiet", LONG, nullptr, "0#4 -1", nullptr, 2, ""},
      {"", "--verbose=3", LONG, nullptr, "?[v] -1", nullptr, 2,
       "prog: option `--verbose' doesn't allow an argument\n"},
      {"", "--file", LONG, nullptr, "?[f] -1", nullptr, 2,
       "prog: option `--file' requires an argument\n"},
      {":", "--file", LONG, nullptr, ":[f] -1", nullptr, 2,
       "prog: option `--file' requires an argument\n"},
      {"", "--nosuch=3 -", LONG, nullptr, "?[0] -1", nullptr, 2,
       "prog: unrecognized option `--nosuch=3'\n"},
      {"v", "x --verbose y -v", LONG, nullptr, "v#0 v -1", "--verbose -v x y", 3, ""},
      // A single dash is not a long option here.
      {"v", "-verb", LONG, nullptr, "v ?[e] ?[r] ?[b] -1", nullptr, 2,
       "prog: invalid option -- e\nprog: invalid option -- r\nprog: invalid option -- b\n"},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, LongOnlyEntry) {
  const Case cases[] = {
      {"v", "-v", LONG_ONLY, short_table, "v -1", nullptr, 2, ""},
      {"v", "-ver", LONG_ONLY, short_table, "v#0 -1", nullptr, 2, ""},
      {"v", "--ver", LONG_ONLY, short_table, "v#0 -1", nullptr, 2, ""},
      {"", "-help", LONG_ONLY, short_table, "h#1 -1", nullptr, 2, ""},
      {"v", "-ver", LONG_ONLY, nullptr, "?[0] -1", nullptr, 2,
       "prog: option `-ver' is ambiguous\n"},
      // Not a long name but its first letter is a short option: short
      // options, and the rest of the cluster is never read as a long name.
      {"vx", "-vx", LONG_ONLY, short_table, "v x -1", nullptr, 2, ""},
      {"v", "-z", LONG_ONLY, short_table, "?[0] -1", nullptr, 2,
       "prog: unrecognized option `-z'\n"},
      {"v", "-verbose=1", LONG_ONLY, short_table, "?[v] -1", nullptr, 2,
       "prog: option `-verbose' doesn't allow an argument\n"},
      {"v", "-file", LONG_ONLY, nullptr, "?[f] -1", nullptr, 2,
       "prog: option `-file' requires an argument\n"},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, DashWNamesALongOption) {
  const Case cases[] = {
      {"W;", "-W verbose", LONG, nullptr, "v#0 -1", nullptr, 3, ""},
      {"W;", "-Wverbose", LONG, nullptr, "v#0 -1", nullptr, 2, ""},
      {"W;", "-Wfile=x.o", LONG, nullptr, "f(x.o)#2 -1", nullptr, 2, ""},
      {"W;", "-W file y.o", LONG, nullptr, "f(y.o)#2 -1", nullptr, 4, ""},
      {"W;", "-W level", LONG, nullptr, "l#3 -1", nullptr, 3, ""},
      {"W;", "-W file", LONG, nullptr, "? -1", nullptr, 3,
       "prog: option `file' requires an argument\n"},
      {":W;", "-W file", LONG, nullptr, ": -1", nullptr, 3,
       "prog: option `file' requires an argument\n"},
      {"W;", "-W verbose=1", LONG, nullptr, "? -1", nullptr, 3,
       "prog: option `-W verbose' doesn't allow an argument\n"},
      // The message quotes the name given, and the next element is still
      // scanned.
      {"W;a", "-W ver -a", LONG, nullptr, "? a -1", nullptr, 4,
       "prog: option `-W ver' is ambiguous\n"},
      {"W;", "-W ver=2", LONG, nullptr, "? -1", nullptr, 3,
       "prog: option `-W ver=2' is ambiguous\n"},
      {"W;", "-W nosuch", LONG, nullptr, "W(nosuch) -1", nullptr, 3, ""},
      {"W;", "-W", LONG, nullptr, "?[W] -1", nullptr, 2,
       "prog: option requires an argument -- W\n"},
      // Without a table, -W simply takes an argument.
      {"W;", "-W name", SHORT, nullptr, "W(name) -1", nullptr, 3, ""},
  };
  for (const auto &c : cases)
    check(c);
}

TEST_F(Optparse, FlagStoresValueAndErrorsCanBeSilenced) {
  verbose_flag = 0;
  check({"", "--quiet", LONG, nullptr, "0#4 -1", nullptr, 2, ""});
  EXPECT_EQ(verbose_flag, 7);
  optparse_err = 0;
  check({"b:", "-q --zz -b", LONG, nullptr, "?[q] ?[0] ?[b] -1", nullptr, 4, ""});
}

TEST_F(Optparse, ScanRestartsAndRereadsTheEnvironment) {
  check({"a", "x -a", SHORT, nullptr, "a -1", "-a x", 2, ""});
  ::setenv("POSIXLY_CORRECT", "", 1);
  check({"a", "x -a", SHORT, nullptr, "-1", nullptr, 1, ""});
  EXPECT_NE(optparse_posixly_correct, nullptr);
  EXPECT_EQ(optparse_ordering, OPTPARSE_REQUIRE_ORDER);
  ::unsetenv("POSIXLY_CORRECT");
  check({"a", "x -a", SHORT, nullptr, "a -1", "-a x", 2, ""});
  EXPECT_EQ(optparse_ordering, OPTPARSE_PERMUTE);
}

TEST_F(Optparse, IndexAndExchange) {
  const char *s = "ab:c";
  EXPECT_EQ(optparse_index(s, 'b'), s + 1);
  EXPECT_EQ(optparse_index(s, 'z'), nullptr);
  EXPECT_EQ(optparse_index(s, '\0'), nullptr);
  const char high[] = "a\xe9";
  EXPECT_EQ(optparse_index(high, 0xe9), high + 1);
  EXPECT_EQ(optparse_index(high, '\xe9'), high + 1);

  std::string words[] = {"p", "n1", "n2", "n3", "-a", "-b"};
  char *argv[6];
  for (int i = 0; i < 6; ++i)
    argv[i] = words[i].data();
  optparse_first_nonopt = 1;
  optparse_last_nonopt = 4;
  optparse_ind = 6;
  optparse_exchange(argv);
  std::string after;
  for (char *a : argv)
    after += std::string(a) + " ";
  EXPECT_EQ(after, "p -a -b n1 n2 n3 ");
  EXPECT_EQ(optparse_first_nonopt, 3);
  EXPECT_EQ(optparse_last_nonopt, 6);
  EXPECT_EQ(std::string(optparse_initialize(1, argv, "+ab")), "ab");
  EXPECT_EQ(optparse_ordering, OPTPARSE_REQUIRE_ORDER);
}

}  // namespace
