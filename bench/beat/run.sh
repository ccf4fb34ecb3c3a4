#!/usr/bin/env bash
# The beat analysis benchmark. Prints:
#   an analysis answered from the cache for 10 MB of audio (the library and the audio hashed,
#   the cache file read), against `sha256sum` hashing the same two files (goal <= 60 ms)
#   writing and reading the cache file of an analysis of 1.5 million floats, against Python's
#   json module doing the same with the same count of floats (goal <= 300 ms)
#   one analysis of a 3-minute WAV by the stand-in library, against `sha256sum` reading it
# Usage: bench/beat/run.sh [rounds]   (the median of `rounds` runs, 5 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-5}

bench_build bench_beat brask-beat-this
tool=$build/bench/beat/bench_beat
work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-beat.XXXXXX")
trap 'rm -rf "$work"' EXIT
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

# 10 MB of 16-bit stereo audio at 44.1 kHz: 56.7 seconds.
hit=$("$tool" hit "$work/hit" 56.7 "$rounds" | tail -1)
library=$(find "$work/hit/runtime" -type f | head -1)
refs=()
for round in $(seq "$rounds"); do
  start=$(now)
  sha256sum "$library" "$work/hit/audio.wav" >/dev/null
  refs+=("$(since "$start")")
done
r=$(m "${refs[@]}")
printf 'cache hit for 10 MB of audio: %s; sha256sum of the library and the audio: %s; time ratio %sx (goal <= 60 ms)\n' \
  "$(ms "$hit")" "$(ms "$r")" "$(ratio "$hit" "$r")"

mkdir -p "$work/floats"
ours=$("$tool" floats "$work/floats" 1500000 "$rounds" | tail -1)
python_ref=$(python3 - "$work/floats/reference.json" "$rounds" <<'PY'
import json, random, statistics, sys, time
path, rounds = sys.argv[1], int(sys.argv[2])
random.seed(1)
data = [random.gauss(0, 3) for _ in range(1500000)]
times = []
for _ in range(rounds):
    start = time.perf_counter()
    with open(path, "w") as f:
        f.write(json.dumps({"mel": {"shape": [11718, 128], "data": data}}, separators=(",", ":")))
    with open(path) as f:
        back = json.loads(f.read())
    times.append(time.perf_counter() - start)
print(statistics.median(times))
PY
)
printf '1.5 million floats written to the cache and read back: %s; Python json: %s; time ratio %sx (goal <= 300 ms)\n' \
  "$(ms "$ours")" "$(ms "$python_ref")" "$(ratio "$ours" "$python_ref")"

mkdir -p "$work/analyse"
took=$("$tool" analyse "$work/analyse" 180 | tail -1)
start=$(now)
sha256sum "$work/analyse/audio.wav" >/dev/null
r=$(since "$start")
printf '3-minute WAV analysed by the stand-in: %s (sha256sum reading it: %s)\n' "$(ms "$took")" "$(ms "$r")"
