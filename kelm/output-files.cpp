// The files the linker writes (the output, the map file, the ".exe" copy):
// each is made exclusively beside its name, removed on any failure, signal
// or crash, and renamed over the name only once it is complete, so what
// the name held before stays untouched until then.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/settings.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"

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
