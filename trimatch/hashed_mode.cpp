// trimatch's counter by hash: its secret hash, its cuts among threads, its matches.
#include "hashed_mode.hpp"

#include <sys/random.h>

#include <algorithm>
#include <chrono>

#include "platform/cpu.hpp"
#include "prefetch.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch {

using detail::HashTable;

std::uint64_t secret_word() {
  std::uint64_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
    word = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           reinterpret_cast<std::uintptr_t>(&word);
  }
  return word;
}

namespace {

HashTable table_for(const CounterOptions& options) {
  if (options.hash) return {options.hash->multiplier, options.hash->offset};
  return {secret_word() | 1, secret_word()};
}

}  // namespace

HashedMode::HashedMode(const CounterOptions& options)
    : hash_(table_for(options)),
      kernels_(detail::compare_kernels.choose(filter::cpu::usable()).entry) {}

void HashedMode::start(FirstList& first) {
  hash_.reset(first.size());
  counted_[0] = counted_[1] = 0;
  kernels_.fill(hash_, first.data(), first.size());
}

bool HashedMode::share(Cuts& cuts, unsigned parts, bool always) {
  const std::size_t keys = hash_.used;
  if (keys <= detail::cached && !always) return false;
  // A search goes on past a bucket that spilled: a part's buckets start
  // after one that did not, so that no part's searches reach the next
  // part's buckets, nor a miss's harmless bump another part's count.
  const auto spilled = [&](std::size_t at) {
    return (hash_.buckets[at].state & HashTable::spilled) != 0;
  };
  rotate_ = 0;
  while (rotate_ < keys && spilled(rotate_ == 0 ? keys - 1 : rotate_ - 1)) ++rotate_;
  if (rotate_ == keys) return false;
  std::vector<std::size_t>& bounds = cuts.bounds;
  bounds.assign(parts + 1, 0);
  for (unsigned p = 1; p < parts; ++p) {
    std::size_t at = std::max(bounds[p - 1], keys / parts * p);
    while (at < keys && spilled((rotate_ + at + keys - 1) % keys)) ++at;
    bounds[p] = at;
  }
  bounds[parts] = keys;
  return true;
}

void HashedMode::count_part(const Cuts& cuts, std::size_t column, const std::int32_t* values,
                            std::size_t n, unsigned part, std::uint32_t* kept) {
  const std::size_t used = hash_.used;
  const std::size_t rotate = rotate_;
  const std::size_t m = cuts.keep_owned(
      values, n, part,
      [&](std::int32_t v) {
        const std::size_t at = hash_.home(v);
        return at >= rotate ? at - rotate : at + used - rotate;
      },
      kept);
  const auto* const owned = reinterpret_cast<const std::int32_t*>(kept);  // the same bits
  kernels_.count(hash_, column, owned, m, true);
}

void HashedMode::matches_into(const FirstList& first, Matches& out) {
  const std::size_t n = first.size();
  out.open(n, first.runs().size());
  const std::uint32_t* const where = first.data();
  // In a table too large for the cache, the bucket a few positions on is
  // fetched meanwhile.
  const std::size_t fetched =
      hash_.used > detail::cached && n > detail::fetch_ahead ? n - detail::fetch_ahead : 0;
  each_position(n, first.runs(), out, [&](std::size_t k) {
    if (k < fetched) {
      detail::prefetch(&hash_.buckets[where[k + detail::fetch_ahead] >> HashTable::slot_bits]);
    }
    const std::uint32_t at = where[k];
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
  out.close();
}

}  // namespace trimatch
