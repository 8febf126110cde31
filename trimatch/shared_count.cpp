// trimatch's long lists on a team: blocks handed over in turn, or runs part by part.
#include "shared_count.hpp"

#include <algorithm>
#include <cstring>

namespace trimatch {

// Gathers a list's runs into one of two blocks while the team counts the other, a part on each
// thread. Once the blocks have been given back, runs are counted on the calling thread instead.
// Each list goes through open(), take() and close(), in that order.
SharedCount::SharedCount(filter::WorkerPool& pool, unsigned parts)
    : kept_(parts), team_(pool, parts) {
  for (auto& room : kept_) room = filter::spare_room<std::uint32_t>(MatchCounter::share_run);
  for (auto& block : blocks_) block = filter::spare_room<std::int32_t>(block_size);
}

void SharedCount::open(MatchCounter& counter, int list) {
  counting_ = true;
  direct_ = !blocks_[0];
  counter_ = &counter;
  list_ = list;
  filled_ = 0;
}

void SharedCount::take(const std::int32_t* run, std::size_t n) {
  if (direct_) {
    // The parts run one after another here, so kept_[0], the one room give_back() leaves, serves
    // them all.
    for (unsigned part = 0; part < parts(); ++part) {
      counter_->count_part(list_, run, n, part, kept_[0].get());
    }
    return;
  }
  while (n != 0) {
    const std::size_t take = std::min(n, block_size - filled_);
    std::memcpy(blocks_[turn_].get() + filled_, run, take * sizeof *run);
    filled_ += take;
    run += take;
    n -= take;
    if (filled_ == block_size) hand_over();
  }
}

void SharedCount::close() {
  if (!direct_) {
    if (filled_ != 0) hand_over();
    team_.wait();
  }
  counting_ = false;
}

void SharedCount::hand_over() {
  team_.wait();  // the block before is counted: its room is free
  // job_ reads block_ on the team's threads, so it may change only after the wait.
  block_ = {counter_, list_, blocks_[turn_].get(), filled_};
  team_.start(job_);
  turn_ ^= 1;
  filled_ = 0;
}

bool SharedCount::give_back() noexcept {
  // Refused while a list is open: a block may be filling or being counted.
  if (counting_ || !blocks_[0]) return false;
  for (auto& block : blocks_) block.reset();
  for (std::size_t part = 1; part < kept_.size(); ++part) kept_[part].reset();
  return true;
}

}  // namespace trimatch
