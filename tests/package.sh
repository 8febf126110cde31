#!/bin/bash
# The Debian package built by cpack from this build tree: two runs give the
# same bytes, with no SOURCE_DATE_EPOCH set, every member dated as
# debian/changelog's latest entry; what deb_checks.sh asks of any package
# of the project; and lintian's verdict where it is installed.
# Usage: package.sh CPACK BUILD_DIR VERSION PROGRAM...
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=deb_checks.sh
source "$(dirname "$0")/deb_checks.sh"
cpack=$1
build=$2
version=$3
shift 3
programs=("$@")
source_dir="$(dirname "$0")/.."

for run in 1 2; do
  if ! env -u SOURCE_DATE_EPOCH "$cpack" -G DEB --config "$build/CPackConfig.cmake" \
    -B "$work/$run" >"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "cpack -G DEB"
    exit 1
  fi
done
debs=("$work"/1/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || {
  fail "expected one .deb, found: ${debs[*]}"
  exit 1
}
deb=${debs[0]}
cmp -s "$deb" "$work/2/$(basename "$deb")" || fail "two runs of cpack gave different packages"

# The dates of the archive's members and of the files in them (two runs
# within one second would match whatever the dates).
epoch=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -STimestamp)
dates=$(
  TZ=UTC LC_ALL=C ar tv "$deb" | awk '{print $4, $5, $6, $7}'
  for part in --fsys-tarfile --ctrl-tarfile; do
    dpkg-deb "$part" "$deb" | TZ=UTC LC_ALL=C tar -tv --full-time | awk '{print $4, $5}'
  done
)
expected_dates=$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%b %-d %H:%M %Y%n%Y-%m-%d %H:%M:%S')
[[ -n $epoch && $(sort -u <<<"$dates") == "$(sort <<<"$expected_dates")" ]] ||
  fail "dated:"$'\n'"$(sort -u <<<"$dates")"$'\n'"not as debian/changelog: $expected_dates"

# Only an optimised build is hardened, unless configured not to be; the C++
# runtime is linked in unless configured not to be.
hardened=0
if grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt" &&
  ! grep -q '^HARDENING:BOOL=OFF$' "$build/CMakeCache.txt"; then
  hardened=1
fi
runtime=static
grep -q '^STATIC_CXX_RUNTIME:BOOL=OFF$' "$build/CMakeCache.txt" && runtime=shared
check_deb "$deb" "$version" "$runtime" "$hardened" "${programs[@]}"
check_lintian "$deb" "$hardened"
finish "package checks"
