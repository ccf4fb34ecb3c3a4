# Sourced by the benchmark scripts: where the tree and its release build are, building the
# benchmark's targets, and the figures' arithmetic.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD_DIR:-$root/build/release}

# bench_build <target>...: configures the release tree when it is missing, then builds.
bench_build() {
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  fi
  cmake --build "$build" --target "$@" -j "${JOBS:-$(nproc)}" >&2
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m() { printf '%s\n' "$@" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
now() { date +%s.%N; }
since() { awk -v end="$(now)" -v start="$1" 'BEGIN { print end - start }'; }

# require_tool <command> <package>: a reference tool, installed from the system's packages when
# missing.
require_tool() {
  command -v "$1" >/dev/null && return
  echo "bench: installing $2 (a reference tool)" >&2
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$2" >&2
}
require_aria2() { require_tool aria2c aria2; }
require_curl() { require_tool curl curl; }

# stop_server: ends the server started in the background as $server_pid and waits for it.
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

# with_servers <name>: a fresh folder $work for a benchmark that talks to servers on loopback
# only, whatever the machine's proxy settings say; the folder and the server go when the script
# ends.
with_servers() {
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  work=$(mktemp -d "${TMPDIR:-/tmp}/brask-bench-$1.XXXXXX")
  trap 'stop_server; rm -rf "$work"' EXIT
}
