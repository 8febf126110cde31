// The stream feed: the reading side (the consumer's own reads, then the
// reader thread's), the workers' conversions, and what is left to the
// byte-at-a-time path once a slot is not whole.
#include "threads/stream_feed.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/cpu.hpp"
#include "platform/io_retry.hpp"
#include "threads/feed_runs.hpp"
#include "tokens/convert.hpp"
#include "tokens/token_kernels.hpp"

namespace filter {

namespace {

// The longest token cut by a read's end that is carried to the next slot;
// a longer one ends the feed, and the byte-at-a-time path reads it.
constexpr std::size_t longest_carry = 4096;
// The reader thread reads no less than this a call, or a slot if that is
// less: closer to the batch's known end the consumer reads, as it needs.
constexpr std::size_t least_read = 4096;
constexpr std::size_t page_rounded(std::size_t size) {
  return (size + copy_page - 1) / copy_page * copy_page;
}

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
std::uint64_t twice(std::uint64_t tokens) {
  return tokens > UINT64_MAX / 2 ? UINT64_MAX : 2 * tokens;
}

// What the feed read and did not convert, then the descriptor: the
// byte-at-a-time path's source once a slot is not whole.
class Replay final : public ByteSource {
 public:
  Replay(std::vector<std::pair<const char*, std::size_t>> parts, int fd, bool eof, int error)
      : parts_(std::move(parts)), source_(fd), eof_(eof), error_(error) {}
  long read(char* buf, std::size_t n) override {
    for (; part_ < parts_.size(); ++part_, at_ = 0) {
      const std::size_t left = parts_[part_].second - at_;
      if (left == 0) continue;
      const std::size_t k = std::min(left, n);
      std::memcpy(buf, parts_[part_].first + at_, k);
      at_ += k;
      return static_cast<long>(k);
    }
    if (error_ != 0) {
      errno = error_;
      return -1;
    }
    if (eof_) return 0;
    return source_.read(buf, n);
  }

