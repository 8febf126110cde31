// Reading a descriptor, retried as long as a retry can succeed.
#include "byte_source.hpp"

#include <unistd.h>

#include "io_retry.hpp"

namespace filter {

long FdSource::read(char* buf, std::size_t n) {
  return detail::retry_transfer(fd_, POLLIN, [&] { return ::read(fd_, buf, n); });
}

}  // namespace filter
