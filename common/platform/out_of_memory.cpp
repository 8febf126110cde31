// Memory running out: a diagnostic written with no allocation, then exit.
#include "platform/out_of_memory.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace filter {

namespace {

const char* exiting_as = nullptr;  // the program's name, once it exits here
RoomHeld* latest = nullptr;        // the holders, latest first
const char* saying_as = nullptr;   // the program's name, under --debug
bool fewer = false;

// All of parts to standard error, with nothing allocated; nowhere left to
// say it if this fails.
void say(const char* prog, const char* message) noexcept {
  iovec parts[2] = {{const_cast<char*>(prog), std::strlen(prog)},
                    {const_cast<char*>(message), std::strlen(message)}};
  const ssize_t said = ::writev(STDERR_FILENO, parts, 2);
  (void)said;
}

}  // namespace

void out_of_memory() {
  if (exiting_as == nullptr) throw std::bad_alloc();
  say(exiting_as, ": out of memory\n");  // the status tells if this fails
  ::_exit(1);
}

void exit_on_out_of_memory(const char* prog) noexcept {
  exiting_as = prog;
  std::set_new_handler([] {
    if (!give_back_room()) out_of_memory();
  });
  // Throwing anything (a diagnostic's Failure) takes memory too, from
  // malloc or else that pool; with neither, the runtime terminates with no
  // exception active. Nothing else here terminates so: a thrown exception
  // that escaped would be active.
  std::set_terminate([] {
    if (std::current_exception() == nullptr) out_of_memory();
    std::abort();
  });
}

// Holders are made and dropped on the thread that started their threads;
// the list is that thread's alone, as each holder says whose it is.
RoomHeld::RoomHeld(GiveBack give_back, void* holder) noexcept
    : give_back_(give_back), holder_(holder), owner_(pthread_self()), before_(latest) {
  if (before_ != nullptr) before_->after_ = this;
  latest = this;
}

RoomHeld::~RoomHeld() {
  if (after_ != nullptr) after_->before_ = before_;
  if (before_ != nullptr) before_->after_ = after_;
  if (latest == this) latest = before_;
}

bool give_back_room() noexcept {
  for (RoomHeld* held = latest; held != nullptr; held = held->before_) {
    if (pthread_equal(held->owner_, pthread_self()) && held->give_back_(held->holder_)) {
      fewer_threads();
      return true;
    }
  }
  return false;
}

void fewer_threads() noexcept {
  if (fewer) return;
  fewer = true;
  if (saying_as != nullptr) say(saying_as, ": threads: fewer, for lack of room\n");
}

void say_fewer_threads(const char* prog) noexcept { saying_as = prog; }

}  // namespace filter
