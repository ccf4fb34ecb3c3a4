#!/usr/bin/env bash
# The start-up benchmark (bench/startup/run.py): the launcher's window under Xvfb against the
# smallest WebKitGTK window, as ratios of time to first paint, time to the first answered call
# and idle memory (PSS of every process of each after 10 s).
# Usage: bench/startup/run.sh [rounds]   (medians of `rounds` runs, 5 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" --target brask-launcher bench_empty_window bench_first_paint \
  -j "${JOBS:-$(nproc)}" >&2
exec python3 "$root/bench/startup/run.py" "$build" "${1:-5}"
