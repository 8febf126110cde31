// The I/O floor: reads standard input in large blocks and does nothing else.
#include <unistd.h>

#include <memory>

int main() {
  constexpr std::size_t block = std::size_t{1} << 18;
  const std::unique_ptr<char[]> buf(new char[block]);
  while (::read(STDIN_FILENO, buf.get(), block) > 0) {
  }
}
