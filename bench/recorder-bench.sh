#!/usr/bin/env bash
# Runs the recorder benchmark on its own Xvfb at 1920x1080 (24-bit) and its
# own PulseAudio server, whose default output (a null sink) plays a 1 kHz tone.
# Usage: bench/recorder-bench.sh [build dir] [seconds]
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
bin=$(cd "$(dirname "$0")/.." && pwd)/$build_dir/bench/recorder_bench
scratch=$(mktemp -d /tmp/castora-bench.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$scratch/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

mkdir -p "$scratch/pulse"
PULSE_RUNTIME_PATH=$scratch/pulse PULSE_STATE_PATH=$scratch/pulse HOME=$scratch/pulse \
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    --load="module-null-sink sink_name=speakers" \
    --load="module-native-protocol-unix socket=$scratch/pulse/native auth-anonymous=1" \
    --log-target=file:"$scratch/pulse.log" >/dev/null 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$scratch/pulse/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl load-module module-sine sink=speakers frequency=1000 >/dev/null
export CASTORA_BENCH_MONITOR=speakers.monitor

"$bin" "$seconds"
