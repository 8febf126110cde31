# shellcheck shell=bash
# What a .deb of the project must hold, whichever way it was built (cpack
# from a build tree, or dpkg-buildpackage from the source package), so that
# the two stay alike: sourced after lib.sh, with $source_dir the source tree.

# check_deb DEB VERSION RUNTIME HARDENED PROGRAM...: DEB's control fields,
# exactly the files the project installs, each one as it is in the source
# tree, its programs run on the examples; with libstdc++ linked in
# (RUNTIME static) or as a shared library (shared); hardened as Debian
# builds its packages (HARDENED 1).
check_deb() {
  local deb=$1 version=$2 runtime=$3 hardened=$4
  shift 4
  local programs=("$@") what
  what=$(basename "$deb")

  local control=$source_dir/debian/control
  field() { dpkg-deb -f "$deb" "$1"; }
  declared() { sed -n "s/^$1: //p" "$control"; }
  [[ $(field Package) == listmin ]] || fail "$what: Package: $(field Package)"
  [[ $(field Version) == "$version" ]] || fail "$what: Version: $(field Version), expected $version"
  local name
  for name in Section Priority; do
    [[ $(field $name) == "$(declared $name)" ]] ||
      fail "$what: $name: $(field $name), debian/control has $(declared $name)"
  done
  [[ $(field Maintainer) == *'<'*'@'*'>' && $(field Maintainer) != *example.* ]] ||
    fail "$what: Maintainer: $(field Maintainer)"
  # The synopsis and the extended text, as debian/control words them.
  local description
  description=$(awk '/^Description: / {sub(/^Description: /, ""); on = 1; print; next}
                     on && /^ / {print; next} {on = 0}' "$control")
  [[ -n $description && $(field Description) == "$description" ]] ||
    fail "$what: Description:"$'\n'"$(field Description)"$'\n'"debian/control has:"$'\n'"$description"
  # Found by dpkg-shlibdeps, not written by hand.
  [[ $(field Depends) == *'libc6 (>='* ]] || fail "$what: Depends: $(field Depends)"

  # Exactly the programs, their pages and completions, the documents (gzip'd
  # over 4 KiB, as dh_compress does, but not the examples), the copyright
  # file and lintian's overrides.
  local doc=./usr/share/doc/listmin readme=README.md examples program file expected files
  (($(wc -c <"$source_dir/README.md") > 4096)) && readme+=.gz
  examples=$(cd "$source_dir/examples" && find . -type f | sed 's|^\./||')
  expected=$(
    for program in "${programs[@]}"; do
      echo "./usr/bin/$program"
      echo "./usr/share/man/man1/$program.1.gz"
      echo "./usr/share/bash-completion/completions/$program"
    done
    echo "$doc/changelog.gz" "$doc/copyright" "$doc/$readme" ./usr/share/lintian/overrides/listmin
    sed "s|^|$doc/examples/|" <<<"$examples"
  )
  expected=$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort)
  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort)
  [[ $files == "$expected" ]] ||
    fail "$what: files:"$'\n'"$(diff <(echo "$expected") <(echo "$files") | grep '^[<>]')"$'\n'"(<: missing, >: unexpected)"

  local root=$work/root-$what
  dpkg-deb -x "$deb" "$root" || fail "$what: dpkg-deb -x"
  # as_shipped INSTALLED SOURCE: the file as the package holds it
  # (decompressed where it is .gz) is SOURCE byte for byte.
  as_shipped() {
    local installed=$root/${1#./} shipped
    if [[ $installed == *.gz ]]; then
      shipped=$(zcat "$installed" 2>/dev/null | cksum)
    else
      shipped=$(cksum 2>/dev/null <"$installed")
    fi
    [[ $shipped == "$(cksum <"$2")" ]] || fail "$what: $1 is not ${2#"$source_dir/"}"
  }
  for program in "${programs[@]}"; do
    as_shipped "./usr/share/man/man1/$program.1.gz" "$source_dir/man/$program.1"
    as_shipped "./usr/share/bash-completion/completions/$program" "$source_dir/completions/$program"
  done
  as_shipped "$doc/changelog.gz" "$source_dir/debian/changelog"
  as_shipped "$doc/copyright" "$source_dir/debian/copyright"
  as_shipped ./usr/share/lintian/overrides/listmin "$source_dir/debian/listmin.lintian-overrides"
  as_shipped "$doc/$readme" "$source_dir/README.md"
  while IFS= read -r file; do
    as_shipped "$doc/examples/$file" "$source_dir/examples/$file"
  done <<<"$examples"

  for program in "${programs[@]}"; do
    local elf=$root/usr/bin/$program examples=$source_dir/examples/$program
    ${FILTER_EMULATOR-} "$elf" <"$examples/basic.in" >"$work/out" 2>"$work/err"
    local code=$?
    ((code == 0)) || fail "$what: $program: exit status $code: $(cat "$work/err")"
    cmp -s "$work/out" "$examples/basic.out" || fail "$what: $program: report differs"
    [[ ! -s $work/err ]] || fail "$what: $program: stderr: $(cat "$work/err")"

    # (grep reads all of each: with pipefail, a readelf cut short would fail)
    local needed
    needed=$(readelf -dW "$elf" | grep NEEDED)
    if [[ $runtime == shared ]]; then
      grep -q 'libstdc++\.so' <<<"$needed" || fail "$what: $program: libstdc++ linked in, not shared"
    else
      ! grep -q 'libstdc++\.so' <<<"$needed" || fail "$what: $program: libstdc++ shared, not linked in"
    fi
    if ((hardened)); then
      grep -Eq 'Type: +DYN' <<<"$(readelf -hW "$elf")" || fail "$what: $program: not a position-independent executable"
      grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$what: $program: no read-only relocations"
      grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$(readelf -dW "$elf")" || fail "$what: $program: not bound at start-up"
      grep -q __stack_chk_fail <<<"$(readelf -W --dyn-syms "$elf")" || fail "$what: $program: no stack protector"
    fi
    ! grep -q '\.comment' <<<"$(readelf -SW "$elf")" || fail "$what: $program: has a .comment section"
  done
  if [[ $runtime == shared ]]; then
    [[ $(field Depends) == *libstdc++6* ]] || fail "$what: Depends: $(field Depends), without libstdc++6"
  fi

  # The copyright file is LICENSE in Debian's machine-readable format: its
  # copyright line, and the licence (Expat, Debian's name for MIT's) after it.
  local holders copyright
  holders=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
  copyright=$(
    printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
      'Upstream-Name: listmin' '' 'Files: *' "Copyright: $holders" 'License: Expat'
    sed '1,/^Copyright (c) /d' "$source_dir/LICENSE" | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
  )
  [[ -n $holders && $(cat "$root/$doc/copyright") == "$copyright" ]] ||
    fail "$what: copyright is not LICENSE's:"$'\n'"$(diff <(echo "$copyright") "$root/$doc/copyright")"
}

# check_lintian FILE HARDENED: lintian's errors and warnings about FILE (a
# .deb or a .changes), and those of its notes that name a section the
# programs do not need or, when HARDENED, a hardening left out.
check_lintian() {
  if ! command -v lintian >/dev/null; then
    echo "lintian is not installed: $(basename "$1") is not checked by it"
    return
  fi
  local tags notes='binary-has-unneeded-section' problems
  tags=$(lintian --display-info "$1" 2>/dev/null)
  (($2)) && notes+='|hardening-'
  problems=$(grep -E "^(E|W): |^I: [^ ]+ ($notes)" <<<"$tags")
  [[ -z $problems ]] || fail "lintian $(basename "$1"):"$'\n'"$problems"
}
