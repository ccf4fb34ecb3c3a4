#!/usr/bin/env bash
# The game-file benchmark: a vanilla game's files (the client, 40 libraries of which 36 are
# 256 KiB jars, 4,000 assets of 16 KiB and the asset index) from the fake game services over
# loopback, as an install brings them to disk. Prints, as ratios of our time to the reference
# tool's time over the same files:
#   every file from an empty data folder          vs  aria2c -j8 with a SHA-1 check per file
#   every file present (verification only)        vs  find | xargs -P$(nproc) sha1sum
# with the memory the install adds to the process at its peak, and checks that with every file
# present nothing is requested but the manifest, the version file and the asset index.
# Usage: bench/install/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}
version=1.20.1

require_aria2
bench_build bench_install brask_fake_game_services
tool=$build/bench/install/bench_install
fake=$build/tests/support/brask_fake_game_services

with_servers install

# start_server [options]: the fake services with the benchmark's files, pointed at by
# $work/data/endpoints.json.
start_server() {
  rm -f "$work/address"
  "$fake" --assets 4000 --asset-size 16384 --libraries 36 --library-size 262144 \
    --endpoints-into "$work/data" "$@" > "$work/address" &
  server_pid=$!
  for _ in $(seq 600); do [ -s "$work/address" ] && return; sleep 0.1; done
  echo "bench: the fake services did not start" >&2
  exit 1
}

echo "bench: starting the fake services" >&2
start_server
empty=() present=() ref_empty=() ref_present=() peak_empty=() peak_present=()
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  rm -rf "$work/data/versions" "$work/data/libraries" "$work/data/assets" "$work/data.aria2"
  read -r seconds peak before files < <("$tool" "$work/data" "$version" "$work/aria2.txt")
  empty+=("$seconds")
  peak_empty+=("$((peak - before))")
  read -r seconds peak before _ < <("$tool" "$work/data" "$version")
  present+=("$seconds")
  peak_present+=("$((peak - before))")

  start=$(now)
  aria2c -j8 -i "$work/aria2.txt" --check-integrity=true --allow-overwrite=true \
    --auto-file-renaming=false --file-allocation=none --console-log-level=error \
    --summary-interval=0 --download-result=hide -q
  ref_empty+=("$(since "$start")")
  start=$(now)
  (cd "$work/data" && find versions libraries assets -type f -print0 |
    xargs -0 -n 64 -P"$(nproc)" sha1sum > /dev/null)
  ref_present+=("$(since "$start")")
done
stop_server

# With every file present, only the three metadata documents are asked for.
start_server --request-log "$work/requests.jsonl"
"$tool" "$work/data" "$version" > /dev/null
stop_server
requests=$(wc -l < "$work/requests.jsonl")
paths=$(sed -E 's/.*"path":"([^"]*)".*/\1/' "$work/requests.jsonl" | tr '\n' ' ')

e=$(m "${empty[@]}") re=$(m "${ref_empty[@]}")
p=$(m "${present[@]}") rp=$(m "${ref_present[@]}")
printf 'files in the batch: %d\n' "$files"
printf 'from empty   ours %.3f s  aria2c  %.3f s  ratio %sx  peak memory added %d KiB\n' \
  "$e" "$re" "$(ratio "$e" "$re")" "$(m "${peak_empty[@]}")"
printf 'all present  ours %.3f s  sha1sum %.3f s  ratio %sx  peak memory added %d KiB\n' \
  "$p" "$rp" "$(ratio "$p" "$rp")" "$(m "${peak_present[@]}")"
printf 'requests with every file present: %d (%s)\n' "$requests" "$paths"
[ "$requests" -eq 3 ] || { echo "bench: expected 3 requests" >&2; exit 1; }
