// trimatch's counter by bitmaps: the values a list holds more than once, and how often.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/table_memory.hpp"

namespace trimatch {

// A value's copies past its first, by its offset, in a table of open
// addressing that grows with the values repeated, not with the list: most
// values of a sparse list are held once, and their bit says so.
class Repeats {
 public:
  // Empty, hashed by a secret odd multiplier: no set of offsets chosen
  // without it makes the probes long.
  void reset(std::uint64_t multiplier) {
    multiplier_ = multiplier | 1;
    used_ = 0;
    size(1024);
  }
  // The offsets of keys[0, n) held once more each.
  void add(const std::uint32_t* keys, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      if (2 * (used_ + 1) > mask_ + 1) grow();
      Slot* const slot = find(keys[k]);
      used_ += slot->more == 0;
      slot->key = keys[k];
      ++slot->more;
    }
  }
  // Offsets held more than once.
  std::size_t size() const { return used_; }
  // use(d, more) for every offset held more than once, more its copies
  // past the first, in no order.
  template <class Use>
  void each(Use use) const {
    if (used_ == 0) return;
    for (std::size_t at = 0; at <= mask_; ++at) {
      if (slots_[at].more != 0) use(slots_[at].key, slots_[at].more);
    }
  }

 private:
  struct Slot {
    std::uint32_t key;
    std::uint32_t more;  // 0: empty
  };
  Slot* find(std::uint32_t d) const {
    std::size_t at = static_cast<std::size_t>((multiplier_ * d) >> shift_);
    while (slots_[at].more != 0 && slots_[at].key != d) at = (at + 1) & mask_;
    return &slots_[at];
  }
  void size(std::size_t slots) {
    filter::fit_table(slots_, capacity_, slots, 64);
    mask_ = slots - 1;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(slots));
  }
  void grow();

  filter::Table<Slot> slots_;
  std::size_t capacity_ = 0;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t used_ = 0;
  std::uint64_t multiplier_ = 1;
};

}  // namespace trimatch
