#!/bin/bash
# The README for a fresh machine: its first screen says what the programs
# do and how to build them; the packages it lists, its apt-get line, and
# those the source package's build needs, are those CI installs; the test
# preset builds in parallel; the install steps leave nothing of root's in
# the way of a later step, and its removal of a source install removes it
# even after a later cpack; and the developers' file it links has the
# benchmark figures linked, not copied (copies drift from
# bench/results.md).
# Usage: readme.sh CMAKE BUILD_DIR
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cmake=$1
build=$2
source_dir="$(dirname "$0")/.."
readme=$source_dir/README.md

section() { sed -n "/^## $1\$/,/^## /p" "${2:-$readme}"; }

# The first screen: what the programs do, a batch and its report, the
# build's command and the usage, before the developers' material.
line_of() { grep -n -m 1 -- "$1" "$readme" | cut -d: -f1; }
build_line=$(line_of '^    cmake --workflow --preset release && ')
usage_line=$(line_of '^## Usage$')
[[ -n $build_line && $build_line -le 60 ]] || fail "README: the build's command is not on line 60 or before"
[[ -n $usage_line && $usage_line -le 80 ]] || fail "README: Usage does not start by line 80"
grep -q '(DEVELOPERS.md)' "$readme" || fail "README does not link DEVELOPERS.md"

# Each "$ command" of a ``` block prints what follows it up to the next
# one, run in the source tree with the built programs on PATH, through the
# emulator of a cross build (trailing blanks aside: trimatch ends its
# report with one).
bin=$work/bin
mkdir -p "$bin"
for program in listmin trimatch; do
  printf '#!/bin/bash\nexec %s %q "$@"\n' "${FILTER_EMULATOR-}" \
    "$(cd "$build/$program" && pwd)/$program" >"$bin/$program"
  chmod +x "$bin/$program"
