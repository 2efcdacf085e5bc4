#!/usr/bin/env bash
# Runs the recorder benchmark on its own Xvfb at 1920x1080 (24-bit) and its
# own PulseAudio server, whose default output (a null sink) plays a 1 kHz tone.
# Usage: bench/recorder-bench.sh [build dir] [seconds] [silence seconds...]
# Each silence in the phone's voice is tried between its words and from the
# recording's start; seconds 0 runs the silences alone.
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" recorder_bench)
bench_start_display
bench_start_sound
pactl load-module module-sine sink=speakers frequency=1000 >/dev/null
export CASTORA_BENCH_MONITOR=speakers.monitor
"$bin" "${2:-60}" "${@:3}"
