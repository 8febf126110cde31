#!/bin/bash
# The Debian package: built by cpack from this build tree, its control fields,
# its files, its programs' hardening, lintian's verdict where lintian is
# installed, and every program run from the unpacked tree on an example.
# Usage: package.sh CPACK BUILD_DIR VERSION PROGRAM...
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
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

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == listmin ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) == *'<'*'@'*'>' && $(field Maintainer) != *example.* ]] ||
  fail "Maintainer: $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"
# Found by dpkg-shlibdeps, not written by hand.
[[ $(field Depends) == *'libc6 (>='* ]] || fail "Depends: $(field Depends)"

# Exactly the programs, their compressed pages and their completions, the
# copyright file, the changelog, the README (compressed over 4 KiB, as
# dh_compress does) and the examples (never compressed), and lintian's
# overrides.
readme=README.md
(($(wc -c <"$source_dir/README.md") > 4096)) && readme+=.gz
examples=$(cd "$source_dir/examples" && find . -type f | sed 's|^\./||')
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected_files=$(
  for program in "${programs[@]}"; do
    echo "./usr/bin/$program"
    echo "./usr/share/man/man1/$program.1.gz"
    echo "./usr/share/bash-completion/completions/$program"
  done
  printf '%s\n' ./usr/share/doc/listmin/changelog.gz ./usr/share/doc/listmin/copyright \
    "./usr/share/doc/listmin/$readme" ./usr/share/lintian/overrides/listmin
  sed 's|^|./usr/share/doc/listmin/examples/|' <<<"$examples"
)
expected_files=$(sort <<<"$expected_files")
[[ $files == "$expected_files" ]] || fail "files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"

doc=$root/usr/share/doc/listmin
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright: not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright: no Expat licence"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^listmin ($version) " ||
  fail "changelog: $(zcat "$doc/changelog.gz" | head -n 1), expected version $version"
if [[ $readme == *.gz ]]; then zcat "$doc/$readme"; else cat "$doc/$readme"; fi 2>/dev/null |
  cmp -s - "$source_dir/README.md" || fail "$readme is not README.md"
while IFS= read -r file; do
  cmp -s "$doc/examples/$file" "$source_dir/examples/$file" || fail "examples/$file is not as shipped"
done <<<"$examples"

# Hardened as Debian builds its packages, with nothing the programs do not
# need. Only an optimised build is hardened, unless configured not to be.
hardened=0
if grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$build/CMakeCache.txt" &&
  ! grep -q '^HARDENING:BOOL=OFF$' "$build/CMakeCache.txt"; then
  hardened=1
  for program in "${programs[@]}"; do
    elf=$root/usr/bin/$program
    # (grep reads all of each: with pipefail, a readelf cut short would fail)
    grep -Eq 'Type: +DYN' <<<"$(readelf -hW "$elf")" || fail "$program: not a position-independent executable"
    grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$program: no read-only relocations"
    grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$(readelf -dW "$elf")" || fail "$program: not bound at start-up"
    grep -q __stack_chk_fail <<<"$(readelf -W --dyn-syms "$elf")" || fail "$program: no stack protector"
    ! grep -q '\.comment' <<<"$(readelf -SW "$elf")" || fail "$program: has a .comment section"
  done
fi

# lintian's error and warning tags, and those of its notes that name a
# section the programs do not need or, in a hardened build, a hardening
# left out.
if command -v lintian >/dev/null; then
  tags=$(lintian --display-info "$deb" 2>/dev/null)
  notes='binary-has-unneeded-section'
  ((hardened)) && notes+='|hardening-'
  problems=$(grep -E "^(E|W): |^I: [^ ]+ ($notes)" <<<"$tags")
  [[ -z $problems ]] || fail "lintian:"$'\n'"$problems"
else
  echo "lintian is not installed: the package is not checked by it"
fi
for program in "${programs[@]}"; do
  examples="$source_dir/examples/$program"
  ${FILTER_EMULATOR-} "$root/usr/bin/$program" <"$examples/basic.in" >"$work/out" 2>"$work/err"
  code=$?
  ((code == 0)) || fail "$program from the package: exit status $code: $(cat "$work/err")"
  cmp -s "$work/out" "$examples/basic.out" || fail "$program from the package: report differs"
  [[ ! -s $work/err ]] || fail "$program from the package: stderr: $(cat "$work/err")"
  zcat "$root/usr/share/man/man1/$program.1.gz" 2>/dev/null | cmp -s - "$source_dir/man/$program.1" ||
    fail "$program.1.gz is not man/$program.1"
  cmp -s "$root/usr/share/bash-completion/completions/$program" "$source_dir/completions/$program" ||
    fail "the completion of $program is not completions/$program"
done
finish "package checks"
