// trimatch: golden cases run against the built program, the counter and
// every kernel against plain counts, and random batches against the
// literal triple scan.
#include "trimatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "batch_writer.hpp"
#include "bits.hpp"
#include "chunks.hpp"
#include "differential.hpp"
#include "golden.hpp"
#include "kernel_levels.hpp"
#include "match_counter.hpp"
#include "prefetch.hpp"
#include "trimatch_kernels.hpp"
#include "trimatch_model.hpp"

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
    {"a case after the last is not answered", "2 1 1 1 4 4 4 1 1 1 5 5 5 1 1 1 7 7 7\n", "4 5 ", 0,
     ""},
    {"empty input", "", "", 1, "trimatch: line 1: expected the case count, found end of input\n"},
    {"cut short in the lengths", "1 3 3", "", 1,
     "trimatch: line 1: expected the third length of case 1, found end of input\n"},
    {"cut short in the third list", "1\n1 1 2\n4\n4\n", "", 1,
     "trimatch: line 4: expected value 1 of case 1's third list, found end of input\n"},
    {"a bad first length", "2 1 1 1 3 3 3 x", "", 1,
     "trimatch: line 1: expected the first length of case 2, found \"x\"\n"},
    {"a bad second length", "1 1 +-1", "", 1,
     "trimatch: line 1: expected the second length of case 1, found \"+-1\"\n"},
    {"a bad second-list value", "1 1 2 1 5 5 5.0 5", "", 1,
     "trimatch: line 1: expected value 2 of case 1's second list, found \"5.0\"\n"},
    {"a bad first-list value", "1 1 1 1 -2147483649 1 1", "", 1,
     "trimatch: line 1: expected value 1 of case 1's first list, found \"-2147483649\" (out of "
     "range)\n"},
    {"digits out of range by the 33rd byte stay so", "1 1 1 1 " + std::string(33, '1') + "z5", "",
     1,
     "trimatch: line 1: expected value 1 of case 1's first list, found \"" + std::string(32, '1') +
         "\"... (out of range)\n"},
    {"a huge length fails at once", "1 2000000000 1 1 5 5 5", "", 1,
     "trimatch: line 1: expected value 4 of case 1's first list, found end of input\n"},
    {"sixteen values a list",
     "1 16 16 16\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 "
     "1\n3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3\n",
     "3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 ", 0, ""},
    {"seventeen values a list",
     "1 17 17 17\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n17 16 15 14 13 12 11 10 9 8 7 6 5 4 "
     "3 2 1\n17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17\n",
     "17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 17 ", 0, ""},
    {"a short case after a long one, and a long one after it",
     "3\n17 1 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 9 9\n2 1 2 2 5 5 5 2\n"
     "17 1 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 17 17\n",
     "9 5 17 ", 0, ""},
    {"a bad value on a later line of a short list", "1\n2 2 3\n1 2\n1 2\n1\n2 q\n", "", 1,
     "trimatch: line 6: expected value 3 of case 1's third list, found \"q\"\n"},
    {"a short list cut short", "1 3 3 3 1 2 3 1 2 3 1 2", "", 1,
     "trimatch: line 1: expected value 3 of case 1's third list, found end of input\n"},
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

// Matches as the report writes them: runs of one value as one.
std::vector<trimatch::Match> merged(const std::vector<trimatch::Match>& matches) {
  std::vector<trimatch::Match> runs;
  for (const trimatch::Match& match : matches) {
    if (!runs.empty() && runs.back().value == match.value) {
      runs.back().times += match.times;
    } else {
      runs.push_back(match);
    }
  }
  return runs;
}

// A counter's options: a fixed hash for every list, which is shared among
// threads however short where `shared`.
trimatch::CounterOptions fixed_hash(std::uint64_t multiplier, std::uint64_t offset,
                                    bool shared = false) {
  trimatch::CounterOptions options;
  options.hash = trimatch::CounterOptions::Hash{multiplier, offset};
  options.modes = trimatch::CounterOptions::Modes::hashed;
  options.share_always = shared;
  return options;
}

// The program's own options, but every list shared among threads.
trimatch::CounterOptions shared_always() {
  trimatch::CounterOptions options;
  options.share_always = true;
  return options;
}

// The batch with the program's own options, as a plain function.
void program_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew) {
  trimatch::answer_batch(in, out, crew);
}

std::vector<trimatch::Match> written(const trimatch::Matches& matches) {
  std::vector<trimatch::Match> all;
  matches.each(
      [&](std::int32_t value, std::uint64_t times) {
        all.push_back({value, times});
      },
      [&](std::int32_t value, std::uint64_t times, std::uint32_t copies) {
        all.push_back({value, times * copies});
      });
  return merged(all);
}

TEST(Trimatch, CountsPastThirtyTwoBits) {
  // 2^33 copies of "1 " would be 16 GiB: the counter alone is checked here,
  // indexed by value and hashed.
  trimatch::MatchCounter indexed;
  trimatch::MatchCounter hashed(fixed_hash(3, 0));
  for (trimatch::MatchCounter* counter : {&indexed, &hashed}) {
    const std::int32_t first[] = {1, 2};
    counter->begin(2);
    counter->add_first(first, 2);
    counter->start();
    const std::int32_t one = 1;
    const std::int32_t two = 2;
    for (int n = 0; n < 100000; ++n) counter->count(1, &one, 1);
    for (int n = 0; n < 100000; ++n) counter->count(2, &one, 1);
    counter->count(2, &two, 1);
    trimatch::Matches matches;
    counter->matches_into(matches);
    const std::vector<trimatch::Match> got = written(matches);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 1);
    EXPECT_EQ(got[0].times, 10000000000ULL);
  }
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

