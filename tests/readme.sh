#!/bin/bash
# The README for a fresh machine: the packages it lists, and those the
# source package's build needs, are those CI installs; the test preset
# builds in parallel; the install steps leave nothing of root's in the way
# of a later step, and its removal of a source install removes it; and the
# benchmark figures are linked, not copied (copies drift from
# bench/results.md).
# Usage: readme.sh CMAKE BUILD_DIR
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
cmake=$1
build=$2
source_dir="$(dirname "$0")/.."
readme=$source_dir/README.md

section() { sed -n "/^## $1\$/,/^## /p" "$readme"; }

# Every `name` in the list is a package.
listed=$(section Prerequisites | sed -n '/^- /,/^$/p' | grep -o '`[^`]*`' | tr -d '`')
[[ -n $listed ]] || fail "README: no packages under Prerequisites"
installed=$(grep -E '^ *packages(\+)?=\(' "$source_dir/.ci/run" | tr '()' '  ')
for package in $listed; do
  grep -qw -- "$package" <<<"$installed" || fail "README lists $package, which .ci/run does not install"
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
# of this build tree to a prefix of our own: not a file of it is left, nor
# its documents' folder.
prefix=$work/prefix
removal=$(section Install | sed -n 's/^    //p' | grep -E 'install_manifest\.txt|rm -r .*/share/doc/')
[[ $(wc -l <<<"$removal") == 2 ]] || fail "README: no removal of a source install in two lines:"$'\n'"$removal"
if "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
  removal=${removal//sudo /}
  removal=${removal//\/usr\/local/$prefix}
  removal=${removal//build\/release/$build}
  bash -c "set -e; $removal" >"$work/log" 2>&1 || fail "README's removal: $(cat "$work/log")"
  left=$(find "$prefix" ! -type d)
  [[ -z $left && ! -e $prefix/share/doc/listmin ]] || fail "README's removal leaves:"$'\n'"$left"
else
  fail "cmake --install $build --prefix $prefix: $(cat "$work/log")"
fi

benchmarks=$(section Benchmarks)
grep -q '(bench/results.md)' <<<"$benchmarks" || fail "README: Benchmarks does not link bench/results.md"
! grep -q '^|' <<<"$benchmarks" || fail "README: Benchmarks copies a table of figures"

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
