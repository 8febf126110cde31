// The token reader against the grammar's plain model, on every path of
// every kernel: odd chunks, tiny blocks, bad tokens anywhere.
#include "tokens/token_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "batch_writer.hpp"
#include "chunks.hpp"
#include "differential.hpp"
#include "kernel_levels.hpp"
#include "model.hpp"
#include "pipe_writer.hpp"
#include "reader_calls.hpp"
#include "threads/crew.hpp"
#include "threads/stream_feed.hpp"
#include "tokens/digits_swar.hpp"
#include "tokens/token_kernels.hpp"

using filter::TokenReader;
using testing_support::ChunkSource;
using testing_support::PipeWriter;

namespace {

struct Read {
  std::vector<std::int32_t> values;
  std::string failure;  // failure_message("X") after the last value
};

// Reads every token with next(), or with next_n() asking for `batch` at a
// time (0: next() alone).
Read read_all(const std::string& text, std::vector<std::size_t> chunks, std::size_t block,
              std::uint64_t batch = 0) {
  ChunkSource source(text, std::move(chunks));
  TokenReader in(source, block);
  Read got;
  std::int32_t v = 0;
  if (batch == 0) {
    while (in.next(v)) got.values.push_back(v);
  } else {
    auto take = [&](std::int32_t value) { got.values.push_back(value); };
    for (std::uint64_t n = batch; testing_support::next_n(in, n, take) == n; n = n % 5 + batch) {
    }
  }
  got.failure = in.failure_message("X");
  return got;
}

// Reads every token through next_n(), in runs of run_length() tokens.
template <class RunLength>
Read read_in_runs(TokenReader& in, RunLength run_length) {
  Read got;
  auto take = [&](std::int32_t value) { got.values.push_back(value); };
  for (;;) {
    const std::uint64_t n = run_length();
    if (testing_support::next_n(in, n, take) != n) break;
  }
  got.failure = in.failure_message("X");
  return got;
}

// Every case is read whole, a byte at a time, in odd chunks, and through
// blocks small enough that each token straddles a refill.
const std::vector<std::vector<std::size_t>> chunkings = {{1 << 20}, {1}, {3, 1, 7}, {64}};
const std::size_t blocks[] = {TokenReader::default_block, 1, 2, 5, 17};

void expect_reads(const std::string& text, const Read& want) {
  for (const auto& chunks : chunkings) {
    for (const std::size_t block : blocks) {
      SCOPED_TRACE("block " + std::to_string(block) + ", first chunk " + std::to_string(chunks[0]) +
                   ", input: " + text.substr(0, 60));
      for (const std::uint64_t batch : {0u, 1u, 3u, 1000u}) {
        const Read got = read_all(text, chunks, block, batch);
        EXPECT_EQ(got.values, want.values) << "batch " << batch;
        EXPECT_EQ(got.failure, want.failure) << "batch " << batch;
      }
    }
  }
}

// Each test of this suite runs once for every token kernel and newline
// count this processor can run: readers made within choose at that level.
const std::vector<filter::cpu::Features> levels =
    testing_support::levels_of(filter::detail::reader_tables);

std::string level_name(filter::cpu::Features level) {
  return testing_support::chosen_in(level, filter::detail::reader_tables);
}

class EveryKernel : public ::testing::TestWithParam<filter::cpu::Features> {
 protected:
  void SetUp() override { at_.emplace(GetParam()); }
  void TearDown() override { at_.reset(); }
  std::string kernels() const { return level_name(GetParam()) + ": "; }

