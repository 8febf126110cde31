#include "filter.hpp"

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

}  // namespace

int run_filter(const char* prog, Batch batch) noexcept {
  try {
    FdSource source(STDIN_FILENO);
    FdSink sink(STDOUT_FILENO);
    TokenReader in(source);
    ReportWriter out(sink);
    batch(in, out);
    out.flush();
    return 0;
  } catch (const Failure& failure) {
    complain(prog, failure.what());
  } catch (const std::bad_alloc&) {
    complain(prog, "out of memory");
  }
  return 1;
}

}  // namespace filter
