// trimatch's counter by bitmaps: the bits set and filtered, the repeats, the matches.
#include "bitmap_mode.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <system_error>
#include <vector>

#include "pairs.hpp"
#include "parts.hpp"
#include "platform/out_of_memory.hpp"
#include "platform/spare_room.hpp"
#include "prefetch.hpp"

namespace trimatch {

using detail::cached;
using detail::fetch_far;
using detail::fetched_bitmap;
using detail::prefetch;

void Repeats::grow() {
  filter::Table<Slot> old = std::move(slots_);
  const std::size_t slots = mask_ + 1;
  capacity_ = 0;
  size(2 * slots);
  for (std::size_t at = 0; at < slots; ++at) {
    if (old[at].more != 0) *find(old[at].key) = old[at];
  }
}

namespace {

// The bits of offsets[0, n) set in `bits`; with `again`, the offsets
// already set copied there, and how many returned. Which were is gathered
// in a mask of 64 at a time, not branched on (no processor predicts it)
// nor counted into where the next goes, which would hold each store back
// until the load before it is done. Past the last level cache, the word
// fetch_far on is fetched meanwhile.
std::size_t set_bits(std::uint64_t* bits, const std::uint32_t* offsets, std::size_t n, bool fetch,
                     std::uint32_t* again) {
  const std::size_t fetched = fetch && n > fetch_far ? n - fetch_far : 0;
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; k += 64) {
    const std::size_t end = n - k < 64 ? n : k + 64;
    std::uint64_t set = 0;
    for (std::size_t j = k; j < end; ++j) {
      if (j < fetched) prefetch(&bits[offsets[j + fetch_far] / 64]);
      const std::uint32_t d = offsets[j];
      const std::uint64_t word = bits[d / 64];
      bits[d / 64] = word | std::uint64_t{1} << (d % 64);
      set |= (word >> (d % 64) & 1) << (j - k);
    }
    if (again == nullptr) continue;
    for (; set != 0; set &= set - 1) {
      again[m++] = offsets[k + static_cast<std::size_t>(__builtin_ctzll(set))];
    }
  }
  return m;
}

}  // namespace

bool BitmapMode::on_team() const { return team_ != nullptr && (words() > cached || always_); }

void BitmapMode::start(std::uint32_t base, std::uint32_t span, const FirstList& first,
                       filter::Team* team, bool always) {
  base_ = base;
  span_ = span;
  team_ = team;
  always_ = always;
  third_ = false;
  // Two bitmaps, at most 8 bytes a value in all (span <= 32n); the first
  // list's set here.
  for (int b = 0; b < 2; ++b) filter::fit_table(held_[b], held_capacity_[b], words(), 64);
  for (Repeats& repeats : repeats_) repeats.reset(secret_);
  twice_on_[0] = twice_on_[1] = false;
  if (!kept_) kept_.reset(new std::uint32_t[2 * kept_run]);
  set_first(first);
}

