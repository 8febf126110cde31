// Where the report writer's bytes go: a descriptor in the programs, a string
// in the tests.
#pragma once

#include <cstddef>
#include <string_view>

namespace filter {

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

// All of `text` to `fd`, again after a signal: false, with errno set (EIO
// for a write of nothing), when it cannot be. For the lines a program says
// beside its report: usage, help, diagnostics, --debug.
bool write_all(int fd, std::string_view text) noexcept;

}  // namespace filter
