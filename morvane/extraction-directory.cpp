// The archiver's view of the directory it extracts into: each name's holder
// read once, and whether an old file already holds a member's bytes.
#include "morvane/extraction-directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "morvane/object-tools.h"

namespace {

// Old files are compared in pieces of this size: big members need no
// buffer of their size, and a difference early stops the reading.
constexpr std::size_t compare_piece = 256 * 1024;

name_holder holder_of(unsigned char type) {
  switch (type) {
    case DT_REG:
      return name_holder::regular_file;
    case DT_LNK:
      return name_holder::symbolic_link;
    case DT_UNKNOWN:
      return name_holder::unknown;
    default:
      return name_holder::other;
  }
}

}  // namespace

void extraction_directory::list(std::size_t limit) {
  names_.clear();
  listed_ = false;
  DIR *dir = opendir(".");
  if (dir == nullptr) return;
  bool whole = true;
  while (const dirent *e = readdir(dir)) {
    if (names_.size() == limit) {
      whole = false;
      break;
    }
    names_.emplace(e->d_name, holder_of(e->d_type));
  }
  closedir(dir);
  listed_ = whole;
  if (!whole) names_.clear();
}

name_holder extraction_directory::at(const char *name) const {
  if (!listed_) return name_holder::unknown;
  const auto it = names_.find(name);
  return it == names_.end() ? name_holder::nothing : it->second;
}

void extraction_directory::learn_owner() {
  owner_known_ = true;
  struct stat dir;
  if (stat(".", &dir) != 0) return;
  user_ = geteuid();
  // A set-group-id directory gives new files its group; other directories
  // give the creator's, or theirs on a system mounted to do so.  Only
  // where both agree is the group certain.
  if (dir.st_mode & S_ISGID)
    group_ = dir.st_gid;
  else if (dir.st_gid == getegid())
    group_ = dir.st_gid;
  else
    return;
  // A default access list decides a new file's permissions in place of
  // the umask.
  if (getxattr(".", "system.posix_acl_default", nullptr, 0) >= 0) return;
  may_keep_ = true;
}

bool extraction_directory::same_bytes(int fd, const unsigned char *bytes, std::size_t size) {
  if (size == 0) return true;
  if (buffer_.size() < compare_piece) buffer_.resize(size < compare_piece ? size : compare_piece);
  std::size_t done = 0;
  while (done < size) {
    std::size_t want = size - done;
    if (want > buffer_.size()) want = buffer_.size();
    const ssize_t got = read(fd, buffer_.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || std::memcmp(buffer_.data(), bytes + done, static_cast<std::size_t>(got)) != 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

old_file_state extraction_directory::keep_if_same(const char *name, const unsigned char *bytes, std::size_t size,
                                                  mode_t mode, const std::time_t *time) {
  if (!owner_known_) learn_owner();
  if (!may_keep_) return old_file_state::replace;
  // Opened for reading only, never through a link, and without waiting on
  // a FIFO swapped in since the directory was read.
  const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? old_file_state::gone : old_file_state::replace;
  old_file_state state = old_file_state::replace;
  struct stat st;
  if (fstat(fd, &st) != 0) {
  } else if (!S_ISREG(st.st_mode)) {
    state = old_file_state::not_regular;
  } else if (st.st_nlink == 1 && st.st_uid == user_ && st.st_gid == group_ &&
             st.st_size == static_cast<off_t>(size) && flistxattr(fd, nullptr, 0) <= 0 &&
             same_bytes(fd, bytes, size)) {
    // A new file gets the archived bits under the umask, and no set-id
    // bits; its times are those of its making unless the archive's are
    // asked for.
    const mode_t wanted = mode & 0777 & ~tool_current_umask();
    struct timespec times[2];
    times[0].tv_nsec = times[1].tv_nsec = UTIME_NOW;
    if (time != nullptr) {
      times[0].tv_sec = times[1].tv_sec = *time;
      times[0].tv_nsec = times[1].tv_nsec = 0;
    }
    if (((st.st_mode & 07777) == wanted || fchmod(fd, wanted) == 0) && futimens(fd, times) == 0)
      state = old_file_state::kept;
  }
  close(fd);
  return state;
}
