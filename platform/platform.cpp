// The host's paths, exclusive creation, large seeks, clocks, file identities,
// cores, large pages, blocked signals and file mapping.
#include "platform/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>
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

namespace {

file_identity identity_of(const struct stat &st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), S_ISREG(st.st_mode)};
}

}  // namespace

bool identify_file(const char *path, file_identity *id) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  *id = identity_of(st);
  return true;
}

bool identify_descriptor(int fd, file_identity *id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  *id = identity_of(st);
  return true;
}

bool usable_directory(const char *path) {
  struct stat st {};
  return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path, R_OK | W_OK | X_OK) == 0;
}

unsigned int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned int>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void prefer_large_pages(std::size_t reserve, std::size_t small) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !__has_feature(address_sanitizer) && \
    !__has_feature(memory_sanitizer)
  constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
  if (reserve > INT_MAX) reserve = INT_MAX;
  // Freed memory stays for reuse rather than going back to the system and
  // being faulted in again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // Threads share that heap: an arena of their own would be faulted in
  // small pages, and a program's few threads allocate seldom.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, static_cast<int>(reserve));
  auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Volatile: the block is never used, and must not be optimised away.
  void *volatile grow = std::malloc(std::size_t{1} << 20);
  auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);
  std::uintptr_t from = (before + small + large_page - 1) & ~(large_page - 1);
  if (grow != nullptr && before != UINTPTR_MAX && after != UINTPTR_MAX && after > from)
    ::madvise(reinterpret_cast<void *>(from), after - from, MADV_HUGEPAGE);
  std::free(grow);
#else
  (void)reserve;
  (void)small;
#endif
}

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

outside_signals_blocked::outside_signals_blocked() {
  sigset_t all;
  ::sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) ::sigdelset(&all, fault);
  ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
}

outside_signals_blocked::~outside_signals_blocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

unsigned char *map_file(int fd, std::size_t size) {
  if (size == 0) return nullptr;
  void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
}

void unmap_file(unsigned char *data, std::size_t size) {
  if (data != nullptr) ::munmap(data, size);
}

long long read_file_at(int fd, void *buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char *>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace platform
