#!/bin/bash
# The program against hostile input through a pipe (lying counts, huge and
# endless tokens, random bytes, terminal escapes), under a tight limit on its
# address space and on a small stack. Each run must give the exact report or the exact
# diagnostic, never a crash, and stay within a bounded peak memory (GNU
# time's maximum resident set size):
#   - every run: the baseline (a batch of no cases) + 16 MiB + the answers;
#   - listmin's answers: 12 bytes a case at most (4 bytes each, in a vector
#     that may be growing);
#   - trimatch: at most 120 bytes per first-list value: the list, then each
#     value's slot in its place (4 bytes a value, 12 while the vector
#     grows), a table of 64-byte buckets at most half full (32 bytes a
#     value), 16 bytes a value of pending report; the other lists are never
#     kept.
# Usage: hostile.sh PROGRAM [--no-memory]   (sanitizer builds skip the bounds)
# Under an emulator (FILTER_EMULATOR) the bounds are skipped too: they would
# measure the emulator.
set -u
prog=$1
name=$(basename "$prog")
check_memory=1
if [[ ${2:-} == --no-memory ]]; then check_memory=0; fi
if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped under an emulator ($FILTER_EMULATOR): the peak memory bounds and the limit on address space"
  check_memory=0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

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

# expect WHAT STATUS REPORT-FILE DIAGNOSTIC [EXTRA-KIB]: checks the last run;
# the diagnostic is the whole error stream without its newline ("" for none).
expect() {
  local what=$1 want=$2 report=$3 diagnostic=$4 extra=${5:-0}
  if [[ $status != "$want" ]]; then fail "$what: exit status $status, wanted $want"; fi
  if ! cmp -s "$work/out" "$report"; then
    fail "$what: report '$(head -c 80 "$work/out")' differs from '$(head -c 80 "$report")'"
  fi
  if [[ -z $diagnostic ]]; then
    if [[ -s $work/err ]]; then fail "$what: stderr '$(head -c 200 "$work/err")'"; fi
  elif [[ $(cat "$work/err") != "$diagnostic" || $(wc -l <"$work/err") != 1 ]]; then
    fail "$what: stderr '$(head -c 200 "$work/err")', wanted '$diagnostic'"
  fi
  if LC_ALL=C grep -q '[^[:print:]]' "$work/err"; then fail "$what: raw bytes in stderr"; fi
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

feed text 0
base=$rss
expect "no cases" 0 "$nothing" ""

repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }  # repeat BYTE COUNT
mib=1048576

case $name in
  listmin)
    feed text "2000000000 1 5 1 6 1"
    expect "a case count of 2000000000" 1 "$nothing" \
      "listmin: line 1: expected value 1 of case 3's 1 value, found end of input"
    feed text "1 2000000000 1 2 3"
    expect "a list length of 2000000000" 1 "$nothing" \
      "listmin: line 1: expected value 4 of case 1's 2000000000 values, found end of input"
    feed eval 'printf "1\n1\n"; repeat 7 $((64 * mib))'
    expect "a 64 MiB token" 1 "$nothing" "listmin: line 3: expected value 1 of case 1's 1 value,\
 found \"$(repeat 7 32)\"... (out of range)"
    feed eval 'printf "1 1 -"; repeat 0 $((8 * mib)); printf "5\n"'
    printf -- '-5\n' >"$report"
    expect "8 MiB of leading zeros" 0 "$report" ""
    feed eval 'printf "1 1 5\x1b[31m\x07\x00\x7f\x9b\xff\"\\\\ 6"'
    expect "control and escape bytes" 1 "$nothing" "listmin: line 1: expected value 1 of case 1's\
 1 value, found \"5\\x1b[31m\\x07\\x00\\x7f\\x9b\\xff\\\"\\\\\""
    ;;
  trimatch)
    feed text "2000000000 1 1 1 5 5 5"
    expect "a case count of 2000000000" 1 "$nothing" \
      "trimatch: line 1: expected the first length of case 2, found end of input"
    feed text "1 2000000000 1 1 5 5 5"
    expect "a first length of 2000000000" 1 "$nothing" \
      "trimatch: line 1: expected value 4 of case 1's first list, found end of input"
    feed text "1 1 2000000000 1 5 5 5"
    expect "a second length of 2000000000" 1 "$nothing" \
      "trimatch: line 1: expected value 3 of case 1's second list, found end of input"
    feed text "1 1 1 2000000000 5 5 5"
    expect "a third length of 2000000000" 1 "$nothing" \
      "trimatch: line 1: expected value 2 of case 1's third list, found end of input"
    feed eval 'printf "1\n1 1 1\n"; repeat 7 $((64 * mib))'
    expect "a 64 MiB token" 1 "$nothing" "trimatch: line 3: expected value 1 of case 1's first\
 list, found \"$(repeat 7 32)\"... (out of range)"
    feed eval 'printf "1 1 1 1 5 +"; repeat 0 $((8 * mib)); printf "5 5\n"'
    printf '5 ' >"$report"
    expect "8 MiB of leading zeros" 0 "$report" ""
    feed eval 'printf "1 1 1 1 5\x1b[31m\x07\x00\x7f\x9b\xff\"\\\\ 6"'
    expect "control and escape bytes" 1 "$nothing" "trimatch: line 1: expected value 1 of case 1's\
 first list, found \"5\\x1b[31m\\x07\\x00\\x7f\\x9b\\xff\\\"\\\\\""
    ;;
  *)
    echo "unknown program $name"
    exit 1
    ;;
