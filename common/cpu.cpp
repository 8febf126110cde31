#include "cpu.hpp"

#if defined(FILTER_X86_KERNELS) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// A C header: its _Bool is C++'s bool, which GCC knows and clang does not.
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define FILTER_GLIBC_X86 1
#endif
#endif

namespace filter::cpu {

namespace {

bool simd_allowed = true;

Features detect() {
  Features f;
#if defined(FILTER_GLIBC_X86)
  // glibc's view honours its tunables, unlike __builtin_cpu_supports, so the
  // portable kernels of a built program can be forced from outside.
  f.sse2 = CPU_FEATURE_ACTIVE(SSE2);
  f.avx2 = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(SSE4_2) &&
           CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(POPCNT);
  f.bmi1 = CPU_FEATURE_ACTIVE(BMI1);
  f.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
  f.popcnt = CPU_FEATURE_ACTIVE(POPCNT);
#elif defined(FILTER_X86_KERNELS) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  f.sse2 = __builtin_cpu_supports("sse2") != 0;
  f.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  f.bmi1 = __builtin_cpu_supports("bmi") != 0;
  f.bmi2 = __builtin_cpu_supports("bmi2") != 0;
  f.popcnt = __builtin_cpu_supports("popcnt") != 0;
#endif
  return f;
}

}  // namespace

const Features& detected() {
  static const Features features = detect();
  return features;
}

Features usable() { return simd_allowed ? detected() : Features{}; }

void allow_simd(bool allowed) { simd_allowed = allowed; }

}  // namespace filter::cpu
