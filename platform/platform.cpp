#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace platform {

std::string_view path_tail(std::string_view path) {
  auto pos = path.find_last_of(dir_separator);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

int open_exclusive(const char *path, unsigned mode) {
  return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

std::FILE *fopen_binary(const char *path, const char *mode) {
  // "b" means nothing to this host's stdio; it is kept for the callers' benefit.
  return std::fopen(path, mode);
}

int fseek64(std::FILE *f, std::int64_t offset, int whence) {
  return ::fseeko(f, static_cast<off_t>(offset), whence);
}

std::int64_t ftell64(std::FILE *f) { return static_cast<std::int64_t>(::ftello(f)); }

static std::uint64_t clock_us(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t monotonic_microseconds() { return clock_us(CLOCK_MONOTONIC); }
std::uint64_t process_microseconds() { return clock_us(CLOCK_PROCESS_CPUTIME_ID); }

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

bool usable_directory(const char *path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path, R_OK | W_OK | X_OK) == 0;
}

}  // namespace platform
