#!/usr/bin/env bash
# Headless start-up: the time from starting `brask-launcher --headless` with a fresh HOME to its
# answer of one command (cmd_get_platform_info) and the end of the run, the median of `runs`
# starts. The reference is the same round trip through the smallest program that reads the
# line and writes an answer (a shell's read and echo), so the ratio shows what the launcher adds.
# Usage: bench/startup/headless.sh [runs]   (21 by default)
set -euo pipefail

source "$(dirname "$0")/../support/common.sh"
runs=${1:-21}

bench_build brask-launcher
launcher=$build/brask-launcher

work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
call='{"id":1,"cmd":"plugin:platform|cmd_get_platform_info","args":{}}'

# Milliseconds of one run of "$@" with the call on its input.
one_run() {
  local start end
  start=$(date +%s%N)
  printf '%s\n' "$call" | "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}


measure() {
  for _ in $(seq "$runs"); do
    rm -rf "$work/home"
    mkdir -p "$work/home"
    HOME=$work/home DISPLAY= WAYLAND_DISPLAY= one_run "$@"
  done | median
}

ours=$(measure "$launcher" --headless)
reference=$(measure sh -c 'read -r line; echo "{\"id\":1,\"ok\":true}"')
libraries=$(ldd "$launcher" | wc -l)
awk -v o="$ours" -v r="$reference" -v l="$libraries" 'BEGIN {
  printf "headless start to first answer and exit: %.1f ms (median)\n", o / 1000
  printf "reference (sh read + echo):              %.1f ms (median)\n", r / 1000
  printf "ratio: %.2fx   shared libraries loaded at start: %d\n", o / r, l
}'
