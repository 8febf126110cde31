#!/bin/bash
# Each program's bash completion, completions/NAME, sourced after
# bash-completion as its loader does: what it offers for each command line
# of the table below, among files of known names, and every long option
# that --help lists. Skipped (77) where bash-completion is not installed.
# Usage: completion.sh PROGRAM...
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
completions=$(cd "$(dirname "$0")/../completions" && pwd)
bash_completion=${BASH_COMPLETION:-/usr/share/bash-completion/bash_completion}
if [[ ! -f $bash_completion ]]; then
  echo "skipped: bash-completion is not installed ($bash_completion)"
  exit 77
fi

mkdir -p "$work/files/sub"
touch "$work/files/a.in" "$work/files/b.out" "$work/files/-x.in" "$work/files/sub/c.in"
everything='-x.in a.in b.out sub'
options='-- --debug --help --parallel= --version'

# Command line (PROG for the program; a trailing blank starts a new word),
# then what is offered, sorted.
cases=(
  "PROG --h|--help"
  "PROG --de|--debug"
  "PROG --ver|--version"
  "PROG --pa|--parallel="
  "PROG --parallel |"
  "PROG --parallel 4 |$everything"
  "PROG --parallel=4 |$everything"
  "PROG --parallel 4 a.in |"
  "PROG --|$options"
  "PROG -|$options"
  "PROG --x|"
  "PROG |$everything"
  "PROG a|a.in"
  "PROG sub/|sub/c.in"
  "PROG --help a|a.in"
  "PROG -- -|-x.in"
  "PROG -- |$everything"
  "PROG -- --h|"
  "PROG a.in --h|--help"
  "PROG a.in |"
  "PROG - |"
  "PROG -- a.in |"
  "PROG -- a.in -|"
  "PROG < a|a.in"
  "PROG < a.in |$everything"
  "PROG < a.in -|$options"
  "PROG a.in > b|b.out"
  "PROG 2>/dev/null a|a.in"
)

# offered PROG LINE: what completions/PROG offers for LINE, one per
# line, sorted; or "no completion for PROG" when none is registered. The
# words are split at blanks, as bash splits these lines.
offered() {
  (cd "$work/files" && bash --norc --noprofile -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }  # readline'"'"'s alone: no completion is under way here
    line=$3
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    registered=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { echo "no completion for ${COMP_WORDS[0]}"; exit; }
    [[ $registered =~ -F\ ([^ ]+) ]] || { echo "no function in: $registered"; exit; }
    COMPREPLY=()
    "${BASH_REMATCH[1]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
  ' _ "$bash_completion" "$completions/$1" "$2")
}

for program in "$@"; do
  name=$(basename "$program")
  [[ -f $completions/$name ]] || {
    fail "$name: no completions/$name"
    continue
  }
  for case in "${cases[@]}"; do
    line=${case%%|*}
    line=${line/PROG/$name}
    want=${case#*|}
    got=$(offered "$name" "$line" | tr '\n' ' ')
    [[ ${got% } == "$want" ]] || fail "$name: '$line' offers '${got% }', wanted '$want'"
  done

  # A long option added to the program is offered too.
  offered=$(offered "$name" "$name --" | sed 's/=$//')
  listed=$(${FILTER_EMULATOR-} "$program" --help | grep -Eo '^ +--[a-z-]+' | tr -d ' ')
  [[ -n $listed ]] || fail "$name --help lists no long option"
  for option in $listed; do
    grep -qx -- "$option" <<<"$offered" || fail "$name: $option, which --help lists, is not offered"
  done
done
finish "completion checks"
