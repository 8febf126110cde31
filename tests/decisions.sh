#!/bin/bash
# The decisions record names only what the tree holds: every code name it
# gives in backticks and every path it gives of the tree's, so that a
# rename or a drop leaves no entry pointing at nothing.
#
# A code name is a backticked span that is one identifier, maybe qualified
# (A::b) and maybe called (f()), with a `_`, a `::`, a `()` or a capital
# before a small letter: `format_decimal`, `TokenReader::next_least`,
# `misplaced()`, `Matches`. Lowercase words (`walk`, `pshufb`), capitals
# alone (`HARDENING`) and commands are taken as prose. A name occurs when
# a source has it as a whole word; f() when a source has "f(" so; A::b
# when one source has both A and b so (a member defined in its class never
# reads A::b). The sources: common/ listmin/ trimatch/ tests/ fuzz/ bench/
# cmake/ .ci/ and CMakeLists.txt, the record itself left out, and C++ files
# read without their // comments. Names of the system, not the tree's, are
# listed in `outside` below.
# A path is a word that starts with one of those folders; it names a file
# or a folder, or a pattern (common/chunk_feed.*) that matches one.
# Usage: decisions.sh SOURCE_DIR [RECORD]
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
source_dir=$1
record=${2:-$source_dir/bench/DECISIONS.md}
[[ -f $record ]] || {
  echo "no record at $record"
  exit 1
}

# The kernel's functions in profiles and the system's flags, as measured.
outside=" clear_page_erms _copy_to_iter try_to_wake_up VIRTIO_BALLOON_F_REPORTING
  MADV_POPULATE_READ MADV_POPULATE_WRITE POSIX_FADV_WILLNEED MALLOC_ARENA_MAX "

# The sources (not the fuzzers' corpus nor the benchmark's batches) copied
# to $work/src, C++ files without their // comments: a name that only a
# comment still gives is gone from the code.
sources=()
while IFS= read -r -d '' file; do
  [[ $file == bench/DECISIONS.md || $source_dir/$file -ef $record ]] && continue
  sources+=("$file")
  mkdir -p "$work/src/$(dirname "$file")"
  case $file in
    *.cpp | *.hpp | *.h) sed 's://.*$::' "$source_dir/$file" >"$work/src/$file" ;;
    *) cp "$source_dir/$file" "$work/src/$file" ;;
  esac
done < <(cd "$source_dir" && find common listmin trimatch tests fuzz bench cmake .ci CMakeLists.txt \
  \( -path fuzz/corpus -o -path bench/out \) -prune -o -type f -print0)
((${#sources[@]} > 100)) || fail "only ${#sources[@]} sources found under $source_dir"

word='[A-Za-z_][A-Za-z0-9_]*'
# with WORD AFTER FILE...: those of the FILEs (copied) that have WORD as a
# whole word followed by AFTER (a pattern).
with() {
  local w=$1 after=$2
  shift 2
  (cd "$work/src" && grep -lE -- "(^|[^A-Za-z0-9_])$w$after" "$@")
}
end='([^A-Za-z0-9_]|$)'

names=0
# shellcheck disable=SC2016 # the backticks are the record's, not a command
while IFS= read -r span; do
  span=${span#\`} span=${span%\`}
  [[ $span =~ ^$word(::$word)*(\(\))?$ ]] || continue
  [[ $span == *_* || $span == *::* || $span == *'()' || $span =~ [A-Z][a-z] ]] || continue
  [[ $outside == *" $span "* ]] && continue
  names=$((names + 1))
  name=${span%'()'}
  after=$end
  [[ $span == *'()' ]] && after='\('
  mapfile -t found < <(with "${name##*::}" "$after" "${sources[@]}")
  # Each qualifier, innermost first, in one of the files found so far.
  scope=$name
  while ((${#found[@]} > 0)) && [[ $scope == *::* ]]; do
    scope=${scope%::*}
    mapfile -t found < <(with "${scope##*::}" "$end" "${found[@]}")
  done
  ((${#found[@]} > 0)) || fail "\`$span\` is in $(basename "$record") but not in the sources"
done < <(grep -o '`[^`]*`' "$record" | sort -u)
((names > 20)) || fail "only $names code names found in $record"

paths=0
while IFS= read -r path; do
  path=${path%[.,;:)]}
  path=${path%[.,;:)]}
  paths=$((paths + 1))
  compgen -G "$source_dir/$path" >/dev/null || fail "$path is in $(basename "$record") but not in the tree"
done < <(grep -oE '(^|[ (`])(common|listmin|trimatch|tests|fuzz|bench|cmake|\.ci)/[A-Za-z0-9_./*-]*' "$record" |
  sed 's/^[ (`]//' | sort -u)

echo "$names code names and $paths paths checked"
finish "decisions record checks"
