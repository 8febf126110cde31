#include "trimatch.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace trimatch {

namespace {

const char* const ordinal[] = {"first", "second", "third"};

// A matched value of the first list and how many times it is written.
struct Match {
  std::int32_t value;
  std::uint64_t times;
};

std::int32_t read_length(filter::TokenReader& in, int list, std::int64_t i) {
  std::int32_t length = 0;
  if (!in.next(length)) {
    in.fail(std::string("the ") + ordinal[list] + " length of case " + std::to_string(i));
  }
  return length;
}

// Reads a list of `length` values, handing each to `take`.
template <class Take>
void read_list(filter::TokenReader& in, int list, std::int64_t i, std::int32_t length, Take take) {
  const auto want = static_cast<std::uint64_t>(std::max(length, 0));
  const std::uint64_t got = in.next_n(want, take);
  if (got != want) {
    in.fail("value " + std::to_string(got + 1) + " of case " + std::to_string(i) + "'s " +
            ordinal[list] + " list");
  }
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  // The report waits for the last case: a value and its multiplicity per
  // matched first-list position (runs of one value merged), not every copy.
  std::vector<Match> report;
  std::vector<std::int32_t> first;
  MatchCounter counter;
  for (std::int64_t i = 1; i <= cases; ++i) {
    const std::int32_t length1 = read_length(in, 0, i);
    const std::int32_t length2 = read_length(in, 1, i);
    const std::int32_t length3 = read_length(in, 2, i);

    first.clear();
    read_list(in, 0, i, length1, [&](std::int32_t v) { first.push_back(v); });
    counter.start(first);
    read_list(in, 1, i, length2, [&](std::int32_t v) { counter.count_second(v); });
    read_list(in, 2, i, length3, [&](std::int32_t v) { counter.count_third(v); });

    for (const std::int32_t value : first) {
      const std::uint64_t times = counter.pairs(value);
      if (times == 0) continue;
      if (!report.empty() && report.back().value == value &&
          report.back().times <= UINT64_MAX - times) {
        report.back().times += times;
      } else {
        report.push_back({value, times});
      }
    }
  }

  for (const Match& match : report) out.write_repeated(match.value, ' ', match.times);
}

MatchCounter::MatchCounter() {
  // A secret seed per run, so that no chosen set of values can make the
  // table's probes long.
  std::uint64_t seed = 0;
  if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&seed);
  }
  seed_ = seed;
}

void MatchCounter::start(const std::vector<std::int32_t>& first) {
  // At least twice the list's size, a power of two: sized from values read,
  // never from a declared length.
  unsigned bits = 1;
  while ((std::size_t{1} << bits) < 2 * first.size()) ++bits;
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, false, 0, 0});
  for (const std::int32_t key : first) {
    Slot& slot = slots_[locate(key)];
    slot.key = key;
    slot.used = true;
  }
}

std::size_t MatchCounter::locate(std::int32_t key) const {
  // The finaliser of MurmurHash3 over the seeded key: every bit of the key
  // reaches the top bits that pick the slot.
  std::uint64_t h = static_cast<std::uint32_t>(key) ^ seed_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(h >> shift_);
  while (slots_[at].used && slots_[at].key != key) at = (at + 1) & mask;
  return at;
}

std::uint64_t MatchCounter::pairs(std::int32_t value) const {
  const Slot& slot = slots_[locate(value)];
  return slot.used ? std::uint64_t{slot.second} * slot.third : 0;
}

}  // namespace trimatch
