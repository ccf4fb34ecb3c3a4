#!/usr/bin/env bash
# The window background's idle cost (bench/scene/run.py): the launcher's real window under Xvfb,
# CPU of its processes over 10 s with the scene moving, standing still, and covered by a
# background picture (the scene off), as percent of one core and as ratios against the scene off.
# Usage: bench/scene/run.sh [rounds]   (medians of `rounds` runs, 3 by default)
set -euo pipefail
source "$(dirname "$0")/../support/common.sh"
bench_build brask-launcher
exec python3 "$root/bench/scene/run.py" "$build/brask-launcher" "${1:-3}"