 private:
  std::optional<testing_support::AtLevel> at_;
};

INSTANTIATE_TEST_SUITE_P(TokenReader, EveryKernel, ::testing::ValuesIn(levels),
                         [](const ::testing::TestParamInfo<filter::cpu::Features>& level) {
                           std::string name;
                           for (const char c : level_name(level.param)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// What the plain model reads of `text`, token after token.
Read model_read(const std::string& text) {
  testing_support::ModelTokens model(text);
  Read want;
  try {
    for (;;) want.values.push_back(model.next("X"));
  } catch (const testing_support::ModelFailure& failure) {
    want.failure = failure.what();
  }
  return want;
}

const std::string eoi1 = "line 1: expected X, found end of input";

struct Case {
  std::string input;
  std::vector<std::int32_t> values;
  std::string failure;
};

const std::string zeros30(30, '0');

const Case cases[] = {
    {"", {}, eoi1},
    {" \t\n\v\f\r", {}, "line 2: expected X, found end of input"},
    {"1 2\t3\n4\v5\f6\r7", {1, 2, 3, 4, 5, 6, 7}, "line 2: expected X, found end of input"},
    {"+7 -0 007 +0 -00", {7, 0, 7, 0, 0}, eoi1},
    {"2147483647 -2147483648", {INT32_MAX, INT32_MIN}, eoi1},
    {zeros30 + "5 -" + zeros30 + "2147483648", {5, INT32_MIN}, eoi1},
    {"99999999 100000000 1234567890123456",
     {99999999, 100000000},
     "line 1: expected X, found \"1234567890123456\" (out of range)"},
    {"2147483648", {}, "line 1: expected X, found \"2147483648\" (out of range)"},
    {"-2147483649", {}, "line 1: expected X, found \"-2147483649\" (out of range)"},
    {"-21474836480", {}, "line 1: expected X, found \"-21474836480\" (out of range)"},
    {"21474836470", {}, "line 1: expected X, found \"21474836470\" (out of range)"},
    {"99999999999999999999",
     {},
     "line 1: expected X, found \"99999999999999999999\" (out of range)"},
    {"1\n2\n12abc 4", {1, 2}, "line 3: expected X, found \"12abc\""},
    {"1.5", {}, "line 1: expected X, found \"1.5\""},
    {"0x10", {}, "line 1: expected X, found \"0x10\""},
    {"+-3", {}, "line 1: expected X, found \"+-3\""},
    {"5 -", {5}, "line 1: expected X, found \"-\""},
    {"+", {}, "line 1: expected X, found \"+\""},
    {"3-", {}, "line 1: expected X, found \"3-\""},
    {std::string("1 \0 2", 5), {1}, "line 1: expected X, found \"\\x00\""},
    {"\xEF\xBB\xBF"
     "1",
     {},
     "line 1: expected X, found \"\\xef\\xbb\\xbf1\""},
    {"\xD9\xA3", {}, "line 1: expected X, found \"\\xd9\\xa3\""},  // ARABIC-INDIC DIGIT THREE
    {"\n\n\x1b[2J\"\\", {}, "line 3: expected X, found \"\\x1b[2J\\\"\\\\\""},
    {std::string(40, '7') + "x",
     {},
     "line 1: expected X, found \"" + std::string(32, '7') + "\"... (out of range)"},
    // The 33rd byte is the last a diagnostic needs: a number out of range by
    // then stays so whatever follows; one in range is judged further on.
    {std::string(32, '9') + "x",
     {},
     "line 1: expected X, found \"" + std::string(32, '9') + "\"..."},
    {std::string(33, '9') + "x",
     {},
     "line 1: expected X, found \"" + std::string(32, '9') + "\"... (out of range)"},
    {"-" + zeros30 + "2147483649a",
     {},
     "line 1: expected X, found \"-" + zeros30 + "2\"... (out of range)"},
    {zeros30 + "000002147483647x", {}, "line 1: expected X, found \"" + zeros30 + "00\"..."},
    {"1\n2\n", {1, 2}, "line 2: expected X, found end of input"},
    {"1\n\n\n", {1}, "line 3: expected X, found end of input"},
};

TEST_P(EveryKernel, ReadsTokensAndDescribesWhatEndsThem) {
  // Each case also after a line of tokens, and before more, so that it
  // falls inside the SIMD path's windows.
  const std::string before =
      "1 -22 333 +4444 55555 -666666 7777777 88888888 -999999999 1000000000 ";
  const std::vector<std::int32_t> before_values = {
      1, -22, 333, 4444, 55555, -666666, 7777777, 88888888, -999999999, 1000000000};
  std::string after;
  std::vector<std::int32_t> after_values;
  for (std::int32_t v = -5; v < 20; ++v) {
    after += " " + std::to_string(v * 101);
    after_values.push_back(v * 101);
  }
  for (const Case& c : cases) {
    expect_reads(c.input, {c.values, c.failure});
    std::vector<std::int32_t> values = before_values;
    values.insert(values.end(), c.values.begin(), c.values.end());
    expect_reads(before + c.input, {values, c.failure});
    std::string failure = c.failure;
    if (failure.find("end of input") != std::string::npos) {
      values.insert(values.end(), after_values.begin(), after_values.end());
      const auto lines = std::count(c.input.begin(), c.input.end(), '\n') + 1;
      failure = "line " + std::to_string(lines) + ": expected X, found end of input";
    }
    expect_reads(before + c.input + after, {values, failure});
  }
}

TEST_P(EveryKernel, CountsLinesAcrossManyBlocks) {
  std::string text;
  for (int line = 1; line < 1000; ++line) text += std::to_string(line) + (line % 3 ? " " : "\n");
  text += "\n\nbad";
  std::vector<std::int32_t> values;
  for (int line = 1; line < 1000; ++line) values.push_back(line);
  const std::string line = std::to_string(999 / 3 + 3);
  expect_reads(text, {values, "line " + line + ": expected X, found \"bad\""});
  // Nothing but newlines: the vector count's byte-wide counters at their fullest.
  expect_reads(std::string(100000, '\n') + "bad", {{}, "line 100001: expected X, found \"bad\""});
}

TEST(TokenReader, ReadsNoFurtherThanTheTokenItWasAskedFor) {
  // Each chunk is one read(2); the reader must stop after the chunk that
  // ends the second token, leaving the rest unread.
  ChunkSource source("12 3 4\n junk that is never read", {3, 4, 100});
  TokenReader in(source);
  std::int32_t v = 0;
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, 12);
  EXPECT_EQ(source.consumed(), 3u);
  ASSERT_TRUE(in.next(v));
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, 4);
  EXPECT_EQ(source.consumed(), 7u);
}

TEST_P(EveryKernel, ReadsNoFurtherThanTheTokensItWasAskedFor) {
  // A batch of tokens long enough for the SIMD path's windows: the first
  // chunk ends with the batch's last token and its separator.
  std::string batch;
  for (int v = 0; v < 100; ++v) batch += std::to_string(v * 7919) + (v % 9 ? " " : "\n");
  ChunkSource source(batch + "junk that is never read", {batch.size(), 100});
  TokenReader in(source);
  std::vector<std::int32_t> got;
  auto take = [&](std::int32_t value) { got.push_back(value); };
  ASSERT_EQ(testing_support::next_n(in, 37, take), 37u);
  std::int32_t v = 0;
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, 37 * 7919);
  ASSERT_EQ(testing_support::next_n(in, 62, take), 62u);
  EXPECT_EQ(got.back(), 99 * 7919);
  EXPECT_EQ(source.consumed(), batch.size());
}

TEST(TokenReader, StopsReadingOnceABadTokenIsSettled) {
  // 64 MiB of one byte after a start: a malformed token, or digits out of
  // range, is not read on past the bytes its diagnostic shows.
  struct Endless final : filter::ByteSource {
    Endless(std::string first, char byte) : start(std::move(first)), fill(byte) {}
    long read(char* buf, std::size_t n) override {
      n = std::min<std::size_t>(n, 4096);
      if (given >= (std::size_t{64} << 20)) return 0;
      for (std::size_t k = 0; k < n; ++k) {
        buf[k] = given + k < start.size() ? start[given + k] : fill;
      }
      given += n;
      return static_cast<long>(n);
    }
    std::string start;
    char fill;
    std::size_t given = 0;
  };
  const auto times = [](const std::string& piece, std::size_t n) {
    std::string all;
    while (n-- > 0) all += piece;
    return all;
  };
  const struct {
    std::string start;
    char fill;
    std::string found;
  } endless[] = {
      {"", '\0', "\"" + times("\\x00", 32) + "\"..."},
      {"1 x", '\0', "\"x" + times("\\x00", 31) + "\"..."},
      {"1 5", '9', "\"5" + times("9", 31) + "\"... (out of range)"},
      {"-", '7', "\"-" + times("7", 31) + "\"... (out of range)"},
      {"1 " + zeros30 + "1", '0', "\"" + zeros30 + "10\"... (out of range)"},
  };
  for (const auto& e : endless) {
    for (const std::size_t block : {TokenReader::default_block, std::size_t{7}}) {
      Endless source(e.start, e.fill);
      TokenReader in(source, block);
      std::int32_t v = 0;
      while (in.next(v)) {
      }
      EXPECT_EQ(in.failure_message("X"), "line 1: expected X, found " + e.found) << e.start;
      const std::size_t most = e.start.size() + 33 + 4096;  // the read that held the 33rd byte
      EXPECT_LE(source.given, most) << e.start;
      EXPECT_FALSE(in.next(v));  // and stays at the failure, reading nothing more
      EXPECT_LE(source.given, most) << e.start;
    }
  }
}

TEST(TokenReader, TakesEndOfInputAsFinal) {
  // A terminal: after an end of input (^D) a read would wait for more, and
  // what is typed then belongs to nobody.
  struct Terminal final : filter::ByteSource {
    long read(char* buf, std::size_t) override {
      const std::string_view script[] = {"2 1", "", "7 "};
      const std::string_view now = script[std::min<std::size_t>(calls++, 2)];
      std::memcpy(buf, now.data(), now.size());
      return static_cast<long>(now.size());
    }
    std::size_t calls = 0;
  } source;
  TokenReader in(source);
  std::int32_t v = 0;
  ASSERT_TRUE(in.next(v));
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(in.next(v));
  EXPECT_FALSE(in.next(v));
  EXPECT_EQ(source.calls, 2u);
  EXPECT_EQ(in.failure_message("X"), eoi1);
}

TEST(TokenReader, ReportsReadErrors) {
  struct Broken final : filter::ByteSource {
    long read(char* buf, std::size_t) override {
      if (calls++ == 0) {
        buf[0] = '1';
        return 1;
      }
      errno = EIO;
      return -1;
    }
    int calls = 0;
  } source;
  TokenReader in(source);
  std::int32_t v = 0;
  EXPECT_FALSE(in.next(v));  // the error strikes mid-token
  EXPECT_EQ(in.failure_message("X"), "'standard input': Input/output error");
  EXPECT_THROW(in.fail("X"), filter::Failure);
}

TEST(TokenReader, NamesTheInputItReadsFrom) {
  struct Broken final : filter::ByteSource {
    long read(char*, std::size_t) override {
      errno = EIO;
      return -1;
    }
  } broken;
  TokenReader failing(broken);
  failing.name_input("data.txt");
  std::int32_t v = 0;
  EXPECT_FALSE(failing.next(v));
  EXPECT_EQ(failing.failure_message("X"), "data.txt: Input/output error");

  ChunkSource source("1 x");
  TokenReader in(source);
  in.name_input("data.txt");
  ASSERT_TRUE(in.next(v));
  EXPECT_FALSE(in.next(v));
  EXPECT_EQ(in.failure_message("X"), "data.txt: line 1: expected X, found \"x\"");
}

TEST_P(EveryKernel, HoldsUnreadExactlyWhatFollowsTheLastTokensEnd) {
  // What was read from the source and not consumed is what a seekable input
  // gives back: after any token, by any path, that is everything after the
  // byte that ended it. Runs of separators, tokens across blocks and tokens
  // only next_slow() takes make every path end a token somewhere. Then a
  // bad token, if any, is given back from its first byte, however far its
  // diagnostic read; the end of input gives back nothing.
  std::mt19937_64 random(11);
  auto pick = [&](std::size_t n) { return testing_support::pick(random, n); };
  const std::string odd[] = {"+5", "-0", "00000000000000000042", "2147483647", "-2147483648"};
  const std::string bad[] = {
      "x", "12x", "-", "99999999999", std::string(50, '7'), "1" + std::string(40, 'a')};
  const std::string separators = " \t\n\v\f\r";
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    std::vector<std::size_t> after;  // offset past each token's end
    const std::size_t tokens = 1 + pick(pick(4) == 0 ? 3000 : 40);
    for (std::size_t t = 0; t < tokens; ++t) {
      text += pick(10) == 0 ? odd[pick(std::size(odd))] : std::to_string(pick(100000));
      const bool last = t + 1 == tokens;
      if (last && pick(3) == 0) {
        after.push_back(text.size());  // ended by the end of input
        break;
      }
      const std::size_t run = pick(6) == 0 ? 1 + pick(70) : 1;
      for (std::size_t k = 0; k < run; ++k) text += separators[pick(separators.size())];
      after.push_back(text.size() - run + 1);
    }
    std::size_t given_back_from = text.size();
    if (after.back() != text.size() && pick(2) == 0) {
      given_back_from = text.size();
      text += bad[pick(std::size(bad))] + " 1 2 3";
    }
    const std::size_t block = pick(2) == 0 ? TokenReader::default_block : 1 + pick(300);
    ChunkSource source(text, {1 + pick(pick(2) == 0 ? 7 : 5000)});
    TokenReader in(source, block);
    std::size_t done = 0;
    while (done < after.size()) {
      std::int32_t v = 0;
      if (pick(2) == 0) {
        ASSERT_TRUE(in.next(v));
        ++done;
      } else {
        const std::uint64_t n = std::min<std::uint64_t>(1 + pick(600), after.size() - done);
        ASSERT_EQ(testing_support::next_n(in, n, [](std::int32_t) {}), n);
        done += static_cast<std::size_t>(n);
      }
      ASSERT_EQ(source.consumed() - in.unread(), after[done - 1])
          << kernels() << "block " << block << ", token " << done;
    }
    std::int32_t v = 0;
    ASSERT_FALSE(in.next(v));
    EXPECT_EQ(static_cast<std::int64_t>(source.consumed()) - in.seek_back(),
              static_cast<std::int64_t>(given_back_from))
        << kernels() << "block " << block << ", " << in.failure_message("X");
  }
}

