// What the end-to-end tests of the symbol lister, size, strings, the
// address-to-line mapper, the demangling filter and the archiver share:
// running one of them under fixed settings, on inputs made at test time.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "morvane/tests/pervis-support.h"

namespace tools_test {

using namespace pervis_test;

// Runs a tool of the MIPS family ("quilp", "size", ...) with the C locale,
// UTC dates and the built-in default target.
inline RunResult run_tool(const std::string &tool_name, const std::vector<std::string> &args,
                          RunOptions opts = {}) {
  opts.env.emplace_back("TZ", "UTC");
  opts.env.emplace_back("LC_ALL", "C");
  opts.unset.push_back("ZUNTTARGET");
  opts.unset.push_back("COLUMNS");
  return tesk_testing::run(tesk_testing::bin("mips-" + tool_name), args, opts);
}

// The program name every message of a tool starts with.
inline std::string prog(const std::string &tool_name) { return tesk_testing::bin("mips-" + tool_name); }

inline std::string target_list_line(const std::string &tool_name) {
  return prog(tool_name) +
         ": supported targets: elf32-littlemips elf32-bigmips elf64-bigmips elf64-littlemips elf64-little "
         "elf64-big elf32-little elf32-big srec symbolsrec tekhex binary ihex\n";
}

// A run that ended by itself: no signal, no time-out and no sanitizer report.
inline ::testing::AssertionResult ended_cleanly(const RunResult &r) {
  if (r.signal != 0) return ::testing::AssertionFailure() << "killed by signal " << r.signal;
  if (r.timed_out) return ::testing::AssertionFailure() << "timed out";
  if (r.err.find("Sanitizer") != std::string::npos) return ::testing::AssertionFailure() << r.err;
  return ::testing::AssertionSuccess();
}

// A damaged copy of BYTES for the fuzz tests: random bytes, cut short, a
// header word made huge, or digits of a text field changed.
inline std::string mutate(const std::string &bytes, std::mt19937 &rng) {
  std::string m = bytes;
  std::uniform_int_distribution<std::size_t> at(0, m.size() - 1);
  switch (rng() % 4) {
    case 0:  // a few random bytes
      for (int i = 0; i < 8; i++) m[at(rng)] = static_cast<char>(rng());
      break;
    case 1:  // cut short
      m.resize(at(rng));
      break;
    case 2:  // a header word made huge
    {
      std::size_t p = std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(m.size(), 120) - 4)(rng);
      for (int i = 0; i < 4; i++) m[p + i] = '\xff';
      break;
    }
    default:  // digits of a text field changed
      for (int i = 0; i < 4; i++) {
        std::size_t p = at(rng);
        m[p] = static_cast<char>('0' + rng() % 10);
      }
  }
  return m;
}

inline const char *const cxx_source = R"(
namespace shapes {
struct Circle {
  int radius;
  int area() const;
};
int Circle::area() const { return 3 * radius * radius; }
}
int twice(int x) { return 2 * x; }
int twice(double x) { return static_cast<int>(2 * x); }
)";

// A C++ object compiled for TARGET.
inline std::string compile_cxx(const ScratchDir &dir, const std::string &name, const std::string &source,
                               const std::string &target, const std::vector<std::string> &flags = {}) {
  std::string c = dir.write(name + ".cpp", source);
  std::string o = dir.file(name + ".o");
  std::vector<std::string> args = {"--target=" + target, "-c", c, "-o", o};
  args.insert(args.end(), flags.begin(), flags.end());
  tool(path_of("clang++"), args);
  return o;
}

}  // namespace tools_test
