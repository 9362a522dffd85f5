// Writing an output file behind its producer.  A big link spends much of
// its time in the kernel taking each written page into the page cache (this
// machine clears every fresh page); a writer thread of the handle's own does
// that while the link goes on.  The handle's writes are copied into a few
// recycled buffers and the writer puts them into the file at their
// positions, so the file comes out exactly as the stream would have written
// it.  A link writes each input's sections into several output sections in
// turn, so a few pieces are filled at once, one where each run of writes
// goes on: a piece takes the writes that continue it (or start a little
// past its end, the bytes between zeros where nothing was ever written, as
// the file reads there), and one that a write would overlap goes to the
// writer first, so no byte is written out of its order.  Without a thread of its own the same pieces are written by the
// producer as they fill: a system call for each piece rather than one for
// each jump from one output section to another.  Anything but a write or a
// seek first drains the writer and hands the file back to the stream.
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
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

std::size_t jorb_write_behind_used = 0;

namespace {

// Pieces of 256 KiB, at most 32 of them and 16 filled at once: little
// memory (a buffer's pages are taken only as it is filled), and the
// writer's system calls stay large.
constexpr std::size_t piece_size = std::size_t{1} << 18;
constexpr std::size_t most_pieces = 32;
constexpr std::size_t most_open = 16;
// The buffers the writer makes and clears before the producer needs them.
constexpr std::size_t made_ahead = 8;
// A write at most this far past a piece's end (an input section's
// alignment) goes on in the piece, the bytes between zeros, where nothing
// has been written: the file reads zeros there until something is.
constexpr std::size_t most_gap = 4096;

struct buffer {
  std::unique_ptr<jorb_byte[]> bytes;
  bool operator!() const { return bytes == nullptr; }
};

}  // namespace

struct jorb_write_behind {
  struct piece {
    ufile_ptr offset = 0;
    std::size_t used = 0;
    buffer bytes;
    // Bytes lent by the producer instead (bytes is empty), handed back
    // through returned(loan) once written.
    const jorb_byte *lent = nullptr;
    void (*returned)(void *) = nullptr;
    void *loan = nullptr;
    ufile_ptr end() const { return offset + used; }
  };

  int fd = -1;  // the writer's own descriptor of the file
  bool threaded = false;
  std::thread writer;
  std::mutex lock;
  std::condition_variable for_writer, for_producer;
  std::deque<piece> queue;
  std::vector<buffer> free_buffers;
  std::size_t made = 0;
  bool out_of_memory = false;  // no buffer could be made
  bool stopping = false;
  int failure = 0;  // errno of the first write that failed
  // The pieces being filled (the producer's own), disjoint, oldest first.
  std::vector<piece> open;
  std::size_t last = 0;  // the one written last
  // What was written before the pieces began (the file's size then), and
  // the runs of bytes the pieces handed to the writer since (start -> end).
  ufile_ptr first_size = 0;
  std::map<ufile_ptr, ufile_ptr> written;
  // The zeros put between writes that nothing has written over since: a
  // write of zeros there (a section's padding, written after what follows
  // it) changes nothing and is left out.
  std::map<ufile_ptr, ufile_ptr> zeros;
  // Where they all lie, at most (the bounds are not narrowed as zeros are
  // written over): most writes of a link go elsewhere and need not look.
  ufile_ptr zeros_from = 0, zeros_to = 0;
  // The gap the last look found (when set): the paddings come in the order
  // of their places, each most often in the gap after the last one's.
  std::map<ufile_ptr, ufile_ptr>::const_iterator zeros_seen;
  bool zeros_seen_set = false;

  bool near_zeros(ufile_ptr from, ufile_ptr to) const { return !zeros.empty() && from < zeros_to && zeros_from < to; }
  void add_zeros(ufile_ptr end, ufile_ptr at);
  bool only_zeros(ufile_ptr at, const jorb_byte *bytes, std::size_t size);
  void forget_zeros(ufile_ptr from, ufile_ptr to);

  void note_written(ufile_ptr from, ufile_ptr to);
  bool never_written(ufile_ptr from, ufile_ptr to) const;
  std::size_t grow_over_gap(ufile_ptr at);

  void run();
  void put(piece &p);
  void submit(std::size_t k);
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t submit_overlapping(ufile_ptr from, ufile_ptr to, std::size_t keep = npos);
  void submit_all();
  bool take_buffer(piece &p);
};

// Writes piece P at its place; on the writer's thread, or the producer's
// when there is no writer.
void jorb_write_behind::put(piece &p) {
  const bool failed_already = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return failure != 0;
  }();
  std::size_t done = 0;
  const jorb_byte *from = p.lent != nullptr ? p.lent : p.bytes.bytes.get();
  while (!failed_already && done < p.used) {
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
}

