#!/bin/bash
# The Debian source package (debian/), built by dpkg-buildpackage from a
# clean copy of the tree as Debian's tools build it: source and binaries
# once with the tests run as dh_auto_test runs them, then the binaries again
# without them in another folder, which must give the same bytes; lintian's
# verdict on it all; and what deb_checks.sh asks of any package of the
# project, with libstdc++ shared. Skipped (77) where dpkg-buildpackage or
# debhelper is missing.
# Usage: source_package.sh VERSION PROGRAM...
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=deb_checks.sh
source "$(dirname "$0")/deb_checks.sh"
version=$1
shift
programs=("$@")
source_dir=$(cd -P "$(dirname "$0")/.." && pwd)

for tool in dpkg-buildpackage dh; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (packages dpkg-dev, debhelper)"
    exit 77
  fi
done

# copy_tree DIR: the tree as a fresh clone has it, with the changes not yet
# committed: git's files, tracked or not ignored; outside git, all but the
# build trees.
copy_tree() {
  mkdir -p "$1"
  if [[ $(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) == "$source_dir" ]]; then
    (cd "$source_dir" && git ls-files -z -co --exclude-standard |
      while IFS= read -rd '' file; do [[ -e $file || -L $file ]] && printf '%s\0' "$file"; done |
      xargs -0 cp -P --parents -t "$1")
  else
    tar -C "$source_dir" --exclude=./build --exclude=./bench/out -cf - . | tar -C "$1" -xf -
  fi
}

# build DIR OPTIONS ARGUMENT...: dpkg-buildpackage -us -uc ARGUMENT... in a
# copy of the tree at DIR, DEB_BUILD_OPTIONS set to OPTIONS, nothing of this
# environment's build settings passed on; its packages land beside DIR.
build() {
  local dir=$1 options=$2
  shift 2
  copy_tree "$dir" || {
    fail "the tree could not be copied to $dir"
    return 1
  }
  (cd "$dir" && env -u SOURCE_DATE_EPOCH -u DEB_BUILD_PROFILES -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc "$@") >"$dir.log" 2>&1 || {
    tail -n 40 "$dir.log"
    fail "dpkg-buildpackage $* (DEB_BUILD_OPTIONS=$options) in $dir: see the log above"
    return 1
  }
}

# What the build needs, the tests' tools included.
if ! unmet=$(cd "$source_dir" && dpkg-checkbuilddeps 2>&1); then
  echo "skipped: $unmet"
  exit 77
fi

arch=$(dpkg --print-architecture)
first=$work/first/listmin-$version
second=$work/second/elsewhere/listmin-$version
build "$first" parallel=2 || finish "source package checks"
build "$second" "nocheck parallel=2" -b -Pnocheck || finish "source package checks"

for deb in "listmin_${version}_$arch.deb" "listmin-dbgsym_${version}_$arch.deb"; do
  [[ -f $first/../$deb ]] || fail "dpkg-buildpackage made no $deb"
  cmp -s "$first/../$deb" "$second/../$deb" || fail "$deb: two builds gave different bytes"
done

check_lintian "$work/first/listmin_${version}_$arch.changes" 1
check_deb "$work/first/listmin_${version}_$arch.deb" "$version" shared 1 "${programs[@]}"
finish "source package checks"