 private:
  std::vector<std::pair<const char*, std::size_t>> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
  FdSource source_;
  bool eof_;
  int error_;
};

constexpr std::size_t values_for(std::size_t bytes) {
  // Every other byte at most starts a token.
  return (bytes + longest_carry) / 2 + 1 + detail::simd_overrun + ahead_readable;
}
constexpr std::size_t bytes_for(std::size_t bytes) {
  return copy_page - 1 + longest_carry + bytes + detail::block_padding;
}

}  // namespace

StreamFeed::StreamFeed(int fd, Crew& crew, unsigned threads, Fold fold, std::size_t chunk_size,
                       std::uint64_t threads_after)
    : fd_(fd),
      crew_(&crew),
      threads_(std::max(threads, 2u)),
      fold_(fold),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      threads_after_(threads_after),
      values_room_(values_for(chunk_size_)),
      bytes_room_(bytes_for(chunk_size_)),
      windows_(detail::token_kernels.choose(cpu::usable()).entry),
      newlines_(detail::newline_kernels.choose(cpu::usable()).entry),
      own_read_(std::min(chunk_size_, std::size_t{64} << 10)),
      carry_(longest_carry) {
  const std::size_t values = page_rounded(values_for(own_read_) * sizeof(std::int32_t));
  own_size_ = values + page_rounded(bytes_for(own_read_));
  // Mapped, so that a limit on room fails the feed, not the batch. Not
  // zeroed: a small batch touches a page of each part.
  void* const room =
      ::mmap(nullptr, own_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::system_error(ENOMEM, std::generic_category());
  own_.values = static_cast<std::int32_t*>(room);
  own_.room = static_cast<char*>(room) + values;
}

StreamFeed::~StreamFeed() {
  stop();
  if (ring_room_ != nullptr) {
    // Not the slots given back: their pages may be another mapping's now.
    const std::size_t a_slot = ring_.empty() ? ring_size_ : ring_size_ / ring_.size();
    for (std::size_t i = 0; i * a_slot < ring_size_; ++i) {
      if (i < ring_.size() && ring_[i].room == nullptr) continue;
      ::munmap(ring_room_ + i * a_slot, a_slot);
    }
  }
  ::munmap(own_.values, own_size_);
}

void StreamFeed::read_into(Slot& slot, std::size_t most, bool waits) {
  // The read lands where its bytes lie in a page of the stream, as the
  // token reader's block does.
  slot.bytes = placed_like(slot.room, static_cast<std::size_t>((read_end_ - carried_) % copy_page));
  std::memcpy(slot.bytes, carry_.data(), carried_);
  slot.last = false;
  Chunk& chunk = slot.chunk;
  chunk = Chunk();
  chunk.begin = read_end_ - carried_;
  if (waits) {
    // Cut short by stop(): nothing read, the slot stays free.
    for (;;) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      const int got = ::poll(ready, 2, -1);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0 && ready[1].revents != 0) {
        slot.bytes = nullptr;
        return;
      }
      break;  // readable, or a poll that fails leaves the read to tell
    }
  }
  char* const to = slot.bytes + carried_;
  const long got = detail::retry_transfer(fd_, POLLIN, [&] { return ::read(fd_, to, most); });
  std::size_t size = carried_;
  if (got < 0) {
    read_error_ = errno;
    slot.last = true;
  } else if (got == 0) {
    at_eof_ = true;
    slot.last = true;
  } else {
    read_end_ += static_cast<std::uint64_t>(got);
    const char* const end = to + got;
    const char* cut = end;
    while (cut != slot.bytes && !is_separator(static_cast<unsigned char>(cut[-1]))) --cut;
    const auto tail = static_cast<std::size_t>(end - cut);
    if (tail > longest_carry) {
      size += static_cast<std::size_t>(got);
      slot.last = true;
    } else {
      size = static_cast<std::size_t>(cut - slot.bytes);
      std::memcpy(carry_.data(), cut, tail);
      carried_ = tail;
    }
  }
  if (slot.last) {
    carried_ = 0;
    ended_ = true;
  }
  chunk.size = size;
}

void StreamFeed::convert(Slot& slot) {
  Chunk& chunk = slot.chunk;
  char* const bytes = slot.bytes;
  char* const end = bytes + chunk.size;
  const char* p = bytes;
  const bool folding = fold_.step != nullptr && fold_asked_.load(std::memory_order_relaxed);
  const bool blank_after =
      detail::convert_run(windows_, p, end, slot.values, fold_, folding, chunk);
  chunk.whole = !slot.last && blank_after;
  chunk.stop = static_cast<std::size_t>(p - bytes);
  chunk.newlines = chunk.whole ? newlines_(bytes, end) : 0;
}

const StreamFeed::Chunk& StreamFeed::take(Slot& slot) {
  held_ = &slot;
  const Chunk& chunk = slot.chunk;
  if (chunk.whole) {
    newlines_taken_ += chunk.newlines;
    if (chunk.size != 0) last_byte_ = slot.bytes[chunk.size - 1];
  } else {
    rest_from_ = chunk.begin + chunk.stop;
    newlines_before_rest_ = newlines_taken_ + newlines_(slot.bytes, slot.bytes + chunk.stop);
    byte_before_rest_ = chunk.stop != 0 ? slot.bytes[chunk.stop - 1] : last_byte_;
  }
  return chunk;
}

