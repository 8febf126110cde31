#include "trimatch.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "differential.hpp"
#include "golden.hpp"
#include "model.hpp"

using testing_support::Golden;

namespace {

const Golden goldens[] = {
    {"nothing in common", "1 2 2 2 1 2 3 4 5 6", "", 0, ""},
    {"a value per combination of positions", "1\n2 1 3\n5 5\n5\n5 5 5\n", "5 5 5 5 5 5 ", 0, ""},
    {"first-list order", "1 2 2 2 3 1 1 3 1 3", "3 1 ", 0, ""},
    {"a zero match is written", "1 1 1 1 0 0 0", "0 ", 0, ""},
    {"matches after a zero are written", "1 3 3 3 0 4 9 9 4 0 0 4 9", "0 4 9 ", 0, ""},
    {"an empty first list still reads the others", "1 0 2 2 1 2 1 2", "", 0, ""},
    {"empty lists keep the batch in step", "2 2 0 1 7 7 3 1 2 3 7 7 7 7 7 7", "7 7 7 7 7 7 ", 0,
     ""},
    {"negative lengths read nothing", "1 -1 -5 2 4 4", "", 0, ""},
    {"negatives", "1 2 2 2 -4 8 8 -4 -4 8", "-4 8 ", 0, ""},
    {"the range's ends",
     "1 2 2 2 -2147483648 2147483647 2147483647 -2147483648 -2147483648 2147483647",
     "-2147483648 2147483647 ", 0, ""},
    {"cases follow each other on one line", "3 1 1 1 5 5 5 1 1 1 1 2 3 1 1 1 6 6 6", "5 6 ", 0, ""},
    {"a later case with fewer matches", "2 3 3 3 1 2 3 1 2 3 1 2 3 1 1 1 9 9 9", "1 2 3 9 ", 0, ""},
    {"no cases", "0", "", 0, ""},
    {"a negative case count", "-1 1 1 1 5 5 5", "", 0, ""},
    {"input after the batch is never read", "1 1 1 1 4 4 4\n\x01 junk", "4 ", 0, ""},
    {"empty input", "", "", 1, "trimatch: line 1: expected the case count, found end of input\n"},
    {"cut short in the lengths", "1 3 3", "", 1,
     "trimatch: line 1: expected the third length of case 1, found end of input\n"},
    {"cut short in the third list", "1\n1 1 2\n4\n4\n", "", 1,
     "trimatch: line 4: expected value 1 of case 1's third list, found end of input\n"},
    {"a bad first length", "2 1 1 1 3 3 3 x", "", 1,
     "trimatch: line 1: expected the first length of case 2, found \"x\"\n"},
    {"a bad second length", "1 1 +-1", "", 1,
     "trimatch: line 1: expected the second length of case 1, found \"\\+-1\"\n"},
    {"a bad second-list value", "1 1 2 1 5 5 5.0 5", "", 1,
     "trimatch: line 1: expected value 2 of case 1's second list, found \"5\\.0\"\n"},
    {"a bad first-list value", "1 1 1 1 -2147483649 1 1", "", 1,
     "trimatch: line 1: expected value 1 of case 1's first list, found \"-2147483649\" \\(out of "
     "range\\)\n"},
    {"a huge length fails at once", "1 2000000000 1 1 5 5 5", "", 1,
     "trimatch: line 1: expected value 4 of case 1's first list, found end of input\n"},
};

TEST(Trimatch, GoldenCases) {
  for (const Golden& golden : goldens) testing_support::check_golden(TRIMATCH_PROGRAM, golden);
}

TEST(Trimatch, HasNoSizeLimits) {
  // 300 values a list and 300 * 2 * 3 = 1800 matches of 7, more than any
  // fixed table of 100 would hold.
  std::string input = "1 300 2 3\n";
  std::string report;
  for (int j = 1; j <= 300; ++j) {
    input += j % 2 ? "7 " : "-8 ";
    if (j % 2) report += "7 7 7 7 7 7 ";
  }
  input += "\n7 7\n7 7 7\n";
  testing_support::check_golden(TRIMATCH_PROGRAM, {"large", input, report, 0, ""});
}

TEST(Trimatch, CountsPastThirtyTwoBits) {
  // 2^33 copies of "1 " would be 16 GiB: the counter alone is checked here.
  trimatch::MatchCounter counter;
  counter.start({1, 2});
  for (int n = 0; n < 100000; ++n) counter.count_second(1);
  for (int n = 0; n < 100000; ++n) counter.count_third(1);
  counter.count_third(2);
  EXPECT_EQ(counter.pairs(1), 10000000000ULL);
  EXPECT_EQ(counter.pairs(2), 0u);
  EXPECT_EQ(counter.pairs(3), 0u);
}

std::string random_batch(std::mt19937_64& random) {
  testing_support::BatchWriter batch(random);
  const long long cases = static_cast<long long>(batch.pick(5)) - 1;
  batch.put(cases);
  for (long long i = 0; i < cases; ++i) {
    long long length[3];
    for (long long& l : length) {
      l = static_cast<long long>(batch.pick(9)) - 1;
      batch.put(l);
    }
    // Few distinct values, so that matches and repeats are common.
    const std::size_t spread = 1 + batch.pick(6);
    for (const long long l : length) {
      for (long long j = 0; j < l; ++j) {
        batch.put(batch.pick(10) == 0 ? batch.value()
                                      : static_cast<long long>(batch.pick(spread) - spread / 3));
      }
    }
  }
  return batch.text();
}

TEST(Trimatch, AgreesWithTheTripleScan) {
  testing_support::check_against_model(
      "trimatch", TRIMATCH_PROGRAM, trimatch::answer_batch,
      [](testing_support::ModelTokens& in) { return testing_support::trimatch_model(in); },
      random_batch, 4000);
}

}  // namespace
