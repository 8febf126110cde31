// trimatch's kernel tables, and its portable kernels.
#include "trimatch_kernels.hpp"

#include <algorithm>

namespace trimatch::detail {

// Answers small cases, measures and counts lists, and filters values in plain C++, then lists
// these functions beside the vector ones in four tables. A batch picks an entry by the CPU
// features usable at run time, so every entry of a table must give the same answers. The portable
// entries ask for no feature and stand in each table whatever the build. Most loops here avoid
// branches on the values, storing or counting unconditionally and letting a comparison's 0 or 1
// decide what stays.
std::size_t portable::small_matches(const SmallCase& small, Match* out) {
  // Counted for every slot of the first list, used or not, so that the
  // loops have fixed bounds.
  std::uint32_t counts[2][small_list] = {};
  for (std::size_t list = 1; list <= 2; ++list) {
    for (std::size_t j = 0; j < small.length[list]; ++j) {
      const std::int32_t value = small.lists[list][j];
      for (std::size_t k = 0; k < small_list; ++k) {
        counts[list - 1][k] += std::uint32_t{small.lists[0][k] == value};
      }
    }
  }
  std::size_t m = 0;
  // Stops at the real length, which discards the counts of unused slots. Each match is written at
  // out[m], but m moves only when times is nonzero, so the next slot overwrites a miss. First {5,
  // 7, 5}, second {5, 5} and third {5} give times 2, 0, 2 and leave {5, 2}, {5, 2}: a repeated
  // first value keeps one match per position, in list order.
  for (std::size_t k = 0; k < small.length[0]; ++k) {
    const std::uint64_t times = std::uint64_t{counts[0][k]} * counts[1][k];
    out[m] = {small.lists[0][k], times};
    m += times != 0;
  }
  return m;
}

namespace {

// Compilers do not vectorise this compare.
struct Portable {
  // Bit j is set where keys[j] equals key, so equal keys at 0 and 2 alone give binary 101.
  static unsigned matches(const std::int32_t* keys, std::int32_t key) {
    unsigned mask = 0;
    for (unsigned j = 0; j < HashTable::width; ++j) mask |= unsigned{keys[j] == key} << j;
    return mask;
  }
};

}  // namespace

void portable::fill_hashed(HashTable& table, std::uint32_t* where, std::size_t n) {
  // The detail:: is needed: inside this function the bare name would find portable::fill_hashed
  // itself, not the template.
  detail::fill_hashed<Portable>(table, where, n);
}

void portable::count_hashed(HashTable& table, std::size_t column, const std::int32_t* values,
                            std::size_t n, bool wraps) {
  detail::count_hashed<Portable>(table, column, values, n, wraps);
}

void portable::range(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                     std::int32_t& high) {
  // In locals: `low` and `high` could otherwise be among the values.
  std::int32_t least = INT32_MAX;
  std::int32_t greatest = INT32_MIN;
  for (std::size_t k = 0; k < n; ++k) {
    // The order is signed although the values arrive unsigned: 0xFFFFFFFF counts as -1, below 0.
    // With n zero the results stay at INT32_MAX and INT32_MIN, so low exceeds high.
    const auto v = static_cast<std::int32_t>(values[k]);
    least = std::min(least, v);
    greatest = std::max(greatest, v);
  }
  low = least;
  high = greatest;
}

bool portable::has_run(const std::int32_t* values, std::size_t n) {
  // No branch a value: runs are rare where it matters, long first lists.
  unsigned equal = 0;
  // Looks for three equal neighbours: {4, 4, 4} has a run, {4, 4, 5, 5} has none. Fewer than three
  // values never enter the loop and give false.
  for (std::size_t k = 2; k < n; ++k) {
    equal |= unsigned{values[k] == values[k - 1]} & unsigned{values[k - 1] == values[k - 2]};
  }
  return equal != 0;
}

void portable::count_indexed(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                             std::uint32_t base, std::uint32_t spare) {
  // Any d past the span is at least the spare pair's: the lesser of the
  // two, a conditional move rather than a branch that mispredicts.
  const auto pair = [base, spare](std::int32_t value) {
    // Unsigned subtraction wraps, so one min handles both sides of the span. With base 10 and
    // spare 5, value 12 gives pair 2, while 9 wraps to 4294967295 and gives pair 5. Doubling the
    // pair touches only even offsets from counts, up to 2 * spare.
    return std::size_t{std::min(static_cast<std::uint32_t>(value) - base, spare)};
  };
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    ++counts[2 * pair(values[k])];
    ++counts[2 * pair(values[k + 1])];
    ++counts[2 * pair(values[k + 2])];
    ++counts[2 * pair(values[k + 3])];
  }
  for (; k < n; ++k) ++counts[2 * pair(values[k])];
}

