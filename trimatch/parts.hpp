// trimatch's counter on threads: a table cut among parts, and the values each owns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "indexed.hpp"
#include "prefetch.hpp"
#include "threads/team.hpp"

namespace trimatch {

// A part counts a list's values a run of at most this many at a time, into
// room of its own for them.
constexpr std::size_t share_run = std::size_t{1} << 14;

// Part p owns the keys from bounds[p] up to bounds[p + 1]: a value's offset
// in the range (indexed, ranked), or its home bucket's distance from a
// first one (hashed).
struct Cuts {
  std::vector<std::size_t> bounds;

  // Of `keys`, whole words of 64 a part (as the ranks' and live values'
  // bitmaps hold them), the last part's up to `keys`.
  void in_words(std::size_t keys, unsigned parts) {
    bounds.assign(parts + 1, 0);
    const std::size_t step = (keys / parts + 64) / 64 * 64;
    for (unsigned p = 1; p < parts; ++p) bounds[p] = std::min(keys, step * p);
    bounds[parts] = keys;
  }

  // The values of values[0, n) whose key(value) the part owns, in order,
  // into kept; returns how many.
  template <class Key>
  std::size_t keep_owned(const std::int32_t* values, std::size_t n, unsigned part, Key key,
                         std::uint32_t* kept) const {
    const std::size_t low = bounds[part];
    const std::size_t width = bounds[part + 1] - low;
    return detail::keep_if(values, n, kept, [&](std::int32_t v) { return key(v) - low < width; });
  }

  // keep_owned() where a value's key is its offset from base: part p owns
  // the values from base + bounds[p] on, short of base + bounds[p + 1].
  std::size_t keep_offsets(detail::KeepWithin keep_within, std::uint32_t base,
                           const std::int32_t* values, std::size_t n, unsigned part,
                           std::uint32_t* kept) const {
    const std::size_t low = bounds[part];
    return keep_within(reinterpret_cast<const std::uint32_t*>(values), n,
                       base + static_cast<std::uint32_t>(low),
                       std::uint64_t{bounds[part + 1] - low}, kept);
  }
};

// job(part, parts) on every thread of the team; job(0, 1) without one.
inline void in_parts(filter::Team* team, const std::function<void(unsigned, unsigned)>& job) {
  if (team == nullptr) {
    job(0, 1);
    return;
  }
  const unsigned parts = team->parts();
  const std::function<void(unsigned)> each = [&job, parts](unsigned part) { job(part, parts); };
  team->start(each);
  team->wait();
}

}  // namespace trimatch
