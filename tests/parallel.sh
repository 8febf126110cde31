#!/bin/bash
# A regular file large enough is read on several threads, from any offset:
# the same bytes out as on one, the same diagnostic, the input left right
# after the batch, bytes after the batch never read far, no thread for a
# small file, and every read placed where its bytes lie in a page.
# Usage: parallel.sh PROGRAM [NO-THREADS [--sanitized]]   (a library to
# preload that refuses every thread; a sanitized build's runtime starts
# threads of its own, and cannot run under strace)
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
no_threads=${2:-}
sanitized=${3:-}
load_program "$prog"

# The largest shapes, from a file and from standard input, on one thread and
# on several: every report is the one wanted. The threads' count is the
# default, or more than the processors, or fewer.
for ((k = 0; k < ${#largest[@]}; k += 4)); do
  what=${largest[k]}
  bash -c "${largest[k + 1]}" >"$work/in"
  bash -c "${largest[k + 2]}" >"$work/report"
  for args in --parallel=1 "" --parallel=3 "--parallel 16"; do
    # shellcheck disable=SC2086
    run $args
    expect "$what, ${args:-the default threads}" 0 "" "$work/report"
    # shellcheck disable=SC2086
    ${FILTER_EMULATOR-} "$prog" $args "$work/in" >"$work/out" 2>"$work/err"
    status=$?
    expect "$what as FILE, ${args:-the default threads}" 0 "" "$work/report"
  done
  # Its last token ended by the end of the file rather than a newline.
  head -c -1 "$work/in" >"$work/cut" && mv "$work/cut" "$work/in"
  run --parallel=4
  expect "$what, no newline at the end" 0 "" "$work/report"
done

left_as_on_one_thread() {  # WHAT: $work/rest against $work/want_rest
  cmp -s "$work/rest" "$work/want_rest" ||
    fail "$1: left $(wc -c <"$work/rest") bytes, wanted $(wc -c <"$work/want_rest")"
}

# A batch read from an offset, after bytes that are not its own (from none
# to more than a page), then more that is not: the chunks begin where the
# batch does, wherever that lies, and the same report, status and rest
# come out as on one thread. Its answer lies in a chunk's second piece,
# which a worker converts and folds after the first.
bash -c "${later_piece[1]}" >"$work/batch"
bash -c "${later_piece[2]}" >"$work/report"
for junk in "" $'JUNK\n' "$(printf '%4096s' '' | tr ' ' x)"$'\n'; do
  { printf '%s' "$junk"; cat "$work/batch"; printf 'NOT THE BATCH\n'; } >"$work/in"
  for args in --parallel=1 --parallel=4; do
    { if [[ -n $junk ]]; then dd bs=${#junk} count=1 of=/dev/null status=none; fi
      # shellcheck disable=SC2086
      ${FILTER_EMULATOR-} "$prog" $args >"$work/out" 2>"$work/err"
      status=$?
      cat >"$work/rest"
    } <"$work/in"
    expect "${later_piece[0]}, from ${#junk} bytes in, $args" 0 "" "$work/report"
    [[ $args == --parallel=1 ]] && cp "$work/rest" "$work/want_rest"
    left_as_on_one_thread "${later_piece[0]}, from ${#junk} bytes in"
  done
done
rm -f "$work/batch"

# The first shape again, with a token spoilt at its start or half way, and
# its batch cut short: the diagnostic on several threads is the one on one
# thread, and the input is left at the spoilt token, or at its end.
bash -c "${largest[1]}" >"$work/whole"
size=$(stat -c %s "$work/whole")
for damage in "x" "-" "999999999999" "x@start"; do
  cp "$work/whole" "$work/in"
  # Over the middle token's first byte, found after the middle's newline.
  at=$(($(head -c $((size / 2)) "$work/whole" | wc -c) + 1))
  at=$((at + $(tail -c +$at "$work/whole" | head -c 64 | grep -bo $'\n' | head -n 1 | cut -d: -f1) + 1))
  [[ $damage == *@start ]] && damage=${damage%@start} at=0
  printf '%s' "$damage" | dd of="$work/in" bs=1 seek="$at" conv=notrunc status=none
  run --parallel=1
  cp "$work/err" "$work/want_err"
  [[ $status == 1 ]] || fail "a spoilt token '$damage', one thread: exit status $status"
  head -c 40 "$work/rest" | grep -q -e "^[^[:space:]]*$damage" ||
    fail "a spoilt token '$damage', one thread: left '$(head -c 20 "$work/rest")'"
  cp "$work/rest" "$work/want_rest"
  run --parallel=4
  expect "a spoilt token '$damage' at $at" 1 "$(cat "$work/want_err")" "/dev/null"
  left_as_on_one_thread "a spoilt token '$damage' at $at"
done
head -c $((size - 100)) "$work/whole" >"$work/in"
run --parallel=1
cp "$work/err" "$work/want_err"
cp "$work/rest" "$work/want_rest"
[[ -s $work/rest ]] && fail "a batch cut short, one thread: left $(wc -c <"$work/rest") bytes"
run --parallel=4
expect "a batch cut short" 1 "$(cat "$work/want_err")" "/dev/null"
left_as_on_one_thread "a batch cut short"

# More after the batch than the threads read ahead: left for the next
# reader, as on one thread.
bash -c "${largest[1]}" >"$work/in"
bash -c "${largest[2]}" >"$work/report"
printf 'EXTRA LINE\n' >>"$work/in"
seq 1 2000000 >>"$work/in"
run --parallel=1
cp "$work/rest" "$work/want_rest"
run --parallel=4
expect "more after the batch" 0 "" "$work/report"
left_as_on_one_thread "more after the batch"

# A small batch, then a hole of 64 GiB (no disk taken): answered at once,
# its bytes after the batch never read to their end.
printf '%s\n' "$batch" >"$work/in"
truncate -s 64G "$work/in"
printf '%s' "$batch_report" >"$work/report"
SECONDS=0
timeout 60 ${FILTER_EMULATOR-} "$prog" --parallel=4 "$work/in" >"$work/out" 2>"$work/err"
status=$?
expect "a batch before 64 GiB of NULs" 0 "" "$work/report"
((SECONDS < 30)) || fail "a batch before 64 GiB of NULs: $SECONDS s"
rm -f "$work/in"

# No thread to be had (pthread_create refused by a preloaded library): the
# batch is read, counted and written on one thread, with the same report.
if [[ -z $no_threads ]]; then
  echo "skipped: threads refused (no library to preload)"
elif [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: threads refused (the library would be preloaded into the emulator)"
else
  for ((k = 0; k < ${#largest[@]}; k += 4)); do
    bash -c "${largest[k + 1]}" >"$work/in"
    bash -c "${largest[k + 2]}" >"$work/report"
    LD_PRELOAD=$no_threads "$prog" --parallel=8 "$work/in" >"$work/out" 2>"$work/err"
    status=$?
    expect "${largest[k]}, no thread to be had" 0 "" "$work/report"
    # From a pipe, past the size a stream takes threads from: none said.
    LD_PRELOAD=$no_threads "$prog" --debug --parallel=8 < <(cat "$work/in") >"$work/out" 2>"$work/debug"
    status=$?
    grep -v ': threads: 1 \|: [a-z]*: [a-z0-9_-]*$' "$work/debug" >"$work/err"
    expect "${largest[k]} from a pipe, no thread to be had" 0 "" "$work/report"
  done
fi

# A long report or list takes threads even from a pipe, and --debug says
# so once, after the input's one line; none with --parallel=1.
bash -c "$long_report" >"$work/long"
for threads in 1 4; do
  ${FILTER_EMULATOR-} "$prog" --debug --parallel=$threads < <(cat "$work/long") >/dev/null 2>"$work/err"
  want="$name: threads: 1 (--parallel=1)"
  ((threads > 1)) && want="$name: threads: 1 (standard input is a pipe)"$'\n'"$name: threads: $threads ($long_report_threads)"
  [[ $(grep "^$name: threads: " "$work/err") == "$want" ]] ||
    fail "a long report from a pipe, --parallel=$threads: '$(grep threads "$work/err")'"
done

# Threads only where they pay: none for a small file, or from a pipe for a
# small batch or a report too short, some for a large file and for a long
# report from a pipe.
if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped: the threads started (strace would trace the emulator)"
elif [[ -n $sanitized ]]; then
  echo "skipped: the threads started (a sanitized build)"
elif ! command -v strace >/dev/null; then
  echo "skipped: the threads started (no strace)"
else
  printf '%s\n' "$batch" >"$work/small"
  bash -c "${largest[1]}" >"$work/large"
  bash -c "$short_report" >"$work/short"
  for file in small large small-pipe short-pipe long-pipe; do
    if [[ $file == *-pipe ]]; then
      input=$work/${file%-pipe}
      strace -f -qq -e trace=clone,clone3 -o "$work/trace" "$prog" --parallel=4 \
        < <(cat "$input") >/dev/null
    else
      strace -f -qq -e trace=clone,clone3 -o "$work/trace" "$prog" --parallel=4 "$work/$file" >/dev/null
    fi
    threads=$(grep -c 'clone' "$work/trace")
    if [[ $file == small* || $file == short* ]]; then
      ((threads == 0)) || fail "$file: $threads threads started"
    else
      ((threads > 0)) || fail "$file: no thread started"
    fi
  done
fi

# Every read of the input lands where its bytes lie in a page, from a file
# read from 1000 bytes in, on one thread and on several: a copy a few bytes
# off its source's place runs several times slower on some processors.
# strace -e raw shows each read's buffer; pread64's offset is its own, and
# read's follows from the start and what the reads before returned.
misplaced_reads() {  # TRACE START: "MISPLACED CHECKED" for standard input
  local at=$2 misplaced=0 checked=0 line address offset
  local number='(0x[0-9a-f]+|0)'
  while IFS= read -r line; do
    if [[ $line =~ pread64\(0,\ $number,\ $number,\ $number ]]; then
      address=$((BASH_REMATCH[1])) offset=$((BASH_REMATCH[3]))
    elif [[ $line =~ [^p]read\(0,\ $number,\ $number\)\ +=\ $number ]]; then
      address=$((BASH_REMATCH[1])) offset=$at
      at=$((at + BASH_REMATCH[3]))
    else
      continue
    fi
    ((checked += 1))
    (((address - offset) % 4096 == 0)) || ((misplaced += 1))
  done <"$1"
  echo "$misplaced $checked"
}
if [[ -n ${FILTER_EMULATOR-} || -n $sanitized ]] || ! command -v strace >/dev/null; then
  echo "skipped: where reads land in a page (strace, not under an emulator or sanitizers)"
else
  { printf '%999s\n' ''; bash -c "${largest[1]}"; } >"$work/in"
  for args in --parallel=1 --parallel=4; do
    { dd bs=1000 count=1 of=/dev/null status=none
      # shellcheck disable=SC2086
      strace -f -qq -e trace=read,pread64 -e raw=read,pread64 -o "$work/trace" "$prog" $args >/dev/null
    } <"$work/in"
    read -r misplaced checked < <(misplaced_reads "$work/trace" 1000)
    ((checked > 10 && misplaced == 0)) ||
      fail "reads placed in their pages, $args: $misplaced misplaced of $checked"
  done
fi

finish "parallel reading checks"
