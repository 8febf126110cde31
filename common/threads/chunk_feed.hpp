// A regular file's tokens converted on worker threads, a chunk at a time,
// and handed to the token reader in file order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/byte_source.hpp"
#include "platform/out_of_memory.hpp"
#include "threads/pipeline.hpp"
#include "tokens/kernel_signatures.hpp"
#include "tokens/run_feed.hpp"

namespace filter {

// The file from `start` is cut into chunks of about `chunk_size` bytes: the
// chunk k ends after the first separator at or after start + (k+1) *
// chunk_size - 1, so the workers that read two neighbouring chunks agree on
// the cut from the bytes alone, whatever the file's size claims. Each chunk
// is read with pread(2), which leaves the descriptor's offset alone, and its
// tokens converted as the token reader's buffer converts them.
class ChunkFeed final : public RunFeed {
 public:
  // A chunk's run, and where it lies in the file (offsets from the file's
  // start). A run that is not whole stops after the last token converted:
  // at an odd token, a long one, a read error or the end of the file.
  struct Chunk : Run {
    std::uint64_t begin;  // the chunk's first byte
    std::size_t size;
    std::uint64_t stop;  // where the byte-at-a-time path goes on, if not whole
    // Where the last token converted ends, with the byte after it: stop
    // may lie further on, past separators that the windows crossed.
    std::uint64_t last_end;
  };

  // threads >= 1, the consumer's among them; chunk_size >= 1; `fold`, if
  // it has a step, folds each chunk once asked. Throws std::system_error
  // when no thread, or no room for the chunks, can be had, before anything
  // is read. The workers are `pool`'s, if given.
  ChunkFeed(int fd, std::uint64_t start, unsigned threads, std::size_t chunk_size,
            Fold fold = Fold(), WorkerPool* pool = nullptr);
  ~ChunkFeed() override;

  // The next chunk in file order. Once the threads are given up for room,
  // a chunk that is not whole and holds nothing: the rest is read a byte
  // at a time.
  const Chunk& next() override;
  void ask_fold() override {
    if (fold_.step != nullptr && !fold_asked_.load(std::memory_order_relaxed)) {
      fold_asked_.store(true, std::memory_order_relaxed);
    }
  }

  // Once a chunk is not whole: the workers are stopped, and the rest is
  // read with pread(2) from that chunk's stop.
  ByteSource& rest() override;
  std::uint64_t rest_from() const override { return rest_start_ - start_; }
  char byte_before_rest() const override;
  // Read again, from the file.
  bool newlines_before_rest(std::uint64_t& newlines) const override;
  // Its last_end when they are all the chunk converted; otherwise the chunk
  // is read again, as only the batch's end asks. A file cut short since
  // gives the end of what is left of the chunk.
  std::uint64_t after(const Run& run, std::size_t tokens) const override;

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
  Fold fold_;
  std::atomic<bool> fold_asked_{false};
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
