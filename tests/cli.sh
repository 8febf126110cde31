#!/bin/bash
# The program's command line as a user meets it: --help and --version, a FILE
# operand read as standard input is, the errors of a bad command line or an
# unreadable file, and a seekable input left right after the batch.
# Usage: cli.sh PROGRAM VERSION
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the tests change folders
version=$2
load_program "$prog"

# The input left whole: the program did not read it.
unread() { cmp -s "$work/in" "$work/rest" || fail "$1: standard input was read"; }

report=$work/report
printf '%s' "$batch_report" >"$report"
nothing=$work/nothing
: >"$nothing"
printf '%s\n' "$batch" >"$work/batch"
printf '%s\nafter the batch\n' "$batch" >"$work/in"

# --help and --version, or their abbreviations, anywhere: exit 0, standard
# input untouched.
for args in --help --he "x y --help" "--help --frobnicate"; do
  # shellcheck disable=SC2086
  run $args
  [[ $status == 0 ]] || fail "$args: exit status $status"
  [[ $(head -n 1 "$work/out") == "Usage: $name [OPTION]... [FILE]" ]] || fail "$args: $(head -n 1 "$work/out")"
  grep -q "^Exit status: 0 " "$work/out" || fail "$args: no exit statuses"
  grep -qx "Full documentation: man $name" "$work/out" || fail "$args: manual not named"
  [[ ! -s $work/err ]] || fail "$args: stderr $(cat "$work/err")"
  unread "$args"
