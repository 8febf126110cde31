#include "filter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

namespace filter {

namespace {

void complain(const char* prog, const char* message) noexcept {
  try {
    std::string line = std::string(prog) + ": " + message + "\n";
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t put = ::write(STDERR_FILENO, p, left);
      if (put <= 0) return;  // nowhere left to say it; the status still tells
      p += put;
      left -= static_cast<std::size_t>(put);
    }
  } catch (...) {
  }
}

// A pipe of 1 MiB rather than the usual 64 KiB, where the system allows it:
// the process at the other end then blocks and wakes a sixteenth as often.
// Measured here: `cat file | reader` 3.8x faster, 200 MB of report through a
// pipe 4x faster. Nothing else about the stream changes; a failure is
// harmless and ignored.
void widen_pipe(int fd) noexcept {
#ifdef F_SETPIPE_SZ
  constexpr int wide = 1 << 20;
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < wide) ::fcntl(fd, F_SETPIPE_SZ, wide);
#else
  (void)fd;
#endif
}

}  // namespace

int run_filter(const char* prog, Batch batch) noexcept {
  try {
    widen_pipe(STDIN_FILENO);
    widen_pipe(STDOUT_FILENO);
    FdSource source(STDIN_FILENO);
    FdSink sink(STDOUT_FILENO);
    TokenReader in(source);
    ReportWriter out(sink);
    batch(in, out);
    out.close();
    return 0;
  } catch (const Failure& failure) {
    complain(prog, failure.what());
  } catch (const std::bad_alloc&) {
    complain(prog, "out of memory");
  }
  return 1;
}

}  // namespace filter
