// The listening side shared by the boards of testing/: a TCP socket on the
// loopback host at a port the system picks, and the accept that a wake-up
// pipe can interrupt.
#pragma once

namespace tesk_testing {

// A listening socket; its port in *PORT.  Throws std::runtime_error naming
// WHO when the system refuses.
int loopback_listen(const char *who, int *port);
// Waits for a connection on LISTEN_FD: its descriptor (with Nagle's delay
// off), -1 when WAKE_FD became readable (the board is closing), -2 when
// the wait was interrupted or the accept failed (try again).
int loopback_accept(int listen_fd, int wake_fd);

}  // namespace tesk_testing
