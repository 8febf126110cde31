// Where the counter's tables live: allocated aligned, on huge pages once
// large, zeroed only where asked, and fetched ahead once past the cache.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace trimatch::detail {

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// Tables too large to stay in the cache (more than 256 KiB: `cached`
// buckets of 64 bytes, or 8 * cached pairs of counts) have their lookups
// fetched `fetch_ahead` values ahead: enough fetches in flight to cover a
// miss to memory. Smaller ones are not fetched ahead.
constexpr std::size_t cached = (std::size_t{256} << 10) / 64;
constexpr std::size_t fetch_ahead = 32;

struct Free {
  void operator()(void* p) const;
};
template <class T>
using Table = std::unique_ptr<T[], Free>;

// Room for a table of `bytes`, zeroed unless not `zeroed`; huge pages
// where large. Returns the bytes allocated, which may be more.
void* allocate(std::size_t& bytes, std::size_t align, bool zeroed = true);

// Room for n elements in `table`, which holds `capacity`: a larger table
// where it holds fewer (its contents dropped); zeroed unless not `zeroed`.
template <class T>
void make_room(Table<T>& table, std::size_t& capacity, std::size_t n, std::size_t align,
               bool zeroed = true) {
  if (n > capacity) {
    table.reset();
    std::size_t bytes = n * sizeof(T);
    table.reset(static_cast<T*>(allocate(bytes, align, zeroed)));
    capacity = bytes / sizeof(T);
  } else if (zeroed) {
    std::memset(static_cast<void*>(table.get()), 0, n * sizeof(T));
  }
}

}  // namespace trimatch::detail
