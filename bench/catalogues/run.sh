#!/usr/bin/env bash
# The catalogue benchmark: 300 generated mod jars of about 1 MB (the mod file benchmark's
# generator), listed as the launcher lists an instance's mods, against the fake catalogues
# (tests/support/fake_catalogue) that know every file on both catalogues. Prints:
#   cold listings (empty caches) with no latency and with 20 ms per answer: requests and time
#   a warm listing right after, within the day the catalogue entries serve: requests and time
#     (goal: no request, at most 1 s)
#   the listing's SHA-512 pass against sha512sum over the same files, as a ratio of times
#     (goal <= 0.5x)
# Usage: bench/catalogues/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}

bench_build bench_catalogues bench_mods brask_fake_catalogue
tool=$build/bench/catalogues/bench_catalogues
catalogue=$build/tests/support/brask_fake_catalogue

with_servers catalogues

echo "bench: generating jars in $work" >&2
"$build/bench/mods/bench_mods" generate "$work/mods" 300

# start_server <latency ms> <request log>: the fake catalogues, named in $work/data/endpoints.json.
start_server() {
  rm -rf "$work/data"
  "$catalogue" --know-every-file --latency "$1" --endpoints-into "$work/data" \
    --request-log "$2" > "$work/address" &
  server_pid=$!
  for _ in $(seq 200); do [ -s "$work/address" ] && break; sleep 0.05; done
}

# listing <latency ms> <name>: one listing against a fresh server with the caches as they are;
# sets $seconds, $listed, $identified and $sent (the requests the server received).
listing() {
  start_server "$1" "$work/requests-$2.jsonl"
  read -r seconds listed identified < <("$tool" list "$work/mods" "$work/cache" "$work/data")
  stop_server
  sent=$(wc -l < "$work/requests-$2.jsonl" | tr -d ' ')
}

cold0=() cold20=() warm=() ours=() ref=()
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  rm -rf "$work/cache"
  listing 0 cold0
  cold0+=("$seconds") cold0_sent=$sent
  # Warm: the caches the cold listing left, within the day their entries serve.
  listing 0 warm
  warm+=("$seconds") warm_sent=$sent
  rm -rf "$work/cache"
  listing 20 cold20
  cold20+=("$seconds") cold20_sent=$sent

  read -r seconds _ < <("$tool" hash "$work/mods")
  ours+=("$seconds")
  start=$(now)
  sha512sum "$work"/mods/* > /dev/null
  ref+=("$(since "$start")")
done

echo "bench: $listed records listed, $identified identified" >&2
printf 'cold, no latency:    %s requests, %s s\n' "$cold0_sent" "$(m "${cold0[@]}")"
printf 'cold, 20 ms latency: %s requests, %s s\n' "$cold20_sent" "$(m "${cold20[@]}")"
printf 'warm (within a day): %s requests, %s s (goal: 0 requests, <= 1 s)\n' "$warm_sent" \
  "$(m "${warm[@]}")"
o=$(m "${ours[@]}") r=$(m "${ref[@]}")
printf 'SHA-512 pass over 300 files: ours %s s, sha512sum %s s, time ratio %sx (goal <= 0.5x)\n' \
  "$o" "$r" "$(ratio "$o" "$r")"
