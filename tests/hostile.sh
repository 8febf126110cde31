#!/bin/bash
# The program against hostile input through a pipe (lying counts, huge and
# endless tokens, random bytes, terminal escapes), under a tight limit on its
# address space and on a small stack. Each run must give the exact report or
# the exact diagnostic, never a crash, and stay within a bounded peak memory
# (GNU time's maximum resident set size): the baseline (a batch of no cases)
# + 16 MiB + what the program's answers may take (programs/NAME.sh).
# Usage: hostile.sh PROGRAM [--no-memory]   (sanitizer builds skip the bounds)
# Under an emulator (FILTER_EMULATOR) the bounds are skipped too: they would
# measure the emulator.
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
load_program "$prog"
check_memory=1
if [[ ${2:-} == --no-memory ]]; then check_memory=0; fi
if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped under an emulator ($FILTER_EMULATOR): the peak memory bounds and the limit on address space"
  check_memory=0
fi

if ((check_memory)) && [[ ! -x /usr/bin/time ]]; then
  echo "GNU time (/usr/bin/time) is needed to measure peak memory"
  exit 1
fi

# feed GENERATOR...: runs the program on the generator's output through a
# pipe; leaves $status, $work/out, $work/err and $rss (KiB).
feed() {
  if ((check_memory)); then
    "$@" | /usr/bin/time -f %M -o "$work/rss" "$prog" >"$work/out" 2>"$work/err"  # native only
    status=${PIPESTATUS[1]}
    rss=$(tail -n 1 "$work/rss")
  else
    "$@" | ${FILTER_EMULATOR-} "$prog" >"$work/out" 2>"$work/err"
    status=${PIPESTATUS[1]}
    rss=0
  fi
}

# check WHAT STATUS REPORT-FILE DIAGNOSTIC [EXTRA-KIB]: the last run, as
# expect checks it, and its peak memory.
check() {
  local what=$1 extra=${5:-0}
  expect "$what" "$2" "$4" "$3"
  if ((check_memory)) && [[ -n $rss ]]; then
    local bound=$((base + 16384 + extra))
    echo "$what: peak ${rss} KiB (bound $bound KiB)"
    if ((rss > bound)); then fail "$what: peak ${rss} KiB, over the bound of $bound KiB"; fi
  fi
}

text() { printf '%s' "$@"; }
nothing=$work/nothing
: >"$nothing"
report=$work/report
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }  # repeat BYTE COUNT
mib=1048576

feed text 0
base=$rss
check "no cases" 0 "$nothing" ""

