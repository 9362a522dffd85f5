// Host services: path tails, exclusive creation, the monotonic clock and the
// usable cores.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
