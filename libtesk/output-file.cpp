// The kinds of output name, the temporary beside a name with its commit and
// discard, and the removal of a stale output after a failed run.
#include "libtesk/output-file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/same-file.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/tempfile.h"

output_name_kind output_name_check(const char *name) {
  struct stat st;
  if (::lstat(name, &st) != 0) return output_name_replace;
  if (S_ISREG(st.st_mode)) return output_name_replace;
  if (S_ISLNK(st.st_mode)) {
    // A device is meant through its link (/dev/stdout); anything else the
    // link leads to is left alone and the link itself replaced.
    return ::stat(name, &st) == 0 && S_ISCHR(st.st_mode) ? output_name_in_place : output_name_replace;
  }
  if (S_ISCHR(st.st_mode)) return output_name_in_place;
  errno = S_ISDIR(st.st_mode) ? EISDIR : 0;
  return output_name_refused;
}

int output_temp_create(const char *name, const char *prefix, output_temp *temp) {
  std::string templ = ".";
  // The directory part keeps its slash only when it is the root.
  if (const char *slash = std::strrchr(name, '/'))
    templ.assign(name, static_cast<std::size_t>(slash - name + (slash == name)));
  templ += '/';
  templ += prefix;
  templ += "XXXXXX";
  char *path = ::strdup(templ.c_str());
  if (path == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int fd;
  {
    // No signal may fall between making the file and registering it.
    temp_cleanup_hold hold;
    fd = mkstemp_with_suffix(path, 0);
    if (fd < 0) {
      const int saved = errno;
      std::free(path);
      errno = saved != 0 ? saved : EEXIST;
      return -1;
    }
    temp->cleanup = temp_cleanup_add(path);
  }
  temp->path = path;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

namespace {

void forget(output_temp *temp) {
  temp_cleanup_release(temp->cleanup);
  std::free(temp->path);
  *temp = output_temp{};
}

}  // namespace

bool output_temp_commit(output_temp *temp, const char *name) {
  if (temp->path == nullptr) return true;
  // One step: on failure the old file is still there under its name.
  if (std::rename(temp->path, name) != 0) {
    const int saved = errno;
    output_temp_discard(temp);
    errno = saved;
    return false;
  }
  forget(temp);
  return true;
}

void output_temp_discard(output_temp *temp) {
  if (temp->path == nullptr) return;
  ::unlink(temp->path);
  forget(temp);
}

void output_remove_stale(const char *name) {
  struct stat st;
  if (::lstat(name, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
  // A run refused for writing over one of its inputs leaves that input be.
  if (same_file_input_at(name) != nullptr) return;
  if (output_name_check(name) == output_name_replace) ::unlink(name);
}
