#include "trimatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chunks.hpp"
#include "differential.hpp"
#include "golden.hpp"
#include "model.hpp"

#if defined(FILTER_X86_KERNELS)
#include "matches_sse2.hpp"
#endif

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
  const std::int32_t first[] = {1, 2};
  counter.begin(2);
  counter.add_first(first, 2);
  counter.start();
  for (int n = 0; n < 100000; ++n) counter.count_second(1);
  for (int n = 0; n < 100000; ++n) counter.count_third(1);
  counter.count_third(2);
  EXPECT_EQ(counter.pairs(1), 10000000000ULL);
  EXPECT_EQ(counter.pairs(2), 0u);
  EXPECT_EQ(counter.pairs(3), 0u);
}

TEST(Trimatch, MatchesAsThePortableLoop) {
  alignas(16) const std::int32_t keys[][4] = {
      {0, 0, 0, 0}, {1, 2, 3, 4}, {7, -7, 7, 0}, {INT32_MIN, INT32_MAX, -1, 1}};
  const std::int32_t probes[] = {0, 1, 4, 7, -7, -1, INT32_MIN, INT32_MAX, 5};
  EXPECT_EQ(trimatch::detail::matches_portable(keys[2], 7), 0b0101u);
#if defined(FILTER_X86_KERNELS)
  for (const auto& four : keys) {
    for (const std::int32_t key : probes) {
      EXPECT_EQ(trimatch::detail::matches_sse2(four, key),
                trimatch::detail::matches_portable(four, key))
          << key;
    }
  }
#else
  (void)probes;
#endif
}

TEST(Trimatch, HighProductWithoutWideIntegers) {
  // Products whose low word carries into the high one, or just fails to.
  const struct {
    std::uint64_t h;
    std::uint32_t n;
    std::uint64_t high;
  } products[] = {
      {0, 0xffffffff, 0},
      {~std::uint64_t{0}, 1, 0},
      {~std::uint64_t{0}, 2, 1},
      {~std::uint64_t{0}, 0xffffffff, 0xfffffffe},
      {std::uint64_t{1} << 63, 2, 1},
      {0x00000001ffffffff, 0x80000000, 0},
      {0x00000002ffffffff, 0x80000000, 1},
      {0x00000001ffffffff, 0xffffffff, 1},  // 1 only by the low word's carry
      {0x8000000080000000, 0xffffffff, 0x7fffffff},
  };
  for (const auto& p : products) {
    EXPECT_EQ(trimatch::detail::high_product_portable(p.h, p.n), p.high) << p.h << " " << p.n;
    EXPECT_EQ(trimatch::detail::high_product(p.h, p.n), p.high) << p.h << " " << p.n;
  }
  std::mt19937_64 random(11);
  for (int round = 0; round < 10000; ++round) {
    const std::uint64_t h = random();
    const auto n = static_cast<std::uint32_t>(random() >> (random() % 64));
    ASSERT_EQ(trimatch::detail::high_product_portable(h, n), trimatch::detail::high_product(h, n))
        << h << " " << n;
  }
}

TEST(Trimatch, CountsThroughFullBuckets) {
  // Fixed hashes that send every small value to one bucket: the first, or
  // the last so that the search wraps around. Counts are checked against a
  // plain count at every position and for values outside the first list.
  const std::uint64_t offsets[] = {0, ~std::uint64_t{0} - 40};
  std::mt19937_64 random(7);
  // With the compare the dispatch chooses, and with the portable one.
  for (const bool simd : {true, false}) {
    for (const std::uint64_t offset : offsets) {
      for (const std::size_t length : {1u, 3u, 4u, 5u, 9u, 17u, 64u, 100u}) {
        filter::cpu::allow_simd(simd);
        trimatch::MatchCounter counter(1, offset);
        filter::cpu::allow_simd(true);
        std::vector<std::int32_t> lists[3];
        for (auto& list : lists) {
          for (std::size_t j = 0; j < length + 5; ++j) {
            list.push_back(static_cast<std::int32_t>(random() % (2 * length)));
          }
        }
        lists[0].resize(length);
        counter.begin(static_cast<std::int32_t>(length));
        counter.add_first(lists[0].data(), lists[0].size());
        counter.start();
        counter.count(1, lists[1].data(), lists[1].size());
        for (const std::int32_t v : lists[2]) counter.count_third(v);
        const auto plain = [&](std::int32_t v) {
          return static_cast<std::uint64_t>(std::count(lists[1].begin(), lists[1].end(), v) *
                                            std::count(lists[2].begin(), lists[2].end(), v));
        };
        for (std::size_t k = 0; k < length; ++k) {
          EXPECT_EQ(counter.value_at(k), lists[0][k]) << offset << " " << length << " " << k;
          EXPECT_EQ(counter.pairs_at(k), plain(lists[0][k])) << offset << " " << length << " " << k;
        }
        for (std::int32_t v = 0; v < static_cast<std::int32_t>(2 * length); ++v) {
          const bool in_first = std::count(lists[0].begin(), lists[0].end(), v) != 0;
          EXPECT_EQ(counter.pairs(v), in_first ? plain(v) : 0)
              << offset << " " << length << " " << v;
        }
      }
    }
  }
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