TEST(Trimatch, HighProductAsThePortableOne) {
  const std::uint64_t words[] = {0,
                                 1,
                                 2,
                                 0xffffffff,
                                 0x100000000,
                                 0x9e3779b97f4a7c15,
                                 ~std::uint64_t{0},
                                 std::uint64_t{1} << 63};
  for (const std::uint64_t a : words) {
    for (const std::uint64_t b : words) {
      EXPECT_EQ(trimatch::detail::high_product(a, b), trimatch::detail::high_product_portable(a, b))
          << a << " " << b;
    }
  }
  // Where the carry from the low halves reaches the top word.
  EXPECT_EQ(trimatch::detail::high_product_portable(~std::uint64_t{0}, ~std::uint64_t{0}),
            ~std::uint64_t{0} - 1);
  EXPECT_EQ(trimatch::detail::high_product_portable(std::uint64_t{1} << 63, 6), 3u);
  EXPECT_EQ(trimatch::detail::high_product_portable(0xffffffffffffffff, 0x100000001), 0x100000000u);
}

// The matches of a first list by a plain count: each position whose value
// has pairs in the second and third lists, in order.
std::vector<trimatch::Match> plain_matches(const std::vector<std::int32_t> (&lists)[3]) {
  std::map<std::int32_t, std::uint64_t> seen[2];
  for (int l = 1; l <= 2; ++l) {
    for (const std::int32_t v : lists[l]) ++seen[l - 1][v];
  }
  std::vector<trimatch::Match> want;
  for (const std::int32_t v : lists[0]) {
    const std::uint64_t pairs = seen[0][v] * seen[1][v];
    if (pairs != 0) want.push_back({v, pairs});
  }
  return want;
}

// The counter's matches, against those of a plain count, as written.
void expect_matches(trimatch::MatchCounter& counter, const std::vector<std::int32_t> (&lists)[3],
                    const std::string& what) {
  const std::vector<trimatch::Match> want = merged(plain_matches(lists));
  trimatch::Matches matches;
  counter.matches_into(matches);
  const std::vector<trimatch::Match> got = written(matches);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t m = 0; m < got.size(); ++m) {
    EXPECT_EQ(got[m].value, want[m].value) << what << " match " << m;
    EXPECT_EQ(got[m].times, want[m].times) << what << " match " << m;
  }
}

// The counter fed three lists, in runs of `run` values, and its matches
// checked against a plain count. With `parts`, each run of the second and
// third lists is counted by every part in turn, as threads would count it,
// where the counter shares the list.
void check_counter(trimatch::MatchCounter& counter, const std::vector<std::int32_t> (&lists)[3],
                   std::size_t run, const std::string& what, unsigned parts = 0) {
  counter.begin(static_cast<std::int32_t>(lists[0].size()));
  for (std::size_t k = 0; k < lists[0].size(); k += run) {
    counter.add_first(lists[0].data() + k, std::min(run, lists[0].size() - k));
  }
  counter.start();
  std::vector<std::uint32_t> kept(trimatch::MatchCounter::share_run);
  for (int list = 1; list <= 2; ++list) {
    const auto& values = lists[list];
    const bool shared = parts != 0 && counter.share(list, parts);
    for (std::size_t k = 0; k < values.size(); k += run) {
      const std::size_t n = std::min(run, values.size() - k);
      if (!shared) {
        counter.count(list, values.data() + k, n);
        continue;
      }
      for (unsigned part = 0; part < parts; ++part) {
        counter.count_part(list, values.data() + k, n, part, kept.data());
      }
    }
  }
  expect_matches(counter, lists, what);
}

TEST(Trimatch, CountsThroughFullBuckets) {
  // Fixed hashes that send every small value to one bucket: the first, or
  // the last so that the search wraps around.
  const std::uint64_t offsets[] = {0, ~std::uint64_t{0} - 40};
  std::mt19937_64 random(7);
  // With every compare this processor can run.
  const auto& compares = trimatch::detail::compare_kernels;
  for (const auto level : testing_support::kernel_levels(compares)) {
    for (const std::uint64_t offset : offsets) {
      constexpr std::size_t width = trimatch::detail::HashTable::width;
      for (const std::size_t length :
           {std::size_t{1}, std::size_t{3}, width - 1, width, width + 1, std::size_t{9},
            std::size_t{17}, std::size_t{64}, std::size_t{100}, std::size_t{700}}) {
        std::optional<trimatch::MatchCounter> made;
        {
          const testing_support::AtLevel at(level);
          made.emplace(fixed_hash(1, offset));
        }
        trimatch::MatchCounter& counter = *made;
        std::vector<std::int32_t> lists[3];
        for (auto& list : lists) {
          for (std::size_t j = 0; j < length + 5; ++j) {
            list.push_back(static_cast<std::int32_t>(random() % (2 * length)));
          }
        }
        lists[0].resize(length);
        check_counter(counter, lists, 1 + length / 3,
                      "offset " + std::to_string(offset) + ", length " + std::to_string(length) +
                          ", " + compares.choose(level).name);
      }
    }
  }
}

