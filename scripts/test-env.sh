#!/usr/bin/env bash
# Runs a command inside the test environment: a private network namespace whose
# loopback is up with the extra address 127.0.0.2 (the PC's one "adapter" address),
# an Xvfb display, a PulseAudio daemon with a null sink, a throw-away HOME, and
# only the fonts the set-up installs (test-fonts.conf).
# No traffic can leave the machine from inside.
set -euo pipefail
if [ -z "${CASTORA_IN_TESTENV:-}" ]; then
  export CASTORA_IN_TESTENV=1
  exec unshare -n -- "$0" "$@"
fi

ip link set lo up
ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true

scratch=$(mktemp -d /tmp/castora-test.XXXXXX)
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Text measures alike on every machine: the fonts a desktop adds stay out.
export FONTCONFIG_FILE=$(cd "$(dirname "$0")" && pwd)/test-fonts.conf

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"; }
trap cleanup EXIT

# Xvfb picks a free display number itself: several test runs may share the machine.
# -noreset: a client connecting while the server resets after its last client left
# would wait forever for the server's answer.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$scratch/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

if command -v pulseaudio >/dev/null; then
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    --load=module-null-sink --load=module-native-protocol-unix \
    --log-target=file:"$scratch/pulse.log" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  # An idle null sink renders its next two seconds in one block, so a new
  # stream would wait that long for its second pull. A quiet stream at low
  # latency keeps it running in short blocks, as a sound card does.
  pacat --playback --raw --latency-msec=20 /dev/zero >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.02; done
  # Suspending and resuming ends the long block already under way.
  pactl suspend-sink @DEFAULT_SINK@ 1 && pactl suspend-sink @DEFAULT_SINK@ 0
fi

"$@"
