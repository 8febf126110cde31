// Where large tables live: allocated aligned, large ones on pages of their
// own (huge where the system allows), zeroed only where asked, and grown
// without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "out_of_memory.hpp"

namespace filter {

// An allocation: from the heap, or, once large, mapped pages of its own,
// which the system hands out zeroed as they are first touched, by
// whichever thread touches them.
struct Room {
  void* at = nullptr;
  std::size_t bytes = 0;
  bool mapped = false;
};
// At least `bytes`, aligned to `align`, zeroed unless not `zeroed`.
Room allocate(std::size_t bytes, std::size_t align, bool zeroed);
void release(const Room& room);
// `room` grown to at least `bytes`, its contents kept: mapped pages are
// moved, not copied, and only the new ones are fresh.
Room enlarge(const Room& room, std::size_t bytes, std::size_t align);

template <class T>
class Table {
 public:
  Table() = default;
  explicit Table(const Room& room) : room_(room) {}
  Table(Table&& other) noexcept : room_(other.room_) { other.room_ = Room{}; }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) {
      release(room_);
      room_ = other.room_;
      other.room_ = Room{};
    }
    return *this;
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() { release(room_); }

  T* get() const { return static_cast<T*>(room_.at); }
  T& operator[](std::size_t k) const { return get()[k]; }
  explicit operator bool() const { return room_.at != nullptr; }
  const Room& room() const { return room_; }
  void reset() {
    release(room_);
    room_ = Room{};
  }
  // The room, no longer this table's to release.
  Room detach() {
    const Room room = room_;
    room_ = Room{};
    return room;
  }

 private:
  Room room_;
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
void make_room(Table<T>& table, std::size_t& capacity, std::size_t n, std::size_t align,
               bool zeroed = true) {
  if (n > capacity) {
    table.reset();
    table = Table<T>(allocate(bytes_of<T>(n), align, zeroed));
    capacity = table.room().bytes / sizeof(T);
  } else if (zeroed) {
    std::memset(static_cast<void*>(table.get()), 0, n * sizeof(T));
  }
}

// Room for n elements in `table`, which holds `capacity`, its contents kept.
template <class T>
void grow_room(Table<T>& table, std::size_t& capacity, std::size_t n, std::size_t align) {
  if (n <= capacity) return;
  table = Table<T>(enlarge(table.detach(), bytes_of<T>(n), align));
  capacity = table.room().bytes / sizeof(T);
}

}  // namespace filter
