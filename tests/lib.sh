# shellcheck shell=bash
# What the shell suites share, sourced after `set -u`: a scratch folder
# ($work, removed on exit), the count of failures, the check of a run, and
# each program's inputs. A suite starts a built program as
# `${FILTER_EMULATOR-} "$prog"`: the emulator of a cross build goes first.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# expect WHAT STATUS DIAGNOSTIC [REPORT-FILE]: the last run ($status,
# $work/err, $work/out): its exit status; its whole standard error, which is
# DIAGNOSTIC and a newline ("" for none: empty) and printable; and, given
# REPORT-FILE, standard output byte for byte.
expect() {
  local what=$1 want=$2 diagnostic=$3 report=${4:-}
  if [[ $status != "$want" ]]; then fail "$what: exit status $status, wanted $want"; fi
  if [[ -n $report ]] && ! cmp -s "$work/out" "$report"; then
    fail "$what: report '$(head -c 80 "$work/out" | cat -v)' differs from '$(head -c 80 "$report" | cat -v)'"
  fi
  if [[ -z $diagnostic ]]; then
    if [[ -s $work/err ]]; then fail "$what: stderr '$(head -c 200 "$work/err" | cat -v)'"; fi
  elif ! printf '%s\n' "$diagnostic" | cmp -s - "$work/err"; then
    fail "$what: stderr '$(head -c 200 "$work/err" | cat -v)', wanted '$diagnostic'"
  fi
  if LC_ALL=C grep -q '[^[:print:]]' "$work/err"; then fail "$what: raw bytes in stderr"; fi
}

# run ARG...: the program ($prog) with standard input from $work/in, its
# output, diagnostics and status in $work/out, $work/err and $status, and in
# $work/rest what it left of its input for the next reader.
run() {
  { ${FILTER_EMULATOR-} "$prog" "$@" >"$work/out" 2>"$work/err"; status=$?; cat >"$work/rest"; } <"$work/in"
}

# finish WHAT: the summary, and the suite's exit status.
finish() {
  if ((failures > 0)); then
    echo "$failures failed"
    exit 1
  fi
  echo "all $1 passed"
}

# load_program PROGRAM: $name, the program's name, and its inputs from
# programs/NAME.sh (see listmin.sh there for what each holds).
load_program() {
  name=$(basename "$1")
  local inputs
  inputs="$(dirname "${BASH_SOURCE[0]}")/programs/$name.sh"
  if [[ ! -f $inputs ]]; then
    echo "no inputs for $name: $inputs is missing"
    exit 1
  fi
  # shellcheck source=programs/listmin.sh
  source "$inputs"
}