done
# --version as the GNU coding standards give it for a program of a package;
# the copyright line is LICENSE's, whose holder wrote it.
holder=$(sed -n 's/^Copyright (c) //p' "$(dirname "$0")/../LICENSE")
authors=${holder#* }
cat >"$work/version" <<VERSION
$name (listmin) $version
Copyright (C) $holder.
License MIT: <https://opensource.org/licenses/MIT>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.

Written by ${authors/#The /the }.
VERSION
for args in --version --v "--version --help" "--debug --version"; do
  # shellcheck disable=SC2086
  run $args
  expect "$args" 0 "" "$work/version"
  unread "$args"
done
# --help says what a batch is: its example is a batch, and gives the report
# it says.
run --help
example=$(tr '\n' ' ' <"$work/out" | grep -o "For example, '[^']*'" | sed "s/^For example, '//; s/'$//")
[[ -n $example ]] || fail "--help: no example batch"
printf '%s\n' "$example" | ${FILTER_EMULATOR-} "$prog" >"$work/example_out" 2>&1 ||
  fail "--help's example batch fails: $(cat "$work/example_out")"

# --debug: a line for each kernel chosen, "PROG: COMPONENT: KERNEL", on
# standard error before the batch is read; the report and the status as
# without it, for a good batch and a bad one.
for input in "$batch" "$batch x" "x"; do
  printf '%s\n' "$input" >"$work/in"
  run
  cp "$work/out" "$work/plain_out"
  plain_status=$status
  plain_err=$(cat "$work/err")
  run --debug
  cmp -s "$work/out" "$work/plain_out" || fail "--debug on '$input': another report"
  [[ $status == "$plain_status" ]] || fail "--debug on '$input': exit status $status, not $plain_status"
  grep -Evx "$name: [a-z]+: [a-z0-9]+|$name: threads: 1 \(a file of [0-9]+ bytes\)" "$work/err" |
    grep -vxF -- "$plain_err" | grep -q . &&
    fail "--debug on '$input': stderr '$(cat "$work/err")'"
  grep -Eqx "$name: tokens: [a-z0-9]+" "$work/err" || fail "--debug on '$input': no tokens kernel named"
  [[ -z $plain_err || $(tail -n 1 "$work/err") == "$plain_err" ]] ||
    fail "--debug on '$input': the diagnostic is not last"
done
# Its last line: the threads the input is read on, and why. A small file,
# a pipe and --parallel=1 take one; a file of 1 GB (a hole: no disk taken)
# takes --parallel's N or the processors the process may use, at most 12,
# and at most one for every 4 MiB.
processors=$(nproc)
default_threads=$processors default_why="$processors processors"
((processors == 1)) && default_why="one processor"
((processors > 12)) && default_threads=12 default_why="12 of $processors processors"
while IFS='|' read -r input args want; do
  printf '%s\n' "$batch" >"$work/in"
  want=${want/SMALL/a file of $(stat -c %s "$work/in") bytes}
  [[ $input == large ]] && truncate -s 1G "$work/in"
  want=${want/DEFAULT_WHY/$default_why}
  want=${want/DEFAULT/$default_threads}
  # Not run(): the rest of the hole is never copied.
  if [[ $input == pipe ]]; then
    # shellcheck disable=SC2086
    ${FILTER_EMULATOR-} "$prog" $args < <(cat "$work/in") >/dev/null 2>"$work/err"
  else
    # shellcheck disable=SC2086
    ${FILTER_EMULATOR-} "$prog" $args <"$work/in" >/dev/null 2>"$work/err"
  fi
  [[ $(tail -n 1 "$work/err") == "$name: threads: $want" ]] ||
    fail "$input, $args: '$(tail -n 1 "$work/err")', wanted 'threads: $want'"
done <<'CASES'
small|--debug|1 (SMALL)
pipe|--debug|1 (standard input is a pipe)
large|--debug --parallel=1|1 (--parallel=1)
large|--debug|DEFAULT (a file of 1 GB; DEFAULT_WHY)
large|--debug --parallel=3|3 (a file of 1 GB; --parallel=3)
large|--parallel 1 --debug|1 (--parallel=1)
large|--debug --parallel=99|64 (a file of 1 GB; --parallel=64)
large|--debug --parallel=+3|3 (a file of 1 GB; --parallel=3)
large|--debug --parallel=000000000000000000001|1 (--parallel=1)
large|--debug --parallel=99999999999999999999|64 (a file of 1 GB; --parallel=64)
large|--debug --parallel=999999999999999999999|64 (a file of 1 GB; --parallel=64)
CASES
rm -f "$work/in"
printf '%s\nafter the batch\n' "$batch" >"$work/in"
${FILTER_EMULATOR-} "$prog" --help >/dev/full 2>"$work/err"
status=$?
[[ $status == 1 && $(cat "$work/err") == "$name: write error: No space left on device" ]] ||
  fail "--help to /dev/full: status $status, stderr '$(cat "$work/err")'"

# A bad command line: one line naming what is wrong, one line of advice,
# nothing on standard output, standard input untouched, exit 1.
try="Try '$name --help' for more information."
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run $args
  expect "$args" 1 "$name: $message"$'\n'"$try" "$nothing"
  unread "$args"
done <<'CASES'
--frobnicate|unrecognized option '--frobnicate'
--help=1|option '--help' doesn't allow an argument
--parallel|option '--parallel' requires an argument
--parallel=0|invalid --parallel argument '0'
--parallel=x|invalid --parallel argument 'x'
--par=-2|invalid --parallel argument '-2'
--parallel=4x|invalid --parallel argument '4x'
--parallel=|invalid --parallel argument ''
--debug --parallel=1 --parallel=0|invalid --parallel argument '0'
-x|invalid option -- 'x'
a b|extra operand 'b'
- -|extra operand '-'
a -- --help|extra operand '--help'
CASES
POSIXLY_CORRECT=1 run a --help
expect "POSIXLY_CORRECT=1 a --help" 1 "$name: extra operand '--help'"$'\n'"$try" "$nothing"
run a $'\e]0;owned\a'
expect "an operand of terminal escapes" 1 "$name: extra operand \"\\x1b]0;owned\\x07\""$'\n'"$try" "$nothing"

# FILE, or -, read exactly as standard input is.
cp "$work/batch" "$work/file"
for args in "$work/file" - "-- $work/file" "--parallel=2 $work/file" "$work/file --parallel 3"; do
  # shellcheck disable=SC2086
  run $args
  expect "FILE $args" 0 "" "$report"
done
ln -s file "$work/--help"
(cd "$work" && { ${FILTER_EMULATOR-} "$prog" -- --help >"$work/out" 2>"$work/err" </dev/null; status=$?; })
cmp -s "$work/out" "$report" || fail "-- --help: '$(cat "$work/out")' $(cat "$work/err")"

# A file that cannot be read: named with the system's reason, quoted as
# coreutils quotes file names; then nothing is written.
printf '1\n' >"$work/short"
printf '1 1\n5x\n' >"$work/bad"
chmod 0 "$work/bad" 2>/dev/null
[[ -r $work/bad ]] && readable=1 || readable=0  # root reads anything
chmod 644 "$work/bad"
while IFS='|' read -r file message; do
  run "$work/$file"
  expect "FILE $file" 1 "$name: $work/$file: $message" "$nothing"
done <<'CASES'
missing|No such file or directory
.|Is a directory
CASES
run "$work/missing/x"
expect "a path through a missing folder" 1 "$name: $work/missing/x: No such file or directory" "$nothing"
(cd "$work" && run "a b")
expect "a name with a blank" 1 "$name: 'a b': No such file or directory" "$nothing"
(cd "$work" && run $'a\nb')
expect "a name with a newline" 1 "$name: 'a'\$'\\n''b': No such file or directory" "$nothing"
(cd "$work" && run "it's")
expect "a name with a single quote" 1 "$name: \"it's\": No such file or directory" "$nothing"
run ""
expect "an empty name" 1 "$name: invalid zero-length file name" "$nothing"
unread "an empty name"
if ((readable == 0)); then
  cp "$work/batch" "$work/locked" && chmod 0 "$work/locked"
  run "$work/locked"
  expect "an unreadable file" 1 "$name: $work/locked: Permission denied" "$nothing"
fi
# A malformed batch from FILE names the file; from standard input it does not.
printf '1\n\n1 x\n' >"$work/bad"
run "$work/bad"
[[ $status == 1 && ! -s $work/out ]] || fail "malformed FILE: status $status, stdout $(cat "$work/out")"
grep -Eqx "$name: $work/bad: line 3: expected .*, found \"x\"" "$work/err" ||
  fail "malformed FILE: stderr '$(cat "$work/err")'"
${FILTER_EMULATOR-} "$prog" <"$work/bad" 2>"$work/err" >/dev/null
grep -Eqx "$name: line 3: expected .*, found \"x\"" "$work/err" ||
  fail "malformed stdin: stderr '$(cat "$work/err")'"
bad_name=$'bad\e[31m'
cp "$work/bad" "$work/$bad_name"
(cd "$work" && ${FILTER_EMULATOR-} "$prog" "$bad_name" 2>"$work/err" >/dev/null)
grep -Fq "$name: 'bad'\$'\\033''[31m': line 3: " "$work/err" ||
  fail "a file named with escapes: stderr '$(cat -v "$work/err")'"

# A seekable input is left right after the byte that ended the batch's last
# token, for whoever reads it next: on standard input, as -, and as FILE.
seek_case() {  # WHAT AFTER-THE-BATCH
  local what=$1
  printf '%s%s' "$batch" "$2" >"$work/in"
  for args in "" -; do
    # shellcheck disable=SC2086
    run $args
    expect "$what ${args:-stdin}" 0 "" "$report"
    printf '%s' "${2:1}" >"$work/want"
    cmp -s "$work/rest" "$work/want" ||
      fail "$what ${args:-stdin}: left $(wc -c <"$work/rest") bytes, wanted $(wc -c <"$work/want")"
  done
  run "$work/in"
  expect "$what FILE" 0 "" "$report"
}
seek_case "a line after the batch" $'\nEXTRA LINE\n'
seek_case "several separators after the last token" $' \t\n\n  7 8\n'
seek_case "the last token ended by the end of input" ''
seek_case "nothing after the separator" $'\n'
big_rest=$(seq 1 100000)
seek_case "more after the batch than one read" $'\n'"$big_rest"

# A pipe cannot give bytes back: only the report is promised.
printf '%s\nmore\n' "$batch" | ${FILTER_EMULATOR-} "$prog" >"$work/out" 2>"$work/err"
status=$?
expect "a pipe" 0 "" "$report"

finish "command line checks"
