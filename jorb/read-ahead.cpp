// Reading named files ahead on threads of their own: each open of one of
// them takes the descriptor, status and bytes a thread got while the
// program worked on the files before it.  Only a window of files is read
// ahead, so the open descriptors and the memory held stay few.
#include "jorb/read-ahead.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Files read and not yet taken, at most; a thread that has filled the
// window waits until opens have taken half of it, and an open wakes it or
// is woken only when the other waits, so that the two seldom meet in the
// kernel.
constexpr std::size_t window = 64;
// Fewer names than this are opened as they come.
constexpr std::size_t fewest = 32;
// Threads reading at most: opening, reading and closing a small file takes
// the kernel about as long as the program takes to load it, so one thread
// keeps the program waiting; a few keep ahead of it.
constexpr unsigned int most_readers = 3;

// A file's bytes are read into the buffer of its place in the window,
// kept from file to file, and copied out by the open that takes it: the
// thread makes no allocation of its own to contend with the program's.
struct ahead_file {
  std::string name;
  jorb_read_ahead_file got;  // without bytes: see whole
  bool whole = false;        // its bytes are in its place's buffer
  bool ready = false;
};

struct read_ahead {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ahead_file> files;
  std::size_t taken = 0;  // the files before this are taken or passed over
  std::size_t next = 0;   // the next the thread reads
  bool stopping = false;
  unsigned int threads_waiting = 0;  // for room in the window
  bool open_waits = false;           // for a file a thread is reading
  // Whether each file is read: an open waiting for the file a thread is
  // reading watches this for a moment before it sleeps.
  std::unique_ptr<std::atomic<bool>[]> done;
  bool spin = platform::usable_cores() > 1;
  std::vector<std::vector<jorb_byte>> buffers = std::vector<std::vector<jorb_byte>>(window);
  std::vector<std::thread> threads;

  // The file a thread last took in each place (none: no file yet).  A file
  // an open passed over before any thread came to it was never read in its
  // place, so the file before it there is the one to wait for.
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> place_user = std::vector<std::size_t>(window, none);
  // Whether the file last taken in the next's place is read (a file passed
  // over may still be in another thread's hands).
  bool next_place_free() const {
    const std::size_t last = place_user[next % window];
    return last == none || done[last].load(std::memory_order_relaxed);
  }
  // Whether a waiting thread may read the next file now: it is well within
  // the window, and its place is free.
  bool may_read_next() const {
    return next < files.size() && next + window / 2 <= taken + window && next_place_free();
  }
  void run();
};

read_ahead *current = nullptr;

void drop(jorb_read_ahead_file &f) {
  if (f.fd >= 0) ::close(f.fd);
  std::free(f.bytes);
  f = jorb_read_ahead_file{};
}

// Reads the whole of a small regular file into BUFFER; false when it is
// not one or cannot be read whole.
bool read_whole(int fd, const struct stat &st, std::vector<jorb_byte> &buffer) {
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > jorb_read_whole_limit) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  try {
    buffer.resize(size);
  } catch (...) {
    return false;
  }
  return platform::read_file_at(fd, buffer.data(), size, 0) == static_cast<long long>(size);
}

void read_ahead::run() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    if (!stopping && !(next < files.size() && next < taken + window && next_place_free())) {
      threads_waiting++;
      changed.wait(held, [&] { return stopping || may_read_next(); });
      threads_waiting--;
    }
    if (stopping) return;
    const std::size_t k = next++;
    place_user[k % window] = k;
    // The names do not move: the list is made before the thread starts.
    const char *name = files[k].name.c_str();
    held.unlock();
    // Its place's earlier file is taken or passed over (k < taken + window).
    std::vector<jorb_byte> &buffer = buffers[k % window];
    jorb_read_ahead_file got;
    got.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (got.fd >= 0 && ::fstat(got.fd, &got.status) != 0) drop(got);
    const bool whole = got.fd >= 0 && read_whole(got.fd, got.status, buffer);
    // A file read whole is done with here, on this thread.
    if (whole) {
      ::close(got.fd);
      got.fd = -1;
    }
    held.lock();
    files[k].got = got;
    files[k].whole = whole;
    files[k].ready = true;
    done[k].store(true, std::memory_order_release);
    if (open_waits || (threads_waiting > 0 && may_read_next())) changed.notify_all();
  }
}

}  // namespace

void jorb_read_ahead_start(std::vector<std::string> names) {
  jorb_read_ahead_stop();
  if (names.size() < fewest) return;
  auto *r = new read_ahead;
  r->files.resize(names.size());
  r->done = std::make_unique<std::atomic<bool>[]>(names.size());
  for (std::size_t k = 0; k < names.size(); k++) r->files[k].name = std::move(names[k]);
  const unsigned int cores = platform::usable_cores();
  const unsigned int readers = cores <= 2 ? 1 : std::min(most_readers, cores - 1);
  try {
    // Interrupts and terminations stay with the program's own thread.
    platform::outside_signals_blocked held;
    for (unsigned int t = 0; t < readers; t++) r->threads.emplace_back([r] { r->run(); });
  } catch (...) {
    if (r->threads.empty()) {
      delete r;
      return;
    }
  }
  current = r;
}

void jorb_read_ahead_stop() {
  read_ahead *r = current;
  if (r == nullptr) return;
  current = nullptr;
  {
    std::lock_guard<std::mutex> held(r->lock);
    r->stopping = true;
    r->changed.notify_all();
  }
  for (std::thread &t : r->threads) t.join();
  for (ahead_file &f : r->files) drop(f.got);
  delete r;
}

bool jorb_read_ahead_take(const char *name, jorb_read_ahead_file *out) {
  read_ahead *r = current;
  if (r == nullptr || name == nullptr) return false;
  std::unique_lock<std::mutex> held(r->lock);
  const std::size_t end = std::min(r->files.size(), r->taken + window);
  std::size_t k = r->taken;
  while (k < end && r->files[k].name != name) k++;
  if (k == end) return false;
  for (std::size_t j = r->taken; j < k; j++) drop(r->files[j].got);
  auto wake_thread = [&] {
    if (r->threads_waiting > 0 && r->may_read_next()) r->changed.notify_all();
  };
  if (r->next <= k) {
    // No thread has come to it (a busy machine may keep them waiting):
    // the caller opens it now, and the threads go on after it.
    r->taken = r->next = k + 1;
    wake_thread();
    return false;
  }
  // Until its bytes are copied out the window stays where its buffer is
  // not read into again.
  r->taken = k;
  if (!r->files[k].ready && r->spin) {
    // A thread is reading it, and is about done: sleeping, to be woken,
    // would take longer.  Not on one core, where the thread cannot go on
    // meanwhile.
    held.unlock();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (!r->done[k].load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    held.lock();
  }
  if (!r->files[k].ready) {
    // A thread is reading it.
    r->open_waits = true;
    r->changed.wait(held, [&] { return r->files[k].ready; });
    r->open_waits = false;
  }
  ahead_file &f = r->files[k];
  *out = f.got;
  f.got = jorb_read_ahead_file{};
  if (f.whole) {
    const std::vector<jorb_byte> &buffer = r->buffers[k % window];
    out->bytes = static_cast<jorb_byte *>(std::malloc(buffer.size()));
    if (out->bytes != nullptr) std::memcpy(out->bytes, buffer.data(), buffer.size());
  }
  r->taken = k + 1;
  wake_thread();
  return out->fd >= 0 || out->bytes != nullptr;
}

void jorb_read_ahead_drop(jorb_read_ahead_file *file) { drop(*file); }
