#!/bin/bash
# The program among real descriptors: the report arrives while the input pipe
# is still open, and every failure of a stream is reported, never hidden.
# Usage: streams.sh PROGRAM [CLOSE-FAILS [INTERRUPTS]]   (libraries to
# preload: close(1) fails; a signal interrupts the calls that block)
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
close_fails=${2:-}
interrupts=${3:-}
load_program "$prog"
trap 'exec 3>&- 2>/dev/null; rm -rf "$work"' EXIT

printf '%s\n' "$batch" >"$work/in"
printf '%s' "$batch_report" >"$work/report"

${FILTER_EMULATOR-} "$prog" <"$work/in" >/dev/full 2>"$work/err"
status=$?
expect "/dev/full" 1 "$name: write error: No space left on device"

${FILTER_EMULATOR-} "$prog" <"$work/in" >&- 2>"$work/err"
status=$?
expect "closed standard output" 1 "$name: write error: Bad file descriptor"

# Closed from the start with nothing to write: nothing is lost, no failure.
${FILTER_EMULATOR-} "$prog" <<<0 >&- 2>"$work/err"
status=$?
if [[ $status != 0 || -s $work/err ]]; then
  fail "closed standard output, empty report: exit status $status, stderr '$(cat "$work/err")'"
fi

# Standard output is closed once the report is written, and a failure of the
# close is a write error: some file systems report a lost write only there.
if [[ -z $close_fails ]]; then
  echo "skipped: a failed close (no library to preload)"
