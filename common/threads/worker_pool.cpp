// A worker waits for a body, runs it and says so, until it is stopped.
#include "threads/worker_pool.hpp"

#include <algorithm>
#include <utility>

namespace filter {

struct WorkerPool::Worker {
  std::mutex mutex;
  std::condition_variable changed;  // a body handed over, returned, or stop
  std::function<void()> body;
  bool running = false;  // a body handed over and not yet returned
  bool stop = false;
  bool lent = false;  // the pool's thread's alone
  Thread thread{[this] { work(); }};

  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return running || stop; });
      if (!running) return;
      std::function<void()> run = std::move(body);
      lock.unlock();
      run();
      run = nullptr;  // what it holds goes before its user is told
      lock.lock();
      running = false;
      changed.notify_all();
    }
  }

  void end() noexcept {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }
};

WorkerPool::WorkerPool() = default;

WorkerPool::~WorkerPool() {
  for (auto& worker : workers_) worker->end();
}

bool WorkerPool::give_back() noexcept {
  if (changing_) return false;
  const auto idle = std::stable_partition(workers_.begin(), workers_.end(),
                                          [](const auto& worker) { return worker->lent; });
  if (idle == workers_.end()) return false;
  for (auto it = idle; it != workers_.end(); ++it) (*it)->end();
  workers_.erase(idle, workers_.end());
  return true;
}

void WorkerPool::Hands::start(std::function<void()> body) {
  // Room first: a failed allocation may stop the idle workers.
  held_.reserve(held_.size() + 1);
  std::vector<std::unique_ptr<Worker>>& workers = pool_->workers_;
  if (std::none_of(workers.begin(), workers.end(),
                   [](const auto& worker) { return !worker->lent; })) {
    auto started = std::make_unique<Worker>();
    pool_->changing_ = true;
    try {
      workers.push_back(std::move(started));
    } catch (...) {
      pool_->changing_ = false;
      started->end();
      throw;
    }
    pool_->changing_ = false;
  }
  Worker* const worker = std::find_if(workers.begin(), workers.end(), [](const auto& idle) {
                           return !idle->lent;
                         })->get();
  worker->lent = true;
  held_.push_back(worker);
  {
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->body = std::move(body);
    worker->running = true;
  }
  worker->changed.notify_all();
}

void WorkerPool::Hands::join() {
  for (Worker* worker : held_) {
    std::unique_lock<std::mutex> lock(worker->mutex);
    worker->changed.wait(lock, [worker] { return !worker->running; });
    worker->lent = false;
  }
  held_.clear();
}

}  // namespace filter
