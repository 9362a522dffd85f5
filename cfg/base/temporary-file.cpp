#include "cfg/base/temporary-file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace cfg {

std::string makeTemporary(const std::string &target, int &fd) {
  static unsigned long counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target + ".tmp" + std::to_string(platform::process_id()) + "-" + std::to_string(counter++);
    fd = platform::open_exclusive(name.c_str(), 0666);
    if (fd >= 0) return name;
    if (errno != EEXIST) break;
  }
  fd = -1;
  return std::string();
}

bool writeAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string stageFile(const std::string &target, const std::string &text) {
  int fd;
  std::string temporary = makeTemporary(target, fd);
  if (temporary.empty()) return temporary;
  bool ok = writeAll(fd, text);
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    std::remove(temporary.c_str());
    return std::string();
  }
  return temporary;
}

}  // namespace cfg
