// The processor features the kernels may use, detected once. Every kernel
// (the token reader's, the newline count, listmin's minimum, trimatch's key
// compare) is chosen from usable(), and is compiled to use no more than the
// features it was chosen on.
#pragma once

namespace filter::cpu {

struct Features {
  bool sse2 = false;
  // AVX2 with all that target("avx2") lets a compiler use besides: AVX,
  // SSE4.2, SSE4.1, SSSE3 and POPCNT.
  bool avx2 = false;
  bool bmi1 = false;
  bool bmi2 = false;
  bool popcnt = false;
};

// Whether this build has x86 kernels at all (the X86_KERNELS option, on
// x86-64 only).
constexpr bool x86_kernels =
#if defined(FILTER_X86_KERNELS)
    true;
#else
    false;
#endif

// What the processor has and the system lets programs use; on glibc, what
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 (and the like) leaves. Only the
// features some kernel of this build needs: none without x86 kernels.
const Features& detected();

// detected(), or no feature at all while the SIMD kernels are not allowed.
Features usable();

// Whether kernels chosen from now on may use the processor's features (the
// default); off, every kernel chosen is the portable one. For the tests and
// fuzzers, which run both.
void allow_simd(bool allowed);

}  // namespace filter::cpu
