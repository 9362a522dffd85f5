// The assembler's output files (object, listing, dependency file) are each
// written to a temporary made exclusively beside the name and renamed over
// it only when the run succeeds: a failed, interrupted or crashed run leaves
// whatever the name held before, and no link at the name is written through.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libtesk/tempfile.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define ZASK_SANITIZED 1
#endif
#endif

namespace zask {

namespace {

// Fixed storage, so that a signal handler can walk it.
struct pending_output {
  volatile sig_atomic_t active;
  bool in_place;  // a character device, written where it is and never removed
  char temp[4096];
};
constexpr int max_outputs = 4;
pending_output outputs[max_outputs];
std::string output_names[max_outputs];

const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_actions[sizeof caught_signals / sizeof caught_signals[0]];

void remove_temporaries() {
  for (pending_output &o : outputs) {
    if (!o.active) continue;
    o.active = 0;
    if (!o.in_place) ::unlink(o.temp);
  }
}

void on_signal(int sig) {
  remove_temporaries();
  for (std::size_t i = 0; i < sizeof caught_signals / sizeof caught_signals[0]; ++i)
    if (caught_signals[i] == sig) ::sigaction(sig, &previous_actions[i], nullptr);
  // A fault comes back when the instruction runs again, now to the handler
  // that was there before; any other signal is sent again.
  if (sig != SIGSEGV && sig != SIGBUS && sig != SIGFPE && sig != SIGILL) ::raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(remove_temporaries);
#ifdef ZASK_SANITIZED
  __sanitizer_set_death_callback(remove_temporaries);
#endif
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (std::size_t i = 0; i < sizeof caught_signals / sizeof caught_signals[0]; ++i) {
    ::sigaction(caught_signals[i], nullptr, &previous_actions[i]);
    // A signal the caller ignores stays ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(caught_signals[i], &sa, nullptr);
  }
}

int free_slot() {
  for (int i = 0; i < max_outputs; ++i)
    if (!outputs[i].active) return i;
  return -1;
}

}  // namespace

int safe_output_open(const char *name, int *slot) {
  install_handlers();
  int n = free_slot();
  if (n < 0) {
    errno = EMFILE;
    return -1;
  }
  pending_output &o = outputs[n];
  struct stat st;
  // What a link leads to decides how it is written: a device through it
  // (/dev/stdout), anything else by putting a new file in the link's place.
  if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (!S_ISCHR(st.st_mode)) return -2;
    int fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    o.in_place = true;
    o.temp[0] = 0;
    output_names[n] = name;
    o.active = 1;
    *slot = n;
    return fd;
  }
  std::string dir = ".";
  if (const char *slash = std::strrchr(name, '/')) dir.assign(name, static_cast<std::size_t>(slash - name + (slash == name)));
  std::string templ = dir + "/.zaskXXXXXX";
  if (templ.size() >= sizeof o.temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(o.temp, templ.c_str(), templ.size() + 1);
  o.in_place = false;
  // Marked before the file exists, so that a signal in between finds it.
  o.active = 1;
  int fd = mkstemp_with_suffix(o.temp, 0);
  if (fd < 0) {
    int saved = errno;
    o.active = 0;
    errno = saved != 0 ? saved : EACCES;
    return -1;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  output_names[n] = name;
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
  if (o.in_place) {
    o.active = 0;
    return true;
  }
  // The rename replaces the name in one step; on failure the old file stays.
  if (std::rename(o.temp, output_names[slot].c_str()) != 0) {
    int saved = errno;
    safe_output_discard(slot);
    errno = saved;
    return false;
  }
  o.active = 0;
  return true;
}

void safe_output_discard(int slot) {
  pending_output &o = outputs[slot];
  if (!o.active) return;
  o.active = 0;
  if (!o.in_place) ::unlink(o.temp);
}

void safe_output_discard_all() { remove_temporaries(); }

}  // namespace zask
