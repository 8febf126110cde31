// listmin's kernel table, and its portable kernels.
#include "listmin_kernels.hpp"

#include <algorithm>

#include "listmin.hpp"
#include "report/decimal.hpp"
#include "walk.hpp"

namespace listmin::detail {

namespace {

// The walk's primitives, plain.
struct Portable {
  static std::int32_t lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
    // Qualified, since an unqualified call would find this struct's own lowest and recurse without
    // end.
    return portable::lowest(values, n, start);
  }
  using Part = std::int32_t;
  // finish() copies all eight parts, so a slot with no list still needs a value; the ceiling is
  // what an empty list gives.
  static void none(Part& into) { into = ceiling; }
  static void part(const std::int32_t* values, std::size_t n, Part& into) {
    // One value is already the whole list's minimum, capped by starting at 999: {1000, 1200, ...}
    // gives 999. finish() then has nothing left to reduce or cap.
    into = portable::lowest(values, n, ceiling);
  }
  // Writes eight answers even when fewer lists were walked, so out needs room for eight.
  static void finish(const Part* parts, std::int32_t* out) { std::copy(parts, parts + 8, out); }
};

}  // namespace

std::int32_t portable::lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
  // With n = 0 values is not read and start comes back unchanged.
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

__attribute__((flatten)) std::size_t portable::walk(const std::int32_t*& at,
                                                    const std::int32_t* end, std::int32_t* out,
                                                    std::size_t most) {
  return walk_lists<Portable>(at, end, out, most);
}

char* portable::report(const std::int32_t* values, std::size_t n, char* out) {
  return filter::detail::lay_each(values, n, after_answer, out);
}

// Each row's three functions are matched by position to Kernels: lowest, walk, report. The
// portable row requires no CPU feature and is compiled in on any platform.
constexpr filter::Kernel<Kernels> entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", filter::cpu::avx2, {avx2::lowest, avx2::walk, avx2::report}},
#endif
#if defined(FILTER_ARM64_KERNELS)
    {"neon", filter::cpu::neon, {neon::lowest, neon::walk, neon::report}},
#endif
    {"portable", {}, {portable::lowest, portable::walk, portable::report}},
};
const filter::KernelTable<Kernels> kernels = filter::kernel_table("answers", entries);

}  // namespace listmin::detail
