// The other end of a monitor line for the monitor tests: one connection on
// the loopback host, served on a thread of its own by a function given the
// connection and a descriptor that becomes readable when the peer closes.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/loopback.h"

namespace monitor_test {

class LoopbackPeer {
 public:
  // Declare it after every member SERVE uses: it starts serving at once and
  // is the first to go.
  explicit LoopbackPeer(std::function<void(int fd, int wake_fd)> serve) {
    if (::pipe(wake_) != 0)
      throw std::runtime_error("loopback peer: pipe failed");
    listen_ = tesk_testing::loopback_listen("loopback peer", &port_);
    thread_ = std::thread([this, serve] {
      int fd = tesk_testing::loopback_accept(listen_, wake_[0]);
      if (fd < 0)
        return;
      serve(fd, wake_[0]);
      ::close(fd);
    });
  }
  ~LoopbackPeer() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  LoopbackPeer(const LoopbackPeer &) = delete;
  LoopbackPeer &operator=(const LoopbackPeer &) = delete;

  std::string device() const { return ":" + std::to_string(port_); }

  static void say(int fd, const std::string &text) {
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
      if (n <= 0)
        return;
      sent += std::size_t(n);
    }
  }
  // Up to SIZE bytes from FD into BUFFER: their count, or 0 when the line
  // closed or the peer is closing.
  static std::size_t hear(int fd, int wake_fd, char *buffer, std::size_t size) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || p[1].revents != 0)
      return 0;
    ssize_t n = ::read(fd, buffer, size);
    return n > 0 ? std::size_t(n) : 0;
  }

 private:
  int listen_ = -1, port_ = 0, wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace monitor_test
