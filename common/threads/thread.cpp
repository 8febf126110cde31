// Threads on stacks mapped here: sized to what the workers use, with a guard
// page below, unmapped once joined rather than kept in the C library's cache.
#include "threads/thread.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/sanitized.hpp"

namespace filter {

namespace {

// The workers keep their buffers on the heap and call nothing deep: a few
// KiB of stack, the thread's own descriptor and TLS at its top included.
// The sanitizers' frames and runtime take far more.
#ifdef FILTER_SANITIZED
constexpr std::size_t stack_size = std::size_t{8} << 20;
#else
constexpr std::size_t stack_size = std::size_t{256} << 10;
#endif

void* run(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

Thread::State::~State() {
  if (stack != nullptr) ::munmap(stack, stack_bytes);
}

Thread::Thread(std::function<void()> body) : state_(new State{std::move(body)}) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t usable = std::max(stack_size, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  const std::size_t bytes = (usable + page - 1) / page * page + page;
  void* const stack =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) throw std::system_error(ENOMEM, std::generic_category());
  state_->stack = stack;
  state_->stack_bytes = bytes;
  // An overflow faults on the guard page rather than writing below.
  ::mprotect(stack, page, PROT_NONE);
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) {
    error = pthread_attr_setstack(&attr, static_cast<char*>(stack) + page, bytes - page);
    if (error == 0) error = pthread_create(&state_->id, &attr, run, &state_->body);
    pthread_attr_destroy(&attr);
  }
  if (error != 0) throw std::system_error(error, std::generic_category());
}

void Thread::join() {
  if (!state_ || state_->joined) return;
  pthread_join(state_->id, nullptr);
  state_->joined = true;
  ::munmap(state_->stack, state_->stack_bytes);
  state_->stack = nullptr;
}

}  // namespace filter
