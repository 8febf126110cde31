// listmin: golden cases run against the built program, each kernel against
// a plain loop, and random batches against the plain model.
#include "listmin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "batch_writer.hpp"
#include "chunks.hpp"
#include "decimals.hpp"
#include "differential.hpp"
#include "golden.hpp"
#include "kernel_levels.hpp"
#include "listmin_kernels.hpp"
#include "listmin_model.hpp"

using testing_support::Golden;

namespace {

const std::string nines(32, '9');  // the bytes of a long token that a diagnostic shows

const Golden goldens[] = {
    {"the example", "2\n3\n5 2 8\n1\n1000\n", "2\n999\n", 0, ""},
    {"no cases", "0", "", 0, ""},
    {"a negative case count", "-3 1 2", "", 0, ""},
    {"an empty list answers the ceiling", "3 0 0 0", "999\n999\n999\n", 0, ""},
    {"an empty list reads only its length", "2 0 1 7", "999\n7\n", 0, ""},
    {"a negative length reads nothing", "2 -5 1 -3", "999\n-3\n", 0, ""},
    {"values above the ceiling", "1 2 1000 5000", "999\n", 0, ""},
    {"the ceiling itself", "1 3 1000 999 4000", "999\n", 0, ""},
    {"negatives", "1 2 -3 4", "-3\n", 0, ""},
    {"the range's ends", "2 1 -2147483648 1 2147483647", "-2147483648\n999\n", 0, ""},
    {"one token per line", "2\n2\n7\n3\n1\n5\n", "3\n5\n", 0, ""},
    {"every separator", "2\t2\v7\f3\r1 \n\n5", "3\n5\n", 0, ""},
    {"odd spellings", "+2 1 -0 2 007 +8", "0\n7\n", 0, ""},
    {"input after the batch is never read", "1 1 5\n\x01\xff garbage 12abc", "5\n", 0, ""},
    {"the count ends the batch, not the tokens", "2 1 5 0 1 6 1 7", "5\n999\n", 0, ""},
    {"empty input", "", "", 1, "listmin: line 1: expected the case count, found end of input\n"},
    {"only blanks", "  \n\n", "", 1,
     "listmin: line 2: expected the case count, found end of input\n"},
    {"cut short in a list", "2\n3 5 2 8\n2 1\n", "", 1,
     "listmin: line 3: expected value 2 of case 2's 2 values, found end of input\n"},
    {"cut short before a length", "2 1 5", "", 1,
     "listmin: line 1: expected the list length of case 2, found end of input\n"},
    {"a bad count", "two", "", 1, "listmin: line 1: expected the case count, found \"two\"\n"},
    {"a bad length", "1\n\n1.5 3", "", 1,
     "listmin: line 3: expected the list length of case 1, found \"1.5\"\n"},
    {"a bad value", "1 3 5 12abc 8", "", 1,
     "listmin: line 1: expected value 2 of case 1's 3 values, found \"12abc\"\n"},
    {"one value", "1 1 x", "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"x\"\n"},
    {"out of range", "1 1 2147483648", "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"2147483648\" (out of "
     "range)\n"},
    {"a bad token after good answers prints no answer", "3 1 1 1 2 1 0x10", "", 1,
     "listmin: line 1: expected value 1 of case 3's 1 value, found \"0x10\"\n"},
    {"escape bytes never reach the terminal", "1 1 5\x1b]0;owned\x07", "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"5\\x1b]0;owned\\x07\"\n"},
    {"a long bad token is cut", "1 1 " + std::string(100, '9'), "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"" + nines +
         "\"... (out of range)\n"},
    {"digits out of range by the 33rd byte stay so", "1 1 " + std::string(40, '9') + "x", "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"" + nines +
         "\"... (out of range)\n"},
    {"a bad byte after 32 digits", "1 1 " + std::string(32, '9') + "x", "", 1,
     "listmin: line 1: expected value 1 of case 1's 1 value, found \"" + nines + "\"...\n"},
    {"a huge count fails at once", "2000000000 1 5 1 6 1", "", 1,
     "listmin: line 1: expected value 1 of case 3's 1 value, found end of input\n"},
    {"a huge length fails at once", "1 2000000000 1 2 3", "", 1,
     "listmin: line 1: expected value 4 of case 1's 2000000000 values, found end of input\n"},
};

