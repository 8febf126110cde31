// A thread on a small stack of its own, given back when it is joined: a
// worker's memory is what it uses, not the 8 MiB a default stack reserves.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace filter {

class Thread {
 public:
  // Runs body() on a new thread; throws std::system_error when none, or no
  // room for its stack, can be had. body must not throw.
  explicit Thread(std::function<void()> body);
  // Joins it, if not joined yet.
  ~Thread() { join(); }
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) = delete;

  void join();

 private:
  // Apart, so that what the thread points to stays put when Thread moves.
  struct State {
    std::function<void()> body;
    pthread_t id{};
    void* stack = nullptr;
    std::size_t stack_bytes = 0;
    bool joined = false;
    ~State();
  };
  std::unique_ptr<State> state_;
};

}  // namespace filter