const StreamFeed::Chunk& StreamFeed::next() {
  if (ring_on_) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ != 0) slot_of(taken_ - 1).state = State::free;
    if (reader_waits_) reader_.notify_one();
    const std::uint64_t item = taken_;
    Slot& slot = slot_of(item);
    if (running_ || item < read_next_) {
      ++taken_;
      for (;;) {
        if (slot.state == State::converted) break;
        if (slot.state == State::read && convert_next_ == item) {
          // Not yet begun: made here rather than waited for.
          ++convert_next_;
          slot.state = State::converting;
          lock.unlock();
          convert(slot);
          lock.lock();
          slot.state = State::converted;
          break;
        }
        if (item == read_next_ && !reading_ && !ended_) {
          // The reader waits for the batch to say it holds more: read as
          // the token reader reads, what is needed now.
          reading_ = true;
          lock.unlock();
          read_into(slot, chunk_size_, false);
          lock.lock();
          reading_ = false;
          ++read_next_;
          slot.state = State::read;
          if (reader_waits_) reader_.notify_one();
          continue;
        }
        waiting_for_ = item;
        done_.wait(lock);
        waiting_for_ = UINT64_MAX;
      }
      // Those read and not yet begun, beyond the next, are the workers'.
      if (idle_workers_ != 0 && read_next_ - convert_next_ >= 2) work_.notify_one();
      lock.unlock();
      return take(slot);
    }
    ring_on_ = false;  // the threads gave way, and what they read is taken
  }
  if (!given_back_ && ring_room_ == nullptr && threads_ >= 2 && !ended_ &&
      read_end_ >= threads_after_ && limit_ >= saturated_sum(read_end_, 2 * chunk_size_) &&
      start()) {
    return next();
  }
  read_into(own_, own_read_, false);
  convert(own_);
  return take(own_);
}

void StreamFeed::expect(const Run& run, std::uint64_t tokens) {
  const auto& chunk = static_cast<const Chunk&>(run);  // the only runs it hands out
  if (!chunk.whole) return;
  // Each token is at least a digit and a separator.
  std::uint64_t known = saturated_sum(chunk.begin, twice(tokens));
  if (tokens > chunk.count) {
    known = std::max(known, saturated_sum(chunk.begin + chunk.size, twice(tokens - chunk.count)));
  }
  if (known <= limit_) return;
  if (!running_) {
    limit_ = known;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    limit_ = known;
    if (reader_waits_) reader_.notify_one();
  }
}

