#!/bin/bash
# A file past 2 GiB (sparse: no disk taken), as a 32-bit build must read it
# too: opened by name, read on several threads from standard input, from an
# offset past 2 GiB, and left right after its batch there. Run natively: an
# emulator may give a 32-bit program 64-bit offsets of its own.
# Usage: large_file.sh PROGRAM [--sanitized]
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
sanitized=${2:-}
load_program "$prog"

if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: a file past 2 GiB (not under an emulator)"
  exit 0
fi

# The batch at the start and again 2.5 GiB in, then NULs to 3 GiB.
printf '%s\n' "$batch" >"$work/in"
printf '%s\nEND\n' "$batch" | dd of="$work/in" bs=1M seek=2560 conv=notrunc status=none
truncate -s 3G "$work/in"
printf '%s' "$batch_report" >"$work/report"

"$prog" --parallel=4 "$work/in" >"$work/out" 2>"$work/err"
status=$?
expect "a file of 3 GiB by name" 0 "" "$work/report"
"$prog" --parallel=4 <"$work/in" >"$work/out" 2>"$work/err"
status=$?
expect "a file of 3 GiB on standard input" 0 "" "$work/report"
printf '%sEND\n' "$batch_report" >"$work/report"
{ dd bs=1M skip=2560 count=0 status=none; "$prog" --parallel=4 2>"$work/err"; status=$?; head -c 4; } \
  <"$work/in" >"$work/out"
expect "a batch 2.5 GiB into a file, then what follows it" 0 "" "$work/report"

# Read on several threads, with pread(2) at offsets past 2 GiB, as a
# smaller file would be.
if [[ -n $sanitized ]] || ! command -v strace >/dev/null; then
  echo "skipped: a file of 3 GiB read on several threads (strace, not under sanitizers)"
else
  { dd bs=1M skip=2560 count=0 status=none
    strace -f -qq -e trace=pread64 -o "$work/trace" "$prog" --parallel=4 >/dev/null
  } <"$work/in"
  grep -q 'pread64.*, 26843545[0-9][0-9]) = ' "$work/trace" ||
    fail "a file of 3 GiB from 2.5 GiB in: no pread64 past 2 GiB ($(grep -c pread64 "$work/trace") in all)"
fi

finish "checks of a file past 2 GiB"