TEST(FdSource, WaitsForDataOnANonBlockingDescriptor) {
  // Standard input may come with O_NONBLOCK set: no data yet means waiting,
  // not a read error.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(fds[1], "12 34", 5), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    close(fds[1]);
  });
  filter::FdSource source(fds[0]);
  TokenReader in(source);
  std::int32_t v = 0;
  EXPECT_TRUE(in.next(v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(in.next(v));  // its end is the end of input, after another wait
  EXPECT_EQ(v, 34);
  EXPECT_FALSE(in.next(v));
  EXPECT_EQ(in.failure_message("X"), "line 1: expected X, found end of input");
  writer.join();
  close(fds[0]);
}

TEST(TokenReader, ReadsIntoTheSamePlaceInAPageAsItsSourceReadsFrom) {
  // The kernel's copy can be several times slower between places a few
  // bytes apart within their pages: each read's destination lies as far
  // into a page as the bytes it reads lie into the input, whatever the
  // reads before returned.
  struct Paged final : filter::ByteSource {
    long read(char* buf, std::size_t n) override {
      if (reinterpret_cast<std::uintptr_t>(buf) % filter::copy_page != at % filter::copy_page) {
        ++misplaced;
      }
      n = std::min({n, sizes[reads++ % 3], text.size() - at});
      std::memcpy(buf, text.data() + at, n);
      at += n;
      return static_cast<long>(n);
    }
    std::size_t page_offset() const override { return at % filter::copy_page; }
    std::string text;
    std::size_t at;
    std::size_t sizes[3] = {5000, 4096, 1};
    std::size_t reads = 0;
    std::size_t misplaced = 0;
  };
  std::string batch;
  for (int v = 0; v < 30000; ++v) batch += std::to_string(v) + ' ';
  for (const std::size_t block : {TokenReader::default_block, std::size_t{3000}}) {
    Paged source;
    source.at = 1234;  // the batch starts there, after bytes not its own
    source.text = std::string(source.at, 'x') + batch;
    TokenReader in(source, block);
    std::int32_t v = 0;
    int count = 0;
    while (in.next(v) && v == count) ++count;
    EXPECT_EQ(count, 30000) << block;
    EXPECT_GT(source.reads, 10u) << block;
    EXPECT_EQ(source.misplaced, 0u) << block;
  }

  // A file's descriptor tells where its offset lies; a pipe's reads are
  // taken to start pages.
  const testing_support::BatchFile file(std::string(5000, 'x'), "1 2");
  EXPECT_EQ(filter::FdSource(file.fd()).page_offset(), 5000 % filter::copy_page);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(filter::FdSource(fds[0]).page_offset(), 0u);
  close(fds[0]);
  close(fds[1]);
}

TEST(TokenReader, StreamsLongLeadingZeros) {
  const std::string text = std::string(8 << 20, '0') + "5 -" + std::string(1 << 20, '0') + "9";
  ChunkSource source(text, {65536, 4093});
  TokenReader in(source);
  std::int32_t v = 0;
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, 5);
  ASSERT_TRUE(in.next(v));
  EXPECT_EQ(v, -9);
}

// The eight-bytes-at-a-time path against std::from_chars, on tokens of every
// length and sign, placed at every offset from the end of a block.
TEST_P(EveryKernel, AgreesWithFromChars) {
  std::mt19937_64 random(20261220);
  std::string text;
  std::vector<std::int32_t> want;
  std::string bad;
  for (int n = 0; n < 20000; ++n) {
    const int digits = 1 + static_cast<int>(random() % 18);
    std::string token;
    const unsigned sign = random() % 4;
    if (sign == 0) token += '-';
    if (sign == 1) token += '+';
    for (int d = 0; d < digits; ++d) token += static_cast<char>('0' + random() % 10);
    const char* first = token.data() + (token[0] == '+');
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), value);
    if (ec == std::errc() && ptr == token.data() + token.size()) {
      want.push_back(value);
      text += token;
      text += " \n\t\r\v\f"[random() % 6];
      if (random() % 8 == 0) text += ' ';
    } else if (bad.empty()) {
      bad = token;
    }
  }
  ASSERT_FALSE(bad.empty());
  const std::string end = "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                          ": expected X, found \"" + bad + "\" (out of range)";
  for (const std::size_t block : {TokenReader::default_block, std::size_t{61}, std::size_t{4096}}) {
    for (const std::uint64_t batch : {0u, 7u, 100000u}) {
      const Read got = read_all(text + bad, {1 << 20}, block, batch);
      EXPECT_EQ(got.values, want) << kernels() << "batch " << batch;
      EXPECT_EQ(got.failure, end) << kernels() << "batch " << batch;
    }
  }
}

