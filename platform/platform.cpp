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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <ctime>
#include <vector>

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

namespace {

constexpr std::uintptr_t small_page = 4096, large_page = std::uintptr_t{2} << 20;
constexpr std::uintptr_t round_down(std::uintptr_t x, std::uintptr_t to) { return x & ~(to - 1); }
constexpr std::uintptr_t round_up(std::uintptr_t x, std::uintptr_t to) { return round_down(x + to - 1, to); }

// The heap's range that prefer_large_pages reserved, for the warmer, and
// where its large pages begin.
std::uintptr_t reserved_from = 0, reserved_to = 0, large_from = 0;

}  // namespace

void prefer_large_pages(std::size_t reserve, std::size_t small) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !__has_feature(address_sanitizer) && \
    !__has_feature(memory_sanitizer)
  if (reserve > INT_MAX) reserve = INT_MAX;
  // Freed memory stays for reuse rather than going back to the system and
  // being faulted in again; the heap is never trimmed, so what was reserved
  // stays mapped for the heap warmer.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, -1);
  // Threads share that heap: an arena of their own would be faulted in
  // small pages, and a program's few threads allocate seldom.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, static_cast<int>(reserve));
  auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Volatile: the block is never used, and must not be optimised away.
  void *volatile grow = std::malloc(std::size_t{1} << 20);
  auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  mallopt(M_TOP_PAD, 128 << 10);
  std::uintptr_t from = round_up(before + small, large_page);
  if (grow != nullptr && before != UINTPTR_MAX && after != UINTPTR_MAX && after > from)
    ::madvise(reinterpret_cast<void *>(from), after - from, MADV_HUGEPAGE);
  std::free(grow);
  if (grow != nullptr && before != UINTPTR_MAX && after != UINTPTR_MAX && after > before) {
    reserved_from = before;
    reserved_to = after;
    large_from = from;
  }
#else
  (void)reserve;
  (void)small;
#endif
}

