# Shared set-up of the benchmark scripts, sourced by them: a scratch folder,
# a private Xvfb at 1920x1080 (24-bit) and, on request, a private PulseAudio
# server with a null sink called "speakers". Everything started here is ended
# and the scratch folder removed when the script exits.
bench_scratch=$(mktemp -d /tmp/castora-bench.XXXXXX)
bench_pids=()
trap 'for p in "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$bench_scratch"' EXIT

# bench_binary BUILD_DIR NAME: the benchmark NAME of a build folder, given as
# an absolute path or relative to the checkout; fails, saying so, when it has
# not been built.
bench_binary() {
  local build=$1
  case $build in
    /*) ;;
    *) build=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/$build ;;
  esac
  if [ ! -x "$build/bench/$2" ]; then
    echo "bench: $build/bench/$2 is missing: build it with cmake --build <build dir> --target $2" >&2
    return 1
  fi
  echo "$build/bench/$2"
}

# -noreset: the probe below is the server's first client, and its leaving
# would reset the server; a benchmark that connects during the reset would
# wait forever for the server's answer.
bench_start_display() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$bench_scratch/display" \
    >"$bench_scratch/xvfb.log" 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 200); do [ -s "$bench_scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -n1 "$bench_scratch/display")
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
}

bench_start_sound() {
  local pulse=$bench_scratch/pulse
  mkdir -p "$pulse"
  PULSE_RUNTIME_PATH=$pulse PULSE_STATE_PATH=$pulse HOME=$pulse \
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
      --load="module-null-sink sink_name=speakers" \
      --load="module-native-protocol-unix socket=$pulse/native auth-anonymous=1" \
      --log-target=file:"$bench_scratch/pulse.log" >/dev/null 2>&1 &
  bench_pids+=($!)
  export PULSE_SERVER=unix:$pulse/native
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
}

# bench_keep_sound_running: an idle null sink renders two seconds in one
# block; a quiet stream at low latency keeps it running in short blocks, as a
# sound card does, and a suspend and resume ends the long block under way.
bench_keep_sound_running() {
  pacat --playback --raw --latency-msec=20 /dev/zero >/dev/null 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs)" ] && break; sleep 0.02; done
  pactl suspend-sink speakers 1 && pactl suspend-sink speakers 0
}
