// Writing a descriptor, retried as long as a retry can succeed.
#include "platform/byte_sink.hpp"

#include <unistd.h>

#include "platform/io_retry.hpp"

namespace filter {

long FdSink::write(const char* buf, std::size_t n) {
  return detail::retry_transfer(fd_, POLLOUT, [&] { return ::write(fd_, buf, n); });
}

int FdSink::close() { return ::close(fd_); }

}  // namespace filter
