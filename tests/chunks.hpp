// In-memory ends for the reader and writer: input handed out in chunks of
// chosen sizes (so tokens straddle refills), output gathered in a string.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "process.hpp"
#include "program.hpp"
#include "report_writer.hpp"
#include "token_reader.hpp"

namespace testing_support {

class ChunkSource final : public filter::ByteSource {
 public:
  // Chunk sizes cycle through `sizes`; each read returns at most one chunk.
  explicit ChunkSource(std::string text, std::vector<std::size_t> sizes = {1 << 20})
      : text_(std::move(text)), sizes_(std::move(sizes)) {}
  long read(char* buf, std::size_t n) override {
    std::size_t size = std::min({n, sizes_[turn_++ % sizes_.size()], text_.size() - at_});
    std::memcpy(buf, text_.data() + at_, size);
    at_ += size;
    return static_cast<long>(size);
  }
  std::size_t consumed() const { return at_; }

 private:
  std::string text_;
  std::vector<std::size_t> sizes_;
  std::size_t at_ = 0;
  std::size_t turn_ = 0;
};

class StringSink final : public filter::ByteSink {
 public:
  long write(const char* buf, std::size_t n) override {
    text.append(buf, n);
    return static_cast<long>(n);
  }
  std::string text;
};

// `batch` on in-memory ends as run_filter runs it: what reached `sink`, and
// for a failure its diagnostic and exit status 1.
template <class Sink>
Outcome answer_on(const char* prog, filter::Batch batch, filter::TokenReader& in,
                  filter::ReportWriter& out, const Sink& sink) {
  try {
    batch(in, out);
    out.close();
    return {sink.text, "", 0};
  } catch (const filter::Failure& failure) {
    return {sink.text, std::string(prog) + ": " + failure.what() + "\n", 1};
  }
}

}  // namespace testing_support
