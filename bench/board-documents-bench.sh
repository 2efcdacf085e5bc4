#!/usr/bin/env bash
# Runs the whiteboard documents benchmark on its own Xvfb at 1920x1080 (24-bit).
# Usage: bench/board-documents-bench.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" board_documents_bench)
bench_start_display
"$bin"