// Near-miss tokens (signs, dots and letters among digits, runs of any length
// around the word size) through both shortcuts and the slow path, against
// the plain model: the same values, then the same diagnostic.
TEST_P(EveryKernel, AgreesWithTheModelOnNearMisses) {
  std::mt19937_64 random(4);
  const std::string alphabet = "0123456789000000000+-a.";
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int t = 0; t < 40; ++t) {
      const auto length = static_cast<std::size_t>(1 + random() % 20);
      for (std::size_t k = 0; k < length; ++k) {
        // Mostly digits, so that many tokens are good and the bad ones come late.
        text += random() % 16 == 0 ? alphabet[static_cast<std::size_t>(random() % alphabet.size())]
                                   : static_cast<char>('0' + random() % 10);
      }
      text += " \n\t\r"[random() % 4];
    }
    Read want = model_read(text);
    for (const std::size_t block : {TokenReader::default_block, std::size_t{7}}) {
      for (const std::uint64_t batch : {0u, 1000u}) {
        const Read got = read_all(text, {1 << 20}, block, batch);
        ASSERT_EQ(got.values, want.values) << text;
        ASSERT_EQ(got.failure, want.failure) << text;
      }
    }
  }
}

// Windows of well-formed tokens with an odd one at every offset (signs,
// leading zeros, bad bytes, 8 to 20 digits, runs of separators longer than a
// window), read by batches of every size on both paths, against the model.
TEST_P(EveryKernel, AgreesWithTheModelOnOddTokensAtEveryOffset) {
  std::mt19937_64 random(64);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string odd_bytes = "+-./:a\x00\x7f\x80\xff";
  const std::string separators = " \t\n\v\f\r";
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    const std::size_t odd_at = pick(64);  // where in the first windows the odd token starts
    while (text.size() < 300) {
      std::string token;
      const std::size_t kind = text.size() >= odd_at && text.size() < odd_at + 8 ? 0 : pick(12);
      if (kind == 0) {  // an odd one: a bad byte anywhere in a run of digits and signs
        const std::size_t length = 1 + pick(18);
        for (std::size_t k = 0; k < length; ++k) {
          token += pick(3) == 0 ? "+-0"[pick(3)] : static_cast<char>('0' + pick(10));
        }
        if (pick(2) == 0) token[pick(token.size())] = odd_bytes[pick(odd_bytes.size())];
      } else {  // a good one: 1-20 digits, maybe signed, maybe leading zeros
        if (pick(4) == 0) token += "+-"[pick(2)];
        if (pick(6) == 0) token += std::string(1 + pick(10), '0');  // at most 31 bytes: shown whole
        const std::size_t digits = kind == 1 ? 8 + pick(13) : 1 + pick(10);
        token += static_cast<char>('1' + pick(9));
        for (std::size_t k = 1; k < digits; ++k) token += static_cast<char>('0' + pick(10));
      }
      text += token;
      const std::size_t run = pick(10) == 0 ? 1 + pick(80) : 1;
      for (std::size_t k = 0; k < run; ++k) text += separators[pick(separators.size())];
    }
    Read want = model_read(text);
    // The model shows a bad token's bytes as they are: only the line is
    // compared when they are not printable.
    const bool printable = std::all_of(want.failure.begin(), want.failure.end(),
                                       [](char c) { return c >= 0x20 && c < 0x7f; });
    const auto shown = [&](const std::string& failure) {
      return printable ? failure : failure.substr(0, failure.find(", found"));
    };
    const std::size_t chunk = pick(2) == 0 ? 1 << 20 : 1 + pick(200);
    ChunkSource source(text, {chunk});
    TokenReader in(source, pick(2) == 0 ? TokenReader::default_block : 64 + pick(100));
    const Read got = read_in_runs(in, [&] { return 1 + pick(pick(4) == 0 ? 100 : 8); });
    ASSERT_EQ(got.values, want.values) << kernels() << text;
    ASSERT_EQ(shown(got.failure), shown(want.failure)) << kernels() << text;
  }
}

// Long runs of tokens with one separator after each, the usual input, read a
// window after another: tokens of 1 to 16 bytes (8 and 9 bytes, the range
// edges and fifteen-byte spellings of them among them) at every offset from
// a window's end, then one that stops the run (out of range, too long, two
// separators, a sign out of place, a bad byte), against the model. The stop
// comes after up to 1800 tokens or so, past several of the stretches that a
// stream checks for tokens out of range or too long.
TEST_P(EveryKernel, AgreesWithTheModelOnLongSinglySpacedRuns) {
  std::mt19937_64 random(1220);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string edges[] = {"2147483647",      "-2147483648", "+2147483647", "000002147483647",
                               "-00002147483648", "00000000",    "-0000000",    "99999999",
                               "-99999999",       "100000000",   "-100000000",  "999999999"};
  const std::string stops[] = {"2147483648",
                               "-2147483649",
                               "9999999999",
                               "0000000000000000",
                               "-000000000000001",
                               "1  2",
                               "+-1",
                               "1-",
                               "- 1",
                               "12x",
                               "+",
                               std::string("1\0", 2)};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t stop_at = 64 * pick(190) + pick(80);
    bool stopped = false;
    while (text.size() < 64 * 192) {
      std::string token;
      if (!stopped && text.size() >= stop_at) {
        token = stops[pick(std::size(stops))];
        stopped = true;
      } else if (pick(8) == 0) {
        token = edges[pick(std::size(edges))];
      } else {
        // In range: nine digits at most, after leading zeros up to the length.
        const std::size_t length = 1 + pick(pick(3) == 0 ? 15 : 10);
        if (length > 1 && pick(2) == 0) token += "-+"[pick(4) == 0];
        const std::size_t digits = std::min<std::size_t>(length - token.size(), 1 + pick(9));
        token += std::string(length - token.size() - digits, '0');
        while (token.size() < length) token += static_cast<char>('0' + pick(10));
      }
      text += token;
      text += " \n"[pick(4) == 0];
    }
    const Read want = model_read(text);
    ChunkSource source(text, {pick(2) == 0 ? std::size_t{1} << 20 : 500 + pick(3000)});
    TokenReader in(source);
    const Read got = read_in_runs(in, [&] { return 1 + pick(pick(2) == 0 ? 600 : 9); });
    ASSERT_EQ(got.values, want.values) << kernels() << text;
    ASSERT_EQ(got.failure, want.failure) << kernels() << text;
  }
}

