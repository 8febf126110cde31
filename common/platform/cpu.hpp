// The processor features the kernels may use, detected once: each kernel
// table (kernel_table.hpp) chooses from usable(), and every kernel is
// compiled to use no more than the features its table line names.
#pragma once

#include <cstdint>

namespace filter::cpu {

// A set of processor features, a bit each.
struct Features {
  std::uint32_t bits = 0;

  constexpr Features operator|(Features other) const { return {bits | other.bits}; }
  constexpr Features operator&(Features other) const { return {bits & other.bits}; }
  constexpr bool operator==(Features other) const { return bits == other.bits; }
  constexpr bool operator!=(Features other) const { return bits != other.bits; }
  // Whether every feature of `needs` is in this set.
  constexpr bool covers(Features needs) const { return (bits & needs.bits) == needs.bits; }
};

// x86-64. avx2 stands for AVX2 with all that target("avx2") lets a compiler
// use besides: AVX, SSE4.2, SSE4.1, SSSE3 and POPCNT.
inline constexpr Features sse2{1u << 0};
inline constexpr Features avx2{1u << 1};
inline constexpr Features bmi1{1u << 2};
inline constexpr Features bmi2{1u << 3};
inline constexpr Features popcnt{1u << 4};
// AVX-512 Foundation: 16-lane gathers, compares into masks and compress.
inline constexpr Features avx512f{1u << 5};
// arm64, from bit 16 on. neon stands for Advanced SIMD, which every arm64
// processor Linux runs on has, and which the probe still asks for.
inline constexpr Features neon{1u << 16};

struct Named {
  Features feature;
  const char* name;
  // The flags of /proc/cpuinfo it stands for, all of which the probe asks
  // for (glibc's tunables name them in upper case).
  const char* flags;
};
// Every feature above.
inline constexpr Named names[] = {
    {sse2, "sse2", "sse2"},       {avx2, "avx2", "avx2 avx sse4_2 sse4_1 ssse3 popcnt"},
    {bmi1, "bmi1", "bmi1"},       {bmi2, "bmi2", "bmi2"},
    {popcnt, "popcnt", "popcnt"}, {avx512f, "avx512f", "avx512f"},
    {neon, "neon", "asimd"},
};

// What the processor has and the system lets programs use; on glibc for
// x86, what GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 (and the like) leaves.
// Only the features of the architecture this build has kernels for: none
// without.
Features detected();

// The environment variable that removes features from usable(), on every
// architecture, to test or diagnose a kernel from outside: names from
// `names`, separated by commas or blanks ("avx2,sse2"); names it does not
// know are passed over. Read once, at the first usable().
inline constexpr const char mask_variable[] = "LISTMIN_MASK_FEATURES";

// The features named in `list` as mask_variable's value names them.
Features named_in(const char* list);

// The features kernels chosen now may use: detected(), less those the
// environment masks (mask_variable) and those the tests have left out
// (kernel_testing.hpp).
Features usable();

// The processors this process may run on (its affinity), at least 1.
unsigned available_processors();

// The processor the calling thread runs on now; -1 where the system does
// not say.
int current_processor();

// Moves the calling thread off `processor` if it runs there, among the
// processors it may run on, which stay as they were. A thread just started
// may be put on its starter's processor (`processor`, as the starter found
// it) and take it over while the starter has more threads to start and
// work of its own, until the scheduler moves one of them.
void leave_processor(int processor);

}  // namespace filter::cpu
