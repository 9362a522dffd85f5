// Support for tests that run the same source through each of the three
// assemblers built on the core (zask-test-as, mips-as, v850-as): running
// one, the bytes of a section as llvm-readobj shows them, and the checks a
// run must pass whatever its input.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace core_test {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

struct Assembler {
  const char *name;
  std::string path() const { return std::string(TESK_BIN_DIR) + "/" + name; }
};

inline const Assembler assemblers[] = {{"zask-test-as"}, {"mips-as"}, {"v850-as"}};

inline void PrintTo(const Assembler &a, std::ostream *os) { *os << a.name; }

inline std::string test_name(const ::testing::TestParamInfo<Assembler> &info) {
  std::string n = info.param.name;
  for (char &c : n)
    if (c == '-') c = '_';
  return n;
}

inline std::string tool(const std::string &name) {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string p = dir + name;
    if (std::ifstream(p).good()) return p;
  }
  return name;
}

struct Assembled {
  RunResult result;
  std::string object;
};

// Assembles SOURCE as DIR/NAME.s into DIR/NAME.o, in DIR.
inline Assembled assemble(const Assembler &as, const ScratchDir &dir, const std::string &source,
                          std::vector<std::string> flags = {}, const std::string &name = "t",
                          int timeout_seconds = 60) {
  std::string src = dir.write(name + ".s", source);
  std::string obj = dir.file(name + ".o");
  flags.insert(flags.end(), {"-o", obj, src});
  RunOptions opts;
  opts.cwd = dir.path();
  opts.timeout_seconds = timeout_seconds;
  return {run(as.path(), flags, opts), obj};
}

// The bytes of SECTION as one hex string, in file order.
inline std::string section_hex(const std::string &object, const std::string &section) {
  RunResult r = run(tool("llvm-readobj"), {"--hex-dump=" + section, object});
  std::string hex;
  std::size_t pos = 0;
  while ((pos = r.out.find("0x", pos)) != std::string::npos) {
    std::size_t end = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, end - pos);
    pos = end;
    std::size_t p = line.find(' ');
    for (int word = 0; word < 4 && p != std::string::npos; ++word) {
      std::size_t q = line.find(' ', p + 1);
      std::string w = line.substr(p + 1, q - p - 1);
      if (w.empty() || w.find_first_not_of("0123456789abcdef") != std::string::npos) break;
      hex += w;
      p = q;
    }
  }
  return hex;
}

// What every run must be, whatever its input: an exit with status 0 or 1,
// no signal, no sanitizer report and no internal error.
inline void expect_clean_end(const RunResult &r, const std::string &what) {
  ASSERT_FALSE(r.timed_out) << what;
  EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << what << "\n" << r.err;
  for (const char *bad : {"Sanitizer", "runtime error", "Internal error", "Assertion failure", "internal Error",
                          "Please report this bug"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << what << "\n" << r.err;
}

}  // namespace core_test
