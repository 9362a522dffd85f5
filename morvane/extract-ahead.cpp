#include "morvane/extract-ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "libtesk/temp-cleanup.h"
#include "platform/platform.h"

namespace {

// The clean-up removes the writer's files, on an interrupt too; one the
// writer made after it looked would stay.  So the writer makes none once
// the clean-up began, and the clean-up waits for one being made.
std::atomic<bool> making{false};
std::atomic<bool> cleaning{false};

void pause_making() {
  cleaning.store(true);
  while (making.load()) {
  }
}

// Makes JOB's file, exclusively; 0 or the error.
int write_file(extract_job &job) {
  making.store(true);
  if (cleaning.load()) {
    making.store(false);
    return ECANCELED;
  }
  const int fd = ::open(job.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, job.mode);
  making.store(false);
  if (fd < 0) return errno;
  const unsigned char *data = job.bytes;
  std::size_t left = job.size;
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t w = ::write(fd, data, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = w == 0 ? ENOSPC : errno;
      break;
    }
    data += w;
    left -= static_cast<std::size_t>(w);
  }
  if (error == 0 && job.set_time) {
    struct timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = job.mtime;
    if (::futimens(fd, times) != 0) job.time_error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

bool extract_ahead::start(std::vector<extract_job> jobs) {
  finish();
  jobs_ = std::move(jobs);
  taken_ = 0;
  stop_ = false;
  temp_cleanup_set_pause(pause_making);
  try {
    // Signals are the main thread's: its handlers remove the temporaries.
    platform::outside_signals_blocked held;
    for (std::size_t w = 0; w < writers; w++) workers_.emplace_back([this, w] { work(w); });
  } catch (...) {
    finish();
    jobs_.clear();
    return false;
  }
  return true;
}

const extract_job *extract_ahead::take(std::size_t i) {
  std::unique_lock<std::mutex> hold(lock_);
  ready_.wait(hold, [&] { return jobs_[i].done || stop_; });
  if (!jobs_[i].done) return nullptr;
  taken_ = i + 1;
  // A writer that ran far enough ahead to wait is let on a few at a time.
  if (taken_ % 8 == 0) room_.notify_all();
  return &jobs_[i];
}

void extract_ahead::finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    room_.notify_all();
  }
  for (std::thread &t : workers_) t.join();
  workers_.clear();
}

void extract_ahead::work(std::size_t w) {
  std::unique_lock<std::mutex> hold(lock_);
  for (std::size_t i = w; i < jobs_.size(); i += writers) {
    room_.wait(hold, [&] { return stop_ || i < taken_ + depth; });
    if (stop_) return;
    extract_job &job = jobs_[i];
    hold.unlock();
    // The job is this writer's alone until it is done.
    const int error = write_file(job);
    hold.lock();
    job.error = error;
    job.done = true;
    // What failed once would fail again for the rest.
    if (error != 0) stop_ = true;
    ready_.notify_all();
    if (error != 0) return;
  }
}
