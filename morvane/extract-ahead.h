// Writing the members an extraction will need into files of their own
// ahead of it, on two threads of their own: each goes, complete, into a
// private directory beside the outputs, and the extraction then renames it
// to its member's name, in order.  Making a file and filling it, most of
// what extracting a small member costs, no longer hold up the renaming.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One member's file.
struct extract_job {
  std::string path;  // where it is made, in the private directory
  const unsigned char *bytes = nullptr;
  std::size_t size = 0;
  mode_t mode = 0;  // given at creation, so under the umask
  bool set_time = false;
  std::time_t mtime = 0;  // then its modification and access time
  // Filled in by the writer: 0, or the error that stopped the file being
  // made; and the error of setting its time, if any.
  int error = 0;
  int time_error = 0;
  bool done = false;
};

class extract_ahead {
 public:
  // Writer W makes every writers-th file from the W-th.
  static constexpr std::size_t writers = 2;

  extract_ahead() = default;
  extract_ahead(const extract_ahead &) = delete;
  extract_ahead &operator=(const extract_ahead &) = delete;
  ~extract_ahead() { finish(); }

  // Starts writing JOBS in order, a few files ahead of what was taken.
  // False when no thread could be started (then nothing is written).
  bool start(std::vector<extract_job> jobs);
  // Waits for job I (taken in order) and gives it: its file complete
  // unless its error is set, after which no more files are made.
  // NULL once the writer stopped before it.
  const extract_job *take(std::size_t i);
  // Stops the writers.
  void finish();

 private:
  void work(std::size_t w);

  static constexpr std::size_t depth = 64;
  std::mutex lock_;
  std::condition_variable ready_, room_;
  std::vector<extract_job> jobs_;
  std::size_t taken_ = 0;  // jobs handed over
  bool stop_ = false;
  std::vector<std::thread> workers_;
};
