// trimatch's counter: its seeding, its modes' set-up, counting and matches.
#include "match_counter.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "cpu.hpp"
#include "out_of_memory.hpp"
#include "spare_room.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch {

using detail::cached;
using detail::fetch_ahead;
using detail::fetch_far;
using detail::keep_if;
using detail::prefetch;

namespace {

std::uint64_t random_word() {
  std::uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
    word = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&word);
  }
  return word;
}

// A first list is indexed by value when its values span at most this many
// more than twice its length: the table of pairs of counts is then at most
// 16 bytes a value, and a short list's is a few hundred bytes at most.
constexpr std::uint64_t index_slack = 62;

}  // namespace

// A secret hash per run.
MatchCounter::MatchCounter() : MatchCounter(random_word() | 1, random_word(), true) {}

MatchCounter::MatchCounter(std::uint64_t multiplier, std::uint64_t offset, bool may_index)
    : may_index_(may_index),
      hash_(multiplier, offset),
      hashed_(detail::compare_kernels.choose(filter::cpu::usable()).entry),
      indexed_(detail::indexed_kernels.choose(filter::cpu::usable()).entry) {}

void MatchCounter::begin(std::int32_t expected) {
  team_ = nullptr;
  where_size_ = 0;
  runs_.clear();
  run_ = 0;
  merge_runs_ = expected > direct_first;
  const auto ahead_of_time = static_cast<std::size_t>(std::clamp(expected, 0, 1 << 20));
  if (ahead_of_time > where_capacity_) grow_where(ahead_of_time);
}

void MatchCounter::grow_where(std::size_t at_least) {
  const std::size_t capacity = std::max({at_least, 2 * where_capacity_, std::size_t{1024}});
  filter::grow_room(where_, where_capacity_, capacity, 64);
}

void MatchCounter::add_runs(const std::int32_t* values, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const auto value = static_cast<std::uint32_t>(values[k]);
    if (where_size_ == 0 || value != where_[where_size_ - 1]) {
      where_[where_size_++] = value;
      run_ = 1;
    } else if (++run_ == 2) {
      where_[where_size_++] = value;
    } else if (run_ == 3) {
      // The second copy goes; the first stands for all three.
      --where_size_;
      runs_.push_back({static_cast<std::uint32_t>(where_size_ - 1), 2});
    } else {
      ++runs_.back().more;
    }
  }
}

void MatchCounter::in_parts(const std::function<void(unsigned, unsigned)>& job) {
  if (team_ == nullptr) {
    job(0, 1);
    return;
  }
  const unsigned parts = team_->parts();
  const std::function<void(unsigned)> each = [&job, parts](unsigned part) { job(part, parts); };
  team_->start(each);
  team_->wait();
}

void MatchCounter::start(filter::Team* team) {
  team_ = team;
  const std::size_t n = where_size_;
  mode_ = Mode::hashed;
  if (!may_index_ || n == 0) {
    start_hashed();
    return;
  }
  std::int32_t low = 0;
  std::int32_t high = 0;
  indexed_.range(first_begin(), n, low, high);
  const auto span = static_cast<std::uint64_t>(std::int64_t{high} - low);
  base_ = static_cast<std::uint32_t>(low);
  span_ = static_cast<std::uint32_t>(span);
  if (span <= 2 * std::uint64_t{n} + index_slack) {
    start_indexed();
  } else if (span / 64 <= n / 4) {
    start_ranked();
  } else {
    start_hashed();
  }
}

void MatchCounter::start_indexed() {
  mode_ = Mode::indexed;
  // Sized from the values read; the spare pair last.
  filter::make_room(direct_, direct_capacity_, 2 * (std::size_t{span_} + 2), 64);
}

