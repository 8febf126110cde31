// The counter's tables: aligned allocations, huge pages for large ones.
#include "counter_memory.hpp"

#include <sys/mman.h>

#include <cstdlib>

#include "out_of_memory.hpp"

namespace trimatch::detail {

namespace {

// Tables of half this or more go on huge pages where the system allows it:
// one TLB entry covers 2 MiB instead of 4 KiB, a random lookup in a table of
// tens of MiB no longer waits for a page walk as well as for memory, and the
// system zeroes one page instead of 512 on first touch.
constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

void Free::operator()(void* p) const { std::free(p); }

void* allocate(std::size_t& bytes, std::size_t align, bool zeroed) {
  if (bytes >= huge_page / 2) align = huge_page;
  bytes = (bytes + align - 1) / align * align;
  void* p = std::aligned_alloc(align, bytes);
  if (p == nullptr) filter::out_of_memory();
#ifdef MADV_HUGEPAGE
  if (align == huge_page) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
  if (zeroed) std::memset(p, 0, bytes);
  return p;
}

}  // namespace trimatch::detail
