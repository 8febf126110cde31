// The counter's hashed mode: a table of 64-byte buckets, each holding up to
// five keys and their counts, found by a universal hash of the key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bits.hpp"
#include "counter_memory.hpp"
#include "out_of_memory.hpp"

namespace trimatch::detail {

struct HashTable {
  static constexpr unsigned width = 5;  // keys a bucket
  // A slot, a key's place, is bucket << slot_bits | key index: a shift
  // rather than a division by five to find it again.
  static constexpr unsigned slot_bits = 3;
  static constexpr std::uint32_t slot_mask = (1u << slot_bits) - 1;

  // A bucket is one cache line: a lookup reads one line, compares its five
  // keys at once and adds to a count in the same line, with no branch on
  // whether the value was found: a miss adds 0. Keys fill a bucket in order
  // and are never removed, so a free key (0) that matches lies after any
  // used one that does, and bumping it is harmless: its counts are never
  // read. `state` holds the keys in use, and `spilled` when a key that
  // belongs here lies in a later bucket: only then does a search go on.
  struct alignas(64) Bucket {
    std::int32_t keys[width];
    std::uint32_t counts[width][2];  // in the second and third lists (< 2^31 values each)
    std::uint32_t state;
  };
  static_assert(sizeof(Bucket) == 64, "a bucket is one cache line");
  static constexpr std::uint32_t used_mask = 0xff;
  static constexpr std::uint32_t spilled = 0x100;

  HashTable(std::uint64_t odd, std::uint64_t add) : multiplier(odd | 1), offset(add) {}

  // Empties the table and sizes it for n keys. Sized from values read,
  // never from a declared length: two keys a bucket on average while the
  // table stays in the cache, where a search past a full bucket, a branch
  // that mispredicts, costs more than the room; three and a third beyond,
  // 19 bytes a value.
  void reset(std::size_t n) {
    std::size_t want = n / 2 + 1;
    if (want > cached) want = n / 10 * 3 + n % 10 * 3 / 10 + 1;
    // Slots are 32 bits.
    if (want > (UINT32_MAX >> slot_bits)) filter::out_of_memory();
    make_room(buckets, capacity, want, alignof(Bucket));
    used = want;
  }

  std::size_t home(std::int32_t key) const {
    // Multiply-add over a secret random multiplier and offset, a universal
    // hash, so that no set of values chosen without the secret can make the
    // searches long; its top bits scaled to the bucket count, which need not
    // be a power of two, so the table is never up to twice the size it needs.
    const std::uint64_t h = multiplier * static_cast<std::uint32_t>(key) + offset;
    return static_cast<std::size_t>(high_product(h, used));
  }
  std::size_t next(std::size_t at) const { return at + 1 == used ? 0 : at + 1; }

  Table<Bucket> buckets;
  std::size_t capacity = 0;  // buckets allocated
  std::size_t used = 1;      // this case's
  std::uint64_t multiplier;  // odd
  std::uint64_t offset;
};

}  // namespace trimatch::detail