elif [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: a failed close (the library would be preloaded into the emulator)"
else
  LD_PRELOAD=$close_fails "$prog" <"$work/in" >"$work/out" 2>"$work/err"
  status=$?
  expect "a failed close of standard output" 1 "$name: write error: Input/output error" "$work/report"
fi

# Interrupted calls: with a signal every 500 microseconds whose handler does
# not restart them, reads of a slow pipe and writes to a slow reader fail
# with EINTR again and again. Each is tried again: the report is the one an
# uninterrupted run writes.
if [[ -z $interrupts ]]; then
  echo "skipped: interrupted calls (no library to preload)"
elif [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: interrupted calls (the library would be preloaded into the emulator)"
else
  eval "$long_report" >"$work/long"
  "$prog" <"$work/long" >"$work/uninterrupted" 2>/dev/null
  # The input in forty slices, 5 ms apart; the report's reader starts late.
  slowly() {
    local size step at
    size=$(stat -c %s "$1")
    step=$((size / 40 + 1))
    for ((at = 0; at < size; at += step)); do
      dd if="$1" bs="$step" skip=$((at / step)) count=1 status=none
      sleep 0.005
    done
  }
  slowly "$work/long" |
    INTERRUPTED_COUNT=$work/count LD_PRELOAD=$interrupts "$prog" 2>"$work/err" |
    { sleep 0.2; cat >"$work/out"; }
  status=${PIPESTATUS[1]}
  expect "interrupted reads and writes" 0 "" "$work/uninterrupted"
  count=$(cat "$work/count" 2>/dev/null)
  echo "interrupted reads and writes: ${count:-none} calls interrupted"
  ((${count:-0} >= 10)) || fail "interrupted reads and writes: only ${count:-no} calls were interrupted"
fi

${FILTER_EMULATOR-} "$prog" <&- >/dev/null 2>"$work/err"
status=$?
expect "closed standard input" 1 "$name: 'standard input': Bad file descriptor"

${FILTER_EMULATOR-} "$prog" <"$work" >/dev/null 2>"$work/err"
status=$?
expect "a directory as input" 1 "$name: 'standard input': Is a directory"

# A reader that goes away: the program ends at once, by SIGPIPE, silently.
big=$work/big
eval "$long_report" >"$big"
${FILTER_EMULATOR-} "$prog" <"$big" 2>"$work/err" | head -c 10 >/dev/null
status=${PIPESTATUS[0]}
if [[ $status != 141 ]]; then fail "broken pipe: exit status $status, wanted 141 (SIGPIPE)"; fi
if [[ -s $work/err ]]; then fail "broken pipe: stderr '$(cat "$work/err")'"; fi

# With SIGPIPE ignored by whoever started it, the program says so and fails.
(
  trap '' PIPE
  ${FILTER_EMULATOR-} "$prog" <"$big" 2>"$work/err" | head -c 10 >/dev/null
  exit "${PIPESTATUS[0]}"
)
status=$?
expect "broken pipe, SIGPIPE ignored" 1 "$name: write error: Broken pipe"

# A limit on file size (64 KiB): the program is ended by SIGXFSZ, silently,
# with the report written up to the limit, as other filters are; where the
# signal is ignored, the write past the limit is a write error.
if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: a file-size limit (the emulator's own signal handling)"
else
  "$prog" <"$big" >"$work/whole" 2>/dev/null
  limit=$((64 * 1024))
  cut_at_limit() {
    if [[ $(stat -c %s "$work/cut") != "$limit" ]] || ! cmp -s -n "$limit" "$work/cut" "$work/whole"; then
      fail "$1: the report is not its first $limit bytes"
    fi
  }
  (ulimit -c 0 -f 64 && exec "$prog" <"$big" >"$work/cut" 2>"$work/err")
  status=$?
  if [[ $status != 153 ]]; then fail "file-size limit: exit status $status, wanted 153 (SIGXFSZ)"; fi
  if [[ -s $work/err ]]; then fail "file-size limit: stderr '$(cat "$work/err")'"; fi
  cut_at_limit "file-size limit"
  (
    trap '' XFSZ
    ulimit -f 64 && exec "$prog" <"$big" >"$work/cut" 2>"$work/err"
  )
  status=$?
  expect "file-size limit, SIGXFSZ ignored" 1 "$name: write error: File too large"
  cut_at_limit "file-size limit, SIGXFSZ ignored"
fi

# Nowhere to say what went wrong: the exit status still tells.
printf '1 x\n' >"$work/bad"
${FILTER_EMULATOR-} "$prog" <"$work/bad" >/dev/null 2>&-
status=$?
if [[ $status != 1 ]]; then fail "closed standard error: exit status $status, wanted 1"; fi
${FILTER_EMULATOR-} "$prog" <"$work/bad" >/dev/null 2>/dev/full
status=$?
if [[ $status != 1 ]]; then fail "standard error /dev/full: exit status $status, wanted 1"; fi

# The report appears while the writer of the input still holds the pipe
# open: the program reads no further than the batch's last token.
mkfifo "$work/fifo"
${FILTER_EMULATOR-} "$prog" <"$work/fifo" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/fifo"
printf '%s\n' "$batch" >&3
for _ in $(seq 100); do
  [[ -s $work/out ]] && break
  sleep 0.05
done
if [[ ! -s $work/out ]]; then fail "no report while the input pipe is open"; fi
if ! kill -0 "$pid" 2>/dev/null && ! wait "$pid"; then fail "the program failed on an open pipe"; fi
exec 3>&-
wait "$pid"
status=$?
if [[ $status != 0 ]]; then fail "open pipe: exit status $status"; fi

# What follows a batch in a pipe is left for the next reader, as `{ PROG;
# cat; }` reads it: all but what one read of a block (256 KiB) took with
# the batch's end, however far a large stream's threads read ahead, with
# the threads (--debug says they start) as with one.
eval "$large_stream" >"$work/long"
${FILTER_EMULATOR-} "$prog" --parallel=1 <"$work/long" >"$work/long_report" 2>/dev/null
head -c $((1 << 20)) /dev/zero | tr '\0' 'z' >"$work/after"
for threads in 1 4; do
  cat "$work/long" "$work/after" |
    {
      ${FILTER_EMULATOR-} "$prog" --debug --parallel=$threads >"$work/out" 2>"$work/debug"
      echo $? >"$work/status"
      cat >"$work/left"
    }
  status=$(cat "$work/status")
  grep -v ': threads: \|: [a-z]*: [a-z0-9_-]*$' "$work/debug" >"$work/err"
  expect "the bytes after a batch in a pipe, --parallel=$threads" 0 "" "$work/long_report"
  if ((threads > 1)) && ! grep -q ": threads: $threads (a stream past 16 MiB read)" "$work/debug"; then
    fail "a large stream, --parallel=$threads: no threads said: '$(head -c 300 "$work/debug")'"
  fi
  left=$(wc -c <"$work/left")
  if ((left + (256 << 10) < (1 << 20))) || ! cmp -s "$work/left" <(tail -c "$left" "$work/after"); then
    fail "the bytes after a batch in a pipe, --parallel=$threads: $left of $((1 << 20)) left"
  fi
done

finish "stream checks"
