// listmin's kernel table, and its portable kernels.
#include "listmin_kernels.hpp"

#include <algorithm>

#include "decimal.hpp"
#include "listmin.hpp"
#include "walk.hpp"

namespace listmin::detail {

namespace {

std::int32_t lowest_portable(const std::int32_t* values, std::size_t n, std::int32_t start) {
  for (std::size_t k = 0; k < n; ++k) start = std::min(start, values[k]);
  return start;
}

// The walk's primitives, plain.
struct Portable {
  static std::int32_t lowest(const std::int32_t* values, std::size_t n, std::int32_t start) {
    return lowest_portable(values, n, start);
  }
  using Part = std::int32_t;
  static void none(Part& into) { into = ceiling; }
  static void part(const std::int32_t* values, std::size_t n, Part& into) {
    into = lowest_portable(values, n, ceiling);
  }
  static void finish(const Part* parts, std::int32_t* out) { std::copy(parts, parts + 8, out); }
};

__attribute__((flatten)) std::size_t walk_portable(const std::int32_t*& at, const std::int32_t* end,
                                                   std::int32_t* out, std::size_t most) {
  return walk_lists<Portable>(at, end, out, most);
}

char* report_portable(const std::int32_t* values, std::size_t n, char* out) {
  return filter::detail::lay_each(values, n, after_answer, out);
}

}  // namespace

#if defined(FILTER_X86_64_KERNELS)
std::int32_t lowest_avx2(const std::int32_t* values, std::size_t n, std::int32_t start);
std::size_t walk_avx2(const std::int32_t*& at, const std::int32_t* end, std::int32_t* out,
                      std::size_t most);
char* report_avx2(const std::int32_t* values, std::size_t n, char* out);
#endif

constexpr filter::Kernel<Kernels> entries[] = {
#if defined(FILTER_X86_64_KERNELS)
    {"avx2", filter::cpu::avx2, {lowest_avx2, walk_avx2, report_avx2}},
#endif
    {"portable", {}, {lowest_portable, walk_portable, report_portable}},
};
const filter::KernelTable<Kernels> kernels = filter::kernel_table("minimum", entries);

}  // namespace listmin::detail
