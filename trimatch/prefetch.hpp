// How far ahead the counter fetches its lookups in tables past the cache.
#pragma once

#include <cstddef>

#include "platform/table_memory.hpp"

namespace trimatch::detail {

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Tables too large to stay in the cache (more than 256 KiB: `cached`
// buckets of 64 bytes, or 8 * cached pairs of counts) have their lookups
// fetched `fetch_ahead` values ahead: enough fetches in flight to cover a
// miss to memory. Smaller ones are not fetched ahead.
constexpr std::size_t cached = (std::size_t{256} << 10) / 64;
constexpr std::size_t fetch_ahead = 32;
// Loops of a few cycles a value, which do little beside one access to a
// large table (setting a bit, testing one), fetch further ahead.
constexpr std::size_t fetch_far = 128;
// But a bitmap is fetched ahead only past this many bytes, about what the
// last level cache holds: within it, the processor keeps enough random
// lookups in flight on its own, and the fetches only take their slots.
constexpr std::size_t fetched_bitmap = std::size_t{16} << 20;

}  // namespace trimatch::detail
