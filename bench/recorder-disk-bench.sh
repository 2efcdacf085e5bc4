#!/usr/bin/env bash
# Runs the recorder's disk benchmark on its own Xvfb at 1920x1080 (24-bit)
# and its own PulseAudio server (the recording's sound is the output's monitor).
# Usage: bench/recorder-disk-bench.sh [build dir] [seconds] [folder to write in]
set -euo pipefail
source "$(dirname "$0")/bench-env.sh"
bin=$(bench_binary "${1:-build}" recorder_disk_bench)
bench_start_display
bench_start_sound
"$bin" "${2:-60}" "${3:-$bench_scratch}"
