#!/bin/bash
# The Debian package built by cpack from this build tree: what deb_checks.sh
# asks of any package of the project, and lintian's verdict where it is
# installed.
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

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/log" 2>&1; then
  cat "$work/log" >&2
  fail "cpack -G DEB"
  exit 1
fi
debs=("$work"/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || {
  fail "expected one .deb, found: ${debs[*]}"
  exit 1
}
deb=${debs[0]}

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
