// trimatch's long lists counted on a team of threads, a part of the table each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "match_counter.hpp"
#include "platform/out_of_memory.hpp"
#include "platform/spare_room.hpp"
#include "threads/team.hpp"

namespace trimatch {

// The values of a list are gathered into a block while the team counts the
// block before.
class SharedCount {
 public:
  // Throws std::system_error when no team, or no room for its blocks, can
  // be had.
  SharedCount(filter::WorkerPool& pool, unsigned parts);
  unsigned parts() const { return team_.parts(); }
  filter::Team& team() { return team_; }

  // A list counted, once counter.share() said yes: open(), its runs in
  // order to take(), then close(), which returns once all is counted.
  void open(MatchCounter& counter, int list);
  void take(const std::int32_t* run, std::size_t n);
  void close();

 private:
  // Between lists, the blocks and all but one part's room go back.
  bool give_back() noexcept;
  void hand_over();

  static constexpr std::size_t block_size = std::size_t{1} << 18;
  std::vector<filter::SpareRoom<std::uint32_t>> kept_;  // a part's
  filter::SpareRoom<std::int32_t> blocks_[2];
  unsigned turn_ = 0;       // the block being filled
  std::size_t filled_ = 0;  // values in it
  bool counting_ = false;
  bool direct_ = false;  // the blocks given back: each run counted here, a part at a time
  MatchCounter* counter_ = nullptr;
  int list_ = 0;
  // The block handed over, and the job that counts it, set once: handing
  // one over allocates nothing.
  struct Block {
    MatchCounter* counter;
    int list;
    const std::int32_t* values;
    std::size_t n;
  } block_{};
  const std::function<void(unsigned)> job_ = [this](unsigned part) {
    block_.counter->count_part(block_.list, block_.values, block_.n, part, kept_[part].get());
  };
  // Last but one, so destroyed first: a malformed list leaves a block being
  // counted, which it then waits for.
  filter::Team team_;
  filter::RoomHeld held_{
      [](void* shared) noexcept { return static_cast<SharedCount*>(shared)->give_back(); }, this};
};

}  // namespace trimatch
