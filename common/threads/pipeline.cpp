// The pipeline's workers and its one consumer, meeting under one lock: an
// item is a chunk of work, so the lock is taken a few times a chunk.
#include "threads/pipeline.hpp"

#include <utility>

#include "platform/cpu.hpp"

namespace filter {

Pipeline::Pipeline(WorkerPool* pool, unsigned workers, std::size_t slots, Make make)
    : make_(std::move(make)),
      made_item_(slots, UINT64_MAX),
      own_pool_(pool == nullptr ? std::make_unique<WorkerPool>() : nullptr),
      workers_(pool == nullptr ? *own_pool_ : *pool) {
  workers_.reserve(workers);
  try {
    const int starter = cpu::current_processor();
    for (unsigned t = 0; t < workers; ++t) {
      workers_.start([this, t, starter] {
        cpu::leave_processor(starter);
        work(t);
      });
    }
  } catch (...) {
    // No thread to be had: those started stop, and the caller is told.
    stop();
    throw;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
  }
  to_make_.notify_all();
}

Pipeline::~Pipeline() { stop(); }

void Pipeline::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  to_make_.notify_all();
  workers_.join();
}

void Pipeline::work(unsigned worker) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Not before every worker is started: workers already reading hold up
  // the starting of the others far longer than the wait.
  to_make_.wait(lock, [this] { return started_ || stop_; });
  for (;;) {
    // Item taken_ - 1 is the consumer's still: its slot is not free.
    const std::uint64_t held = taken_ == 0 ? 0 : taken_ - 1;
    if (stop_ || claimed_ > last_) return;
    if (claimed_ - held >= made_item_.size()) {
      to_make_.wait(lock);
      continue;
    }
    make_next(lock, worker);
    made_.notify_one();
  }
}

// Claims the next item and makes it, the lock let go meanwhile.
void Pipeline::make_next(std::unique_lock<std::mutex>& lock, unsigned worker) {
  const std::uint64_t item = claimed_++;
  const std::size_t slot = static_cast<std::size_t>(item % made_item_.size());
  lock.unlock();
  const bool more = make_(item, slot, worker);
  lock.lock();
  if (!more && item < last_) last_ = item;
  made_item_[slot] = item;
}

std::size_t Pipeline::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ > last_) return none;
  const std::uint64_t item = taken_++;
  // The slot handed out before is free. A sleeping worker is woken for it
  // only once the items claimed ahead run low: the wake costs the consumer,
  // on whom the batch waits, more than a chunk takes where the workers are
  // ahead of it, and a worker once woken goes on until the slots are full.
  if (claimed_ - item <= made_item_.size() / 2) to_make_.notify_one();
  const std::size_t slot = static_cast<std::size_t>(item % made_item_.size());
  // While a worker makes it, the consumer makes the next item not begun,
  // if there is room: on as many processors as threads, the consumer's is
  // then never idle while the workers are short of one.
  while (made_item_[slot] != item && item <= last_) {
    if (claimed_ <= last_ && claimed_ - item < made_item_.size()) {
      make_next(lock, static_cast<unsigned>(workers_.size()));
    } else {
      made_.wait(lock);
    }
  }
  return item > last_ ? none : slot;
}

}  // namespace filter