TEST(Trimatch, CountsInTablesBeyondTheCache) {
  // First lists whose tables outgrow the cache (buckets fetched ahead in a
  // ring) and take huge pages; the other lists handed over in runs shorter
  // and longer than the ring, so it both fills partly and wraps.
  std::mt19937_64 random(8192);
  constexpr std::size_t ring = trimatch::detail::fetch_ahead;
  const std::size_t runs[] = {1, 3, ring - 1, ring, ring + 1, 100, 4096};
  for (const std::size_t length : {24000u, 70000u}) {
    trimatch::MatchCounter counter(fixed_hash(0x9E3779B97F4A7C15, random()));
    std::vector<std::int32_t> lists[3];
    for (auto& list : lists) {
      const std::size_t size = &list == &lists[0] ? length : length / 2 + 77;
      for (std::size_t j = 0; j < size; ++j) {
        list.push_back(static_cast<std::int32_t>(random() % (length / 3)) - 1000);
      }
    }
    counter.begin(static_cast<std::int32_t>(length));
    counter.add_first(lists[0].data(), lists[0].size());
    counter.start();
    for (int list = 1; list <= 2; ++list) {
      const std::vector<std::int32_t>& values = lists[list];
      for (std::size_t at = 0, turn = 0; at < values.size(); ++turn) {
        const std::size_t n = std::min(runs[turn % std::size(runs)], values.size() - at);
        counter.count(list, values.data() + at, n);
        at += n;
      }
    }
    expect_matches(counter, lists, "length " + std::to_string(length));
  }
}

TEST(Trimatch, CountsPastSixteenBits) {
  // The hash table keeps a count's low 16 bits and carries the rest apart:
  // counts on either side of multiples of 2^16, one exactly 2^16 (its low
  // bits 0), products past 32 bits; in a table in the cache and one beyond
  // it, counted in long runs and one value at a time, on one thread and
  // shared among parts.
  const std::size_t times[][2] = {{65535, 1}, {65536, 1}, {65537, 3}, {131072, 65536},
                                  {1, 65536}, {65536, 0}, {0, 70000}};
  std::mt19937_64 random(16);
  for (const std::size_t length : {std::size_t{40}, std::size_t{30000}}) {
    std::vector<std::int32_t> lists[3];
    for (std::size_t k = 0; k < length; ++k) {
      lists[0].push_back(static_cast<std::int32_t>(random()));
    }
    for (std::size_t t = 0; t < std::size(times); ++t) {
      for (int l = 1; l <= 2; ++l) lists[l].insert(lists[l].end(), times[t][l - 1], lists[0][t]);
    }
    for (int l = 1; l <= 2; ++l) std::shuffle(lists[l].begin(), lists[l].end(), random);
    for (const unsigned parts : {0u, 3u}) {
      for (const std::size_t run : {std::size_t{1}, std::size_t{4096}}) {
        if (run == 1 && parts != 0) continue;
        trimatch::MatchCounter counter(fixed_hash(0x9e3779b97f4a7c15, random(), true));
        check_counter(counter, lists, run,
                      "length " + std::to_string(length) + ", " + std::to_string(parts) +
                          " parts, runs of " + std::to_string(run),
                      parts);
      }
    }
  }
}

