#!/usr/bin/env bash
# Runs the whiteboard benchmark on its own Xvfb at 1920x1080 (24-bit).
# Usage: bench/board-bench.sh [build dir] [runs]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" board_bench)
bench_start_display
"$bin" "${2:-3}"
