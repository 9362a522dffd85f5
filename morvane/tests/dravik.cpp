// The demangling filter end to end: arguments, filtering text, the
// underscore options, styles, long words, usage and its failures.
#include "morvane/tests/object-tools-support.h"
#include "testing/dialogue.h"

namespace tools_test {
namespace {

RunResult dravik(const std::vector<std::string> &args, const std::string &input = "") {
  RunOptions opts;
  opts.stdin_text = input;
  return run_tool("dravik", args, opts);
}

TEST(Dravik, Arguments) {
  RunResult r = dravik({"_Z3fooi", "_ZNK6shapes6Circle4areaEv", "plain", "_ZN2ns1fEPKc", "i"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Bare types demangle as arguments.
  EXPECT_EQ(r.out, "foo(int)\nshapes::Circle::area() const\nplain\nns::f(char const*)\nint\n");
  // The underscore flag is for filtered text only.
  EXPECT_EQ(dravik({"-_", "__Z3fooi"}).out, "__Z3fooi\n");
  // Under the style none every argument stays as it is.
  EXPECT_EQ(dravik({"-s", "none", "_Z3fooi"}).out, "_Z3fooi\n");
  EXPECT_EQ(dravik({"--format=zunt-v3", "_Z3fooi"}).out, "foo(int)\n");
}

TEST(Dravik, FiltersText) {
  const std::string text = "call _Z3fooi at 0x10, then _ZN1A1bEv;\n\tand\tplain words $x .y\n";
  RunResult r = dravik({}, text);
  EXPECT_EQ(r.status, 0) << r.err;
  // A dot ends no word, so "_ZN1A1bEv;" demangles but "b" in "A.b" would not.
  EXPECT_EQ(r.out, "call foo(int) at 0x10, then A::b();\n\tand\tplain words $x .y\n");
  // Text without mangled names comes back byte for byte.
  std::string bytes;
  for (int c = 1; c < 256; c++) bytes.push_back(static_cast<char>(c));
  bytes += "\nend";
  EXPECT_EQ(dravik({}, bytes).out, bytes);

  // A leading "." stays, a leading "$" goes.
  EXPECT_EQ(dravik({}, "._Z3fooi $_Z3fooi\n").out, ".foo(int) foo(int)\n");
  // -_ drops one more underscore, and it is not printed back.
  EXPECT_EQ(dravik({"-_"}, "__Z3fooi\n").out, "foo(int)\n");
  EXPECT_EQ(dravik({"--strip-underscores"}, "__Z3fooi\n").out, "foo(int)\n");
  EXPECT_EQ(dravik({"-_", "-n"}, "__Z3fooi\n").out, "__Z3fooi\n");
  EXPECT_EQ(dravik({"-_", "--no-strip-underscores"}, "__Z3fooi\n").out, "__Z3fooi\n");
  // The HP alphabet takes more characters into a word.
  EXPECT_EQ(dravik({"-s", "hp"}, "a<b>,c\n").out, "a<b>,c\n");
}

TEST(Dravik, LongWordsSplitAtTheBuffer) {
  // 32766 symbol characters make one word; the next character is copied
  // as it is and the rest starts a new word.
  std::string word(32766, 'a');
  std::string input = word + "b_Z3fooi\n";
  RunResult r = dravik({}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, word + "bfoo(int)\n");
}

TEST(Dravik, WordsGoOnAcrossReads) {
  // More input than one read takes.  Reads of a pipe come in whole pages, so
  // here one word ends at every multiple of 16 bytes and others run across.
  std::string input = "ab  ", expected = "ab  ";
  for (int i = 0; i < 12000; i++) {
    input += i % 2 ? "_ZN2ns1fEPKc   \n" : "_Z3fooi _Z1fv\n  ";
    expected += i % 2 ? "ns::f(char const*)   \n" : "foo(int) f()\n  ";
  }
  std::string word(32766, 'a');
  input += std::string(30000, ' ') + word + "b_Z3fooi\n";
  expected += std::string(30000, ' ') + word + "bfoo(int)\n";
  RunResult r = dravik({}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(expected, r.out);
}

TEST(Dravik, AnswersEachLineBeforeMoreInput) {
  tesk_testing::Dialogue filter("mips-dravik", {});
  ASSERT_TRUE(filter.started());
  filter.send("_Z3fooi\n");
  EXPECT_TRUE(filter.wait_for("foo(int)\n"));
  filter.send("x _ZN2ns1fEPKc\n");
  EXPECT_TRUE(filter.wait_for("x ns::f(char const*)\n"));
  filter.close_input();
  EXPECT_EQ(filter.wait_exit(), 0);
  EXPECT_EQ(filter.out(), "foo(int)\nx ns::f(char const*)\n");
}

TEST(Dravik, StylesUsageAndErrors) {
  const std::string p = prog("dravik");
  const std::string styles = "{none,auto,zunt,lucid,arm,hp,edg,zunt-v3,java,adrik}";
  const std::string usage = "Usage: " + p + " [-_] [-n] [--strip-underscores] [--no-strip-underscores] \n" +
                            "       [-s " + styles + "]\n" + "       [--format " + styles + "]\n" +
                            "       [--help] [--version] [arg...]\n";
  RunResult help = dravik({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage);
  RunResult bad = dravik({"-Q"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, usage));
  RunResult unknown = dravik({"-s", "nosuch"}, "_Z3fooi\n");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, p + ": unknown demangling style `nosuch'\n");
  EXPECT_EQ(unknown.out, "");
  RunResult none = dravik({"--format=none"}, "_Z3fooi\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, p + ": Internal error: no symbol alphabet for current style\n");
  RunResult v = dravik({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("Zunt dravik ", 0), 0u);
  // The short option string has no -v; only the long form shows the version.
  EXPECT_EQ(dravik({"-v"}).status, 1);
}

}  // namespace
}  // namespace tools_test
