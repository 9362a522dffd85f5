// The open-file cache: at most ten files are open at once; the least recently
// used cacheable one is closed to make room and reopened, at the position it
// had, when it is next used.
#include "jorb/libjorb.h"
#include "jorb/read-ahead.h"

#include "libtesk/temp-cleanup.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

jorb *jorb_last_cache = nullptr;

namespace {

int open_files = 0;

// Unlinks a handle from the ring and closes its stream.
jorb_boolean cache_delete(jorb *ajorb) {
  jorb_boolean ret = _jorb_write_behind_end(ajorb);
  if (std::fclose(static_cast<std::FILE *>(ajorb->iostream)) != 0) {
    ret = false;
    jorb_set_error(jorb_error_system_call);
  }
  std::free(ajorb->io_buffer);
  ajorb->io_buffer = nullptr;
  if (ajorb->lru_next == ajorb) {
    jorb_last_cache = nullptr;
  } else {
    ajorb->lru_prev->lru_next = ajorb->lru_next;
    ajorb->lru_next->lru_prev = ajorb->lru_prev;
    if (ajorb == jorb_last_cache) jorb_last_cache = ajorb->lru_next;
  }
  ajorb->lru_next = ajorb->lru_prev = nullptr;
  ajorb->iostream = nullptr;
  --open_files;
  return ret;
}

void insert_at_head(jorb *ajorb) {
  if (jorb_last_cache == nullptr) {
    ajorb->lru_prev = ajorb->lru_next = ajorb;
  } else {
    ajorb->lru_next = jorb_last_cache;
    ajorb->lru_prev = jorb_last_cache->lru_prev;
    ajorb->lru_prev->lru_next = ajorb;
    ajorb->lru_next->lru_prev = ajorb;
  }
  jorb_last_cache = ajorb;
}

void snip(jorb *ajorb) {
  ajorb->lru_prev->lru_next = ajorb->lru_next;
  ajorb->lru_next->lru_prev = ajorb->lru_prev;
}

// Closes the least recently used file the cache may close; TRUE also when
// there is none.
jorb_boolean close_one() {
  if (jorb_last_cache == nullptr) return true;
  jorb *kill = nullptr;
  for (jorb *j = jorb_last_cache->lru_prev;; j = j->lru_prev) {
    if (j->cacheable) {
      kill = j;
      break;
    }
    if (j == jorb_last_cache) break;
  }
  if (kill == nullptr) return true;
  // A mapped file's position is the handle's own; its stream is not read.
  if (!_jorb_write_behind_end(kill)) return false;
  if (kill->map == nullptr)
    kill->where = static_cast<ufile_ptr>(platform::ftell64(static_cast<std::FILE *>(kill->iostream)));
  return cache_delete(kill);
}

bool file_exists_nonempty(const char *name) {
  struct stat s;
  return ::stat(name, &s) == 0 && s.st_size != 0;
}

}  // namespace

jorb_boolean jorb_cache_init(jorb *ajorb) {
  JORB_ASSERT(ajorb->iostream != nullptr);
  if (open_files >= JORB_CACHE_MAX_OPEN && !close_one()) return false;
  insert_at_head(ajorb);
  ++open_files;
  return true;
}

jorb_boolean jorb_cache_release(jorb *ajorb) {
  if (ajorb->my_archive != nullptr || !ajorb->cacheable || ajorb->iostream == nullptr ||
      (ajorb->flags & JORB_IN_MEMORY) != 0)
    return true;
  // The handle's position is kept by every read, write and seek on it.
  return cache_delete(ajorb);
}

jorb_boolean jorb_cache_close(jorb *ajorb) {
  if (ajorb->iostream == nullptr || (ajorb->flags & JORB_IN_MEMORY) != 0) return true;
  return cache_delete(ajorb);
}

void jorb_cache_give_buffer(jorb *ajorb, std::FILE *f) {
  // Reads take 64 KiB, which holds a small object whole; writes go out in
  // blocks of 256 KiB.
  const std::size_t size = ajorb->direction == read_direction ? std::size_t{1} << 16 : std::size_t{1} << 18;
  void *buffer = std::malloc(size);
  if (buffer == nullptr) return;
  if (std::setvbuf(f, static_cast<char *>(buffer), _IOFBF, size) != 0) {
    std::free(buffer);
    return;
  }
  ajorb->io_buffer = buffer;
}

bool jorb_map_files = true;