std::size_t portable::keep_within(const std::uint32_t* values, std::size_t n, std::uint32_t low,
                                  std::uint64_t width, std::uint32_t* kept) {
  // The wrapped difference tests both bounds at once: low 10 and width 5 keep 10 to 14, and 9
  // wraps far past 5. The width has 64 bits so that it can be 2^32, which keeps every value.
  return keep_if(values, n, kept, [low, width](std::uint32_t v) { return v - low < width; });
}

std::size_t portable::keep_live(const std::uint32_t* values, std::size_t n, std::uint32_t base,
                                std::uint32_t span, const std::uint64_t* live,
                                std::uint32_t* kept) {
  return keep_if(values, n, kept, [base, span, live](std::uint32_t v) {
    const std::uint32_t d = v - base;
    // A value outside the span reads bit 0 instead, so the lookup stays inside live, and the d <=
    // span test then drops it whatever that bit says. With base 100 and span 130, value 170 tests
    // bit 6 of word 1. The span is inclusive, so live must reach bit span.
    const std::uint32_t e = d <= span ? d : 0;
    return static_cast<unsigned>(d <= span) & static_cast<unsigned>(live[e / 64] >> (e % 64) & 1);
  });
}

constexpr filter::Kernel<SmallMatches> small_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", filter::cpu::avx2, avx2::small_matches},
    {"sse2", filter::cpu::sse2, sse2::small_matches},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", filter::cpu::neon, neon::small_matches},
#endif
    {"portable", {}, portable::small_matches},
};
const filter::KernelTable<SmallMatches> small_kernels =
    filter::kernel_table("small", small_entries);

// The four functions form one entry, so a batch takes them together. There is no SSE2 entry here:
// x86 without AVX2 uses the portable ones.
constexpr filter::Kernel<IndexedKernels> indexed_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2",
     filter::cpu::avx2,
     {avx2::range, avx2::has_run, avx2::count_indexed, avx2::keep_within}},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon",
     filter::cpu::neon,
     {neon::range, neon::has_run, neon::count_indexed, neon::keep_within}},
#endif
    {"portable",
     {},
     {portable::range, portable::has_run, portable::count_indexed, portable::keep_within}},
};
const filter::KernelTable<IndexedKernels> indexed_kernels =
    filter::kernel_table("indexed", indexed_entries);

// Filling and counting work on the same table layout, so they are paired in one entry.
constexpr filter::Kernel<HashedKernels> compare_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", filter::cpu::avx2, {avx2::fill_hashed, avx2::count_hashed}},
    {"sse2", filter::cpu::sse2, {sse2::fill_hashed, sse2::count_hashed}},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", filter::cpu::neon, {neon::fill_hashed, neon::count_hashed}},
#endif
    {"portable", {}, {portable::fill_hashed, portable::count_hashed}},
};
const filter::KernelTable<HashedKernels> compare_kernels =
    filter::kernel_table("compare", compare_entries);

constexpr filter::Kernel<KeepLive> filter_entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx512", filter::cpu::avx512f | filter::cpu::avx2, avx512::keep_live},
    {"avx2", filter::cpu::avx2, avx2::keep_live},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", filter::cpu::neon, neon::keep_live},
#endif
    {"portable", {}, portable::keep_live},
};
const filter::KernelTable<KeepLive> filter_kernels = filter::kernel_table("filter", filter_entries);

}  // namespace trimatch::detail
