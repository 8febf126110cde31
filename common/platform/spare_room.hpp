// Room for work that threads do and the program can do without: when there
// is none, the caller goes on with one thread instead of running out of
// memory.
#pragma once

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "platform/sanitized.hpp"

namespace filter {

// Mapped rather than from malloc: given back, its pages are the system's
// again for any table, rather than a hole in the heap that only malloc can
// fill. Under a sanitizer, from malloc, so that overruns are still caught.
struct FreeRoom {
  std::size_t bytes = 0;
  void operator()(void* p) const {
#ifdef FILTER_SANITIZED
    std::free(p);
#else
    ::munmap(p, bytes);
#endif
  }
};
template <class T>
using SpareRoom = std::unique_ptr<T[], FreeRoom>;

// n uninitialised elements (trivial ones), never through the new-handler
// that ends the program; std::system_error (ENOMEM) when there is no room,
// as when no thread can be started.
template <class T>
SpareRoom<T> spare_room(std::size_t n) {
  if (n > SIZE_MAX / sizeof(T)) throw std::system_error(ENOMEM, std::generic_category());
  const std::size_t bytes = n == 0 ? 1 : n * sizeof(T);
#ifdef FILTER_SANITIZED
  void* const p = std::malloc(bytes);
  if (p == nullptr) throw std::system_error(ENOMEM, std::generic_category());
#else
  void* const p =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::system_error(ENOMEM, std::generic_category());
#endif
  return SpareRoom<T>(static_cast<T*>(p), FreeRoom{bytes});
}

}  // namespace filter
