// The chunk feed: where each chunk is cut, its bytes read and its tokens
// converted on a worker, then the chunks taken in order.
#include "threads/chunk_feed.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/cpu.hpp"
#include "threads/feed_runs.hpp"
#include "tokens/convert.hpp"
#include "tokens/token_kernels.hpp"

namespace filter {

namespace {

// How far past its nominal end a chunk looks for the separator that ends
// it: further than any token the windows convert. A longer token there is
// left to the byte-at-a-time path.
constexpr std::size_t reach = 64;

// What pread(2) gives for [offset, offset + n), up to the end of the file:
// the bytes read, or -1 with errno set.
long read_at(int fd, char* buf, std::size_t n, std::uint64_t offset) {
  PreadSource source(fd, offset);
  std::size_t got = 0;
  while (got < n) {
    const long part = source.read(buf + got, n - got);
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<long>(got);
}

// A cache line, and a size rounded up to whole ones: buffers of their own
// lines, each line written by one thread.
constexpr std::size_t line = 64;
constexpr std::size_t rounded(std::size_t size) { return (size + line - 1) / line * line; }

// The first separator in [from, to), or `to`.
const char* separator_in(const char* from, const char* to) {
  return std::find_if(from, to, [](char c) { return is_separator(static_cast<unsigned char>(c)); });
}

}  // namespace

ChunkFeed::ChunkFeed(int fd, std::uint64_t start, unsigned threads, std::size_t chunk_size,
                     Fold fold, WorkerPool* pool)
    : fd_(fd),
      start_(start),
      chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      fold_(fold),
      windows_(detail::token_kernels.choose(cpu::usable()).entry),
      // Four for each thread: room for the workers to run on while the
      // consumer makes one itself or one of them falls behind.
      slots_(4 * std::size_t{threads}),
      bytes_(threads),  // the last one the consumer's
      expected_(start) {
  // Every byte read but the first and the reach past the end is a
  // token's or a separator's: at most half of them start a token.
  const std::size_t most_bytes = chunk_size_ + 1 + reach;
  const std::size_t most_values = most_bytes / 2 + 1;
  // One block for them all, given back in one piece, where each buffer's
  // own mapping took a call of its own and the processors' flush of it.
  // Not zeroed: what follows a chunk's bytes is, as they are read, and a
  // page of values is touched only once values reach it.
  const std::size_t values_room =
      rounded((most_values + detail::simd_overrun + ahead_readable) * sizeof(std::int32_t));
  const std::size_t bytes_room = rounded(most_bytes + copy_page - 1 + detail::block_padding);
  const std::size_t a_thread = 4 * values_room + bytes_room;  // its four slots, its bytes
  if (threads > SIZE_MAX / a_thread) throw std::system_error(ENOMEM, std::generic_category());
  // Mapped, so that a part of it can be given back; page-aligned, so
  // cache-line aligned.
  void* const room = ::mmap(nullptr, threads * a_thread, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::system_error(ENOMEM, std::generic_category());
  kept_ = static_cast<char*>(room);
  kept_end_ = kept_ + threads * a_thread;
  values_room_ = values_room;
  char* at = kept_;
  for (Slot& slot : slots_) {
    slot.values = reinterpret_cast<std::int32_t*>(at);
    at += values_room;
  }
  for (char*& bytes : bytes_) {
    bytes = at;
    at += bytes_room;
  }
  try {
    pipeline_ =
        std::make_unique<Pipeline>(pool, threads - 1, slots_.size(),
                                   [this](std::uint64_t item, std::size_t slot, unsigned worker) {
                                     return make(item, slots_[slot], bytes_[worker]);
                                   });
  } catch (...) {
    ::munmap(kept_, static_cast<std::size_t>(kept_end_ - kept_));
    throw;
  }
  given_back_ = false;
}

ChunkFeed::~ChunkFeed() {
  pipeline_.reset();
  if (kept_ != kept_end_) ::munmap(kept_, static_cast<std::size_t>(kept_end_ - kept_));
}

bool ChunkFeed::give_back() noexcept {
  if (given_back_) return false;
  given_back_ = true;
  pipeline_.reset();
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The values of the slot held stay, those the reader may read, or the
  // first slot's if none is held yet: next() points there.
  std::size_t readable = ahead_readable;
  if (held_ == Pipeline::none) {
    held_ = 0;
  } else {
    readable += slots_[held_].chunk.count;
  }
  // The room is mapped from a page's start: offsets in it are a page's.
  char* const values = reinterpret_cast<char*>(slots_[held_].values);
  const auto first = static_cast<std::uintptr_t>(values - kept_);
  const std::uintptr_t last = first + std::min(values_room_, readable * sizeof(std::int32_t));
  char* const from = kept_ + first / page * page;
  char* const to = std::min(kept_end_, kept_ + (last + page - 1) / page * page);
  if (from != kept_) ::munmap(kept_, static_cast<std::size_t>(from - kept_));
  if (to != kept_end_) ::munmap(to, static_cast<std::size_t>(kept_end_ - to));
  kept_ = from;
  kept_end_ = to;
  return true;
}

// Chunk `item`: the bytes from the one before its nominal start (to tell a
// token that begins there from one that runs into it) to `reach` past its
// nominal end. Returns whether the chunk is whole.
bool ChunkFeed::make(std::uint64_t item, Slot& into, char* const room) {
  Chunk& chunk = into.chunk;
  chunk = Chunk();
  chunk.values = into.values;
  chunk.begin = UINT64_MAX;  // no chunk, unless made
  const std::uint64_t nominal = start_ + item * chunk_size_;
  const std::uint64_t from = item == 0 ? start_ : nominal - 1;
  char* const bytes = placed_like(room, static_cast<std::size_t>(from % copy_page));
  const std::size_t want = static_cast<std::size_t>(nominal + chunk_size_ + reach - from);
  const long read = read_at(fd_, bytes, want, from);
  if (read < 0) return false;  // read again, and diagnosed, a byte at a time
  const auto got = static_cast<std::size_t>(read);
  const char* const end_of_data = bytes + got;

  // The chunk starts after the first separator from `from`, the first
  // chunk at the start itself.
  const char* first = bytes;
  if (item != 0) {
    first = separator_in(bytes, end_of_data);
    if (first == end_of_data) return false;  // inside one long token: never reached
    ++first;
  }
  // ... and ends after the first separator from its nominal end - 1.
  const char* const nominal_end = bytes + (nominal + chunk_size_ - 1 - from);
  const char* last = end_of_data;
  bool cut = false;
  if (first > nominal_end) {  // a long token ran over the whole of it
    last = first;
    cut = true;
  } else if (nominal_end < end_of_data) {
    last = separator_in(nominal_end, end_of_data);
    cut = last != end_of_data;
    if (cut) ++last;
  }

  // The next chunk has its own copy of the bytes the padding overwrites.
  const char* p = first;
  const bool folding = fold_asked_.load(std::memory_order_relaxed);
  const bool blank_after =
      detail::convert_run(windows_, p, bytes + (last - bytes), into.values, fold_, folding, chunk);
  chunk.begin = from + static_cast<std::uint64_t>(first - bytes);
  chunk.size = static_cast<std::size_t>(last - first);
  chunk.whole = cut && blank_after;
  chunk.stop = from + static_cast<std::uint64_t>(p - bytes);
  // Back from p over the separators to the last token's final byte, if any.
  const char* after = p;
  if (chunk.count != 0) {
    while (is_separator(static_cast<unsigned char>(after[-1]))) --after;
    ++after;  // the byte that ended it
  }
  chunk.last_end = from + static_cast<std::uint64_t>(after - bytes);
  return chunk.whole;
}

const ChunkFeed::Chunk& ChunkFeed::next() {
  if (given_back_) {
    nothing_ = Chunk();
    nothing_.values = slots_[held_].values;
    nothing_.begin = nothing_.stop = nothing_.last_end = expected_;
    return nothing_;
  }
  const std::size_t slot = pipeline_->next();
  held_ = slot;
  Chunk& chunk = slots_[slot].chunk;
  // A chunk that does not begin where the one before ended (its read
  // failed, or the file changed under it) gives nothing: reading goes on
  // from there a byte at a time.
  if (chunk.begin != expected_) {
    chunk.count = 0;
    chunk.folded = false;
    chunk.whole = false;
    chunk.stop = expected_;
  }
  expected_ = chunk.whole ? chunk.begin + chunk.size : chunk.stop;
  return chunk;
}

ByteSource& ChunkFeed::rest() {
  if (!rest_) {
    pipeline_.reset();  // the chunks read ahead are never used
    rest_ = std::make_unique<PreadSource>(fd_, expected_);
    rest_start_ = expected_;
  }
  return *rest_;
}

bool ChunkFeed::newlines_before_rest(std::uint64_t& newlines) const {
  const std::uint64_t offset = rest_start_;
  const detail::NewlineCount count = detail::newline_kernels.choose(cpu::usable()).entry;
  constexpr std::size_t block = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buf(new char[block]);
  newlines = 0;
  for (std::uint64_t at = start_; at < offset;) {
    const long got = read_at(
        fd_, buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(block, offset - at)), at);
    if (got <= 0) {
      // Shrunk, or unreadable: any count would be a guess.
      if (got == 0) errno = 0;
      return false;
    }
    newlines += count(buf.get(), buf.get() + got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::uint64_t ChunkFeed::after(const Run& run, std::size_t tokens) const {
  const auto& chunk = static_cast<const Chunk&>(run);  // the only runs it hands out
  if (tokens == 0) return chunk.begin - start_;
  if (tokens == chunk.count) return chunk.last_end - start_;
  const std::unique_ptr<char[]> bytes(new char[chunk.size]);
  const long got = read_at(fd_, bytes.get(), chunk.size, chunk.begin);
  const std::size_t size = got < 0 ? 0 : static_cast<std::size_t>(got);
  const char* const end = detail::skip_tokens(bytes.get(), bytes.get() + size, tokens);
  return chunk.begin - start_ + static_cast<std::uint64_t>(end - bytes.get());
}

char ChunkFeed::byte_before_rest() const {
  char byte = '\n';
  if (rest_start_ > start_ && read_at(fd_, &byte, 1, rest_start_ - 1) != 1) byte = '\n';
  return byte;
}

}  // namespace filter
