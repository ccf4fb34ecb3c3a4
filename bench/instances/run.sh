#!/usr/bin/env bash
# The instance benchmark. Prints:
#   play time of 20 instances x 100 gzip-compressed game logs of about 200 KB inflated each,
#   against `find -name '*.log.gz' | xargs -P$(nproc) -n 16 zcat | grep -c '^\['` over the same
#   files, as a ratio of times (goal <= 1.0x), and the peak memory of our process;
#   cmd_list_instances over 2,000 instances (each with a full instance.toml, the install marker,
#   the startup script, a latest.log of 8 KB and two older logs of 16 KB) in each sort order, in
#   milliseconds per call with a warm page cache (goal under 100 ms for "Playtime").
# Usage: bench/instances/run.sh [rounds]   (the median of `rounds` runs, 5 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/release}
rounds=${1:-5}
cores=$(nproc)

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" --target bench_instances -j "${JOBS:-$cores}" >&2
tool=$build/bench/instances/bench_instances

work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-instances.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "bench: generating logs and instances in $work" >&2
"$tool" generate-logs "$work/logs" 20 100 200
"$tool" generate-list "$work/list" 2000

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m() { printf '%s\n' "$@" | median; }
now() { date +%s.%N; }

reference() {
  find "$work/logs" -name '*.log.gz' -print0 | xargs -0 -P"$cores" -n 16 zcat | grep -c '^\['
}

# Warm the page cache.
reference >/dev/null
"$tool" playtime "$work/logs" >/dev/null

ours=() refs=() peak=0
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  read -r s total kib < <("$tool" playtime "$work/logs")
  ours+=("$s")
  peak=$kib
  start=$(now)
  lines=$(reference)
  refs+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }')")
done
files=$(find "$work/logs" -name '*.log.gz' | wc -l)
bytes=$(du -sb "$work/logs" | cut -f1)
o=$(m "${ours[@]}") r=$(m "${refs[@]}")
printf 'play time of %d logs (%d MB compressed): ours %ss (%d s played, peak %d KiB), zcat|grep %ss (%d stamped lines), time ratio %sx (goal <= 1.0x)\n' \
  "$files" $((bytes / 1000000)) "$o" "$total" "$peak" "$r" "$lines" "$(ratio "$o" "$r")"

for order in Name Version Playtime LastPlayed; do
  times=()
  while read -r ms listed; do
    times+=("$ms")
    count=$listed
  done < <("$tool" list "$work/list" "$order" $((rounds + 1)) | tail -n "$rounds")
  printf 'cmd_list_instances, %d instances, %-10s %s ms per call\n' "$count" "$order" "$(m "${times[@]}")"
done
