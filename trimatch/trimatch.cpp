#include "trimatch.hpp"

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(FILTER_X86_KERNELS)
#include "matches_sse2.hpp"
#endif

namespace trimatch {

namespace {

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

const char* const ordinal[] = {"first", "second", "third"};

std::int32_t read_length(filter::TokenReader& in, int list, std::int64_t i) {
  std::int32_t length = 0;
  if (!in.next(length)) {
    in.fail(std::string("the ") + ordinal[list] + " length of case " + std::to_string(i));
  }
  return length;
}

// Reads a list of `length` values, handing them to take_run(values, n) a
// run at a time.
template <class TakeRun>
void read_list(filter::TokenReader& in, int list, std::int64_t i, std::int32_t length,
               TakeRun take_run) {
  const auto want = static_cast<std::uint64_t>(std::max(length, 0));
  const std::uint64_t got = in.next_runs(want, take_run);
  if (got != want) {
    in.fail("value " + std::to_string(got + 1) + " of case " + std::to_string(i) + "'s " +
            ordinal[list] + " list");
  }
}

// n <= small_list values from `from` to `to`, which has room for small_list:
// two copies of a fixed size that may overlap, rather than a call of
// memcpy for a few bytes.
inline void copy_short(std::int32_t* to, const std::int32_t* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8 * sizeof *from);
    std::memcpy(to + n - 8, from + n - 8, 8 * sizeof *from);
  } else if (n >= 4) {
    std::memcpy(to, from, 4 * sizeof *from);
    std::memcpy(to + n - 4, from + n - 4, 4 * sizeof *from);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Reads a list of `length` values, at most small_list, into `to`, as
// read_list reads any list; returns how many.
std::size_t read_short(filter::TokenReader& in, int list, std::int64_t i, std::int32_t length,
                       std::int32_t* to) {
  std::size_t got = 0;
  read_list(in, list, i, length, [&](const std::int32_t* run, std::size_t n) {
    copy_short(to + got, run, n);
    got += n;
  });
  return got;
}

// The matches of the cases read so far, waiting for the last case: a value
// and its multiplicity per matched first-list position, not every copy.
class Pending {
 public:
  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { std::free(matches_); }

  // Room for n more after the last, which the counter fills.
  Match* room(std::size_t n) {
    if (capacity_ - size_ < n) {
      const std::size_t capacity = std::max(size_ + n, 2 * capacity_);
      if (capacity > SIZE_MAX / sizeof(Match)) throw std::bad_alloc();
      void* grown = std::realloc(matches_, capacity * sizeof(Match));
      if (grown == nullptr) throw std::bad_alloc();
      matches_ = static_cast<Match*>(grown);
      capacity_ = capacity;
    }
    return matches_ + size_;
  }
  void add(std::size_t n) { size_ += n; }

  const Match* begin() const { return matches_; }
  const Match* end() const { return matches_ + size_; }

 private:
  Match* matches_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The small cases that the reader has converted whole already, at most
// `most`, in bulk: each list copied straight from the buffer, small_list
// values whatever its length (the entries past it never change the answer),
// where read_short() takes each list through the reader's calls. Returns how
// many it answered; the first case it leaves is not small, or not whole in
// the buffer.
std::uint64_t answer_small_ahead(filter::TokenReader& in, std::uint64_t most,
                                 detail::SmallMatches small_matches, detail::SmallCase& small,
                                 Pending& report) {
  static_assert(detail::small_list <= filter::TokenReader::ahead_readable,
                "a list's copy may read past the values converted");
  const filter::TokenReader::Ahead ahead = in.ahead();
  const std::int32_t* const values = ahead.values;
  std::size_t k = 0;  // the next case's first length
  std::uint64_t done = 0;
  while (done < most && ahead.count - k >= 3) {
    std::size_t length[3];
    for (std::size_t list = 0; list < 3; ++list) {
      length[list] = static_cast<std::size_t>(std::max(values[k + list], 0));
    }
    if (std::max({length[0], length[1], length[2]}) > detail::small_list ||
        length[0] + length[1] + length[2] > ahead.count - k - 3) {
      break;
    }
    const std::int32_t* list_at = values + k + 3;
    for (std::size_t list = 0; list < 3; ++list) {
      std::memcpy(small.lists[list], list_at, sizeof small.lists[list]);
      small.length[list] = length[list];
      list_at += length[list];
    }
    report.add(small_matches(small, report.room(detail::small_list)));
    k = static_cast<std::size_t>(list_at - values);
    ++done;
  }
  in.take(k);
  return done;
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  MatchCounter counter;
  answer_batch(in, out, counter);
}

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, MatchCounter& counter) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Pending report;
  // Small cases are answered directly, unless the counter must see them.
  const detail::SmallMatches small_matches =
      counter.hashes_every_list() ? nullptr : detail::choose_small_matches(filter::cpu::usable());
  detail::SmallCase small{};
  constexpr auto small_list = static_cast<std::int32_t>(detail::small_list);
  // Whether the cases converted ahead are worth a look for small ones: at
  // first, and after a small case read case by case (at the buffer's end).
  bool look_ahead = small_matches != nullptr;
  for (std::int64_t i = 1; i <= cases; ++i) {
    if (look_ahead) {
      i += static_cast<std::int64_t>(answer_small_ahead(
          in, static_cast<std::uint64_t>(cases - i + 1), small_matches, small, report));
      if (i > cases) break;
    }
    std::int32_t length[3];
    for (int list = 0; list < 3; ++list) length[list] = read_length(in, list, i);

    look_ahead =
        small_matches != nullptr && std::max({length[0], length[1], length[2]}) <= small_list;
    if (look_ahead) {
      for (int list = 0; list < 3; ++list) {
        small.length[list] = read_short(in, list, i, length[list], small.lists[list]);
      }
      report.add(small_matches(small, report.room(detail::small_list)));
      continue;
    }

    counter.begin(length[0]);
    read_list(in, 0, i, length[0],
              [&](const std::int32_t* run, std::size_t n) { counter.add_first(run, n); });
    counter.start();
    for (int list = 1; list <= 2; ++list) {
      read_list(in, list, i, length[list],
                [&](const std::int32_t* run, std::size_t n) { counter.count(list, run, n); });
    }
    report.add(counter.matches_into(report.room(counter.first_size())));
  }

  // Runs of one value, from one position after another or one case after
  // another, are written as one: a value repeated many times is formatted
  // and laid once.
  std::int32_t value = 0;
  std::uint64_t times = 0;
  const auto write = [&] {
    if (times <= 2) {
      // The usual matches: no copies to lay.
      if (times >= 1) out.write(value, ' ');
      if (times == 2) out.write(value, ' ');
    } else {
      out.write_repeated(value, ' ', times);
    }
  };
  for (const Match& match : report) {
    if (match.value == value && times <= UINT64_MAX - match.times) {
      times += match.times;
    } else {
      write();
      value = match.value;
      times = match.times;
    }
  }
  write();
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

// Tables too large to stay in the cache (more than 256 KiB: `cached`
// buckets, or 8 * cached pairs of counts) have their lookups fetched
// `fetch_ahead` values ahead; smaller ones are not fetched ahead.
constexpr std::size_t cached = (std::size_t{256} << 10) / 64;

// Tables of half this or more go on huge pages where the system allows it:
// one TLB entry covers 2 MiB instead of 4 KiB, a random lookup in a table of
// tens of MiB no longer waits for a page walk as well as for memory, and the
// system zeroes one page instead of 512 on first touch.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// A first list is indexed by value when its values span at most this many
// more than twice its length: the table of pairs of counts is then at most
// 16 bytes a value, and a short list's is a few hundred bytes at most.
constexpr std::uint64_t index_slack = 62;

}  // namespace

// A secret hash per run.
MatchCounter::MatchCounter() : MatchCounter(random_word() | 1, random_word(), true) {}

MatchCounter::MatchCounter(std::uint64_t multiplier, std::uint64_t offset, bool may_index)
    : may_index_(may_index),
      multiplier_(multiplier | 1),
      offset_(offset),
      compare_(detail::choose_compare(filter::cpu::usable())),
      indexed_(detail::choose_indexed(filter::cpu::usable())) {}

namespace {

struct Portable {
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    return detail::matches_portable(keys, key);
  }
};

#if defined(FILTER_X86_KERNELS)
struct Sse2 {
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    return detail::matches_sse2(keys, key);
  }
};
#endif

}  // namespace

