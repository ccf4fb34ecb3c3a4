#!/usr/bin/env bash
# The download benchmark: 4,000 files of 4-64 KB and 50 files of 1-3 MB served over loopback
# with keep-alive. Prints, as ratios of our time to the reference tool's time:
#   verification of every present file  vs  find | xargs -P$(nproc) sha1sum
#   downloading every file              vs  aria2c -j8 with a SHA-1 check per file
# and the memory our download adds to the process at its peak (beyond the task list the caller
# built) for 1,000 and for all 4,050 files: it should stay flat.
# Usage: bench/downloads/run.sh [rounds]   (the median of `rounds` runs, 3 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
rounds=${1:-3}

require_aria2
bench_build bench_downloads bench_file_server
tool=$build/bench/downloads/bench_downloads
server_bin=$build/bench/downloads/bench_file_server

with_servers downloads

echo "bench: generating files in $work" >&2
"$tool" generate "$work" 4000 50
head -n 1000 "$work/manifest.tsv" > "$work/manifest-1000.tsv"
"$server_bin" "$work/files" > "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(head -n 1 "$work/port")"
"$tool" aria2-input "$work/manifest.tsv" "$base" "$work/aria2" > "$work/aria2.txt"

verify_ours=() verify_ref=() down_ours=() down_ref=() peak_all=() peak_1000=()
for round in $(seq "$rounds"); do
  echo "bench: round $round of $rounds" >&2
  read -r seconds _ < <("$tool" verify "$work/manifest.tsv" "$work/files")
  verify_ours+=("$seconds")
  start=$(now)
  (cd "$work/files" && find . -type f -print0 | xargs -0 -n 64 -P"$(nproc)" sha1sum > /dev/null)
  verify_ref+=("$(since "$start")")

  rm -rf "$work/ours" "$work/aria2"
  read -r seconds peak before < <("$tool" download "$work/manifest.tsv" "$base" "$work/ours")
  down_ours+=("$seconds")
  peak_all+=("$((peak - before))")
  start=$(now)
  aria2c -j8 -i "$work/aria2.txt" --check-integrity=true --allow-overwrite=true \
    --auto-file-renaming=false --file-allocation=none --console-log-level=error \
    --summary-interval=0 --download-result=hide -q
  down_ref+=("$(since "$start")")

  rm -rf "$work/ours-1000"
  read -r _ peak before < <("$tool" download "$work/manifest-1000.tsv" "$base" "$work/ours-1000")
  peak_1000+=("$((peak - before))")
done
(cd "$work/files" && sha1sum $(cut -f1 "$work/manifest.tsv") > "$work/expected.sha1")
(cd "$work/ours" && sha1sum --quiet -c "$work/expected.sha1")
(cd "$work/aria2" && sha1sum --quiet -c "$work/expected.sha1")

vo=$(m "${verify_ours[@]}") vr=$(m "${verify_ref[@]}")
do_=$(m "${down_ours[@]}") dr=$(m "${down_ref[@]}")
pa=$(m "${peak_all[@]}") p1=$(m "${peak_1000[@]}")
printf 'verify   ours %.3f s  sha1sum %.3f s  ratio %sx (goal <= 1.0x)\n' "$vo" "$vr" "$(ratio "$vo" "$vr")"
printf 'download ours %.3f s  aria2c  %.3f s  ratio %sx (goal <= 1.0x)\n' "$do_" "$dr" "$(ratio "$do_" "$dr")"
printf 'memory our download adds at its peak: %d KiB for 1,000 files, %d KiB for 4,050 files, ratio %sx (flat: about 1.0x)\n' \
  "$p1" "$pa" "$(ratio "$pa" "$p1")"
