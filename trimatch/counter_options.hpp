// How trimatch's counter chooses its modes, its hash and its threads.
#pragma once

#include <cstdint>
#include <optional>

namespace trimatch {

// The program's own choices by default; the tests and fuzzers change them
// to force a path through the counter.
struct CounterOptions {
  // A fixed hash, multiplier * x + offset scaled to the bucket count by its
  // top bits, in place of a secret one of this run: the tests choose one
  // that makes buckets overflow.
  struct Hash {
    std::uint64_t multiplier;
    std::uint64_t offset;
  };
  std::optional<Hash> hash;

  // Which modes a first list may be counted in: the one its span suits
  // (indexed by value, by rank, or hashed), or the hash table for every
  // list, when small cases are not answered directly either.
  enum class Modes { by_span, hashed };
  Modes modes = Modes::by_span;

  // Every list shared among threads, however short, whatever its table,
  // where a team is given; otherwise only long lists whose table is past
  // the cache.
  bool share_always = false;
};

}  // namespace trimatch