namespace detail {

std::size_t small_matches_portable(const SmallCase& small, Match* out) {
  // Counted for every slot of the first list, used or not, so that the
  // loops have fixed bounds.
  std::uint32_t counts[2][small_list] = {};
  for (std::size_t list = 1; list <= 2; ++list) {
    for (std::size_t j = 0; j < small.length[list]; ++j) {
      const std::int32_t value = small.lists[list][j];
      for (std::size_t k = 0; k < small_list; ++k) {
        counts[list - 1][k] += std::uint32_t{small.lists[0][k] == value};
      }
    }
  }
  std::size_t m = 0;
  for (std::size_t k = 0; k < small.length[0]; ++k) {
    const std::uint64_t times = std::uint64_t{counts[0][k]} * counts[1][k];
    out[m] = {small.lists[0][k], times};
    m += times != 0;
  }
  return m;
}

SmallMatches choose_small_matches(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return small_matches_avx2;
  if (usable.sse2) return small_matches_sse2;
#endif
  (void)usable;
  return small_matches_portable;
}

void range_portable(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                    std::int32_t& high) {
  // In locals: `low` and `high` could otherwise be among the values.
  std::int32_t least = INT32_MAX;
  std::int32_t greatest = INT32_MIN;
  for (std::size_t k = 0; k < n; ++k) {
    const auto v = static_cast<std::int32_t>(values[k]);
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  low = least;
  high = greatest;
}

void count_indexed_portable(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                            std::uint32_t base, std::uint32_t spare) {
  // Any d past the span is at least the spare pair's: the lesser of the
  // two, a conditional move rather than a branch that mispredicts.
  const auto pair = [base, spare](std::int32_t value) {
    return std::size_t{std::min(static_cast<std::uint32_t>(value) - base, spare)};
  };
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    ++counts[2 * pair(values[k])];
    ++counts[2 * pair(values[k + 1])];
    ++counts[2 * pair(values[k + 2])];
    ++counts[2 * pair(values[k + 3])];
  }
  for (; k < n; ++k) ++counts[2 * pair(values[k])];
}

Indexed choose_indexed(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.avx2) return Indexed::avx2;
#endif
  (void)usable;
  return Indexed::portable;
}

