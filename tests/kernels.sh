#!/bin/bash
# The choice of kernels as the programs make it, for every table: with the
# probe's own variable masking every feature (the mask the kernels program
# builds from the probe's list of features), each table chooses its
# portable entry, and with a feature or two masked, its first entry whose
# features are among the rest; the variable takes exactly the features it
# names from those the kernels may use, and none from those detected. Where
# the processor is the one /proc/cpuinfo describes (no emulator), the
# choices follow /proc/cpuinfo, not the probe itself. Each program's
# --debug names the same choices as the tables do. With --tunables (x86),
# glibc's tunables still narrow what the probe detects.
# Usage: kernels.sh KERNELS-PROGRAM [--tunables] PROGRAM...
set -u
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
prog=$1
shift
tunables=0
if [[ ${1-} == --tunables ]]; then
  tunables=1
  shift
fi
programs=("$@")

# listing [ENV...]: the program's report, with the environment given.
listing() { env "$@" ${FILTER_EMULATOR-} "$prog"; }
# line LISTING KEY: the words after KEY on LISTING's line for it.
line() { awk -v k="$2" '$1 == k { $1 = ""; print substr($0, 2) }' <<<"$1"; }

plain=$(listing) || fail "the program failed"
echo "$plain"
components=$(awk '$1 == "chosen" { print $2 }' <<<"$plain")
[[ -n $components ]] || fail "no kernel table listed"
every=$(line "$plain" masked)
[[ $every == [A-Z]*=?* ]] || fail "no mask of every feature listed: '$every'"
variable=${every%%=*}
names=$(awk '$1 == "feature" { print $2 }' <<<"$plain")
# Masks of a feature or two: each feature's name alone and with each other's.
masks=$(awk '{ name[NR] = $0 } END {
    for (i = 1; i <= NR; ++i) { print name[i]; for (j = i + 1; j <= NR; ++j) print name[i] "," name[j] }
  }' <<<"$names")

# less FEATURES MASK: the features (names, blank-separated) that the mask
# (names, comma-separated) does not name.
less() {
  local mask=",$2," have=() name
  for name in $1; do [[ $mask == *",$name,"* ]] || have+=("$name"); done
  echo "${have[*]}"
}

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
expect_debug "$every"
for name in $names; do expect_debug "$variable=$name"; done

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

# The mask: every feature, then each feature and each two.
detected=$(line "$plain" features)
[[ $(line "$plain" usable) == "$detected" ]] || fail "usable '$(line "$plain" usable)', detected '$detected'"
forced=$(listing "$every") || fail "the program failed"
[[ -z $(line "$forced" usable) ]] || fail "with $every: usable '$(line "$forced" usable)'"
expect_choices "$forced" "" "with every feature masked"
for mask in $masks; do
  masked=$(listing "$variable=$mask") || fail "the program failed"
  [[ $(line "$masked" features) == "$detected" ]] ||
    fail "with $variable=$mask: detected '$(line "$masked" features)', wanted '$detected'"
  want=$(less "$detected" "$mask")
  [[ $(line "$masked" usable) == "$want" ]] ||
    fail "with $variable=$mask: usable '$(line "$masked" usable)', wanted '$want'"
  expect_choices "$masked" "$want" "with $variable=$mask"
done

if [[ -n ${FILTER_EMULATOR-} ]]; then
  echo "skipped under an emulator: which kernels the processor allows (its processor is not /proc/cpuinfo's)"
else
  # x86 lists its flags as "flags", arm64 as "Features".
  flags=" $(grep -m1 -E '^(flags|Features)' /proc/cpuinfo | cut -d: -f2) "
  # The probe's features by /proc/cpuinfo: those it has every flag of.
  cpuinfo=""
  while read -r _ name rest; do
    ok=1
    for flag in $rest; do [[ $flags == *" $flag "* ]] || ok=0; done
    ((ok)) && cpuinfo+=" $name"
  done < <(grep '^feature ' <<<"$plain")
  expect_choices "$plain" "$cpuinfo" "plain"
  for mask in $masks; do
    masked=$(listing "$variable=$mask") || fail "the program failed"
    expect_choices "$masked" "$(less "$cpuinfo" "$mask")" "by /proc/cpuinfo, with $variable=$mask"
  done
fi

# glibc's tunables, masking every flag the probe asks for, leave it nothing
# detected, and so every table its portable entry.
if ((tunables)); then
  tunable=$(line "$plain" tunable)
  [[ $tunable == glibc.cpu.hwcaps=-* ]] || fail "no tunable of every flag listed: '$tunable'"
  narrowed=$(listing "GLIBC_TUNABLES=$tunable") || fail "the program failed"
  [[ -z $(line "$narrowed" features) ]] ||
    fail "with GLIBC_TUNABLES=$tunable: detected '$(line "$narrowed" features)'"
  expect_choices "$narrowed" "" "with GLIBC_TUNABLES=$tunable"
fi

finish "kernel choices"
