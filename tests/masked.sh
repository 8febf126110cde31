#!/bin/bash
# Runs a suite with every feature the probe knows masked through the
# probe's own variable, the mask the kernels program builds from cpu::names,
# once it has seen that every table then chooses its portable entry.
# Usage: masked.sh KERNELS-PROGRAM COMMAND...
set -u
prog=$1
shift
listing=$(${FILTER_EMULATOR-} "$prog") || { echo "FAIL: the kernels program failed"; exit 1; }
mask=$(awk '$1 == "masked" { print $2 }' <<<"$listing")
[[ $mask == *=* ]] || { echo "FAIL: no mask listed"; exit 1; }
export "${mask?}"
forced=$(${FILTER_EMULATOR-} "$prog") || { echo "FAIL: the kernels program failed"; exit 1; }
others=$(awk '$1 == "chosen" && $3 != "portable"' <<<"$forced")
[[ -z $others ]] || { echo "FAIL: with $mask: $others"; exit 1; }
exec "$@"
