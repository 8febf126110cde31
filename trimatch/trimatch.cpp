#include "trimatch.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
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
  std::deque<Match> report;
  std::vector<std::int32_t> first;
  MatchCounter counter;
  std::int32_t batch[256];
  for (std::int64_t i = 1; i <= cases; ++i) {
    const std::int32_t length1 = read_length(in, 0, i);
    const std::int32_t length2 = read_length(in, 1, i);
    const std::int32_t length3 = read_length(in, 2, i);

    first.clear();
    read_list(in, 0, i, length1, [&](std::int32_t v) { first.push_back(v); });
    counter.start(first);
    // The second and third lists are counted a batch at a time.
    for (int list = 1; list <= 2; ++list) {
      std::size_t held = 0;
      read_list(in, list, i, list == 1 ? length2 : length3, [&](std::int32_t v) {
        batch[held++] = v;
        if (held == std::size(batch)) {
          counter.count(list, batch, held);
          held = 0;
        }
      });
      counter.count(list, batch, held);
    }

    for (std::size_t k = 0; k < first.size(); ++k) {
      const std::int32_t value = first[k];
      const std::uint64_t times = counter.pairs_at(k);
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

namespace {

std::uint64_t random_word() {
  std::uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
    word = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&word);
  }
  return word;
}

// How far ahead slots are fetched.
constexpr std::size_t ahead = 16;

}  // namespace

// A secret seed per run.
MatchCounter::MatchCounter() : seed_(random_word()) {}

void MatchCounter::start(const std::vector<std::int32_t>& first) {
  // At least twice the list's size, a power of two: sized from values read,
  // never from a declared length.
  unsigned bits = 1;
  while ((std::size_t{1} << bits) < 2 * first.size()) ++bits;
  shift_ = 64 - bits;
  slots_.assign(std::size_t{1} << bits, Slot{0, 0, 0});
  where_.resize(first.size());
  const std::size_t n = first.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + ahead < n) prefetch(&slots_[home(first[k + ahead])]);
    const std::size_t at = locate(first[k]);
    slots_[at].key = first[k];
    slots_[at].second = 1;
    where_[k] = static_cast<std::uint32_t>(at);
  }
}

void MatchCounter::bump_all(const std::int32_t* values, std::size_t n, std::uint32_t Slot::*field) {
  std::size_t homes[ahead];
  for (std::size_t k = 0; k < n; k += ahead) {
    const std::size_t m = std::min(ahead, n - k);
    for (std::size_t j = 0; j < m; ++j) {
      homes[j] = home(values[k + j]);
      prefetch(&slots_[homes[j]]);
    }
    for (std::size_t j = 0; j < m; ++j) bump(probe(homes[j], values[k + j]), field);
  }
}

std::uint64_t MatchCounter::pairs(std::int32_t value) const {
  const Slot& slot = slots_[locate(value)];
  return slot.used() ? std::uint64_t{slot.second - 1} * slot.third : 0;
}

}  // namespace trimatch
