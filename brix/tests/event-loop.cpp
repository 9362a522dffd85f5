// The event loop: timers in due order, deleted timers, descriptors that
// become ready, signal handlers served before input, and the end of the
// loop when no event source is left.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "brix/event-loop.h"
#include "brix/tests/harness.h"

namespace {

std::string trace;

void note_timer(void *label) { trace += static_cast<const char *>(label); }

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0)
      ADD_FAILURE() << "no pipe";
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void put(const char *text) const {
    if (::write(fds[1], text, std::strlen(text)) < 0)
      ADD_FAILURE() << "cannot write";
  }
  int fds[2];
};

void read_one(int error, void *context) {
  int fd = *static_cast<int *>(context);
  char c = '?';
  if (!error && ::read(fd, &c, 1) == 1)
    trace += c;
  else
    trace += error ? "E" : "0";
}

// Steps until the trace has N characters; a bound keeps a fault from
// hanging the test.
void step_until(std::size_t n) {
  for (int i = 0; i < 10000 && trace.size() < n; i++)
    ASSERT_EQ(event_loop_step(nullptr), 1);
}

TEST(EventLoop, TimersFireInDueOrderAndDeletedOnesNever) {
  brix_test::Console console;
  trace.clear();
  Pipe keep_alive;  // a descriptor that never becomes ready
  file_handler_add(keep_alive.fds[0], read_one, &keep_alive.fds[0]);
  int later = event_timer_create(40, note_timer, const_cast<char *>("c"));
  int first = event_timer_create(0, note_timer, const_cast<char *>("a"));
  int second = event_timer_create(0, note_timer, const_cast<char *>("b"));
  int gone = event_timer_create(0, note_timer, const_cast<char *>("x"));
  EXPECT_LT(first, second);
  EXPECT_LT(later, first) << "ids count up from the first timer";
  event_timer_delete(gone);
  event_timer_delete(9999);  // an unknown id does nothing
  // Timers due at once run in creation order within one step; on a busy
  // machine the later one may be due by then too, and still comes last.
  ASSERT_EQ(event_loop_step(nullptr), 1);
  EXPECT_EQ(trace.substr(0, 2), "ab");
  step_until(3);
  EXPECT_EQ(trace, "abc") << "the later timer comes due while the loop waits";
  file_handler_remove(keep_alive.fds[0]);
  EXPECT_EQ(event_loop_step(nullptr), -1) << "no input handler and no timer left";
}

TEST(EventLoop, ReadyDescriptorsAndTheirRemoval) {
  brix_test::Console console;
  trace.clear();
  Pipe a, b;
  file_handler_add(a.fds[0], read_one, &a.fds[0]);
  file_handler_add(b.fds[0], read_one, &b.fds[0]);
  b.put("1");
  step_until(1);
  EXPECT_EQ(trace, "1") << "only the ready descriptor's handler runs";
  a.put("2");
  b.put("3");
  step_until(3);
  EXPECT_EQ(trace.size(), 3u);
  EXPECT_NE(trace.find('2'), std::string::npos);
  file_handler_remove(b.fds[0]);
  // End of input on a pipe is a readable event, for the reader to see.
  trace.clear();
  ::close(a.fds[1]);
  a.fds[1] = -1;
  step_until(1);
  EXPECT_EQ(trace, "0");
  file_handler_remove(a.fds[0]);
  EXPECT_EQ(event_loop_step(nullptr), -1);
}

async_signal_handler *usr1_token;
void on_usr1(int) { mark_signal_handler_ready(usr1_token); }
void note_signal(void *) { trace += "S"; }

TEST(EventLoop, SignalHandlersComeBeforeInput) {
  brix_test::Console console;
  trace.clear();
  usr1_token = async_signal_handler_create(note_signal, nullptr);
  struct sigaction action {};
  action.sa_handler = on_usr1;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  sigaction(SIGUSR1, &action, &old);
  Pipe p;
  file_handler_add(p.fds[0], read_one, &p.fds[0]);
  p.put("i");
  std::raise(SIGUSR1);
  step_until(2);
  EXPECT_EQ(trace, "Si") << "the marked handler runs before the queued input";
  // A signal while the loop waits ends the wait.
  std::raise(SIGUSR1);
  step_until(3);
  EXPECT_EQ(trace, "SiS");
  file_handler_remove(p.fds[0]);
  async_signal_handler_delete(&usr1_token);
  EXPECT_EQ(usr1_token, nullptr);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
