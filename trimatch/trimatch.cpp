#include "trimatch.hpp"

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#if defined(FILTER_X86_KERNELS)
#include "matches_sse2.hpp"
#endif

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

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out) {
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  // The report waits for the last case: a value and its multiplicity per
  // matched first-list position (runs of one value merged), not every copy.
  std::deque<Match> report;
  MatchCounter counter;
  for (std::int64_t i = 1; i <= cases; ++i) {
    const std::int32_t length1 = read_length(in, 0, i);
    const std::int32_t length2 = read_length(in, 1, i);
    const std::int32_t length3 = read_length(in, 2, i);

    counter.begin(length1);
    read_list(in, 0, i, length1,
              [&](const std::int32_t* run, std::size_t n) { counter.add_first(run, n); });
    counter.start();
    for (int list = 1; list <= 2; ++list) {
      read_list(in, list, i, list == 1 ? length2 : length3,
                [&](const std::int32_t* run, std::size_t n) { counter.count(list, run, n); });
    }

    for (std::size_t k = 0; k < counter.first_size(); ++k) {
      const std::uint64_t times = counter.pairs_at(k);
      if (times == 0) continue;
      const std::int32_t value = counter.value_at(k);
      if (!report.empty() && report.back().value == value &&
          report.back().times <= UINT64_MAX - times) {
        report.back().times += times;
      } else {
        report.push_back({value, times});
      }
    }
  }

  for (const Match& match : report) {
    if (match.times == 1) {
      out.write(match.value, ' ');  // the usual match: no copies to lay
    } else {
      out.write_repeated(match.value, ' ', match.times);
    }
  }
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

// How far ahead buckets are fetched, in tables too large to stay in the
// cache; smaller ones are not fetched ahead (on 2000 cases of three
// 99-value lists, 6% fewer instructions).
constexpr std::size_t ahead = 16;
constexpr std::size_t cached = (std::size_t{256} << 10) / 64;

// Tables this large go on huge pages where the system allows it: one TLB
// entry covers 2 MiB instead of 4 KiB, and a random lookup in a table of
// tens of MiB no longer waits for a page walk as well as for memory.
constexpr std::size_t huge_page = std::size_t{2} << 20;

// The compares, as types for MatchCounter's templates.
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

Compare choose_compare(const filter::cpu::Features& usable) {
#if defined(FILTER_X86_KERNELS)
  if (usable.sse2) return Compare::sse2;
#endif
  (void)usable;
  return Compare::portable;
}

}  // namespace detail

// A secret hash per run.
MatchCounter::MatchCounter() : MatchCounter(random_word() | 1, random_word()) {}

MatchCounter::MatchCounter(std::uint64_t multiplier, std::uint64_t offset)
    : multiplier_(multiplier | 1),
      offset_(offset),
      compare_(detail::choose_compare(filter::cpu::usable())) {}

void MatchCounter::Free::operator()(Bucket* b) const { std::free(b); }

void MatchCounter::begin(std::int32_t expected) {
  where_.clear();
  where_.reserve(static_cast<std::size_t>(std::clamp(expected, 0, 1 << 20)));
}

void MatchCounter::start() {
#if defined(FILTER_X86_KERNELS)
  if (compare_ == detail::Compare::sse2) return start_with<Sse2>();
#endif
  start_with<Portable>();
}

