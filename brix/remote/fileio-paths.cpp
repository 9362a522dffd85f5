// Where the board's file requests may reach: the directory the debugger was
// started in and what lies beneath it, nothing else.  A path is resolved a
// component at a time from a descriptor of that directory, never by the
// host's own lookup: an absolute path, a ".." above the directory or a
// symbolic link that leads out of it is refused, and a component swapped
// for a link while the path is walked fails instead of being followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "brix/remote/remote-internal.h"

namespace {

// Directories are held only to look names up in them.
#ifdef O_PATH
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// As many links as the host itself follows in one lookup.
constexpr int max_links = 40;

int root_fd = -1;

// The components of TEXT, last first, pushed onto PENDING so that the
// first comes off the back first.
void push_components(const std::string &text, std::vector<std::string> &pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The directories walked into below the root, innermost last; closed with it.
struct directory_chain {
  std::vector<int> fds;
  ~directory_chain() {
    for (int fd : fds)
      ::close(fd);
  }
  int current() const { return fds.empty() ? root_fd : fds.back(); }
};

}  // namespace

confined_path::~confined_path() {
  if (directory >= 0 && directory != root_fd)
    ::close(directory);
}

void remote_fileio_set_root(const char *directory) {
  if (root_fd >= 0)
    ::close(root_fd);
  root_fd = ::open(directory, directory_flags & ~O_NOFOLLOW);
}

int remote_fileio_root_descriptor() { return root_fd; }

int remote_fileio_confine(const std::string &path, bool follow_last, confined_path &out) {
  if (root_fd < 0 || (!path.empty() && path[0] == '/'))
    return EACCES;
  if (path.empty())
    return ENOENT;
  std::vector<std::string> pending;
  push_components(path, pending);
  directory_chain chain;
  std::string name;
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.back());
    pending.pop_back();
    if (component.empty() || component == ".")
      continue;
    if (component == "..") {
      if (chain.fds.empty())
        return EACCES;
      ::close(chain.fds.back());
      chain.fds.pop_back();
      continue;
    }
    bool last = pending.empty();
    struct stat st;
    if ((!last || follow_last) && ::fstatat(chain.current(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      if (++links > max_links)
        return ELOOP;
      std::string target(4096, '\0');
      ssize_t n = ::readlinkat(chain.current(), component.c_str(), target.data(), target.size());
      if (n < 0)
        return errno;
      if (std::size_t(n) >= target.size())
        return ENAMETOOLONG;
      target.resize(std::size_t(n));
      if (target.empty())
        return ENOENT;
      if (target[0] == '/')
        return EACCES;
      push_components(target, pending);
      continue;
    }
    if (last) {
      name = component;
      break;
    }
    int fd = ::openat(chain.current(), component.c_str(), directory_flags);
    if (fd < 0)
      return errno;
    chain.fds.push_back(fd);
  }
  // A path that ends at a directory ("dir/", "a/..") names it as "." in itself.
  out.name = name.empty() ? "." : name;
  if (chain.fds.empty()) {
    out.directory = root_fd;
  } else {
    out.directory = chain.fds.back();
    chain.fds.pop_back();
  }
  return 0;
}
