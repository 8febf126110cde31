// The stream feed when room runs out on the batch's thread: wherever an
// allocation fails, the feed gives back what it can and the tokens still
// come out as they went in.
#include "threads/stream_feed.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chunks.hpp"
#include "pipe_writer.hpp"
#include "platform/out_of_memory.hpp"
#include "threads/crew.hpp"
#include "tokens/token_reader.hpp"

// Clang links ThreadSanitizer's own operator new into the program, where
// it cannot be replaced: there the allocation check is skipped.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STREAM_FEED_TEST_KEEPS_NEW
#endif
#endif

namespace {

// This thread's allocations so far, the one that fails (0: none), and
// whether a holder gave room back for it.
thread_local std::uint64_t allocations = 0;
thread_local std::uint64_t fails_at = 0;
thread_local bool gave_back = false;

#ifdef STREAM_FEED_TEST_KEEPS_NEW
constexpr bool new_replaced = false;
#else
constexpr bool new_replaced = true;

void* allocate(std::size_t size) noexcept {
  // As the programs' new handler does once malloc fails: room is asked
  // back, then the allocation tried again, here with success.
  if (++allocations == fails_at) gave_back = filter::give_back_room();
  return std::malloc(size == 0 ? 1 : size);
}
#endif

}  // namespace

#ifndef STREAM_FEED_TEST_KEEPS_NEW
// Every form but the aligned ones, so that all of them pair malloc with free
// (which GCC, seeing new's body inlined, takes for a mismatch).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (void* const p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

struct Read {
  std::vector<std::int32_t> values;
  std::string failure;
  bool threaded = false;
  bool gave_back = false;
  bool pages_kept = true;  // those mapped after room was given back
};

// Pages mapped one by one, as the process may map them once the feed has
// given room back: where its slots were, as likely as not.
class Pages {
 public:
  explicit Pages(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      void* const page = ::mmap(nullptr, filter::copy_page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (page != MAP_FAILED) pages_.push_back(page);
    }
  }
  ~Pages() {
    for (void* const page : pages_) ::munmap(page, filter::copy_page);
  }
  bool mapped() const {
    for (void* const page : pages_) {
      if (::msync(page, filter::copy_page, MS_ASYNC) != 0) return false;
    }
    return true;
  }

 private:
  std::vector<void*> pages_;
};

// The tokens of `text` through a stream feed on three threads, slots of
// 4 KiB and the threads from 16 KiB, the k-th allocation on this thread
// from the feed's making on failing (0: none).
Read read_stream(const std::string& text, std::uint64_t tokens, std::uint64_t k) {
  Read got;
  std::unique_ptr<Pages> later;
  {
    testing_support::PipeWriter writer(text, {3000, 1, 700});
    filter::Crew crew(3);
    filter::FdSource source(writer.fd());
    filter::TokenReader in(source);
    allocations = 0;
    fails_at = k;
    gave_back = false;
    auto feed = std::make_unique<filter::StreamFeed>(writer.fd(), crew, 3, filter::Fold(), 4096,
                                                     std::uint64_t{16384});
    const filter::StreamFeed& stream = *feed;
    in.take_runs_from(std::move(feed));
    in.expect(tokens);
    for (std::int32_t v = 0; in.next(v);) {
      got.values.push_back(v);
      got.threaded = got.threaded || stream.threaded();
    }
    fails_at = 0;
    got.gave_back = gave_back;
    got.failure = in.failure_message("X");
    if (gave_back) later = std::make_unique<Pages>(256);
  }
  got.pages_kept = !later || later->mapped();
  return got;
}

// A failed allocation as the threads start, while they run, and once the
// bytes after a bad token are handed on: each in turn, in one batch. What
// is mapped after room was given back is not the feed's to unmap.
TEST(StreamFeed, GivesRoomBackWhereverAnAllocationFails) {
  if (!new_replaced) GTEST_SKIP() << "operator new is the sanitizer's";
  std::mt19937_64 random(59);
  std::string text;
  std::vector<std::int32_t> values;
  for (int k = 0; k < 30000; ++k) {
    values.push_back(static_cast<std::int32_t>(random() % 2000000) - 1000000);
    text += std::to_string(values.back()) + (random() % 9 == 0 ? "\n" : " ");
  }
  text += "7x 5\n";
  testing_support::ChunkSource plain(text);
  filter::TokenReader want(plain);
  for (std::int32_t v = 0; want.next(v);) {
  }
  const std::string failure = want.failure_message("X");

  const std::uint64_t made = [&] {
    const Read got = read_stream(text, values.size(), 0);
    EXPECT_TRUE(got.threaded);
    return allocations;
  }();
  ASSERT_GT(made, 10u);
  bool any_gave_back = false;
  for (std::uint64_t k = 1; k <= made + 2; ++k) {
    const Read got = read_stream(text, values.size(), k);
    ASSERT_EQ(got.values, values) << "allocation " << k << " of " << made << " failed";
    ASSERT_EQ(got.failure, failure) << "allocation " << k << " of " << made << " failed";
    ASSERT_TRUE(got.pages_kept) << "allocation " << k << ": the feed unmapped pages not its own";
    any_gave_back = any_gave_back || got.gave_back;
  }
  EXPECT_TRUE(any_gave_back) << "no failure fell where the threads held room";
}

}  // namespace

// A batch that breaks while its writer keeps the pipe open and the reader
// thread waits for the tokens the batch promised, on a full ring (slots of
// 64) or on the pipe (a ring longer than the batch): the diagnostic comes,
// and the feed, stopped, goes without a wait for the writer.
TEST(StreamFeed, StopsWhileItsReaderWaitsOnAnOpenPipe) {
  const struct {
    std::size_t good;  // tokens before the bad one
    std::size_t chunk;
  } cases[] = {{3000, 64}, {3000, 4096}, {20000, 16384}};
  for (const auto& c : cases) {
    std::string text;
    for (std::size_t k = 0; k < c.good; ++k) text += std::to_string(k % 977) + " ";
    text += "12x 5 6\n";
    testing_support::ChunkSource plain(text);
    filter::TokenReader want(plain);
    for (std::int32_t v = 0; want.next(v);) {
    }
    const std::string what =
        std::to_string(c.good) + " tokens, slots of " + std::to_string(c.chunk);
    testing_support::PipeWriter writer(text, {1000, 7}, true);
    auto reading = std::async(std::launch::async, [&] {
      filter::Crew crew(4);
      filter::FdSource source(writer.fd());
      filter::TokenReader in(source);
      in.take_runs_from(std::make_unique<filter::StreamFeed>(writer.fd(), crew, 4, filter::Fold(),
                                                             c.chunk, std::uint64_t{2} * c.chunk));
      in.expect(std::uint64_t{1} << 40);
      std::size_t got = 0;
      for (std::int32_t v = 0; in.next(v);) ++got;
      return std::make_pair(got, in.failure_message("X"));
    });
    const bool in_time = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    writer.release();
    ASSERT_TRUE(in_time) << what << ": the feed waited for the writer";
    const auto got = reading.get();
    EXPECT_EQ(got.first, c.good) << what;
    EXPECT_EQ(got.second, want.failure_message("X")) << what;
  }
}
