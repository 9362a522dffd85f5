// The real board for the debugger's tests: an m68k Linux-ABI program run
// by "qemu-m68k -g PORT", which waits for a debugger on PORT.  The test
// starts it on a free port, the constructor returns once qemu listens
// (seen in the kernel's socket table, so no connection is spent on
// probing), and the destructor ends the process it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tesk_testing {

// Compiles each (file name, source) pair for m68k with clang (a file's
// name says its language) and links them with the m68k test linker LINKER
// into DIR/NAME; the program's path, or "" with MESSAGE set.  FLAGS choose
// the debugging format and the language's options.
std::string link_m68k_program(const std::string &linker, const std::string &dir,
                              const std::string &name,
                              const std::vector<std::pair<std::string, std::string>> &sources,
                              std::string *message,
                              const std::vector<std::string> &flags = {"-g", "-gdwarf-2"});

// C source of the board programs' system call, with its number in d0 and
// its arguments in d1-d3 (1 exits, 4 writes): six lines that a program's
// source starts with.
inline const char *const m68k_sys3_source = R"(long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
)";

// A loopback port nobody listens on now (0 when none could be had).
int free_tcp_port();
// Whether a process listens on PORT (seen in the kernel's socket tables).
bool tcp_port_listening(int port);

class QemuBoard {
 public:
  // Starts PROGRAM under qemu-m68k; its output goes to files in DIR.
  QemuBoard(const std::string &program, const std::string &dir);
  ~QemuBoard();
  QemuBoard(const QemuBoard &) = delete;
  QemuBoard &operator=(const QemuBoard &) = delete;

  // Whether qemu listens for the debugger.
  bool ready() const { return ready_; }
  int port() const { return port_; }
  // qemu's process id, which its stub reports as the program's thread.
  pid_t pid() const { return pid_; }
  // The device name the debugger opens: ":PORT".
  std::string device() const;
  // Waits at most SECONDS for the program to end: its exit status, 128 +
  // the signal that ended it, or -1 while it still runs.
  int wait_exit(int seconds = 30);
  // What the program wrote on its standard output so far.
  std::string output() const;
  // Waits at most SECONDS until the program sleeps in pause() (qemu then
  // waits for a signal in the host's sigsuspend); whether it did.
  bool wait_paused(int seconds = 60) const;
  // Sends SIGNAL to qemu.  Its user-mode stub reads the debugger's
  // interrupt byte only once the program stops, so a test delivers the
  // interrupt that a board would make of the byte.
  void send_signal(int signal) const;

 private:
  bool start(const std::string &program);
  bool listening() const;

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
  int status_ = -1;
};

}  // namespace tesk_testing
