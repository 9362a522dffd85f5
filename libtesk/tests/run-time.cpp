// The processor time the process has used.
#include "libtesk/run-time.h"

#include <gtest/gtest.h>

using namespace libtesk;

TEST(RunTime, CountsProcessorTimeInMicroseconds) {
  std::int64_t before = run_time_microseconds();
  EXPECT_GE(before, 0);
  // Burn roughly 20 ms of processor time; sleeping would not count.
  volatile unsigned long sink = 0;
  std::int64_t now = before;
  while (now - before < 20000) {
    for (int i = 0; i < 100000; ++i)
      sink = sink + i;
    std::int64_t t = run_time_microseconds();
    ASSERT_GE(t, now);
    now = t;
  }
  EXPECT_LT(now - before, 10 * 1000 * 1000);
}
