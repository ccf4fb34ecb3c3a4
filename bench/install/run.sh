#!/usr/bin/env bash
# The install benchmark: a vanilla install (the client, 40 libraries of which 36 are 256 KiB
# jars, 4,000 assets of 16 KiB and the asset index; the game's own Java not preferred) from the
# fake game services over loopback. Prints, as ratios of our time to the reference tools' time
# over the same files in the same run:
#   the install into an empty data folder   vs  curl --parallel --parallel-max 8 fetching the
#                                               file list, then sha1sum -c over it  (goal <= 0.8x)
#   the install again, every file present   vs  sha1sum -c over the same files     (goal <= 0.5x)
# with the memory the install adds to the process at its peak, and checks that with every file
# present nothing is requested but the manifest, the version file and the asset index.
# Usage: bench/install/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}
version=1.20.1

require_curl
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

# clear_game: the data folder as before a first install.
clear_game() {
  rm -rf "$work/data/versions" "$work/data/libraries" "$work/data/assets" "$work/data/instances"
}

echo "bench: starting the fake services" >&2
start_server
files=$("$tool" lists "$work/data" "$version" "$work/ref")
empty=() present=() ref_empty=() ref_present=() peak_empty=() peak_present=()
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  clear_game
  rm -rf "$work/ref/files"
  sync
  read -r seconds peak before < <("$tool" install "$work/data" "$version")
  empty+=("$seconds")
  peak_empty+=("$((peak - before))")
  rm "$work/data/instances/bench/.install.lock"
  read -r seconds peak before < <("$tool" install "$work/data" "$version")
  present+=("$seconds")
  peak_present+=("$((peak - before))")

  sync
  start=$(now)
  curl --parallel --parallel-max 8 --create-dirs --fail --no-progress-meter -K "$work/ref/curl.txt"
  (cd "$work/ref/files" && sha1sum -c --quiet "$work/ref/sha1.txt")
  ref_empty+=("$(since "$start")")
  start=$(now)
  (cd "$work/data" && sha1sum -c --quiet "$work/ref/sha1.txt")
  ref_present+=("$(since "$start")")
done
stop_server

# With every file present, only the three metadata documents are asked for.
start_server --request-log "$work/requests.jsonl"
"$tool" install "$work/data" "$version" > /dev/null
stop_server
requests=$(wc -l < "$work/requests.jsonl")
paths=$(sed -E 's/.*"path":"([^"]*)".*/\1/' "$work/requests.jsonl" | tr '\n' ' ')

e=$(m "${empty[@]}") re=$(m "${ref_empty[@]}")
p=$(m "${present[@]}") rp=$(m "${ref_present[@]}")
printf 'files in the batch: %d\n' "$files"
printf 'from empty   ours %.3f s  curl + sha1sum -c %.3f s  ratio %sx (goal <= 0.8x)  peak memory added %d KiB\n' \
  "$e" "$re" "$(ratio "$e" "$re")" "$(m "${peak_empty[@]}")"
printf 'all present  ours %.3f s  sha1sum -c        %.3f s  ratio %sx (goal <= 0.5x)  peak memory added %d KiB\n' \
  "$p" "$rp" "$(ratio "$p" "$rp")" "$(m "${peak_present[@]}")"
printf 'requests with every file present: %d (%s)\n' "$requests" "$paths"
[ "$requests" -eq 3 ] || { echo "bench: expected 3 requests" >&2; exit 1; }
