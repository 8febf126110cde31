// Memory running out, wherever it does: in the programs one diagnostic and
// exit status 1, with nothing allocated on the way.
#pragma once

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

}  // namespace filter
