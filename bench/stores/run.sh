#!/usr/bin/env bash
# The stores benchmark. Prints:
#   listing an account file that holds a list of 1,000,000 nulls (5 MB; it lists as empty),
#   against nlohmann's parse of the same bytes in the same run, as a ratio of times
#   (goal <= 3x: the reader keeps positions and repeated keys, but must not be far slower than
#   the bytes need).
# Usage: bench/stores/run.sh [rounds]   (the median of `rounds` runs, 5 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-5}

bench_build bench_stores
tool=$build/bench/stores/bench_stores
work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-stores.XXXXXX")
trap 'rm -rf "$work"' EXIT

ours=() ref=()
for round in $(seq "$rounds"); do
  read -r o r < <("$tool" nulls "$work" 1000000 2>/dev/null)
  ours+=("$o") ref+=("$r")
done
o=$(m "${ours[@]}") r=$(m "${ref[@]}")
printf 'list of 1,000,000 nulls: ours %s s, nlohmann %s s, time ratio %sx (goal <= 3x)\n' \
  "$o" "$r" "$(ratio "$o" "$r")"
