// A file opened for update (reading and writing): what is written through
// the handle is kept beside it until the handle is closed, reads see it, and
// closing writes the file again with those bytes changed and every other
// byte as it was, through a new file made beside it and renamed over it, so
// a failure leaves the file whole.
#include "jorb/libjorb.h"

#include "libtesk/tempfile.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

struct jorb_update {
  // Changed bytes by their file position: ranges that neither overlap nor
  // touch, so a read or a write meets only the few that lie in its way.
  std::map<ufile_ptr, std::vector<jorb_byte>> changes;
  // The file's size when it was first written: writes stay inside it.
  ufile_ptr size = 0;
  bool size_known = false;
};

namespace {

// The first change that may overlap or touch [START, ...).
std::map<ufile_ptr, std::vector<jorb_byte>>::iterator first_near(jorb_update *u, ufile_ptr start) {
  auto it = u->changes.upper_bound(start);
  if (it != u->changes.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.size() >= start) return before;
  }
  return it;
}

bool file_size_of(jorb *ajorb, ufile_ptr *size) {
  std::FILE *f = jorb_cache_lookup(ajorb);
  struct stat st;
  if (f == nullptr || ::fstat(fileno(f), &st) != 0) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  *size = static_cast<ufile_ptr>(st.st_size);
  return true;
}

void report(jorb *ajorb, const char *why) {
  (*_jorb_error_handler)(JORB_TEXT("%s: not written back: %s"), ajorb->filename, why);
}

bool write_all(int fd, const jorb_byte *p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Copies the open file FROM into TO with the changes in place; on failure
// *ERROR says why (errno holds a system error).
bool copy_changed(jorb *ajorb, int from, int to, ufile_ptr size, jorb_error_type *error) {
  std::vector<jorb_byte> buffer(std::size_t{1} << 20);
  for (ufile_ptr at = 0; at < size;) {
    std::size_t want = static_cast<std::size_t>(std::min<ufile_ptr>(buffer.size(), size - at));
    ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) *error = jorb_error_file_truncated;
      return false;
    }
    _jorb_update_overlay(ajorb, at, buffer.data(), static_cast<jorb_size_type>(got));
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(got))) return false;
    at += static_cast<ufile_ptr>(got);
  }
  return true;
}

}  // namespace

bool _jorb_update_handle(const jorb *ajorb) {
  return ajorb->direction == both_direction && (ajorb->flags & JORB_IN_MEMORY) == 0 && ajorb->my_archive == nullptr;
}

jorb_size_type _jorb_update_write(jorb *ajorb, const void *ptr, jorb_size_type size) {
  if (size == 0) return 0;
  if (ajorb->update == nullptr) {
    ajorb->update = new (std::nothrow) jorb_update;
    if (ajorb->update == nullptr) {
      jorb_set_error(jorb_error_no_memory);
      return 0;
    }
  }
  jorb_update *u = ajorb->update;
  if (!u->size_known) {
    if (!file_size_of(ajorb, &u->size)) return 0;
    u->size_known = true;
  }
  const ufile_ptr start = ajorb->where;
  // The file keeps its length: a write past its end has no place in it.
  if (start > u->size || size > u->size - start) {
    jorb_set_error(jorb_error_bad_value);
    return 0;
  }
  const ufile_ptr end = start + size;
  const auto *bytes = static_cast<const jorb_byte *>(ptr);
  // The stream goes on where the write ended, as the handle's position does.
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr || platform::fseek64(f, static_cast<std::int64_t>(end), SEEK_SET) != 0) {
    jorb_set_error(jorb_error_system_call);
    return 0;
  }

  // The new range swallows every change it overlaps or touches.
  auto it = first_near(u, start);
  ufile_ptr merged_start = start, merged_end = end;
  auto last = it;
  while (last != u->changes.end() && last->first <= end) {
    merged_start = std::min(merged_start, last->first);
    merged_end = std::max<ufile_ptr>(merged_end, last->first + last->second.size());
    ++last;
  }
  std::vector<jorb_byte> merged(static_cast<std::size_t>(merged_end - merged_start));
  for (auto k = it; k != last; ++k)
    std::memcpy(merged.data() + (k->first - merged_start), k->second.data(), k->second.size());
  std::memcpy(merged.data() + (start - merged_start), bytes, static_cast<std::size_t>(size));
  u->changes.erase(it, last);
  u->changes.emplace(merged_start, std::move(merged));

  ajorb->where = end;
  return size;
}

void _jorb_update_overlay(jorb *ajorb, ufile_ptr start, void *buffer, jorb_size_type count) {
  jorb_update *u = ajorb->update;
  if (u == nullptr || count == 0) return;
  const ufile_ptr end = start + count;
  auto *out = static_cast<jorb_byte *>(buffer);
  for (auto it = first_near(u, start); it != u->changes.end() && it->first < end; ++it) {
    const ufile_ptr from = std::max(start, it->first);
    const ufile_ptr to = std::min<ufile_ptr>(end, it->first + it->second.size());
    if (from < to)
      std::memcpy(out + (from - start), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
  }
}

jorb_boolean _jorb_update_commit(jorb *ajorb) {
  jorb_update *u = ajorb->update;
  if (u == nullptr || u->changes.empty()) return true;
  std::FILE *f = jorb_cache_lookup(ajorb);
  const char *name = ajorb->filename;
  struct stat opened, named;
  if (f == nullptr || ::fstat(fileno(f), &opened) != 0) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  // The new file takes the name's place: a link would be replaced, not the
  // file it leads to, and a name now given to another file is not ours.
  if (name == nullptr || ::lstat(name, &named) != 0) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  if (S_ISLNK(named.st_mode)) {
    report(ajorb, JORB_TEXT("it is a symbolic link"));
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino || !S_ISREG(named.st_mode)) {
    report(ajorb, JORB_TEXT("the name no longer leads to the file opened"));
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (static_cast<ufile_ptr>(opened.st_size) != u->size) {
    report(ajorb, JORB_TEXT("its length changed since it was opened"));
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }

  std::string dir = ".";
  if (const char *slash = std::strrchr(name, '/'))
    dir.assign(name, static_cast<std::size_t>(slash - name + (slash == name)));
  std::string path = dir + "/.jorbXXXXXX";
  int fd = mkstemp_with_suffix(path.data(), 0);
  if (fd < 0) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  // The new file has the old one's permissions and, where allowed, owner.
  if (::fchown(fd, opened.st_uid, opened.st_gid) != 0) errno = 0;
  jorb_error_type error = jorb_error_system_call;
  bool ok = ::fchmod(fd, opened.st_mode & 07777) == 0 && copy_changed(ajorb, fileno(f), fd, u->size, &error) &&
            ::fsync(fd) == 0;
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(path.c_str(), name) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    errno = saved;
    jorb_set_error(error);
    return false;
  }
  u->changes.clear();
  return true;
}

void _jorb_update_free(jorb *ajorb) {
  delete ajorb->update;
  ajorb->update = nullptr;
}