void fault_in_pages(void *from, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  // An exchange of nothing for nothing faults its page in as a write does
  // (the exchange asks for the page writable whether it matches or not), and
  // leaves the word as it was, whatever another thread stores there.  An add
  // of nothing would not do: it may be made a read, which faults in no page
  // of its own.
  for (std::uintptr_t p = round_down(start, small_page); p < start + bytes; p += small_page) {
    auto *word = reinterpret_cast<std::uint64_t *>(std::max(p, round_up(start, sizeof(std::uint64_t))));
    if (reinterpret_cast<std::uintptr_t>(word) + sizeof *word > start + bytes) break;
    std::uint64_t nothing = 0;
    __atomic_compare_exchange_n(word, &nothing, 0, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  }
}

struct heap_warmer::state {
  std::size_t lead = 0;
  std::atomic<std::uintptr_t> next{0};  // below this every page was faulted in
  std::atomic<std::uintptr_t> top{0};   // the highest the heap was seen to reach
  std::atomic<bool> stopping{false};
  std::atomic<unsigned int> quick{0};  // blocks in a row that came quickly
  std::vector<std::thread> threads;
};

namespace {

// A large page faulted in faster than this came quickly; after so many in
// a row only one in THINNED is.
constexpr std::int64_t quick_block_microseconds = 500;
constexpr unsigned int quick_blocks_to_thin = 3;
constexpr std::uintptr_t thinned = 8;

constexpr std::size_t top_probe = std::size_t{1} << 20;

// Where the heap's top is: a block larger than any the heap keeps free is
// carved from there (and given back at once); one found lower down says
// nothing new.
std::uintptr_t heap_top_now() {
  void *p = std::malloc(top_probe);
  if (p == nullptr) return 0;
  const auto at = reinterpret_cast<std::uintptr_t>(p) + top_probe;
  std::free(p);
  return at;
}

void warm_heap(heap_warmer::state *s) {
  const std::uintptr_t low = round_up(reserved_from, small_page);
  const std::uintptr_t high = round_down(reserved_to, small_page);
  while (!s->stopping.load(std::memory_order_relaxed)) {
    const std::uintptr_t top = std::max(s->top.load(std::memory_order_relaxed), heap_top_now());
    s->top.store(top, std::memory_order_relaxed);
    // A small heap is warmed only a little ahead, so that a small run's
    // peak stays what it touches.
    const std::uintptr_t grown = top > low ? top - low : 0;
    // The next look at the top carves a probe from it while it holds the
    // heap's lock: where the heap's pages are large, the probe's are
    // faulted in here first, or every thread that allocates would wait
    // while one is cleared.
    const std::uintptr_t policy = std::min<std::uintptr_t>(s->lead, grown / 16);
    const std::uintptr_t ahead = top >= large_from ? std::max<std::uintptr_t>(policy, top_probe + small_page) : policy;
    const std::uintptr_t want = round_down(std::min(high, top + ahead), small_page);
    // Below the top the heap's own thread has been already.
    const std::uintptr_t start = std::max(low, round_up(top, small_page));
    std::uintptr_t at = s->next.load(std::memory_order_relaxed);
    if (at < start) {
      s->next.compare_exchange_weak(at, start, std::memory_order_relaxed);
      continue;
    }
    if (at < want) {
      if (s->stopping.load(std::memory_order_relaxed)) return;
      // A thread takes up to the next large page's start at a time.
      const std::uintptr_t to = std::min(want, round_down(at + large_page, large_page));
      if (!s->next.compare_exchange_weak(at, to, std::memory_order_relaxed)) continue;
      // Pages the host has at hand come about ten times as fast as those it
      // must find first; they cost the heap's thread little, and cleared
      // here they reach it through another core's cache.  While they come
      // quickly, only one block in a few is faulted in here, to see whether
      // they still do.
      if (s->quick.load(std::memory_order_relaxed) >= quick_blocks_to_thin && (at / large_page) % thinned != 0)
        continue;
      const auto began = std::chrono::steady_clock::now();
      fault_in_pages(reinterpret_cast<void *>(at), to - at);
      // A large page is made whole by the first touch, at its start.
      if (at % large_page == 0) {
        const auto took = std::chrono::steady_clock::now() - began;
        if (took < std::chrono::microseconds(quick_block_microseconds))
          s->quick.fetch_add(1, std::memory_order_relaxed);
        else
          s->quick.store(0, std::memory_order_relaxed);
      }
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
}

}  // namespace

memory_range heap_room_ahead(std::size_t bytes) {
  // The thread checker would take faulting in for races, as the warmer's.
#if __has_feature(thread_sanitizer)
  bytes = 0;
#endif
  if (bytes == 0 || reserved_to <= reserved_from) return {};
  const std::uintptr_t from = round_up(std::max(heap_top_now(), reserved_from), small_page);
  const std::uintptr_t to = round_down(reserved_to, small_page);
  if (from >= to) return {};
  return {reinterpret_cast<void *>(from), static_cast<std::size_t>(std::min<std::uintptr_t>(to - from, bytes))};
}

heap_warmer::heap_warmer(unsigned int threads, std::size_t lead) {
  // The thread checker would take the warmer's touches for races.
#if __has_feature(thread_sanitizer)
  threads = 0;
#endif
  if (threads == 0 || reserved_to <= reserved_from || lead == 0) return;
  state_ = new state;
  state_->lead = lead;
  try {
    outside_signals_blocked held;
    for (unsigned int k = 0; k < threads; k++) state_->threads.emplace_back(warm_heap, state_);
  } catch (...) {
    // Fewer threads, or none: the heap is faulted in where it is used.
  }
}

heap_warmer::~heap_warmer() {
  if (state_ == nullptr) return;
  stop();
  for (std::thread &t : state_->threads)
    if (t.joinable()) t.join();
  delete state_;
}

void heap_warmer::stop() {
  if (state_ != nullptr) state_->stopping.store(true, std::memory_order_relaxed);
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
