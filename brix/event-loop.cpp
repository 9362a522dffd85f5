// The event loop: descriptors polled for input, timers, and the asynchronous
// signal handlers that a real handler only marks, through a wake-up pipe.
#include "brix/event-loop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "platform/platform.h"

struct async_signal_handler {
  async_signal_handler *next;
  volatile std::sig_atomic_t ready;
  async_signal_fn proc;
  void *client_data;
};

namespace {

struct queued_event {
  event_fn proc;
  int value;
};

struct file_handler {
  int fd;
  int mask;        // marked ready in this pass
  int ready_mask;  // an event for it is queued
  file_handler_fn proc;
  void *client_data;
  int error;
};

struct time_value {
  long seconds;
  long microseconds;
};

struct event_timer {
  time_value when;
  int timer_id;
  timer_handler_fn proc;
  void *client_data;
};

std::deque<queued_event> event_queue;
// Newest first.
std::list<file_handler> handlers;
// Sorted by due time; equal times keep creation order.
std::list<event_timer> timers;
int last_timer_id;
time_value pending_timeout;
bool timeout_valid;

async_signal_handler *signal_first;
async_signal_handler *signal_last;
volatile std::sig_atomic_t some_signal_ready;
// A signal that comes between the test for ready handlers and the wait
// must still end the wait: the handler writes a byte here, and the wait
// watches the other end.
int wake_pipe[2] = {-1, -1};

// Elapsed time, not processor time: processor time does not advance while
// the process waits, so timers would never come due.
time_value time_of_day() {
  std::uint64_t micro = platform::monotonic_microseconds();
  return {long(micro / 1000000), long(micro % 1000000)};
}

bool later(const time_value &a, const time_value &b) {
  return a.seconds > b.seconds || (a.seconds == b.seconds && a.microseconds > b.microseconds);
}

// The pipe stays above the standard descriptors: with standard input
// closed it would otherwise become the console's descriptor, and the loop
// would wait on it for ever.
void make_wake_pipe() {
  if (wake_pipe[0] >= 0)
    return;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  int low[2] = {wake_pipe[0], wake_pipe[1]};
  // Move both before closing either, so the second cannot take the first's
  // freed number.
  int moved[2] = {low[0] > 2 ? low[0] : ::fcntl(low[0], F_DUPFD_CLOEXEC, 3),
                  low[1] > 2 ? low[1] : ::fcntl(low[1], F_DUPFD_CLOEXEC, 3)};
  for (int i = 0; i < 2; i++)
    if (moved[i] != low[i])
      ::close(low[i]);
  if (moved[0] < 0 || moved[1] < 0) {
    ::close(moved[0]);
    ::close(moved[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  wake_pipe[0] = moved[0];
  wake_pipe[1] = moved[1];
}

void drain_wake_pipe() {
  char buffer[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

void run_ready_signal_handlers() {
  some_signal_ready = 0;
  for (;;) {
    async_signal_handler *h = signal_first;
    while (h != nullptr && !h->ready)
      h = h->next;
    if (h == nullptr)
      return;
    h->ready = 0;
    // Should the handler raise an error, the others still marked are
    // served by the next step.
    for (async_signal_handler *o = h->next; o != nullptr; o = o->next)
      if (o->ready)
        some_signal_ready = 1;
    h->proc(h->client_data);
  }
}

bool process_one_event() {
  if (some_signal_ready) {
    run_ready_signal_handlers();
    return true;
  }
  if (event_queue.empty())
    return false;
  // Off the queue before the call, so an error inside it leaves the queue
  // consistent.
  queued_event e = event_queue.front();
  event_queue.pop_front();
  e.proc(e.value);
  return true;
}

file_handler *find_handler(int fd) {
  for (file_handler &h : handlers)
    if (h.fd == fd)
      return &h;
  return nullptr;
}

void handle_descriptor_event(int fd) {
  file_handler *h = find_handler(fd);
  if (h == nullptr || !h->ready_mask)
    return;
  h->ready_mask = 0;
  h->proc(h->error, h->client_data);
}

void run_due_timers(int) {
  time_value now = time_of_day();
  while (!timers.empty() && !later(timers.front().when, now)) {
    event_timer t = timers.front();
    timers.pop_front();
    t.proc(t.client_data);
  }
  timeout_valid = false;
}

void poll_timers() {
  if (timers.empty()) {
    timeout_valid = false;
    return;
  }
  time_value now = time_of_day();
  const time_value &when = timers.front().when;
  time_value left{when.seconds - now.seconds, when.microseconds - now.microseconds};
  if (left.microseconds < 0) {
    left.microseconds += 1000000;
    left.seconds--;
  }
  if (left.seconds < 0)
    left = {0, 0};
  if (left.seconds == 0 && left.microseconds == 0)
    queue_event(run_due_timers, timers.front().timer_id, 0);
  pending_timeout = left;
  timeout_valid = true;
}

// Marks only the handlers whose descriptors are ready: every descriptor can
// be polled here, so none needs to be called on every pass.
int wait_for_input() {
  stream_flush(brix_stdout);
  stream_flush(brix_stderr);
  // "No event sources left": a queued event or a timer still counts as a
  // source, so a line that hands over from its descriptor to a timer does
  // not end the loop.
  if (handlers.empty() && timers.empty() && event_queue.empty())
    return -1;
  if (!event_queue.empty())
    return 0;
  std::vector<pollfd> fds;
  std::vector<file_handler *> owners;
  for (file_handler &h : handlers) {
    h.mask = 0;
    h.error = 0;
    fds.push_back({h.fd, POLLIN, 0});
    owners.push_back(&h);
  }
  if (wake_pipe[0] >= 0)
    fds.push_back({wake_pipe[0], POLLIN, 0});
  int timeout = -1;
  if (timeout_valid) {
    long long ms = pending_timeout.seconds * 1000LL + (pending_timeout.microseconds + 999) / 1000;
    timeout = ms > 0x7fffffff ? 0x7fffffff : int(ms);
  }
  if (some_signal_ready)
    timeout = 0;
  int n = ::poll(fds.data(), nfds_t(fds.size()), timeout);
  if (n < 0) {
    if (errno == EINTR)
      return 0;
    int saved = errno;
    print_raw("brix_wait_for_event: poll failed: %s\n", std::strerror(saved));
    for (file_handler *h : owners) {
      h->mask = 1;
      h->error = 1;
    }
  } else {
    for (std::size_t i = 0; i < owners.size(); i++) {
      short got = fds[i].revents;
      if (got == 0)
        continue;
      owners[i]->mask = 1;
      // A hang-up with nothing left to read is for the reader to see as
      // the end of its input; a bad descriptor is an error.
      if ((got & (POLLERR | POLLNVAL)) && !(got & POLLIN))
        owners[i]->error = 1;
    }
    if (wake_pipe[0] >= 0 && fds.back().revents != 0)
      drain_wake_pipe();
  }
  for (file_handler &h : handlers) {
    if (!h.mask)
      continue;
    h.mask = 0;
    if (!h.ready_mask) {
      queue_event(handle_descriptor_event, h.fd, 0);
      h.ready_mask = 1;
    }
  }
  return 0;
}

}  // namespace

int event_loop_step(void *) {
  if (process_one_event())
    return 1;
  poll_timers();
  if (wait_for_input() < 0)
    return -1;
  process_one_event();
  return 1;
}

void queue_event(event_fn proc, int value, int position) {
  if (position == 1)
    event_queue.push_front({proc, value});
  else
    event_queue.push_back({proc, value});
}

void file_handler_add(int fd, file_handler_fn proc, void *client_data) {
  file_handler *h = find_handler(fd);
  if (h == nullptr) {
    handlers.push_front(file_handler{fd, 0, 0, nullptr, nullptr, 0});
    h = &handlers.front();
  }
  h->proc = proc;
  h->client_data = client_data;
  h->mask = 0;
}

void file_handler_remove(int fd) {
  for (auto it = handlers.begin(); it != handlers.end(); ++it) {
    if (it->fd == fd) {
      handlers.erase(it);
      return;
    }
  }
}

int event_timer_create(int milliseconds, timer_handler_fn proc, void *client_data) {
  time_value when = time_of_day();
  when.seconds += milliseconds / 1000;
  when.microseconds += (milliseconds % 1000) * 1000;
  if (when.microseconds > 999999) {
    when.microseconds -= 1000000;
    when.seconds++;
  }
  event_timer t{when, ++last_timer_id, proc, client_data};
  auto it = timers.begin();
  while (it != timers.end() && !later(it->when, when))
    ++it;
  timers.insert(it, t);
  timeout_valid = false;
  return t.timer_id;
}

void event_timer_delete(int id) {
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->timer_id == id) {
      timers.erase(it);
      break;
    }
  }
  timeout_valid = false;
}

async_signal_handler *async_signal_handler_create(async_signal_fn proc, void *client_data) {
  make_wake_pipe();
  auto *h = static_cast<async_signal_handler *>(checked_calloc(1, sizeof(async_signal_handler)));
  h->proc = proc;
  h->client_data = client_data;
  if (signal_last == nullptr)
    signal_first = h;
  else
    signal_last->next = h;
  signal_last = h;
  return h;
}

void async_signal_handler_delete(async_signal_handler **handler) {
  async_signal_handler *target = *handler;
  async_signal_handler *previous = nullptr;
  for (async_signal_handler *h = signal_first; h != nullptr; previous = h, h = h->next) {
    if (h != target)
      continue;
    (previous ? previous->next : signal_first) = h->next;
    if (signal_last == h)
      signal_last = previous;
    checked_free(h);
    break;
  }
  *handler = nullptr;
}

void mark_signal_handler_ready(async_signal_handler *handler) {
  handler->ready = 1;
  some_signal_ready = 1;
  if (wake_pipe[1] >= 0) {
    int saved = errno;
    char byte = 0;
    if (::write(wake_pipe[1], &byte, 1) < 0) {
    }
    errno = saved;
  }
}
