// The hashed mode's paths, one generic algorithm compiled once per compare
// kernel (trimatch_kernels.cpp, compare_sse2.cpp) with that kernel's
// Compare::matches(keys, key) inlined in it: which of a bucket's five keys
// equal `key`, a bit each, with no branch.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "counter_memory.hpp"
#include "hash_table.hpp"

namespace trimatch::detail {

// What a compare kernel's table line holds.
struct HashedKernels {
  // Puts the n first-list values of `where` in the table (reset for them),
  // each replaced by its slot.
  void (*fill)(HashTable& table, std::uint32_t* where, std::size_t n);
  // Counts n values of the second (column 0) or third (column 1) list.
  void (*count)(HashTable& table, std::size_t column, const std::int32_t* values, std::size_t n);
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
      bucket.state |= HashTable::spilled;
      at = table.next(at);
    }
  }
}

// The rare search past a bucket that spilled.
template <class Compare>
void bump_on(HashTable& table, std::size_t at, std::size_t column, std::int32_t key) {
  for (;;) {
    at = table.next(at);
    HashTable::Bucket& bucket = table.buckets[at];
    const unsigned found =
        Compare::matches(bucket.keys, key) & ((1u << (bucket.state & HashTable::used_mask)) - 1);
    if (found != 0) {
      ++bucket.counts[__builtin_ctz(found)][column];
      return;
    }
    if ((bucket.state & HashTable::spilled) == 0) return;
  }
}

template <class Compare>
void count_hashed(HashTable& table, std::size_t column, const std::int32_t* values, std::size_t n) {
  const auto bump = [&](std::size_t at, std::int32_t value) {
    HashTable::Bucket& bucket = table.buckets[at];
    const unsigned found = Compare::matches(bucket.keys, value);
    // A miss adds 0 to the first key's count: bit 8 stands in for no match.
    bucket.counts[__builtin_ctz(found | 0x100u) & 7][column] += found != 0;
    // One branch, rarely taken: whether the value was found is not
    // predictable, and is not branched on.
    if (static_cast<unsigned>(found == 0) &
        static_cast<unsigned>((bucket.state & HashTable::spilled) != 0)) {
      bump_on<Compare>(table, at, column, value);
    }
  };
  if (table.used <= cached) {
    for (std::size_t k = 0; k < n; ++k) bump(table.home(values[k]), values[k]);
    return;
  }
  // Buckets are fetched `fetch_ahead` values before use, in a ring of their
  // indices, so that that many fetches are always in flight.
  std::size_t homes[fetch_ahead];
  const std::size_t lead = std::min(fetch_ahead, n);
  for (std::size_t k = 0; k < lead; ++k) {
    homes[k] = table.home(values[k]);
    prefetch(&table.buckets[homes[k]]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t at = homes[k % fetch_ahead];
    if (k + fetch_ahead < n) {
      homes[k % fetch_ahead] = table.home(values[k + fetch_ahead]);
      prefetch(&table.buckets[homes[k % fetch_ahead]]);
    }
    bump(at, values[k]);
  }
}

}  // namespace trimatch::detail
