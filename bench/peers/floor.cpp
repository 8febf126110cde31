// The I/O floor: reads standard input in large blocks and does nothing else.
// With --wide-pipe it first widens a pipe on standard input to 1 MiB, as the
// programs do, to show what that alone is worth.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
#ifdef F_SETPIPE_SZ
  if (argc > 1 && std::strcmp(argv[1], "--wide-pipe") == 0)
    ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#else
  (void)argc;
  (void)argv;
#endif
  // At a page's start, where the input's pages start: a destination a few
  // bytes past its source's place in a page makes the kernel's copy several
  // times slower on some processors, as a buffer from new[] would be.
  constexpr std::size_t block = std::size_t{1} << 18;
  const std::unique_ptr<char, decltype(&std::free)> buf(
      static_cast<char*>(std::aligned_alloc(4096, block)), &std::free);
  if (!buf) return 1;
  while (::read(STDIN_FILENO, buf.get(), block) > 0) {
  }
}
