#!/usr/bin/env bash
# Runs the media player benchmark on its own Xvfb at 1920x1080 (24-bit) and
# its own PulseAudio server with a null sink, kept rendering in short blocks
# as a sound card does.
# Usage: bench/player-bench.sh [build dir] [seconds]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" player_bench)
bench_start_display
bench_start_sound
bench_keep_sound_running
"$bin" "${2:-60}"
