// trimatch's counter by rank: its bitmap, its live values, counts and matches.
#include "ranked_mode.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/out_of_memory.hpp"
#include "platform/spare_room.hpp"
#include "prefetch.hpp"

namespace trimatch {

using detail::cached;
using detail::fetch_ahead;
using detail::fetch_far;
using detail::prefetch;

void RankedMode::start(std::uint32_t base, std::uint32_t span, const FirstList& first,
                       filter::Team* team, bool always) {
  // At most a quarter of a word a value, 4 bytes, and a pair of counts per
  // distinct value, 8 bytes.
  base_ = base;
  span_ = span;
  team_ = team;
  always_ = always;
  const std::size_t words = std::size_t{span_} / 64 + 1;
  filter::fit_table(words_, words_capacity_, words, 64);
  set_bits(first);  // its rooms given back before the counts' room is taken
  std::uint64_t rank = 0;
  for (std::size_t w = 0; w < words; ++w) {
    words_[w].rank = rank;
    rank += detail::popcount(words_[w].bits);
  }
  spare_ = static_cast<std::size_t>(rank);
  narrowed_ = 0;
  pairs_.make(2 * (spare_ + 1));
  // Past the cache, the lists are filtered by the live values before their
  // pairs are looked up: at first, those of the first list. (Any table may
  // be shared when the tests force it, and its parts filter too.)
  if (spare_ > cached * 8 || always_) {
    filter::fit_table(live_, live_capacity_, words, 64, false);
    for (std::size_t w = 0; w < words; ++w) live_[w] = words_[w].bits;
  }
}

// The bitmap of the first list's values.
void RankedMode::set_bits(const FirstList& first) {
  const std::size_t words = std::size_t{span_} / 64 + 1;
  // The bits of values[0, n); past the cache, the word fetch_far values on
  // is fetched meanwhile.
  const bool fetch = words > cached;
  const auto set = [this, fetch](const std::uint32_t* values, std::size_t n) {
    const std::uint32_t base = base_;
    const std::size_t fetched = fetch && n > fetch_far ? n - fetch_far : 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (k < fetched) prefetch(&words_[(values[k + fetch_far] - base) / 64]);
      const std::uint32_t d = values[k] - base;
      words_[d / 64].bits |= std::uint64_t{1} << (d % 64);
    }
  };
  // Each thread sets the bits of its own words, reading every value, its
  // values gathered in room taken here: the threads allocate nothing.
  std::vector<filter::SpareRoom<std::uint32_t>> gathered;
  if (team_ != nullptr && (words > cached || always_)) {
    gathered.resize(team_->parts());
    try {
      for (auto& room : gathered) room = filter::spare_room<std::uint32_t>(share_run);
    } catch (const std::system_error&) {
      gathered.clear();
      filter::fewer_threads();
    }
  }
  if (gathered.empty()) {
    set(first.data(), first.size());
    return;
  }
  const std::uint32_t* const begin = first.data();
  const std::uint32_t* const end = begin + first.size();
  in_parts(team_, [&](unsigned part, unsigned parts) {
    const std::size_t low = words * part / parts;
    const std::size_t width = words * (part + 1) / parts - low;
    if (width == 0) return;
    // Its values gathered first, then their bits set: no store waits on
    // the one before. Gathered from long stretches, so that the share of
    // each fetched far enough ahead is large.
    std::uint32_t* const mine = gathered[part].get();
    const std::uint32_t base = base_;
    for (const std::uint32_t* at = begin; at < end; at += share_run) {
      const std::size_t n = std::min(share_run, static_cast<std::size_t>(end - at));
      // The offsets of its words' values.
      const std::size_t m = kernels_.keep_within(at, n, base + static_cast<std::uint32_t>(64 * low),
                                                 64 * std::uint64_t{width}, mine);
      set(mine, m);
    }
  });
}

