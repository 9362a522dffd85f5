// The "tcp" line: a stream (or datagram) socket to a stub or terminal
// server, with buffered reads that wait in one-second steps, and input
// delivered through the event loop for the asynchronous targets.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "brix/event-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// What a tty-state block holds for a socket: nothing that means anything.
struct socket_tty_state {
  int word;
};

// Connecting polls in half-second waits; this many waits give up.
constexpr int connect_poll_limit = 30;

void reschedule(serial_line *line);

// Waits until FD is readable, TIMEOUT seconds at most (-1: no limit).
// 0 ready, SERIAL_TIMEOUT or SERIAL_ERROR.
int wait_readable(serial_line *line, int timeout) {
  for (;;) {
    pollfd p = {line->fd, POLLIN | POLLPRI, 0};
    // One-second slices make timeout a count of rounds: 3 goes to 2, 1, 0 and then reports a
    // time-out after about three seconds. With 0 the poll does not wait at all, and -1 is never
    // counted down, so the loop goes on until something arrives.
    int n = ::poll(&p, 1, timeout == 0 ? 0 : 1000);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return SERIAL_ERROR;
    }
    // A hang-up or socket error also gives a positive count; the receive that follows tells which
    // it was.
    if (n > 0)
      return 0;
    if (timeout > 0)
      timeout--;
    if (timeout == 0)
      return SERIAL_TIMEOUT;
  }
}

// Fills the buffer with one receive; the byte count, 0 at end of file, or
// -1 on failure.
int fill_buffer(serial_line *line) {
  for (;;) {
    ssize_t n = ::recv(line->fd, line->buf, SERIAL_BUFFER_SIZE, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n > 0) {
      line->bufp = line->buf;
      line->bufcnt = int(n);
    }
    return int(n);
  }
}

// Needs bufcnt above 0. The buffer is unsigned, so the result is 0..255 and cannot be mistaken for
// one of the negative codes.
int take_buffered(serial_line *line) {
  line->bufcnt--;
  return *line->bufp++;
}

// Goes to the socket only when the buffer is empty: a receive of 5 bytes returns the first and
// leaves bufcnt at 4 for the next calls. A negative bufcnt is returned again without touching the
// socket.
int socket_readchar(serial_line *line, int timeout) {
  int result;
  if (line->bufcnt > 0) {
    result = take_buffered(line);
  } else if (line->bufcnt < 0) {
    result = line->bufcnt;
  } else {
    result = wait_readable(line, timeout);
    if (result == 0) {
      int n = fill_buffer(line);
      // A peer that closed the connection is not silence: every later read
      // reports the end of file, so the session learns that it is over.
      result = n > 0 ? take_buffered(line) : n == 0 ? SERIAL_EOF : SERIAL_ERROR;
    }
    // Errors and end of file stick in bufcnt; a time-out does not, so the caller may simply read
    // again.
    if (result == SERIAL_ERROR || result == SERIAL_EOF)
      line->bufcnt = result;
    else if (result == SERIAL_TIMEOUT)
      line->bufcnt = 0;
  }
  // The read may have filled or emptied the buffer, which decides the event source of an
  // asynchronous line.
  reschedule(line);
  return result;
}

// Returns 0 once the socket has taken all bytes, 1 on failure. A send may take only part: if 60 of
// 100 bytes go, the loop sends the other 40.
int socket_write(serial_line *line, const char *bytes, int length) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; the SIGPIPE it
    // replaces would by default end the debugger.
    ssize_t n = ::send(line->fd, bytes, std::size_t(length), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 1;
    bytes += n;
    length -= int(n);
  }
  return 0;
}

int socket_flush_output(serial_line *) { return 0; }

int socket_flush_input(serial_line *line) {
  // A sticky error or end of file outlasts the flush, so the next read still reports the dead
  // connection.
  if (line->bufcnt < 0)
    return -1;
  line->bufcnt = 0;
  line->bufp = line->buf;
  return 0;
}

int socket_send_break(serial_line *) { return 0; }
void socket_go_raw(serial_line *) {}

