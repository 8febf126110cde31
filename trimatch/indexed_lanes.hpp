// What trimatch's vector kernels over runs of values share: a part's share
// of a list and the live values kept a vector at a time, compiled once per
// ISA with its primitives (a struct of them, same-named in every kernel
// file) inlined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "prefetch.hpp"

namespace trimatch::detail::lanes {

// Lanes gives, for its Vector of `width` 32-bit lanes, each taken and given
// by reference, so that no vector is passed where the ISA may not be used:
//   broadcast(to, value)            value in every lane
//   load(to, at)                    width values from `at`
//   within(keep, v, from, last)     the lanes of v with v - from <= last
//   live(keep, v, from, last, bits) those whose bit v - from is set in bits
//   fetch(at, from, last, bits)     the words of bits that live() will read
//                                   for the values at `at`, fetched
//   pack(v, keep, kept)             the lanes of v set in keep, packed at
//                                   kept, all width lanes stored; how many

// KeepWithin over the whole vectors of values[0, n), from `k`, left past
// them.
template <class Lanes>
inline __attribute__((always_inline)) std::size_t keep_within(const std::uint32_t* values,
                                                              std::size_t n, std::uint32_t low,
                                                              std::uint64_t width,
                                                              std::uint32_t* kept, std::size_t& k) {
  using Vector = typename Lanes::Vector;
  Vector from;
  Vector last;
  Lanes::broadcast(from, low);
  Lanes::broadcast(last, static_cast<std::uint32_t>(width - 1));
  std::size_t m = 0;
  for (; k + Lanes::width <= n; k += Lanes::width) {
    // Lanes stored whole at kept + m, m <= k: past the values kept, only
    // lanes already loaded are overwritten.
    Vector some;
    Vector keep;
    Lanes::load(some, values + k);
    Lanes::within(keep, some, from, last);
    m += Lanes::pack(some, keep, kept + m);
  }
  return m;
}

// KeepLive over the whole vectors of values[0, n), from `k`, left past
// them; with `fetch`, for a bitmap past the cache, the words of the values
// fetch_far on are fetched meanwhile.
template <class Lanes, bool fetch>
inline __attribute__((always_inline)) std::size_t keep_live(const std::uint32_t* values,
                                                            std::size_t n, std::uint32_t base,
                                                            std::uint32_t span,
                                                            const std::uint64_t* live,
                                                            std::uint32_t* kept, std::size_t& k) {
  using Vector = typename Lanes::Vector;
  Vector from;
  Vector last;
  Lanes::broadcast(from, base);
  Lanes::broadcast(last, span);
  std::size_t m = 0;
  for (; k + Lanes::width <= n; k += Lanes::width) {
    if (fetch && k + fetch_far + Lanes::width <= n) {
      Lanes::fetch(values + k + fetch_far, from, last, live);
    }
    Vector some;
    Vector keep;
    Lanes::load(some, values + k);
    Lanes::live(keep, some, from, last, live);
    m += Lanes::pack(some, keep, kept + m);
  }
  return m;
}

}  // namespace trimatch::detail::lanes
