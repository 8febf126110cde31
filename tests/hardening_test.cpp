// The hardening of optimised builds reaches the code: glibc's checked calls
// stop an overflow that the compiler can see the bounds of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>

namespace {

TEST(Hardening, CheckedCallsStopAnOverflow) {
#if !defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2
  GTEST_SKIP() << "not built with _FORTIFY_SOURCE (a debug or sanitizer build, or HARDENING=OFF)";
#else
  EXPECT_DEATH(
      {
        char buf[4];
        volatile std::size_t n = sizeof buf + 1;  // unknown to the compiler
        (void)!::read(STDIN_FILENO, buf, n);
      },
      "buffer overflow detected");
#endif
}

}  // namespace
