#!/usr/bin/env bash
# Runs the live-stream benchmark on its own Xvfb at 1920x1080 (24-bit), in a
# private network namespace so the phone's loopback socket stays inside.
# Usage: bench/live-stream-bench.sh [build dir] [fps] [seconds]
set -euo pipefail
build_dir=${1:-build}
fps=${2:-30}
seconds=${3:-10}
bin=$(cd "$(dirname "$0")/.." && pwd)/$build_dir/bench/live_stream_bench
if [ -z "${CASTORA_BENCH_NETNS:-}" ]; then
  export CASTORA_BENCH_NETNS=1
  exec unshare -n -- "$0" "$@"
fi
ip link set lo up
scratch=$(mktemp -d /tmp/castora-bench.XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$scratch/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
"$bin" "$fps" "$seconds"