// A lone sign, one before another sign, good signed tokens and tokens too
// long for a lane, at every offset of a run of one-separator tokens, so at
// every place in a window, its last byte included and across two: after
// short tokens, and after tokens of nine digits, which windows hold few of
// and are streamed otherwise.
TEST_P(EveryKernel, JudgesTokensAtEveryOffsetOfARun) {
  for (const std::string filler : {"5", "123456789"}) {
    for (const std::string stop : {"+", "-", "+-1", "-+1", "++1", "+1", "-7",
                                   "00000000000000000012", "-000000000000000012"}) {
      for (std::size_t offset = 6; offset < 200; ++offset) {
        // The first token is read on its own: the windows start after it.
        std::string text = "7 ";
        while (offset - text.size() >= filler.size() + 3) text += filler + " ";
        text += std::string(offset - text.size() - 1, '4') + " ";
        text += stop + " ";
        while (text.size() < 500) text += filler + " ";
        const Read want = model_read(text);
        const Read got = read_all(text, {1 << 20}, TokenReader::default_block, 1000);
        ASSERT_EQ(got.values, want.values) << stop << " at " << offset << " after " << filler;
        ASSERT_EQ(got.failure, want.failure) << stop << " at " << offset << " after " << filler;
      }
    }
  }
}

// The model's reading of a count, then lists each after its length: each
// list's values into `lists` as they are read, so that they stay when the
// model throws ModelFailure at a bad token.
void model_lists(testing_support::ModelTokens& model,
                 std::vector<std::vector<std::int32_t>>& lists) {
  const std::int32_t count = model.next("X");
  for (std::int32_t c = 0; c < count; ++c) {
    const std::int32_t length = model.next("X");
    lists.emplace_back();
    for (std::int32_t k = 0; k < length; ++k) lists.back().push_back(model.next("X"));
  }
}

// Batches shaped as the programs read them: a count, then lists each after
// its length, lengths read with next() and lists with next_runs(), as the
// buffer of values converted ahead crosses from list to list. Each batch
// ends in one of several ways (whole and followed by garbage in the same
// block, a bad token right after a list's last value or in a length's
// place, end of input inside a list), through blocks and chunks that cut
// tokens, against the model; after a whole batch, what is left unread is
// exactly what follows the byte that ended its last token. In half the
// rounds a case already converted whole is taken from ahead() instead, as
// listmin walks them.
TEST_P(EveryKernel, ReadsBatchesOfListsAsTheModelDoes) {
  std::mt19937_64 random(1212);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  enum class End { garbage, bad_after_list, bad_length, cut_short };
  const struct {
    End end;
    std::string tail;  // what follows the batch, or replaces its last part
  } endings[] = {
      {End::garbage, " x\x01 junk 12 34"},
      {End::garbage, "\n\n-"},
      {End::garbage, "\n7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26"},
      {End::bad_after_list, "5x"},
      {End::bad_after_list, "2147483648"},
      {End::bad_after_list, "+-1"},
      {End::bad_length, "9.5"},
      {End::cut_short, ""},
  };
  for (int round = 0; round < 200; ++round) {
    const auto& ending = endings[pick(std::size(endings))];
    std::vector<std::vector<std::int32_t>> lists(1 + pick(pick(4) == 0 ? 400 : 30));
    std::string text = std::to_string(lists.size()) + "\n";
    std::size_t last_values = 0;  // where the last list's values start
    for (std::size_t c = 0; c < lists.size(); ++c) {
      const std::size_t length = pick(5) == 0 ? 0 : 1 + pick(pick(8) == 0 ? 300 : 12);
      const bool last = c + 1 == lists.size();
      if (last && ending.end == End::bad_length) {
        text += ending.tail + "\n";
        break;
      }
      text += std::to_string(length) + "\n";
      last_values = text.size();
      for (std::size_t k = 0; k < length; ++k) {
        const auto magnitude = static_cast<std::int64_t>(random() % 2147483648u) >> pick(31);
        const std::int32_t value = static_cast<std::int32_t>(pick(3) == 0 ? -magnitude : magnitude);
        lists[c].push_back(value);
        text += std::to_string(value);
        text += k + 1 == length ? "\n" : pick(20) == 0 ? " \t " : " ";
      }
      if (last && ending.end == End::bad_after_list) {
        text.back() = ' ';
        text += ending.tail + "\n";
      }
    }
    if (ending.end == End::cut_short && text.size() > last_values + 1) {
      text.resize(last_values + pick(text.size() - last_values));
    }
    if (ending.end == End::garbage) text += ending.tail;

    // The model's reading: the same structure, the last token's end.
    Read want;
    std::size_t want_consumed = 0;
    testing_support::ModelTokens model(text);
    std::vector<std::vector<std::int32_t>> want_lists;
    try {
      model_lists(model, want_lists);
      want_consumed = std::min(model.last_end() + 1, text.size());
    } catch (const testing_support::ModelFailure& failure) {
      want.failure = failure.what();
    }
    for (const auto& list : want_lists)
      want.values.insert(want.values.end(), list.begin(), list.end());

    const std::size_t chunk = pick(3) == 0 ? 1 + pick(100) : std::size_t{1} << 20;
    const std::size_t block = pick(2) == 0 ? TokenReader::default_block : 16 + pick(600);
    ChunkSource source(text, {chunk});
    TokenReader in(source, block);
    Read got;
    const bool walk = pick(2) == 0;
    std::int32_t count = 0;
    bool whole = in.next(count);
    for (std::int32_t c = 0; whole && c < count; ++c) {
      const TokenReader::Ahead ahead = in.ahead();
      if (walk && ahead.count > 0) {
        const auto n = static_cast<std::size_t>(std::max(ahead.values[0], 0));
        if (n < ahead.count) {
          got.values.insert(got.values.end(), ahead.values + 1, ahead.values + 1 + n);
          in.take(n + 1);
          continue;
        }
      }
      std::int32_t length = 0;
      whole = in.next(length);
      const auto n = static_cast<std::uint64_t>(std::max(length, 0));
      whole = whole && in.next_runs(n, [&](const std::int32_t* run, std::size_t size) {
        got.values.insert(got.values.end(), run, run + size);
      }) == n;
    }
    if (!whole) got.failure = in.failure_message("X");
    SCOPED_TRACE("block " + std::to_string(block) + ", chunk " + std::to_string(chunk) +
                 (walk ? ", walked" : "") + ", input: " + text.substr(0, 200));
    ASSERT_EQ(got.values, want.values);
    ASSERT_EQ(got.failure, want.failure);
    if (whole) {
      EXPECT_EQ(source.consumed() - in.unread(), want_consumed);
    }
  }
}

// The word-at-a-time shortcut on its own: a table of tokens at its edges
// (lengths 7, 8, 15 and 16, signs, the range's ends, a missing terminator),
// then random digit strings against plain arithmetic.
// A file that grows while its chunks are read, its size only a hint: the
// chunks past the end it had are read as they come, or give way to the
// byte-at-a-time path, which reads on; every token arrives, in order, then
// the end of input on the last line.
TEST(ChunkFeed, ReadsAFileThatGrowsWhileItIsRead) {
  std::string text;
  std::vector<std::int32_t> want;
  for (std::int32_t v = 0; v < 20000; ++v) {
    want.push_back(v * 7 - 5000);
    text += std::to_string(want.back()) + (v % 9 == 8 ? "\n" : " ");
  }
  // The last line has no newline: it is the one after the last newline.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::mt19937_64 random(21);
  for (int round = 0; round < 20; ++round) {
    const std::size_t cut = static_cast<std::size_t>(random() % text.size());
    const testing_support::BatchFile file("", text.substr(0, cut));
    filter::FdSource source(file.fd());
    filter::TokenReader in(source, static_cast<std::size_t>(1 + random() % 300));
    in.take_runs_from(
        std::make_unique<filter::ChunkFeed>(file.fd(), 0, 2 + static_cast<unsigned>(round % 3),
                                            static_cast<std::size_t>(1 + random() % 200)));
    const std::string rest = text.substr(cut);
    ASSERT_EQ(::pwrite(file.fd(), rest.data(), rest.size(), static_cast<off_t>(cut)),
              static_cast<ssize_t>(rest.size()));
    std::vector<std::int32_t> got;
    for (std::int32_t value = 0; in.next(value);) got.push_back(value);
    ASSERT_EQ(got, want) << "cut at " << cut;
    EXPECT_EQ(in.failure_message("more"),
              "line " + std::to_string(lines) + ": expected more, found end of input")
        << "cut at " << cut;
  }
}

