#!/usr/bin/env bash
# The world-map benchmark, over a generated world of 64 regions (8 x 8, the modern layout, zlib;
# chunks of 24 sections with light, heightmaps and ticks, hills around sea level) and worlds of
# two regions for each compression kind. Prints:
#   chunks per second on one core for each compression kind (read, inflated, parsed and surveyed,
#   as a cold tile does), against Python's zlib only inflating the same chunks
#   cold and warm time of 256 and 512 block tiles through the map command's body (PNG and
#   base64 included), the warm render and the PNG encoding apart
#   p95 latency of 8 tiles asked for at once on one world (64, the viewer's size, 256 and 512
#   blocks), cold and warm
#   peak memory with 8 worlds cached, each holding its 2048 chunks
# Usage: bench/worldmap/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}

bench_build bench_worldmap
tool=$build/bench/worldmap/bench_worldmap
reference=$root/bench/worldmap/reference.py

work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-worldmap.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "bench: generating worlds in $work" >&2
"$tool" generate "$work" 8
saves=$work/instances/bench/saves
echo "bench: world of $(du -sh "$saves/world" | cut -f1)" >&2

ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

for kind in zlib gzip none lz4; do
  ours=() ref=()
  folder=$saves/$kind/dimensions/minecraft/overworld/region
  for round in $(seq "$rounds"); do
    read -r s chunks < <("$tool" decode "$folder")
    ours+=("$s")
    # The reference only inflates: for stored and LZ4 chunks it has nothing to compare.
    if [ "$kind" = zlib ] || [ "$kind" = gzip ]; then
      read -r s _ < <(python3 "$reference" decode "$folder")
      ref+=("$s")
    fi
  done
  o=$(m "${ours[@]}")
  if [ ${#ref[@]} -gt 0 ]; then
    r=$(m "${ref[@]}")
    printf '%-5s %6s chunks/s on one core; Python only inflating them: %6s chunks/s; time ratio %sx\n' \
      "$kind" "$(rate "$chunks" "$o")" "$(rate "$chunks" "$r")" "$(ratio "$o" "$r")"
  else
    printf '%-5s %6s chunks/s on one core\n' "$kind" "$(rate "$chunks" "$o")"
  fi
done
echo "  (goal for zlib: >= 10000 chunks/s per core; read, inflated, decoded and surveyed)"

for side in 256 512; do
  cold=() warm=() render=() png=() prepare=()
  for round in $(seq "$rounds"); do
    read -r c w r p s < <("$tool" tiles "$work" "$side")
    cold+=("$c") warm+=("$w") render+=("$r") png+=("$p") prepare+=("$s")
  done
  printf '%s^2 tile: cold %s (goal for 512 <= 200 ms), warm %s: render %s (goal for 512 <= 15 ms) + PNG and base64 %s\n' \
    "$side" "$(ms "$(m "${cold[@]}")")" "$(ms "$(m "${warm[@]}")")" "$(ms "$(m "${render[@]}")")" \
    "$(ms "$(m "${png[@]}")")"
done
printf 'preparing the world (level.dat, colour tables): %s\n' "$(ms "$(m "${prepare[@]}")")"

for side in 64 256 512; do
  read -r cold warm < <("$tool" concurrent "$work" "$side" "$rounds")
  printf '8 tiles of %s^2 at once on one world: p95 cold %s, warm %s\n' "$side" "$(ms "$cold")" "$(ms "$warm")"
done
echo "  (8 tiles of 512^2 cover 8192 chunks, more than the 2048 a world keeps: their warm pass reads them again)"

read -r peak resident before < <("$tool" memory "$work")
printf '8 worlds cached with 2048 chunks each: peak %d MiB, resident %d MiB (process before: %d MiB)\n' \
  $((peak / 1024)) $((resident / 1024)) $((before / 1024))