void jorb_write_behind::run() {
  // The first buffers are made here, so their fresh pages are cleared on
  // this thread rather than the producer's.
  for (std::size_t k = 0; k < made_ahead; k++) {
    buffer b;
    b.bytes.reset(new (std::nothrow) jorb_byte[piece_size]);
    if (!b) break;
    std::memset(b.bytes.get(), 0, piece_size);
    {
      std::lock_guard<std::mutex> hold(lock);
      free_buffers.push_back(std::move(b));
      ++made;
    }
    for_producer.notify_one();
  }
  for (;;) {
    piece p;
    {
      std::unique_lock<std::mutex> hold(lock);
      for_writer.wait(hold, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      p = std::move(queue.front());
      queue.pop_front();
    }
    put(p);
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

// Hands open piece K to the writer (or writes it) and drops it from those
// being filled.
void jorb_write_behind::submit(std::size_t k) {
  piece p = std::move(open[k]);
  open.erase(open.begin() + static_cast<std::ptrdiff_t>(k));
  last = 0;
  note_written(p.offset, p.end());
  if (p.used != 0 && !threaded) put(p);
  if (p.used == 0 || !threaded) {
    std::lock_guard<std::mutex> hold(lock);
    free_buffers.push_back(std::move(p.bytes));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(std::move(p));
  }
  for_writer.notify_one();
}

void jorb_write_behind::note_written(ufile_ptr from, ufile_ptr to) {
  if (from >= to) return;
  // Joined with the runs it touches.
  auto at = written.upper_bound(from);
  if (at != written.begin() && std::prev(at)->second >= from) {
    --at;
    from = at->first;
  }
  while (at != written.end() && at->first <= to) {
    to = std::max(to, at->second);
    at = written.erase(at);
  }
  written.emplace(from, to);
}

bool jorb_write_behind::never_written(ufile_ptr from, ufile_ptr to) const {
  if (from < first_size) return false;
  for (const piece &p : open)
    if (p.offset < to && from < p.end()) return false;
  auto at = written.lower_bound(to);
  return at == written.begin() || std::prev(at)->second <= from;
}

// The open piece that ends a little before AT, nothing written between,
// grown to AT with zeros; or npos.
std::size_t jorb_write_behind::grow_over_gap(ufile_ptr at) {
  for (std::size_t k = 0; k < open.size(); k++) {
    piece &p = open[k];
    const ufile_ptr end = p.end();
    if (end >= at || at - end > most_gap || at - end >= piece_size - p.used || !never_written(end, at)) continue;
    std::memset(p.bytes.bytes.get() + p.used, 0, static_cast<std::size_t>(at - end));
    p.used += static_cast<std::size_t>(at - end);
    add_zeros(end, at);
    return k;
  }
  return npos;
}

// Notes the zeros put from END to AT (where nothing lies), joined to those
// that end at END.  A link fills its sections in the order of their
// offsets, so they most often go after all the others.
void jorb_write_behind::add_zeros(ufile_ptr end, ufile_ptr at) {
  if (zeros.empty()) {
    zeros_from = end;
    zeros_to = at;
  } else {
    zeros_from = std::min(zeros_from, end);
    zeros_to = std::max(zeros_to, at);
  }
  auto after = !zeros.empty() && std::prev(zeros.end())->first < at ? zeros.end() : zeros.lower_bound(at);
  if (after != zeros.begin() && std::prev(after)->second == end) {
    std::prev(after)->second = at;
  } else {
    zeros.emplace_hint(after, end, at);
  }
}

// Whether SIZE BYTES at AT are zeros that lie where zeros are already.
bool jorb_write_behind::only_zeros(ufile_ptr at, const jorb_byte *bytes, std::size_t size) {
  // The gap that begins at or before AT nearest to it: the one seen last or
  // one of the two after it, else looked for.
  auto gap = zeros.cend();
  if (zeros_seen_set && zeros_seen->first <= at) {
    auto h = zeros_seen;
    for (int k = 0; k < 3; k++) {
      auto after = std::next(h);
      if (after == zeros.cend() || after->first > at) {
        gap = h;
        break;
      }
      h = after;
    }
  }
  if (gap == zeros.cend()) {
    auto after = zeros.upper_bound(at);
    if (after == zeros.cbegin()) return false;
    gap = std::prev(after);
  }
  zeros_seen = gap;
  zeros_seen_set = true;
  if (gap->second < at + size) return false;
  for (std::size_t i = 0; i < size; i++)
    if (bytes[i] != 0) return false;
  return true;
}

void jorb_write_behind::forget_zeros(ufile_ptr from, ufile_ptr to) {
  zeros_seen_set = false;
  auto z = zeros.upper_bound(from);
  if (z != zeros.begin() && std::prev(z)->second > from) --z;
  while (z != zeros.end() && z->first < to) {
    const ufile_ptr start = z->first, end = z->second;
    z = zeros.erase(z);
    if (start < from) zeros.emplace(start, from);
    if (end > to) z = zeros.emplace(to, end).first;
  }
}

// The open pieces but KEEP that bytes FROM .. TO would overlap go first,
// so that they are written before those bytes; gives KEEP's place after.
std::size_t jorb_write_behind::submit_overlapping(ufile_ptr from, ufile_ptr to, std::size_t keep) {
  for (std::size_t k = 0; k < open.size();) {
    if (k != keep && open[k].offset < to && from < open[k].end()) {
      submit(k);
      if (keep != npos && k < keep) keep--;
    } else {
      k++;
    }
  }
  return keep;
}

void jorb_write_behind::submit_all() {
  while (!open.empty()) submit(0);
}

// A buffer for piece P: a free one, one more while there may be more, or
// the next one the writer is done with.
bool jorb_write_behind::take_buffer(piece &p) {
  std::unique_lock<std::mutex> hold(lock);
  if (free_buffers.empty() && made < (threaded ? most_pieces : most_open)) {
    p.bytes.bytes.reset(new (std::nothrow) jorb_byte[piece_size]);
    if (!!p.bytes) {
      ++made;
      return true;
    }
    if (made == 0) out_of_memory = true;
  }
  // Without a writer every buffer but those being filled is free.
  if (threaded) for_producer.wait(hold, [&] { return !free_buffers.empty() || out_of_memory; });
  if (free_buffers.empty()) return false;
  p.bytes = std::move(free_buffers.back());
  free_buffers.pop_back();
  return true;
}

jorb_boolean _jorb_write_behind_begin(jorb *ajorb, bool on_a_thread) {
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
  wb->threaded = on_a_thread;
  wb->first_size = static_cast<ufile_ptr>(st.st_size);
  if (on_a_thread) {
    try {
      platform::outside_signals_blocked held;
      wb->writer = std::thread([wb] { wb->run(); });
    } catch (...) {
      ::close(fd);
      delete wb;
      return true;
    }
    ++jorb_write_behind_used;
  }
  ajorb->write_behind = wb;
  return true;
}

jorb_boolean _jorb_write_behind_end(jorb *ajorb) {
  jorb_write_behind *wb = ajorb->write_behind;
  if (wb == nullptr) return true;
  ajorb->write_behind = nullptr;
  wb->submit_all();
  if (wb->threaded) {
    {
      std::lock_guard<std::mutex> hold(wb->lock);
      wb->stopping = true;
    }
    wb->for_writer.notify_one();
    wb->writer.join();
  }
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
  std::vector<jorb_write_behind::piece> &open = wb->open;
  if (wb->near_zeros(ajorb->where, ajorb->where + size)) {
    if (wb->only_zeros(ajorb->where, from, static_cast<std::size_t>(size))) {
      ajorb->where += size;
      return size;
    }
    wb->forget_zeros(ajorb->where, ajorb->where + size);
  }
  while (left != 0) {
    // The piece this write continues: most often the one written last.
    std::size_t k = wb->last;
    if (k >= open.size() || open[k].end() != ajorb->where) {
      k = 0;
      while (k < open.size() && open[k].end() != ajorb->where) k++;
      if (k == open.size()) {
        k = wb->grow_over_gap(ajorb->where);
        if (k == jorb_write_behind::npos) k = open.size();
      }
    }
    if (k < open.size() && open[k].used == piece_size) {
      wb->submit(k);
      k = open.size();
    }
    const bool fresh = k == open.size();
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(left), piece_size - (fresh ? 0 : open[k].used));
    k = wb->submit_overlapping(ajorb->where, ajorb->where + n, fresh ? jorb_write_behind::npos : k);
    if (fresh) {
      if (open.size() == most_open) wb->submit(0);
      jorb_write_behind::piece p;
      if (!wb->take_buffer(p)) {
        jorb_set_error(jorb_error_no_memory);
        return size - left;
      }
      p.offset = ajorb->where;
      open.push_back(std::move(p));
      k = open.size() - 1;
    }
    jorb_write_behind::piece &p = open[k];
    wb->last = k;
    std::memcpy(p.bytes.bytes.get() + p.used, from, n);
    p.used += n;
    ajorb->where += n;
    from += n;
    left -= n;
  }
  return size;
}

jorb_boolean _jorb_write_behind_lend(jorb *ajorb, const void *ptr, jorb_size_type size, void (*returned)(void *),
                                     void *loan) {
  jorb_write_behind *wb = ajorb->write_behind;
  if (wb == nullptr || !wb->threaded) return false;
  wb->submit_overlapping(ajorb->where, ajorb->where + size);
  wb->note_written(ajorb->where, ajorb->where + size);
  wb->forget_zeros(ajorb->where, ajorb->where + size);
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
