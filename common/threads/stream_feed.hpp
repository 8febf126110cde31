// A stream's tokens read on one thread and converted on worker threads, a
// slot at a time, and handed to the token reader in stream order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/byte_source.hpp"
#include "platform/out_of_memory.hpp"
#include "threads/crew.hpp"
#include "tokens/kernel_signatures.hpp"
#include "tokens/run_feed.hpp"

namespace filter {

// Until `threads_after` bytes are read, or when the batch may end soon, the
// consumer reads the stream itself, one read(2) of at most `chunk_size` when
// it needs more, as the token reader's block does. Then a reader thread
// reads ahead into a fixed ring of slots, never past the bytes the batch is
// known to hold (expect()), and workers convert them: nothing is read past
// the batch's end that the consumer's own read would not have read. A read
// hands on what it got at once, so a writer that pauses sees its batch
// answered.
class StreamFeed final : public RunFeed {
 public:
  struct Chunk : Run {
    std::uint64_t begin = 0;     // the slot's first byte, from the stream's start
    std::size_t size = 0;        // its bytes: whole tokens, each with its separator
    std::size_t stop = 0;        // where the rest goes on, if not whole
    std::uint64_t newlines = 0;  // in its bytes, if whole
  };

  // threads >= 2, the reader's and the consumer's among them; the workers
  // are `crew`'s, said under --debug once started. Throws std::system_error
  // when there is no room for the consumer's slot.
  StreamFeed(int fd, Crew& crew, unsigned threads, Fold fold = Fold(),
             std::size_t chunk_size = std::size_t{256} << 10,
             std::uint64_t threads_after = std::uint64_t{16} << 20);
  ~StreamFeed() override;

  const Chunk& next() override;
  void ask_fold() override { fold_asked_.store(true, std::memory_order_relaxed); }
  void expect(const Run& run, std::uint64_t tokens) override;

  ByteSource& rest() override;
  std::uint64_t rest_from() const override { return rest_from_; }
  char byte_before_rest() const override { return byte_before_rest_; }
  bool newlines_before_rest(std::uint64_t& newlines) const override {
    newlines = newlines_before_rest_;
    return true;
  }
  std::uint64_t after(const Run& run, std::size_t tokens) const override;

  // Whether the threads were started, for the tests.
  bool threaded() const { return ring_room_ != nullptr; }

 private:
  enum class State { free, read, converting, converted };
  struct Slot {
    char* room = nullptr;  // bytes: copy_page - 1 to place them, then theirs
    char* bytes = nullptr;
    std::int32_t* values = nullptr;
    Chunk chunk;
    State state = State::free;
    bool last = false;  // the stream ends in it, or odd bytes do
  };
  // Reads once into `slot`, after the carried bytes, at most `most` bytes;
  // the reading side's alone. `waits` tells whether a stop may cut the wait.
  void read_into(Slot& slot, std::size_t most, bool waits);
  void convert(Slot& slot);
  bool start();
  void stop() noexcept;
  void reader();
  void worker();
  const Chunk& take(Slot& slot);
  bool give_back() noexcept;

  int fd_;
  Crew* crew_;
  unsigned threads_;
  Fold fold_;
  std::atomic<bool> fold_asked_{false};
  std::size_t chunk_size_;
  std::uint64_t threads_after_;
  std::size_t values_room_;  // a ring slot's
  std::size_t bytes_room_;
  detail::TokenBlock windows_;
  detail::NewlineCount newlines_;

  // The consumer's own slot, used until the ring starts and once it stops:
  // smaller than a chunk, as a small batch needs, and mapped.
  std::size_t own_read_;
  std::size_t own_size_ = 0;
  Slot own_;
  Slot* held_ = nullptr;

  // A token cut by a read's end, carried to the next slot's start.
  std::vector<char> carry_;
  std::size_t carried_ = 0;
  std::uint64_t read_end_ = 0;  // bytes read from the descriptor
  bool ended_ = false;          // the last slot is read: end of input, an error, odd bytes
  bool at_eof_ = false;
  int read_error_ = 0;

  // The ring, once started: slot i holds ring items i, i + slots, ...
  char* ring_room_ = nullptr;
  std::size_t ring_size_ = 0;
  std::vector<Slot> ring_;
  // The slot of the stream's `item`th, counted from its first.
  Slot& slot_of(std::uint64_t item) { return ring_[static_cast<std::size_t>(item % ring_.size())]; }
  bool ring_on_ = false;  // items are taken from the ring
  bool given_back_ = false;
  std::mutex mutex_;
  std::condition_variable reader_;  // a slot came free, the limit grew, or stop
  std::condition_variable work_;    // a slot was read, or stop
  std::condition_variable done_;    // the item the consumer waits for moved on
  bool reader_waits_ = false;
  unsigned idle_workers_ = 0;
  std::uint64_t waiting_for_ = UINT64_MAX;  // the consumer's item, while it waits
  std::uint64_t read_next_ = 0;
  std::uint64_t convert_next_ = 0;
  std::uint64_t taken_ = 0;
  bool reading_ = false;
  bool stop_ = false;
  bool running_ = false;
  std::uint64_t limit_ = 0;  // bytes the batch is known to hold
  int wake_[2] = {-1, -1};   // a pipe that cuts the reader's wait
  std::unique_ptr<WorkerPool::Hands> hands_;

  // Taken so far, for a diagnostic.
  std::uint64_t newlines_taken_ = 0;
  char last_byte_ = '\n';

  std::unique_ptr<ByteSource> rest_;
  std::uint64_t rest_from_ = 0;
  char byte_before_rest_ = '\n';
  std::uint64_t newlines_before_rest_ = 0;
  RoomHeld held_room_{
      [](void* feed) noexcept { return static_cast<StreamFeed*>(feed)->give_back(); }, this};
};

}  // namespace filter
