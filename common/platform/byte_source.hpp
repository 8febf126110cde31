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
  // Where the next byte read lies within a page of the input, as far as is
  // known (0 when not): see placed_like().
  virtual std::size_t page_offset() const { return 0; }
};

// Where a copy's source and destination lie within pages of this size
// decides how fast the kernel copies on some processors.
constexpr std::size_t copy_page = 4096;

// The first byte from `room` that lies at `offset` within a page, room
// having copy_page - 1 bytes to spare. A read into it copies from and to
// the same place in a page. AMD's Zen 3 runs the kernel's copy (rep movsb)
// several times slower when the destination lies a few bytes past the
// source, as in a buffer from malloc, 16 bytes into its page: found in
// https://lunnova.dev/articles/ryzen-slow-short-rep-mov, measured here.
inline char* placed_like(char* room, std::size_t offset) {
  const std::size_t at = reinterpret_cast<std::uintptr_t>(room) % copy_page;
  return room + (offset % copy_page + copy_page - at) % copy_page;
}

class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(char* buf, std::size_t n) override;
  // A file's offset; a pipe's reads are taken to start pages, as its
  // writer's usually do.
  std::size_t page_offset() const override;

 private:
  int fd_;
};

// A descriptor read with pread(2) from an offset of its own, which reading
// advances; the descriptor's offset is left alone.
class PreadSource final : public ByteSource {
 public:
  PreadSource(int fd, std::uint64_t offset) : fd_(fd), offset_(offset) {}
  long read(char* buf, std::size_t n) override;
  std::size_t page_offset() const override { return offset_ % copy_page; }
  std::uint64_t offset() const { return offset_; }

 private:
  int fd_;
  std::uint64_t offset_;
};

}  // namespace filter
