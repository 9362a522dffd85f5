// Starting programs as pipeline stages, waiting for them, and the path of the
// running program.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

// Starts each stage of a pipeline with posix_spawn and keeps one pipe end between calls, so stages
// must be spawned in order, first to last. A spawn takes the previous stage's read end as its
// input and leaves its own for the next. The handle it returns is the child's pid, which
// process_wait then reaps, packing the result into one status word.
extern char **environ;

namespace platform {

ProcessPipeline::~ProcessPipeline() {
  if (link_ >= 0) ::close(link_);
}

namespace {

bool executable_file(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_in_path(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  const char *path = std::getenv("PATH");
  if (!path) return "";
  std::string list = path;
  // With PATH "::/bin:" the empty elements at 0, 1 and 7 fail end > start, and only "/bin" is
  // tried, as "/bin/" plus the name.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) {
      std::string candidate = list.substr(start, end - start);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

long ProcessPipeline::spawn(const char *program, char *const *argv, unsigned flags) {
  failure_ = SpawnFailure::none;
  errno_ = 0;
  // A read end left by a pipeline that never reached its last stage must not become this one's
  // input.
  if ((flags & spawn_first) && link_ >= 0) {
    ::close(link_);
    link_ = -1;
  }
  int input = link_;
  int output = -1;
  int next_link = -1;
  if (!(flags & spawn_last)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      failure_ = SpawnFailure::pipe;
      errno_ = errno;
      return -1;
    }
    next_link = fds[0];
    output = fds[1];
  }

  std::string path = program;
  if (flags & spawn_search) path = find_in_path(program);

  pid_t pid = -1;
  // Stands when the search finds nothing: no child is started, yet the pipe ends are still closed
  // below and the failure is reported as exec.
  int rc = ENOENT;
  if (!path.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 onto 0 and 1 clears close-on-exec there only; every other pipe
    // end this driver holds closes when the child starts.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    // The driver may hold signals blocked for a moment; a pass starts with
    // none blocked and the default actions for those it catches.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }

  // The child has its own copies by now. Were the write end kept open here, the next stage would
  // never see the end of its input.
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
  link_ = next_link;
  if (rc != 0) {
    if (link_ >= 0) {
      ::close(link_);
      link_ = -1;
    }
    failure_ = SpawnFailure::exec;
    errno_ = rc;
    return -1;
  }
  return static_cast<long>(pid);
}

long process_wait(long handle, int *status) {
  int st = 0;
  pid_t got;
  do {
    got = ::waitpid(static_cast<pid_t>(handle), &st, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  // Exit status 3 becomes 3 << 8, or 768; signal 11 with a core dump becomes 0x8b.
  if (WIFEXITED(st)) {
    *status = (WEXITSTATUS(st) & 0xff) << 8;
  } else if (WIFSIGNALED(st)) {
    *status = (WTERMSIG(st) & 0x7f) | (WCOREDUMP(st) ? 0x80 : 0);
  } else {
    *status = 0x7f;
  }
  return handle;
}

std::string running_program_path() {
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return "";
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer may hold a cut path and is doubled for another try.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace platform