Compare choose_compare(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.sse2) return Compare::sse2;
#endif
  (void)usable;
  return Compare::portable;
}

}  // namespace detail

template <class Run>
void MatchCounter::with_compare(Run run) const {
#if defined(FILTER_X86_KERNELS)
  if (compare_ == detail::Compare::sse2) return run(Sse2{});
#endif
  run(Portable{});
}

void MatchCounter::Free::operator()(void* p) const { std::free(p); }

void* MatchCounter::allocate(std::size_t& bytes, std::size_t align, bool zeroed) {
  if (bytes >= huge_page / 2) align = huge_page;
  bytes = (bytes + align - 1) / align * align;
  void* p = std::aligned_alloc(align, bytes);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (align == huge_page) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  if (zeroed) std::memset(p, 0, bytes);
  return p;
}

template <class T>
void MatchCounter::make_room(std::unique_ptr<T[], Free>& table, std::size_t& capacity,
                             std::size_t n, std::size_t align, bool zeroed) {
  if (n > capacity) {
    table.reset();
    std::size_t bytes = n * sizeof(T);
    table.reset(static_cast<T*>(allocate(bytes, align, zeroed)));
    capacity = bytes / sizeof(T);
  } else if (zeroed) {
    std::memset(static_cast<void*>(table.get()), 0, n * sizeof(T));
  }
}

