// Running a built program with its input, environment and folder, collecting
// both outputs and the status, and the tests' scratch folders and text diffs.
#include "testing/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef TESK_BIN_DIR
// Used when the build does not define the directory. It is relative, so it depends on the current
// directory.
#define TESK_BIN_DIR "build/bin"
#endif

extern char **environ;

namespace tesk_testing {
namespace {

// Splits S at newlines for same_text. A last line without its newline is marked, so "a\n" gives
// "a" but "a" gives "a<no newline>", and the two still differ in the diff.
std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : s) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur + "<no newline>");
  return lines;
}

// Applies the options in a fixed order: the inherited variables, then the removals, then the
// additions. A name in both unset and env therefore ends up set.
std::vector<std::string> build_env(const RunOptions &opts) {
  std::vector<std::string> env;
  if (!opts.clear_env)
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
  auto drop = [&](const std::string &name) {
    std::erase_if(env, [&](const std::string &v) {
      // The '=' must follow the name directly, so dropping PATH leaves a variable such as
      // PATH_INFO alone.
      return v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=';
    });
  };
  for (auto &name : opts.unset) drop(name);
  for (auto &[name, value] : opts.env) {
    // Dropping the old entry first keeps one entry for each name; if env lists a name twice, the
    // later value stays.
    drop(name);
    env.push_back(name + "=" + value);
  }
  return env;
}

}  // namespace

std::pair<std::string, std::string> allocation_bound(unsigned megabytes) {
  std::string options;
  // The test's own options go first and the bound last, so the bound wins over an earlier one:
  // "detect_leaks=0" with 64 gives "detect_leaks=0:max_allocation_size_mb=64".
  if (const char *own = std::getenv("ASAN_OPTIONS"); own != nullptr && *own != '\0') options = std::string(own) + ":";
  return {"ASAN_OPTIONS", options + "max_allocation_size_mb=" + std::to_string(megabytes)};
}

std::string own_fault_in(const std::string &text) {
  // The relocation warnings "internal error: out of range error" and the
  // like are about the input: only these forms are the programs' own.
  static const char *const reports[] = {"Sanitizer", "runtime error:", "assertion fail", "report this bug",
                                        "Internal error", "internal error ", "internal error,",
                                        "internal error: aborting", "A problem internal to BRIX"};
  // The result is the first match in the order of the list, not of the text, and case matters.
  for (const char *r : reports)
    if (text.find(r) != std::string::npos) return r;
  return "";
}

std::string bin(const std::string &name) { return std::string(TESK_BIN_DIR) + "/" + name; }

Child spawn(const std::string &program, const std::vector<std::string> &args,
            const RunOptions &opts, std::string *error) {
  Child c;
  std::string path = program.find('/') == std::string::npos ? bin(program) : program;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the program from inheriting the original pipe ends. Holding the write end
  // of its own input, it would never see that input end. The copies dup2 makes do not carry the
  // flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    if (error != nullptr) *error = std::string("pipe: ") + std::strerror(errno);
    return c;
  }
  std::vector<std::string> env = build_env(opts);
  // These arrays only point into program, args and env, so those strings must stay unchanged until
  // the child has called execve.
  std::vector<char *> argv, envp;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  c.pid = fork();
  if (c.pid < 0) {
    if (error != nullptr) *error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    return c;
  }
  if (c.pid == 0) {
    if (opts.own_process_group) setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The directory is changed before stdin_file is opened, which is why a relative name there is
    // resolved in cwd.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (!opts.stdin_file.empty()) {
      const int fd = open(opts.stdin_file.c_str(), O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
      close(fd);
    }
    execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve failed. Descriptor 2 is already the error pipe, so the message
    // arrives in the caller's err, with status 127.
    dprintf(2, "exec %s: %s\n", path.c_str(), std::strerror(errno));
    _exit(127);
  }
  // Here as well, so that the group is there as soon as spawn returns.
  if (opts.own_process_group) setpgid(c.pid, c.pid);
  // The parent must give up the child's ends: while it held a write end open, reading the outputs
  // would never reach their end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  c.in = in[1];
  c.out = out[0];
  c.err = err[0];
  return c;
}

RunResult run(const std::string &program, const std::vector<std::string> &args,
              const RunOptions &opts) {
  RunResult r;
  // If the start fails, the reason is left in err and status stays -1.
  Child c = spawn(program, args, opts, &r.err);
  if (c.pid < 0) return r;
  pid_t pid = c.pid;
  // Feed standard input and drain both outputs together so no pipe fills up.
  size_t fed = 0;
  int in_fd = c.in;
  if (opts.stdin_text.empty()) {
    // With no text to send, closing the pipe at once gives the program an immediate end of input.
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a long text could wait on a full pipe while the program itself waits for
    // its output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
  int *outputs[2] = {&c.out, &c.err};
  std::string *sinks[2] = {&r.out, &r.err};
  while (c.out >= 0 || c.err >= 0) {
    pollfd fds[3];
    // Tells what each poll slot stands for: 0 is standard output, 1 standard error, 2 standard
    // input.
    int which[3];
    int n = 0;
    for (int i = 0; i < 2; ++i)
      if (*outputs[i] >= 0) { which[n] = i; fds[n++] = {*outputs[i], POLLIN, 0}; }
    if (in_fd >= 0) { which[n] = 2; fds[n++] = {in_fd, POLLOUT, 0}; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timed_out = true;
      // The killed program is still reaped below, so a timeout normally shows signal 9 and status
      // -1 beside timed_out.
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left)) < 0) {
      // The time left is worked out again on the next round, so interruptions do not extend the
      // deadline.
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      if (!fds[k].revents) continue;
      if (which[k] < 2) {
        char buf[65536];
        ssize_t got = read(fds[k].fd, buf, sizeof buf);
        if (got > 0) {
          sinks[which[k]]->append(buf, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          // End of file or a real error retires this output; at -1 it is left out of the next
          // poll, and the loop ends once both are.
          close(fds[k].fd);
          *outputs[which[k]] = -1;
        }
      } else {
        ssize_t put = write(in_fd, opts.stdin_text.data() + fed, opts.stdin_text.size() - fed);
        if (put > 0) fed += static_cast<size_t>(put);
        // A full pipe (EAGAIN) is tried again later. Other errors, such as EPIPE from a program
        // that stopped reading, end the feeding while its outputs are still drained.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || fed >= opts.stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (c.out >= 0) close(c.out);
  if (c.err >= 0) close(c.err);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) {
    r.status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    r.signal = WTERMSIG(st);
  }
  return r;
}

// A file that cannot be opened gives the same empty text as an empty one.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

::testing::AssertionResult same_text(const std::string &expected, const std::string &actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  auto e = split_lines(expected), a = split_lines(actual);
  std::ostringstream msg;
  size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  msg << "texts differ from line " << i + 1 << ":\n";
  size_t from = i >= 2 ? i - 2 : 0;
  for (size_t k = from; k < i; ++k) msg << "  " << e[k] << "\n";
  for (size_t k = i; k < e.size() && k < i + 6; ++k) msg << "- " << e[k] << "\n";
  for (size_t k = i; k < a.size() && k < i + 6; ++k) msg << "+ " << a[k] << "\n";
  if (e.size() != a.size()) msg << "(expected " << e.size() << " lines, got " << a.size() << ")\n";
  return ::testing::AssertionFailure() << msg.str();
}

}  // namespace tesk_testing
