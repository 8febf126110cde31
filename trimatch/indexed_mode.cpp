// trimatch's counter by value: its table's set-up, counts and matches.
#include "indexed_mode.hpp"

#include <algorithm>

#include "prefetch.hpp"

namespace trimatch {

using detail::cached;
using detail::fetch_ahead;
using detail::prefetch;

void IndexedMode::start(std::uint32_t base, std::uint32_t span) {
  base_ = base;
  span_ = span;
  // Sized from the values read; the spare pair last.
  pairs_.make(2 * (std::size_t{span_} + 2));
}

void IndexedMode::count(std::size_t column, const std::int32_t* values, std::size_t n) const {
  // No branch on whether a value is in range: one outside counts on the
  // spare pair.
  // The bounds in locals: a count stored could otherwise be one of them.
  std::uint32_t* counts = pairs_.counts.get() + column;
  const std::uint32_t base = base_;
  const std::size_t spare = std::size_t{span_} + 1;
  if (spare <= cached * 8) {
    kernels_.count(counts, values, n, base, static_cast<std::uint32_t>(spare));
    return;
  }
  // In a table too large for the cache, the pair `fetch_ahead` values on is
  // fetched meanwhile.
  const auto pair = [base, spare](std::int32_t value) {
    return std::min(std::size_t{static_cast<std::uint32_t>(value) - base}, spare);
  };
  std::size_t k = 0;
  for (; k + fetch_ahead < n; ++k) {
    prefetch(&counts[2 * pair(values[k + fetch_ahead])]);
    ++counts[2 * pair(values[k])];
  }
  for (; k < n; ++k) ++counts[2 * pair(values[k])];
}

bool IndexedMode::share(Cuts& cuts, unsigned parts, bool always) const {
  const std::size_t keys = std::size_t{span_} + 1;  // a value outside the range is no part's
  if (keys <= cached * 8 && !always) return false;
  cuts.in_words(keys, parts);
  return true;
}

void IndexedMode::matches_into(const FirstList& first, Matches& out) const {
  if (!first.merges_runs()) {
    out.add(matches_direct(first, out.space(first.size())));
    return;
  }
  out.open(first.size(), first.runs().size());
  std::uint32_t* const counts = pairs_.counts.get();
  const std::uint32_t* const values = first.data();
  const std::uint32_t base = base_;
  const std::size_t n = first.size();
  // In a table too large for the cache, the pair `fetch_ahead` positions
  // on is fetched meanwhile.
  const std::size_t fetched = span_ > cached * 8 && n > fetch_ahead ? n - fetch_ahead : 0;
  each_match(
      n, first.runs(), out, [&](std::size_t k) { return values[k]; },
      [&](std::size_t k) {
        if (k < fetched) prefetch(&counts[2 * std::size_t{values[k + fetch_ahead] - base}]);
        return counts + 2 * std::size_t{values[k] - base};
      });
  out.close();
}

// The matches, a record for each matched position into out[0], out[1],
// ...; returns how many. Every position is written and only those with
// pairs are kept: whether a position matched is not predictable, and is not
// branched on.
std::size_t IndexedMode::matches_direct(const FirstList& first, Match* out) const {
  const std::size_t n = first.size();
  std::size_t m = 0;
  const std::uint32_t* counts = pairs_.counts.get();
  const std::uint32_t* values = first.data();
  const std::uint32_t base = base_;  // not reloaded after every match stored
  const auto put = [&](std::size_t k) {
    const std::uint32_t* pair = counts + 2 * std::size_t{values[k] - base};
    const std::uint64_t times = std::uint64_t{pair[0]} * pair[1];
    out[m] = {static_cast<std::int32_t>(values[k]), times};
    m += times != 0;
  };
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    put(k);
    put(k + 1);
    put(k + 2);
    put(k + 3);
  }
  for (; k < n; ++k) put(k);
  return m;
}

}  // namespace trimatch
