// The assembler targets' common run: the source is written to a file in
// this process's own folder and assembled in process into an object beside
// it, with the options the first byte picks.  The assembler ends every run
// through its exit, which here unwinds back to the target instead of ending
// the process; then the assembler forgets the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace fuzz_assembler {

struct run_ended {};

[[noreturn]] inline void end_run() { throw run_ended{}; }

inline std::string &folder() {
  static std::string path;
  return path;
}

inline void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
}

// Makes the folder the runs write in, removed when the process ends.
inline void initialise() {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zask-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder() = pattern;
  std::atexit(remove_folder);
}

inline void run(const zask::zask_target *target, std::vector<std::string> options, const std::uint8_t *source,
                std::size_t size) {
  const std::string input = folder() + "/in.s", output = folder() + "/out.o";
  std::FILE *f = std::fopen(input.c_str(), "wb");
  if (f == nullptr)
    return;
  std::fwrite(source, 1, size, f);
  std::fclose(f);

  options.insert(options.begin(), "as");
  options.insert(options.end(), {"-o", output, input});
  std::vector<char *> argv;
  for (std::string &o : options)
    argv.push_back(o.data());
  argv.push_back(nullptr);

  // The messages are not what is tested: they go nowhere (the sanitizers
  // write to the descriptor, not through this stream).
  static std::FILE *quiet = std::fopen("/dev/null", "w");
  std::FILE *saved = stderr;
  stderr = quiet;
  libtesk::_xexit_cleanup = end_run;
  try {
    zask::zask_main(static_cast<int>(argv.size() - 1), argv.data(), target);
  } catch (const run_ended &) {
  }
  libtesk::_xexit_cleanup = nullptr;
  zask::zask_reset();
  stderr = saved;
  std::remove(output.c_str());
}

}  // namespace fuzz_assembler
