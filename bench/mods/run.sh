#!/usr/bin/env bash
# The mod file benchmark: 300 generated mod jars of about 1 MB (a tenth carry nested jars, one in
# twenty is broken) inspected as the installed-mod listing does. Prints files per second on one
# core and on all cores, ours against the same inspection written with Python's zipfile, json and
# tomllib, and the memory a file carrying a 64 MiB nested jar (stored, then deflated) adds to the
# process at its peak.
# libzip converts the time of every entry with mktime while it reads a directory, and glibc, when
# TZ is unset, looks at /etc/localtime under a process-wide lock on every such call; so the
# figures are also given with TZ set (":/etc/localtime" means the same zone).
# Usage: bench/mods/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}
cores=$(nproc)

bench_build bench_mods
tool=$build/bench/mods/bench_mods
reference=$root/bench/mods/reference.py

work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-mods.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "bench: generating jars in $work" >&2
"$tool" generate "$work/mods" 300
"$tool" generate-nested "$work/stored.jar" 64 stored
"$tool" generate-nested "$work/deflated.jar" 64 deflated


one_ours=() one_ref=() all_ours=() all_ref=() one_tz=() all_tz=()
stored_ours=() stored_ref=() deflated_ours=() deflated_ref=()
added() { read -r _ peak before; echo $((peak - before)); }
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  read -r s files records failures < <("$tool" parse "$work/mods" 1)
  one_ours+=("$s")
  read -r s rfiles rrecords rfailures < <(python3 "$reference" parse "$work/mods" 1)
  one_ref+=("$s")
  read -r s _ < <("$tool" parse "$work/mods" "$cores")
  all_ours+=("$s")
  read -r s _ < <(python3 "$reference" parse "$work/mods" "$cores")
  all_ref+=("$s")
  read -r s _ < <(TZ=:/etc/localtime "$tool" parse "$work/mods" 1)
  one_tz+=("$s")
  read -r s _ < <(TZ=:/etc/localtime "$tool" parse "$work/mods" "$cores")
  all_tz+=("$s")
  stored_ours+=("$("$tool" parse-file "$work/stored.jar" | added)")
  stored_ref+=("$(python3 "$reference" parse-file "$work/stored.jar" | added)")
  deflated_ours+=("$("$tool" parse-file "$work/deflated.jar" | added)")
  deflated_ref+=("$(python3 "$reference" parse-file "$work/deflated.jar" | added)")
done
echo "bench: ours read $records records from $files files ($failures failed)," \
  "the reference $rrecords from $rfiles ($rfailures failed)" >&2

o1=$(m "${one_ours[@]}") r1=$(m "${one_ref[@]}") oa=$(m "${all_ours[@]}") ra=$(m "${all_ref[@]}")
t1=$(m "${one_tz[@]}") ta=$(m "${all_tz[@]}")
line() {
  printf '%-22s ours %5s files/s  python %5s files/s  time ratio %sx (goal <= 1.0x)\n' "$1" \
    "$(rate "$files" "$2")" "$(rate "$files" "$3")" "$(ratio "$2" "$3")"
}
line "1 core" "$o1" "$r1"
line "$cores cores" "$oa" "$ra"
line "1 core, TZ set" "$t1" "$r1"
line "$cores cores, TZ set" "$ta" "$ra"
for kind in stored deflated; do
  ours_name=${kind}_ours[@] ref_name=${kind}_ref[@]
  o=$(m "${!ours_name}") r=$(m "${!ref_name}")
  mib=$(awk -v b="$(stat -c %s "$work/$kind.jar")" 'BEGIN { printf "%.1f", b / 1048576 }')
  printf 'peak memory added by a %s MiB jar with a %s nested jar: ours %d KiB, python %d KiB, ratio %sx\n' \
    "$mib" "$kind" "$o" "$r" "$(ratio "$o" "$r")"
done