void MatchCounter::start_ranked() {
  // At most a quarter of a word a value, 4 bytes, and a pair of counts per
  // distinct value, 8 bytes.
  mode_ = Mode::ranked;
  const std::size_t words = std::size_t{span_} / 64 + 1;
  filter::make_room(words_, words_capacity_, words, 64);
  // The bits of values[0, n); past the cache, the word fetch_far values on
  // is fetched meanwhile.
  const bool fetch = words > cached;
  const auto set_bits = [this, fetch](const std::uint32_t* values, std::size_t n) {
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
  if (team_ != nullptr && (words > cached || share_from_ == 0)) {
    gathered.resize(team_->parts());
    try {
      for (auto& room : gathered) room = filter::spare_room<std::uint32_t>(share_run);
    } catch (const std::system_error&) {
      gathered.clear();
      filter::fewer_threads();
    }
  }
  if (!gathered.empty()) {
    in_parts([&](unsigned part, unsigned parts) {
      const std::size_t low = words * part / parts;
      const std::size_t width = words * (part + 1) / parts - low;
      if (width == 0) return;
      // Its values gathered first, then their bits set: no store waits on
      // the one before. Gathered from long stretches, so that the share of
      // each fetched far enough ahead is large.
      std::uint32_t* const mine = gathered[part].get();
      const std::uint32_t base = base_;
      for (const std::uint32_t* at = first_begin(); at < first_end(); at += share_run) {
        const std::size_t n = std::min(share_run, static_cast<std::size_t>(first_end() - at));
        // The offsets of its words' values.
        const std::size_t m = indexed_.keep_within(
            at, n, base + static_cast<std::uint32_t>(64 * low), 64 * std::uint64_t{width}, mine);
        set_bits(mine, m);
      }
    });
  } else {
    set_bits(first_begin(), where_size_);
  }
  gathered.clear();  // before the counts' room is taken
  std::uint64_t rank = 0;
  for (std::size_t w = 0; w < words; ++w) {
    words_[w].rank = rank;
    rank += detail::popcount(words_[w].bits);
  }
  spare_ = static_cast<std::size_t>(rank);
  narrowed_ = 0;
  filter::make_room(direct_, direct_capacity_, 2 * (spare_ + 1), 64);
  // Past the cache, the lists are filtered by the live values before their
  // pairs are looked up: at first, those of the first list. (Any table may
  // be shared when the tests force it, and its parts filter too.)
  if (spare_ > cached * 8 || share_from_ == 0) {
    filter::make_room(live_, live_capacity_, words, 64, false);
    for (std::size_t w = 0; w < words; ++w) live_[w] = words_[w].bits;
  }
}

void MatchCounter::start_hashed() {
  hash_.reset(where_size_);
  counted_[0] = counted_[1] = 0;
  hashed_.fill(hash_, where_.get(), where_size_);
}

__attribute__((noinline)) void MatchCounter::count_other(std::size_t column,
                                                         const std::int32_t* values,
                                                         std::size_t n) {
  if (mode_ == Mode::hashed) {
    // A count can wrap only once this many values are counted.
    counted_[column] += n;
    hashed_.count(hash_, column, values, n, counted_[column] > UINT16_MAX);
  } else {
    count_ranked(column, values, n);
  }
}

void MatchCounter::count(int list, const std::int32_t* values, std::size_t n) {
  const auto column = static_cast<std::size_t>(list - 1);
  if (mode_ != Mode::indexed) {
    count_other(column, values, n);
    return;
  }
  count_indexed(column, values, n);
}

void MatchCounter::count_indexed(std::size_t column, const std::int32_t* values, std::size_t n) {
  // No branch on whether a value is in range: one outside counts on the
  // spare pair.
  // The bounds in locals: a count stored could otherwise be one of them.
  std::uint32_t* counts = direct_.get() + column;
  const std::uint32_t base = base_;
  const std::size_t spare = std::size_t{span_} + 1;
  if (spare <= cached * 8) {
    indexed_.count(counts, values, n, base, static_cast<std::uint32_t>(spare));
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

bool MatchCounter::share(int list, unsigned parts) {
  if (parts <= 1) return false;
  bounds_.assign(parts + 1, 0);
  std::size_t keys = 0;
  if (mode_ == Mode::hashed) {
    keys = hash_.used;
    if (keys <= detail::cached && share_from_ != 0) return false;
    // A search goes on past a bucket that spilled: a part's buckets start
    // after one that did not, so that no part's searches reach the next
    // part's buckets, nor a miss's harmless bump another part's count.
    const auto spilled = [&](std::size_t at) {
      return (hash_.buckets[at].state & detail::HashTable::spilled) != 0;
    };
    rotate_ = 0;
    while (rotate_ < keys && spilled(rotate_ == 0 ? keys - 1 : rotate_ - 1)) ++rotate_;
    if (rotate_ == keys) return false;
    for (unsigned p = 1; p < parts; ++p) {
      std::size_t at = std::max(bounds_[p - 1], keys / parts * p);
      while (at < keys && spilled((rotate_ + at + keys - 1) % keys)) ++at;
      bounds_[p] = at;
    }
  } else {
    keys = std::size_t{span_} + 1;  // a value outside the range is no part's
    if ((mode_ == Mode::indexed ? keys : spare_) <= detail::cached * 8 && share_from_ != 0) {
      return false;
    }
    // Whole words of the ranks' bitmaps, and of the live values', a part.
    const std::size_t step = (keys / parts + 64) / 64 * 64;
    for (unsigned p = 1; p < parts; ++p) bounds_[p] = std::min(keys, step * p);
    if (mode_ == Mode::ranked && list == 2 && narrowed_ == 0) narrow_live();
  }
  bounds_[parts] = keys;
  return true;
}

// The values of values[0, n) whose key(value) the part owns, in order, into
// kept; returns how many.
template <class Key>
std::size_t MatchCounter::keep_owned(const std::int32_t* values, std::size_t n, unsigned part,
                                     Key key, std::uint32_t* kept) const {
  const std::size_t low = bounds_[part];
  const std::size_t width = bounds_[part + 1] - low;
  return keep_if(values, n, kept, [&](std::int32_t v) { return key(v) - low < width; });
}

// keep_owned() where a value's key is its offset in the range, indexed or
// ranked: part p owns the values from base_ + bounds_[p] on, short of
// base_ + bounds_[p + 1].
std::size_t MatchCounter::keep_offsets(const std::int32_t* values, std::size_t n, unsigned part,
                                       std::uint32_t* kept) const {
  const std::size_t low = bounds_[part];
  return indexed_.keep_within(reinterpret_cast<const std::uint32_t*>(values), n,
                              base_ + static_cast<std::uint32_t>(low),
                              std::uint64_t{bounds_[part + 1] - low}, kept);
}

void MatchCounter::count_part(int list, const std::int32_t* values, std::size_t n, unsigned part,
                              std::uint32_t* kept) {
  const auto column = static_cast<std::size_t>(list - 1);
  for (std::size_t k = 0; k < n; k += share_run) {
    const std::int32_t* const run = values + k;
    const std::size_t length = std::min(share_run, n - k);
    const auto* const owned = reinterpret_cast<const std::int32_t*>(kept);  // the same bits
    if (mode_ == Mode::hashed) {
      const std::size_t used = hash_.used;
      const std::size_t rotate = rotate_;
      const std::size_t m = keep_owned(
          run, length, part,
          [&](std::int32_t v) {
            const std::size_t at = hash_.home(v);
            return at >= rotate ? at - rotate : at + used - rotate;
          },
          kept);
      hashed_.count(hash_, column, owned, m, true);
    } else if (mode_ == Mode::indexed) {
      count_indexed(column, owned, keep_offsets(run, length, part, kept));
    } else {
      // Narrowed to the live values, as count() narrows them.
      const std::size_t m = keep_live(kept, keep_offsets(run, length, part, kept), kept);
      std::uint32_t* const counts = direct_.get() + column;
      each_ranked(kept, m, [counts](std::size_t, std::size_t r) { ++counts[2 * r]; });
    }
  }
}

// Calls use(k, pair) for each value k of values, with its pair of counts in
// a ranked case; in a table too large for the cache, the pair `fetch_ahead`
// values on is fetched meanwhile, in a ring of their indices.
template <class Use>
void MatchCounter::each_ranked(const std::uint32_t* values, std::size_t n, Use use) const {
  if (spare_ <= cached * 8) {
    for (std::size_t k = 0; k < n; ++k) use(k, ranked_pair(values[k]));
    return;
  }
  std::size_t pairs[fetch_ahead];
  const std::size_t lead = std::min(fetch_ahead, n);
  for (std::size_t k = 0; k < lead; ++k) {
    pairs[k] = ranked_pair(values[k]);
    prefetch(&direct_[2 * pairs[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t r = pairs[k % fetch_ahead];
    if (k + 2 * fetch_ahead < n) {
      const std::uint32_t d = values[k + 2 * fetch_ahead] - base_;
      prefetch(&words_[(d <= span_ ? d : 0) / 64]);
    }
    if (k + fetch_ahead < n) {
      pairs[k % fetch_ahead] = ranked_pair(values[k + fetch_ahead]);
      prefetch(&direct_[2 * pairs[k % fetch_ahead]]);
    }
    use(k, r);
  }
}

void MatchCounter::count_ranked(std::size_t column, const std::int32_t* values, std::size_t n) {
  std::uint32_t* counts = direct_.get() + column;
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

// Narrows live_, the first list's values, by the next list counted: to
// those in the second list, then to those in the third as well.
void MatchCounter::narrow_live() {
  const std::size_t words = std::size_t{span_} / 64 + 1;
  static_assert(sizeof(Word) == 2 * sizeof(std::uint64_t), "a word's bits, then its rank");
  const auto* const bits = reinterpret_cast<const std::uint64_t*>(words_.get());
  const std::uint32_t* const counts = direct_.get() + narrowed_;
  const std::size_t readable = 2 * (spare_ + 1) - static_cast<std::size_t>(narrowed_);
  const auto narrow = [&](std::size_t first, std::size_t last) {
    indexed_.narrow(bits, first, last, counts, readable, live_.get());
  };
  if (team_ != nullptr && (words > cached || share_from_ == 0)) {
    in_parts([&](unsigned part, unsigned parts) {
      narrow(words * part / parts, words * (part + 1) / parts);
    });
  } else {
    narrow(0, words);
  }
  ++narrowed_;
}

// The values still live among values[0, n), in order, into kept; returns
// how many.
std::size_t MatchCounter::keep_live(const std::uint32_t* values, std::size_t n,
                                    std::uint32_t* kept) const {
  return indexed_.keep_live(values, n, base_, span_, live_.get(), kept);
}

namespace {

// A pair of counts whose value has had its entry made holds the entry's
// index + 1 and `made`, which no count reaches (a list holds fewer than
// 2^31 values).
constexpr std::uint32_t made = std::uint32_t{1} << 31;

// The matches of n positions in order, match(k) entering position k's and
// returning whether it has any; `runs` (ascending) say which stand for more
// positions.
template <class Match>
void each_position(std::size_t n, const std::vector<MatchCounter::Run>& runs, Matches& out,
                   Match match) {
  std::size_t k = 0;
  for (const MatchCounter::Run& run : runs) {
    for (; k < run.at; ++k) match(k);
    if (match(k)) out.repeat(run.more);
    ++k;
  }
  for (; k < n; ++k) match(k);
}

// each_position() where position k's value is value(k) and its pair of
// counts pair(k). Only a matched position branches: whether a position
// matched is not predictable where many do.
template <class Value, class Pair>
void each_match(std::size_t n, const std::vector<MatchCounter::Run>& runs, Matches& out,
                Value value, Pair pair) {
  each_position(n, runs, out, [&](std::size_t k) {
    std::uint32_t* counts = pair(k);
    const std::uint64_t times = std::uint64_t{counts[0]} * counts[1];
    if (times == 0) return false;
    if (counts[1] != made) {
      counts[0] = out.entry(static_cast<std::int32_t>(value(k)), times) + 1;
      counts[1] = made;
    }
    out.refer(counts[0] - 1);
    return true;
  });
}

}  // namespace

__attribute__((noinline)) void MatchCounter::matches_other(Matches& out) {
  const std::size_t n = where_size_;
  std::uint32_t* const counts = direct_.get();
  if (mode_ == Mode::ranked) {
    // (A team, forced on any table for the tests, looks up any.)
    const bool forced = team_ != nullptr && share_from_ == 0;
    if ((spare_ <= cached * 8 && !forced) || !runs_.empty()) {
      each_match(
          n, runs_, out, [&](std::size_t k) { return where_[k]; },
          [&](std::size_t k) { return counts + 2 * ranked_pair(where_[k]); });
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
    // The live positions of a window found on the threads, a stretch each,
    // while the window before is matched here, in order: two turns of
    // rooms, a part's in each. Taken for this case only, and only where
    // there is room for them: nothing else is allocated meanwhile.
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
      const std::size_t first = std::min(n, finding.k + part * window_part);
      const std::size_t last = std::min(n, first + window_part);
      live[room] = keep_live(where_.get() + first, last - first, part_kept[room].get());
    };
    try {
      for (auto& room : part_kept) room = filter::spare_room<std::uint32_t>(window_part);
    } catch (const std::system_error&) {
      part_kept.clear();
      filter::fewer_threads();
    }
    if (part_kept.empty()) {
      std::uint32_t* const kept = kept_buffer();
      for (std::size_t k = 0; k < n; k += kept_run) {
        match(kept, keep_live(where_.get() + k, std::min<std::size_t>(n - k, kept_run), kept));
      }
      return;
    }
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
    return;
  }
  // In a table too large for the cache, the bucket a few positions on is
  // fetched meanwhile.
  using detail::HashTable;
  const std::size_t fetched = hash_.used > cached && n > fetch_ahead ? n - fetch_ahead : 0;
  each_position(n, runs_, out, [&](std::size_t k) {
    if (k < fetched) prefetch(&hash_.buckets[where_[k + fetch_ahead] >> HashTable::slot_bits]);
    const std::uint32_t at = where_[k];
    HashTable::Bucket& bucket = hash_.buckets[at >> HashTable::slot_bits];
    const unsigned key = at & HashTable::slot_mask;
    if ((bucket.state & HashTable::entered(key)) == 0) {
      const std::uint64_t times = hash_.count(at, 0) * hash_.count(at, 1);
      if (times == 0) return false;
      HashTable::set_entry(bucket, key, out.entry(bucket.keys[key], times));
    }
    out.refer(HashTable::get_entry(bucket, key));
    return true;
  });
}

void MatchCounter::matches_into(Matches& out) {
  if (mode_ == Mode::indexed && !merge_runs_) {
    out.add(matches_direct(out.room(where_size_)));
    return;
  }
  out.open(where_size_, runs_.size());
  if (mode_ != Mode::indexed) {
    matches_other(out);
  } else {
    std::uint32_t* const counts = direct_.get();
    const std::uint32_t* const values = where_.get();
    const std::uint32_t base = base_;
    const std::size_t n = where_size_;
    // In a table too large for the cache, the pair `fetch_ahead` positions
    // on is fetched meanwhile.
    const std::size_t fetched = span_ > cached * 8 && n > fetch_ahead ? n - fetch_ahead : 0;
    each_match(
        n, runs_, out, [&](std::size_t k) { return values[k]; },
        [&](std::size_t k) {
          if (k < fetched) prefetch(&counts[2 * std::size_t{values[k + fetch_ahead] - base}]);
          return counts + 2 * std::size_t{values[k] - base};
        });
  }
  out.close();
}

// An indexed case's matches, a record for each matched position into
// out[0], out[1], ...; returns how many. Every position is written and only
// those with pairs are kept: whether a position matched is not
// predictable, and is not branched on.
std::size_t MatchCounter::matches_direct(Match* out) const {
  const std::size_t n = where_size_;
  std::size_t m = 0;
  const std::uint32_t* counts = direct_.get();
  const std::uint32_t* values = where_.get();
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
