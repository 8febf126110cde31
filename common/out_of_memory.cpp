// Memory running out: a diagnostic written with no allocation, then exit.
#include "out_of_memory.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace filter {

namespace {

const char* exiting_as = nullptr;  // the program's name, once it exits here

}  // namespace

void out_of_memory() {
  if (exiting_as == nullptr) throw std::bad_alloc();
  char message[] = ": out of memory\n";
  iovec parts[2] = {{const_cast<char*>(exiting_as), std::strlen(exiting_as)},
                    {message, sizeof message - 1}};
  // Nowhere left to say it if this fails; the status still tells.
  const ssize_t said = ::writev(STDERR_FILENO, parts, 2);
  (void)said;
  ::_exit(1);
}

void exit_on_out_of_memory(const char* prog) noexcept {
  exiting_as = prog;
  std::set_new_handler([] { out_of_memory(); });
  // Throwing anything (a diagnostic's Failure) takes memory too, from
  // malloc or else that pool; with neither, the runtime terminates with no
  // exception active. Nothing else here terminates so: a thrown exception
  // that escaped would be active.
  std::set_terminate([] {
    if (std::current_exception() == nullptr) out_of_memory();
    std::abort();
  });
}

}  // namespace filter
