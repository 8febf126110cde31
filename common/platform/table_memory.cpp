// Large tables: aligned allocations, and large ones mapped on huge pages.
#include "platform/table_memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/out_of_memory.hpp"

namespace filter {

namespace {

// Tables of half this or more are mapped on pages of their own, on huge
// pages where the system allows it: one TLB entry covers 2 MiB instead of
// 4 KiB, a random lookup in a table of tens of MiB no longer waits for a
// page walk as well as for memory, and the system zeroes one page instead
// of 512 on first touch. Fresh, they need no zeroing of their own.
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes, std::size_t to) {
  if (bytes > SIZE_MAX - to) out_of_memory();
  return (bytes + to - 1) / to * to;
}

void advise_huge(void* at, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(at, bytes, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

// Mapped `bytes` (a multiple of huge_page), aligned to a huge page: mapped
// with a huge page to spare, the spare ends cut off.
void* map_aligned(std::size_t bytes) {
  const std::size_t spare = round_up(bytes, huge_page) + huge_page;
  void* mapped;
  while ((mapped = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                          0)) == MAP_FAILED) {
    if (!give_back_room()) out_of_memory();
  }
  char* const start = static_cast<char*>(mapped);
  const auto misaligned = reinterpret_cast<std::uintptr_t>(start) % huge_page;
  const std::size_t head = misaligned == 0 ? 0 : huge_page - misaligned;
  char* const aligned = start + head;
  if (head != 0) ::munmap(start, head);
  if (spare - head != bytes) ::munmap(aligned + bytes, spare - head - bytes);
  return aligned;
}

}  // namespace

Allocation allocate(std::size_t bytes, std::size_t align, bool zeroed) {
  if (bytes >= huge_page / 2) {
    bytes = round_up(bytes, huge_page);
    void* const at = map_aligned(bytes);
    advise_huge(at, bytes);
    return Allocation{at, bytes, true};
  }
  bytes = round_up(std::max<std::size_t>(bytes, 1), align);
  void* at;
  while ((at = std::aligned_alloc(align, bytes)) == nullptr) {
    if (!give_back_room()) out_of_memory();
  }
  if (zeroed) std::memset(at, 0, bytes);
  return Allocation{at, bytes, false};
}

void release(const Allocation& allocation) {
  if (allocation.mapped) {
    ::munmap(allocation.at, allocation.bytes);
  } else {
    std::free(allocation.at);
  }
}

Allocation enlarge(const Allocation& allocation, std::size_t bytes, std::size_t align) {
#ifdef MREMAP_MAYMOVE
  if (allocation.mapped) {
    bytes = round_up(bytes, huge_page);
    void* at;
    while ((at = ::mremap(allocation.at, allocation.bytes, bytes, MREMAP_MAYMOVE)) == MAP_FAILED) {
      if (!give_back_room()) out_of_memory();
    }
    advise_huge(at, bytes);
    return Allocation{at, bytes, true};
  }
#endif
  const Allocation grown = allocate(bytes, align, false);
  if (allocation.bytes != 0) std::memcpy(grown.at, allocation.at, allocation.bytes);
  release(allocation);
  return grown;
}

}  // namespace filter
