// Random and truncated configuration text: every run ends with exit status
// 0 or 1, a failed run with a message and no file left behind.
#include <gtest/gtest.h>

#include <random>

#include "cfg/tests/e2e-support.h"

using namespace fuwari_test;

namespace {

// One valid text with all four static APIs, both comment styles, line markers, a cast, a nested
// macro call and decimal, hexadecimal and suffixed numbers, so that a cut or an edit can land
// inside each of them.
const std::string base =
    "# 1 \"app.cfg\"\n"
    "INCLUDE(\"\\\"echo.h\\\"\");\n"
    "/* reception point */ TCP_CRE_REP(TCP_ECHO_REP, { 0, { IPV4_ADDRANY, 7 } });\n"
    "TCP_CRE_CEP(TCP_ECHO_CEP, { 0, tcp_echo_sbuf, 512, tcp_echo_rbuf, 0x200, (FP)echo_callback });\n"
    "# 1 \"./net.cfg\" 1\n"
    "TCP_CRE_CEP(2, { 0, client_sbuf, 0x400, client_rbuf, 1024u, NADR }); // client\n"
    "UDP_CRE_CEP(UDP_DNS_CEP, { 0, { MAKE_IPV4_ADDR(192,168,1,1), 53 }, (FP)dns_callback });\n"
    "# 23 \"app.cfg\" 2\n"
    "UDP_CRE_CEP(UDP_DAYTIME_CEP, { 0, { IPV4_ADDRANY, 13 }, NADR });\n";

void check(const std::string &text, const std::string &what) {
  tesk_testing::ScratchDir dir;
  dir.write("x.cfg", text);
  // The input comes before -t because a word after an option would be taken as its value.
  Outcome o = runCfg(dir, {"x.cfg", "-t"});
  SCOPED_TRACE(what);
  ASSERT_FALSE(o.result.timed_out);
  // A crash is told apart from a bad status first. The ASSERT macros leave only this function, so
  // the caller's loop goes on with its next text.
  ASSERT_EQ(0, o.result.signal) << o.result.err.substr(0, 2000);
  ASSERT_TRUE(o.result.status == 0 || o.result.status == 1) << o.result.err.substr(0, 2000);
  if (o.result.status == 1) {
    EXPECT_NE(std::string::npos, o.result.err.find("Program failed in its process by following reason.\n"));
    EXPECT_EQ(std::set<std::string>{"x.cfg"}, o.files);
  } else {
    // A copy, since generated() hands out one shared constant set.
    std::set<std::string> all = generated();
    all.insert("x.cfg");
    EXPECT_EQ(all, o.files);
  }
}

}  // namespace

TEST(Fuzz, TruncatedConfigurations) {
  // The cuts fall at 0, 7, 14 and so on; the first one is an empty configuration.
  for (std::size_t n = 0; n <= base.size(); n += 7) check(base.substr(0, n), "truncated at " + std::to_string(n));
}

TEST(Fuzz, MutatedConfigurations) {
  // The fixed seed gives the same 80 texts on each run, so a round number in a failure is enough
  // to find its text again.
  std::mt19937 rng(20240613);
  const std::string interesting = "(){},;\"'\\/#*-0x9aZ_ \n\t";
  for (int round = 0; round < 80; ++round) {
    std::string text = base;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may be one past the end. An insertion then appends, while a replacement or an
      // erasure is skipped.
      std::size_t at = rng() % (text.size() + 1);
      // Two picks in three come from characters that matter to the parser, the rest from all 256
      // byte values, zero included.
      char c = rng() % 3 ? interesting[rng() % interesting.size()] : static_cast<char>(rng() % 256);
      switch (rng() % 3) {
        case 0: text.insert(at, 1, c); break;
        case 1: if (at < text.size()) text[at] = c; break;
        default: if (at < text.size()) text.erase(at, 1 + rng() % 8); break;
      }
    }
    check(text, "mutation round " + std::to_string(round));
  }
}

TEST(Fuzz, RandomTokenSoup) {
  std::mt19937 rng(7);
  const char *pieces[] = {"TCP_CRE_REP", "TCP_CRE_CEP", "UDP_CRE_CEP", "INCLUDE", "(", ")", "{", "}", ",", ";",
                          "\"\\\"a.h\\\"\"", "'x'", "0x7fffffff", "4294967295", "-1", "09", "name", "#", "\n# 3 \"f\"\n",
                          "/*", "*/", "//", "\n", "\\", "<", ">", "10i64", "\"\\q\""};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    int n = static_cast<int>(rng() % 60);
    // The blank is left out about half the time so that neighbours can fuse: "name" and "09"
    // become the single word name09.
    for (int i = 0; i < n; ++i) text += std::string(pieces[rng() % std::size(pieces)]) + (rng() % 2 ? " " : "");
    check(text, "soup round " + std::to_string(round) + ": " + text);
  }
}

TEST(Fuzz, LargeAndDeepInputs) {
  // Sizes at which deep recursion or a cost growing with the square of the input would show up as
  // a crash or as a run over the 30 seconds that runCfg allows.
  std::string hashes, markers, deep, digits;
  for (int i = 0; i < 100000; ++i) hashes += "#\n";
  for (int i = 0; i < 20000; ++i) markers += "# 5\n";
  deep = "TCP_CRE_REP(A, { " + std::string(100000, '(') + " });";
  digits = "TCP_CRE_REP(A, { 0, { 0, " + std::string(100000, '9') + " } });";
  check(hashes, "many directive lines");
  check(markers, "many broken markers");
  check(deep, "deep brackets");
  check(digits, "long number");
  std::string calls;
  for (int i = 0; i < 3000; ++i) calls += "TCP_CRE_CEP(C" + std::to_string(i) + ", {0, b, 1, b, 1, 0});\n";
  check(calls, "many calls");
}