// Lists of `length` values drawn from [low, low + spread), with some values
// far outside it in the second and third lists.
void fill(std::mt19937_64& random, std::vector<std::int32_t> (&lists)[3], std::size_t length,
          std::int64_t low, std::uint64_t spread) {
  for (auto& list : lists) {
    list.clear();
    for (std::size_t j = 0; j < length; ++j) {
      const std::int64_t v = low + static_cast<std::int64_t>(random() % spread);
      list.push_back(static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
    }
  }
  for (int l = 1; l <= 2; ++l) {
    const std::int32_t far[] = {INT32_MIN, INT32_MAX, 0, -1, static_cast<std::int32_t>(low - 1)};
    for (const std::int32_t v : far) lists[l].push_back(v);
  }
}

// Lists of every path through the counter: narrow first lists (indexed by
// value, at either end of the range and at the width where indexing stops),
// sparse ones (by bitmaps), wide ones (hashed), and tables above the size that
// stays in the cache.
struct Shape {
  const char* name;
  std::size_t length;
  std::int64_t low;
  std::uint64_t spread;
};
const Shape counter_shapes[] = {
    {"narrow", 99, 0, 200},
    {"nine", 9, -5, 20},
    {"one value", 50, 7, 1},
    {"at the bottom", 40, INT32_MIN, 90},
    {"at the top", 40, std::int64_t{INT32_MAX} - 89, 90},
    {"as wide as indexing goes", 30, 1000, 2 * 30 + 63},
    {"just wider", 30, 1000, 2 * 30 + 64},
    {"sparse", 99, 0, 1500},
    {"sparse and long", 60000, -300000, 600000},
    {"wide", 99, -1000000000, 2000000000},
    {"the whole range", 200, INT32_MIN, std::uint64_t{1} << 32},
    {"narrow and long", 30000, 0, 50000},
    {"wide and long", 30000, 0, 3000000},
    {"short again", 5, 3, 4},
};

TEST(Trimatch, CountsAsAPlainCountOnEveryPath) {
  // One counter for every case, as in a batch, with the secret hash and
  // with fixed ones, degenerate ones included.
  trimatch::MatchCounter secret;
  trimatch::MatchCounter fixed(fixed_hash(0x9e3779b97f4a7c15, 12345));
  trimatch::MatchCounter degenerate(fixed_hash(0, 0));  // every value in bucket 0
  std::mt19937_64 random(11);
  std::vector<std::int32_t> lists[3];
  for (const Shape& shape : counter_shapes) {
    fill(random, lists, shape.length, shape.low, shape.spread);
    check_counter(secret, lists, 4096, std::string(shape.name) + ", secret hash");
    std::vector<std::int32_t> no_third[3] = {lists[0], lists[1], {}};
    check_counter(secret, no_third, 4096, std::string(shape.name) + ", no third list");
    check_counter(fixed, lists, 1000, std::string(shape.name) + ", fixed hash");
    if (shape.length <= 1000) {
      check_counter(degenerate, lists, 7, std::string(shape.name) + ", degenerate hash");
    }
  }
}

// Lists shared among parts, as threads count them: every shape of the test
// above, each value counted by exactly one part whatever the cuts, on
// either side of a part's edge (in every mode, of a bucket that spilled, of
// one into which every value falls), with more parts than keys too.
TEST(Trimatch, CountsSharedAmongPartsAsAPlainCount) {
  trimatch::MatchCounter secret(shared_always());
  trimatch::MatchCounter fixed(fixed_hash(0x9e3779b97f4a7c15, 12345, true));
  trimatch::MatchCounter degenerate(fixed_hash(0, 0, true));  // every value in bucket 0
  std::mt19937_64 random(12);
  std::vector<std::int32_t> lists[3];
  for (const Shape& shape : counter_shapes) {
    fill(random, lists, shape.length, shape.low, shape.spread);
    for (const unsigned parts : {2u, 3u, 8u, 300u}) {
      const std::string what = std::string(shape.name) + ", " + std::to_string(parts) + " parts";
      check_counter(secret, lists, 4096, what + ", secret hash", parts);
      check_counter(fixed, lists, 1000, what + ", fixed hash", parts);
      if (shape.length <= 1000) check_counter(degenerate, lists, 7, what + ", degenerate", parts);
    }
  }
}

TEST(Trimatch, RunsOfEqualValuesAsAPlainCount) {
  // First lists whose runs of equal values are stored as one: runs of two
  // (kept as they are), three (the least merged) and more, at either end,
  // across the runs the counter is handed, and a run that ends one case
  // before a case that starts with its value; on every mode.
  using List = std::vector<std::int32_t>;
  const List firsts[] = {
      {},
      {5},
      {5, 5},
      {5, 5, 5},
      {5, 5, 5, 5, 5, 5, 5},
      {4, 5, 5, 5},
      {5, 5, 5, 4},
      {5, 5, 4, 4, 4, 5, 5, 5, 5, 6, 4, 4},
      {1, 2, 2, 2, 1, 1, 1, 1, 2, 9, 9, 9, 9, 9},
  };
  const List others[] = {{5, 4, 5, 1, 2, 2}, {9, 5, 5, 6, 4, 1, 2}};
  trimatch::MatchCounter secret;
  trimatch::MatchCounter fixed(fixed_hash(0x9e3779b97f4a7c15, 12345));
  trimatch::MatchCounter degenerate(fixed_hash(0, 0));
  std::mt19937_64 random(3);
  for (const List& first : firsts) {
    for (trimatch::MatchCounter* counter : {&secret, &fixed, &degenerate}) {
      for (const std::size_t run : {1u, 2u, 3u, 1000u}) {
        const std::string what =
            "first list of " + std::to_string(first.size()) + ", runs of " + std::to_string(run);
        const std::vector<std::int32_t> lists[3] = {first, others[0], others[1]};
        check_counter(*counter, lists, run, what);
        // Past the length whose runs are kept as they are: the same runs
        // among values of a narrow range (indexed) and of a wide one.
        for (const std::int32_t step : {1, 7919}) {
          std::vector<std::int32_t> longer[3] = {first, others[0], others[1]};
          for (std::int32_t k = 0; k < 300; ++k) longer[0].push_back(k % 150 * step);
          for (const std::int32_t v : first)
            longer[0].insert(longer[0].end(), static_cast<std::size_t>(random() % 5), v);
          longer[0].insert(longer[0].end(), first.begin(), first.end());
          check_counter(*counter, longer, run, what + ", step " + std::to_string(step));
        }
      }
    }
  }
}

TEST(Trimatch, CountsOfAnEarlierCaseDoNotLeak) {
  // What an earlier case counted outside its first list never shows in a
  // later case whose first list holds those values.
  trimatch::MatchCounter counter;
  const std::vector<std::int32_t> first[3] = {{1, 9}, {3, 3, 5, 9}, {3, 5, 5, 1}};
  const std::vector<std::int32_t> second[3] = {{3, 5, 4}, {5, 4}, {4, 4, 5}};
  check_counter(counter, first, 1, "case 1");
  check_counter(counter, second, 2, "case 2");
}

// Each kernel on a small case, against a plain count. The slots past each
// list's length hold values that would match if they were read.
void check_small(const std::vector<std::int32_t> (&lists)[3], const std::string& what) {
  trimatch::detail::SmallCase small;
  for (int l = 0; l < 3; ++l) {
    const std::vector<std::int32_t>& other = lists[l == 0 ? 1 : 0];
    const std::int32_t stale = other.empty() ? 0 : other.back();
    for (std::size_t k = 0; k < trimatch::detail::small_list; ++k) {
      small.lists[l][k] = k < lists[l].size() ? lists[l][k] : stale;
    }
    small.length[l] = lists[l].size();
  }
  const std::vector<trimatch::Match> want = plain_matches(lists);
  for (const auto* kernel : testing_support::runnable(trimatch::detail::small_kernels)) {
    const char* const name = kernel->name;
    std::vector<trimatch::Match> got(trimatch::detail::small_list);
    got.resize(kernel->entry(small, got.data()));
    ASSERT_EQ(got.size(), want.size()) << what << ", " << name;
    for (std::size_t m = 0; m < got.size(); ++m) {
      EXPECT_EQ(got[m].value, want[m].value) << what << ", " << name << ", match " << m;
      EXPECT_EQ(got[m].times, want[m].times) << what << ", " << name << ", match " << m;
    }
  }
}

TEST(Trimatch, SmallCasesAsAPlainCount) {
  using List = std::vector<std::int32_t>;
  const List sixteen_sevens(16, 7);
  const List one_to_sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Fixture {
    const char* name;
    List lists[3];
  };
  const Fixture fixtures[] = {
      {"nothing at all", {{}, {}, {}}},
      {"an empty first list", {{}, {1, 2}, {1}}},
      {"an empty second list", {{1, 2}, {}, {1, 2}}},
      {"an empty third list", {{1, 2}, {1, 2}, {}}},
      {"one value each", {{5}, {5}, {5}}},
      {"the largest count, 256 pairs a position", {sixteen_sevens, sixteen_sevens, sixteen_sevens}},
      {"each first-list slot once", {one_to_sixteen, one_to_sixteen, {16, 1, 8, 9, 4, 13}}},
      {"the last slot of each vector",
       {{0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 12}, {12, 8, 4}, {4, 8, 12}}},
      {"nine, one past a vector of eight", {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 9, 1}, {9, 1, 1}}},
      {"the range's ends and zero",
       {{INT32_MIN, INT32_MAX, 0, -1},
        {INT32_MAX, -1, INT32_MIN, 0, 0},
        {-1, INT32_MIN, INT32_MIN, INT32_MAX}}},
      {"values that differ in one bit", {{1 << 30, 1, -2}, {0, 3, 1 << 30}, {1 << 30, -1}}},
  };
  for (const Fixture& fixture : fixtures) check_small(fixture.lists, fixture.name);

  std::mt19937_64 random(16);
  for (int n = 0; n < 3000; ++n) {
    List lists[3];
    const std::size_t spread = 1 + testing_support::pick(random, 8);
    for (List& list : lists) {
      list.resize(testing_support::pick(random, trimatch::detail::small_list + 1));
      for (std::int32_t& v : list) {
        v = static_cast<std::int32_t>(testing_support::pick(random, spread)) - 3;
      }
    }
    check_small(lists, "random case " + std::to_string(n));
  }
}

