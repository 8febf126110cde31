// A fixed set of threads that run one job at a time, each thread on a part
// of it, while the caller goes on with other work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/out_of_memory.hpp"
#include "threads/worker_pool.hpp"

namespace filter {

class Team {
 public:
  // parts >= 1 threads are taken from the pool. Throws std::system_error
  // when one cannot be.
  Team(WorkerPool& pool, unsigned parts);
  // Waits for the job under way, then stops the threads.
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  unsigned parts() const { return parts_; }

  // Starts job(part) on every thread, part 0 to parts() - 1, once the job
  // before has finished; `job` must live, and not throw, until wait(). Once
  // the threads are given up for room, the parts run here, one by one.
  void start(const std::function<void(unsigned part)>& job);
  // Returns once every part of the job started last has returned.
  void wait();

 private:
  void work(unsigned part);
  void stop();
  // Stops the threads once the job under way is done: the parts then run
  // on the caller.
  bool give_back() noexcept;

  std::mutex mutex_;
  std::condition_variable started_;   // a new job, or stop
  std::condition_variable finished_;  // the last part of a job returned
  const std::function<void(unsigned)>* job_ = nullptr;
  std::uint64_t generation_ = 0;  // jobs started
  unsigned running_ = 0;          // parts of this job not yet returned
  bool stopping_ = false;
  WorkerPool::Hands threads_;
  unsigned parts_;
  bool alone_ = true;  // the threads given up, or not all started yet
  RoomHeld held_{[](void* team) noexcept { return static_cast<Team*>(team)->give_back(); }, this};
};

}  // namespace filter
