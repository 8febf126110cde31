// trimatch's counter: a first list's room and its runs merged.
#include "first_list.hpp"

#include <algorithm>

namespace trimatch {

void FirstList::begin(std::int32_t expected) {
  size_ = 0;
  runs_.clear();
  run_ = 0;
  merge_runs_ = expected > direct_first;
  const auto ahead_of_time = static_cast<std::size_t>(std::clamp(expected, 0, 1 << 20));
  if (ahead_of_time > capacity_) grow(ahead_of_time);
}

void FirstList::grow(std::size_t at_least) {
  const std::size_t capacity = std::max({at_least, 2 * capacity_, std::size_t{1024}});
  filter::grow_table(where_, capacity_, capacity, 64);
}

void FirstList::add_runs(const std::int32_t* values, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const auto value = static_cast<std::uint32_t>(values[k]);
    if (size_ == 0 || value != where_[size_ - 1]) {
      where_[size_++] = value;
      run_ = 1;
    } else if (++run_ == 2) {
      where_[size_++] = value;
    } else if (run_ == 3) {
      // The second copy goes; the first stands for all three.
      --size_;
      runs_.push_back({static_cast<std::uint32_t>(size_ - 1), 2});
    } else {
      ++runs_.back().more;
    }
  }
}

}  // namespace trimatch