TEST(Trimatch, IndexedKernelsAsPlainLoops) {
  std::mt19937_64 random(17);
  constexpr std::uint32_t wide_span = (1u << 24) - 1;  // a live bitmap of 2 MiB
  std::vector<std::uint64_t> wide(wide_span / 64 + 1);
  for (std::uint64_t& word : wide) word = random();
  for (std::size_t n = 0; n <= 40; ++n) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint32_t> values(n);
      for (std::uint32_t& v : values) {
        const std::uint32_t edges[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff};
        v = random() % 4 == 0 ? edges[random() % 5] : static_cast<std::uint32_t>(random() % 64);
      }
      const auto* as_signed = reinterpret_cast<const std::int32_t*>(values.data());
      // Values from base up to base + 39 have pairs of their own; any
      // other lands on the spare, 40.
      const auto base = static_cast<std::uint32_t>(random() % 30);
      std::vector<std::uint32_t> want(82);
      for (const std::uint32_t v : values) ++want[2 * std::min(v - base, 40u)];
      const std::pair<std::uint32_t, std::uint32_t> shares[] = {
          {base, 0},
          {base, 1},
          {base, 20},
          {0xfffffff0u, 40},
          {0, 0xffffffffu},
          {static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random())}};
      // A run of three equal values planted in half the rounds, anywhere.
      std::vector<std::int32_t> runs(as_signed, as_signed + n);
      if (round % 2 == 1 && n >= 3) {
        const std::size_t at = static_cast<std::size_t>(random() % (n - 2));
        runs[at + 1] = runs[at + 2] = runs[at];
      }
      bool has_run = false;
      for (std::size_t k = 2; k < n; ++k) {
        has_run = has_run || (runs[k] == runs[k - 1] && runs[k - 1] == runs[k - 2]);
      }
      for (const auto* kernel : testing_support::runnable(trimatch::detail::indexed_kernels)) {
        EXPECT_EQ(kernel->entry.has_run(runs.data(), n), has_run) << kernel->name << " " << n;
        if (n > 0) {
          std::int32_t low = 0, high = 0;
          kernel->entry.range(values.data(), n, low, high);
          EXPECT_EQ(low, *std::min_element(as_signed, as_signed + n)) << kernel->name << " " << n;
          EXPECT_EQ(high, *std::max_element(as_signed, as_signed + n)) << kernel->name << " " << n;
        }
        std::vector<std::uint32_t> counts(82);
        kernel->entry.count(counts.data(), as_signed, n, base, 40);
        EXPECT_EQ(counts, want) << kernel->name << " " << n;
        // A part's share, into a buffer of its own and in place, from a
        // window that may wrap past 2^32.
        for (const auto& [low, width] : shares) {
          std::vector<std::uint32_t> kept;
          for (const std::uint32_t v : values) {
            if (v - low < width) kept.push_back(v);
          }
          const std::string what = std::string(kernel->name) + " " + std::to_string(n) + " from " +
                                   std::to_string(low) + ", " + std::to_string(width);
          std::vector<std::uint32_t> apart(n);
          apart.resize(kernel->entry.keep_within(values.data(), n, low, width, apart.data()));
          EXPECT_EQ(apart, kept) << what;
          std::vector<std::uint32_t> in_place = values;
          in_place.resize(
              kernel->entry.keep_within(in_place.data(), n, low, width, in_place.data()));
          EXPECT_EQ(in_place, kept) << what;
        }
      }
      // The filters: the live values among offsets up to 70 from base, whose
      // bits are in two words, and the offsets at the span's edge; any other
      // value is dead.
      const std::uint64_t live[2] = {random(), random() | std::uint64_t{1} << 63};
      std::vector<std::uint32_t> probes = values;
      for (std::uint32_t& v : probes) {
        if (random() % 4 == 0) v = base + 69 + static_cast<std::uint32_t>(random() % 3);
      }
      std::vector<std::uint32_t> alive;
      for (const std::uint32_t v : probes) {
        if (v - base <= 70 && (live[(v - base) / 64] >> ((v - base) % 64) & 1) != 0) {
          alive.push_back(v);
        }
      }
      for (const auto* kernel : testing_support::runnable(trimatch::detail::filter_kernels)) {
        std::vector<std::uint32_t> got(n);
        got.resize(kernel->entry(probes.data(), n, base, 70, live, got.data()));
        EXPECT_EQ(got, alive) << kernel->name << " " << n << " live";
        std::vector<std::uint32_t> in_place = probes;
        in_place.resize(kernel->entry(in_place.data(), n, base, 70, live, in_place.data()));
        EXPECT_EQ(in_place, alive) << kernel->name << " " << n << " live, in place";
        // And in a bitmap past the cache, whose words are fetched ahead.
        std::vector<std::uint32_t> alive_wide;
        for (const std::uint32_t v : values) {
          if (v - base <= wide_span && (wide[(v - base) / 64] >> ((v - base) % 64) & 1) != 0) {
            alive_wide.push_back(v);
          }
        }
        got.resize(n);
        got.resize(kernel->entry(values.data(), n, base, wide_span, wide.data(), got.data()));
        EXPECT_EQ(got, alive_wide) << kernel->name << " " << n << " live, wide";
      }
    }
  }
}

