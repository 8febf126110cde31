#!/bin/bash
# Each program's bash completion, completions/NAME, sourced after
# bash-completion as its loader does: what it offers for each command line
# of the table below, among files of known names, and every long option
# that --help lists. The lines are split into words as bash splits them
# (at COMP_WORDBREAKS: "--parallel=4" is three words), which a real
# interactive bash confirms where tmux is installed. Skipped (77) where
# bash-completion is not installed.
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
touch "$work/files/a.in" "$work/files/b.out" "$work/files/-x.in" "$work/files/sub/c.in" \
  "$work/files/k=v.in" "$work/files/t:1.in"
everything='-x.in a.in b.out k=v.in sub t:1.in'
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
  "PROG --parallel=|"
  "PROG --parallel=4|"
  "PROG --pa=4 |$everything"
  "PROG --parallel=2 a|a.in"
  "PROG --parallel=4 a.in |"
  "PROG --debug --parallel=4 -- |$everything"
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
  "PROG 2>/dev/null --parallel=3 a|a.in"
  # What takes the place of the text after the word's last "=" or ":", as
  # readline puts a reply there.
  "PROG k=|v.in"
  "PROG --parallel=2 k|k=v.in"
  "PROG t:|1.in"
)

# split LINE: the words bash makes of LINE for completion, one a line, the
# last one the word under the cursor (empty after a blank): blanks separate
# words, and a run of the other COMP_WORDBREAKS characters is a word of its
# own. The table has no quotes, which bash would treat otherwise.
split() {
  local line=$1 breaks=\"\'\>\<=\;\|\&\(: word= kind= c i
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == [[:blank:]] ]]; then
      [[ -n $word ]] && printf '%s\n' "$word"
      word= kind=
    elif [[ $breaks == *"$c"* ]]; then
      [[ $kind == text ]] && printf '%s\n' "$word" && word=
      word+=$c kind=break
    else
      [[ $kind == break ]] && printf '%s\n' "$word" && word=
      word+=$c kind=text
    fi
  done
  printf '%s\n' "$word"
}

# real_split LINE...: the words a real interactive bash makes of each LINE,
# as split() gives them, a blank line after each; nothing without tmux.
real_split() {
  command -v tmux >/dev/null || return 0
  local socket=completion-$$ words=$work/words line i
  cat >"$work/bashrc" <<RC
PS1='$ '
_words() { printf '%s\\n' "\${COMP_WORDS[@]:0:COMP_CWORD+1}" >"$words.part" && mv "$words.part" "$words"; }
complete -F _words prog
RC
  # A server of its own, wherever the test runs, and readline as it comes.
  TMUX='' INPUTRC=/dev/null tmux -L "$socket" -f /dev/null new-session -d -x 250 -y 20 \
    "bash --rcfile $work/bashrc --noprofile -i" || return 0
  for line in "$@"; do
    rm -f "$words"
    tmux -L "$socket" send-keys -l "$line" && tmux -L "$socket" send-keys Tab
    for ((i = 0; i < 100; i++)); do
      [[ -e $words ]] && break
      sleep 0.05
    done
    cat "$words" 2>/dev/null || echo "(bash did not complete)"
    echo
    tmux -L "$socket" send-keys C-e C-u
  done
  tmux -L "$socket" kill-server
}

# offered PROG LINE: what completions/PROG offers for LINE, one per
# line, sorted; or "no completion for PROG" when none is registered. The
# words are split as bash splits them.
offered() {
  local words
  words=$(split "$2" && echo .)  # the last word may be empty
  words=${words%.}
  (cd "$work/files" && bash --norc --noprofile -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }  # readline'"'"'s alone: no completion is under way here
    line=$3
    mapfile -t COMP_WORDS < <(printf %s "$4")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    registered=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || { echo "no completion for ${COMP_WORDS[0]}"; exit; }
    [[ $registered =~ -F\ ([^ ]+) ]] || { echo "no function in: $registered"; exit; }
    COMPREPLY=()
    "${BASH_REMATCH[1]}" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
  ' _ "$bash_completion" "$completions/$1" "$2" "$words")
}

# The splitting itself, against bash's own where it can be had.
lines=()
for case in "${cases[@]}"; do lines+=("${case%%|*}"); done
lines=("${lines[@]/PROG/prog}")
real=$(real_split "${lines[@]}")
if command -v tmux >/dev/null; then
  ours=$(for line in "${lines[@]}"; do split "$line" && echo; done)
  [[ $real == "$ours" ]] ||
    fail "bash splits the lines otherwise:"$'\n'"$(diff <(echo "$ours") <(echo "$real"))"
else
  echo "bash's own splitting not checked: no tmux"
fi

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
