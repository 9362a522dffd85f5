// The files the linker writes (the output, the map file, the ".exe" copy):
// each is made exclusively beside its name, removed on any failure, signal
// or crash, and renamed over the name only once it is complete, so what
// the name held before is never written.  An old output goes when the link
// ends either way (replaced, or removed so that it cannot pass for this
// link's); a big one is set aside as the output is written and removed on
// a thread of its own, since freeing its cached pages takes a while.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kelm/messages.h"
#include "kelm/settings.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"
#include "platform/platform.h"

bool link_output_name_ok(const char *name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return errno == ENOENT;
  // A link is replaced by the new file, never written through.
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  errno = 0;
  return false;
}

int link_create_temp_beside(const char *name, link_temp_file *temp) {
  std::string dir = ".";
  if (const char *slash = std::strrchr(name, '/')) dir.assign(name, static_cast<std::size_t>(slash - name + (slash == name)));
  char *templ = libtesk::xstrcopy((dir + "/.kelmXXXXXX").c_str());
  temp_cleanup_hold hold;
  int fd = mkstemp_with_suffix(templ, 0);
  if (fd < 0) {
    int saved = errno;
    std::free(templ);
    errno = saved;
    return -1;
  }
  temp->entry = temp_cleanup_add(templ);
  temp->path = templ;
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

bool link_commit_temp(link_temp_file *temp, const char *name) {
  if (temp->path == nullptr) return true;
  if (std::rename(temp->path, name) != 0) {
    int saved = errno;
    link_discard_temp(temp);
    errno = saved;
    return false;
  }
  temp_cleanup_release(temp->entry);
  std::free(temp->path);
  *temp = link_temp_file{};
  return true;
}

void link_discard_temp(link_temp_file *temp) {
  if (temp->path == nullptr) return;
  ::unlink(temp->path);
  temp_cleanup_release(temp->entry);
  std::free(temp->path);
  *temp = link_temp_file{};
}

// Replacing a file whose new bytes the file system has not placed yet has
// it place and start writing them first, which a link of a megabyte waits
// a millisecond or two for; a name that is free when the output is renamed
// to it costs nothing of the kind.
std::size_t link_set_aside_size = 128u << 10;

namespace {

struct old_output_removal {
  link_temp_file aside;
  std::mutex lock;
  std::condition_variable removed;
  bool done = false;
};
old_output_removal *removal = nullptr;

}  // namespace

void link_set_aside_old_output(const char *name) {
  if (removal != nullptr || name == nullptr) return;
  struct stat st;
  // A link is replaced, not followed; a small file costs little to replace.
  if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) < link_set_aside_size)
    return;
  auto *r = new old_output_removal;
  const int fd = link_create_temp_beside(name, &r->aside);
  if (fd < 0) {
    delete r;
    return;
  }
  ::close(fd);
  if (std::rename(name, r->aside.path) != 0) {
    link_discard_temp(&r->aside);
    delete r;
    return;
  }
  try {
    platform::outside_signals_blocked held;
    std::thread([r, path = std::string(r->aside.path)] {
      ::unlink(path.c_str());
      // Under the lock: once it is seen done, the record goes.
      std::lock_guard<std::mutex> hold(r->lock);
      r->done = true;
      r->removed.notify_all();
    }).detach();
  } catch (...) {
    link_discard_temp(&r->aside);
    delete r;
    return;
  }
  removal = r;
}

void link_finish_old_output_removal() {
  if (removal == nullptr) return;
  {
    std::unique_lock<std::mutex> hold(removal->lock);
    removal->removed.wait(hold, [] { return removal->done; });
  }
  temp_cleanup_release(removal->aside.entry);
  std::free(removal->aside.path);
  delete removal;
  removal = nullptr;
}
