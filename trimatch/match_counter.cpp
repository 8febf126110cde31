// trimatch's counter: the mode a first list's span suits, each call handed to it.
#include "match_counter.hpp"

#include <algorithm>

#include "platform/cpu.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch {

namespace {

// A first list is indexed by value when its values span at most this many
// more than twice its length: the table of pairs of counts is then at most
// 16 bytes a value, and a short list's is a few hundred bytes at most.
constexpr std::uint64_t index_slack = 62;
// But a span of this many values or more, half as wide again as the list or
// wider, is counted by bitmaps: its table of pairs (16 MiB) is past the
// cache, and bitmaps of the range are filtered faster than it is counted.
constexpr std::uint64_t bitmaps_from = std::uint64_t{1} << 21;

}  // namespace

MatchCounter::MatchCounter(const CounterOptions& options)
    : may_index_(options.modes != CounterOptions::Modes::hashed),
      share_always_(options.share_always),
      kernels_(detail::indexed_kernels.choose(filter::cpu::usable()).entry),
      first_(kernels_.has_run),
      indexed_(kernels_, pairs_),
      bitmap_(kernels_, detail::filter_kernels.choose(filter::cpu::usable()).entry,
              options.hash ? options.hash->multiplier : secret_word()),
      hashed_(options) {}

void MatchCounter::start(filter::Team* team) {
  const std::size_t n = first_.size();
  mode_ = Mode::hashed;
  if (!may_index_ || n == 0) {
    hashed_.start(first_);
    return;
  }
  std::int32_t low = 0;
  std::int32_t high = 0;
  kernels_.range(first_.data(), n, low, high);
  const auto span = static_cast<std::uint64_t>(std::int64_t{high} - low);
  const auto base = static_cast<std::uint32_t>(low);
  const bool narrow = span <= 2 * std::uint64_t{n} + index_slack;
  if (narrow && (span < bitmaps_from || 2 * span < 3 * std::uint64_t{n})) {
    mode_ = Mode::indexed;
    indexed_.start(base, static_cast<std::uint32_t>(span));
  } else if (span / 64 <= n / 2) {
    // Two bitmaps, at most 8 bytes a value, fewer than the hash table's.
    mode_ = Mode::bitmap;
    bitmap_.start(base, static_cast<std::uint32_t>(span), first_, team, share_always_);
  } else {
    hashed_.start(first_);
  }
}

void MatchCounter::count(int list, const std::int32_t* values, std::size_t n) {
  const auto column = static_cast<std::size_t>(list - 1);
  switch (mode_) {
    case Mode::indexed:
      indexed_.count(column, values, n);
      return;
    case Mode::bitmap:
      bitmap_.count(column, values, n);
      return;
    case Mode::hashed:
      hashed_.count(column, values, n);
      return;
  }
}

bool MatchCounter::share(int, unsigned parts) {
  if (parts <= 1) return false;
  switch (mode_) {
    case Mode::indexed:
      return indexed_.share(cuts_, parts, share_always_);
    case Mode::bitmap:
      return false;  // each list filters the next, here
    case Mode::hashed:
      return hashed_.share(cuts_, parts, share_always_);
  }
  return false;
}

void MatchCounter::count_part(int list, const std::int32_t* values, std::size_t n, unsigned part,
                              std::uint32_t* kept) {
  const auto column = static_cast<std::size_t>(list - 1);
  for (std::size_t k = 0; k < n; k += share_run) {
    const std::int32_t* const run = values + k;
    const std::size_t length = std::min(share_run, n - k);
    switch (mode_) {
      case Mode::indexed:
        indexed_.count_part(cuts_, column, run, length, part, kept);
        break;
      case Mode::bitmap:
        break;  // never shared
      case Mode::hashed:
        hashed_.count_part(cuts_, column, run, length, part, kept);
        break;
    }
  }
}

void MatchCounter::matches_into(Matches& out) {
  switch (mode_) {
    case Mode::indexed:
      indexed_.matches_into(first_, out);
      return;
    case Mode::bitmap:
      bitmap_.matches_into(first_, out);
      return;
    case Mode::hashed:
      hashed_.matches_into(first_, out);
      return;
  }
}

}  // namespace trimatch
