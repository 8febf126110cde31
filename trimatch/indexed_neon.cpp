// trimatch's NEON kernels over runs of values: a first list's range and its
// runs of equal values four values an instruction, the pairs of counts of
// four values found at once, and a part's share of a list and the live
// values kept four at a time, packed by a table lookup (TBL). The live
// values are narrowed by the portable kernel: NEON has no bit deposit.
#include <arm_neon.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "indexed.hpp"
#include "indexed_lanes.hpp"
#include "prefetch.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

inline uint32x4_t load(const std::uint32_t* at) { return vld1q_u32(at); }
inline int32x4_t load(const std::int32_t* at) { return vld1q_s32(at); }

// For each mask of four lanes, the bytes of the lanes set, in order, then
// the rest: the shuffle that packs them to the left.
struct Pack {
  std::uint8_t order[16];
};
constexpr std::array<Pack, 16> left_packs() {
  std::array<Pack, 16> packs{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    unsigned to = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      for (unsigned byte = 0; byte < 4; ++byte) {
        packs[mask].order[4 * to + byte] = static_cast<std::uint8_t>(4 * lane + byte);
      }
      ++to;
    }
  }
  return packs;
}
constexpr std::array<Pack, 16> packs = left_packs();

// The four values of `four` whose lanes are set in `keep`, packed at kept;
// returns how many.
inline std::size_t pack(uint32x4_t four, uint32x4_t keep, std::uint32_t* kept) {
  const uint32x4_t bits = {1, 2, 4, 8};
  const std::uint32_t mask = vaddvq_u32(vandq_u32(keep, bits));
  const uint8x16_t order = vld1q_u8(packs[mask].order);
  vst1q_u32(kept, vreinterpretq_u32_u8(vqtbl1q_u8(vreinterpretq_u8_u32(four), order)));
  return static_cast<std::size_t>(__builtin_popcount(mask));
}

// The offsets from `from` of `four` values, 0 where past `last` (in the
// live filter, a word that exists), and which are not.
inline uint32x4_t offsets(uint32x4_t four, uint32x4_t from, uint32x4_t last, uint32x4_t& in_range) {
  const uint32x4_t d = vsubq_u32(four, from);
  in_range = vcleq_u32(d, last);
  return vandq_u32(d, in_range);
}

}  // namespace

void neon::range(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                 std::int32_t& high) {
  if (n < 4) {
    portable::range(values, n, low, high);
    return;
  }
  // The last four first, then from the front up to them, eight a step: a
  // value seen twice does not change the range.
  const auto* signed_values = reinterpret_cast<const std::int32_t*>(values);
  int32x4_t least = load(signed_values + n - 4);
  int32x4_t greatest = least;
  std::size_t k = 0;
  for (; k + 8 < n; k += 8) {
    const int32x4_t a = load(signed_values + k);
    const int32x4_t b = load(signed_values + k + 4);
    least = vminq_s32(least, vminq_s32(a, b));
    greatest = vmaxq_s32(greatest, vmaxq_s32(a, b));
  }
  if (k + 4 < n) {
    const int32x4_t a = load(signed_values + k);
    least = vminq_s32(least, a);
    greatest = vmaxq_s32(greatest, a);
  }
  low = vminvq_s32(least);
  high = vmaxvq_s32(greatest);
}

bool neon::has_run(const std::int32_t* values, std::size_t n) {
  // Each value against the one before and the one before that, four at a
  // time from the third; the loads overlap.
  std::size_t k = 2;
  for (; k + 4 <= n; k += 4) {
    const int32x4_t before = load(values + k - 1);
    const uint32x4_t twice =
        vandq_u32(vceqq_s32(load(values + k), before), vceqq_s32(before, load(values + k - 2)));
    if (vmaxvq_u32(twice) != 0) return true;
  }
  return n >= 2 && portable::has_run(values + k - 2, n - k + 2);
}

namespace {

// The count of each of four values, at the pair whose doubled index
// `pairs` holds in its lanes: one shift of the vector, where each index
// would otherwise be shifted apart from its load, and the lanes taken two
// at a time, from each 64-bit half.
inline void count_four(std::uint32_t* counts, uint32x4_t pairs) {
  const std::uint64_t low = vgetq_lane_u64(vreinterpretq_u64_u32(pairs), 0);
  const std::uint64_t high = vgetq_lane_u64(vreinterpretq_u64_u32(pairs), 1);
  ++counts[static_cast<std::uint32_t>(low)];
  ++counts[low >> 32];
  ++counts[static_cast<std::uint32_t>(high)];
  ++counts[high >> 32];
}

}  // namespace