// First lists sparse enough to be counted by bitmaps (their values spread
// over 3 to 32 times their length), each with the other two lists it is
// counted against: the counter against a plain count on every filter
// kernel, in runs shorter and longer than the filter's, on one thread and
// with the lists offered to parts.
TEST(Trimatch, CountsByBitmapsAsAPlainCount) {
  using Lists = std::vector<std::int32_t>[3];
  std::mt19937_64 random(37);
  // n values of [low, low + spread), ranges ending at either end of int32.
  const auto spread_over = [&](std::size_t n, std::int64_t low, std::uint64_t spread) {
    std::vector<std::int32_t> list;
    for (std::size_t j = 0; j < n; ++j) {
      list.push_back(static_cast<std::int32_t>(low + static_cast<std::int64_t>(random() % spread)));
    }
    return list;
  };
  const auto copies = [](std::size_t n, std::int32_t v) { return std::vector<std::int32_t>(n, v); };
  struct Case {
    const char* name;
    std::function<void(Lists&)> make;
  };
  const Case cases[] = {
      {"no second or third list", [&](Lists& l) { l[0] = spread_over(300, 0, 3000); }},
      {"no third list",
       [&](Lists& l) {
         l[0] = spread_over(300, 0, 3000);
         l[1] = l[0];
       }},
      {"one value in all three",
       [&](Lists& l) {
         l[0] = spread_over(300, 5000, 9000);
         l[1] = {l[0][123], 4999, 14000};
         l[2] = {l[0][123], l[0][7]};
       }},
      {"all values equal in the other lists",
       [&](Lists& l) {
         l[0] = spread_over(300, -100000, 5000);
         l[1] = copies(5000, l[0][42]);
         l[2] = copies(7000, l[0][42]);
       }},
      {"at the range's edges",
       [&](Lists& l) {
         l[0] = spread_over(200, INT32_MIN, 5000);
         l[0][0] = INT32_MIN;
         l[0][1] = INT32_MIN + 4999;
         for (int k = 1; k <= 2; ++k) {
           l[k] = {INT32_MIN, INT32_MIN + 4999, INT32_MIN + 5000, INT32_MAX, INT32_MIN, 0};
         }
       }},
      {"at the top of int32",
       [&](Lists& l) {
         l[0] = spread_over(200, INT32_MAX - 4999, 5000);
         l[0][9] = INT32_MAX;
         l[0][10] = INT32_MAX - 4999;
         for (int k = 1; k <= 2; ++k) {
           l[k] = spread_over(400, INT32_MAX - 5100, 5101);
           l[k].insert(l[k].end(), {INT32_MAX, INT32_MAX - 4999, INT32_MAX - 5000, INT32_MIN});
         }
       }},
      {"repeats past 2^16",
       [&](Lists& l) {
         l[0] = spread_over(2000, 0, 40000);
         l[1] = spread_over(3000, 0, 40000);
         l[2] = spread_over(3000, 0, 40000);
         l[1].insert(l[1].end(), 65537, l[0][3]);
         l[2].insert(l[2].end(), 3, l[0][3]);
         l[1].insert(l[1].end(), 2, l[0][4]);
         l[2].insert(l[2].end(), 65536, l[0][4]);
         for (int k = 1; k <= 2; ++k) std::shuffle(l[k].begin(), l[k].end(), random);
       }},
      {"lists that share nothing",
       [&](Lists& l) {
         l[0] = spread_over(3000, 0, 30000);
         l[1] = spread_over(3000, 30000, 30000);
         l[2] = l[0];
       }},
      {"the second and third share nothing the first holds",
       [&](Lists& l) {
         l[0] = spread_over(3000, 0, 30000);
         l[1] = spread_over(3000, 0, 30000);
         l[2].clear();
         for (const std::int32_t v : spread_over(6000, 0, 30000)) {
           if (std::find(l[1].begin(), l[1].end(), v) == l[1].end()) l[2].push_back(v);
         }
       }},
      {"runs of equal values in the first list",
       [&](Lists& l) {
         l[0] = spread_over(1000, 0, 20000);
         for (std::size_t k = 0; k + 5 < l[0].size(); k += 97) {
           std::fill(l[0].begin() + static_cast<std::ptrdiff_t>(k),
                     l[0].begin() + static_cast<std::ptrdiff_t>(k + 5), l[0][k]);
         }
         l[1] = spread_over(20000, 0, 20000);
         l[2] = spread_over(20000, 0, 20000);
       }},
      {"long, past the filter's run and the cache",
       [&](Lists& l) {
         for (auto& list : l) list = spread_over(60000, -3000000, 1000000);
       }},
  };
  const auto& filters = trimatch::detail::filter_kernels;
  for (const auto level : testing_support::kernel_levels(filters)) {
    for (const Case& c : cases) {
      Lists lists;
      c.make(lists);
      for (const std::size_t run : {std::size_t{1}, std::size_t{700}, std::size_t{70000}}) {
        for (const unsigned parts : {0u, 3u}) {
          std::optional<trimatch::MatchCounter> made;
          {
            const testing_support::AtLevel at(level);
            made.emplace(parts == 0 ? trimatch::CounterOptions{} : shared_always());
          }
          check_counter(*made, lists, run,
                        std::string(c.name) + ", " + filters.choose(level).name + ", runs of " +
                            std::to_string(run) + ", " + std::to_string(parts) + " parts",
                        parts);
        }
      }
    }
  }
}