TEST(Listmin, GoldenCases) {
  for (const Golden& golden : goldens) testing_support::check_golden(LISTMIN_PROGRAM, golden);
}

TEST(Listmin, HoldsMoreThanNinetyNineCasesAndValues) {
  std::string input = "1000\n";
  std::string report;
  for (int i = 1; i <= 1000; ++i) {
    input += "150";
    for (int j = 150; j >= 1; --j) input += " " + std::to_string(i + j);
    input += "\n";
    report += std::to_string(std::min(999, i + 1)) + "\n";
  }
  testing_support::check_golden(LISTMIN_PROGRAM, {"large", input, report, 0, ""});
}

TEST(Listmin, KeepsEveryAnswerAcrossTheBlocksThatHoldThem) {
  // The answers are laid in runs of 4096, from a room that doubles: from
  // the heap to pages of its own past 2^17 answers (512 KiB), then moved by
  // mremap past 2^19 (the 2 MiB that 1 MiB rounds up to). A batch ending
  // on either side of a run's end, and past each move, each answer
  // different from its neighbours.
  for (const int cases : {4095, 4096, 4097, 8193, (1 << 17) + 1, (1 << 19) + 1}) {
    std::string input = std::to_string(cases) + "\n";
    std::string report;
    for (int i = 0; i < cases; ++i) {
      input += "2 " + std::to_string(i % 997) + " " + std::to_string(-i) + "\n";
      report += std::to_string(std::min(i % 997, -i)) + "\n";
    }
    testing_support::check_golden(LISTMIN_PROGRAM, {"blocks", input, report, 0, ""});
  }
}

TEST(Listmin, WritesTheReportInBlocksNotLines) {
  std::string input = "10000";
  for (int i = 0; i < 10000; ++i) input += " 1 5";
  struct Counting final : filter::ByteSink {
    long write(const char*, std::size_t n) override {
      ++calls;
      return static_cast<long>(n);
    }
    int calls = 0;
  } sink;
  testing_support::ChunkSource source(input);
  filter::TokenReader in(source);
  filter::ReportWriter out(sink);
  filter::Crew crew(1);
  listmin::answer_batch(in, out, crew);
  out.close();
  EXPECT_EQ(sink.calls, 1);  // 20000 bytes: one write, not one a line
}

TEST(Listmin, LowestAgreesWithThePortableLoop) {
  std::mt19937_64 random(99);
  // Every length up to a few vectors, where short lists take their own
  // paths, then long ones with and without a tail.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {255, 256, 257});
  for (const std::size_t n : lengths) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::int32_t> values(n);
      for (auto& v : values) v = static_cast<std::int32_t>(random());
      if (n != 0 && round % 4 == 0) values[static_cast<std::size_t>(random() % n)] = INT32_MIN;
      const std::int32_t start = round % 2 ? listmin::ceiling : INT32_MAX;
      const std::int32_t want =
          n == 0 ? start : std::min(start, *std::min_element(values.begin(), values.end()));
      for (const auto* kernel : testing_support::runnable(listmin::detail::kernels)) {
        EXPECT_EQ(kernel->entry.lowest(values.data(), n, start), want) << kernel->name << " " << n;
      }
    }
  }
}