// The least of lists long enough to take chunks whole, each chunk's least
// found on its worker: the same leasts, the same diagnostic and the same
// offset after the batch as the model's, on chunks of a byte to a few
// hundred, with tokens spoilt, the end cut off or junk after the batch.
// The reader's own least must have read fewer values than the lists hold,
// or no chunk was taken whole.
std::int32_t least_of(const std::int32_t* values, std::size_t n, std::int32_t from) {
  return std::accumulate(values, values + n, from,
                         [](std::int32_t a, std::int32_t b) { return std::min(a, b); });
}
std::uint64_t values_read = 0;
std::int32_t least_read(const std::int32_t* values, std::size_t n, std::int32_t from) {
  values_read += n;
  return least_of(values, n, from);
}

TEST(ChunkFeed, TakesTheLeastOfChunksWithinALongList) {
  using testing_support::pick;
  std::mt19937_64 random(31);
  std::uint64_t listed = 0;
  values_read = 0;
  for (int round = 0; round < 300; ++round) {
    // Spelt plainly, so that the chunks are converted whole up to the
    // damage, if any.
    std::vector<std::string> tokens;
    const std::size_t lists = pick(random, 4);
    tokens.push_back(std::to_string(lists));
    for (std::size_t c = 0; c < lists; ++c) {
      const std::size_t length = pick(random, 4) == 0 ? pick(random, 10) : pick(random, 600);
      tokens.push_back(std::to_string(length));
      for (std::size_t k = 0; k < length; ++k) {
        tokens.push_back(std::to_string(static_cast<std::int32_t>(random())));
      }
    }
    switch (pick(random, 4)) {
      case 0:
        tokens[pick(random, tokens.size())] = "12x";
        break;
      case 1:
        tokens.resize(pick(random, tokens.size()));
        break;
      case 2:
        tokens.push_back("junk");
        break;
    }
    std::string text;
    for (const std::string& token : tokens) text += token + (pick(random, 9) == 0 ? "\n" : " ");
    // Now and then a run of separators after the batch that the windows
    // cross whole: the offset left is still just past the last token.
    if (pick(random, 4) == 0) text += std::string(64 + pick(random, 200), '\f');

    std::vector<std::int32_t> want;
    std::string want_failure;
    std::uint64_t want_after = 0;
    testing_support::ModelTokens model(text);
    std::vector<std::vector<std::int32_t>> want_lists;
    try {
      model_lists(model, want_lists);
      want_after = std::min<std::uint64_t>(model.last_end() + 1, text.size());
    } catch (const testing_support::ModelFailure& failure) {
      want_failure = failure.what();
    }
    for (const auto& list : want_lists)
      want.push_back(least_of(list.data(), list.size(), INT32_MAX));

    const testing_support::BatchFile file(std::string(pick(random, 3), ' '), text);
    filter::FdSource source(file.fd());
    TokenReader in(source, 1 + pick(random, 300));
    in.take_runs_from(std::make_unique<filter::ChunkFeed>(
        file.fd(), file.start(), 2 + static_cast<unsigned>(pick(random, 3)), 1 + pick(random, 200),
        filter::Fold{least_of, INT32_MAX}));
    std::vector<std::int32_t> got;
    std::int32_t count = 0;
    bool whole = in.next(count);
    for (std::int32_t c = 0; whole && c < count; ++c) {
      std::int32_t length = 0;
      whole = in.next(length);
      const auto n = static_cast<std::uint64_t>(std::max(length, 0));
      std::int32_t least = INT32_MAX;
      whole = whole && in.next_folded(n, least_read, least) == n;
      if (whole) got.push_back(least);
      listed += n;
    }
    SCOPED_TRACE(text.substr(0, 300));
    if (!whole) {
      ASSERT_EQ(in.failure_message("X"), want_failure);
      continue;
    }
    ASSERT_EQ(want_failure, "");
    ASSERT_EQ(got, want);
    ::lseek(file.fd(), static_cast<off_t>(-in.seek_back()), SEEK_CUR);
    EXPECT_EQ(file.offset(), want_after);
  }
  EXPECT_LT(values_read, listed * 3 / 4);
}

// A file cut short once its chunks are read: the offset left after the
// batch's last token is found again within what is left of its chunk (the
// cut, if that comes first), never past its end; and a diagnostic that needs the
// line of a byte no longer there says the file shrank instead.
TEST(ChunkFeed, StaysWithinAFileCutShortWhileItIsRead) {
  const std::size_t asked = 12345;  // tokens, well within a chunk of 4096 bytes
  std::string text;
  std::size_t after = 0;  // just past the separator of the last token asked for
  for (std::size_t v = 0; v < 30000; ++v) {
    text += std::to_string(v) + (v % 10 == 9 ? "\n" : " ");
    if (v + 1 == asked) after = text.size();
  }
  for (const std::size_t cut : {std::size_t{0}, after - 7, after - 1, after, after + 300}) {
    const testing_support::BatchFile file("", text);
    filter::FdSource source(file.fd());
    TokenReader in(source);
    in.take_runs_from(std::make_unique<filter::ChunkFeed>(file.fd(), 0, 3, 4096));
    std::int32_t v = 0;
    for (std::size_t k = 0; k < asked; ++k) ASSERT_TRUE(in.next(v));
    ASSERT_EQ(::ftruncate(file.fd(), static_cast<off_t>(cut)), 0);
    const std::int64_t left = -in.seek_back();
    if (cut == 0) {  // before the chunk: somewhere up to its end
      EXPECT_LE(left, static_cast<std::int64_t>(after));
    } else {
      EXPECT_EQ(left, static_cast<std::int64_t>(std::min(after, cut))) << "cut at " << cut;
    }
  }
  for (const bool named : {false, true}) {
    const testing_support::BatchFile file("", text);
    filter::FdSource source(file.fd());
    TokenReader in(source);
    if (named) in.name_input("'f'");
    in.take_runs_from(std::make_unique<filter::ChunkFeed>(file.fd(), 0, 2, 4096));
    std::int32_t v = 0;
    for (int k = 0; k < 30000; ++k) ASSERT_TRUE(in.next(v));
    ASSERT_EQ(::ftruncate(file.fd(), static_cast<off_t>(text.size() / 2)), 0);
    EXPECT_FALSE(in.next(v));
    EXPECT_EQ(in.failure_message("X"),
              std::string(named ? "'f'" : "'standard input'") + ": file shrank while being read");
  }
}

