// Where the report writer's bytes go: a descriptor in the programs, a string
// in the tests.
#pragma once

#include <cstddef>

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

}  // namespace filter
