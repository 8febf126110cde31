// The report writer and the decimal formatting against std::to_chars,
// through blocks of every size and sinks that fail.
#include "report/report_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chunks.hpp"
#include "decimals.hpp"

using filter::ReportWriter;
using testing_support::StringSink;

namespace {

std::string repeated(const std::string& piece, std::uint64_t times) {
  std::string all;
  for (std::uint64_t i = 0; i < times; ++i) all += piece;
  return all;
}

TEST(ReportWriter, WritesValuesExactlyAcrossBlocks) {
  const std::int32_t values[] = {0, -1, 999, INT32_MAX, INT32_MIN, 42, -1000000000};
  std::string want;
  for (const std::int32_t v : values) want += std::to_string(v) + "\n";
  for (const std::size_t block : {std::size_t{1}, std::size_t{12}, std::size_t{13}, std::size_t{50},
                                  ReportWriter::default_block}) {
    StringSink sink;
    ReportWriter out(sink, block);
    for (const std::int32_t v : values) out.write(v, '\n');
    out.close();
    EXPECT_EQ(sink.text, want) << "block " << block;
  }
}

// write_laid() as write() a value at a time: values of every width, after a
// value written alone (so a block does not start empty), through blocks that
// hold from one value to many.
TEST(ReportWriter, LaysRunsAsValueAfterValue) {
  std::mt19937 random(3);
  std::vector<std::int32_t> values;
  for (int n = 0; n < 500; ++n) {
    values.push_back(static_cast<std::int32_t>(random() >> (random() % 32)) * (n % 3 ? -1 : 1));
  }
  values.push_back(INT32_MIN);
  for (const std::size_t block :
       {std::size_t{12}, std::size_t{23}, std::size_t{24}, std::size_t{100}, std::size_t{1000}}) {
    for (const char after : {'\n', ' '}) {
      StringSink one_sink;
      StringSink each_sink;
      ReportWriter one(one_sink, block);
      ReportWriter each(each_sink, block);
      for (const std::int32_t v : values) one.write(v, after);
      each.write(values[0], after);
      each.write_laid(values.data() + 1, values.data() + values.size(),
                      [after](const std::int32_t* run, std::size_t n, char* at) {
                        return filter::detail::lay_each(run, n, after, at);
                      });
      one.close();
      each.close();
      EXPECT_EQ(each_sink.text, one_sink.text) << "block " << block;
    }
  }
}

// write_laid_each() as write_laid() range after range, whatever the threads:
// ranges of every length up to the most (empty ones too), on either side of
// the count that brings the threads in, through blocks smaller and larger
// than an item's text; and a sink that fails part way gives the failure,
// not a hang.
TEST(ReportWriter, LaysRangesOnThreadsInOrder) {
  constexpr std::size_t most = 50;
  std::mt19937 random(4);
  constexpr std::size_t many = ReportWriter::many_ranges;
  std::vector<std::vector<std::int32_t>> ranges(2 * many);
  for (auto& range : ranges) {
    range.resize(random() % (most + 1));
    for (auto& v : range) v = static_cast<std::int32_t>(random() >> (random() % 32));
  }
  const auto lay = [](const std::int32_t* run, std::size_t n, char* at) {
    return filter::detail::lay_each(run, n, '\n', at);
  };
  const auto range = [&](std::size_t i) {
    return std::pair(ranges[i].data(), ranges[i].data() + ranges[i].size());
  };
  for (const std::size_t count : {many - 1, many, many + 1, ranges.size()}) {
    for (const std::size_t block :
         {std::size_t{12}, std::size_t{700}, ReportWriter::default_block}) {
      StringSink one_sink;
      ReportWriter one(one_sink, block);
      for (std::size_t i = 0; i < count; ++i) one.write_laid(range(i).first, range(i).second, lay);
      one.close();
      for (const unsigned threads : {1u, 2u, 4u}) {
        StringSink sink;
        ReportWriter out(sink, block);
        filter::Crew crew(threads);
        out.use_threads(crew);
        out.write_laid_each(count, most, range, lay);
        out.close();
        EXPECT_EQ(sink.text, one_sink.text)
            << count << " ranges, block " << block << ", " << threads << " threads";
      }
    }
  }

  struct Failing final : filter::ByteSink {
    long write(const char*, std::size_t n) override {
      if (++writes > 3) {
        errno = ENOSPC;
        return -1;
      }
      return static_cast<long>(n);
    }
    int writes = 0;
  } sink;
  ReportWriter out(sink, 12);
  filter::Crew crew(4);
  out.use_threads(crew);
  EXPECT_THROW(out.write_laid_each(ranges.size(), most, range, lay), filter::Failure);
}

// The formatter against std::to_chars at every length's edges (each power of
// ten and its neighbours, both signs, the range's ends) and on random values
// of every bit length.
TEST(FormatDecimal, AgreesWithToChars) {
  std::vector<std::int32_t> values = testing_support::decimal_edges();
  for (int bit = 0; bit < 31; ++bit) {
    values.push_back(std::int32_t{1} << bit);
    values.push_back(static_cast<std::int32_t>((std::int64_t{1} << (bit + 1)) - 1));
  }
  std::mt19937 random(10);
  testing_support::push_random_lengths(values, random, 100000);
  for (const std::int32_t v : values) {
    char want[16];
    char got[16];
    char* const want_end = std::to_chars(want, want + sizeof want, v).ptr;
    char* const got_end = filter::detail::format_decimal(got, v);
    ASSERT_EQ(std::string(got, got_end), std::string(want, want_end)) << v;
  }
}

TEST(ReportWriter, RepeatsAValueAnyNumberOfTimes) {
  struct Case {
    std::int32_t value;
    std::uint64_t times;
  };
  const Case cases[] = {{5, 0}, {5, 1}, {-12, 7}, {0, 64}, {123, 1000}, {INT32_MIN, 333}};
  for (const std::size_t block : {std::size_t{12}, std::size_t{16}, std::size_t{64}}) {
    for (const int before : {0, 1, 5}) {  // values already pending in the block
      StringSink sink;
      ReportWriter out(sink, block);
      std::string want;
      for (const Case& c : cases) {
        for (int b = 0; b < before; ++b) {
          out.write(7, ' ');
          want += "7 ";
        }
        out.write_repeated(c.value, ' ', c.times);
        want += repeated(std::to_string(c.value) + " ", c.times);
      }
      out.close();
      EXPECT_EQ(sink.text, want) << "block " << block << ", before " << before;
    }
  }
}

TEST(ReportWriter, SurvivesShortWrites) {
  struct Trickle final : filter::ByteSink {
    long write(const char* buf, std::size_t) override {
      text += buf[0];
      return 1;
    }
    std::string text;
  } sink;
  ReportWriter out(sink, 16);
  out.write_repeated(-3, ' ', 20);
  out.close();
  EXPECT_EQ(sink.text, repeated("-3 ", 20));
}

TEST(ReportWriter, ReportsWriteErrors) {
  struct Full final : filter::ByteSink {
    long write(const char*, std::size_t) override {
      errno = result < 0 ? ENOSPC : 0;
      return result;
    }
    long result;
    explicit Full(long r) : result(r) {}
  };
  for (const long result : {-1L, 0L}) {
    Full sink(result);
    ReportWriter out(sink, 16);
    out.write(1, '\n');
    try {
      out.close();
      ADD_FAILURE() << "no failure";
    } catch (const filter::Failure& failure) {
      EXPECT_EQ(std::string(failure.what()), result < 0 ? "write error: No space left on device"
                                                        : "write error: Input/output error");
    }
  }
}

TEST(ReportWriter, ClosesTheSinkLastAndReportsAFailedClose) {
  // Some file systems report a lost write only when the file is closed.
  struct Closing final : filter::ByteSink {
    explicit Closing(int e) : error(e) {}
    long write(const char* buf, std::size_t n) override {
      if (closes > 0) return -1;
      text.append(buf, n);
      return static_cast<long>(n);
    }
    int close() override {
      ++closes;
      errno = error;
      return error == 0 ? 0 : -1;
    }
    int error;
    int closes = 0;
    std::string text;
  };
  const struct {
    int error;
    const char* failure;  // nullptr: none
  } cases[] = {
      {0, nullptr},
      {EIO, "write error: Input/output error"},
      {ENOSPC, "write error: No space left on device"},
      {EDQUOT, "write error: Disk quota exceeded"},
      {EBADF, nullptr},  // closed from the start, with nothing written: nothing lost
  };
  for (const auto& c : cases) {
    Closing sink(c.error);
    ReportWriter out(sink, 16);
    out.write_repeated(4, ' ', 10);
    try {
      out.close();
      EXPECT_EQ(c.failure, nullptr) << "no failure for " << c.error;
    } catch (const filter::Failure& failure) {
      EXPECT_STREQ(failure.what(), c.failure ? c.failure : "(none)");
    }
    EXPECT_EQ(sink.text, repeated("4 ", 10)) << c.error;
    EXPECT_EQ(sink.closes, 1) << c.error;
  }
}

TEST(FdSink, Closes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  filter::FdSink sink(fds[1]);
  ReportWriter out(sink);
  out.write(12, '\n');
  EXPECT_NO_THROW(out.close());
  char buf[8];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 3);
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 0);  // the writing end is closed
  EXPECT_EQ(sink.close(), -1);
  EXPECT_EQ(errno, EBADF);
  close(fds[0]);
}

TEST(FdSink, WaitsForRoomOnANonBlockingDescriptor) {
  // A parent may hand over standard output with O_NONBLOCK set: a full pipe
  // then means waiting for the reader, not a failed report.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  {
    filter::FdSink sink(fds[1]);
    ReportWriter out(sink);
    EXPECT_NO_THROW({
      out.write_repeated(7, ' ', 500000);  // 1 MB, far more than a pipe holds
      out.close();
    });
  }
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(got, repeated("7 ", 500000));
}

}  // namespace
