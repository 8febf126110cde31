#!/bin/bash
# Faults planted one at a time in a copy of the sources, each of which a
# fuzz target must report within a time limit, from the shipped corpus and
# with the smoke runs' options: the check that the dictionary, the seeds and
# those options reach faults that the unit tests catch. Every mutation here
# fails a unit test too (`cmake --workflow --preset test`).
#
#   mutants.sh SOURCE SCRATCH SECONDS SEED -- CMAKE-ARGS... -- FUZZER-OPTIONS...
#
# SCRATCH holds the copy (src/), its build (build/) and each mutant's run
# (runs/NAME/: log, artifacts); CMAKE-ARGS configure the build as the
# sanitize preset does. Each mutant's target runs for at most SECONDS with
# libFuzzer's -seed=SEED, 0 for a new one.
# A mutation whose text is no longer in its file fails the check.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true  # an & in a mutation is an &
export LC_ALL=C  # $EPOCHREALTIME with a decimal point

source_dir=$(realpath "$1")
scratch=$2
seconds=$3
seed=$4
shift 4
[[ ${1-} == -- ]] || { echo "usage: $0 SOURCE SCRATCH SECONDS SEED -- CMAKE-ARGS -- OPTIONS" >&2; exit 2; }
shift
cmake_args=()
while [[ $# -gt 0 && $1 != -- ]]; do
  cmake_args+=("$1")
  shift
done
shift || true
options=("$@")

scratch=$(realpath -m "$scratch")
src=$scratch/src
build=$scratch/build
failures=0
summary=()

# A fresh copy and build each time: a mutant left by an interrupted run
# must not survive in an object file newer than its restored source.
rm -rf "$src" "$build" "$scratch/runs"
mkdir -p "$src" "$scratch/runs"
# Not build/, the presets' build trees, nor the folder that holds SCRATCH;
# nor bench/, which this build leaves out.
inside=${scratch#"$source_dir"/}
for entry in "$source_dir"/*; do
  name=$(basename "$entry")
  [[ $name == build || $name == bench || $name == "${inside%%/*}" ]] || cp -R "$entry" "$src/"
done
cmake -S "$src" -B "$build" -G Ninja "${cmake_args[@]}" -DWARNINGS_AS_ERRORS=OFF \
  >"$scratch/runs/configure.log" 2>&1 || {
  cat "$scratch/runs/configure.log"
  echo "FAIL: the copy of the sources does not configure"
  exit 1
}

# mutant NAME TARGET FILE FROM TO: FILE (from the top of the sources) with
# its one FROM replaced by TO, then TARGET fuzzed until it fails.
mutant() {
  local name=$1 target=$2 file=$3 from=$4 to=$5
  local pristine=$source_dir/$file copy=$src/$file run=$scratch/runs/$name
  local text
  text=$(<"$pristine")
  local rest=${text#*"$from"}
  if [[ $rest == "$text" || $rest == *"$from"* ]]; then
    echo "FAIL: $name: '$from' is not in $file exactly once; update the mutation"
    failures=$((failures + 1))
    summary+=("$(printf '%-22s %-14s no longer applies' "$name" "$target")")
    return
  fi
  printf '%s\n' "${text/"$from"/"$to"}" >"$copy"
  touch "$copy"
  echo "=== $name: $file: '$from' -> '$to'"
  cmake --build "$build" --target "$target" >"$scratch/runs/$name.build.log" 2>&1 || {
    cat "$scratch/runs/$name.build.log"
    echo "FAIL: $name: the mutant does not build"
    failures=$((failures + 1))
    cp "$pristine" "$copy" && touch "$copy"
    return
  }
  cp "$pristine" "$copy" && touch "$copy"

  mkdir -p "$run/found"
  local start=$EPOCHREALTIME status=0
  "$build/fuzz/$target" -seed="$seed" -max_total_time="$seconds" "${options[@]}" \
    -artifact_prefix="$run/" "$run/found" "$source_dir/fuzz/corpus/${target#fuzz_}" \
    >"$run/log" 2>&1 || status=$?
  local took crash
  took=$(awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $start }")
  crash=$(find "$run" -maxdepth 1 -name 'crash-*' -print -quit)
  if [[ $status -ne 0 && -n $crash ]]; then
    local how="fuzzing"
    grep -q INITED "$run/log" || how="the seeds alone"
    summary+=("$(printf '%-22s %-14s caught in %5s s, by %s' "$name" "$target" "$took" "$how")")
  else
    echo "FAIL: $name: $target did not report it in ${seconds} s (exit status $status); $run/log:"
    tail -n 5 "$run/log"
    failures=$((failures + 1))
    summary+=("$(printf '%-22s %-14s survived %s s' "$name" "$target" "$took")")
  fi
}

# A token of sixteen bytes across two windows of the spanning stream, taken
# as clean: the lane holds fifteen.
mutant across-windows fuzz_reader common/tokens/token_windows.hpp \
  'return bad == 0 && across < 16;' 'return bad == 0 && across < 17;'
# A token of sixteen bytes or more within one window of the spanning stream.
mutant run-in-window fuzz_reader common/tokens/token_windows.hpp \
  'long_runs(~separators) | (~m_.digits' '(~m_.digits'
# 1000000000 to 1099999999 written one digit short: a head of 10 as one digit.
mutant ten-digit-head fuzz_listmin common/report/decimal.hpp \
  'const bool two = head >= 10;' 'const bool two = head >= 11;'
# The same fault, where trimatch writes its matches.
mutant ten-digit-head-tri fuzz_trimatch common/report/decimal.hpp \
  'const bool two = head >= 10;' 'const bool two = head >= 11;'
# listmin's report of eight at once counting 2^31, INT32_MIN's magnitude,
# as a negative number's digits.
mutant report-int32-min fuzz_listmin listmin/answers_avx2.cpp \
  'const __m256i below = _mm256_min_epu32(x, _mm256_set1_epi32(INT32_MAX));' \
  'const __m256i below = x;'

# A run of equal first-list values stored as one that stands for a
# position too few.
mutant run-one-short fuzz_trimatch trimatch/first_list.cpp \
  'size_ - 1), 2});' 'size_ - 1), 1});'

# A list shared among threads whose parts overlap by a value: the one at
# each part's upper edge is counted twice.
mutant part-edge-twice fuzz_trimatch trimatch/parts.hpp \
  'std::uint64_t{bounds[part + 1] - low}, kept);' \
  'std::uint64_t{bounds[part + 1] - low + 1}, kept);'

# A hashed count that wraps past 16 bits without its carry.
mutant carry-dropped fuzz_trimatch trimatch/hashed.hpp \
  'table.carry(bucket, static_cast<unsigned>(__builtin_ctz(found)), column);' \
  'static_cast<void>(column);'

# A file read in parallel: a chunk's stop a byte past its last token.
mutant chunk-stop-off fuzz_listmin common/threads/chunk_feed.cpp \
  'chunk.stop = from + static_cast<std::uint64_t>(p - bytes);' \
  'chunk.stop = from + static_cast<std::uint64_t>(p - bytes) + 1;'
# A long list's chunk taken by its least when it holds a value past the list.
mutant least-one-over fuzz_listmin common/tokens/token_reader.cpp \
  'count == 0 || count > most) return 0;' 'count == 0 || count > most + 1) return 0;'
# A run's least folded from its first piece again for every piece.
mutant chunk-fold-first-piece fuzz_listmin common/threads/feed_runs.hpp \
  'folded = fold.step(values + count, converted, folded);' \
  'folded = fold.step(values, converted, folded);'

printf '%s\n' "Planted faults (at most $seconds s each):" "${summary[@]}"
exit $((failures > 0))
