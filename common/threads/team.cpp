// The team's threads: each waits for the next job, runs its part of it and
// says so.
#include "threads/team.hpp"

#include "platform/cpu.hpp"

namespace filter {

Team::Team(WorkerPool& pool, unsigned parts) : threads_(pool), parts_(parts) {
  threads_.reserve(parts);
  const int starter = cpu::current_processor();
  try {
    for (unsigned part = 0; part < parts; ++part) {
      threads_.start([this, part, starter] {
        cpu::leave_processor(starter);
        work(part);
      });
    }
  } catch (...) {
    // No destructor of Team runs after a throw here, and joining in threads_'s own would wait
    // forever on bodies still asleep in work().
    stop();
    throw;
  }
  alone_ = false;
}

Team::~Team() { stop(); }

bool Team::give_back() noexcept {
  if (alone_) return false;
  stop();
  // From now on start() runs the parts inline and leaves running_ at 0, so wait() returns at once.
  alone_ = true;
  return true;
}

void Team::stop() {
  // Must come before stopping_ is set: work() tests that first, so a thread not yet woken would
  // leave without running its part.
  wait();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  threads_.join();
}

void Team::work(unsigned part) {
  // From 0, not generation_: a thread that first takes the lock after start() made it 1 still runs
  // that job.
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    const std::function<void(unsigned)>& job = *job_;
    lock.unlock();
    job(part);
    lock.lock();
    if (--running_ == 0) finished_.notify_all();
  }
}

void Team::start(const std::function<void(unsigned)>& job) {
  if (alone_) {
    for (unsigned part = 0; part < parts_; ++part) job(part);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Overwriting job_ and running_ earlier would lose count of parts still out.
  finished_.wait(lock, [&] { return running_ == 0; });
  job_ = &job;
  running_ = static_cast<unsigned>(threads_.size());
  ++generation_;
  lock.unlock();
  started_.notify_all();
}

void Team::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace filter
