// The list of temporaries to remove, and the exit, signal and sanitizer hooks
// that remove them when the program ends before keeping them.
#include "libtesk/temp-cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define TESK_HAS_SANITIZER 1
#endif
#endif
#if !defined(TESK_HAS_SANITIZER) && defined(__SANITIZE_ADDRESS__)
#define TESK_HAS_SANITIZER 1
#endif
#ifdef TESK_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

// A doubly linked list, newest first.  A signal handler walks it from the
// head along `next` only, so every change is one store to a `next` link
// that a walk either sees or does not; a node is freed only after it can
// no longer be reached.
struct temp_cleanup_entry {
  char *path;
  bool directory;
  std::atomic<temp_cleanup_entry *> next;
  temp_cleanup_entry *prev;
};

namespace {

std::atomic<temp_cleanup_entry *> head{nullptr};

// Termination signals end the program after the clean-up; faults are given
// back to whoever handled them before (a sanitizer's report) or to the
// default action.
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int count = sizeof caught / sizeof caught[0];
struct sigaction previous[count];

// The signals someone sends to end the program (a second Ctrl-C, timeout's
// signal to the child and then to its group): one that comes while the
// temporaries are being removed waits until they are gone.
sigset_t ending_signals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
    ::sigaddset(&set, sig);
  return set;
}

void remove_all() {
  for (temp_cleanup_entry *e = head.load(); e != nullptr; e = e->next.load()) {
    if (e->directory)
      ::rmdir(e->path);
    else
      ::unlink(e->path);
  }
}

// Runs with the ending signals blocked; one sent again now, or raised
// below, arrives with the restored disposition once the handler returns.
void on_signal(int sig, siginfo_t *info, void *) {
  remove_all();
  for (int i = 0; i < count; i++) {
    if (caught[i] != sig)
      continue;
    // The previous disposition comes back: a fault then happens again on
    // return and reaches it; a signal sent by someone is sent again.
    ::sigaction(sig, &previous[i], nullptr);
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    if (!fault || info == nullptr || info->si_code <= 0)
      ::raise(sig);
    return;
  }
}

void install() {
  const sigset_t ending = ending_signals();
  for (int i = 0; i < count; i++) {
    struct sigaction old {};
    if (::sigaction(caught[i], nullptr, &old) != 0)
      continue;
    // A signal the program was started with ignored stays ignored.
    if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN)
      continue;
    previous[i] = old;
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_mask = ending;
    // A fault is taken only once: a second one inside the handler goes to
    // the default action.  An ending signal keeps the handler until the
    // temporaries are gone: sent again before the handler's mask holds it
    // back (or to another thread), it waits or runs the handler again
    // rather than ending the program with them still there.
    sa.sa_flags = SA_SIGINFO;
    if (::sigismember(&ending, caught[i]) == 0)
      sa.sa_flags |= SA_RESETHAND | SA_NODEFER;
    ::sigaction(caught[i], &sa, nullptr);
  }
  std::atexit(temp_cleanup_now);
#ifdef TESK_HAS_SANITIZER
  __sanitizer_set_death_callback(remove_all);
#endif
}

}  // namespace

temp_cleanup_entry *temp_cleanup_add(const char *path, bool directory) {
  static const bool installed = (install(), true);
  (void)installed;
  auto *e = static_cast<temp_cleanup_entry *>(std::malloc(sizeof(temp_cleanup_entry)));
  char *copy = ::strdup(path);
  if (e == nullptr || copy == nullptr) {
    std::free(e);
    std::free(copy);
    return nullptr;
  }
  e->path = copy;
  e->directory = directory;
  e->prev = nullptr;
  temp_cleanup_entry *first = head.load();
  e->next.store(first);
  if (first != nullptr)
    first->prev = e;
  head.store(e);
  return e;
}

void temp_cleanup_release(temp_cleanup_entry *e) {
  if (e == nullptr)
    return;
  temp_cleanup_entry *after = e->next.load();
  if (e->prev != nullptr)
    e->prev->next.store(after);
  else
    head.store(after);
  if (after != nullptr)
    after->prev = e->prev;
  std::free(e->path);
  std::free(e);
}

void temp_cleanup_now() {
  const sigset_t ending = ending_signals();
  sigset_t saved;
  ::sigprocmask(SIG_BLOCK, &ending, &saved);
  remove_all();
  while (temp_cleanup_entry *e = head.load())
    temp_cleanup_release(e);
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void temp_cleanup_in_handler() { remove_all(); }

temp_cleanup_hold::temp_cleanup_hold() {
  sigset_t held;
  ::sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    ::sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &saved_);
}

temp_cleanup_hold::~temp_cleanup_hold() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
