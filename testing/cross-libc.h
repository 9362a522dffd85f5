// Where the C library cross packages put a processor's start files and
// libraries: the directory /usr/ARCH-linux-ENVIRONMENT that holds
// lib/crt1.o, found by looking rather than named, so that the tests follow
// whatever environment the packages are built for.
#pragma once

#include <filesystem>
#include <string>

namespace tesk_testing {

// The root of ARCH's C library ("/usr/ARCH-linux" when none is installed,
// so that what uses it fails and names the missing files).
inline std::string libc_root(const std::string &arch) {
  const std::string prefix = arch + "-linux-";
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/usr", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && std::filesystem::exists(entry.path() / "lib" / "crt1.o", ec))
      return entry.path().string();
  }
  return "/usr/" + arch + "-linux";
}

}  // namespace tesk_testing
