#!/usr/bin/env bash
# The Java scan benchmark. Prints the time of a scan that finds the machine's JDK (through
# JAVA_HOME) and 20 more installations that run it (each its own bin/java), against the sum of 21
# single `java -XshowSettings:properties -version` runs one after another, as a ratio of times
# (goal <= 0.3x on 8 cores: the probes run side by side).
# Usage: bench/java/run.sh [rounds]   (the median of `rounds` runs, 5 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/release}
rounds=${1:-5}
cores=$(nproc)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" --target bench_java -j "${JOBS:-$cores}" >&2
tool=$build/bench/java/bench_java

java=$(readlink -f "$(command -v java)")
java_home=$(dirname "$(dirname "$java")")

work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-java.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$tool" generate "$work" "$java" 20

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm the page cache and the JDK's class data.
"$tool" sequential "$java" 2 >/dev/null

ours=() refs=() valid=0
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  read -r s valid < <("$tool" scan "$work" "$java_home" 1)
  ours+=("$s")
  refs+=("$("$tool" sequential "$java" 21)")
done
o=$(printf '%s\n' "${ours[@]}" | median)
r=$(printf '%s\n' "${refs[@]}" | median)
printf 'scan of 21 installations (%d answered) on %d cores: ours %ss, 21 probes one after another %ss, time ratio %sx (goal <= 0.3x)\n' \
  "$valid" "$cores" "$o" "$r" "$(awk -v a="$o" -v b="$r" 'BEGIN { printf "%.2f", a / b }')"
