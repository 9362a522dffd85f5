// Starting qemu-m68k on a free port for a test, waiting until it listens, and
// ending it.
#include "testing/qemu-board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "testing/run.h"

namespace tesk_testing {

namespace {

// Binds a loopback socket with port 0, which makes the kernel pick an unused port, and reads the
// choice back with getsockname. The socket is closed before returning, so the port is free for
// qemu but not reserved for it. A failed call gives 0, which start takes as a failed attempt.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Whether a socket table of /proc/net lists PORT in the listening state.
bool table_lists_listener(const char *table, int port) {
  std::ifstream in(table);
  std::string line;
  // The first line holds the column titles.
  std::getline(in, line);
  char wanted[8];
  // The table writes ports as four uppercase hex digits, so port 1234 is looked for as ":04D2".
  std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening TCP socket. Comparing just the last five characters leaves the
    // address out, so the same test serves the short IPv4 and the long IPv6 addresses.
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0)
      return true;
  }
  return false;
}

}  // namespace

int free_tcp_port() { return free_port(); }

bool tcp_port_listening(int port) {
  // A socket on the IPv6 wildcard address can accept IPv4 connections too, yet it is listed in
  // tcp6 alone.
  return table_lists_listener("/proc/net/tcp", port) ||
         table_lists_listener("/proc/net/tcp6", port);
}

std::string link_m68k_program(const std::string &linker, const std::string &dir,
                              const std::string &name,
                              const std::vector<std::pair<std::string, std::string>> &sources,
                              std::string *message, const std::vector<std::string> &flags) {
  std::vector<std::string> args = {"-o", dir + "/" + name};
  for (const auto &[file, text] : sources) {
    std::string in = dir + "/" + file, out = in + ".o";
    // The temporary stream is closed at the end of this statement, so the source is complete on
    // disk before clang reads it.
    std::ofstream(in) << text;
    std::vector<std::string> compile = {"clang", "--target=m68k-linux", "-O0", "-ffreestanding",
                                        "-fno-builtin", "-fno-pic", "-fno-asynchronous-unwind-tables"};
    // The caller's flags follow the fixed ones, so where clang lets the last option win, as with
    // -O, the caller's does.
    compile.insert(compile.end(), flags.begin(), flags.end());
    compile.insert(compile.end(), {"-c", "-o", out, in});
    // Going through env finds clang on the PATH; run would look for a bare name in the built
    // programs' directory.
    RunResult r = run("/usr/bin/env", compile);
    if (r.status != 0) {
      *message = r.err;
      return "";
    }
    args.push_back(out);
  }
  RunResult l = run(linker, args);
  if (l.status != 0) {
    *message = l.err;
    return "";
  }
  return dir + "/" + name;
}

QemuBoard::QemuBoard(const std::string &program, const std::string &dir) : dir_(dir) {
  // Another process may take the free port first; a new one is tried then.
  for (int attempt = 0; attempt < 5 && !ready_; attempt++)
    ready_ = start(program);
}

bool QemuBoard::start(const std::string &program) {
  port_ = free_port();
  if (port_ == 0)
    return false;
  std::string port_text = std::to_string(port_);
  std::string out = dir_ + "/qemu.out", err = dir_ + "/qemu.err";
  pid_ = ::fork();
  if (pid_ < 0)
    return false;
  if (pid_ == 0) {
    // O_TRUNC starts both files empty on each attempt, so output never mixes with that of an
    // earlier one.
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0)
      ::_exit(126);
    ::dup2(n, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execlp("qemu-m68k", "qemu-m68k", "-g", port_text.c_str(), program.c_str(),
             static_cast<char *>(nullptr));
    ::_exit(127);
  }
  // Wait for qemu to listen, or to end because it could not.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (listening())
      return true;
    int status;
    // A child that failed to open its files (126), to exec (127) or to get the port is reaped
    // here. Its process id may then be reused, so pid_ is cleared and nothing signals it later.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool QemuBoard::listening() const {
  return tcp_port_listening(port_);
}

QemuBoard::~QemuBoard() {
  // A status_ of 0 or more means wait_exit has already reaped the process, whose id may by now
  // belong to another one.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

std::string QemuBoard::device() const { return ":" + std::to_string(port_); }

int QemuBoard::wait_exit(int seconds) {
  // A process can be reaped just once, so later calls return the remembered status; a board that
  // never started gives -1.
  if (status_ >= 0 || pid_ <= 0)
    return status_;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // A program that exits with 10 gives 10; one ended by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string QemuBoard::output() const { return read_file(dir_ + "/qemu.out"); }

bool QemuBoard::wait_paused(int seconds) const {
  if (pid_ <= 0)
    return false;
  // The first field of the kernel's record is the system call the
  // process's main thread is in.
  std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  // The space makes the whole field match, not a longer number that starts with the same digits.
  std::string wanted = std::to_string(SYS_rt_sigsuspend) + " ";
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    // The record is read anew on each round, and rfind from position 0 matches only at its start.
    // An unreadable record reads as empty text and counts as not paused.
    if (read_file(path).rfind(wanted, 0) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void QemuBoard::send_signal(int signal) const {
  if (pid_ > 0 && status_ < 0)
    ::kill(pid_, signal);
}

}  // namespace tesk_testing
