// In-memory ends for the reader and writer: input handed out in chunks of
// chosen sizes (so tokens straddle refills), output gathered in a string;
// and a batch's file read in parallel, as run_filter reads a large one.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/program.hpp"
#include "process.hpp"
#include "report/report_writer.hpp"
#include "threads/chunk_feed.hpp"
#include "tokens/token_reader.hpp"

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

// `batch` on in-memory ends as run_filter runs it, with `crew`'s threads:
// what reached `sink`, and for a failure its diagnostic and exit status 1.
template <class Sink>
Outcome answer_on(const char* prog, filter::Batch batch, filter::TokenReader& in,
                  filter::ReportWriter& out, const Sink& sink, filter::Crew& crew) {
  try {
    batch(in, out, crew);
    out.close();
    return {sink.text, "", 0};
  } catch (const filter::Failure& failure) {
    return {sink.text, std::string(prog) + ": " + failure.what() + "\n", 1};
  }
}

// A regular file holding `text` after a prefix of bytes that are not the
// batch's, open at the batch's start. Written whole, a short write or a
// signal notwithstanding, or std::runtime_error says why not.
class BatchFile {
 public:
  BatchFile(const std::string& prefix, const std::string& text)
      : file_(std::tmpfile(), &std::fclose), start_(prefix.size()) {
    if (!file_) failed("no temporary file");
    const std::string all = prefix + text;
    for (std::size_t done = 0; done < all.size();) {
      const ssize_t wrote = ::write(fd(), all.data() + done, all.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) failed("temporary file not written");
      if (wrote == 0) throw std::runtime_error("temporary file not written: no byte taken");
      done += static_cast<std::size_t>(wrote);
    }
    if (::lseek(fd(), static_cast<off_t>(start_), SEEK_SET) < 0) failed("temporary file not read");
  }
  int fd() const { return fileno(file_.get()); }
  std::uint64_t start() const { return start_; }
  // Where the descriptor's offset is, from the batch's start.
  std::uint64_t offset() const {
    return static_cast<std::uint64_t>(::lseek(fd(), 0, SEEK_CUR)) - start_;
  }

 private:
  [[noreturn]] static void failed(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t start_;
};

// answer_on() for the batch in `file`, read as run_filter reads a large
// regular file: through a ChunkFeed on `feed_threads` threads in chunks of
// `chunk` bytes, each chunk folded by `fold` if it has a step. Leaves the
// descriptor where the batch leaves it.
template <class Sink>
Outcome answer_from_file(const char* prog, filter::Batch batch, filter::Fold fold,
                         const BatchFile& file, unsigned feed_threads, std::size_t chunk,
                         std::size_t reader_block, unsigned reader_threads, Sink& sink,
                         std::size_t writer_block, unsigned writer_threads) {
  filter::FdSource source(file.fd());
  filter::TokenReader in(source, reader_block);
  in.take_runs_from(
      std::make_unique<filter::ChunkFeed>(file.fd(), file.start(), feed_threads, chunk, fold));
  // The batch's threads and the writer's apart, each budget its own.
  filter::Crew batch_crew(reader_threads);
  filter::ReportWriter out(sink, writer_block);
  filter::Crew writer_crew(writer_threads);
  out.use_threads(writer_crew);
  const Outcome outcome = answer_on(prog, batch, in, out, sink, batch_crew);
  ::lseek(file.fd(), static_cast<off_t>(-in.seek_back()), SEEK_CUR);
  return outcome;
}

}  // namespace testing_support