serial_tty_state *socket_get_tty_state(serial_line *) {
  auto *state = static_cast<socket_tty_state *>(checked_calloc(1, sizeof(socket_tty_state)));
  return reinterpret_cast<serial_tty_state *>(state);
}

int socket_set_tty_state(serial_line *, serial_tty_state *) { return 0; }
void socket_print_tty_state(serial_line *, serial_tty_state *, ui_file_object *) {}
int socket_noflush_set_tty_state(serial_line *, serial_tty_state *, serial_tty_state *) {
  return 0;
}
int socket_set_baud_rate(serial_line *, int) { return 0; }
int socket_set_stop_bits(serial_line *, int) { return 0; }
int socket_drain_output(serial_line *) { return 0; }

// --- Event-driven input ---------------------------------------------------------

constexpr int ASYNC_NOTHING = -2;
// Timer ids share async_state with these two values, so any other value is taken for the id of a
// pending timer.
constexpr int ASYNC_FD = -1;

void fd_event(int error, void *context);
void timer_event(void *context);

// Keeps one event source per asynchronous line, chosen by bufcnt: 0 waits on the descriptor,
// anything else uses a zero-delay timer. Characters already in buf, or a sticky code, need not
// make the descriptor readable again, so without the timer the handler might not hear of them. For
// example, ASYNC_FD with 4 characters left swaps the file handler for a timer; once they are read,
// the default case swaps back.
void reschedule(serial_line *line) {
  if (!serial_is_async(line))
    return;
  int next;
  switch (line->async_state) {
    case ASYNC_FD:
      if (line->bufcnt == 0) {
        next = ASYNC_FD;
      } else {
        file_handler_remove(line->fd);
        next = event_timer_create(0, timer_event, line);
      }
      break;
    case ASYNC_NOTHING:
      if (line->bufcnt == 0) {
        file_handler_add(line->fd, fd_event, line);
        next = ASYNC_FD;
      } else {
        next = event_timer_create(0, timer_event, line);
      }
      break;
    default:
      if (line->bufcnt == 0) {
        event_timer_delete(line->async_state);
        file_handler_add(line->fd, fd_event, line);
        next = ASYNC_FD;
      } else {
        next = line->async_state;
      }
      break;
  }
  if (serial_debug_p(line)) {
    if (line->async_state != ASYNC_FD && next == ASYNC_FD)
      stream_print_raw(brix_stdlog, "[fd%d->fd-scheduled]\n", line->fd);
    else if (line->async_state == ASYNC_FD && next != ASYNC_FD)
      stream_print_raw(brix_stdlog, "[fd%d->timer-scheduled]\n", line->fd);
  }
  line->async_state = next;
}

void fd_event(int error, void *context) {
  auto *line = static_cast<serial_line *>(context);
  if (error != 0) {
    line->bufcnt = SERIAL_ERROR;
  } else if (line->bufcnt == 0) {
    // Fetched before the handler runs, so its first read is served from the buffer without
    // waiting.
    int n = fill_buffer(line);
    if (n == 0)
      line->bufcnt = SERIAL_EOF;
    else if (n < 0)
      line->bufcnt = SERIAL_ERROR;
  }
  // The handler may end the connection (the program exited).
  if (serial_run_async_handler(line))
    reschedule(line);
}

void timer_event(void *context) {
  auto *line = static_cast<serial_line *>(context);
  // The timer that fired is spent. Its id is forgotten first, so that a reschedule during the
  // handler's reads neither deletes it nor relies on it.
  line->async_state = ASYNC_NOTHING;
  if (serial_run_async_handler(line))
    reschedule(line);
}

