#!/usr/bin/env bash
# Runs the sound clock benchmark on its own PulseAudio server with a null
# sink, kept rendering in short blocks as a sound card does.
# Usage: bench/player-sound-bench.sh [build dir] [seconds]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" player_sound_bench)
bench_start_sound
bench_keep_sound_running
"$bin" "${2:-10}"