void MatchCounter::begin(std::int32_t expected) {
  where_size_ = 0;
  const auto ahead_of_time = static_cast<std::size_t>(std::clamp(expected, 0, 1 << 20));
  if (ahead_of_time > where_capacity_) grow_where(ahead_of_time);
}

void MatchCounter::grow_where(std::size_t at_least) {
  const std::size_t capacity = std::max({at_least, 2 * where_capacity_, std::size_t{1024}});
  if (capacity > SIZE_MAX / sizeof(std::uint32_t)) throw std::bad_alloc();
  std::size_t bytes = capacity * sizeof(std::uint32_t);
  std::unique_ptr<std::uint32_t[], Free> grown(
      static_cast<std::uint32_t*>(allocate(bytes, 64, false)));
  if (where_size_ != 0) std::memcpy(grown.get(), where_.get(), where_size_ * sizeof(std::uint32_t));
  where_ = std::move(grown);
  where_capacity_ = bytes / sizeof(std::uint32_t);
}

void MatchCounter::start() {
  const std::size_t n = where_size_;
  mode_ = Mode::hashed;
  if (!may_index_ || n == 0) {
    with_compare([this](auto kernel) { start_hashed<decltype(kernel)>(); });
    return;
  }
  std::int32_t low = 0;
  std::int32_t high = 0;
#if defined(FILTER_X86_KERNELS)
  if (indexed_ == detail::Indexed::avx2) {
    detail::range_avx2(first_begin(), n, low, high);
  } else {
    detail::range_portable(first_begin(), n, low, high);
  }
#else
  detail::range_portable(first_begin(), n, low, high);
#endif
  const auto span = static_cast<std::uint64_t>(std::int64_t{high} - low);
  base_ = static_cast<std::uint32_t>(low);
  span_ = static_cast<std::uint32_t>(span);
  if (span <= 2 * std::uint64_t{n} + index_slack) {
    start_indexed();
  } else if (span / 64 <= n / 4) {
    start_ranked();
  } else {
    with_compare([this](auto kernel) { start_hashed<decltype(kernel)>(); });
  }
}

void MatchCounter::start_indexed() {
  mode_ = Mode::indexed;
  // Sized from the values read; the spare pair last.
  make_room(direct_, direct_capacity_, 2 * (std::size_t{span_} + 2), 64);
}

void MatchCounter::start_ranked() {
  // At most a quarter of a word a value, 4 bytes, and a pair of counts per
  // distinct value, 8 bytes.
  mode_ = Mode::ranked;
  const std::size_t words = std::size_t{span_} / 64 + 1;
  make_room(words_, words_capacity_, words, 64);
  for (const std::uint32_t* at = first_begin(); at != first_end(); ++at) {
    const std::uint32_t bits = *at;
    const std::uint32_t d = bits - base_;
    words_[d / 64].bits |= std::uint64_t{1} << (d % 64);
  }
  std::uint64_t rank = 0;
  for (std::size_t w = 0; w < words; ++w) {
    words_[w].rank = rank;
    rank += detail::popcount(words_[w].bits);
  }
  spare_ = static_cast<std::size_t>(rank);
  narrowed_ = 0;
  make_room(direct_, direct_capacity_, 2 * (spare_ + 1), 64);
}