// Good tokens that the windows and parse_token leave to the byte-at-a-time
// path are taken within their chunk, which goes on: the chunks give way
// only at the end, or at a token that is bad after all, with the model's
// diagnostic.
TEST(ChunkFeed, TakesOddButGoodTokensWithinTheirChunk) {
  const std::string odd[] = {"00000000000001009",
                             "+5",
                             "-0000000000000000000007",
                             "+00000000000000000000000002147483647",
                             "-2147483648",
                             "-000000000000000000002147483648",
                             "+0"};
  const std::string bad[] = {"00000000000000000002147483648", "+-5", "+"};
  std::mt19937_64 random(41);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    std::size_t last_odd = 0;
    for (int v = 0; v < 20000; ++v) {
      if (v % 997 == 500) {
        last_odd = text.size();
        text += odd[testing_support::pick(random, std::size(odd))];
      } else {
        text += std::to_string(v * 13 - 9000);
      }
      text += v % 9 == 8 ? "\n" : " ";
    }
    const bool spoilt = round % 4 == 3;
    if (spoilt)
      text.insert(text.size() / 2,
                  " " + bad[static_cast<std::size_t>(round / 4) % std::size(bad)] + " ");
    testing_support::ModelTokens model(text);
    std::vector<std::int32_t> want;
    std::string want_failure;
    try {
      for (;;) want.push_back(model.next("X"));
    } catch (const testing_support::ModelFailure& failure) {
      want_failure = failure.what();
    }
    const testing_support::BatchFile file("", text);
    filter::FdSource source(file.fd());
    TokenReader in(source, 1 + testing_support::pick(random, 5000));
    auto feed = std::make_unique<filter::ChunkFeed>(
        file.fd(), 0, 2 + static_cast<unsigned>(round % 3),
        static_cast<std::size_t>(64 + testing_support::pick(random, 8000)));
    const filter::ChunkFeed& chunks = *feed;
    in.take_runs_from(std::move(feed));
    std::vector<std::int32_t> got;
    for (std::int32_t value = 0; in.next(value);) got.push_back(value);
    ASSERT_EQ(got, want) << "round " << round;
    EXPECT_EQ(in.failure_message("X"), want_failure);
    if (!spoilt) {
      EXPECT_GT(chunks.rest_from(), last_odd) << "round " << round;
    }
  }
}

// Chunks of tens of KiB, which a worker converts and folds a piece of
// longest_run values at a time: each chunk's least is that of all its
// values, wherever it lies among the pieces: in the first, on either side
// of a piece's edge, in a later one, last. Every value is four bytes, so a
// chunk of a multiple of four begins on its nominal start.
TEST(ChunkFeed, FindsTheLeastInEveryPieceOfAChunk) {
  constexpr std::size_t piece = TokenReader::longest_run;
  constexpr std::size_t chunks = 24;
  for (const std::size_t chunk_size : {std::size_t{40} << 10, std::size_t{64} << 10}) {
    const std::size_t a_chunk = chunk_size / 4;
    const std::size_t places[] = {0, piece - 1, piece, piece + 1, 6000, a_chunk - 1};
    std::string text;
    std::vector<std::int32_t> want(chunks);
    for (std::size_t k = 0; k < chunks; ++k) {
      const std::size_t at = places[k % std::size(places)];
      want[k] = 100 + static_cast<std::int32_t>(k);
      for (std::size_t j = 0; j < a_chunk; ++j) {
        text += j == at ? std::to_string(want[k]) + "\n" : "500 ";
      }
    }
    const testing_support::BatchFile file("", text);
    filter::ChunkFeed feed(file.fd(), 0, 3, chunk_size, {least_of, INT32_MAX});
    feed.ask_fold();
    std::size_t found = 0;
    for (std::size_t k = 0;; ++k) {
      const filter::ChunkFeed::Chunk& chunk = feed.next();
      const std::string what = std::to_string(chunk_size) + "-byte chunk " + std::to_string(k);
      if (k < chunks) {
        ASSERT_EQ(chunk.count, a_chunk) << what;
        EXPECT_EQ(least_of(chunk.values, chunk.count, INT32_MAX), want[k]) << what;
      }
      // Chunks made before the least was asked for have none.
      if (chunk.folded) {
        ASSERT_EQ(chunk.fold, least_of(chunk.values, chunk.count, INT32_MAX)) << what;
        ++found;
      }
      if (!chunk.whole) break;
    }
    EXPECT_GE(found, chunks / 2);
  }
}

// Random well-formed tokens, `n` of them, on lines of random lengths.
std::string random_tokens(std::mt19937_64& random, std::size_t n,
                          std::vector<std::int32_t>& values) {
  std::string text;
  for (std::size_t k = 0; k < n; ++k) {
    const auto digits = static_cast<int>(1 + random() % 9);
    std::int64_t v = static_cast<std::int64_t>(random() % 1000000000) % [&] {
      std::int64_t m = 1;
      for (int d = 0; d < digits; ++d) m *= 10;
      return m;
    }();
    if (random() % 3 == 0) v = -v;
    values.push_back(static_cast<std::int32_t>(v));
    text += std::to_string(v);
    text += random() % 11 == 0 ? "\n" : random() % 7 == 0 ? "\t " : " ";
  }
  return text;
}

// Every token of a stream through the stream feed, the threads started
// early on slots of a few bytes to a few KiB, the batch promising what it
// holds: the same values and the same diagnostic, line and all, as the
// token reader's own block gives, with tokens spoilt or odd anywhere (on a
// slot's edge, in a slot read ahead), a token too long to carry, the end
// cut off, and the writer's pieces of any size.
template <class T>
T one_of(std::mt19937_64& random, std::initializer_list<T> choices) {
  return choices.begin()[testing_support::pick(random, choices.size())];
}

TEST(StreamFeed, ReadsAsTheReadersOwnBlockReads) {
  std::mt19937_64 random(41);
  for (int round = 0; round < 120; ++round) {
    std::vector<std::int32_t> values;
    std::string text =
        random_tokens(random, 200 + static_cast<std::size_t>(random() % 3000), values);
    std::size_t promised = values.size();
    switch (round % 6) {
      case 0:  // as written
        break;
      case 1: {  // a bad token anywhere
        const std::size_t at = static_cast<std::size_t>(random() % text.size());
        text.insert(at, one_of<const char*>(random, {"x", "--1", "99999999999", "1-"}));
        break;
      }
      case 2:  // no newline at the end, the last token ended by it
        while (!text.empty() && filter::is_separator(static_cast<unsigned char>(text.back()))) {
          text.pop_back();
        }
        break;
      case 3:  // odd but good tokens: a sign, leading zeros
        text.insert(0, "+7 0000000000000000000000012\n-0000000000000000001 ");
        promised += 3;
        break;
      case 4:  // a token longer than any carried
        text.insert(static_cast<std::size_t>(random() % text.size()),
                    " " + std::string(5000, '0') + "5 ");
        promised += 1;
        break;
      case 5:  // a promise the batch breaks: fewer tokens than counted
        promised += 1000;
        break;
    }
    const Read want = read_all(text, {1 << 20}, TokenReader::default_block);
    const std::size_t chunk = one_of<std::size_t>(random, {1, 5, 64, 700, 4096});
    const unsigned threads = 2 + static_cast<unsigned>(round % 3);
    PipeWriter writer(text, {static_cast<std::size_t>(1 + random() % 9000), 1, 300});
    filter::Crew crew(threads);  // outlives the feed, whose workers are its
    filter::FdSource source(writer.fd());
    TokenReader in(source);
    auto feed = std::make_unique<filter::StreamFeed>(writer.fd(), crew, threads, filter::Fold(),
                                                     chunk, static_cast<std::uint64_t>(chunk));
    const filter::StreamFeed& stream = *feed;
    in.take_runs_from(std::move(feed));
    in.expect(promised);
    Read got;
    for (std::int32_t v = 0; in.next(v);) got.values.push_back(v);
    got.failure = in.failure_message("X");
    ASSERT_EQ(got.values, want.values) << "round " << round << ", slots of " << chunk;
    ASSERT_EQ(got.failure, want.failure) << "round " << round << ", slots of " << chunk;
    if (chunk >= 64 && text.size() > 8 * chunk && round % 6 != 4) {
      EXPECT_TRUE(stream.threaded()) << "round " << round;
    }
  }
}