void socket_async(serial_line *line, int on) {
  if (on) {
    // A new line starts with async_state 0, which reschedule would take for a timer id.
    line->async_state = ASYNC_NOTHING;
    if (serial_debug_p(line))
      stream_print_raw(brix_stdlog, "[fd%d->asynchronous]\n", line->fd);
    reschedule(line);
    return;
  }
  if (serial_debug_p(line))
    stream_print_raw(brix_stdlog, "[fd%d->synchronous]\n", line->fd);
  // serial_async has already cleared the handler, so reschedule would do nothing now; the pending
  // source is removed here directly.
  if (line->async_state == ASYNC_FD)
    file_handler_remove(line->fd);
  else if (line->async_state != ASYNC_NOTHING)
    event_timer_delete(line->async_state);
  line->async_state = ASYNC_NOTHING;
}

// The entries are positional and must keep the field order of serial_interface. Registration
// writes next, so the table cannot be const.
serial_interface tcp_interface = {
    "tcp",
    nullptr,
    net_open,
    net_close,
    socket_readchar,
    socket_write,
    socket_flush_output,
    socket_flush_input,
    socket_send_break,
    socket_go_raw,
    socket_get_tty_state,
    socket_set_tty_state,
    socket_print_tty_state,
    socket_noflush_set_tty_state,
    socket_set_baud_rate,
    socket_set_stop_bits,
    socket_drain_output,
    socket_async,
};

// Waits for a non-blocking connect to finish: 0 connected (or failed, for
// the pending-error check to tell), -1 with errno set.
int wait_for_connect(int fd) {
  for (int waits = 1;; waits++) {
    pollfd p = {fd, POLLIN | POLLOUT, 0};
    int n = ::poll(&p, 1, 500);
    if (n > 0)
      return 0;
    if (n < 0 && errno != EINTR)
      return -1;
    // Tested after the poll, so the 31st wait without a result gives up, after about 15.5 seconds.
    // An interrupted wait counts too.
    if (waits > connect_poll_limit) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

}  // namespace

// Splits a name such as "udp:host:2345" into kind, host and port; ":2345" means localhost. Returns
// 0 with line->fd set, or -1 with errno set and line->fd untouched. A name without a colon raises
// an error.
int net_open(serial_line *line, const char *name) {
  bool datagram = false;
  if (std::strncmp(name, "udp:", 4) == 0) {
    datagram = true;
    name += 4;
  } else if (std::strncmp(name, "tcp:", 4) == 0) {
    name += 4;
  }
  const char *colon = std::strchr(name, ':');
  if (colon == nullptr)
    report_error(_("net_open: No colon in host name!"));
  std::size_t length = std::size_t(colon - name);
  if (length > 99)
    length = 99;
  char host[100];
  std::memcpy(host, name, length);
  host[length] = '\0';
  if (host[0] == '\0')
    std::strcpy(host, "localhost");
  int port = std::atoi(colon + 1);

  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    stream_print_raw(brix_stderr, "%s: unknown host\n", host);
    errno = ENOENT;
    return -1;
  }
  // Copied before the list is freed; the AF_INET hint is what makes the cast to sockaddr_in valid.
  sockaddr_in address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
  ::freeaddrinfo(found);
  address.sin_port = htons(static_cast<std::uint16_t>(port));

  int fd = ::socket(AF_INET, datagram ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0)
    return -1;
  // Non-blocking while connecting, so that an unreachable host costs the
  // bounded wait below instead of the host's own connect time-out.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int status = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final. errno is
  // saved because close may change it.
  if (status < 0 && errno != EINPROGRESS) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (status < 0 && wait_for_connect(fd) < 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  int pending = 0;
  socklen_t pending_length = sizeof pending;
  // The poll also wakes for a refused connection, so SO_ERROR has to tell whether the connect
  // succeeded.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length) < 0 || pending != 0) {
    if (pending != 0)
      errno = pending;
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags);
  if (!datagram) {
    // Protocol packets are short; without TCP_NODELAY one could be held back until earlier data is
    // acknowledged.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  line->fd = fd;
  return 0;
}

void net_close(serial_line *line) {
  if (line->fd >= 0)
    ::close(line->fd);
  // A second close finds -1 and cannot hit a descriptor number that was reused meanwhile.
  line->fd = -1;
}

void tcp_serial_register() { serial_interface_register(&tcp_interface); }
