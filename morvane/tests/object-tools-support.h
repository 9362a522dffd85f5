// What the end-to-end tests of the symbol lister, size, strings, the
// address-to-line mapper, the demangling filter and the archiver share:
// running one of them under fixed settings, on inputs made at test time.
#pragma once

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
inline std::string compile_cxx(const TempDir &dir, const std::string &name, const std::string &source,
                               const std::string &target, const std::vector<std::string> &flags = {}) {
  std::string c = dir.write(name + ".cpp", source);
  std::string o = dir.file(name + ".o");
  std::vector<std::string> args = {"--target=" + target, "-c", c, "-o", o};
  args.insert(args.end(), flags.begin(), flags.end());
  tool(path_of("clang++"), args);
  return o;
}

}  // namespace tools_test
