// Loaded into a tool under test with LD_PRELOAD, this sends the tool the
// signal $TESK_SIGNAL at a fixed point of making an output, so that what
// the signal leaves behind can be checked without any race:
//   TESK_SIGNAL_AT=create  just after the first file made exclusively
//                          (O_CREAT and O_EXCL) is there;
//   TESK_SIGNAL_AT=rename  just before the first rename of any kind, when
//                          a finished temporary waits to take its name.
// With TESK_SIGNAL_AGAIN=1 the same signal comes once more as the tool
// begins to clean up after it (its first unlink or rmdir since), as a
// second Ctrl-C or the signal timeout sends to the whole group would.
// A signal sent while the tool holds signals back arrives when it lets
// them in again.  The tool starts with the signal's default action, as
// from an interactive shell, whatever the test runner left it.
#include <fcntl.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interpose.h"

namespace {

int wanted_signal() {
  const char *text = std::getenv("TESK_SIGNAL");
  return text != nullptr ? std::atoi(text) : 0;
}

bool at(const char *point) {
  const char *where = std::getenv("TESK_SIGNAL_AT");
  return where != nullptr && std::strcmp(where, point) == 0;
}

bool sent = false;
// Read before any signal: a handler may not call getenv.
int again_signal = 0;
bool sent_again = false;

void send_once(const char *point) {
  if (sent || !at(point) || wanted_signal() <= 0) return;
  sent = true;
  raise(wanted_signal());
}

void send_again_at_clean_up() {
  if (!sent || again_signal == 0 || sent_again) return;
  sent_again = true;
  raise(again_signal);
}

__attribute__((constructor)) void default_action() {
  if (wanted_signal() > 0) signal(wanted_signal(), SIG_DFL);
  const char *again = std::getenv("TESK_SIGNAL_AGAIN");
  if (again != nullptr && std::strcmp(again, "1") == 0) again_signal = wanted_signal();
}

int after_open(int fd, int flags) {
  if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) send_once("create");
  return fd;
}

}  // namespace

extern "C" {

#define OPEN_THEN_SIGNAL(name, ...)                     \
  va_list args;                                         \
  va_start(args, flags);                                \
  const mode_t mode = shim::mode_argument(flags, args); \
  va_end(args);                                         \
  return after_open(shim::next<int (*)(__VA_ARGS__, ...)>(name)

int open(const char *path, int flags, ...) { OPEN_THEN_SIGNAL("open", const char *, int)(path, flags, mode), flags); }
int open64(const char *path, int flags, ...) {
  OPEN_THEN_SIGNAL("open64", const char *, int)(path, flags, mode), flags);
}
int openat(int dir, const char *path, int flags, ...) {
  OPEN_THEN_SIGNAL("openat", int, const char *, int)(dir, path, flags, mode), flags);
}

int rename(const char *from, const char *to) {
  send_once("rename");
  return shim::next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
  send_once("rename");
  return shim::next<int (*)(int, const char *, int, const char *)>("renameat")(from_dir, from, to_dir, to);
}

int unlink(const char *path) {
  send_again_at_clean_up();
  return shim::next<int (*)(const char *)>("unlink")(path);
}

int unlinkat(int dir, const char *path, int flags) {
  send_again_at_clean_up();
  return shim::next<int (*)(int, const char *, int)>("unlinkat")(dir, path, flags);
}

int rmdir(const char *path) {
  send_again_at_clean_up();
  return shim::next<int (*)(const char *)>("rmdir")(path);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
  send_once("rename");
  return shim::next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(from_dir, from, to_dir, to,
                                                                                          flags);
}

}  // extern "C"
