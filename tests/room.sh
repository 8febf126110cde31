#!/bin/bash
# Threads never cost the answer: under every limit on address space where
# one thread gives the report, the default threads give it too, from a
# large file and from a pipe. The limit where one thread first fits is
# found by bisection, then the limits above it are scanned.
# Usage: room.sh PROGRAM
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
name=$(basename "$prog")

# A batch past the parallel threshold whose tables grow on the main thread
# while the threads run: many answers for listmin; for trimatch, a long
# case counted by bitmaps, then one by hash, each on the team.
case $name in
  listmin) awk 'BEGIN { srand(7); print 600000
             for (i = 0; i < 600000; i++) { printf "10"
               for (j = 0; j < 10; j++) printf " %d", int(rand() * 20000) - 10000
               print "" } }' ;;
  trimatch) awk 'BEGIN { srand(7); print 2
              for (c = 0; c < 2; c++) { n = 400000; range = c ? 1000000000 : 4000000
                print n, n, n
                for (j = 0; j < 3 * n; j++) printf "%d%s", int(rand() * range), j % 16 == 15 ? "\n" : " "
                print "" } }' ;;
  *) echo "no batch for $name"; exit 1 ;;
esac >"$work/in"
"$prog" --parallel=1 <"$work/in" >"$work/report" || fail "the batch without a limit"

# fits LIMIT HOW ARGS...: whether the program, given the batch as HOW says
# (file or pipe) under LIMIT KiB of address space, gives the report.
fits() {
  local limit=$1 how=$2
  shift 2
  if [[ $how == file ]]; then
    (ulimit -v "$limit" && exec "$prog" "$@" "$work/in" >"$work/out" 2>"$work/err")
  else
    (ulimit -v "$limit" && exec "$prog" "$@" <"$work/in" >"$work/out" 2>"$work/err") < <(cat "$work/in")
  fi
  local status=$?
  [[ $status == 0 ]] && cmp -s "$work/out" "$work/report"
}

for how in file pipe; do
  low=1024 high=$((1 << 20))
  fits $high $how --parallel=1 || fail "$how: no report under $high KiB"
  while ((high - low > 64)); do
    mid=$(((low + high) / 2))
    if fits $mid $how --parallel=1; then high=$mid; else low=$mid; fi
  done
  # From half a MiB above it: what stays once the threads are given up,
  # the chunk the reader holds and a part's room, is less.
  scanned=0
  for ((limit = high + 512; limit < high + 32768; limit += 512)); do
    fits $limit $how --parallel=1 || continue
    scanned=$((scanned + 1))
    fits $limit $how || fail "$how at $limit KiB: one thread gives the report, the default threads" \
      "exit with $? and '$(head -c 200 "$work/err")'"
  done
  echo "$how: one thread fits from $high KiB; $scanned limits up to $((limit - 512)) KiB scanned"
done
finish "address space scans"
