// Preloaded into a program: close(2) of standard output closes it, then
// fails with EIO, as on a file system that reports a lost write only there.
#include <dlfcn.h>

#include <cerrno>

extern "C" int close(int fd) {
  using Close = int (*)(int);
  static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  const int result = real(fd);
  if (fd != 1 || result != 0) return result;
  errno = EIO;
  return -1;
}
