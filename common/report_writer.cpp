// The report writer: a block of text at a time, drained by checked writes.
#include "report_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "failure.hpp"

namespace filter {

ReportWriter::ReportWriter(ByteSink& sink, std::size_t block)
    : sink_(sink), block_(std::max(block, longest)), buf_(new char[block_]) {}

void ReportWriter::drain() {
  const char* p = buf_.get();
  std::size_t left = used_;
  while (left > 0) {
    const long put = sink_.write(p, left);
    if (put <= 0) {
      // A write of 0 bytes makes no progress; report it rather than spin.
      throw Failure(std::string("write error: ") + std::strerror(put < 0 ? errno : EIO));
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  used_ = 0;
}

void ReportWriter::close() {
  drain();
  // Nothing is pending once drained, so a descriptor closed from the start
  // (EBADF) is no failure, as for gnulib's close_stream: nothing was lost.
  if (sink_.close() != 0 && errno != EBADF) {
    throw Failure(std::string("write error: ") + std::strerror(errno));
  }
}

void ReportWriter::write_repeated(std::int32_t value, char after, std::uint64_t times) {
  char text[longest];
  char* end = detail::format_decimal(text, value);
  *end++ = after;
  const auto size = static_cast<std::size_t>(end - text);

  // Lays `copies` copies at the end of the block, by doubling.
  auto lay = [&](std::size_t copies) {
    if (copies == 0) return;
    char* out = buf_.get() + used_;
    std::memcpy(out, text, size);
    for (std::size_t done = 1; done < copies;) {
      const std::size_t step = std::min(done, copies - done);
      std::memcpy(out + done * size, out, step * size);
      done += step;
    }
    used_ += copies * size;
  };

  const std::size_t fit = (block_ - used_) / size;
  if (times <= fit) {
    lay(static_cast<std::size_t>(times));
    return;
  }
  lay(fit);
  times -= fit;
  drain();

  // A block of whole copies is sent again and again, unchanged: the cost is
  // the write(2) calls, not the copies.
  const std::size_t per_block = block_ / size;
  lay(static_cast<std::size_t>(std::min<std::uint64_t>(times, per_block)));
  while (times > per_block) {
    drain();
    times -= per_block;
    used_ = per_block * size;
  }
  used_ = static_cast<std::size_t>(times) * size;  // those copies are in place already
}

}  // namespace filter
