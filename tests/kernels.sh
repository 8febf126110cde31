#!/bin/bash
# The choice of kernels as the programs make it, for every table: with
# glibc's tunables masking every feature (the mask the kernels program
# builds from the probe's list of features), each table chooses its
# portable entry; and, where the processor is the one /proc/cpuinfo
# describes (no emulator), each table chooses its first entry whose
# features the processor has, as /proc/cpuinfo and the tunables say, not as
# the probe itself does, with each feature masked and each two.
# Each program's --debug names the same choices as the tables do.
# Usage: kernels.sh KERNELS-PROGRAM PROGRAM...
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
shift
programs=("$@")

# listing [ENV...]: the program's report, with the environment given.
listing() { env "$@" ${FILTER_EMULATOR-} "$prog"; }

plain=$(listing) || fail "the program failed"
echo "$plain"
components=$(awk '$1 == "chosen" { print $2 }' <<<"$plain")
[[ -n $components ]] || fail "no kernel table listed"
every=$(awk '$1 == "masked" { print $2 }' <<<"$plain")
[[ $every == glibc.cpu.hwcaps=-* ]] || fail "no mask of every feature listed: '$every'"
# Masks of a feature or two: each feature's first flag in upper case, as
# glibc names it, alone and with each other feature's.
firsts=$(awk '$1 == "feature" { print "-" toupper($3) }' <<<"$plain")
masks=$(awk '{ flag[NR] = $0 } END {
    for (i = 1; i <= NR; ++i) { print flag[i]; for (j = i + 1; j <= NR; ++j) print flag[i] "," flag[j] }
  }' <<<"$firsts")

# expect_debug ENV...: each program's --debug, in that environment, is a
# line "NAME: COMPONENT: KERNEL" for kernels the tables choose there (and
# the threads' line).
expect_debug() {
  local listing program name said line
  listing=$(listing "$@") || fail "the program failed"
  for program in "${programs[@]}"; do
    name=$(basename "$program")
    said=$(echo 0 | env "$@" ${FILTER_EMULATOR-} "$program" --debug 2>&1 >/dev/null)
    [[ -n $said ]] || fail "$name --debug $*: nothing said"
    while IFS= read -r line; do
      [[ $line == "$name: threads: "* ]] && continue  # cli.sh's
      [[ $line =~ ^$name:\ ([a-z]+):\ ([a-z0-9]+)$ ]] || { fail "$name --debug $*: '$line'"; continue; }
      grep -qx "chosen ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" <<<"$listing" ||
        fail "$name --debug $*: '$line', where the tables choose otherwise"
    done <<<"$said"
  done
}
expect_debug
expect_debug "GLIBC_TUNABLES=$every"
for mask in $firsts; do expect_debug "GLIBC_TUNABLES=glibc.cpu.hwcaps=$mask"; done

# expect_choices LISTING FEATURES WHAT: each table's choice in LISTING is its
# first entry whose features are all among FEATURES (names, blank-separated).
expect_choices() {
  local component want got
  for component in $components; do
    want=$(awk -v c="$component" -v have=" $2 " '
      $1 == "kernel" && $2 == c && !found {
        ok = 1
        for (i = 4; i <= NF; ++i) if (index(have, " " $i " ") == 0) ok = 0
        if (ok) { print $3; found = 1 }
      }' <<<"$1")
    got=$(awk -v c="$component" '$1 == "chosen" && $2 == c { print $3 }' <<<"$1")
    [[ $got == "$want" ]] || fail "$3: $component kernel '$got', wanted '$want'"
  done
}

# Every table ends with a portable entry that needs nothing.
for component in $components; do
  last=$(awk -v c="$component" '$1 == "kernel" && $2 == c { line = $0 } END { print line }' <<<"$plain")
  [[ $last == "kernel $component portable" ]] || fail "$component: last entry '$last'"
done

# No entry is shadowed: on a processor with just the features an entry
# needs, the table chooses that entry, not an earlier one.
shadowed=$(awk '$1 == "kernel" {
    n = ++count[$2]; name[$2, n] = $3; needs[$2, n] = " "
    for (i = 4; i <= NF; ++i) needs[$2, n] = needs[$2, n] $i " "
  }
  END {
    for (c in count) for (e = 1; e <= count[c]; ++e) for (f = 1; f < e; ++f) {
      split(needs[c, f], want, " "); ok = 1
      for (k in want) if (index(needs[c, e], " " want[k] " ") == 0) ok = 0
      if (ok) { print c " " name[c, e] " behind " name[c, f]; break }
    }
  }' <<<"$plain")
[[ -z $shadowed ]] || fail "shadowed entries: $shadowed"

forced=$(listing "GLIBC_TUNABLES=$every") || fail "the program failed"
expect_choices "$forced" "" "with every feature masked"

if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped under an emulator: which kernels the processor allows (its processor is not /proc/cpuinfo's)"
else
  # x86 lists its flags as "flags", arm64 as "Features".
  flags=" $(grep -m1 -E '^(flags|Features)' /proc/cpuinfo | cut -d: -f2) "
  # features MASK: the probe's features by /proc/cpuinfo, less those whose
  # flags the tunable's MASK (",-AVX2,-SSE2" and the like) names.
  features() {
    local mask=",$1," have="" name flag ok
    while read -r _ name rest; do
      ok=1
      for flag in $rest; do
        [[ $flags == *" $flag "* && $mask != *",-${flag^^},"* ]] || ok=0
      done
      ((ok)) && have+=" $name"
    done < <(grep '^feature ' <<<"$plain")
    echo "$have"
  }
  expect_choices "$plain" "$(features "")" "plain"
  for mask in $masks; do
    masked=$(listing GLIBC_TUNABLES=glibc.cpu.hwcaps=$mask) || fail "the program failed"
    expect_choices "$masked" "$(features "$mask")" "with $mask"
  done
fi

finish "kernel choices"