// Batches of cases counted by bitmaps, some long enough for the filter's
// runs, with repeats, matches and values outside the first list's range.
std::string bitmap_batch(std::mt19937_64& random) {
  using testing_support::pick;
  testing_support::BatchWriter batch(random);
  const std::size_t cases = 1 + pick(random, 3);
  batch.put(static_cast<long long>(cases));
  for (std::size_t i = 0; i < cases; ++i) {
    const std::size_t n = 17 + pick(random, pick(random, 4) == 0 ? 6000 : 300);
    const std::size_t spread = n * (3 + pick(random, 29));
    const auto wide = static_cast<long long>(spread);
    const long long edges[] = {0, -wide / 2, INT32_MIN, INT32_MAX - wide + 1};
    const long long low = edges[pick(random, 4)];
    const std::size_t length[3] = {n, pick(random, 2 * n), pick(random, 2 * n)};
    for (const std::size_t l : length) batch.put(static_cast<long long>(l));
    for (const std::size_t l : length) {
      for (std::size_t j = 0; j < l; ++j) {
        // Now and then from a sixteenth of the range, so that values repeat.
        const std::size_t within = pick(random, 8) == 0 ? spread / 16 + 1 : spread;
        const long long v = low + static_cast<long long>(pick(random, within));
        batch.put(pick(random, 50) == 0 ? batch.value() : v);
      }
    }
  }
  return batch.text();
}

TEST(Trimatch, AgreesWithTheCountModelCountingByBitmaps) {
  // On the program's own threads and with every list on a team, in the
  // differential runs' small chunks on two to four threads.
  const filter::Batch shared = [](filter::TokenReader& in, filter::ReportWriter& out,
                                  filter::Crew& crew) {
    trimatch::answer_batch(in, out, crew, shared_always());
  };
  const auto model = [](testing_support::ModelTokens& in) {
    return testing_support::trimatch_count_model(in, std::size_t{1} << 30);
  };
  for (const filter::Batch& batch : {filter::Batch(program_batch), shared}) {
    testing_support::check_against_model("trimatch", TRIMATCH_PROGRAM, batch, filter::Fold(), model,
                                         bitmap_batch, 60, trimatch::detail::tables);
  }
}

std::string random_batch(std::mt19937_64& random, std::size_t longest = 7) {
  testing_support::BatchWriter batch(random);
  const long long cases = static_cast<long long>(testing_support::pick(random, 5)) - 1;
  batch.put(cases);
  for (long long i = 0; i < cases; ++i) {
    long long length[3];
    for (long long& l : length) {
      l = static_cast<long long>(testing_support::pick(random, longest + 2)) - 1;
      batch.put(l);
    }
    // Few distinct values, so that matches and repeats are common.
    const std::size_t spread = 1 + testing_support::pick(random, 6);
    for (const long long l : length) {
      for (long long j = 0; j < l; ++j) {
        batch.put(testing_support::pick(random, 10) == 0
                      ? batch.value()
                      : static_cast<long long>(testing_support::pick(random, spread) - spread / 3));
      }
    }
  }
  return batch.text();
}

TEST(Trimatch, AgreesWithTheTripleScan) {
  testing_support::check_against_model(
      "trimatch", TRIMATCH_PROGRAM, program_batch, filter::Fold(),
      [](testing_support::ModelTokens& in) { return testing_support::trimatch_model(in); },
      [](std::mt19937_64& random) { return random_batch(random); }, 4000, trimatch::detail::tables);
}

