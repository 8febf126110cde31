// A regular file's tokens converted on worker threads, a chunk at a time,
// and handed to the token reader in file order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "byte_source.hpp"
#include "out_of_memory.hpp"
#include "pipeline.hpp"
#include "token_kernel.hpp"

namespace filter {

// The least of `from` and the n values, as a batch's kernel finds it.
using Least = std::int32_t (*)(const std::int32_t* values, std::size_t n, std::int32_t from);

// The file from `start` is cut into chunks of about `chunk_size` bytes: the
// chunk k ends after the first separator at or after start + (k+1) *
// chunk_size - 1, so the workers that read two neighbouring chunks agree on
// the cut from the bytes alone, whatever the file's size claims. Each chunk
// is read with pread(2), which leaves the descriptor's offset alone, and its
// tokens converted as the token reader's buffer converts them.
class ChunkFeed {
 public:
  struct Chunk {
    std::uint64_t begin;  // the chunk's first byte's offset in the file
    std::size_t size;
    const std::int32_t* values;  // its tokens' values; ahead_readable more are readable
    std::size_t count;
    // Whether `values` holds every token of the chunk and the next chunk
    // follows it. If not, reading goes on a byte at a time from `stop`,
    // after the last token converted: at an odd token, a long one, a read
    // error or the end of the file.
    bool whole;
    std::uint64_t stop;
    // Where the last token converted ends, with the byte after it: stop
    // may lie further on, past separators that the windows crossed.
    std::uint64_t last_end;
    // Whether `least` is the least of `values` (INT32_MAX for none): found
    // on the worker, where they are in its cache, so that a list taking all
    // of them need not read them again.
    bool least_found;
    std::int32_t least;
  };

  // threads >= 1, the consumer's among them; chunk_size >= 1; least, when
  // not null, finds each chunk's least. Throws std::system_error when no
  // thread, or no room for the chunks, can be had, before anything is read.
  ChunkFeed(int fd, std::uint64_t start, unsigned threads, std::size_t chunk_size,
            Least least = nullptr);
  ~ChunkFeed();

  std::uint64_t start() const { return start_; }

  // From now on the chunks begun have their least found, if the feed was
  // given a Least: the batch asks once its lists run long, so that short
  // ones pay nothing for it.
  void ask_least() {
    if (least_ != nullptr && !least_asked_.load(std::memory_order_relaxed)) {
      least_asked_.store(true, std::memory_order_relaxed);
    }
  }

  // The next chunk in file order, waiting for it. Not called again once a
  // chunk is not whole; the chunk before it is given back. Once the
  // threads are given up for room, a chunk that is not whole and holds
  // nothing: the rest is read a byte at a time.
  const Chunk& next();

  // Once a chunk is not whole: the workers are stopped, and `rest()` reads
  // the file on from that chunk's stop.
  PreadSource& rest();
  std::uint64_t rest_start() const { return rest_start_; }
  // The newlines in the file from start() up to `offset`, for a diagnostic,
  // read again: false, with errno set (0 when the file now ends before
  // `offset`), when the bytes are no longer all there to count.
  bool newlines_before(std::uint64_t offset, std::uint64_t& newlines) const;
  // The byte before `offset` (> start()), '\n' when it cannot be read.
  char byte_before(std::uint64_t offset) const;
  // Where the first `tokens` tokens of `chunk` end, each with the byte
  // after it: its last_end when they are all it converted; otherwise the
  // chunk is read again, as only the batch's end asks. A file cut short
  // since gives the end of what is left of the chunk.
  std::uint64_t after_tokens(const Chunk& chunk, std::size_t tokens) const;

 private:
  struct Slot {
    std::int32_t* values;
    Chunk chunk;
  };
  bool make(std::uint64_t item, Slot& into, char* room);
  // Stops the workers and lets go of every slot but the one the reader
  // holds.
  bool give_back() noexcept;

  int fd_;
  std::uint64_t start_;
  std::size_t chunk_size_;
  Least least_;
  std::atomic<bool> least_asked_{false};
  detail::TokenBlock windows_;
  // The slots' values and the workers' bytes, mapped: [kept_, kept_end_)
  // is what is still mapped.
  char* kept_ = nullptr;
  char* kept_end_ = nullptr;
  std::size_t values_room_ = 0;
  std::vector<Slot> slots_;
  std::size_t held_ = Pipeline::none;  // the slot the reader holds
  bool given_back_ = true;             // until made
  Chunk nothing_{};                    // next()'s, once given back
  // A worker's bytes stay its own, in its cache from one chunk to the next.
  std::vector<char*> bytes_;
  std::unique_ptr<Pipeline> pipeline_;
  std::uint64_t expected_;  // where the next chunk must begin
  std::unique_ptr<PreadSource> rest_;
  std::uint64_t rest_start_ = 0;
  RoomHeld held_room_{
      [](void* feed) noexcept { return static_cast<ChunkFeed*>(feed)->give_back(); }, this};
};

}  // namespace filter
