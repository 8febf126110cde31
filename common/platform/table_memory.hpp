// Where large tables live: allocated aligned, large ones on pages of their
// own (huge where the system allows), zeroed only where asked, and grown
// without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/out_of_memory.hpp"

namespace filter {

// An allocation: from the heap, or, once large, mapped pages of its own,
// which the system hands out zeroed as they are first touched, by
// whichever thread touches them.
struct Allocation {
  void* at = nullptr;
  std::size_t bytes = 0;
  bool mapped = false;
};
// At least `bytes`, aligned to `align`, zeroed unless not `zeroed`.
Allocation allocate(std::size_t bytes, std::size_t align, bool zeroed);
void release(const Allocation& allocation);
// `allocation` grown to at least `bytes`, its contents kept: mapped pages are
// moved, not copied, and only the new ones are fresh.
Allocation enlarge(const Allocation& allocation, std::size_t bytes, std::size_t align);

template <class T>
class Table {
 public:
  Table() = default;
  explicit Table(const Allocation& allocation) : allocation_(allocation) {}
  Table(Table&& other) noexcept : allocation_(other.allocation_) {
    other.allocation_ = Allocation{};
  }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      release(allocation_);
      allocation_ = other.allocation_;
      other.allocation_ = Allocation{};
    }
    return *this;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { release(allocation_); }

  T* get() const { return static_cast<T*>(allocation_.at); }
  T& operator[](std::size_t k) const { return get()[k]; }
  explicit operator bool() const { return allocation_.at != nullptr; }
  const Allocation& allocation() const { return allocation_; }
  void reset() {
    release(allocation_);
    allocation_ = Allocation{};
  }
  // The allocation, no longer this table's to release.
  Allocation detach() {
    const Allocation allocation = allocation_;
    allocation_ = Allocation{};
    return allocation;
  }

 private:
  Allocation allocation_;
};

// The bytes of n elements of T; out_of_memory() where they overflow.
template <class T>
std::size_t bytes_of(std::size_t n) {
  if (n > SIZE_MAX / sizeof(T)) out_of_memory();
  return n * sizeof(T);
}

// Room for n elements in `table`, which holds `capacity`: a larger table
// where it holds fewer (its contents dropped); zeroed unless not `zeroed`.
template <class T>
void fit_table(Table<T>& table, std::size_t& capacity, std::size_t n, std::size_t align,
               bool zeroed = true) {
  if (n > capacity) {
    table.reset();
    table = Table<T>(allocate(bytes_of<T>(n), align, zeroed));
    capacity = table.allocation().bytes / sizeof(T);
  } else if (zeroed) {
    std::memset(static_cast<void*>(table.get()), 0, n * sizeof(T));
  }
}

// Room for n elements in `table`, which holds `capacity`, its contents kept.
template <class T>
void grow_table(Table<T>& table, std::size_t& capacity, std::size_t n, std::size_t align) {
  if (n <= capacity) return;
  table = Table<T>(enlarge(table.detach(), bytes_of<T>(n), align));
  capacity = table.allocation().bytes / sizeof(T);
}

}  // namespace filter