bool StreamFeed::start() {
  // Two for each thread: the reader reads into one while a worker converts
  // the other; fresh pages cost more than the lead a third would give.
  const std::size_t slots = 2 * std::size_t{threads_};
  // Nothing to give back while half set up: an allocation that fails here
  // would have give_back() tear down what start() goes on building.
  given_back_ = true;
  const std::size_t a_slot =
      page_rounded(values_room_ * sizeof(std::int32_t)) + page_rounded(bytes_room_);
  void* const room =
      ::mmap(nullptr, slots * a_slot, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) {
    given_back_ = true;  // not tried again
    fewer_threads();
    return false;
  }
  if (::pipe(wake_) != 0) {
    ::munmap(room, slots * a_slot);
    given_back_ = true;
    return false;
  }
  ::fcntl(wake_[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(wake_[1], F_SETFD, FD_CLOEXEC);
  ring_room_ = static_cast<char*>(room);
  ring_size_ = slots * a_slot;
  ring_.resize(slots);
  for (std::size_t i = 0; i < slots; ++i) {
    char* const at = ring_room_ + i * a_slot;
    ring_[i].values = reinterpret_cast<std::int32_t*>(at);
    ring_[i].room = at + page_rounded(values_room_ * sizeof(std::int32_t));
  }
  const std::uint64_t read_before = read_end_;  // the reader's, once it starts
  ring_on_ = true;
  running_ = true;
  hands_ = std::make_unique<WorkerPool::Hands>(crew_->pool());
  const unsigned workers = threads_ - 2;
  hands_->reserve(workers + 1);
  const int starter = cpu::current_processor();
  try {
    hands_->start([this, starter] {
      cpu::leave_processor(starter);
      reader();
    });
    for (unsigned t = 0; t < workers; ++t) {
      hands_->start([this, starter] {
        cpu::leave_processor(starter);
        worker();
      });
    }
  } catch (const std::system_error& error) {
    // Those started go on; with none, the consumer reads as before.
    if (error.code() == std::errc::not_enough_memory) fewer_threads();
  }
  if (hands_->size() == 0) {
    stop();
    ::munmap(ring_room_, ring_size_);
    ring_room_ = nullptr;
    ring_.clear();
    ring_on_ = false;
    given_back_ = true;  // not tried again
    return false;
  }
  crew_->say_once("stream", static_cast<unsigned>(hands_->size()) + 1,
                  "a stream past " + std::to_string(read_before >> 20) + " MiB read");
  given_back_ = false;
  return true;
}

void StreamFeed::stop() noexcept {
  if (!running_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  reader_.notify_all();
  work_.notify_all();
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  hands_->join();
  hands_.reset();
  running_ = false;
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void StreamFeed::reader() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t slots = ring_.size();
  const std::size_t least = std::min(least_read, chunk_size_);
  for (;;) {
    // reading_ first: while it is set, the consumer reads, and the reading
    // side's state is its.
    reader_waits_ = true;
    reader_.wait(lock, [&] {
      const std::uint64_t held = taken_ == 0 ? 0 : taken_ - 1;
      return stop_ ||
             (!reading_ && (ended_ || (read_next_ - held < slots && limit_ >= read_end_ + least)));
    });
    reader_waits_ = false;
    if (stop_ || ended_) return;
    reading_ = true;
    Slot& slot = slot_of(read_next_);
    const auto most =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size_, limit_ - read_end_));
    lock.unlock();
    read_into(slot, most, true);
    lock.lock();
    reading_ = false;
    if (slot.bytes == nullptr) return;  // stopped
    slot.state = State::read;
    // The consumer waiting for it converts it; otherwise an idle worker
    // does, or the consumer would convert most slots itself as it reaches
    // them.
    if (waiting_for_ == read_next_) {
      done_.notify_one();
    } else if (idle_workers_ != 0) {
      work_.notify_one();
    }
    ++read_next_;
  }
}

void StreamFeed::worker() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_workers_;
    work_.wait(lock, [&] { return stop_ || convert_next_ < read_next_; });
    --idle_workers_;
    if (stop_) return;
    const std::uint64_t item = convert_next_++;
    Slot& slot = slot_of(item);
    slot.state = State::converting;
    lock.unlock();
    convert(slot);
    lock.lock();
    slot.state = State::converted;
    if (waiting_for_ == item) done_.notify_one();
  }
}

bool StreamFeed::give_back() noexcept {
  if (given_back_ || ring_room_ == nullptr || rest_) {
    given_back_ = true;
    return false;
  }
  given_back_ = true;
  stop();
  // The slots that hold bytes read stay: a stream cannot be read again.
  const std::size_t a_slot = ring_size_ / ring_.size();
  bool freed = false;
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    if (ring_[i].state != State::free || &ring_[i] == held_) continue;
    ::munmap(ring_room_ + i * a_slot, a_slot);
    ring_[i].state = State::converting;  // never used again
    ring_[i].room = nullptr;             // nor unmapped again
    freed = true;
  }
  if (freed) fewer_threads();
  return freed;
}

ByteSource& StreamFeed::rest() {
  if (!rest_) {
    stop();
    std::vector<std::pair<const char*, std::size_t>> parts;
    const Chunk& chunk = held_->chunk;
    parts.emplace_back(held_->bytes + chunk.stop, chunk.size - chunk.stop);
    if (held_ != &own_) {
      for (std::uint64_t item = taken_; item < read_next_; ++item) {
        const Slot& slot = slot_of(item);
        parts.emplace_back(slot.bytes, slot.chunk.size);
      }
    }
    parts.emplace_back(carry_.data(), carried_);
    rest_ = std::make_unique<Replay>(std::move(parts), fd_, at_eof_, read_error_);
  }
  return *rest_;
}

std::uint64_t StreamFeed::after(const Run& run, std::size_t tokens) const {
  const auto& chunk = static_cast<const Chunk&>(run);
  const char* const bytes = held_->bytes;
  return chunk.begin +
         static_cast<std::uint64_t>(detail::skip_tokens(bytes, bytes + chunk.size, tokens) - bytes);
}

}  // namespace filter
