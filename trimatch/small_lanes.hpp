// What trimatch's vector small-case kernels share: the algorithm, compiled
// once per ISA with its primitives (a struct of them, same-named in every
// kernel file) inlined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "small.hpp"

namespace trimatch::detail::lanes {

static_assert(small_list == 16, "the steps below");
static_assert(sizeof(Match) == 16 && offsetof(Match, times) == 8,
              "a match is stored as one vector");

// step(j) for j from n - 1 down to 0 (n at most small_list): a jump into a
// run of steps, not a loop, for lists this short.
template <class Step>
inline __attribute__((always_inline)) void each_short(std::size_t n, Step step) {
  // clang-format off
  switch (n) {
    case 16: step(15); [[fallthrough]];
    case 15: step(14); [[fallthrough]];
    case 14: step(13); [[fallthrough]];
    case 13: step(12); [[fallthrough]];
    case 12: step(11); [[fallthrough]];
    case 11: step(10); [[fallthrough]];
    case 10: step(9); [[fallthrough]];
    case 9: step(8); [[fallthrough]];
    case 8: step(7); [[fallthrough]];
    case 7: step(6); [[fallthrough]];
    case 6: step(5); [[fallthrough]];
    case 5: step(4); [[fallthrough]];
    case 4: step(3); [[fallthrough]];
    case 3: step(2); [[fallthrough]];
    case 2: step(1); [[fallthrough]];
    case 1: step(0); [[fallthrough]];
    default: break;
  }
  // clang-format on
}

// Every slot's match is stored, at a byte offset that grows by a match
// only where the slot has pairs and lies in the first list: no branch on
// whether it does. `out` has room for all the slots.
template <std::size_t slots>
struct Steps {
  alignas(32) std::uint32_t step[slots];  // sizeof(Match) or 0
};

// The matches of a case whose first list fills `vectors` vectors (its
// kernel's own function for each, the ISA's primitives inlined in it). Each
// value of the second and third lists compared with the whole first list at
// once, in `vectors` vectors of Lanes::width slots, each match (a
// compare's -1) subtracted from a count per slot. No branch depends on the
// values. Lanes gives, for its Vector of 32-bit lanes, each taken and given
// by reference, so that no vector is passed where the ISA may not be used:
//   load(to, at)             width values from `at`, aligned as a vector
//   broadcast(to, value)     value in every lane
//   count_equal(c, f, v)     c less 1 in the lanes where f equals v
//   product(to, a, b)        a * b in each lane, both at most small_list
//   steps(at, t, from, n)    at[i] = sizeof(Match) where t's lane i is not 0
//                            and from + i is less than n (the first list's
//                            length, in every lane), else 0
//   put(values, times, step, out, at)
//                            each lane's match {value, times} stored at
//                            out + at, at growing by step[i] after lane i;
//                            returns at
template <class Lanes, std::size_t vectors>
inline __attribute__((always_inline)) std::size_t matches_in(const SmallCase& small, Match* out) {
  using Vector = typename Lanes::Vector;
  constexpr std::size_t width = Lanes::width;
  Vector first[vectors];
  for (std::size_t v = 0; v < vectors; ++v) Lanes::load(first[v], small.lists[0] + width * v);
  Vector second[vectors] = {};
  Vector third[vectors] = {};
  each_short(small.length[1], [&](std::size_t j) {
    Vector value;
    Lanes::broadcast(value, small.lists[1][j]);
    for (std::size_t v = 0; v < vectors; ++v) Lanes::count_equal(second[v], first[v], value);
  });
  each_short(small.length[2], [&](std::size_t j) {
    Vector value;
    Lanes::broadcast(value, small.lists[2][j]);
    for (std::size_t v = 0; v < vectors; ++v) Lanes::count_equal(third[v], first[v], value);
  });
  Vector times[vectors];
  Steps<width * vectors> store;
  Vector length;
  Lanes::broadcast(length, static_cast<std::int32_t>(small.length[0]));
  for (std::size_t v = 0; v < vectors; ++v) {
    Lanes::product(times[v], second[v], third[v]);
    Lanes::steps(store.step + width * v, times[v], static_cast<std::int32_t>(width * v), length);
  }
  std::uint32_t at = 0;
  for (std::size_t v = 0; v < vectors; ++v) {
    at = Lanes::put(first[v], times[v], store.step + width * v, reinterpret_cast<char*>(out), at);
  }
  return at / sizeof(Match);
}

}  // namespace trimatch::detail::lanes
