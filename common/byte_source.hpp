// Where the token reader's bytes come from: a descriptor in the programs,
// chunks of a string in the tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filter {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As read(2): up to n bytes, whatever is there now (never waits to fill
  // buf); 0 at end of input; -1 with errno set on error.
  virtual long read(char* buf, std::size_t n) = 0;
};

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* buf, std::size_t n) override;

 private:
  int fd_;
};

// A descriptor read with pread(2) from an offset of its own, which reading
// advances; the descriptor's offset is left alone.
class PreadSource final : public ByteSource {
 public:
  PreadSource(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  long read(char* buf, std::size_t n) override;
  std::uint64_t offset() const { return offset_; }

 private:
  int fd_;
  std::uint64_t offset_;
};

}  // namespace filter
