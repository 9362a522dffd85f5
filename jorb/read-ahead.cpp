// Reading named files ahead on a thread of their own: each open of one of
// them takes the descriptor, status and bytes the thread got while the
// program worked on the files before it.  Only a window of files is read
// ahead, so the open descriptors and the memory held stay few.
#include "jorb/read-ahead.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Files read and not yet taken, at most.
constexpr std::size_t window = 32;
// Fewer names than this are opened as they come.
constexpr std::size_t fewest = 32;

struct ahead_file {
  std::string name;
  jorb_read_ahead_file got;
  bool ready = false;
};

struct read_ahead {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ahead_file> files;
  std::size_t taken = 0;  // the files before this are taken or passed over
  std::size_t next = 0;   // the next the thread reads
  bool stopping = false;
  std::thread thread;

  void run();
};

read_ahead *current = nullptr;

void drop(jorb_read_ahead_file &f) {
  if (f.fd >= 0) ::close(f.fd);
  std::free(f.bytes);
  f = jorb_read_ahead_file{};
}

// The whole of a small regular file, or null.
jorb_byte *read_whole(int fd, const struct stat &st) {
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > jorb_read_whole_limit) return nullptr;
  const auto size = static_cast<std::size_t>(st.st_size);
  auto *buffer = static_cast<jorb_byte *>(std::malloc(size));
  if (buffer == nullptr) return nullptr;
  if (platform::read_file_at(fd, buffer, size, 0) == static_cast<long long>(size)) return buffer;
  std::free(buffer);
  return nullptr;
}

void read_ahead::run() {
  std::unique_lock<std::mutex> held(lock);
  for (;;) {
    changed.wait(held, [&] { return stopping || (next < files.size() && next < taken + window); });
    if (stopping) return;
    const std::size_t k = next++;
    // The names do not move: the list is made before the thread starts.
    const char *name = files[k].name.c_str();
    held.unlock();
    jorb_read_ahead_file got;
    got.fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (got.fd >= 0 && ::fstat(got.fd, &got.status) != 0) drop(got);
    if (got.fd >= 0) got.bytes = read_whole(got.fd, got.status);
    held.lock();
    files[k].got = got;
    files[k].ready = true;
    changed.notify_all();
  }
}

}  // namespace

void jorb_read_ahead_start(std::vector<std::string> names) {
  jorb_read_ahead_stop();
  if (names.size() < fewest) return;
  auto *r = new read_ahead;
  r->files.resize(names.size());
  for (std::size_t k = 0; k < names.size(); k++) r->files[k].name = std::move(names[k]);
  try {
    // Interrupts and terminations stay with the program's own thread.
    platform::outside_signals_blocked held;
    r->thread = std::thread([r] { r->run(); });
  } catch (...) {
    delete r;
    return;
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
  r->thread.join();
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
  r->taken = k + 1;
  if (r->next <= k) {
    // The thread has not come to it (a busy machine may keep it waiting):
    // the caller opens it now, and the thread goes on after it.
    r->next = k + 1;
    r->changed.notify_all();
    return false;
  }
  // The thread is reading it.
  r->changed.notify_all();
  r->changed.wait(held, [&] { return r->files[k].ready; });
  *out = r->files[k].got;
  r->files[k].got = jorb_read_ahead_file{};
  return out->fd >= 0;
}
