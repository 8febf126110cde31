#!/bin/bash
# The manual pages: groff finds nothing to warn about, the title line names the
# project's version, OPTIONS describes exactly the options that --help lists,
# and every command in EXAMPLES prints what the page shows.
# Usage: manpages.sh VERSION PROGRAM... (each page is man/NAME.1 of a program)
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
man_dir="$(dirname "$0")/../man"
version=$1
shift

# The pages' commands find the programs on PATH, through the emulator if any.
path=$work:
for program in "$@"; do
  printf '#!/bin/bash\nexec %s "%s" "$@"\n' "${FILTER_EMULATOR-}" "$program" >"$work/$(basename "$program")"
  chmod +x "$work/$(basename "$program")"
done

for program in "$@"; do
  name=$(basename "$program")
  page="$man_dir/$name.1"

  warnings=$(groff -man -ww -z "$page" 2>&1)
  [[ -z $warnings ]] || fail "$page: groff warns: $warnings"

  grep -q "^\.TH ${name^^} 1 [^ ]* \"listmin $version\"" "$page" ||
    fail "$page: .TH does not name version $version"

  rendered=$(groff -man -Tascii -P-cbou -rLL=300n "$page" 2>/dev/null)
  for section in SYNOPSIS OPTIONS 'EXIT STATUS' ENVIRONMENT AUTHOR 'REPORTING BUGS' COPYRIGHT \
    'SEE ALSO'; do
    grep -qx "$section" <<<"$rendered" || fail "$page: no $section"
  done
  # The long options, each at the start of a line of its own, in --help and
  # in the page's OPTIONS ("--" itself, which ends them, only in the page).
  listed=$(${FILTER_EMULATOR-} "$program" --help | grep -Eo '^ +--[a-z-]+' | tr -d ' ' | sort)
  described=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$rendered" | grep -Eo '^ +--[a-z-]+' | tr -d ' ' |
    sort)
  [[ -n $listed && $listed == "$described" ]] ||
    fail "$page: OPTIONS describes:"$'\n'"$described"$'\n'"--help lists:"$'\n'"$listed"
  # --debug's threads line as the program writes it for a pipe, its form,
  # and the line for fewer threads, in the page's words.
  options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$rendered" | tr -s ' \n' '  ')
  pipe_line=$(echo 0 | ${FILTER_EMULATOR-} "$program" --debug 2>&1 >/dev/null | tail -n 1)
  for said in "$pipe_line" "$name: threads: n (reason)" "$name: threads: fewer, for lack of room"; do
    [[ $options == *"$said"* ]] || fail "$page: --debug does not show '$said'"
  done
  grep -q "^ *$name \[--debug\] \[--parallel=n\] \[file\]$" <<<"$rendered" ||
    fail "$page: SYNOPSIS does not show [--debug] [--parallel=n] [file]"
  # --version as GNU programs of a package give it: "NAME (listmin)
  # VERSION", then the copyright up to a blank line, which COPYRIGHT says
  # word for word whatever the filling, then the "Written by" line, which is
  # AUTHOR.
  words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }
  version_text=$(${FILTER_EMULATOR-} "$program" --version)
  [[ $(head -n 1 <<<"$version_text") == "$name (listmin) $version" ]] ||
    fail "$name --version begins: $(head -n 1 <<<"$version_text")"
  copyright=$(sed -n '/^COPYRIGHT/,/^[A-Z]/p' <<<"$rendered" | sed '1d;$d' | words)
  said=$(sed -n '2,/^$/p' <<<"$version_text" | words)
  [[ $copyright == "$said" ]] ||
    fail "$page: COPYRIGHT says:"$'\n'"$copyright"$'\n'"--version says:"$'\n'"$said"
  author=$(sed -n '/^AUTHOR/,/^[A-Z]/p' <<<"$rendered" | sed '1d;$d' | words)
  said=$(sed -n '/^$/,$p' <<<"$version_text" | words)
  [[ $author == Written\ by* && $author == "$said" ]] ||
    fail "$page: AUTHOR says:"$'\n'"$author"$'\n'"--version ends:"$'\n'"$said"

  # The rendered EXAMPLES: a "$ command" line, then its output up to a blank
  # line. Trailing blanks are not compared (trimatch ends its report with one).
  examples=$(groff -man -Tascii -P-cbou -rLL=300n "$page" 2>/dev/null |
    sed -n '/^EXAMPLES/,/^SEE ALSO/p')
  command=
  expected=
  count=0
  check() {
    [[ -n $command ]] || return 0
    count=$((count + 1))
    actual=$(PATH="$path$PATH" bash -c "$command" 2>&1 | sed 's/ *$//')
    [[ $actual == "$expected" ]] ||
      fail "$page: \$ $command"$'\n'"expected:"$'\n'"$expected"$'\n'"actual:"$'\n'"$actual"
    command=
    expected=
  }
  while IFS= read -r line; do
    line="${line#"${line%%[! ]*}"}"  # the indent
    if [[ $line == '$ '* ]]; then
      check
      command=${line#'$ '}
    elif [[ -z $line ]]; then
      check
    elif [[ -n $command ]]; then
      expected+="${expected:+$'\n'}${line%"${line##*[! ]}"}"
    fi
  done <<<"$examples"
  check
  ((count > 0)) || fail "$page: no example found"
done
finish "manual page checks"
