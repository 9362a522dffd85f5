// Writing an output file behind its producer.  A big link spends much of
// its time in the kernel taking each written page into the page cache (this
// machine clears every fresh page); a writer thread of the handle's own does
// that while the link goes on.  The handle's writes are copied into a few
// recycled buffers, in the order they were made, and the writer puts them
// into the file at their positions, so the file comes out exactly as the
// stream would have written it.  Anything but a write or a seek first drains
// the writer and hands the file back to the stream.
#include "jorb/libjorb.h"

#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

std::size_t jorb_write_behind_used = 0;

namespace {

// Pieces of 1 MiB, at most eight of them: little memory, and the writer's
// system calls stay large.
constexpr std::size_t piece_size = std::size_t{1} << 20;
constexpr std::size_t most_pieces = 8;

}  // namespace

struct jorb_write_behind {
  struct piece {
    ufile_ptr offset = 0;
    std::size_t used = 0;
    std::vector<jorb_byte> bytes;
    // Bytes lent by the producer instead (bytes is empty), handed back
    // through returned(loan) once written.
    const jorb_byte *lent = nullptr;
    void (*returned)(void *) = nullptr;
    void *loan = nullptr;
  };

  int fd = -1;  // the writer's own descriptor of the file
  std::thread writer;
  std::mutex lock;
  std::condition_variable for_writer, for_producer;
  std::deque<piece> queue;
  std::vector<std::vector<jorb_byte>> free_buffers;
  std::size_t made = 0;
  bool out_of_memory = false;  // not even one buffer could be made
  bool stopping = false;
  int failure = 0;  // errno of the first write that failed
  piece current;
  bool have_current = false;

  void run();
  void submit();
  bool take_buffer();
};

