// Writing a descriptor, retried as long as a retry can succeed.
#include "platform/byte_sink.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/io_retry.hpp"

namespace filter {

long FdSink::write(const char* buf, std::size_t n) {
  return detail::retry_transfer(fd_, POLLOUT, [&] { return ::write(fd_, buf, n); });
}

// Not retried after EINTR, unlike the writes: Linux has released the descriptor by then, and a
// second close could hit one that another thread just opened.
int FdSink::close() { return ::close(fd_); }

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns 0 sets no errno, so the caller would otherwise report a stale one.
      if (put == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace filter
