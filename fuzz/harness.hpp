// What the fuzz targets share: the fuzz data taken apart into an input and
// the surroundings it meets (block sizes, the chunks it arrives in, how the
// ends fail), in-memory ends that play those surroundings, and the abort
// that prints both sides of a disagreement.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "input.hpp"
#include "output.hpp"

namespace fuzzing {

// The first bytes of the data choose the surroundings; the rest is the
// input. Missing header bytes count as zero, so any data is a case.
//   byte 0: reader block 1..64 (bit 6: the default block); bit 7: the read
//           after the last byte fails with EIO instead of reporting the end
//   byte 1: writer block 1..64 (bit 6: the default block); bit 7: the sink
//           holds only byte 2's count of bytes, then fails (bit 6 of byte 3:
//           by writing nothing rather than with ENOSPC)
//   byte 3: most bytes a write takes, 1..64, or any number when bit 7 is set
//   byte 4: the number of chunk sizes, 1..4, that follow, each 1..256: the
//           input arrives in those chunks, in turn
struct Setup {
  std::size_t reader_block = 1;
  bool read_fails_at_end = false;
  std::size_t writer_block = 1;
  bool write_fails = false;
  bool write_returns_zero = false;
  std::size_t write_limit = 0;
  std::size_t write_piece = 1;
  std::vector<std::size_t> chunks;
  std::string input;

  Setup(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto take = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    const unsigned r = take();
    reader_block = r & 0x40 ? filter::TokenReader::default_block : 1 + (r & 63);
    read_fails_at_end = (r & 0x80) != 0;
    const unsigned w = take();
    writer_block = w & 0x40 ? filter::ReportWriter::default_block : 1 + (w & 63);
    write_fails = (w & 0x80) != 0;
    write_limit = take();
    const unsigned p = take();
    write_piece = p & 0x80 ? SIZE_MAX : 1 + (p & 63);
    write_returns_zero = (p & 0x40) != 0;
    const unsigned count = 1 + take() % 4;
    for (unsigned k = 0; k < count; ++k) chunks.push_back(1 + take());
    if (at < size) input.assign(reinterpret_cast<const char*>(data) + at, size - at);
  }
};

// The input in the chosen chunks, each read(2) returning at most one; it
// remembers where the furthest read began, to show how far the reader looked.
class Source final : public filter::ByteSource {
 public:
  explicit Source(const Setup& setup) : setup_(setup) {}
  long read(char* buf, std::size_t n) override {
    if (done_) std::abort();  // read again after the end or an error
    furthest_start = at_;
    const std::string& text = setup_.input;
    if (at_ == text.size()) {
      done_ = true;
      if (setup_.read_fails_at_end) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    std::size_t size = setup_.chunks[turn_++ % setup_.chunks.size()];
    size = std::min({size, n, text.size() - at_});
    text.copy(buf, size, at_);
    at_ += size;
    return static_cast<long>(size);
  }
  std::size_t furthest_start = 0;

 private:
  const Setup& setup_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
  bool done_ = false;
};

// Takes up to write_piece bytes a call; when the setup says so, fails once
// write_limit bytes are in. Without a limit it still stops at 1 MiB, so a
// fuzzed report cannot eat the memory.
class Sink final : public filter::ByteSink {
 public:
  static constexpr std::size_t cap = std::size_t{1} << 20;
  explicit Sink(const Setup& setup)
      : setup_(setup), limit_(setup.write_fails ? setup.write_limit : cap) {}
  long write(const char* buf, std::size_t n) override {
    if (text.size() >= limit_) {
      if (setup_.write_returns_zero && setup_.write_fails) return 0;
      errno = ENOSPC;
      return -1;
    }
    const std::size_t size = std::min({n, setup_.write_piece, limit_ - text.size()});
    text.append(buf, size);
    return static_cast<long>(size);
  }
  std::size_t limit() const { return limit_; }
  std::string text;

 private:
  const Setup& setup_;
  std::size_t limit_;
};

// What a batch gave: the bytes on standard output, the error stream and the
// exit status, as the program would have them.
using Result = testing_support::Outcome;

// The bytes of `text`, fit to print: C escapes for anything not printable.
inline std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c >= ' ' && c <= '~') {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

inline void print(const char* what, const std::string& text) {
  std::fprintf(stderr, "--- %s (%zu bytes):\n%s\n", what, text.size(), printable(text).c_str());
}

inline void print(const char* side, const Result& result) {
  std::fprintf(stderr, "=== %s: exit status %d\n", side, result.status);
  print("stdout", result.out);
  print("stderr", result.err);
}

[[noreturn]] inline void disagree(const char* what, const Setup& setup, const Result& want,
                                  const Result& got) {
  std::fprintf(stderr, "\nDISAGREEMENT: %s\nreader block %zu, writer block %zu, chunks", what,
               setup.reader_block, setup.writer_block);
  for (const std::size_t c : setup.chunks) std::fprintf(stderr, " %zu", c);
  std::fprintf(stderr, "%s; sink limit %zu, piece %zu\n",
               setup.read_fails_at_end ? ", read error at end" : "",
               setup.write_fails ? setup.write_limit : Sink::cap, setup.write_piece);
  print("input", setup.input);
  print("model", want);
  print("program", got);
  std::abort();
}

// Runs `batch` as the program's main() does, on the setup's ends.
inline Result run_batch(const char* prog, filter::Batch batch, const Setup& setup, Source& source) {
  Sink sink(setup);
  filter::TokenReader in(source, setup.reader_block);
  filter::ReportWriter out(sink, setup.writer_block);
  return testing_support::answer_on(prog, batch, in, out, sink);
}

// The model's report as the setup's sink lets it out: cut short with a
// write error past the limit.
inline Result through_sink(const char* prog, Result want, const Setup& setup) {
  const Sink sink(setup);
  if (want.status == 0 && want.out.size() > sink.limit()) {
    want.out.resize(sink.limit());
    want.err = std::string(prog) + ": write error: " +
               (setup.write_returns_zero && setup.write_fails ? "Input/output error"
                                                              : "No space left on device") +
               "\n";
    want.status = 1;
  }
  return want;
}

// Checks a batch run against its model; `last_end` is where the model's last
// token ended, past which a well-formed batch must not have been read.
inline void compare(const Setup& setup, const Result& want, const Result& got, const Source& source,
                    std::size_t last_end) {
  if (got.out != want.out || got.err != want.err || got.status != want.status) {
    disagree("report, diagnostic or status", setup, want, got);
  }
  if (got.status == 0 && source.furthest_start > last_end) {
    std::fprintf(stderr, "read from offset %zu, past the batch's end at %zu\n",
                 source.furthest_start, last_end);
    disagree("read past the batch", setup, want, got);
  }
}

}  // namespace fuzzing