done
shown=0
check_shown() {
  [[ -n $command ]] || return 0
  shown=$((shown + 1))
  actual=$(cd "$source_dir" && PATH="$bin:$PATH" bash -c "$command" 2>&1 | sed 's/ *$//')
  [[ $actual == "$expected" ]] ||
    fail "README: \$ $command"$'\n'"shows:"$'\n'"$expected"$'\n'"prints:"$'\n'"$actual"
}
command= expected= in_block=0
while IFS= read -r line; do
  if [[ $line == '```'* ]]; then
    ((in_block)) && check_shown
    in_block=$((!in_block)) command= expected=
  elif ((in_block)) && [[ $line == '$ '* ]]; then
    check_shown
    command=${line#'$ '} expected=
  elif ((in_block)) && [[ -n $command ]]; then
    expected+="${expected:+$'\n'}${line%"${line##*[! ]}"}"
  fi
done <"$readme"
((shown >= 3)) || fail "README: only $shown commands shown with their output"

# Every `name` in the list is a package.
listed=$(section Prerequisites | sed -n '/^- /,/^$/p' | grep -o '`[^`]*`' | tr -d '`')
[[ -n $listed ]] || fail "README: no packages under Prerequisites"
installed=$(grep -E '^ *packages(\+)?=\(' "$source_dir/.ci/run" | tr '()' '  ')
for package in $listed; do
  grep -qw -- "$package" <<<"$installed" || fail "README lists $package, which .ci/run does not install"
done
# The one apt-get line installs every package listed, but the sources of
# GoogleTest, the fallback for libgtest-dev.
apt_get=$(section Prerequisites | sed -n 's/^    sudo apt-get install //p')
[[ $(wc -l <<<"$apt_get") == 1 && -n $apt_get ]] || fail "README: no one apt-get install line under Prerequisites"
for package in $listed; do
  [[ $package == googletest ]] || grep -qw -- "$package" <<<"$apt_get" ||
    fail "README: the apt-get line lacks $package"
done
for package in $apt_get; do
  grep -qxF -- "$package" <<<"$listed" || fail "README: the apt-get line installs $package, not listed"
done

# What dpkg-buildpackage needs beside build-essential, but for debhelper's
# own name: debhelper-compat is a virtual package.
build_depends=$(sed -n '/^Build-Depends:/,/^[^ ]/p' "$source_dir/debian/control" | sed '$d' |
  sed 's/^Build-Depends://; s/([^)]*)//g; s/<[^>]*>//g' | tr ',' '\n' | tr -d ' ' | grep .)
[[ -n $build_depends ]] || fail "debian/control: no Build-Depends"
for package in ${build_depends/debhelper-compat/debhelper} build-essential; do
  grep -qw -- "$package" <<<"$installed" || fail "debian/control needs $package, which .ci/run does not install"
done

# The install steps in the order shown: once `sudo cmake --install` has made
# the build tree's install_manifest.txt root's, no step as you that writes
# it (cpack, cmake) comes after; the source package's build is shown.
steps=$(section Install | sed -n 's/^    //p')
grep -q '^dpkg-buildpackage -us -uc -b$' <<<"$steps" || fail "README: Install does not show dpkg-buildpackage -us -uc -b"
after_root=$(sed -n '/^sudo cmake --install /,$p' <<<"$steps" | sed 1d | grep -v '^sudo ' | grep -E 'cpack|cmake ')
[[ -z $after_root ]] || fail "README: run as you after sudo cmake --install: $after_root"

# The removal of a source install, as shown for /usr/local, after an install
# of this build tree to a prefix of our own and then a cpack, which puts its
# own list of files in the install's place: not a file of the install is
# left, nor its documents' folder.
prefix=$work/prefix
removal=$(section Install | awk '/^To remove/ { on = 1 } on && /^    / { print substr($0, 5); seen = 1 }
  on && seen && /^[^ ]/ { exit }')
[[ $(wc -l <<<"$removal") == 3 && $removal == *"--prefix /usr/local"* ]] ||
  fail "README: no removal of a source install in three lines, with its prefix:"$'\n'"$removal"
# A cross build's cpack finds no C library for the target's package (as
# the package test says): the removal is then tried without it.
cpack=$(dirname "$cmake")/cpack
[[ -n ${FILTER_EMULATOR-} ]] && cpack=true
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
  fail "cmake --install $build --prefix $prefix: $(cat "$work/log")"
elif ! (cd "$build" && "$cpack" -G DEB -B "$work/cpack") >"$work/log" 2>&1; then
  fail "cpack after the install: $(cat "$work/log")"
elif [[ $cpack != true ]] && grep -q "^$prefix/" "$build/install_manifest.txt"; then
  fail "cpack left the install's list in $build/install_manifest.txt: the test shows nothing"
else
  removal=${removal//sudo /}
  removal=${removal//\/usr\/local/$prefix}
  removal=${removal//build\/release/$build}
  removal=${removal//cmake --install/\"$cmake\" --install}
  bash -c "set -e; $removal" >"$work/log" 2>&1 || fail "README's removal: $(cat "$work/log")"
  left=$(find "$prefix" ! -type d)
  [[ -z $left && ! -e $prefix/share/doc/listmin ]] || fail "README's removal leaves:"$'\n'"$left"
fi

benchmarks=$(section Benchmarks "$source_dir/DEVELOPERS.md")
grep -q '(bench/results.md)' <<<"$benchmarks" || fail "DEVELOPERS.md: Benchmarks does not link bench/results.md"
! grep -q '^|' <<<"$benchmarks" || fail "DEVELOPERS.md: Benchmarks copies a table of figures"

# The test preset: the Ninja generator, or jobs in its build preset.
script=$work/presets.cmake
cat >"$script" <<'CMAKE'
file(READ "${presets}" json)
set(parallel "")
foreach(kind configurePresets buildPresets)
  string(JSON count LENGTH "${json}" ${kind})
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" ${kind} ${i} name)
    if(name STREQUAL "test")
      string(JSON generator ERROR_VARIABLE none GET "${json}" ${kind} ${i} generator)
      string(JSON jobs ERROR_VARIABLE none GET "${json}" ${kind} ${i} jobs)
      if(generator STREQUAL "Ninja" OR jobs GREATER 1)
        set(parallel yes)
      endif()
    endif()
  endforeach()
endforeach()
if(NOT parallel)
  message(FATAL_ERROR "the test preset builds one job at a time")
endif()
CMAKE
"$cmake" -Dpresets="$source_dir/CMakePresets.json" -P "$script" || fail "CMakePresets.json"
finish "README checks"
