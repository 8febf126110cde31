// trimatch's NEON compare: a bucket's seven keys compared in two
// instructions, in the hashed paths built here with it inlined.
#include <arm_neon.h>

#include "hashed.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

struct Neon {
  // `keys` is a bucket's: its seven keys and the first word after them, in
  // the same bucket, are loaded at once; the compares narrowed to 16-bit
  // lanes, each lane's bit is kept and the lanes added, the eighth's bit 0.
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    static_assert(HashTable::width == 7 && sizeof(HashTable::Bucket) >= 8 * sizeof(std::int32_t),
                  "seven keys and a word in one load");
    const int32x4_t wanted = vdupq_n_s32(key);
    const uint16x8_t equal =
        vuzp1q_u16(vreinterpretq_u16_u32(vceqq_s32(vld1q_s32(keys), wanted)),
                   vreinterpretq_u16_u32(vceqq_s32(vld1q_s32(keys + 4), wanted)));
    const uint16x8_t bits = {1, 2, 4, 8, 16, 32, 64, 0};
    return vaddvq_u16(vandq_u16(equal, bits));
  }
};

}  // namespace

void neon::fill_hashed(HashTable& table, std::uint32_t* where, std::size_t n) {
  detail::fill_hashed<Neon>(table, where, n);
}

void neon::count_hashed(HashTable& table, std::size_t column, const std::int32_t* values,
                        std::size_t n, bool wraps) {
  detail::count_hashed<Neon>(table, column, values, n, wraps);
}

}  // namespace trimatch::detail
