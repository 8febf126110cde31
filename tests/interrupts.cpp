// Preloaded into a program: a signal every 500 microseconds whose handler
// is installed without SA_RESTART, so that a read(2) or write(2) that blocks
// is interrupted (EINTR) again and again. The interrupted calls are counted
// and the count written at exit to the file INTERRUPTED_COUNT names.
#include <dlfcn.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

unsigned long interrupted = 0;

template <class Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

void tick(int) {}

__attribute__((constructor)) void start() {
  struct sigaction action = {};
  action.sa_handler = tick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every = {{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);
}

__attribute__((destructor)) void finish() {
  const itimerval stop = {};
  setitimer(ITIMER_REAL, &stop, nullptr);
  const char* const path = std::getenv("INTERRUPTED_COUNT");
  if (path == nullptr) return;
  if (FILE* const out = std::fopen(path, "w")) {
    std::fprintf(out, "%lu\n", interrupted);
    std::fclose(out);
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  static const auto call = real<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t got = call(fd, buf, n);
  if (got < 0 && errno == EINTR) ++interrupted;
  return got;
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static const auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t put = call(fd, buf, n);
  if (put < 0 && errno == EINTR) ++interrupted;
  return put;
}