void jorb_write_behind::run() {
  // The buffers are made here, so their fresh pages are cleared on this
  // thread rather than the producer's.
  for (std::size_t k = 0; k < most_pieces; k++) {
    std::vector<jorb_byte> b;
    try {
      b.resize(piece_size);
    } catch (const std::bad_alloc &) {
      break;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      free_buffers.push_back(std::move(b));
      ++made;
    }
    for_producer.notify_one();
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    out_of_memory = made == 0;
  }
  for_producer.notify_one();
  for (;;) {
    piece p;
    {
      std::unique_lock<std::mutex> hold(lock);
      for_writer.wait(hold, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      p = std::move(queue.front());
      queue.pop_front();
    }
    const bool failed_already = [&] {
      std::lock_guard<std::mutex> hold(lock);
      return failure != 0;
    }();
    std::size_t done = 0;
    while (!failed_already && done < p.used) {
      const jorb_byte *from = p.lent != nullptr ? p.lent : p.bytes.data();
      const ssize_t n = ::pwrite(fd, from + done, p.used - done, static_cast<off_t>(p.offset + done));
      if (n < 0 && errno == EINTR) continue;
      // A lent piece may lie in the mapping of an input cut short since.
      if (n < 0 && errno == EFAULT) jorb_note_write_fault(from + done, p.used - done);
      if (n <= 0) {
        std::lock_guard<std::mutex> hold(lock);
        failure = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (p.lent != nullptr) {
      (*p.returned)(p.loan);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      free_buffers.push_back(std::move(p.bytes));
    }
    for_producer.notify_one();
  }
}

// Hands the piece being filled to the writer.
void jorb_write_behind::submit() {
  if (!have_current) return;
  have_current = false;
  if (current.used == 0) {
    std::lock_guard<std::mutex> hold(lock);
    free_buffers.push_back(std::move(current.bytes));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(std::move(current));
  }
  current = piece{};
  for_writer.notify_one();
}

// A buffer for the next piece: the next one the writer has made or is
// done with.
bool jorb_write_behind::take_buffer() {
  std::unique_lock<std::mutex> hold(lock);
  for_producer.wait(hold, [&] { return !free_buffers.empty() || out_of_memory; });
  if (free_buffers.empty()) return false;
  current.bytes = std::move(free_buffers.back());
  free_buffers.pop_back();
  have_current = true;
  return true;
}

jorb_boolean _jorb_write_behind_begin(jorb *ajorb) {
  if (ajorb->write_behind != nullptr) return true;
  if ((ajorb->flags & JORB_IN_MEMORY) != 0 || ajorb->my_archive != nullptr || ajorb->update != nullptr ||
      ajorb->map != nullptr || ajorb->read_window != nullptr ||
      (ajorb->direction != write_direction && ajorb->direction != both_direction))
    return true;
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr || std::fflush(f) != 0) return true;
  struct stat st;
  if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  const int fd = ::dup(fileno(f));
  if (fd < 0) return true;
  auto *wb = new (std::nothrow) jorb_write_behind;
  if (wb == nullptr) {
    ::close(fd);
    return true;
  }
  wb->fd = fd;
  try {
    platform::outside_signals_blocked held;
    wb->writer = std::thread([wb] { wb->run(); });
  } catch (...) {
    ::close(fd);
    delete wb;
    return true;
  }
  ajorb->write_behind = wb;
  ++jorb_write_behind_used;
  return true;
}

jorb_boolean _jorb_write_behind_end(jorb *ajorb) {
  jorb_write_behind *wb = ajorb->write_behind;
  if (wb == nullptr) return true;
  ajorb->write_behind = nullptr;
  wb->submit();
  {
    std::lock_guard<std::mutex> hold(wb->lock);
    wb->stopping = true;
  }
  wb->for_writer.notify_one();
  wb->writer.join();
  const int failure = wb->failure;
  ::close(wb->fd);
  delete wb;
  // The stream takes over where the handle is.
  std::FILE *f = static_cast<std::FILE *>(ajorb->iostream);
  if (failure == 0 && f != nullptr && ajorb->where <= static_cast<ufile_ptr>(INT64_MAX) &&
      platform::fseek64(f, static_cast<std::int64_t>(ajorb->where), SEEK_SET) == 0)
    return true;
  errno = failure != 0 ? failure : errno;
  jorb_set_error(jorb_error_system_call);
  return false;
}

jorb_size_type _jorb_write_behind_write(jorb *ajorb, const void *ptr, jorb_size_type size) {
  jorb_write_behind *wb = ajorb->write_behind;
  const auto *from = static_cast<const jorb_byte *>(ptr);
  jorb_size_type left = size;
  while (left != 0) {
    if (!wb->have_current || ajorb->where != wb->current.offset + wb->current.used ||
        wb->current.used == wb->current.bytes.size()) {
      wb->submit();
      if (!wb->take_buffer()) {
        jorb_set_error(jorb_error_no_memory);
        return size - left;
      }
      wb->current.offset = ajorb->where;
      wb->current.used = 0;
    }
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(left), wb->current.bytes.size() - wb->current.used);
    std::memcpy(wb->current.bytes.data() + wb->current.used, from, n);
    wb->current.used += n;
    ajorb->where += n;
    from += n;
    left -= n;
  }
  return size;
}

jorb_boolean _jorb_write_behind_lend(jorb *ajorb, const void *ptr, jorb_size_type size, void (*returned)(void *),
                                     void *loan) {
  jorb_write_behind *wb = ajorb->write_behind;
  if (wb == nullptr) return false;
  wb->submit();
  jorb_write_behind::piece p;
  p.offset = ajorb->where;
  p.used = static_cast<std::size_t>(size);
  p.lent = static_cast<const jorb_byte *>(ptr);
  p.returned = returned;
  p.loan = loan;
  {
    std::lock_guard<std::mutex> hold(wb->lock);
    wb->queue.push_back(std::move(p));
  }
  wb->for_writer.notify_one();
  ajorb->where += size;
  return true;
}
