// The two temporary-file lists and the signal handler that empties them.
// The handler may run at any moment, so every change to a list is made with
// SIGINT and SIGTERM blocked, and the handler itself only reads the lists
// and calls stat, unlink and raise.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "drux/driver.h"
#include "libtesk/xmalloc.h"

namespace drux {
namespace {

struct temp_file {
  char *name;
  temp_file *next;
  // What was at the name when it was recorded, if anything: a file a
  // failed pass left as it found it is not the pass's to remove (it may
  // be one the pass read, and refused to write over).
  bool existed;
  struct stat before;
};

temp_file *always_delete_queue = nullptr;
temp_file *failure_delete_queue = nullptr;

class signal_block {
 public:
  signal_block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signal_block(const signal_block &) = delete;
  signal_block &operator=(const signal_block &) = delete;

 private:
  sigset_t old_;
};

void add_to(temp_file *&queue, const char *name) {
  for (temp_file *t = queue; t; t = t->next)
    if (std::strcmp(t->name, name) == 0) return;
  auto *t = static_cast<temp_file *>(libtesk::xmalloc(sizeof(temp_file)));
  t->name = libtesk::xstrcopy(name);
  t->existed = ::stat(name, &t->before) == 0;
  t->next = queue;
  queue = t;
}

void free_list(temp_file *&queue) {
  while (temp_file *t = queue) {
    queue = t->next;
    std::free(t->name);
    std::free(t);
  }
}

// Safe inside the signal handler.
bool delete_if_regular_quietly(const char *name) {
  struct stat st;
  if (::stat(name, &st) < 0 || !S_ISREG(st.st_mode)) return true;
  return ::unlink(name) == 0;
}

bool unchanged_since_recorded(const temp_file *t) {
  struct stat now;
  return t->existed && ::stat(t->name, &now) == 0 && now.st_dev == t->before.st_dev &&
         now.st_ino == t->before.st_ino && now.st_size == t->before.st_size &&
         now.st_mtim.tv_sec == t->before.st_mtim.tv_sec && now.st_mtim.tv_nsec == t->before.st_mtim.tv_nsec;
}

}  // namespace

void (*temp_delete_failed)(const char *name) = nullptr;

void temp_record_file(const char *name, bool always_delete, bool delete_on_failure) {
  signal_block block;
  if (always_delete) add_to(always_delete_queue, name);
  if (delete_on_failure) add_to(failure_delete_queue, name);
}

bool temp_delete_if_regular(const char *name) {
  if (delete_if_regular_quietly(name)) return true;
  if (temp_delete_failed) temp_delete_failed(name);
  return false;
}

void temp_delete_all() {
  signal_block block;
  for (temp_file *t = always_delete_queue; t; t = t->next) temp_delete_if_regular(t->name);
  free_list(always_delete_queue);
}

void temp_delete_failure_files() {
  signal_block block;
  for (temp_file *t = failure_delete_queue; t; t = t->next)
    if (!unchanged_since_recorded(t)) temp_delete_if_regular(t->name);
}

void temp_clear_failure_queue() {
  signal_block block;
  free_list(failure_delete_queue);
}

void driver_on_signal(int signo) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signo, &dfl, nullptr);
  for (temp_file *t = failure_delete_queue; t; t = t->next)
    if (!unchanged_since_recorded(t)) delete_if_regular_quietly(t->name);
  for (temp_file *t = always_delete_queue; t; t = t->next) delete_if_regular_quietly(t->name);
  // Blocked while the handler runs; delivered with the default action on return.
  raise(signo);
}

void install_signal_handlers() {
  for (int signo : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    sigaction(signo, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = driver_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(signo, &sa, nullptr);
  }
}

}  // namespace drux