esac

# Random bytes: whatever they hold, a report or one line of diagnostic made of
# printable bytes. Behind an "x" where the first value is due, they are a bad
# token on line 2 whose quote is cut.
head -c "$mib" /dev/urandom >"$work/random"
feed cat "$work/random"
if [[ $status == 0 ]]; then
  expect "1 MiB of random bytes" 0 "$work/out" ""
else
  expect "1 MiB of random bytes" 1 "$nothing" "$(cat "$work/err")"
  if ! grep -Eqx "$name: line [0-9]+: expected the case count, found \".*" "$work/err"; then
    fail "random bytes: stderr '$(head -c 200 "$work/err")'"
  fi
fi
lengths="1 1 1"
if [[ $name == listmin ]]; then lengths=1; fi
feed eval 'printf "1\n$lengths x"; cat "$work/random"'
expect "random bytes in a token" 1 "$nothing" "$(cat "$work/err")"
what="value 1 of case 1's (1 value|first list)"
if ! grep -Eqx "$name: line 2: expected $what, found \"x[[:print:]]*\"(\\.\\.\\.)?" "$work/err"; then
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
  expect "$what" 1 "$nothing" "$name: line 1: expected $found"
}
nuls() { printf '\\x00%.0s' $(seq "$1"); }  # nuls COUNT: NULs as a diagnostic shows them
value1=$(if [[ $name == listmin ]]; then echo "value 1 of case 1's 1 value"; else
  echo "value 1 of case 1's first list"; fi)
endless "endless NULs" "the case count, found \"$(nuls 32)\"..." cat /dev/zero
endless "endless NULs after a letter" "$value1, found \"x$(nuls 31)\"..." \
  eval 'printf "1 $lengths x"; cat /dev/zero'
endless "endless digits" "$value1, found \"-5$(repeat 9 30)\"... (out of range)" \
  eval 'printf "1 $lengths -5"; tr "\0" 9 </dev/zero'

# The largest shapes, through a pipe.
if [[ $name == listmin ]]; then
  feed eval 'echo 1 10000000; seq 10000000'
  echo 1 >"$report"
  expect "one list of 10 million values" 0 "$report" ""
  feed eval 'echo 1000000; yes "1 5" | head -n 1000000'
  yes 5 | head -n 1000000 >"$report"
  expect "a million cases" 0 "$report" "" $((12 * 1000000 / 1024))
else
  feed eval 'echo 1 1000000 1000000 1000000; seq 1000000; seq 1000000; seq 1000000'
  seq 1000000 | tr '\n' ' ' >"$report"
  expect "three lists of a million values" 0 "$report" "" $((120 * 1000000 / 1024))
  feed eval 'echo 1 1 5000000 5000000 5; seq 5000000; seq 5000000'
  printf '5 ' >"$report"
  expect "long second and third lists" 0 "$report" ""
fi

# Under a limit on address space that the batch's answers outgrow: a clean
# "out of memory" failure with nothing on standard output, never a crash;
# and the same limit leaves room for an ordinary batch.
limited() {
  (ulimit -v 32768 && exec "$prog" <"$work/in" >"$work/out" 2>"$work/err")
  status=$?
  rss=""
}
if ((check_memory)); then
  if [[ $name == listmin ]]; then
    printf '1 1 5\n' >"$work/in"
    printf '5\n' >"$report"
  else
    printf '1 1 1 1 5 5 5\n' >"$work/in"
    printf '5 ' >"$report"
  fi
  limited
  expect "a small batch under a 32 MiB address space" 0 "$report" ""
  if [[ $name == listmin ]]; then
    { echo 10000000; yes '1 5' | head -n 10000000; } >"$work/in"
  else
    { echo 1 3000000 1 1; seq 3000000; echo 5 5; } >"$work/in"
  fi
  limited
  expect "answers beyond a 32 MiB address space" 1 "$nothing" "$name: out of memory"
fi

# On a stack of 16 KiB, as /bin/true needs: large buffers are on the heap.
# The sanitizers' runtime and an emulator need more of their own.
if ((check_memory)) && [[ -z ${FILTER_EMULATOR-} ]]; then
  small_stack() {
    (ulimit -s 16 && exec "$prog" <"$work/in" >"$work/out" 2>"$work/err")
    status=$?
    rss=""
  }
  if [[ $name == listmin ]]; then
    printf '1 1 1 1 5 5 5\n' >"$work/in"
    printf '1\n' >"$report"
    small_stack
    expect "a small batch on a 16 KiB stack" 0 "$report" ""
    { echo 1 100000; seq 100000 -1 1; } >"$work/in"
    small_stack
    expect "a long list on a 16 KiB stack" 0 "$report" ""
  else
    printf '1 1 1 1 5 5 5\n' >"$work/in"
    printf '5 ' >"$report"
    small_stack
    expect "a small batch on a 16 KiB stack" 0 "$report" ""
    { echo 1 20000 20000 20000; seq 20000; seq 20000; seq 20000; } >"$work/in"
    seq 20000 | tr '\n' ' ' >"$report"
    small_stack
    expect "long lists on a 16 KiB stack" 0 "$report" ""
  fi
else
  echo "skipped: the checks on a 16 KiB stack (sanitizers or an emulator)"
fi

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "all hostile-input checks passed"
