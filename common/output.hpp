// Writing a report: integers in decimal, each with the byte that follows it,
// gathered into large blocks; every write is checked.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace filter {

// Where the bytes go: standard output in the programs, a string in the tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // As write(2): bytes written (maybe fewer than n), or -1 with errno set.
  virtual long write(const char* buf, std::size_t n) = 0;
  // As close(2): 0, or -1 with errno set.
  virtual int close() { return 0; }
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  long write(const char* buf, std::size_t n) override;
  int close() override;

 private:
  int fd_;
};

class ReportWriter {
 public:
  static constexpr std::size_t default_block = std::size_t{1} << 18;

  explicit ReportWriter(ByteSink& sink, std::size_t block = default_block);

  // `value` in decimal, then `after` (a newline or a blank).
  void write(std::int32_t value, char after) {
    if (block_ - used_ < longest) drain();
    char* out = std::to_chars(buf_.get() + used_, buf_.get() + block_, value).ptr;
    *out++ = after;
    used_ = static_cast<std::size_t>(out - buf_.get());
  }

  // write(value, after), `times` times over: the text is formatted once and
  // laid down a block at a time.
  void write_repeated(std::int32_t value, char after, std::uint64_t times);

  // Everything written so far reaches the sink, or Failure is thrown.
  void flush();
  // flush(), then the sink is closed: some file systems report a failed
  // write only there, and that is a write error too.
  void close();

 private:
  static constexpr std::size_t longest = 12;  // "-2147483648" and the byte after
  void drain();

  ByteSink& sink_;
  std::size_t block_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

}  // namespace filter
