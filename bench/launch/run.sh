#!/usr/bin/env bash
# The launch benchmark: the game version 1.20.1 (40 libraries of which 36 are 256 KiB jars,
# 4,000 assets of 16 KiB) installed from the fake game services over loopback, the fake game
# started with an offline account. Prints:
#   the time from the launch call to the Java process's start, with fresh completion markers
#   (the game's runtime is a script that notes the time and runs the machine's Java), against
#   one bare `java -version` run: our overhead (goal <= 50 ms)
#   the launch's file check of every asset and library present (stale markers) against
#   `sha1sum -c` over the same files, as a ratio of times (goal <= 0.5x)
# Usage: bench/launch/run.sh [rounds]   (the median of `rounds` runs, 5 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-5}

bench_build bench_launch brask_fake_game_services
tool=$build/bench/launch/bench_launch
fake=$build/tests/support/brask_fake_game_services
java=$(readlink -f "$(command -v java)")

with_servers launch
rm -f "$work/address"
"$fake" --assets 4000 --asset-size 16384 --libraries 36 --library-size 262144 \
  --endpoints-into "$work/data" > "$work/address" &
server_pid=$!
for _ in $(seq 600); do [ -s "$work/address" ] && break; sleep 0.1; done
[ -s "$work/address" ] || { echo "bench: the fake services did not start" >&2; exit 1; }

echo "bench: installing" >&2
"$tool" install "$work/data"

echo "bench: launching $rounds times" >&2
starts=() versions=()
while read -r ours reference; do
  starts+=("$ours")
  versions+=("$reference")
done < <("$tool" start "$work/data" "$work/stamp" "$java" "$rounds")

files=$("$tool" lists "$work/data" "$work/sha1.txt")
checks=() refs=()
for round in $(seq "$rounds"); do
  echo "bench: file check, round $round of $rounds" >&2
  checks+=("$("$tool" check "$work/data")")
  start=$(now)
  (cd "$work/data" && sha1sum -c --quiet "$work/sha1.txt")
  refs+=("$(since "$start")")
done
stop_server

s=$(m "${starts[@]}") v=$(m "${versions[@]}")
c=$(m "${checks[@]}") r=$(m "${refs[@]}")
printf 'launch call to the Java process start  %.1f ms   one java -version run %.1f ms   ratio %sx   (goal: <= 50 ms of our own)\n' \
  "$s" "$v" "$(ratio "$s" "$v")"
printf 'file check of %d present files          ours %.3f s  sha1sum -c %.3f s  ratio %sx (goal <= 0.5x)\n' \
  "$files" "$c" "$r" "$(ratio "$c" "$r")"
