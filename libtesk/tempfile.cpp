// The temporary directory, chosen once, and the unique temporary files made
// exclusively in it.
#include "libtesk/tempfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/concat.h"
#include "platform/platform.h"

namespace {

constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int max_tries = 32767;

// Seeds the letters of every name; the process id is added on each call so
// that processes started together take different paths.
std::uint64_t name_counter = 0;

std::string choose_temp_dir() {
  for (const char *var : {"TMPDIR", "TMP", "TEMP"}) {
    const char *dir = std::getenv(var);
    if (dir && platform::usable_directory(dir))
      return dir;
  }
  for (const char *dir : {"/var/tmp", "/usr/tmp", "/tmp"})
    if (platform::usable_directory(dir))
      return dir;
  return ".";
}

}  // namespace

const char *pick_temp_dir() {
  static const std::string dir = choose_temp_dir() + platform::dir_separator;
  return dir.c_str();
}

char *make_unique_temp_file(const char *suffix) {
  if (!suffix)
    suffix = "";
  char *path = libtesk::concat(pick_temp_dir(), "ccXXXXXX", suffix, nullptr);
  int fd = mkstemp_with_suffix(path, static_cast<int>(std::strlen(suffix)));
  if (fd == -1 || ::close(fd) != 0)
    std::abort();
  return path;
}

int mkstemp_with_suffix(char *path_template, int suffix_len, unsigned mode) {
  std::size_t len = std::strlen(path_template);
  if (suffix_len < 0 || len < 6 + std::size_t(suffix_len))
    return -1;
  char *x = path_template + len - suffix_len - 6;
  if (std::memcmp(x, "XXXXXX", 6) != 0)
    return -1;

  // The process id is sign-extended as the counter's seed.
  name_counter += static_cast<std::uint64_t>(static_cast<std::int64_t>(
      static_cast<long>(platform::process_id())));
  for (int tries = 0; tries < max_tries; ++tries, name_counter += 7777) {
    std::uint64_t v = name_counter;
    for (int i = 0; i < 6; ++i, v /= 62)
      x[i] = letters[v % 62];
    int fd = platform::open_exclusive(path_template, mode);
    if (fd >= 0)
      return fd;
    // Only a taken name is worth another try; any other refusal (a missing
    // directory, no permission) would be the same for every name.
    if (errno != EEXIST && errno != EINTR)
      break;
  }
  path_template[0] = '\0';
  return -1;
}
