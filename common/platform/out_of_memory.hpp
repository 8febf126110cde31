// Memory running out, wherever it does: in the programs one diagnostic and
// exit status 1, with nothing allocated on the way.
#pragma once

#include <pthread.h>

namespace filter {

// Where an allocation failed. Once exit_on_out_of_memory() has run, prints
// "PROG: out of memory" and exits with status 1; before (the tests, the
// fuzzers), throws std::bad_alloc.
[[noreturn]] void out_of_memory();

// From now on a failed operator new, or out_of_memory(), ends the process
// as the programs fail: the C++ runtime may have no room left even to throw
// std::bad_alloc (its emergency pool for exceptions is allocated at start-up
// and may have failed too), so nothing waits for a catch.
void exit_on_out_of_memory(const char* prog) noexcept;

// Room that threads hold and the batch can do without. While one lives,
// an allocation that fails on the thread that made it asks give_back(holder)
// to stop its threads and let go of what it can (the work goes on with
// fewer threads), then tries again; memory has run out only once no holder
// has more to give. Declared last among its holder's members, so that it is
// gone before the rest of the holder.
class RoomHeld {
 public:
  using GiveBack = bool (*)(void* holder) noexcept;  // whether it let go of any
  RoomHeld(GiveBack give_back, void* holder) noexcept;
  ~RoomHeld();
  RoomHeld(const RoomHeld&) = delete;
  RoomHeld& operator=(const RoomHeld&) = delete;

 private:
  friend bool give_back_room() noexcept;
  GiveBack give_back_;
  void* holder_;
  pthread_t owner_;
  RoomHeld* before_;  // held earlier
  RoomHeld* after_ = nullptr;
};

// Where an allocation failed: true once a holder made on this thread gave
// room back, so that the allocation is worth trying again.
bool give_back_room() noexcept;
// Fewer threads were taken than asked for, for lack of room: where a
// holder gives room back, or room for threads' work cannot be had. Once
// say_fewer_threads(prog) has run, the first time says so on the error
// stream, "PROG: threads: fewer, for lack of room" (--debug).
void fewer_threads() noexcept;
void say_fewer_threads(const char* prog) noexcept;

}  // namespace filter
