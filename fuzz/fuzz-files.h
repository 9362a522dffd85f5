// The fuzz input as a file the programs open by name, in a folder of the
// run's own that is removed when the run ends.  The folder is in memory
// where the host has a memory file system, since outputs are synced.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The run's folder, made on first use.
inline const std::string &scratch_dir() {
  // Kept to the very end: the removal at exit needs the name.
  static const std::string &dir = *new std::string([] {
    const char *tmp = std::getenv("TMPDIR");
    std::error_code ec;
    const char *base = tmp && *tmp ? tmp : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string templ = std::string(base) + "/tesk-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
      std::perror("tesk-fuzz: mkdtemp");
      std::abort();
    }
    return templ;
  }());
  static const bool removal = std::atexit([] { std::filesystem::remove_all(scratch_dir()); }) == 0;
  (void)removal;
  return dir;
}

// NAME in the run's folder.
inline std::string scratch_file(const char *name) { return scratch_dir() + "/" + name; }

// Writes the input to NAME in the run's folder and returns its path.
inline std::string write_input(const std::uint8_t *data, std::size_t size, const char *name = "input") {
  const std::string path = scratch_file(name);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace fuzz
