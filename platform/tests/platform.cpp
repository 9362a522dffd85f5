// Host services: path tails, exclusive creation, the monotonic clock, the
// usable cores and faulting pages in.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "testing/scratch-dir.h"

TEST(Platform, PathTailUsesSlashOnly) {
  struct Case { const char *in, *out; } cases[] = {
      {"a/b/c.o", "c.o"}, {"c.o", "c.o"}, {"/x/", ""}, {"dir\\file", "dir\\file"}, {"", ""}};
  for (auto &c : cases) EXPECT_EQ(platform::path_tail(c.in), c.out) << c.in;
}

TEST(Platform, OpenExclusiveRefusesExistingFileAndUses0600) {
  tesk_testing::ScratchDir dir;
  std::string path = dir.file("excl");
  mode_t old = ::umask(022);
  int fd = platform::open_exclusive(path.c_str());
  ::umask(old);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::close(fd);
  EXPECT_EQ(platform::open_exclusive(path.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
}

TEST(Platform, MonotonicClockAdvancesWhileBlocked) {
  auto t0 = platform::monotonic_microseconds();
  auto c0 = platform::process_microseconds();
  ::usleep(20000);
  EXPECT_GE(platform::monotonic_microseconds() - t0, 15000u);
  // A sleeping process uses next to no processor time.
  EXPECT_LT(platform::process_microseconds() - c0, 15000u);
}

// A thread held to one processor counts one usable core.
TEST(Platform, UsableCoresFollowTheAffinity) {
  EXPECT_GE(platform::usable_cores(), 1u);
  unsigned int held = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    for (int k = 0; k < CPU_SETSIZE; k++)
      if (CPU_ISSET(k, &now)) {
        CPU_SET(k, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    held = platform::usable_cores();
  });
  t.join();
  EXPECT_EQ(held, 1u);
}

namespace {

// The kilobytes of private memory the mapping that starts at AT holds, as
// the kernel counts them: a page read but never written holds none.
long anonymous_kib(const void *at) {
  std::ifstream smaps("/proc/self/smaps");
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(at)));
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind(head, 0) == 0) inside = true;
    else if (inside && line.rfind("Anonymous:", 0) == 0) return std::stol(line.substr(10));
  }
  return -1;
}

}  // namespace

// Faulting pages in makes them the process's own, and a word another thread
// keeps storing into meanwhile ends as it stored it.
TEST(Platform, FaultInPagesMakesThePagesAndKeepsWhatOthersWrite) {
  constexpr std::size_t page = 4096, pages = 2048, bytes = pages * page;
  void *fresh = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(fresh, MAP_FAILED);
  ::madvise(fresh, bytes, MADV_NOHUGEPAGE);
  EXPECT_EQ(anonymous_kib(fresh), 0);
  platform::fault_in_pages(fresh, bytes);
  EXPECT_EQ(anonymous_kib(fresh), static_cast<long>(bytes / 1024));
  for (std::size_t k = 0; k < bytes; k++) ASSERT_EQ(static_cast<unsigned char *>(fresh)[k], 0) << k;

  auto *words = static_cast<std::uint64_t *>(fresh);
  constexpr std::uint64_t rounds = 200;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (std::uint64_t r = 1; r <= rounds; r++)
      for (std::size_t p = 0; p < pages; p++) __atomic_store_n(&words[p * page / 8], r << 32 | p, __ATOMIC_RELAXED);
    writing = false;
  });
  while (writing) platform::fault_in_pages(fresh, bytes);
  writer.join();
  for (std::size_t p = 0; p < pages; p++) ASSERT_EQ(words[p * page / 8], rounds << 32 | p) << "page " << p;
  ::munmap(fresh, bytes);
}
