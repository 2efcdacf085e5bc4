#!/usr/bin/env bash
# Runs the live-stream benchmark on its own Xvfb at 1920x1080 (24-bit), in a
# private network namespace so the phone's loopback socket stays inside.
# Usage: bench/live-stream-bench.sh [build dir] [fps] [seconds]
set -euo pipefail
if [ -z "${CASTORA_BENCH_NETNS:-}" ]; then
  export CASTORA_BENCH_NETNS=1
  exec unshare -n -- "$0" "$@"
fi
ip link set lo up
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" live_stream_bench)
bench_start_display
"$bin" "${2:-30}" "${3:-10}"
