// Removing files a program has put aside, on a thread of its own: freeing
// what a big or freshly written file holds takes the system a while, and
// the work need not wait for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct temp_cleanup_entry;

class release_behind {
 public:
  release_behind() = default;
  release_behind(const release_behind &) = delete;
  release_behind &operator=(const release_behind &) = delete;
  ~release_behind() { finish(); }

  // Removes PATH, which stays registered as ENTRY with the temporary
  // clean-up until it is gone, so an interrupt removes it too.
  void remove(const std::string &path, temp_cleanup_entry *entry);
  // Returns once every file handed over is gone.
  void finish();

 private:
  void work();

  static constexpr std::size_t batch = 16;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  std::vector<temp_cleanup_entry *> entries_;
  bool ending_ = false;
  bool idle_ = false;  // the worker waits for work
  bool started_ = false;
  std::thread worker_;
};
