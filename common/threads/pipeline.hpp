// Items made on worker threads, a bounded number ahead, and taken in order
// by one consumer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "threads/worker_pool.hpp"

namespace filter {

// Items 0, 1, 2... are made by make(item, slot, worker) on `workers` worker
// threads (worker 0 to workers - 1) into slots 0 to `slots` - 1, which the
// caller owns; make returns false for the last item. At most `slots` items
// are made ahead of the one the consumer holds, so what is in flight is
// bounded whatever the input. A consumer that finds its next item not yet
// begun makes it itself, as worker `workers`: it then never waits for a
// processor that the workers keep busy.
class Pipeline {
 public:
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  using Make = std::function<bool(std::uint64_t item, std::size_t slot, unsigned worker)>;

  // make runs on the workers, never two at once on one slot; slots > workers.
  // The workers are the pool's, or with none a pool's of its own.
  Pipeline(WorkerPool* pool, unsigned workers, std::size_t slots, Make make);
  // Stops the workers once the items in hand are made, and joins them.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // The slot of the next item, waiting until it is made; none past the last
  // item. The slot handed out before is given back to the workers.
  std::size_t next();

 private:
  void work(unsigned worker);
  void make_next(std::unique_lock<std::mutex>& lock, unsigned worker);
  void stop();

  Make make_;
  std::mutex mutex_;
  std::condition_variable to_make_;       // a slot came free, or stop
  std::condition_variable made_;          // an item was made
  std::vector<std::uint64_t> made_item_;  // per slot: the item it holds, once made
  std::uint64_t claimed_ = 0;             // items handed to workers
  std::uint64_t taken_ = 0;               // items handed to the consumer
  std::uint64_t last_ = UINT64_MAX;       // the last item, once known
  bool started_ = false;                  // every worker started
  bool stop_ = false;
  std::unique_ptr<WorkerPool> own_pool_;
  WorkerPool::Hands workers_;
};

}  // namespace filter
