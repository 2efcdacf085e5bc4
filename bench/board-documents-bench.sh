#!/usr/bin/env bash
# Runs the whiteboard documents benchmark on its own Xvfb at 1920x1080 (24-bit).
# Usage: bench/board-documents-bench.sh [build dir]
set -euo pipefail
build_dir=${1:-build}
bin=$(cd "$(dirname "$0")/.." && pwd)/$build_dir/bench/board_documents_bench
scratch=$(mktemp -d /tmp/castora-bench.XXXXXX)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$scratch/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
"$bin"