template <class Kernel>
void MatchCounter::start_with() {
  // Buckets at most half full: sized from values read, never from a
  // declared length.
  const std::size_t n = where_.size();
  const std::size_t buckets = n / 2 + 1;
  // Slot positions are 32 bits: a longest list (2^31 - 1 values) would need
  // one more, and 64 GiB of table first. On a 32-bit system the table's size
  // in bytes, rounded up to a huge page, must be a size_t as well.
  if (buckets > std::min(std::size_t{1} << 30, (SIZE_MAX - huge_page) / sizeof(Bucket))) {
    throw std::bad_alloc();
  }
  if (buckets > capacity_) {
    std::size_t bytes = buckets * sizeof(Bucket);
    const std::size_t align = bytes >= huge_page ? huge_page : alignof(Bucket);
    bytes = (bytes + align - 1) / align * align;
    buckets_.reset();
    buckets_.reset(static_cast<Bucket*>(std::aligned_alloc(align, bytes)));
    if (!buckets_) throw std::bad_alloc();
    capacity_ = bytes / sizeof(Bucket);
#ifdef MADV_HUGEPAGE
    if (align == huge_page) ::madvise(buckets_.get(), bytes, MADV_HUGEPAGE);
#endif
  }
  std::memset(static_cast<void*>(buckets_.get()), 0, buckets * sizeof(Bucket));
  buckets_used_ = buckets;

  const std::size_t fetched = buckets > cached && n > ahead ? n - ahead : 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < fetched) prefetch(&buckets_[home(static_cast<std::int32_t>(where_[k + ahead]))]);
    const auto key = static_cast<std::int32_t>(where_[k]);
    std::size_t at = home(key);
    for (;;) {
      Bucket& bucket = buckets_[at];
      const unsigned found = Kernel::matches(bucket.keys, key) & ((1u << bucket.used) - 1);
      if (found != 0) {
        where_[k] =
            static_cast<std::uint32_t>(width * at + static_cast<unsigned>(__builtin_ctz(found)));
        break;
      }
      if (bucket.used < width) {
        bucket.keys[bucket.used] = key;
        where_[k] = static_cast<std::uint32_t>(width * at + bucket.used);
        ++bucket.used;
        break;
      }
      at = next(at);
    }
  }
}

void MatchCounter::count(int list, const std::int32_t* values, std::size_t n) {
  const auto column = static_cast<std::size_t>(list - 1);
#if defined(FILTER_X86_KERNELS)
  if (compare_ == detail::Compare::sse2) return count_with<Sse2>(column, values, n);
#endif
  count_with<Portable>(column, values, n);
}

template <class Kernel>
void MatchCounter::count_with(std::size_t column, const std::int32_t* values, std::size_t n) {
  const auto bump = [&](std::size_t at, std::int32_t value) {
    Bucket& bucket = buckets_[at];
    const unsigned found = Kernel::matches(bucket.keys, value);
    ++bucket.counts[__builtin_ctz(found | (1u << width))][column];
    // One branch, rarely taken: whether the value was found is not
    // predictable, and is not branched on.
    if (static_cast<unsigned>(found == 0) & static_cast<unsigned>(bucket.used == width)) {
      bump_on<Kernel>(at, column, value);
    }
  };
  if (buckets_used_ <= cached) {
    for (std::size_t k = 0; k < n; ++k) bump(home(values[k]), values[k]);
    return;
  }
  // Buckets are fetched `ahead` values before use, in a ring of their
  // indices, so that that many fetches are always in flight.
  std::size_t homes[ahead];
  const std::size_t lead = std::min(ahead, n);
  for (std::size_t k = 0; k < lead; ++k) {
    homes[k] = home(values[k]);
    prefetch(&buckets_[homes[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t at = homes[k % ahead];
    if (k + ahead < n) {
      homes[k % ahead] = home(values[k + ahead]);
      prefetch(&buckets_[homes[k % ahead]]);
    }
    bump(at, values[k]);
  }
}

// The rare search past a full bucket.
template <class Kernel>
void MatchCounter::bump_on(std::size_t at, std::size_t column, std::int32_t key) {
  for (;;) {
    at = next(at);
    Bucket& bucket = buckets_[at];
    const unsigned found = Kernel::matches(bucket.keys, key);
    if (found != 0) {
      ++bucket.counts[__builtin_ctz(found)][column];
      return;
    }
    if (bucket.used < width) return;
  }
}

std::uint64_t MatchCounter::pairs(std::int32_t value) const {
#if defined(FILTER_X86_KERNELS)
  if (compare_ == detail::Compare::sse2) return pairs_with<Sse2>(value);
#endif
  return pairs_with<Portable>(value);
}

template <class Kernel>
std::uint64_t MatchCounter::pairs_with(std::int32_t value) const {
  std::size_t at = home(value);
  for (;;) {
    const Bucket& bucket = buckets_[at];
    const unsigned found = Kernel::matches(bucket.keys, value) & ((1u << bucket.used) - 1);
    if (found != 0) {
      const std::uint32_t* counts = bucket.counts[__builtin_ctz(found)];
      return std::uint64_t{counts[0]} * counts[1];
    }
    if (bucket.used < width) return 0;
    at = next(at);
  }
}

}  // namespace trimatch