// The first list's bits; its repeats are positions, matched one by one.
void BitmapMode::set_first(const FirstList& first) {
  std::uint64_t* const bits = held_[0].get();
  const bool fetch = words() * sizeof(std::uint64_t) > fetched_bitmap;
  const std::uint32_t base = base_;
  // Each thread sets the bits of its own words, reading every value, its
  // values gathered in room taken here: the threads allocate nothing.
  std::vector<filter::SpareRoom<std::uint32_t>> gathered;
  if (on_team()) {
    gathered.resize(team_->parts());
    try {
      for (auto& room : gathered) room = filter::spare_room<std::uint32_t>(share_run);
    } catch (const std::system_error&) {
      gathered.clear();
      filter::fewer_threads();
    }
  }
  const std::uint32_t* const begin = first.data();
  const std::uint32_t* const end = begin + first.size();
  const std::size_t words = this->words();
  const auto set_part = [&](unsigned part, unsigned parts, std::uint32_t* mine) {
    const std::size_t low = words * part / parts;
    const std::size_t width = words * (part + 1) / parts - low;
    if (width == 0) return;
    for (const std::uint32_t* at = begin; at < end; at += share_run) {
      const std::size_t n = std::min(share_run, static_cast<std::size_t>(end - at));
      // The offsets of its words' values.
      std::size_t m = kernels_.keep_within(at, n, base + static_cast<std::uint32_t>(64 * low),
                                           64 * std::uint64_t{width}, mine);
      for (std::size_t j = 0; j < m; ++j) mine[j] -= base;
      set_bits(bits, mine, m, fetch, nullptr);
    }
  };
  if (gathered.empty()) {
    // Offsets a run at a time, in the room of the runs that pass.
    std::uint32_t* const offsets = kept_.get();
    for (const std::uint32_t* at = begin; at < end; at += kept_run) {
      const std::size_t n = std::min(kept_run, static_cast<std::size_t>(end - at));
      for (std::size_t j = 0; j < n; ++j) offsets[j] = at[j] - base;
      set_bits(bits, offsets, n, fetch, nullptr);
    }
    return;
  }
  in_parts(team_,
           [&](unsigned part, unsigned parts) { set_part(part, parts, gathered[part].get()); });
}

// The first list's bitmap is of no more use once the second list is
// counted: its room takes the third list's values.
void BitmapMode::third_begins() {
  std::memset(held_[0].get(), 0, words() * sizeof(std::uint64_t));
  third_ = true;
}

void BitmapMode::count(std::size_t column, const std::int32_t* values, std::size_t n) {
  if (column == 1 && !third_) third_begins();
  // The second list tested against the first's bits and the third against
  // the second's; those that pass set the next bitmap.
  const std::uint64_t* const test = held_[column == 0 ? 0 : 1].get();
  std::uint64_t* const set = held_[column == 0 ? 1 : 0].get();
  // Past the cache, the words of a run's values that pass are fetched
  // before any is set: the reading of the list between runs pushes the
  // bitmap out of the last level cache too, and a set waits on its word.
  const bool fetch = words() > cached;
  std::uint32_t* const kept = kept_.get();
  std::uint32_t* const again = kept + kept_run;
  const auto* const bits = reinterpret_cast<const std::uint32_t*>(values);  // the same bits
  for (std::size_t k = 0; k < n; k += kept_run) {
    const std::size_t length = std::min(n - k, kept_run);
    const std::size_t m = filter_(bits + k, length, base_, span_, test, kept);
    for (std::size_t j = 0; j < m; ++j) kept[j] -= base_;
    if (fetch) {
      for (std::size_t j = 0; j < m; ++j) prefetch(&set[kept[j] / 64]);
    }
    std::size_t r = set_bits(set, kept, m, false, again);
    if (!twice_on_[column] && repeats_[column].size() + r > words() / 2) {
      filter::fit_table(twice_[column], twice_capacity_[column], words(), 64);
      twice_on_[column] = true;
    }
    if (twice_on_[column]) {
      std::uint64_t* const twice = twice_[column].get();
      if (fetch) {
        for (std::size_t j = 0; j < r; ++j) prefetch(&twice[again[j] / 64]);
      }
      r = set_bits(twice, again, r, false, again);  // in place: the third copies on
    }
    repeats_[column].add(again, r);
  }
}

