#include "morvane/release-behind.h"

#include <unistd.h>

#include "libtesk/temp-cleanup.h"
#include "platform/platform.h"

void release_behind::remove(const std::string &path, temp_cleanup_entry *entry) {
  entries_.push_back(entry);
  if (!started_) {
    try {
      // Signals are the main thread's: its handlers remove the temporaries.
      platform::outside_signals_blocked held;
      worker_ = std::thread([this] { work(); });
      started_ = true;
    } catch (...) {
      ::unlink(path.c_str());
      return;
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.push_back(path);
  // A busy worker finds the file without being woken, and an idle one is
  // woken for a few at a time: each waking costs a switch of threads.
  if (idle_ && waiting_.size() >= batch) wake_.notify_one();
}

void release_behind::finish() {
  if (started_) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
      wake_.notify_one();
    }
    worker_.join();
    started_ = false;
    ending_ = false;
  }
  // Only the main thread changes the clean-up's list.
  for (temp_cleanup_entry *e : entries_) temp_cleanup_release(e);
  entries_.clear();
}

void release_behind::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    idle_ = true;
    wake_.wait(hold, [this] { return ending_ || !waiting_.empty(); });
    idle_ = false;
    if (waiting_.empty()) return;
    const std::string path = std::move(waiting_.front());
    waiting_.pop_front();
    hold.unlock();
    ::unlink(path.c_str());
    hold.lock();
  }
}
