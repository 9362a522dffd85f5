// The assembler targets' common run: the source is written to a file in
// this process's own folder and assembled in process (as the assembler's
// own tests run it) into an object beside it, with the options the first
// byte picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/run-result.h"
#include "jorb/jorb.h"
#include "libtesk/temp-cleanup.h"
#include "zask/as.h"
#include "zask/tests/in-process.h"

namespace fuzz_assembler {

inline std::string &folder() {
  static std::string path;
  return path;
}

inline void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(folder(), ec);
}

// Sets the object-file library's targets and makes the folder the runs
// write in, removed when the process ends.
inline void initialise(const jorb_target_config *config) {
  jorb_set_target_config(config);
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir ? dir : "/tmp") + "/zask-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder() = pattern;
  std::atexit(remove_folder);
  // The clean-up of temporaries takes the sanitizers' one death callback
  // when first used.  Used here, before the engine sets its own callback,
  // it leaves the engine's in place: a run a sanitizer ends is still saved.
  temp_cleanup_add(folder().c_str(), true);
  // A few lines can repeat millions of statements: real work, not a hang,
  // but each such input would stop the engine at its time limit.
  zask::expanded_text_limit = std::size_t(4) << 20;
  zask::section_image_limit = std::uint64_t(16) << 20;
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
  // The messages go nowhere unless the replay keeps them (the sanitizers
  // write to the descriptor, not through this stream).
  static std::FILE *quiet = fuzz::discarding_stream();
  fuzz::CapturedMessages captured;
  fuzz::keep_number("status", zask_test::run_in_process(target, options, fuzz::keeping_results ? stderr : quiet));
  fuzz::keep_file("object", output);
  std::remove(output.c_str());
}

}  // namespace fuzz_assembler
