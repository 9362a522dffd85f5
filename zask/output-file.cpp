// The assembler's output files (object, listing, dependency file) are each
// written to a temporary made exclusively beside the name and renamed over
// it only when the run succeeds: a failed, interrupted or crashed run leaves
// whatever the name held before, and no link at the name is written through.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libtesk/temp-cleanup.h"
#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

// A temporary being written is registered for removal should the run end
// before it is put in place (exit, signal, crash).
struct pending_output {
  bool active;
  bool in_place;  // a character device, written where it is and never removed
  char temp[4096];
  temp_cleanup_entry *cleanup;
};
constexpr int max_outputs = 4;
pending_output outputs[max_outputs];
std::string output_names[max_outputs];

int free_slot() {
  for (int i = 0; i < max_outputs; ++i)
    if (!outputs[i].active) return i;
  return -1;
}

}  // namespace

int safe_output_open(const char *name, int *slot) {
  int n = free_slot();
  if (n < 0) {
    errno = EMFILE;
    return -1;
  }
  pending_output &o = outputs[n];
  struct stat st;
  // What a link leads to decides how it is written: a device through it
  // (/dev/stdout), anything else by putting a new file in the link's place.
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!S_ISCHR(st.st_mode)) return -2;
    int fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    o.in_place = true;
    o.temp[0] = 0;
    o.cleanup = nullptr;
    output_names[n] = name;
    o.active = true;
    *slot = n;
    return fd;
  }
  std::string dir = ".";
  if (const char *slash = std::strrchr(name, '/')) dir.assign(name, static_cast<std::size_t>(slash - name + (slash == name)));
  std::string templ = dir + "/.zaskXXXXXX";
  if (templ.size() >= sizeof o.temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(o.temp, templ.c_str(), templ.size() + 1);
  o.in_place = false;
  int fd;
  {
    temp_cleanup_hold hold;
    fd = mkstemp_with_suffix(o.temp, 0);
    if (fd < 0) {
      int saved = errno;
      errno = saved != 0 ? saved : EACCES;
      return -1;
    }
    o.cleanup = temp_cleanup_add(o.temp);
  }
  o.active = true;
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  output_names[n] = name;
  *slot = n;
  return fd;
}

FILE *safe_output_fopen(const char *name, int *slot) {
  int fd = safe_output_open(name, slot);
  if (fd == -2) errno = EINVAL;
  if (fd < 0) return nullptr;
  FILE *f = ::fdopen(fd, "w");
  if (f == nullptr) {
    int saved = errno;
    ::close(fd);
    safe_output_discard(*slot);
    errno = saved;
  }
  return f;
}

bool safe_output_fclose(FILE *f, int slot) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok) return safe_output_commit(slot);
  safe_output_discard(slot);
  errno = saved != 0 ? saved : EIO;
  return false;
}

bool safe_output_commit(int slot) {
  pending_output &o = outputs[slot];
  if (!o.active) return true;
  if (o.in_place) {
    o.active = false;
    return true;
  }
  // The rename replaces the name in one step; on failure the old file stays.
  if (std::rename(o.temp, output_names[slot].c_str()) != 0) {
    int saved = errno;
    safe_output_discard(slot);
    errno = saved;
    return false;
  }
  temp_cleanup_release(o.cleanup);
  o.cleanup = nullptr;
  o.active = false;
  return true;
}

void safe_output_discard(int slot) {
  pending_output &o = outputs[slot];
  if (!o.active) return;
  o.active = false;
  if (o.in_place) return;
  ::unlink(o.temp);
  temp_cleanup_release(o.cleanup);
  o.cleanup = nullptr;
}

void safe_output_discard_all() {
  for (int i = 0; i < max_outputs; ++i) safe_output_discard(i);
}

}  // namespace zask
