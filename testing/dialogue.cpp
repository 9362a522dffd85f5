// The dialogue with a program on pipes: lines written, and waits with a
// generous bound for the text the program prints in answer.
#include "testing/dialogue.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "testing/run.h"

namespace tesk_testing {

// Takes over the child's pid and its three pipe ends; the destructor closes whichever are still
// open.
Dialogue::Dialogue(const std::string &program, const std::vector<std::string> &args) {
  // argv[0] is the path, as the transcripts' messages expect.
  Child c = spawn(program.find('/') == std::string::npos ? bin(program) : program, args);
  pid_ = c.pid;
  in_ = c.in;
  out_fd_ = c.out;
  err_fd_ = c.err;
}

// Closing the input first lets a program that reads to end of file finish by itself. One that has
// not ended within 10 seconds is killed, then waited for so that no zombie stays.
Dialogue::~Dialogue() {
  close_input();
  if (pid_ > 0 && status_ < 0 && wait_exit(10) < 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0)
    ::close(out_fd_);
  if (err_fd_ >= 0)
    ::close(err_fd_);
}

void Dialogue::signal(int signal_number) {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so
  // nothing is sent.
  if (pid_ > 0 && status_ < 0)
    ::kill(pid_, signal_number);
}

void Dialogue::send(const std::string &text) {
  std::size_t done = 0;
  // A pipe may take only part of the text, so the rest is written from done onward; an error drops
  // the remainder silently.
  while (in_ >= 0 && done < text.size()) {
    ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    if (n <= 0)
      return;
    done += std::size_t(n);
  }
}

bool Dialogue::read_some(int milliseconds) {
  // An output already closed is -1 here, which poll skips, leaving its revents 0.
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0)
    return false;
  // True means only that an output is still open, so a timeout counts as true and callers keep
  // their own time limit.
  if (::poll(fds, 2, milliseconds) <= 0)
    return true;
  int *fd[2] = {&out_fd_, &err_fd_};
  std::string *text[2] = {&out_, &err_};
  for (int i = 0; i < 2; i++) {
    if (fds[i].revents == 0)
      continue;
    char buffer[4096];
    ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
    if (n > 0) {
      text[i]->append(buffer, std::size_t(n));
    } else {
      ::close(*fd[i]);
      *fd[i] = -1;
    }
  }
  return true;
}

bool Dialogue::wait_for(const std::string &text, int seconds) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The search restarts at seen_ rather than at the newest bytes, so a text split between two
    // reads is still found.
    std::size_t at = out_.find(text, seen_);
    if (at != std::string::npos) {
      // With "ok\nok\n" printed, the first wait for "ok" leaves seen_ at 2 and the second matches
      // at 3, leaving 5.
      seen_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= limit || !read_some(100))
      return false;
  }
}

void Dialogue::close_input() {
  if (in_ >= 0)
    ::close(in_);
  in_ = -1;
}

int Dialogue::wait_exit(int seconds) {
  if (status_ >= 0 || pid_ <= 0)
    return status_;
  // The outputs end when the program does; what it wrote last is read on
  // the way.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (read_some(100))
      continue;
    int status;
    if (::waitpid(pid_, &status, 0) != pid_)
      return -1;
    // Exit code 3 gives 3, and death by SIGKILL (9) gives 137. Either is non-negative, so later
    // calls return it without waiting again.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  return -1;
}

}  // namespace tesk_testing
