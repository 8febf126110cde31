#!/bin/bash
# Every shipped example against the built program: NAME.in gives exactly
# NAME.out with status 0 and a silent standard error, or, for a malformed
# batch, exactly NAME.err with status 1 and nothing on standard output.
# Usage: examples.sh PROGRAM (runs examples/NAME-OF-PROGRAM/*.in)
set -uo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
program=$1
dir="$(dirname "$0")/../examples/$(basename "$program")"

count=0
for input in "$dir"/*.in; do
  [[ -e $input ]] || break
  count=$((count + 1))
  base=${input%.in}
  ${FILTER_EMULATOR-} "$program" <"$input" >"$work/out" 2>"$work/err"
  code=$?
  if [[ -e $base.err ]]; then
    want_code=1 want_out=/dev/null want_err=$base.err
  elif [[ -e $base.out ]]; then
    want_code=0 want_out=$base.out want_err=/dev/null
  else
    fail "$input: neither $(basename "$base").out nor .err"
    continue
  fi
  problems=()
  ((code == want_code)) || problems+=("exit status $code, expected $want_code")
  cmp -s "$work/out" "$want_out" || problems+=("standard output differs from $want_out")
  cmp -s "$work/err" "$want_err" || problems+=("standard error differs from $want_err")
  if ((${#problems[@]} > 0)); then
    fail "$input:"
    printf '  %s\n' "${problems[@]}"
    echo "  stdout: $(head -c 300 "$work/out" | cat -v)"
    echo "  stderr: $(head -c 300 "$work/err" | cat -v)"
  fi
done
((count > 0)) || fail "no example in $dir"
finish "$count examples"
