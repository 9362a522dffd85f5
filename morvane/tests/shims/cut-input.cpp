// Loaded into a tool under test with LD_PRELOAD, this plays another process
// that cuts an input short while the tool is reading it: $TESK_CUT_FILE is
// truncated to $TESK_CUT_SIZE bytes (0 when unset), once, at the point
// $TESK_CUT_AT names:
//   create  just after the first file made exclusively (O_CREAT and O_EXCL),
//           when the inputs are open and the output has been begun;
//   map     just after the file is first mapped into memory;
//   read    just after the first block read from the file through a stream.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpose.h"

namespace {

bool done = false;

bool at(const char *point) {
  const char *where = std::getenv("TESK_CUT_AT");
  return !done && where != nullptr && std::strcmp(where, point) == 0 && std::getenv("TESK_CUT_FILE") != nullptr;
}

void cut() {
  done = true;
  const char *size = std::getenv("TESK_CUT_SIZE");
  if (truncate(std::getenv("TESK_CUT_FILE"), size != nullptr ? std::atol(size) : 0) != 0) {
    const char *note = "cut-input: cannot truncate\n";
    if (write(2, note, std::strlen(note)) < 0) return;
  }
}

int after_open(int fd, int flags) {
  if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && at("create")) cut();
  return fd;
}

// Whether FD is open on the file to cut.
bool is_victim(int fd) {
  struct stat mine, victim;
  return fd >= 0 && fstat(fd, &mine) == 0 && stat(std::getenv("TESK_CUT_FILE"), &victim) == 0 &&
         mine.st_dev == victim.st_dev && mine.st_ino == victim.st_ino;
}

}  // namespace

extern "C" {

#define OPEN_THEN_CUT(name, ...)                        \
  va_list args;                                         \
  va_start(args, flags);                                \
  const mode_t mode = shim::mode_argument(flags, args); \
  va_end(args);                                         \
  return after_open(shim::next<int (*)(__VA_ARGS__, ...)>(name)

int open(const char *path, int flags, ...) { OPEN_THEN_CUT("open", const char *, int)(path, flags, mode), flags); }
int open64(const char *path, int flags, ...) { OPEN_THEN_CUT("open64", const char *, int)(path, flags, mode), flags); }
int openat(int dir, const char *path, int flags, ...) {
  OPEN_THEN_CUT("openat", int, const char *, int)(dir, path, flags, mode), flags);
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
  const size_t n = shim::next<size_t (*)(void *, size_t, size_t, FILE *)>("fread")(buffer, size, count, stream);
  if (n > 0 && at("read") && is_victim(fileno(stream))) cut();
  return n;
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
  void *p = shim::next<void *(*)(void *, size_t, int, int, int, off_t)>("mmap")(address, length, protection, flags,
                                                                                  fd, offset);
  if (p != MAP_FAILED && at("map") && is_victim(fd)) cut();
  return p;
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
  void *p = shim::next<void *(*)(void *, size_t, int, int, int, off64_t)>("mmap64")(address, length, protection,
                                                                                      flags, fd, offset);
  if (p != MAP_FAILED && at("map") && is_victim(fd)) cut();
  return p;
}

}  // extern "C"
