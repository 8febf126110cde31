// The hashed mode's paths, one generic algorithm compiled once per compare
// kernel (trimatch_kernels.cpp, compare_sse2.cpp, compare_avx2.cpp,
// compare_neon.cpp) with that kernel's Compare::matches(keys, key) inlined
// in it: which of a bucket's seven keys equal `key`, a bit each (bits 0 to
// 6 only), with no branch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "hash_table.hpp"
#include "prefetch.hpp"

namespace trimatch::detail {

// Puts the n first-list values of `where` in the table (reset for them),
// each replaced by its slot.
using FillHashed = void (*)(HashTable& table, std::uint32_t* where, std::size_t n);
// Counts n values of the second (column 0) or third (column 1) list;
// `wraps` unless no count can reach 2^16 (fewer values counted in all).
using CountHashed = void (*)(HashTable& table, std::size_t column, const std::int32_t* values,
                             std::size_t n, bool wraps);

// What a compare kernel's table line holds.
struct HashedKernels {
  FillHashed fill;
  CountHashed count;
};

template <class Compare>
void fill_hashed(HashTable& table, std::uint32_t* where, std::size_t n) {
  using Bucket = HashTable::Bucket;
  const std::size_t fetched = table.used > cached && n > fetch_ahead ? n - fetch_ahead : 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < fetched) {
      prefetch(&table.buckets[table.home(static_cast<std::int32_t>(where[k + fetch_ahead]))]);
    }
    const auto key = static_cast<std::int32_t>(where[k]);
    std::size_t at = table.home(key);
    for (;;) {
      Bucket& bucket = table.buckets[at];
      const std::uint32_t used = bucket.state & HashTable::used_mask;
      const unsigned found = Compare::matches(bucket.keys, key) & ((1u << used) - 1);
      if (found != 0) {
        where[k] = static_cast<std::uint32_t>(at << HashTable::slot_bits |
                                              static_cast<unsigned>(__builtin_ctz(found)));
        break;
      }
      if (used < HashTable::width) {
        bucket.keys[used] = key;
        where[k] = static_cast<std::uint32_t>(at << HashTable::slot_bits | used);
        ++bucket.state;
        break;
      }
      bucket.state |= table.place(key).spill;  // rare: its hash again
      at = table.next(at);
    }
  }
}

// The rare search past a bucket that spilled `spill`, the key's bit.
template <class Compare>
void bump_on(HashTable& table, std::size_t at, std::size_t column, std::int32_t key,
             std::uint32_t spill) {
  for (;;) {
    at = table.next(at);
    HashTable::Bucket& bucket = table.buckets[at];
    const unsigned found =
        Compare::matches(bucket.keys, key) & ((1u << (bucket.state & HashTable::used_mask)) - 1);
    if (found != 0) {
      const auto j = static_cast<unsigned>(__builtin_ctz(found));
      std::uint16_t& count = bucket.counts[j][column];
      count = static_cast<std::uint16_t>(count + 1);
      if (count == 0) table.carry(bucket, j, column);
      return;
    }
    if ((bucket.state & spill) == 0) return;
  }
}

template <class Compare, bool wraps>
void count_in(HashTable& table, std::size_t column, const std::int32_t* values, std::size_t n) {
  // Always inlined, so that a flattened caller inlines the compare in it.
  const auto bump = [&](std::size_t at, std::uint32_t spill, std::int32_t value)
      __attribute__((always_inline)) {
    HashTable::Bucket& bucket = table.buckets[at];
    const unsigned found = Compare::matches(bucket.keys, value);
    // A miss adds 0 to the first key's count: bit 8 stands in for no match.
    std::uint16_t& count = bucket.counts[__builtin_ctz(found | 0x100u) & 7][column];
    count = static_cast<std::uint16_t>(count + unsigned{found != 0});
    // One branch, rarely taken: whether the value was found is not
    // predictable, and is not branched on.
    auto rare =
        static_cast<unsigned>(found == 0) & static_cast<unsigned>((bucket.state & spill) != 0);
    if (wraps) rare |= static_cast<unsigned>(found != 0) & static_cast<unsigned>(count == 0);
    if (rare != 0) {
      if (found == 0) {
        bump_on<Compare>(table, at, column, value, spill);
      } else {
        table.carry(bucket, static_cast<unsigned>(__builtin_ctz(found)), column);
      }
    }
  };
  if (table.used <= cached) {
    // In the cache, where few buckets spill, any spill bit sends the search
    // on: the key's own bit is not worth its instructions.
    for (std::size_t k = 0; k < n; ++k) bump(table.home(values[k]), HashTable::spilled, values[k]);
    return;
  }
  // Buckets are fetched `fetch_ahead` values before use, in a ring of their
  // places, so that that many fetches are always in flight.
  HashTable::Place places[fetch_ahead];
  const std::size_t lead = std::min(fetch_ahead, n);
  for (std::size_t k = 0; k < lead; ++k) {
    places[k] = table.place(values[k]);
    prefetch(&table.buckets[places[k].at]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const HashTable::Place place = places[k % fetch_ahead];
    if (k + fetch_ahead < n) {
      places[k % fetch_ahead] = table.place(values[k + fetch_ahead]);
      prefetch(&table.buckets[places[k % fetch_ahead].at]);
    }
    bump(place.at, place.spill, values[k]);
  }
}

// Where no count can wrap, the check is left out.
template <class Compare>
void count_hashed(HashTable& table, std::size_t column, const std::int32_t* values, std::size_t n,
                  bool wraps) {
  if (wraps) {
    count_in<Compare, true>(table, column, values, n);
  } else {
    count_in<Compare, false>(table, column, values, n);
  }
}

}  // namespace trimatch::detail
