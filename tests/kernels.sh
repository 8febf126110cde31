#!/bin/bash
# The dispatch as the programs see it: with glibc's tunable masking AVX2 (and
# SSE2) every kernel is the portable one; without it, where the processor
# has the features (by /proc/cpuinfo, not by the dispatch itself), the x86
# kernels are chosen.
# Usage: kernels.sh KERNELS-PROGRAM
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1

# chosen [ENV...]: the program's report, with the environment given.
chosen() { env "$@" ${FILTER_EMULATOR-} "$prog"; }
# expect_kernel REPORT TASK KERNEL WHAT
expect_kernel() {
  local got
  got=$(sed -n "s/^$2 //p" <<<"$1")
  [[ $got == "$3" ]] || fail "$4: $2 kernel '$got', wanted '$3'"
}

plain=$(chosen) || fail "the program failed"
echo "$plain"
no_avx2=$(chosen GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2) || fail "the program failed"
forced=$(chosen GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-SSE2) || fail "the program failed"

for task in tokens newlines minimum walk report indexed; do
  expect_kernel "$no_avx2" $task portable "with -AVX2"
  expect_kernel "$forced" $task portable "with -AVX2,-SSE2"
done
expect_kernel "$forced" compare portable "with -AVX2,-SSE2"
expect_kernel "$forced" small portable "with -AVX2,-SSE2"

if [[ $(sed -n 's/^x86-kernels //p' <<<"$plain") != yes ]]; then
  for task in tokens newlines minimum walk report compare small indexed; do expect_kernel "$plain" $task portable "no x86 kernels"; done
  echo "no x86 kernels in this build: the portable ones only"
elif [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped under an emulator: which x86 kernels are chosen (its processor is not /proc/cpuinfo's)"
else
  flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  has() { [[ $flags == *" $1 "* ]]; }
  if has sse2; then
    expect_kernel "$plain" compare sse2 "plain"
    expect_kernel "$no_avx2" small sse2 "with -AVX2"
  fi
  if has avx2 && has bmi1 && has bmi2 && has popcnt; then
    for task in tokens newlines minimum walk report small indexed; do expect_kernel "$plain" $task avx2 "plain"; done
    # Each kernel needs all the features its code may use, and no more.
    no_bmi2=$(chosen GLIBC_TUNABLES=glibc.cpu.hwcaps=-BMI2) || fail "the program failed"
    expect_kernel "$no_bmi2" tokens portable "with -BMI2"
    expect_kernel "$no_bmi2" newlines avx2 "with -BMI2"
    expect_kernel "$no_bmi2" minimum avx2 "with -BMI2"
    expect_kernel "$no_bmi2" walk avx2 "with -BMI2"
    expect_kernel "$no_bmi2" report avx2 "with -BMI2"
    expect_kernel "$no_bmi2" small avx2 "with -BMI2"
    no_popcnt=$(chosen GLIBC_TUNABLES=glibc.cpu.hwcaps=-POPCNT) || fail "the program failed"
    for task in tokens newlines minimum walk report indexed; do expect_kernel "$no_popcnt" $task portable "with -POPCNT"; done
    expect_kernel "$no_popcnt" small sse2 "with -POPCNT"
  else
    echo "skipped: this processor lacks AVX2, BMI1, BMI2 or POPCNT, so no AVX2 kernel is expected"
  fi
fi

finish "kernel choices"
