// Loaded into a tool under test with LD_PRELOAD, this plays someone who can
// write to the directory of an output: whenever a temporary file the tools
// make ("st" and six characters) is opened again by name after it was
// created, it is first replaced by a symbolic link to $TESK_SWAP_VICTIM.
// A tool that writes through the descriptor of its exclusive create never
// opens the name again, so the victim stays untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpose.h"

namespace {

bool temporary_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  const char *base = slash != nullptr ? slash + 1 : path;
  return std::strlen(base) == 8 && base[0] == 's' && base[1] == 't';
}

void swap_in_link(const char *path, bool exclusive) {
  const char *victim = std::getenv("TESK_SWAP_VICTIM");
  if (victim == nullptr || path == nullptr || exclusive || !temporary_name(path)) return;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (unlink(path) == 0 && symlink(victim, path) == 0) {
    const char *note = "reopen-swap: swapped a link in\n";
    if (write(2, note, std::strlen(note)) < 0) return;
  }
}

}  // namespace

extern "C" {

// The mode argument is there only with O_CREAT or O_TMPFILE; passing it on
// regardless is harmless.
#define FORWARD_OPEN(name, ...)                                                    \
  va_list args;                                                                    \
  va_start(args, flags);                                                           \
  const mode_t mode = shim::mode_argument(flags, args);                            \
  va_end(args);                                                                    \
  swap_in_link(path, (flags & O_EXCL) != 0);                                       \
  return shim::next<int (*)(__VA_ARGS__, ...)>(name)

int open(const char *path, int flags, ...) { FORWARD_OPEN("open", const char *, int)(path, flags, mode); }
int open64(const char *path, int flags, ...) { FORWARD_OPEN("open64", const char *, int)(path, flags, mode); }
int openat(int dir, const char *path, int flags, ...) {
  FORWARD_OPEN("openat", int, const char *, int)(dir, path, flags, mode);
}

FILE *fopen(const char *path, const char *mode) {
  swap_in_link(path, std::strchr(mode, 'x') != nullptr);
  return shim::next<FILE *(*)(const char *, const char *)>("fopen")(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
  swap_in_link(path, std::strchr(mode, 'x') != nullptr);
  return shim::next<FILE *(*)(const char *, const char *)>("fopen64")(path, mode);
}

}  // extern "C"
