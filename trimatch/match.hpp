// The matches of a batch, kept until its last case is read: small cases'
// per matched position, large ones' as references to a value each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/out_of_memory.hpp"

namespace trimatch {

// A matched position of a first list, as the small-case kernels give it:
// its value and how many times it is written; also a large case's entry, a
// distinct value it matched with its number of pairs.
struct Match {
  std::int32_t value;
  std::uint64_t times;
};

// A small case adds its matches as they are (space(), add()); a large case,
// between open() and close(), adds an entry for each distinct value it
// matched (entry()) and a 4-byte reference for each matched position
// (refer(), repeat()), so that what it keeps grows with what it holds, not
// with what it matches.
class Matches {
 public:
  Matches() = default;
  Matches(const Matches&) = delete;
  Matches& operator=(const Matches&) = delete;
  ~Matches() {
    std::free(matches_.at);
    std::free(refs_.at);
    std::free(marks_.at);
  }

  // Allocation for n matches after the last, which a kernel fills.
  Match* space(std::size_t n) { return matches_.space(n); }
  void add(std::size_t n) { matches_.size += n; }

  // A large case of n stored first-list values, `runs` of them standing
  // for more positions: room for an entry and a reference each, and a
  // repeat a run, which only those used make resident.
  void open(std::size_t n, std::size_t runs) {
    if (n >= repeat_flag) filter::out_of_memory();
    matches_.space(n);
    refs_.space(n + runs);
    opened_ = {matches_.size, refs_.size, 0};
  }
  // A new entry of this case; returns its index among the case's entries.
  std::uint32_t entry(std::int32_t value, std::uint64_t times) {
    matches_.at[matches_.size] = {value, times};
    return static_cast<std::uint32_t>(matches_.size++ - opened_.direct_end);
  }
  void refer(std::uint32_t entry) { refs_.at[refs_.size++] = entry; }
  // The position last referred to stands for `more` (< 2^31) positions more.
  void repeat(std::uint32_t more) { refs_.at[refs_.size++] = repeat_flag | more; }
  void close() {
    if (refs_.size == opened_.refs_end) return;  // nothing matched, no entry
    opened_.direct_resume = matches_.size;
    const Mark mark{opened_.direct_end, refs_.size, opened_.direct_resume};
    *marks_.space(1) = mark;
    ++marks_.size;
  }

  // Calls write(value, times) for every match in order, or for a run of
  // positions repeat(value, times, copies): `times` written `copies` times
  // over.
  template <class Write, class Repeat>
  void each(Write write, Repeat repeat) const {
    std::size_t direct = 0;
    std::size_t ref = 0;
    const auto direct_to = [&](std::size_t end) {
      for (; direct < end; ++direct) write(matches_.at[direct].value, matches_.at[direct].times);
    };
    for (std::size_t m = 0; m < marks_.size; ++m) {
      const Mark& mark = marks_.at[m];
      direct_to(mark.direct_end);
      const Match* entries = matches_.at + mark.direct_end;
      const Match* last = entries;
      for (; ref < mark.refs_end; ++ref) {
        const std::uint32_t word = refs_.at[ref];
        if ((word & repeat_flag) == 0) {
          last = entries + word;
          write(last->value, last->times);
        } else {
          repeat(last->value, last->times, word & (repeat_flag - 1));
        }
      }
      direct = mark.direct_resume;
    }
    direct_to(matches_.size);
  }

 private:
  static constexpr std::uint32_t repeat_flag = std::uint32_t{1} << 31;

  template <class T>
  struct Grown {
    T* at = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    T* space(std::size_t n) {
      if (capacity - size < n) {
        const std::size_t grown = std::max(size + n, 2 * capacity);
        if (grown > SIZE_MAX / sizeof(T)) filter::out_of_memory();
        void* p;
        while ((p = std::realloc(at, grown * sizeof(T))) == nullptr) {
          if (!filter::give_back_room()) filter::out_of_memory();
        }
        at = static_cast<T*>(p);
        capacity = grown;
      }
      return at + size;
    }
  };
  // Where the direct matches stop for a large case, where its references
  // end, and where the direct matches resume after its entries.
  struct Mark {
    std::size_t direct_end;
    std::size_t refs_end;
    std::size_t direct_resume;
  };

  Grown<Match> matches_;       // direct matches and large cases' entries
  Grown<std::uint32_t> refs_;  // an entry's index, or repeat_flag | more
  Grown<Mark> marks_;
  Mark opened_{};
};

}  // namespace trimatch