template <class Kernel>
void MatchCounter::start_hashed() {
  // Sized from values read, never from a declared length: two keys a bucket
  // on average while the table stays in the cache, where a search past a
  // full bucket, a branch that mispredicts, costs more than the room; three
  // and a third beyond, 19 bytes a value.
  const std::size_t n = where_size_;
  std::size_t buckets = n / 2 + 1;
  if (buckets > cached) buckets = n / 10 * 3 + n % 10 * 3 / 10 + 1;
  // Slots are 32 bits.
  if (buckets > (UINT32_MAX >> slot_bits)) throw std::bad_alloc();
  make_room(buckets_, capacity_, buckets, alignof(Bucket));
  buckets_used_ = buckets;

  const std::size_t fetched = buckets > cached && n > fetch_ahead ? n - fetch_ahead : 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < fetched) prefetch(&buckets_[home(static_cast<std::int32_t>(where_[k + fetch_ahead]))]);
    const auto key = static_cast<std::int32_t>(where_[k]);
    std::size_t at = home(key);
    for (;;) {
      Bucket& bucket = buckets_[at];
      const std::uint32_t used = bucket.state & used_mask;
      const unsigned found = Kernel::matches(bucket.keys, key) & ((1u << used) - 1);
      if (found != 0) {
        where_[k] = static_cast<std::uint32_t>(at << slot_bits |
                                               static_cast<unsigned>(__builtin_ctz(found)));
        break;
      }
      if (used < width) {
        bucket.keys[used] = key;
        where_[k] = static_cast<std::uint32_t>(at << slot_bits | used);
        ++bucket.state;
        break;
      }
      bucket.state |= spilled;
      at = next(at);
    }
  }
}

__attribute__((noinline)) void MatchCounter::count_other(std::size_t column,
                                                         const std::int32_t* values,
                                                         std::size_t n) {
  if (mode_ == Mode::hashed) {
    with_compare([&](auto kernel) { count_hashed<decltype(kernel)>(column, values, n); });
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
  // No branch on whether a value is in range: one outside counts on the
  // spare pair.
  // The bounds in locals: a count stored could otherwise be one of them.
  std::uint32_t* counts = direct_.get() + column;
  const std::uint32_t base = base_;
  const std::size_t spare = std::size_t{span_} + 1;
  if (spare <= cached * 8) {
#if defined(FILTER_X86_KERNELS)
    if (indexed_ == detail::Indexed::avx2) {
      detail::count_indexed_avx2(counts, values, n, base, static_cast<std::uint32_t>(spare));
      return;
    }
#endif
    detail::count_indexed_portable(counts, values, n, base, static_cast<std::uint32_t>(spare));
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
  if (column == 0 || spare_ <= cached * 8) {
    each_ranked(bits, n, bump);
    return;
  }
  if (narrowed_ == 0) narrow_live();
  std::uint32_t* const kept = kept_buffer();
  for (std::size_t k = 0; k < n; k += kept_run) {
    each_ranked(kept, keep_live(bits + k, std::min<std::size_t>(n - k, kept_run), kept), bump);
  }
}

// Narrows live_ by the next list counted: to the values of the range in the
// first list and the second, then to those in the third as well.
void MatchCounter::narrow_live() {
  const std::size_t words = std::size_t{span_} / 64 + 1;
  make_room(live_, live_capacity_, words, 64, false);
  const std::uint32_t* counts = direct_.get() + narrowed_;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t all = words_[w].bits;
    std::uint64_t r = words_[w].rank;
    std::uint64_t kept = 0;
    for (std::uint64_t x = all; x != 0; x &= x - 1, ++r) {
      kept |= std::uint64_t{counts[2 * r] != 0} << __builtin_ctzll(x);
    }
    live_[w] = narrowed_ == 0 ? kept : kept & live_[w];
  }
  ++narrowed_;
}

// The values still live among values[0, n), in order, into kept; returns
// how many. Every value is written and only the live kept, with no branch.
std::size_t MatchCounter::keep_live(const std::uint32_t* values, std::size_t n,
                                    std::uint32_t* kept) const {
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t d = values[k] - base_;
    const std::uint32_t e = d <= span_ ? d : 0;
    kept[m] = values[k];
    m += static_cast<unsigned>(d <= span_) & static_cast<unsigned>(live_[e / 64] >> (e % 64) & 1);
  }
  return m;
}

