// Reading a descriptor, retried as long as a retry can succeed.
#include "platform/byte_source.hpp"

#include <unistd.h>

#include "platform/io_retry.hpp"

namespace filter {

long FdSource::read(char* buf, std::size_t n) {
  return detail::retry_transfer(fd_, POLLIN, [&] { return ::read(fd_, buf, n); });
}

std::size_t FdSource::page_offset() const {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // lseek fails on a pipe, which counts as offset 0; a file at 4100 gives 4.
  return at < 0 ? 0 : static_cast<std::size_t>(at) % copy_page;
}

long PreadSource::read(char* buf, std::size_t n) {
  const long got = detail::retry_transfer(
      fd_, POLLIN, [&] { return ::pread(fd_, buf, n, static_cast<off_t>(offset_)); });
  // Advances by what arrived, not by n: 100 bytes read at 4096 leave 4196. End of input or an
  // error leaves it in place.
  if (got > 0) offset_ += static_cast<std::uint64_t>(got);
  return got;
}

}  // namespace filter
