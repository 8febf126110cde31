#!/bin/bash
# The Debian package: built by cpack from this build tree, its control fields,
# its files, and both programs run from the unpacked tree on an example.
# Usage: package.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack=$1
build=$2
version=$3
source_dir="$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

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

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == listmin ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *'<'*'@'*'>' ]] || fail "Maintainer: $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"
# Found by dpkg-shlibdeps, not written by hand.
[[ $(field Depends) == *'libc6 (>='* ]] || fail "Depends: $(field Depends)"

# Exactly the programs and their compressed pages.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected_files="./usr/bin/listmin
./usr/bin/trimatch
./usr/share/man/man1/listmin.1.gz
./usr/share/man/man1/trimatch.1.gz"
[[ $files == "$expected_files" ]] || fail "files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for program in listmin trimatch; do
  examples="$source_dir/examples/$program"
  ${FILTER_EMULATOR-} "$root/usr/bin/$program" <"$examples/basic.in" >"$work/out" 2>"$work/err"
  code=$?
  ((code == 0)) || fail "$program from the package: exit status $code: $(cat "$work/err")"
  cmp -s "$work/out" "$examples/basic.out" || fail "$program from the package: report differs"
  [[ ! -s $work/err ]] || fail "$program from the package: stderr: $(cat "$work/err")"
  zcat "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null | cmp -s - "$source_dir/man/$program.1" ||
    fail "$program.1.gz is not man/$program.1"
done
exit $status