namespace {

// A mapped file cut short by another process faults (SIGBUS) when a page
// past its new end is read.  The handler names the file and ends the program
// instead of dumping core; faults elsewhere go to whoever handled them before.
constexpr std::size_t max_watched = 1024;
struct watched_map {
  const unsigned char *start;
  std::size_t size;
  const jorb *owner;
};
watched_map watched[max_watched];
std::size_t watched_used = 0;  // slots below this may be taken
struct sigaction previous_bus;
bool bus_handler_installed = false;

void say(const char *text) {
  if (text != nullptr) (void)!::write(2, text, std::strlen(text));
}

// The watched mapping that holds any of the SIZE bytes at ADDR, or NULL.
const watched_map *watched_at(const unsigned char *addr, std::size_t size) {
  for (std::size_t i = 0; i < watched_used; i++) {
    const watched_map &w = watched[i];
    if (w.start != nullptr && addr < w.start + w.size && w.start < addr + size) return &w;
  }
  return nullptr;
}

// Names the file and ends the program, leaving no temporary behind; only
// async-signal-safe work, as it runs in the fault's handler.
[[noreturn]] void cut_short(const watched_map &w) {
  say(_jorb_error_program_name != nullptr ? _jorb_error_program_name : "JORB");
  say(": ");
  say(w.owner->filename != nullptr ? w.owner->filename : "(unnamed)");
  say(": file truncated while it was being read\n");
  temp_cleanup_in_handler();
  ::_exit(1);
}

void map_fault(int sig, siginfo_t *info, void *context) {
  if (const watched_map *w = watched_at(static_cast<const unsigned char *>(info->si_addr), 1)) cut_short(*w);
  if ((previous_bus.sa_flags & SA_SIGINFO) != 0 && previous_bus.sa_sigaction != nullptr) {
    previous_bus.sa_sigaction(sig, info, context);
    return;
  }
  if (previous_bus.sa_handler != SIG_DFL && previous_bus.sa_handler != SIG_IGN) {
    previous_bus.sa_handler(sig);
    return;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void watch_map(const jorb *ajorb) {
  if (!bus_handler_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = map_fault;
    sa.sa_flags = SA_SIGINFO;
    ::sigemptyset(&sa.sa_mask);
    if (::sigaction(SIGBUS, &sa, &previous_bus) != 0) return;
    bus_handler_installed = true;
  }
  for (std::size_t i = 0; i < max_watched; i++) {
    if (watched[i].start != nullptr) continue;
    // Size and owner first: the handler tests the start.
    watched[i].size = static_cast<std::size_t>(ajorb->map_size);
    watched[i].owner = ajorb;
    watched[i].start = ajorb->map;
    if (i >= watched_used) watched_used = i + 1;
    return;
  }
}

void unwatch_map(const jorb *ajorb) {
  for (std::size_t i = 0; i < watched_used; i++)
    if (watched[i].owner == ajorb && watched[i].start == ajorb->map) {
      watched[i].start = nullptr;
      return;
    }
}

}  // namespace

void jorb_note_write_fault(const void *data, std::size_t size) {
  if (const watched_map *w = watched_at(static_cast<const unsigned char *>(data), size)) cut_short(*w);
}

namespace {

// Files read whole rather than mapped: the size the thread reading ahead
// reads whole too.
constexpr std::uintmax_t copy_limit = static_cast<std::uintmax_t>(jorb_read_whole_limit);

// The whole of a small file, read from its start, or NULL.
jorb_byte *read_whole(int fd, std::size_t size) {
  auto *buffer = static_cast<jorb_byte *>(std::malloc(size));
  if (buffer == nullptr) return nullptr;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == size) return buffer;
  // Changed under us: read through the stream as any other file.
  std::free(buffer);
  return nullptr;
}

// The whole of a small file of SIZE bytes, as the status read by name just
// before it was opened has it, or NULL: asked for one byte more, a regular
// file that gives exactly SIZE is still that size.
jorb_byte *read_known_size(int fd, std::size_t size) {
  auto *buffer = static_cast<jorb_byte *>(std::malloc(size + 1));
  if (buffer == nullptr) return nullptr;
  ssize_t n;
  do n = ::pread(fd, buffer, size + 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(size)) return buffer;
  std::free(buffer);
  return nullptr;
}

void note_status(jorb *ajorb, const struct stat &st) {
  ajorb->status_known = true;
  ajorb->status_mtime = static_cast<long long>(st.st_mtime);
  ajorb->status_mode = static_cast<unsigned int>(st.st_mode);
  ajorb->status_uid = static_cast<unsigned int>(st.st_uid);
  ajorb->status_gid = static_cast<unsigned int>(st.st_gid);
}

// What the file is, so a caller need not ask the system again.
void note_identity(jorb *ajorb, const struct stat &st) {
  ajorb->file_identified = true;
  ajorb->file_regular = S_ISREG(st.st_mode);
  ajorb->file_device = static_cast<std::uint64_t>(st.st_dev);
  ajorb->file_serial = static_cast<std::uint64_t>(st.st_ino);
}

// The bytes just put in AJORB's map (a copy, or a mapping of the file) as
// the status ST describes them.
void adopt_bytes(jorb *ajorb, bool copy, const struct stat &st) {
  ajorb->map_is_copy = copy;
  ajorb->map_size = static_cast<jorb_size_type>(st.st_size);
  // The size the readers bound by is the size mapped.
  ajorb->size_known = true;
  ajorb->known_size = static_cast<long>(st.st_size);
  note_status(ajorb, st);
  // A copy cannot fault when the file is cut short.
  if (!copy) watch_map(ajorb);
}

// Whether ST is a regular file small enough to be read whole.
bool small_regular(const struct stat &st) {
  return S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= copy_limit;
}

// Whether AJORB's bytes may be held in memory: a file read, not yet held,
// that is not in memory already.  A file the cache reopens keeps the
// mapping and the status it had.
bool may_map(const jorb *ajorb) {
  return jorb_map_files && ajorb->map == nullptr && ajorb->direction == read_direction &&
         (ajorb->flags & JORB_IN_MEMORY) == 0;
}

// Holds the file FD of status ST: BYTES when it is small and they are given
// (the whole file, read already; freed when not taken), else read whole or
// mapped.
void map_by_status(jorb *ajorb, int fd, const struct stat &st, jorb_byte *bytes) {
  note_identity(ajorb, st);
  const bool regular =
      S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) <= SIZE_MAX;
  const bool copy = regular && static_cast<std::uintmax_t>(st.st_size) <= copy_limit;
  if (!copy) {
    std::free(bytes);
    bytes = nullptr;
  }
  if (!regular) return;
  const auto size = static_cast<std::size_t>(st.st_size);
  ajorb->map = !copy ? platform::map_file(fd, size) : bytes != nullptr ? bytes : read_whole(fd, size);
  if (ajorb->map == nullptr) return;
  adopt_bytes(ajorb, copy, st);
}

// Takes what the thread reading ahead got for AJORB's file F: the status it
// read, and the whole of a small file.
void map_read_ahead(jorb *ajorb, std::FILE *f, const jorb_read_ahead_file &ahead) {
  if (!may_map(ajorb)) {
    std::free(ahead.bytes);
    return;
  }
  map_by_status(ajorb, fileno(f), ahead.status, ahead.bytes);
}

}  // namespace