// The ranks of the last bitmap's words, and the copies past the first of
// each value it holds, by rank.
void BitmapMode::rank_last() {
  if (!third_) third_begins();  // no third list: nothing matches
  const std::uint64_t* const bits = held_[0].get();
  std::uint32_t* const ranks = this->ranks();
  std::uint32_t ranked = 0;
  for (std::size_t w = 0; w < words(); ++w) {
    ranks[w] = ranked;
    ranked += detail::popcount(bits[w]);
  }
  filter::fit_table(more_, more_capacity_, 2 * (std::size_t{ranked} + 1), 64);
  std::uint32_t* const more = more_.get();
  for (std::size_t column = 0; column < 2; ++column) {
    repeats_[column].each([&](std::uint32_t d, std::uint32_t copies) {
      if ((bits[d / 64] >> (d % 64) & 1) != 0) more[2 * std::size_t{rank(d)} + column] = copies;
    });
    if (!twice_on_[column]) continue;
    // And the second copies, a word at a time.
    const std::uint64_t* const twice = twice_[column].get();
    for (std::size_t w = 0; w < words(); ++w) {
      std::uint64_t held = bits[w];
      for (std::uint64_t r = ranks[w]; held != 0; held &= held - 1, ++r) {
        more[2 * r + column] += static_cast<std::uint32_t>(twice[w] >> __builtin_ctzll(held) & 1);
      }
    }
  }
}

void BitmapMode::matches_into(const FirstList& first, Matches& out) {
  rank_last();
  const std::size_t n = first.size();
  out.open(n, first.runs().size());
  const std::uint64_t* const bits = held_[0].get();
  std::uint32_t* const more = more_.get();
  const std::uint32_t base = base_;
  // A value the last bitmap holds: its entry made once, then referred to.
  const auto match = [&](std::uint32_t value) {
    std::uint32_t* const pair = more + 2 * std::size_t{rank(value - base)};
    if (pair[1] != made) {
      const std::uint64_t times = (std::uint64_t{pair[0]} + 1) * (std::uint64_t{pair[1]} + 1);
      pair[0] = out.entry(static_cast<std::int32_t>(value), times) + 1;
      pair[1] = made;
    }
    out.refer(pair[0] - 1);
  };
  const std::uint32_t* const values = first.data();
  if (!first.runs().empty()) {
    each_position(n, first.runs(), out, [&](std::size_t k) {
      const std::uint32_t d = values[k] - base;
      if ((bits[d / 64] >> (d % 64) & 1) == 0) return false;
      match(values[k]);
      return true;
    });
    out.close();
    return;
  }
  // Only the positions that pass the last bitmap are looked up.
  const auto match_all = [&](const std::uint32_t* kept, std::size_t m) {
    for (std::size_t j = 0; j < m; ++j) match(kept[j]);
  };
  if (!on_team() || !match_windows(first, match_all)) {
    std::uint32_t* const kept = kept_.get();
    for (std::size_t k = 0; k < n; k += kept_run) {
      const std::size_t length = std::min(n - k, kept_run);
      match_all(kept, filter_(values + k, length, base, span_, bits, kept));
    }
  }
  out.close();
}

// match(kept, m) for the passing positions of each window of the first
// list, found on the team's threads, a stretch each, while the window
// before is matched here, in order: two turns of rooms, a part's in each.
// Taken for this case only, and only where there is room for them: nothing
// else is allocated meanwhile. Returns false, with nothing matched, without
// rooms.
template <class Match>
bool BitmapMode::match_windows(const FirstList& first, Match match) {
  const std::size_t n = first.size();
  const std::size_t parts = team_->parts();
  std::vector<std::size_t> passed(2 * parts);
  std::vector<filter::SpareRoom<std::uint32_t>> part_kept(2 * parts);
  const std::size_t window = parts * window_part;
  // One job at a time: the one before has returned when the next is set,
  // by the window it finds in, with no allocation.
  struct Finding {
    std::size_t k;
    std::size_t turn;
  } finding{0, 0};
  const std::uint64_t* const bits = held_[0].get();
  const std::function<void(unsigned)> find = [&](unsigned part) {
    const std::size_t room = finding.turn * parts + part;
    const std::size_t from = std::min(n, finding.k + part * window_part);
    const std::size_t to = std::min(n, from + window_part);
    passed[room] =
        filter_(first.data() + from, to - from, base_, span_, bits, part_kept[room].get());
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
      match(part_kept[room].get(), passed[room]);
    }
  }
  return true;
}

}  // namespace trimatch
