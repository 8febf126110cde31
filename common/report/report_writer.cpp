// The report writer: a block of text at a time, drained by checked writes.
#include "report/report_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/failure.hpp"
#include "platform/out_of_memory.hpp"
#include "platform/spare_room.hpp"
#include "threads/pipeline.hpp"

namespace filter {

ReportWriter::ReportWriter(ByteSink& sink, std::size_t block)
    : sink_(sink), block_(std::max(block, longest)), buf_(new char[block_]) {}

void ReportWriter::drain() {
  send(buf_.get(), used_);
  used_ = 0;
}

void ReportWriter::send(const char* p, std::size_t left) {
  while (left > 0) {
    const long put = sink_.write(p, left);
    if (put <= 0) {
      // A write of 0 bytes makes no progress; report it rather than spin.
      throw Failure(std::string("write error: ") + std::strerror(put < 0 ? errno : EIO));
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
}

bool ReportWriter::write_texts(std::size_t count, std::size_t most, std::uint64_t values,
                               const std::function<char*(std::size_t, char*)>& lay) {
  // Items of a few hundred KiB of text: a block's worth, in a worker's
  // cache as it is laid.
  const std::size_t per_item = std::max<std::size_t>(1, block_ / std::max<std::size_t>(most, 1));
  const std::size_t items = (count + per_item - 1) / per_item;
  const unsigned threads = crew_->budget();
  const std::size_t slots = 2 * std::size_t{threads};
  struct Text {
    SpareRoom<char> bytes;
    std::size_t size = 0;
  };
  std::vector<Text> texts(slots);
  std::unique_ptr<Pipeline> pipeline;
  try {
    for (Text& text : texts) text.bytes = spare_room<char>(per_item * most);
    pipeline = std::make_unique<Pipeline>(
        &crew_->pool(), threads - 1, slots,
        [&](std::uint64_t item, std::size_t slot, unsigned /*worker*/) {
          Text& text = texts[slot];
          char* out = text.bytes.get();
          const auto first = static_cast<std::size_t>(item) * per_item;
          for (std::size_t i = first; i < std::min(count, first + per_item); ++i) {
            out = lay(i, out);
          }
          text.size = static_cast<std::size_t>(out - text.bytes.get());
          return item + 1 < items;
        });
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::not_enough_memory) fewer_threads();
    return false;
  }
  crew_->say_once("report", threads, "a report of " + std::to_string(values) + " values");
  for (std::size_t slot; (slot = pipeline->next()) != Pipeline::none;) {
    const Text& text = texts[slot];
    if (block_ - used_ < text.size) drain();
    if (text.size >= block_) {
      send(text.bytes.get(), text.size);
    } else {
      std::memcpy(buf_.get() + used_, text.bytes.get(), text.size);
      used_ += text.size;
    }
  }
  return true;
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