// The walk over cases already converted ahead, each kernel against a plain
// reading of the same values: cases of lengths about the minimum's short
// paths, some negative, cut off anywhere, with a zero after the end (a case
// of no values, were the end not heeded), and `most` below and above the
// cases there. Every other round is mostly lists of 7 to 17 values, or of
// the longest walked eight at a time, 16, so that runs of those lists end at
// every place in an eight and near the end.
TEST(Listmin, WalkAgreesWithAPlainReading) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::int32_t> values;
    while (values.size() < 240) {
      const bool short_lists = round % 2 == 0 && random() % 12 != 0;
      const auto length = static_cast<std::int32_t>(short_lists && round % 4 == 0 ? 16
                                                    : short_lists       ? 7 + random() % 11
                                                    : random() % 6 == 0 ? -(random() % 3) - 1
                                                    : random() % 5 == 0 ? random() % 70
                                                                        : random() % 18);
      values.push_back(length);
      for (std::int32_t k = 0; k < length; ++k) {
        values.push_back(random() % 9 == 0 ? INT32_MIN : static_cast<std::int32_t>(random()));
      }
    }
    const std::size_t count = static_cast<std::size_t>(random() % (values.size() + 1));
    values.resize(count);
    values.push_back(0);
    const std::size_t most =
        random() % 3 == 0 ? static_cast<std::size_t>(random() % 12) : std::size_t{1} << 20;

    std::vector<std::int32_t> want;
    std::size_t used = 0;
    while (want.size() < most && used < count) {
      const std::int64_t length = values[used];
      const std::size_t left = count - used - 1;  // values after the length
      if (length > 0 && static_cast<std::uint64_t>(length) > left) break;
      std::int32_t minimum = listmin::ceiling;
      for (std::int64_t k = 1; k <= length; ++k) {
        minimum = std::min(minimum, values[used + static_cast<std::size_t>(k)]);
      }
      want.push_back(minimum);
      used += 1 + static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    }

    for (const auto* kernel : testing_support::runnable(listmin::detail::kernels)) {
      std::vector<std::int32_t> out(count + 1, 12345);
      const std::int32_t* at = values.data();
      const std::size_t walked = kernel->entry.walk(at, values.data() + count, out.data(), most);
      ASSERT_EQ(walked, want.size()) << kernel->name << " " << round;
      ASSERT_EQ(static_cast<std::size_t>(at - values.data()), used) << kernel->name << " " << round;
      out.resize(walked);
      ASSERT_EQ(out, want) << kernel->name << " " << round;
    }
  }
}

// The report's kernels against std::to_chars: the edges of every power of
// ten, both signs, the range's ends and random values of every bit length,
// in runs of every length about a few vectors' worth, each run's text kept
// within ReportWriter::longest bytes a value (a guard byte after them).
TEST(Listmin, ReportLaysWhatToCharsWrites) {
  std::vector<std::int32_t> values = testing_support::decimal_edges();
  std::mt19937 random(5);
  testing_support::push_random_lengths(values, random, 3000);
  const std::size_t longest = filter::ReportWriter::longest;
  const auto agree = [&](const std::int32_t* run, std::size_t n) {
    std::string want;
    for (std::size_t k = 0; k < n; ++k) want += std::to_string(run[k]) + "\n";
    for (const auto* kernel : testing_support::runnable(listmin::detail::kernels)) {
      std::string text(n * longest + 1, '#');
      const char* const end = kernel->entry.report(run, n, text.data());
      ASSERT_EQ(std::string(text.c_str(), end), want) << kernel->name << " " << n;
      ASSERT_EQ(text.back(), '#') << kernel->name << " " << n;
    }
  };
  for (std::size_t first = 0; first < values.size();) {
    const std::size_t n = std::min<std::size_t>(values.size() - first, random() % 41);
    agree(values.data() + first, n);
    first += n;
  }
  // Runs of the longest text, every value's bytes up to the guard.
  const std::vector<std::int32_t> longest_texts(40, INT32_MIN);
  for (std::size_t n = 0; n <= longest_texts.size(); ++n) agree(longest_texts.data(), n);
}

std::string random_batch(std::mt19937_64& random) {
  testing_support::BatchWriter batch(random);
  const long long cases = static_cast<long long>(testing_support::pick(random, 7)) - 1;
  batch.put(cases);
  for (long long i = 0; i < cases; ++i) {
    const long long length = static_cast<long long>(testing_support::pick(random, 10)) - 1;
    batch.put(length);
    for (long long j = 0; j < length; ++j) batch.put(batch.value());
  }
  return batch.text();
}

TEST(Listmin, AgreesWithThePlainModel) {
  testing_support::check_against_model("listmin", LISTMIN_PROGRAM, listmin::answer_batch,
                                       listmin::least_fold, testing_support::listmin_model,
                                       random_batch, 4000, listmin::detail::tables);
}

}  // namespace
