// The batch's worker threads: started as they are first asked for, then
// lent to one user after another rather than started again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/out_of_memory.hpp"
#include "threads/thread.hpp"

namespace filter {

// Used from the thread that made it only: the users that borrow its
// workers (the feed's pipeline, the writer's, trimatch's team) are all made
// and dropped there. Workers idle under memory pressure are stopped, and
// their stacks given back.
class WorkerPool {
 public:
  WorkerPool();
  // Every Hands made from it is gone by then.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers started so far, lent or idle.
  std::size_t started() const { return workers_.size(); }

  struct Worker;

  // The workers one user borrows, as many as it starts bodies on, back in
  // the pool once every body has returned.
  class Hands {
   public:
    explicit Hands(WorkerPool& pool) : pool_(&pool) {}
    ~Hands() { join(); }
    Hands(const Hands&) = delete;
    Hands& operator=(const Hands&) = delete;

    // Runs body() on an idle worker, or on one started for it; throws
    // std::system_error when none can be had. body must not throw.
    void start(std::function<void()> body);
    // Waits for every body started to return; the workers go back idle.
    void join();
    std::size_t size() const { return held_.size(); }
    void reserve(std::size_t n) { held_.reserve(n); }

   private:
    WorkerPool* pool_;
    std::vector<Worker*> held_;
  };

 private:
  // Stops and joins the idle workers.
  bool give_back() noexcept;

  std::vector<std::unique_ptr<Worker>> workers_;
  bool changing_ = false;  // workers_ mid-change: nothing to give back now
  RoomHeld held_{[](void* pool) noexcept { return static_cast<WorkerPool*>(pool)->give_back(); },
                 this};
};

}  // namespace filter