void jorb_cache_map(jorb *ajorb, std::FILE *f, const struct stat *given) {
  if (!may_map(ajorb)) return;
  const int fd = fileno(f);
  // A small file whose status was just read is read at that size.
  if (given != nullptr && small_regular(*given)) {
    if (jorb_byte *known = read_known_size(fd, static_cast<std::size_t>(given->st_size))) {
      map_by_status(ajorb, fd, *given, known);
      return;
    }
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  map_by_status(ajorb, fd, st, nullptr);
}

namespace {

// Holds the whole of a small file, BYTES of status ST, with no stream for
// the cache to close: one reopened by name if anything asks for its stream.
void hold_without_stream(jorb *ajorb, jorb_byte *bytes, const struct stat &st) {
  ajorb->cacheable = true;
  ajorb->map = bytes;
  note_identity(ajorb, st);
  adopt_bytes(ajorb, true, st);
}

}  // namespace

jorb_boolean jorb_cache_read_known(jorb *ajorb, const struct stat &given) {
  if (!may_map(ajorb) || !small_regular(given)) return false;
  const int fd = ::open(ajorb->filename, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  jorb_byte *known = read_known_size(fd, static_cast<std::size_t>(given.st_size));
  ::close(fd);
  if (known == nullptr) return false;
  hold_without_stream(ajorb, known, given);
  return true;
}

void jorb_cache_unmap(jorb *ajorb) {
  if (ajorb->map_is_copy) {
    std::free(ajorb->map);
  } else {
    if (ajorb->map != nullptr) unwatch_map(ajorb);
    platform::unmap_file(ajorb->map, static_cast<std::size_t>(ajorb->map_size));
  }
  ajorb->map = nullptr;
  ajorb->map_size = 0;
  ajorb->map_is_copy = false;
  ajorb->status_known = false;
}

namespace {

std::FILE *open_file(jorb *ajorb, const struct stat *given, jorb_read_ahead_file *ahead);

}  // namespace

std::FILE *jorb_open_file(jorb *ajorb, const struct stat *given) { return open_file(ajorb, given, nullptr); }

jorb_boolean jorb_open_first(jorb *ajorb, const struct stat *given) {
  if (ajorb->direction != read_direction) return open_file(ajorb, given, nullptr) != nullptr;
  jorb_read_ahead_file ahead;
  // A file read ahead is the one this open would have found.
  if (jorb_read_ahead_take(ajorb->filename, &ahead)) {
    if (ahead.fd >= 0) return open_file(ajorb, given, &ahead) != nullptr;
    if (may_map(ajorb)) {
      hold_without_stream(ajorb, ahead.bytes, ahead.status);
      return true;
    }
    jorb_read_ahead_drop(&ahead);
  }
  if (!may_map(ajorb)) return open_file(ajorb, given, nullptr) != nullptr;
  // As the thread reading ahead does: a small file is read whole and let
  // go at once, any other is held through a stream on the descriptor.
  ahead.fd = ::open(ajorb->filename, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (ahead.fd < 0) return false;
  if (::fstat(ahead.fd, &ahead.status) != 0) {
    ::close(ahead.fd);
    return open_file(ajorb, given, nullptr) != nullptr;
  }
  if (small_regular(ahead.status)) {
    if (jorb_byte *bytes = read_whole(ahead.fd, static_cast<std::size_t>(ahead.status.st_size))) {
      ::close(ahead.fd);
      hold_without_stream(ajorb, bytes, ahead.status);
      return true;
    }
  }
  return open_file(ajorb, given, &ahead) != nullptr;
}

namespace {

// Opens AJORB's file, or takes the descriptor AHEAD (when set) that the
// thread reading ahead opened for it.
std::FILE *open_file(jorb *ajorb, const struct stat *given, jorb_read_ahead_file *ahead) {
  ajorb->cacheable = true;
  if (open_files >= JORB_CACHE_MAX_OPEN && !close_one()) {
    if (ahead != nullptr) jorb_read_ahead_drop(ahead);
    return nullptr;
  }

  std::FILE *f = nullptr;
  bool read_ahead = false;
  switch (ajorb->direction) {
    case read_direction:
      if (ahead != nullptr) {
        f = ::fdopen(ahead->fd, "rb");
        read_ahead = f != nullptr;
        if (f == nullptr) jorb_read_ahead_drop(ahead);
      }
      if (f == nullptr) f = platform::fopen_binary(ajorb->filename, "rb");
      break;
    case no_direction:
      f = platform::fopen_binary(ajorb->filename, "rb");
      break;
    case write_direction:
    case both_direction:
      if (ajorb->opened_once) {
        f = platform::fopen_binary(ajorb->filename, "r+b");
        if (f == nullptr) f = platform::fopen_binary(ajorb->filename, "w+b");
      } else {
        // Replace rather than overwrite, so a file another name links to
        // keeps its old contents.
        if (file_exists_nonempty(ajorb->filename)) ::unlink(ajorb->filename);
        // A stream that may read fills its buffer from the file at every seek.
        f = platform::fopen_binary(ajorb->filename, ajorb->direction == write_direction ? "wb" : "w+b");
        ajorb->opened_once = true;
      }
      break;
  }
  if (f != nullptr) {
    // A mapped file is never read through its stream, which then needs no
    // buffer of its own.
    if (read_ahead)
      map_read_ahead(ajorb, f, *ahead);
    else
      jorb_cache_map(ajorb, f, given);
    if (ajorb->map == nullptr) jorb_cache_give_buffer(ajorb, f);
  }
  ajorb->iostream = f;
  if (f != nullptr && !jorb_cache_init(ajorb)) {
    std::fclose(f);
    std::free(ajorb->io_buffer);
    ajorb->io_buffer = nullptr;
    ajorb->iostream = nullptr;
    return nullptr;
  }
  return f;
}

}  // namespace

std::FILE *jorb_cache_lookup_worker(jorb *ajorb) {
  if (ajorb->flags & JORB_IN_MEMORY) JORB_FAIL();
  if (ajorb->my_archive != nullptr) ajorb = ajorb->my_archive;
  // Members are read through their archive's stream, which must be a file.
  if (ajorb->flags & JORB_IN_MEMORY) JORB_FAIL();

  if (ajorb->iostream != nullptr) {
    if (ajorb != jorb_last_cache) {
      snip(ajorb);
      insert_at_head(ajorb);
    }
    return static_cast<std::FILE *>(ajorb->iostream);
  }

  std::FILE *f = jorb_open_file(ajorb);
  if (f == nullptr) return nullptr;
  // A file opened anew is at its start already.
  if (ajorb->where == 0) return f;
  if (static_cast<std::uintmax_t>(ajorb->where) > static_cast<std::uintmax_t>(INT64_MAX) ||
      platform::fseek64(f, static_cast<std::int64_t>(ajorb->where), SEEK_SET) != 0)
    return nullptr;
  return f;
}
