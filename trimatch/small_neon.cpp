// trimatch's NEON kernel for small cases (small_lanes.hpp): four slots a
// vector.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "small.hpp"
#include "small_lanes.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

// Supplies the four-lane steps with which matches_in() counts equal values per slot, multiplies
// the counts and packs the matches. small_matches() chooses one to four vectors by the first
// list's length, so a shorter list costs fewer compares for each value of the other two.
struct Neon {
  using Vector = int32x4_t;
  static constexpr std::size_t width = 4;

  static void load(Vector& to, const std::int32_t* at) { to = vld1q_s32(at); }
  static void broadcast(Vector& to, std::int32_t value) { to = vdupq_n_s32(value); }
  static void count_equal(Vector& count, const Vector& first, const Vector& value) {
    count = vsubq_s32(count, vreinterpretq_s32_u32(vceqq_s32(first, value)));
  }
  static void product(Vector& to, const Vector& a, const Vector& b) { to = vmulq_s32(a, b); }
  static void steps(std::uint32_t* at, const Vector& times, std::int32_t from, const Vector& n) {
    static constexpr std::int32_t order[width] = {0, 1, 2, 3};
    const int32x4_t slot = vaddq_s32(vld1q_s32(order), vdupq_n_s32(from));
    // TST sets a lane where its product is not 0.
    const uint32x4_t kept = vandq_u32(vtstq_s32(times, times), vcltq_s32(slot, n));
    // The mask is all ones or zero in each lane, so the AND leaves either the size of a match or 0
    // as the step.
    vst1q_u32(at, vandq_u32(kept, vdupq_n_u32(sizeof(Match))));
  }
  // Each value beside its product, then each pair widened to two 64-bit
  // lanes: a match, stored whole.
  static std::uint32_t put(const Vector& values, const Vector& times, const std::uint32_t* step,
                           char* out, std::uint32_t at) {
    // The first zip holds value and product of slots 0 and 1, the second those of slots 2 and 3,
    // so storing low before high keeps list order.
    const uint32x4_t low = vreinterpretq_u32_s32(vzip1q_s32(values, times));
    const uint32x4_t high = vreinterpretq_u32_s32(vzip2q_s32(values, times));
    // The widening is unsigned: the four bytes after a value are zero even when it is negative. A
    // full match is written whether kept or not, and a step of 0 lets the next one overwrite it.
    vst1q_u64(reinterpret_cast<std::uint64_t*>(out + at), vmovl_u32(vget_low_u32(low)));
    at += step[0];
    vst1q_u64(reinterpret_cast<std::uint64_t*>(out + at), vmovl_high_u32(low));
    at += step[1];
    vst1q_u64(reinterpret_cast<std::uint64_t*>(out + at), vmovl_u32(vget_low_u32(high)));
    at += step[2];
    vst1q_u64(reinterpret_cast<std::uint64_t*>(out + at), vmovl_high_u32(high));
    return at + step[3];
  }
};

template <std::size_t vectors>
std::size_t matches_neon(const SmallCase& small, Match* out) {
  return lanes::matches_in<Neon, vectors>(small, out);
}

}  // namespace

std::size_t neon::small_matches(const SmallCase& small, Match* out) {
  // Rounds up to whole vectors: a length of 5 gives (5 + 3) / 4 = 2, eight slots, of which steps()
  // rules out the last three.
  switch ((small.length[0] + 3) / 4) {
    case 0:
      return 0;
    case 1:
      return matches_neon<1>(small, out);
    case 2:
      return matches_neon<2>(small, out);
    case 3:
      return matches_neon<3>(small, out);
    default:
      return matches_neon<4>(small, out);
  }
}

}  // namespace trimatch::detail
