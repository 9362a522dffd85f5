// A stand-in for the passes the compiler driver runs (preprocessor, compiler
// proper, assembler, link-time collector, linker).  Installed under each
// pass's name, it records how it was started and writes an output that names
// the pass and its inputs, so a test can follow a file through the chain.
//
// Environment:
//   FAKE_PASS_LOG          append one record per run to this file
//   FAKE_PASS_ACT_<name>   what the pass called <name> does, a comma list of
//                          steps run in order: "write" (write the output),
//                          "emit:PATH" (write PATH's contents as the output,
//                          for a real pass after this one to read),
//                          "exit:N", "segv", "abort", "sleep:N" (seconds),
//                          "interrupt-parent" (send SIGINT to the driver and
//                          wait until it is gone).  Unset: "write,exit:0".
//
// Record format (every text is length-prefixed, so blanks, quotes and
// newlines survive):
//   run <len>:<name>\n  arg <len>:<text>\n ...  cwd <len>:<text>\n
//   env <NAME> <len>:<text>\n  or  env <NAME> -\n  (unset)
//   stdin pipe:<inode>|other\n  stdout pipe:<inode>|other\n
//   file <len>:<path> <octal mode>\n  for each argument naming a regular file
//   fd <n> <len>:<target>\n  for each open descriptor above 2
//   end\n
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string counted(const std::string &s) { return std::to_string(s.size()) + ":" + s; }

bool is_pipe(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// "pipe:<inode>" or "other", so a test can tell which pipe a stage holds.
std::string describe(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) return "pipe:" + std::to_string(st.st_ino);
  return "other";
}

bool regular_file(const std::string &path, mode_t *mode = nullptr) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (mode) *mode = st.st_mode & 07777;
  return true;
}

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

std::string read_file(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string s = read_all(fd);
  close(fd);
  return s;
}

void write_all(int fd, const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string base_name(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Descriptors above 2 and what they refer to, read before the log is opened.
std::vector<std::pair<int, std::string>> open_descriptors() {
  std::vector<std::pair<int, std::string>> fds;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return fds;
  int own = dirfd(d);
  while (dirent *e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd <= 2 || fd == own) continue;
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    fds.emplace_back(fd, n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
  }
  closedir(d);
  return fds;
}

// Options of the passes that take the next word as their argument.
bool takes_argument(const std::string &a) {
  static const char *const with_arg[] = {"-o",        "-dumpbase", "-iprefix", "-isystem",
                                         "-include",  "-imacros",  "-idirafter", "-MF",
                                         "-MT",       "-MQ",       "-MD",      "-MMD",
                                         "-iwithprefix", "-iwithprefixbefore", "-aux-info"};
  for (const char *w : with_arg)
    if (a == w) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  std::string name = base_name(argv[0]);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto fds = open_descriptors();

  // What the pass reads and writes.  A preprocessor takes its output as a
  // second plain word when no -o is given.
  bool preprocessor = name == "prexa0" || name == "tradprexa0";
  bool object_writer = name == "as" || name == "kelm" || name == "garnel2";
  std::string output;
  bool have_output = false;
  std::vector<std::string> plain;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
      have_output = true;
    } else if (takes_argument(a)) {
      ++i;
    } else if (a == "-" || a.empty() || a[0] != '-') {
      plain.push_back(a);
    }
  }
  if (!have_output && preprocessor && plain.size() >= 2) {
    output = plain[1];
    plain.resize(1);
    have_output = true;
  }
  if (!have_output && object_writer) {
    output = "a.out";
    have_output = true;
  }
  if (output == "-") have_output = false;

  std::string record = "run " + counted(name) + "\n";
  for (auto &a : args) record += "arg " + counted(a) + "\n";
  char cwd[4096];
  record += "cwd " + counted(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (const char *var : {"COLLECT_DRUX", "COLLECT_DRUX_OPTIONS", "COMPILER_PATH", "LIBRARY_PATH",
                          "DRUX_EXEC_PREFIX", "PATH"}) {
    const char *v = std::getenv(var);
    record += std::string("env ") + var + " " + (v ? counted(v) : "-") + "\n";
  }
  record += "stdin " + describe(0) + "\n";
  record += "stdout " + describe(1) + "\n";
  std::set<std::string> seen;
  for (auto &a : args) {
    mode_t mode;
    if (seen.insert(a).second && regular_file(a, &mode)) {
      char m[16];
      std::snprintf(m, sizeof m, "%04o", static_cast<unsigned>(mode));
      record += "file " + counted(a) + " " + m + "\n";
    }
  }
  for (auto &[fd, target] : fds) record += "fd " + std::to_string(fd) + " " + counted(target) + "\n";
  record += "end\n";
  if (const char *log = std::getenv("FAKE_PASS_LOG")) {
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, record);
      close(fd);
    }
  }

  for (auto &a : args)
    if (a == "--help" || a == "--target-help") {
      std::printf("%s: fake pass, %s\n", name.c_str(), a.c_str() + 2);
      return 0;
    }

  auto put_output = [&](const std::string &content) {
    if (!have_output) {
      write_all(1, content);
      return;
    }
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", name.c_str(), output.c_str(),
                   std::strerror(errno));
      std::exit(1);
    }
    write_all(fd, content);
    close(fd);
  };

  // The output names the pass and the contents of its inputs in order.
  auto write_output = [&] {
    std::string inner;
    std::set<std::string> used;
    bool from_stdin = false;
    for (auto &p : plain) {
      if (p == "-") {
        from_stdin = true;
        continue;
      }
      if (p == output || !used.insert(p).second || !regular_file(p)) continue;
      std::string text = read_file(p);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      inner += (inner.empty() ? "" : ",") + text;
    }
    if (from_stdin || (used.empty() && is_pipe(0))) {
      std::string text = read_all(0);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      inner += (inner.empty() ? "" : ",") + text;
    }
    put_output(name + "(" + inner + ")\n");
  };

  std::string plan = "write,exit:0";
  if (const char *act = std::getenv(("FAKE_PASS_ACT_" + name).c_str())) plan = act;
  size_t pos = 0;
  while (pos <= plan.size()) {
    size_t comma = plan.find(',', pos);
    if (comma == std::string::npos) comma = plan.size();
    std::string step = plan.substr(pos, comma - pos);
    pos = comma + 1;
    if (step == "write") {
      write_output();
    } else if (step.rfind("emit:", 0) == 0) {
      put_output(read_file(step.substr(5)));
    } else if (step.rfind("exit:", 0) == 0) {
      return std::atoi(step.c_str() + 5);
    } else if (step == "segv") {
      signal(SIGSEGV, SIG_DFL);
      raise(SIGSEGV);
    } else if (step == "abort") {
      signal(SIGABRT, SIG_DFL);
      raise(SIGABRT);
    } else if (step.rfind("sleep:", 0) == 0) {
      sleep(static_cast<unsigned>(std::atoi(step.c_str() + 6)));
    } else if (step == "interrupt-parent") {
      pid_t parent = getppid();
      kill(parent, SIGINT);
      // Stay until the driver has gone, so it is interrupted while waiting.
      for (int i = 0; i < 2000 && getppid() == parent; ++i) usleep(10000);
    }
  }
  return 0;
}