void neon::count_indexed(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                         std::uint32_t base, std::uint32_t spare) {
  std::size_t k = 0;
  // The doubled indices fit in the lanes up to such a spare.
  if (spare <= UINT32_MAX / 2) {
    const uint32x4_t from = vdupq_n_u32(base);
    const uint32x4_t last = vdupq_n_u32(spare);
    // As the portable kernel: the lesser of value - base and the spare.
    const auto pairs = [&](std::size_t at) {
      return vshlq_n_u32(vminq_u32(vsubq_u32(vreinterpretq_u32_s32(load(values + at)), from), last),
                         1);
    };
    for (; k + 8 <= n; k += 8) {
      count_four(counts, pairs(k));
      count_four(counts, pairs(k + 4));
    }
    if (k + 4 <= n) {
      count_four(counts, pairs(k));
      k += 4;
    }
  }
  // The last few here: the portable kernel's call and set-up would cost
  // more than they do.
  for (; k < n; ++k) {
    ++counts[2 * std::size_t{std::min(static_cast<std::uint32_t>(values[k]) - base, spare)}];
  }
}

namespace {

// The primitives of the shared loops (indexed_lanes.hpp).
struct Neon {
  using Vector = uint32x4_t;
  static constexpr std::size_t width = 4;

  static void broadcast(Vector& to, std::uint32_t value) { to = vdupq_n_u32(value); }
  static void load(Vector& to, const std::uint32_t* at) { to = detail::load(at); }
  static void within(Vector& keep, const Vector& four, const Vector& from, const Vector& last) {
    offsets(four, from, last, keep);
  }
  // The bitmap read as 32-bit words, a lane's loaded on its own (NEON has
  // no gather): bit d is bit d % 32 of word d / 32 on this little-endian
  // processor.
  static void live(Vector& keep, const Vector& four, const Vector& from, const Vector& last,
                   const std::uint64_t* bits) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(bits);
    const uint32x4_t one = vdupq_n_u32(1);
    uint32x4_t in_range;
    const uint32x4_t e = offsets(four, from, last, in_range);
    const uint32x4_t at = vshrq_n_u32(e, 5);
    uint32x4_t word = vld1q_dup_u32(words + vgetq_lane_u32(at, 0));
    word = vld1q_lane_u32(words + vgetq_lane_u32(at, 1), word, 1);
    word = vld1q_lane_u32(words + vgetq_lane_u32(at, 2), word, 2);
    word = vld1q_lane_u32(words + vgetq_lane_u32(at, 3), word, 3);
    // A shift by a negative count is to the right.
    const int32x4_t right = vnegq_s32(vreinterpretq_s32_u32(vandq_u32(e, vdupq_n_u32(31))));
    const uint32x4_t bit = vandq_u32(vshlq_u32(word, right), one);
    keep = vandq_u32(in_range, vceqq_u32(bit, one));
  }
  static void fetch(const std::uint32_t* at, const Vector& from, const Vector& last,
                    const std::uint64_t* bits) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(bits);
    uint32x4_t unused;
    const uint32x4_t ahead = vshrq_n_u32(offsets(detail::load(at), from, last, unused), 5);
    prefetch(words + vgetq_lane_u32(ahead, 0));
    prefetch(words + vgetq_lane_u32(ahead, 1));
    prefetch(words + vgetq_lane_u32(ahead, 2));
    prefetch(words + vgetq_lane_u32(ahead, 3));
  }
  static std::size_t pack(const Vector& four, const Vector& keep, std::uint32_t* kept) {
    return detail::pack(four, keep, kept);
  }
};

}  // namespace

std::size_t neon::keep_within(const std::uint32_t* values, std::size_t n, std::uint32_t low,
                              std::uint64_t width, std::uint32_t* kept) {
  if (width == 0) return 0;
  std::size_t k = 0;
  const std::size_t m = lanes::keep_within<Neon>(values, n, low, width, kept, k);
  return m + portable::keep_within(values + k, n - k, low, width, kept + m);
}

std::size_t neon::keep_live(const std::uint32_t* values, std::size_t n, std::uint32_t base,
                            std::uint32_t span, const std::uint64_t* live, std::uint32_t* kept) {
  std::size_t k = 0;
  const std::size_t m = span / 8 > fetched_bitmap
                            ? lanes::keep_live<Neon, true>(values, n, base, span, live, kept, k)
                            : lanes::keep_live<Neon, false>(values, n, base, span, live, kept, k);
  return m + portable::keep_live(values + k, n - k, base, span, live, kept + m);
}

}  // namespace trimatch::detail
