// Writing a report: integers in decimal, each with the byte that follows it,
// gathered into large blocks; every write is checked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/byte_sink.hpp"
#include "report/decimal.hpp"
#include "threads/crew.hpp"

namespace filter {

class ReportWriter {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit ReportWriter(ByteSink& sink, std::size_t block = default_block);

  // `value` in decimal, then `after` (a newline or a blank).
  void write(std::int32_t value, char after) {
    if (block_ - used_ < longest) drain();
    char* out = detail::format_decimal(buf_.get() + used_, value);
    *out++ = after;
    used_ = static_cast<std::size_t>(out - buf_.get());
  }

  // The values of [first, last) (random access) as lay(values, n, out) lays
  // them: n values from `values` at out, each in at most `longest` bytes,
  // returning the end of what it laid. It is handed as many as surely fit
  // in the block's free bytes, the block drained as needed.
  template <class Iterator, class Lay>
  void write_laid(Iterator first, Iterator last, Lay lay) {
    char* const base = buf_.get();
    char* out = base + used_;
    while (first != last) {
      std::size_t fit = static_cast<std::size_t>(base + block_ - out) / longest;
      if (fit == 0) {
        used_ = static_cast<std::size_t>(out - base);
        drain();
        out = base;
        fit = block_ / longest;  // block_ >= longest
      }
      const std::size_t n = std::min(fit, static_cast<std::size_t>(last - first));
      out = lay(first, n, out);
      first += static_cast<std::ptrdiff_t>(n);
    }
    used_ = static_cast<std::size_t>(out - base);
  }

  // Lets write_laid_each() lay text on the crew's threads, up to its budget.
  void use_threads(Crew& crew) { crew_ = &crew; }

  // write_laid(range(i).first, range(i).second, lay) for i from 0 to
  // count - 1, each range of at most `most` values: on the crew's threads
  // when the ranges are many, each range's text laid whole on one of them
  // and written in order.
  template <class Range, class Lay>
  void write_laid_each(std::size_t count, std::size_t most, Range range, Lay lay) {
    if (crew_ != nullptr && crew_->budget() > 1 && count >= many_ranges &&
        write_texts(count, most * longest, values_in(count, range), [&](std::size_t i, char* out) {
          const auto [first, last] = range(i);
          return lay(first, static_cast<std::size_t>(last - first), out);
        })) {
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const auto [first, last] = range(i);
      write_laid(first, last, lay);
    }
  }

  // Fewer ranges are laid where they are written: threads for them cost
  // more than they save (bench/DECISIONS.md).
  static constexpr std::size_t many_ranges = 128;

  // The most bytes write() lays for a value and the byte after it.
  static constexpr std::size_t longest = 12;  // "-2147483648" and the byte after

  // write(value, after), `times` times over: the text is formatted once and
  // laid down a block at a time.
  void write_repeated(std::int32_t value, char after, std::uint64_t times);

  // Everything written so far reaches the sink, then the sink is closed:
  // some file systems report a failed write only there, and that is a
  // write error too. Failure is thrown for either.
  void close();

 private:
  void drain();
  // All of [p, p + left) to the sink.
  void send(const char* p, std::size_t left);
  // The texts of `count` items (`values` values), each at most `most`
  // bytes, laid by lay(item, out) (returning their end) on the threads,
  // written in order; false, with nothing written, when no thread or room
  // can be had.
  bool write_texts(std::size_t count, std::size_t most, std::uint64_t values,
                   const std::function<char*(std::size_t, char*)>& lay);
  // The values of the ranges, for what --debug says.
  template <class Range>
  static std::uint64_t values_in(std::size_t count, Range& range) {
    std::uint64_t values = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [first, last] = range(i);
      values += static_cast<std::uint64_t>(last - first);
    }
    return values;
  }

  ByteSink& sink_;
  std::size_t block_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  Crew* crew_ = nullptr;
};

}  // namespace filter
