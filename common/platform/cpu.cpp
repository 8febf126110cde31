// The processor probe: which features kernels may use, asked of glibc where
// it can say, so that its tunables mask them, less those the environment
// masks.
#include "platform/cpu.hpp"

#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/kernel_testing.hpp"

#if defined(FILTER_X86_64_KERNELS) && defined(__has_include)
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

#if defined(FILTER_ARM64_KERNELS)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace filter::cpu {

namespace {

Features limit = every_feature;

Features with(Features set, Features feature, bool present) {
  return present ? set | feature : set;
}

Features detect() {
  Features f;
#if defined(FILTER_GLIBC_X86)
  // glibc's view honours its tunables, unlike __builtin_cpu_supports, so the
  // portable kernels of a built program can be forced from outside.
  f = with(f, sse2, CPU_FEATURE_ACTIVE(SSE2));
  f = with(f, avx2,
           CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(SSE4_2) &&
               CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSSE3) &&
               CPU_FEATURE_ACTIVE(POPCNT));
  f = with(f, bmi1, CPU_FEATURE_ACTIVE(BMI1));
  f = with(f, bmi2, CPU_FEATURE_ACTIVE(BMI2));
  f = with(f, popcnt, CPU_FEATURE_ACTIVE(POPCNT));
  f = with(f, avx512f, CPU_FEATURE_ACTIVE(AVX512F));
#elif defined(FILTER_X86_64_KERNELS) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  f = with(f, sse2, __builtin_cpu_supports("sse2") != 0);
  f = with(f, avx2,
           __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx") &&
               __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("sse4.1") &&
               __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt"));
  f = with(f, bmi1, __builtin_cpu_supports("bmi") != 0);
  f = with(f, bmi2, __builtin_cpu_supports("bmi2") != 0);
  f = with(f, popcnt, __builtin_cpu_supports("popcnt") != 0);
  f = with(f, avx512f, __builtin_cpu_supports("avx512f") != 0);
#elif defined(FILTER_ARM64_KERNELS)
  f = with(f, neon, (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0);
#else
  (void)with;
#endif
  return f;
}

}  // namespace

Features detected() {
  static const Features features = detect();
  return features;
}

Features named_in(const char* list) {
  Features named;
  while (list != nullptr && *list != '\0') {
    const std::size_t length = std::strcspn(list, ", \t\n");
    for (const Named& each : names) {
      if (length == std::strlen(each.name) && std::strncmp(list, each.name, length) == 0) {
        named = named | each.feature;
      }
    }
    list += length;
    list += std::strspn(list, ", \t\n");
  }
  return named;
}

Features usable() {
  static const Features masked = named_in(std::getenv(mask_variable));
  return Features{detected().bits & ~masked.bits} & limit;
}

void limit_usable(Features allowed) { limit = allowed; }

unsigned available_processors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

int current_processor() {
#ifdef CPU_COUNT
  return ::sched_getcpu();
#else
  return -1;
#endif
}

void leave_processor(int processor) {
#ifdef CPU_COUNT
  if (processor < 0 || ::sched_getcpu() != processor) return;
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t others = allowed;
  CPU_CLR(static_cast<std::size_t>(processor), &others);
  if (CPU_COUNT(&others) == 0) return;
  // Off it now; back to all of them for the scheduler to move it later.
  if (::sched_setaffinity(0, sizeof others, &others) == 0) {
    ::sched_setaffinity(0, sizeof allowed, &allowed);
  }
#else
  (void)processor;
#endif
}

}  // namespace filter::cpu
