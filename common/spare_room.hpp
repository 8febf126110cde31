// Room for work that threads do and the program can do without: when there
// is none, the caller goes on with one thread instead of running out of
// memory.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

namespace filter {

struct FreeRoom {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using SpareRoom = std::unique_ptr<T[], FreeRoom>;

// n uninitialised elements (trivial ones), from malloc, which never calls
// the new-handler that ends the program; std::system_error (ENOMEM) when
// there is no room, as when no thread can be started.
template <class T>
SpareRoom<T> spare_room(std::size_t n) {
  void* const p = n > SIZE_MAX / sizeof(T) ? nullptr : std::malloc(n * sizeof(T));
  if (p == nullptr) throw std::system_error(ENOMEM, std::generic_category());
  return SpareRoom<T>(static_cast<T*>(p));
}

}  // namespace filter
