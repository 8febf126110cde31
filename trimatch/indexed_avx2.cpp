// trimatch's AVX2 kernels over runs of values: a first list's range and
// its runs of equal values eight values an instruction, the pairs of counts
// of eight values of the other lists found at once, leaving only the
// increments one by one, and a part's share of a list and the values a
// bitmap holds kept eight at a time.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "indexed.hpp"
#include "indexed_lanes.hpp"
#include "prefetch.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch::detail {

namespace {

__attribute__((target("avx2"))) inline __m256i load(const void* at) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// For each mask of eight lanes, the lanes set, in order, a byte each: the
// permutation that packs them to the left, AVX2's usual stand-in for
// AVX-512's compress.
constexpr std::array<std::uint64_t, 256> left_packs() {
  std::array<std::uint64_t, 256> packs{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned to = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if ((mask >> lane & 1) != 0) packs[mask] |= std::uint64_t{lane} << (8 * to++);
    }
  }
  return packs;
}
constexpr std::array<std::uint64_t, 256> packs = left_packs();

}  // namespace

__attribute__((target("avx2"))) void avx2::range(const std::uint32_t* values, std::size_t n,
                                                 std::int32_t& low, std::int32_t& high) {
  if (n < 8) {
    portable::range(values, n, low, high);
    return;
  }
  // The last eight first, then from the front up to them: a value seen
  // twice does not change the range.
  __m256i least = load(values + n - 8);
  __m256i greatest = least;
  for (std::size_t k = 0; k + 8 < n; k += 8) {
    const __m256i eight = load(values + k);
    least = _mm256_min_epi32(least, eight);
    greatest = _mm256_max_epi32(greatest, eight);
  }
  __m128i l = _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
  __m128i h =
      _mm_max_epi32(_mm256_castsi256_si128(greatest), _mm256_extracti128_si256(greatest, 1));
  l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0x4E));
  h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0x4E));
  l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0xB1));
  h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0xB1));
  low = _mm_cvtsi128_si32(l);
  high = _mm_cvtsi128_si32(h);
}

__attribute__((target("avx2"))) bool avx2::has_run(const std::int32_t* values, std::size_t n) {
  // Each value against the one before and the one before that, eight at a
  // time from the third; the loads overlap.
  std::size_t k = 2;
  for (; k + 8 <= n; k += 8) {
    const __m256i at = load(values + k);
    const __m256i before = load(values + k - 1);
    const __m256i twice = _mm256_and_si256(_mm256_cmpeq_epi32(at, before),
                                           _mm256_cmpeq_epi32(before, load(values + k - 2)));
    if (_mm256_testz_si256(twice, twice) == 0) return true;
  }
  return n >= 2 && portable::has_run(values + k - 2, n - k + 2);
}

__attribute__((target("avx2"))) void avx2::count_indexed(std::uint32_t* counts,
                                                         const std::int32_t* values, std::size_t n,
                                                         std::uint32_t base, std::uint32_t spare) {
  const __m256i from = _mm256_set1_epi32(static_cast<int>(base));
  const __m256i last = _mm256_set1_epi32(static_cast<int>(spare));
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    // As the portable kernel: the lesser of value - base and the spare,
    // taken from the registers (a store of the vector and loads of its
    // parts would wait on the store).
    const __m256i p = _mm256_min_epu32(_mm256_sub_epi32(load(values + k), from), last);
    const __m128i lo = _mm256_castsi256_si128(p);
    const __m128i hi = _mm256_extracti128_si256(p, 1);
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(lo))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(lo, 1))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(lo, 2))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(lo, 3))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_cvtsi128_si32(hi))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(hi, 1))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(hi, 2))}];
    ++counts[2 * std::size_t{static_cast<std::uint32_t>(_mm_extract_epi32(hi, 3))}];
  }
  portable::count_indexed(counts, values + k, n - k, base, spare);
}

namespace {

// The eight values of `eight` whose lanes are set in `keep`, packed at
// kept; returns how many.
__attribute__((target("avx2,popcnt"))) inline std::size_t pack(__m256i eight, __m256i keep,
                                                               std::uint32_t* kept) {
  const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
  const __m256i order =
      _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(packs[mask])));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept), _mm256_permutevar8x32_epi32(eight, order));
  return static_cast<std::size_t>(__builtin_popcount(mask));
}