template <class Kernel>
void MatchCounter::count_hashed(std::size_t column, const std::int32_t* values, std::size_t n) {
  const auto bump = [&](std::size_t at, std::int32_t value) {
    Bucket& bucket = buckets_[at];
    const unsigned found = Kernel::matches(bucket.keys, value);
    // A miss adds 0 to the first key's count: bit 8 stands in for no match.
    bucket.counts[__builtin_ctz(found | 0x100u) & 7][column] += found != 0;
    // One branch, rarely taken: whether the value was found is not
    // predictable, and is not branched on.
    if (static_cast<unsigned>(found == 0) & static_cast<unsigned>((bucket.state & spilled) != 0)) {
      bump_on<Kernel>(at, column, value);
    }
  };
  if (buckets_used_ <= cached) {
    for (std::size_t k = 0; k < n; ++k) bump(home(values[k]), values[k]);
    return;
  }
  // Buckets are fetched `fetch_ahead` values before use, in a ring of their
  // indices, so that that many fetches are always in flight.
  std::size_t homes[fetch_ahead];
  const std::size_t lead = std::min(fetch_ahead, n);
  for (std::size_t k = 0; k < lead; ++k) {
    homes[k] = home(values[k]);
    prefetch(&buckets_[homes[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t at = homes[k % fetch_ahead];
    if (k + fetch_ahead < n) {
      homes[k % fetch_ahead] = home(values[k + fetch_ahead]);
      prefetch(&buckets_[homes[k % fetch_ahead]]);
    }
    bump(at, values[k]);
  }
}

// The rare search past a bucket that spilled.
template <class Kernel>
void MatchCounter::bump_on(std::size_t at, std::size_t column, std::int32_t key) {
  for (;;) {
    at = next(at);
    Bucket& bucket = buckets_[at];
    const unsigned found =
        Kernel::matches(bucket.keys, key) & ((1u << (bucket.state & used_mask)) - 1);
    if (found != 0) {
      ++bucket.counts[__builtin_ctz(found)][column];
      return;
    }
    if ((bucket.state & spilled) == 0) return;
  }
}

__attribute__((noinline)) std::size_t MatchCounter::matches_other(Match* out) {
  const std::size_t n = where_size_;
  std::size_t m = 0;
  if (mode_ == Mode::ranked) {
    const std::uint32_t* counts = direct_.get();
    if (spare_ <= cached * 8) {
      each_ranked(where_.get(), n, [&](std::size_t k, std::size_t r) {
        const std::uint64_t times = std::uint64_t{counts[2 * r]} * counts[2 * r + 1];
        out[m] = {static_cast<std::int32_t>(where_[k]), times};
        m += times != 0;
      });
      return m;
    }
    // Only the positions whose value has pairs are looked up.
    while (narrowed_ < 2) narrow_live();
    std::uint32_t* const kept = kept_buffer();
    for (std::size_t k = 0; k < n; k += kept_run) {
      const std::size_t live =
          keep_live(where_.get() + k, std::min<std::size_t>(n - k, kept_run), kept);
      each_ranked(kept, live, [&](std::size_t j, std::size_t r) {
        out[m++] = {static_cast<std::int32_t>(kept[j]),
                    std::uint64_t{counts[2 * r]} * counts[2 * r + 1]};
      });
    }
    return m;
  }
  // In a table too large for the cache, the bucket a few positions on is
  // fetched meanwhile.
  const std::size_t fetched = buckets_used_ > cached && n > fetch_ahead ? n - fetch_ahead : 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < fetched) prefetch(&buckets_[where_[k + fetch_ahead] >> slot_bits]);
    const std::uint32_t at = where_[k];
    const Bucket& bucket = buckets_[at >> slot_bits];
    const std::uint32_t* counts = bucket.counts[at & slot_mask];
    const std::uint64_t times = std::uint64_t{counts[0]} * counts[1];
    out[m] = {bucket.keys[at & slot_mask], times};
    m += times != 0;
  }
  return m;
}

std::size_t MatchCounter::matches_into(Match* out) {
  // Every position is written and only those with pairs are kept: whether
  // a position matched is not predictable, and is not branched on.
  if (mode_ != Mode::indexed) return matches_other(out);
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
  if (span_ > cached * 8) {
    for (; k + fetch_ahead < n; ++k) {
      prefetch(&counts[2 * std::size_t{values[k + fetch_ahead] - base}]);
      put(k);
    }
  }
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