// A writer that pauses once its batch is out, the pipe left open: every
// token the batch counted arrives, read ahead on the threads, without a
// wait for more; with its lists read through next_folded() and next().
// A small batch starts no thread.
TEST(StreamFeed, HandsOnWhatAPausedWriterWrote) {
  std::mt19937_64 random(43);
  for (const std::size_t n : {std::size_t{3}, std::size_t{20000}, std::size_t{100000}}) {
    for (const bool folded : {false, true}) {
      std::vector<std::int32_t> values;
      const std::string text = std::to_string(n) + "\n" + random_tokens(random, n, values) + "\n";
      PipeWriter writer(text, {4096, 100, 70000}, true);
      filter::Crew crew(3);
      filter::FdSource source(writer.fd());
      TokenReader in(source);
      auto feed = std::make_unique<filter::StreamFeed>(
          writer.fd(), crew, 3, filter::Fold{least_of, INT32_MAX}, 4096, std::uint64_t{16384});
      const filter::StreamFeed& stream = *feed;
      in.take_runs_from(std::move(feed));
      // On a thread of its own, so that a read that waits shows as a time out.
      auto reading = std::async(std::launch::async, [&] {
        std::int32_t count = 0;
        if (!in.next(count)) return std::int64_t{-1};
        std::int32_t least = INT32_MAX;
        if (folded) {
          if (in.next_folded(static_cast<std::uint64_t>(count), least_of, least) !=
              static_cast<std::uint64_t>(count))
            return std::int64_t{-2};
        } else {
          in.expect(static_cast<std::uint64_t>(count));
          for (std::int32_t k = 0, v = 0; k < count; ++k) {
            if (!in.next(v)) return std::int64_t{-2};
            least = std::min(least, v);
          }
        }
        return std::int64_t{least};
      });
      const bool in_time = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      writer.release();  // lets a reader that waits go on, to fail
      ASSERT_TRUE(in_time) << n << " tokens: the batch waited for more";
      EXPECT_EQ(reading.get(), *std::min_element(values.begin(), values.end())) << n;
      EXPECT_EQ(stream.threaded(), n > 3) << n;
    }
  }
}

// What the feed reads past the batch's end is no more than a read of its
// own block, as the token reader's: the rest is left in the pipe for
// whoever reads it next, though the reader thread could read far ahead.
TEST(StreamFeed, ReadsNoFurtherPastTheBatchThanABlock) {
  std::mt19937_64 random(47);
  for (const std::size_t chunk : {std::size_t{512}, std::size_t{4096}}) {
    for (const std::size_t n : {std::size_t{5000}, std::size_t{50000}}) {
      std::vector<std::int32_t> values;
      const std::string batch = std::to_string(n) + "\n" + random_tokens(random, n, values) + "\n";
      const std::string after(200000, '7');
      PipeWriter writer(batch + after, {65536});
      filter::FdSource source(writer.fd());
      {
        filter::Crew crew(4);
        TokenReader in(source);
        in.take_runs_from(std::make_unique<filter::StreamFeed>(writer.fd(), crew, 4, filter::Fold(),
                                                               chunk, std::uint64_t{2} * chunk));
        std::int32_t count = 0;
        ASSERT_TRUE(in.next(count));
        in.expect(static_cast<std::uint64_t>(count));
        for (std::int32_t k = 0, v = 0; k < count; ++k) ASSERT_TRUE(in.next(v));
      }
      const std::string left = writer.rest();
      EXPECT_GE(left.size() + chunk, after.size()) << n << " tokens, slots of " << chunk;
      EXPECT_EQ(left, after.substr(after.size() - left.size())) << n;
    }
  }
}

// The tests' and fuzzers' batch file, past a file size limit (its signal
// ignored): the write that the limit cuts short goes on, and the one that
// fails then says why.
TEST(BatchFile, WritesOnAfterAShortWriteAndSaysWhyItFails) {
  const auto write_past_a_limit = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{50000, 50000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      const testing_support::BatchFile file("#", std::string(100000, '7'));
    } catch (const std::runtime_error& error) {
      std::fprintf(stderr, "%s\n", error.what());
      std::_Exit(3);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(write_past_a_limit(), ::testing::ExitedWithCode(3),
              "temporary file not written: File too large");
}

TEST(DigitsSwar, ParsesTheUsualTokenAndLeavesTheRest) {
  const struct {
    std::string bytes;   // followed by NULs in the test's buffer
    std::size_t length;  // 0: left to the byte-at-a-time path
    std::int32_t value;
  } tokens[] = {
      {"7 ", 1, 7},
      {"-7\n", 2, -7},
      {"-0\t", 2, 0},
      {"1234567 ", 7, 1234567},
      {"-123456 ", 7, -123456},
      {"12345678 ", 8, 12345678},
      {"-1234567\r", 8, -1234567},
      {"2147483647 ", 10, INT32_MAX},
      {"-2147483648 ", 11, INT32_MIN},
      {"000000000000042\f", 15, 42},
      {"-00000000000042\v", 15, -42},
      {"2147483648 ", 0, 0},
      {"-2147483649 ", 0, 0},
      {"0000000000000042 ", 0, 0},
      {"+7 ", 0, 0},
      {"- ", 0, 0},
      {" 5 ", 0, 0},
      {"12a4 ", 0, 0},
      {"1234567a ", 0, 0},
      {"12345678a ", 0, 0},
      {"1-2 ", 0, 0},
      {"12", 0, 0},        // ended by a NUL, not a separator
      {"12345678", 0, 0},  // the same, past the first word
  };
  for (const auto& t : tokens) {
    char buf[48] = {};
    std::memcpy(buf, t.bytes.data(), t.bytes.size());
    std::int32_t value = 12345;
    EXPECT_EQ(filter::detail::parse_token(buf, value), t.length) << t.bytes;
    if (t.length != 0) {
      EXPECT_EQ(value, t.value) << t.bytes;
    }
  }

  std::mt19937_64 random(8);
  for (int n = 0; n < 20000; ++n) {
    std::string digits;
    const auto count = static_cast<std::size_t>(1 + random() % 15);
    while (digits.size() < count) digits += static_cast<char>('0' + random() % 10);
    char word[8];
    for (std::size_t k = 0; k < 8; ++k) {
      word[k] = static_cast<char>(k < count ? digits[k] - '0' : 0);
    }
    if (count == 8) {
      EXPECT_EQ(filter::detail::parse_eight_digits(filter::detail::load_le64(word)),
                std::stoull(digits))
          << digits;
    }
    char buf[48] = {};
    std::memcpy(buf, digits.data(), count);
    buf[count] = ' ';
    const unsigned long long want = std::stoull(digits);
    std::int32_t value = 0;
    const std::size_t length = filter::detail::parse_token(buf, value);
    if (want <= INT32_MAX) {
      ASSERT_EQ(length, count) << digits;
      EXPECT_EQ(static_cast<unsigned long long>(value), want) << digits;
    } else {
      EXPECT_EQ(length, 0u) << digits;
    }
  }
}

}  // namespace
