// A bound on the time each step of a long test may take: a step that does
// not end within it (a hang) ends the test program with a line naming the
// step, instead of stalling the whole suite until its own time-out.  It
// waits for the next step's start, never for a fixed delay.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tesk_testing {

class TimeBound {
 public:
  explicit TimeBound(int seconds) : limit_(seconds), owner_(pthread_self()), thread_([this] { watch(); }) {}
  ~TimeBound() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  TimeBound(const TimeBound &) = delete;
  TimeBound &operator=(const TimeBound &) = delete;

  // A new step, named WHAT, begins: the bound starts again.
  void start(const std::string &what) {
    std::lock_guard<std::mutex> lock(mutex_);
    what_ = what;
    ++generation_;
    changed_.notify_all();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      unsigned seen = generation_;
      if (!changed_.wait_for(lock, std::chrono::seconds(limit_),
                             [&] { return done_ || generation_ != seen; })) {
        std::fprintf(stderr, "no end within %d seconds of %s\n", limit_, what_.c_str());
        // A fault in the stuck thread makes the sanitizer print where it
        // stands; the abort ends a build without one.
        pthread_kill(owner_, SIGSEGV);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; });
        std::abort();
      }
    }
  }
  int limit_;
  pthread_t owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned generation_ = 0;
  bool done_ = false;
  std::string what_;
  std::thread thread_;
};

}  // namespace tesk_testing
