// The assembler's output files (object, listing, dependency file) are each
// written to a temporary made exclusively beside the name and renamed over
// it only when the run succeeds, so no link at the name is written through
// and no run leaves half a file.  A failed run also removes an old object
// (a file, or a link itself), which a later link would take for this run's;
// an interrupted one leaves the name as it was.
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "libtesk/output-file.h"
#include "zask/as.h"

namespace zask {

namespace {

struct pending_output {
  bool active;
  bool in_place;           // a character device, written where it is and never removed
  bool remove_on_failure;  // the object: an old one must not outlive a failed run
  output_temp temp;
  std::string name;
};
constexpr int max_outputs = 4;
pending_output outputs[max_outputs];

int free_slot() {
  for (int i = 0; i < max_outputs; ++i)
    if (!outputs[i].active) return i;
  return -1;
}

}  // namespace

int safe_output_open(const char *name, int *slot, bool remove_on_failure) {
  int n = free_slot();
  if (n < 0) {
    errno = EMFILE;
    return -1;
  }
  pending_output &o = outputs[n];
  int fd;
  switch (output_name_check(name)) {
    case output_name_refused:
      if (errno == EISDIR) return -1;
      return -2;
    case output_name_in_place:
      fd = ::open(name, O_RDWR | O_CLOEXEC);
      if (fd < 0) return -1;
      o.in_place = true;
      break;
    case output_name_replace:
      fd = output_temp_create(name, ".zask", &o.temp);
      if (fd < 0) return -1;
      o.in_place = false;
      break;
  }
  o.remove_on_failure = remove_on_failure;
  o.name = name;
  o.active = true;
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
  o.active = false;
  if (o.in_place) return true;
  if (output_temp_commit(&o.temp, o.name.c_str())) return true;
  const int saved = errno;
  if (o.remove_on_failure) output_remove_stale(o.name.c_str());
  errno = saved;
  return false;
}

void safe_output_discard(int slot) {
  pending_output &o = outputs[slot];
  if (!o.active) return;
  o.active = false;
  if (o.in_place) return;
  output_temp_discard(&o.temp);
  if (o.remove_on_failure) output_remove_stale(o.name.c_str());
}

void safe_output_discard_all() {
  for (int i = 0; i < max_outputs; ++i) safe_output_discard(i);
}

void output_files_reset() { safe_output_discard_all(); }

}  // namespace zask
