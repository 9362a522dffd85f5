// The sample application configuration, preprocessed by clang, gives the
// three files derived by hand, and the C file compiles.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cfg/tests/e2e-support.h"

using namespace fuwari_test;
using tesk_testing::read_file;

namespace {

const std::string sampleDir = std::string(TESK_TEST_SOURCE_DIR) + "/sample/";
const std::string stubDir = std::string(TESK_TEST_SOURCE_DIR) + "/stubs";

tesk_testing::RunResult clang(const tesk_testing::ScratchDir &dir, const std::vector<std::string> &args) {
  std::vector<std::string> all{"clang"};
  all.insert(all.end(), args.begin(), args.end());
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  return tesk_testing::run("/usr/bin/env", all, opts);
}

std::set<std::string> names(const std::string &text, const std::regex &re) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

}  // namespace

TEST(Sample, PreprocessedConfigurationGivesTheExpectedFiles) {
  tesk_testing::ScratchDir dir;
  dir.write("app.cfg", read_file(sampleDir + "app.cfg"));
  dir.write("net.cfg", read_file(sampleDir + "net.cfg"));
  auto pre = clang(dir, {"-E", "-x", "c", "app.cfg", "-o", "app.i"});
  ASSERT_EQ(0, pre.status) << pre.err;

  Outcome o = runCfg(dir, {"app.i"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  EXPECT_TEXT("", o.result.err);
  EXPECT_TEXT("./net.cfg:1 Include file \"echo.h\" was already specified (ignored).\n", o.result.out);
  for (const char *f : {"fuwari_id.h", "fuwari_cfg.c", "fuwari_kern.cfg"})
    EXPECT_TEXT(read_file(sampleDir + "expected_" + f), read_file(dir.file(f))) << f;
  EXPECT_EQ((std::set<std::string>{"app.cfg", "net.cfg", "app.i", "fuwari_id.h", "fuwari_cfg.c", "fuwari_kern.cfg"}),
            o.files);

  auto cc = clang(dir, {"-c", "-nostdinc", "-Wall", "-Wextra", "-Werror", "-I", stubDir, "fuwari_cfg.c", "-o",
                        "fuwari_cfg.o"});
  EXPECT_EQ(0, cc.status) << cc.err;

  // Every kernel object the tables name is created by the kernel
  // configuration, and nothing more.
  std::string c = read_file(dir.file("fuwari_cfg.c"));
  std::string kern = read_file(dir.file("fuwari_kern.cfg"));
  std::regex used(R"(\t\t((?:SEM|FLG|DTQ)_[A-Z_]+[0-9]+),)");
  std::regex created(R"(CRE_(?:SEM|FLG|DTQ)\(([A-Z_]+[0-9]+),)");
  EXPECT_EQ(names(c, used), names(kern, created));
  EXPECT_EQ(14u, names(kern, created).size());
}

TEST(Sample, SameFilesFromTwoInputsGivenInTurn) {
  // The same calls as two command-line inputs: the IDs of the first input
  // stay and the second one's objects take the next free numbers.
  tesk_testing::ScratchDir dir;
  dir.write("one.cfg",
            "INCLUDE(\"\\\"echo.h\\\"\");\nINCLUDE(\"<net_app.h>\");\n"
            "TCP_CRE_REP(TCP_ECHO_REP, { 0, { IPV4_ADDRANY, 7 } });\n"
            "TCP_CRE_CEP(TCP_ECHO_CEP, { 0, tcp_echo_sbuf, 512, tcp_echo_rbuf, 512, (FP)echo_callback });\n");
  dir.write("two.cfg",
            "INCLUDE(\"\\\"echo.h\\\"\");\n"
            "TCP_CRE_CEP(TCP_CLIENT_CEP, { 0, client_sbuf, 0x400, client_rbuf, 1024, NADR });\n"
            "TCP_CRE_REP(2, { 0, { IPV4_ADDRANY, 0x50 } });\n"
            "UDP_CRE_CEP(UDP_DNS_CEP, { 0, { MAKE_IPV4_ADDR(192,168,1,1), 53 }, (FP)dns_callback });\n"
            "UDP_CRE_CEP(UDP_DAYTIME_CEP, { 0, { IPV4_ADDRANY, 13 }, NADR });\n");
  // The inputs of -s are read before the plain ones, and IDs are checked
  // after each input: two.cfg alone holds a reception point numbered 2 only.
  Outcome o = runCfg(dir, {"one.cfg", "-s", "two.cfg"});
  EXPECT_EQ(1, o.result.status);
  EXPECT_NE(std::string::npos, o.result.err.find("Discontinuous tcp_create_rep ID assignment occured"));
  o = runCfg(dir, {"-s", "one.cfg", "two.cfg"});
  EXPECT_EQ(0, o.result.status) << o.result.err;
  EXPECT_TEXT("two.cfg:1 (included at one.cfg:5) Include file \"echo.h\" was already specified (ignored).\n",
              o.result.out);
  for (const char *f : {"fuwari_id.h", "fuwari_cfg.c", "fuwari_kern.cfg"})
    EXPECT_TEXT(read_file(sampleDir + "expected_" + f), read_file(dir.file(f))) << f;
}
