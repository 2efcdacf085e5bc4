#!/usr/bin/env bash
# Runs the media player benchmark on its own Xvfb at 1920x1080 (24-bit) and
# its own PulseAudio server with a null sink, kept rendering in short blocks
# as a sound card does.
# Usage: bench/player-bench.sh [build dir] [seconds]
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-60}
bin=$(cd "$(dirname "$0")/.." && pwd)/$build_dir/bench/player_bench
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
pacat --playback --raw --latency-msec=20 /dev/zero >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.02; done
pactl suspend-sink speakers 1 && pactl suspend-sink speakers 0

"$bin" "$seconds"