for ((k = 0; k < ${#lying_counts[@]}; k += 3)); do
  feed text "${lying_counts[k + 1]}"
  check "${lying_counts[k]}" 1 "$nothing" "$name: ${lying_counts[k + 2]}"
done

feed eval 'printf "1\n%s\n" "$lengths"; repeat 7 $((64 * mib))'
check "a 64 MiB token" 1 "$nothing" "$name: line 3: expected $first_value, found \"$(repeat 7 32)\"...\
 (out of range)"

# Every value of the case behind 8 MiB of zeros and a sign.
for sign in - +; do
  feed eval 'printf "1 %s" "$lengths"; for _ in $lengths; do printf " %s" $sign; repeat 0 $((8 * mib)); printf 5; done'
  printf "$report_format" "${sign#+}5" >"$report"
  check "8 MiB of leading zeros after $sign" 0 "$report" ""
done

feed eval 'printf "1 $lengths 5\x1b[31m\x07\x00\x7f\x9b\xff\"\\\\ 6"'
check "control and escape bytes" 1 "$nothing" "$name: line 1: expected $first_value, found\
 \"5\\x1b[31m\\x07\\x00\\x7f\\x9b\\xff\\\"\\\\\""

# Random bytes: whatever they hold, a report or one line of diagnostic made of
# printable bytes. Behind an "x" where the first value is due, they are a bad
# token on line 2 whose quote is cut.
head -c "$mib" /dev/urandom >"$work/random"
feed cat "$work/random"
if [[ $status == 0 ]]; then
  check "1 MiB of random bytes" 0 "$work/out" ""
else
  check "1 MiB of random bytes" 1 "$nothing" "$(cat "$work/err")"
  if ! grep -Eqx "$name: line [0-9]+: expected the case count, found \".*" "$work/err"; then
    fail "random bytes: stderr '$(head -c 200 "$work/err")'"
  fi
fi
feed eval 'printf "1\n$lengths x"; cat "$work/random"'
check "random bytes in a token" 1 "$nothing" "$(cat "$work/err")"
if ! grep -Eqx "$name: line 2: expected $first_value, found \"x[[:print:]]*\"(\\.\\.\\.)?" "$work/err"; then
  fail "random bytes in a token: stderr '$(head -c 200 "$work/err")'"
fi

# Tokens that never end: once a bad token's diagnostic is settled (its first
# 33 bytes read), the program stops reading and fails at once.
endless() {  # endless WHAT FOUND GENERATOR...: the generator's endless output as input
  local what=$1 found=$2
  shift 2
  "$@" | timeout 10 ${FILTER_EMULATOR-} "$prog" >"$work/out" 2>"$work/err"
  status=${PIPESTATUS[1]}
  rss=""
  check "$what" 1 "$nothing" "$name: line 1: expected $found"
}
nuls() { printf '\\x00%.0s' $(seq "$1"); }  # nuls COUNT: NULs as a diagnostic shows them
endless "endless NULs" "the case count, found \"$(nuls 32)\"..." cat /dev/zero
endless "endless NULs after a letter" "$first_value, found \"x$(nuls 31)\"..." \
  eval 'printf "1 $lengths x"; cat /dev/zero'
endless "endless digits" "$first_value, found \"-5$(repeat 9 30)\"... (out of range)" \
  eval 'printf "1 $lengths -5"; tr "\0" 9 </dev/zero'

# The largest shapes, through a pipe.
for ((k = 0; k < ${#largest[@]}; k += 4)); do
  feed eval "${largest[k + 1]}"
  eval "${largest[k + 2]}" >"$report"
  check "${largest[k]}" 0 "$report" "" "${largest[k + 3]}"
done

printf '%s\n' "$batch" >"$work/small"
printf '%s' "$batch_report" >"$work/small_report"

# Under a limit on address space that the batch's answers outgrow: a clean
# "out of memory" failure with nothing on standard output, never a crash;
# and the same limit leaves room for an ordinary batch.
limited() {
  (ulimit -v 32768 && exec "$prog" <"$work/in" >"$work/out" 2>"$work/err")
  status=$?
  rss=""
}
if ((check_memory)); then
  cp "$work/small" "$work/in"
  limited
  check "a small batch under a 32 MiB address space" 0 "$work/small_report" ""
  eval "$beyond_32mib" >"$work/in"
  limited
  check "answers beyond a 32 MiB address space" 1 "$nothing" "$name: out of memory"
fi

# On a stack of 16 KiB, as /bin/true needs: large buffers are on the heap.
# The sanitizers' runtime and an emulator need more of their own. The
# environment is on that stack too, and a package build's (dpkg-buildflags,
# DEB_*) takes several KiB of it: the limit is set in a shell started with no
# environment but glibc's tunables, which choose the kernels.
if ((check_memory)) && [[ -z ${FILTER_EMULATOR-} ]]; then
  tunables=()
  [[ -n ${GLIBC_TUNABLES-} ]] && tunables=("GLIBC_TUNABLES=$GLIBC_TUNABLES")
  run_on_small_stack() {
    env -i "${tunables[@]}" bash -c 'ulimit -s 16 && exec "$0"' "$prog" <"$work/in" >"$work/out" 2>"$work/err"
    status=$?
    rss=""
  }
  cp "$work/small" "$work/in"
  run_on_small_stack
  check "a small batch on a 16 KiB stack" 0 "$work/small_report" ""
  for ((k = 0; k < ${#small_stack[@]}; k += 3)); do
    eval "${small_stack[k + 1]}" >"$work/in"
    eval "${small_stack[k + 2]}" >"$report"
    run_on_small_stack
    check "${small_stack[k]} on a 16 KiB stack" 0 "$report" ""
  done
else
  echo "skipped: the checks on a 16 KiB stack (sanitizers or an emulator)"
fi

finish "hostile-input checks"