// Calls use(k, pair) for each value k of values, with its pair of counts;
// in a table too large for the cache, the pair `fetch_ahead` values on is
// fetched meanwhile, in a ring of their indices.
template <class Use>
void RankedMode::each_ranked(const std::uint32_t* values, std::size_t n, Use use) const {
  if (spare_ <= cached * 8) {
    for (std::size_t k = 0; k < n; ++k) use(k, ranked_pair(values[k]));
    return;
  }
  std::size_t pairs[fetch_ahead];
  const std::size_t lead = std::min(fetch_ahead, n);
  std::uint32_t* const counts = pairs_.counts.get();
  for (std::size_t k = 0; k < lead; ++k) {
    pairs[k] = ranked_pair(values[k]);
    prefetch(&counts[2 * pairs[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t r = pairs[k % fetch_ahead];
    if (k + 2 * fetch_ahead < n) {
      const std::uint32_t d = values[k + 2 * fetch_ahead] - base_;
      prefetch(&words_[(d <= span_ ? d : 0) / 64]);
    }
    if (k + fetch_ahead < n) {
      pairs[k % fetch_ahead] = ranked_pair(values[k + fetch_ahead]);
      prefetch(&counts[2 * pairs[k % fetch_ahead]]);
    }
    use(k, r);
  }
}

void RankedMode::count(std::size_t column, const std::int32_t* values, std::size_t n) {
  std::uint32_t* counts = pairs_.counts.get() + column;
  const auto bump = [counts](std::size_t, std::size_t r) { ++counts[2 * r]; };
  const auto* bits = reinterpret_cast<const std::uint32_t*>(values);  // the same bits
  if (spare_ <= cached * 8) {
    each_ranked(bits, n, bump);
    return;
  }
  if (column == 1 && narrowed_ == 0) narrow_live();
  std::uint32_t* const kept = kept_buffer();
  for (std::size_t k = 0; k < n; k += kept_run) {
    each_ranked(kept, keep_live(bits + k, std::min<std::size_t>(n - k, kept_run), kept), bump);
  }
}

bool RankedMode::share(Cuts& cuts, int list, unsigned parts, bool always) {
  if (spare_ <= cached * 8 && !always) return false;
  cuts.in_words(std::size_t{span_} + 1, parts);  // a value outside the range is no part's
  if (list == 2 && narrowed_ == 0) narrow_live();
  return true;
}

void RankedMode::count_part(const Cuts& cuts, std::size_t column, const std::int32_t* values,
                            std::size_t n, unsigned part, std::uint32_t* kept) const {
  // Narrowed to the live values, as count() narrows them.
  const std::size_t m =
      keep_live(kept, cuts.keep_offsets(kernels_.keep_within, base_, values, n, part, kept), kept);
  std::uint32_t* const counts = pairs_.counts.get() + column;
  each_ranked(kept, m, [counts](std::size_t, std::size_t r) { ++counts[2 * r]; });
}

// Narrows live_, the first list's values, by the next list counted: to
// those in the second list, then to those in the third as well.
void RankedMode::narrow_live() {
  const std::size_t words = std::size_t{span_} / 64 + 1;
  static_assert(sizeof(Word) == 2 * sizeof(std::uint64_t), "a word's bits, then its rank");
  const auto* const bits = reinterpret_cast<const std::uint64_t*>(words_.get());
  const std::uint32_t* const counts = pairs_.counts.get() + narrowed_;
  const std::size_t readable = 2 * (spare_ + 1) - static_cast<std::size_t>(narrowed_);
  const auto narrow = [&](std::size_t first, std::size_t last) {
    kernels_.narrow(bits, first, last, counts, readable, live_.get());
  };
  if (team_ != nullptr && (words > cached || always_)) {
    in_parts(team_, [&](unsigned part, unsigned parts) {
      narrow(words * part / parts, words * (part + 1) / parts);
    });
  } else {
    narrow(0, words);
  }
  ++narrowed_;
}

void RankedMode::matches_into(const FirstList& first, Matches& out) {
  const std::size_t n = first.size();
  out.open(n, first.runs().size());
  std::uint32_t* const counts = pairs_.counts.get();
  // (A team, forced on any table for the tests, looks up any.)
  const bool forced = team_ != nullptr && always_;
  if ((spare_ <= cached * 8 && !forced) || !first.runs().empty()) {
    const std::uint32_t* const values = first.data();
    each_match(
        n, first.runs(), out, [&](std::size_t k) { return values[k]; },
        [&](std::size_t k) { return counts + 2 * ranked_pair(values[k]); });
    out.close();
    return;
  }
  // Only the positions whose value has pairs are looked up.
  while (narrowed_ < 2) narrow_live();
  const auto match = [&](const std::uint32_t* kept, std::size_t live) {
    each_ranked(kept, live, [&](std::size_t j, std::size_t r) {
      std::uint32_t* pair = counts + 2 * r;
      if (pair[1] != made) {
        pair[0] =
            out.entry(static_cast<std::int32_t>(kept[j]), std::uint64_t{pair[0]} * pair[1]) + 1;
        pair[1] = made;
      }
      out.refer(pair[0] - 1);
    });
  };
  if (!match_windows(first, match)) {
    std::uint32_t* const kept = kept_buffer();
    for (std::size_t k = 0; k < n; k += kept_run) {
      match(kept, keep_live(first.data() + k, std::min<std::size_t>(n - k, kept_run), kept));
    }
  }
  out.close();
}

// match(kept, live) for the live positions of each window of the first
// list, found on the team's threads, a stretch each, while the window
// before is matched here, in order: two turns of rooms, a part's in each.
// Taken for this case only, and only where there is room for them: nothing
// else is allocated meanwhile. Returns false, with nothing matched, without
// a team or rooms.
template <class Match>
bool RankedMode::match_windows(const FirstList& first, Match match) {
  const std::size_t n = first.size();
  const std::size_t parts = team_ == nullptr ? 0 : team_->parts();
  std::vector<std::size_t> live(2 * parts);
  std::vector<filter::SpareRoom<std::uint32_t>> part_kept(2 * parts);
  const std::size_t window = parts * window_part;
  // One job at a time: the one before has returned when the next is set,
  // by the window it finds in, with no allocation.
  struct Finding {
    std::size_t k;
    std::size_t turn;
  } finding{0, 0};
  const std::function<void(unsigned)> find = [&](unsigned part) {
    const std::size_t room = finding.turn * parts + part;
    const std::size_t from = std::min(n, finding.k + part * window_part);
    const std::size_t to = std::min(n, from + window_part);
    live[room] = keep_live(first.data() + from, to - from, part_kept[room].get());
  };
  try {
    for (auto& room : part_kept) room = filter::spare_room<std::uint32_t>(window_part);
  } catch (const std::system_error&) {
    part_kept.clear();
    filter::fewer_threads();
  }
  if (part_kept.empty()) return false;
  const auto start_finding = [&](std::size_t k) {
    finding = {k, k / window % 2};
    team_->start(find);
  };
  // Declared after find, so gone before it: a job under way is waited for.
  const struct Waits {
    filter::Team& team;
    ~Waits() { team.wait(); }
  } waits{*team_};
  start_finding(0);
  for (std::size_t k = 0; k < n; k += window) {
    team_->wait();
    if (k + window < n) start_finding(k + window);
    const std::size_t turn = k / window % 2;
    for (std::size_t room = turn * parts; room < (turn + 1) * parts; ++room) {
      match(part_kept[room].get(), live[room]);
    }
  }
  return true;
}

}  // namespace trimatch
