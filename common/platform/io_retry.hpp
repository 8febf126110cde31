// The retry loop that reading and writing a descriptor share, as gnulib's
// safe_read and safe_write do.
#pragma once

#include <poll.h>

#include <cerrno>

namespace filter::detail {

// Calls transfer() (a read(2) or write(2) on fd) until it succeeds or fails
// for good: again after a signal (EINTR), and after waiting for `events`
// when the descriptor is non-blocking (EAGAIN). Returns its result.
template <class Transfer>
long retry_transfer(int fd, short events, Transfer transfer) {
  for (;;) {
    const long done = static_cast<long>(transfer());
    if (done >= 0) return done;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready{fd, events, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

}  // namespace filter::detail
