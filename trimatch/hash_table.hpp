// The counter's hashed mode: a table of 64-byte buckets, each holding up to
// seven keys and their counts, found by a universal hash of the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bits.hpp"
#include "platform/out_of_memory.hpp"
#include "prefetch.hpp"

namespace trimatch::detail {

struct HashTable {
  static constexpr unsigned width = 7;  // keys a bucket
  // A slot, a key's place, is bucket << slot_bits | key index: a shift
  // rather than a division by seven to find it again.
  static constexpr unsigned slot_bits = 3;
  static constexpr std::uint32_t slot_mask = (1u << slot_bits) - 1;

  // A bucket is one cache line: a lookup reads one line, compares its seven
  // keys at once and adds to a count in the same line, with no branch on
  // whether the value was found: a miss adds 0. Keys fill a bucket in order
  // and are never removed, so a free key (0) that matches lies after any
  // used one that does, and bumping it is harmless: its counts are never
  // read. Counts keep their low 16 bits here, so that a bucket holds seven
  // keys, not five; what carries past them is kept apart (carries), rare by
  // construction: one carry for every 2^16 values counted at most, and
  // looked up once a key matched.
  struct alignas(64) Bucket {
    std::int32_t keys[width];
    // In the second and third lists, modulo 2^16; once the key's matches
    // are entered, both hold its entry instead.
    std::uint16_t counts[width][2];
    // The keys in use (3 bits); for each key, whether its entry is made
    // (7 bits); and 16 bits of spill: where a key that belongs here or
    // before lies in a later bucket, its spill bit, one of the 16 chosen by
    // its hash. A search goes on past a bucket only where its key's bit is
    // set, so a miss rarely reads a second line even in a full table.
    std::uint32_t state;
  };
  static_assert(sizeof(Bucket) == 64, "a bucket is one cache line");
  static constexpr std::uint32_t used_mask = 0x7;
  static constexpr std::uint32_t entered(unsigned key) { return std::uint32_t{1} << (3 + key); }
  static constexpr std::uint32_t spilled = 0xffff0000;  // any spill bit

  HashTable(std::uint64_t odd, std::uint64_t add) : multiplier(odd | 1), offset(add) {}

  // Empties the table and sizes it for n keys. Sized from values read,
  // never from a declared length: three and a half keys a bucket on
  // average while the table stays in the cache, where a search past a full
  // bucket, a branch that mispredicts, costs more than the room; five and
  // three fifths beyond, 11.4 bytes a value.
  void reset(std::size_t n) {
    std::size_t want = n / 7 * 2 + n % 7 * 2 / 7 + 1;
    if (want > cached) want = n / 28 * 5 + n % 28 * 5 / 28 + 1;
    // Slots are 32 bits.
    if (want > (UINT32_MAX >> slot_bits)) filter::out_of_memory();
    filter::fit_table(buckets, capacity, want, alignof(Bucket));
    used = want;
    carries.clear();
    carried.clear();
  }

  // A key's home bucket and its spill bit.
  struct Place {
    std::size_t at;
    std::uint32_t spill;
  };
  Place place(std::int32_t key) const {
    // Multiply-add over a secret random multiplier and offset, a universal
    // hash, so that no set of values chosen without the secret can make the
    // searches long; its top bits scaled to the bucket count, which need not
    // be a power of two, so the table is never up to twice the size it needs.
    // The spill bit from four bits of the hash well below those.
    const std::uint64_t h = multiplier * static_cast<std::uint32_t>(key) + offset;
    return {static_cast<std::size_t>(high_product(h, used)),
            std::uint32_t{1} << (16 + (h >> 28 & 15))};
  }
  std::size_t home(std::int32_t key) const { return place(key).at; }
  std::size_t next(std::size_t at) const { return at + 1 == used ? 0 : at + 1; }

  // Key `key` of `bucket` counted once more in `column`, its count just
  // wrapped to 0: 2^16 kept apart. Safe on several threads at once.
  void carry(const Bucket& bucket, unsigned key, std::size_t column);
  // The count in `column` of the key in slot `slot`, whose entry is not
  // yet made.
  std::uint64_t count(std::uint32_t slot, std::size_t column) const {
    const std::uint64_t low = buckets[slot >> slot_bits].counts[slot & slot_mask][column];
    if (carried.empty() || (carried[slot / 64] >> (slot % 64) & 1) == 0) return low;
    const auto more = carries.find(2 * std::uint64_t{slot} + column);
    return more == carries.end() ? low : low + more->second;
  }
  // A key's entry, held in its counts once its matches are entered, and
  // marked so in the bucket's state.
  static void set_entry(Bucket& bucket, unsigned key, std::uint32_t entry) {
    std::memcpy(bucket.counts[key], &entry, sizeof entry);
    bucket.state |= entered(key);
  }
  static std::uint32_t get_entry(const Bucket& bucket, unsigned key) {
    std::uint32_t entry = 0;
    std::memcpy(&entry, bucket.counts[key], sizeof entry);
    return entry;
  }

  filter::Table<Bucket> buckets;
  std::size_t capacity = 0;  // buckets allocated
  std::size_t used = 1;      // this case's
  std::uint64_t multiplier;  // odd
  std::uint64_t offset;
  // The carries of 2 * slot + column, for the counts that wrapped, and a
  // bit for each slot with any, once there is one.
  std::unordered_map<std::uint64_t, std::uint64_t> carries;
  std::vector<std::uint64_t> carried;
  std::mutex carrying;
};

}  // namespace trimatch::detail
