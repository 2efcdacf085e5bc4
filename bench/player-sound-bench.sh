#!/usr/bin/env bash
# Runs the sound clock benchmark on its own PulseAudio server with a null
# sink, kept rendering in short blocks as a sound card does.
# Usage: bench/player-sound-bench.sh [build dir] [seconds]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" player_sound_bench)
bench_start_sound
pacat --playback --raw --latency-msec=20 /dev/zero >/dev/null 2>&1 &
bench_pids+=($!)
for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.02; done
pactl suspend-sink speakers 1 && pactl suspend-sink speakers 0
"$bin" "${2:-10}"
