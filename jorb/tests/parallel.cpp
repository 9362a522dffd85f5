// The threads link steps run their parts on.
#include "jorb/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every part runs once, whatever the number of parts; a step asked for
// from inside a part runs there, part after part.
TEST(JorbParallel, EveryPartRunsOnce) {
  for (unsigned int parts : {1u, 2u, 7u, 8u, 100u}) {
    SCOPED_TRACE(parts);
    std::vector<std::atomic<int>> runs(parts);
    std::atomic<int> inner{0};
    jorb_run_parts(parts, [&](unsigned int k) {
      runs[k]++;
      if (k == 0) jorb_run_parts(3, [&](unsigned int) { inner++; });
    });
    for (unsigned int k = 0; k < parts; k++) EXPECT_EQ(runs[k].load(), 1) << k;
    EXPECT_EQ(inner.load(), 3);
  }
}

// Thousands of short steps one after another, as a link makes: each step
// ends with all its parts run and no thread left in it, whatever order the
// threads wake in.
TEST(JorbParallel, ShortStepsOneAfterAnotherEachRunWhole) {
  std::vector<int> done(16);
  for (int step = 0; step < 5000; step++) {
    const unsigned int parts = 2 + static_cast<unsigned int>(step % 15);
    jorb_run_parts(parts, [&](unsigned int k) { done[k]++; });
    int total = 0;
    for (int d : done) total += d;
    ASSERT_EQ(total, static_cast<int>(parts)) << step;
    std::fill(done.begin(), done.end(), 0);
  }
}

// Parts started behind run on other threads while this one goes on, and a
// step asked for meanwhile runs here; the wait sees them all end.
TEST(JorbParallel, PartsBehindRunWhileTheCallerGoesOn) {
  if (jorb_parallel_threads() < 3) GTEST_SKIP() << "fewer than three processors";
  struct shared {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0}, ended{0};
  } s;
  auto work = [](void *d, unsigned int) {
    auto *sh = static_cast<shared *>(d);
    sh->started++;
    while (!sh->stop.load()) std::this_thread::yield();
    sh->ended++;
  };
  ASSERT_TRUE(jorb_run_parts_behind(2, work, &s));
  EXPECT_FALSE(jorb_run_parts_behind(1, work, &s));
  std::atomic<int> here{0};
  const std::thread::id me = std::this_thread::get_id();
  jorb_run_parts(4, [&](unsigned int) { here += std::this_thread::get_id() == me; });
  EXPECT_EQ(here.load(), 4);
  while (s.started.load() < 2) std::this_thread::yield();
  s.stop = true;
  jorb_parallel_wait();
  EXPECT_EQ(s.ended.load(), 2);
}

}  // namespace