TEST(Trimatch, AgreesWithTheTripleScanCountingOnThreads) {
  // Every list that the counter can share among threads is shared, however
  // short: the threads count every case but the small ones answered
  // directly.
  const filter::Batch shared = [](filter::TokenReader& in, filter::ReportWriter& out,
                                  filter::Crew& crew) {
    trimatch::answer_batch(in, out, crew, shared_always());
  };
  testing_support::check_against_model(
      "trimatch", TRIMATCH_PROGRAM, shared, filter::Fold(),
      [](testing_support::ModelTokens& in) { return testing_support::trimatch_model(in); },
      [](std::mt19937_64& random) {
        return random_batch(random, trimatch::detail::small_list + 4);
      },
      1000, trimatch::detail::tables);
}

// A hash table shared among threads whose parts would begin right after a
// bucket that spilled: the bucket after it holds the spilled key, which the
// part before searches for and counts, while misses homed there add 0 to
// that same count. The fixed hash multiplier 2^32 + 1, offset 0 homes a
// value by its 32 bits scaled to the buckets, so the buckets before each
// even cut of the table (and the last, whose spill wraps to the first) are
// filled and spilled by choice. Long lists, so that the team's threads
// count at once, against the count model; ThreadSanitizer sees a part's
// search reach into the next part's buckets.
TEST(Trimatch, AgreesWithTheCountModelWhereAPartBeginsAfterASpill) {
  using trimatch::detail::HashTable;
  constexpr std::uint64_t multiplier = (std::uint64_t{1} << 32) + 1;
  constexpr std::size_t first_length = 140;
  std::mt19937_64 random(33);
  for (const unsigned parts : {2u, 3u, 4u}) {
    for (const bool wraps : {false, true}) {
      const std::string what =
          std::to_string(parts) + " parts" + (wraps ? ", the last bucket spilled" : "");
      HashTable table(multiplier, 0);
      table.reset(first_length);
      const std::size_t buckets = table.used;
      // The first value homed in bucket b, and the values from it on.
      const auto homed = [&](std::size_t b, std::uint32_t k) {
        auto x = static_cast<std::uint32_t>((std::uint64_t{b} << 32) / buckets);
        while (table.home(static_cast<std::int32_t>(x)) < b) ++x;
        const auto value = static_cast<std::int32_t>(x + k);
        EXPECT_EQ(table.home(value), b) << what;
        return value;
      };
      // Parts start after a bucket that did not spill; with the last one
      // spilled, the first part starts at bucket 1, and so the cuts after.
      std::vector<std::size_t> spilled;
      if (wraps) spilled.push_back(buckets - 1);
      for (unsigned p = 1; p < parts; ++p) {
        spilled.push_back(buckets / parts * p + (wraps ? 1 : 0) - 1);
      }
      std::vector<std::int32_t> lists[3];
      std::vector<std::int32_t> spills;
      for (const std::size_t b : spilled) {
        for (std::uint32_t k = 0; k <= HashTable::width; ++k) lists[0].push_back(homed(b, k));
        spills.push_back(lists[0].back());
        const std::size_t next = (b + 1) % buckets;
        for (int l = 1; l <= 2; ++l) {
          lists[l].insert(lists[l].end(), l == 1 ? 3000 : 2, spills.back());
          for (std::uint32_t k = 0; k < 20000; ++k) lists[l].push_back(homed(next, 100 + k % 50));
          lists[l].insert(lists[l].end(), lists[0].end() - HashTable::width - 1,
                          lists[0].end() - 1);
        }
      }
      lists[0].resize(first_length, lists[0].front());
      for (int l = 1; l <= 2; ++l) std::shuffle(lists[l].begin(), lists[l].end(), random);

      // The fixture as meant: each chosen bucket full and spilled, its
      // spilled key first in the bucket after it.
      std::vector<std::uint32_t> where(lists[0].begin(), lists[0].end());
      trimatch::detail::compare_kernels.choose(filter::cpu::usable())
          .entry.fill(table, where.data(), where.size());
      for (std::size_t s = 0; s < spilled.size(); ++s) {
        const HashTable::Bucket& full = table.buckets[spilled[s]];
        ASSERT_NE(full.state & HashTable::spilled, 0u) << what;
        ASSERT_EQ(table.buckets[(spilled[s] + 1) % buckets].keys[0], spills[s]) << what;
      }

      std::string text = "1\n";
      for (const auto& list : lists) text += std::to_string(list.size()) + " ";
      for (const auto& list : lists) {
        text += "\n";
        for (const std::int32_t v : list) text += std::to_string(v) + " ";
      }
      testing_support::ModelTokens tokens(text);
      const std::string want = testing_support::trimatch_count_model(tokens, SIZE_MAX - 1);
      testing_support::ChunkSource source(text);
      testing_support::StringSink sink;
      filter::TokenReader in(source);
      filter::Crew crew(parts);
      filter::ReportWriter out(sink);
      trimatch::answer_batch(in, out, crew, fixed_hash(multiplier, 0, true));
      out.close();
      ASSERT_EQ(sink.text.size(), want.size()) << what;
      EXPECT_TRUE(sink.text == want) << what;
    }
  }
}

TEST(Trimatch, AgreesWithTheTripleScanAroundTheSmallCases) {
  // Lists on either side of the longest answered directly, so that cases
  // of both kinds follow each other.
  testing_support::check_against_model(
      "trimatch", TRIMATCH_PROGRAM, program_batch, filter::Fold(),
      [](testing_support::ModelTokens& in) { return testing_support::trimatch_model(in); },
      [](std::mt19937_64& random) {
        return random_batch(random, trimatch::detail::small_list + 4);
      },
      1500, trimatch::detail::tables);
}

}  // namespace