// The offsets from `from` of `eight` values, 0 where past `last` (in the
// live filter, a word that exists), and which are not.
__attribute__((target("avx2"))) inline __m256i offsets(__m256i eight, __m256i from, __m256i last,
                                                       __m256i& in_range) {
  const __m256i d = _mm256_sub_epi32(eight, from);
  in_range = _mm256_cmpeq_epi32(_mm256_min_epu32(d, last), d);
  return _mm256_and_si256(d, in_range);
}

// The primitives of the shared loops (indexed_lanes.hpp).
struct Avx2 {
  using Vector = __m256i;
  static constexpr std::size_t width = 8;

  __attribute__((target("avx2"))) static void broadcast(Vector& to, std::uint32_t value) {
    to = _mm256_set1_epi32(static_cast<int>(value));
  }
  __attribute__((target("avx2"))) static void load(Vector& to, const std::uint32_t* at) {
    to = detail::load(at);
  }
  __attribute__((target("avx2"))) static void within(Vector& keep, const Vector& eight,
                                                     const Vector& from, const Vector& last) {
    offsets(eight, from, last, keep);
  }
  // The bitmap read as 32-bit words, gathered eight at a time: bit d is
  // bit d % 32 of word d / 32 on this little-endian processor.
  __attribute__((target("avx2"))) static void live(Vector& keep, const Vector& eight,
                                                   const Vector& from, const Vector& last,
                                                   const std::uint64_t* bits) {
    const auto* words = reinterpret_cast<const int*>(bits);
    const __m256i one = _mm256_set1_epi32(1);
    __m256i in_range;
    const __m256i e = offsets(eight, from, last, in_range);
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(e, 5), 4);
    const __m256i bit =
        _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_and_si256(e, _mm256_set1_epi32(31))), one);
    keep = _mm256_and_si256(in_range, _mm256_cmpeq_epi32(bit, one));
  }
  __attribute__((target("avx2"))) static void fetch(const std::uint32_t* at, const Vector& from,
                                                    const Vector& last, const std::uint64_t* bits) {
    const auto* words = reinterpret_cast<const int*>(bits);
    __m256i unused;
    alignas(32) std::uint32_t ahead[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ahead),
                       _mm256_srli_epi32(offsets(detail::load(at), from, last, unused), 5));
    for (const std::uint32_t w : ahead) prefetch(words + w);
  }
  __attribute__((target("avx2,popcnt"))) static std::size_t pack(const Vector& eight,
                                                                 const Vector& keep,
                                                                 std::uint32_t* kept) {
    return detail::pack(eight, keep, kept);
  }
};

}  // namespace

// Flattened, as the loops below: the shared loop inlined here, where AVX2
// may be used, so that the primitives are inlined in it.
__attribute__((target("avx2,popcnt"), flatten)) std::size_t avx2::keep_within(
    const std::uint32_t* values, std::size_t n, std::uint32_t low, std::uint64_t width,
    std::uint32_t* kept) {
  if (width == 0) return 0;
  std::size_t k = 0;
  const std::size_t m = lanes::keep_within<Avx2>(values, n, low, width, kept, k);
  return m + portable::keep_within(values + k, n - k, low, width, kept + m);
}

namespace {

// avx2::keep_live's loop over whole eights, fetching ahead or not.
template <bool fetch>
__attribute__((target("avx2,popcnt"), flatten)) std::size_t keep_live_eights(
    const std::uint32_t* values, std::size_t n, std::uint32_t base, std::uint32_t span,
    const std::uint64_t* live, std::uint32_t* kept, std::size_t& k) {
  return lanes::keep_live<Avx2, fetch>(values, n, base, span, live, kept, k);
}

}  // namespace

__attribute__((target("avx2,popcnt"))) std::size_t avx2::keep_live(
    const std::uint32_t* values, std::size_t n, std::uint32_t base, std::uint32_t span,
    const std::uint64_t* live, std::uint32_t* kept) {
  std::size_t k = 0;
  const std::size_t m = span / 8 > fetched_bitmap
                            ? keep_live_eights<true>(values, n, base, span, live, kept, k)
                            : keep_live_eights<false>(values, n, base, span, live, kept, k);
  return m + portable::keep_live(values + k, n - k, base, span, live, kept + m);
}

}  // namespace trimatch::detail
