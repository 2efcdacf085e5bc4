#!/usr/bin/env bash
# One command from a fresh machine to a full test run: install, build, then every
# test inside a private network namespace with its own X server. A second build
# with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer then runs
# the tests of the windows and routes that pass heap blocks between threads,
# those of the sound output, the media player and the recorder, and the real
# program's ends (a lost display, SIGTERM under load)
# (SKIP_SANITIZE=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ -z "${SKIP_INSTALL:-}" ]; then scripts/install-deps.sh; fi
scripts/build.sh
scripts/test-env.sh ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" "$@"

if [ -z "${SKIP_SANITIZE:-}" ]; then
  asan_dir=${BUILD_DIR:-build}-sanitize
  export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCASTORA_SANITIZE=ON >/dev/null
  cmake --build "$asan_dir" -j "$(nproc)" --target ui_binding_tests ui_qr_tests ui_hub_tests ui_window_tests ui_settings_tests routing_tests \
    media_sound_tests media_player_tests media_player_display_tests ui_overlay_tests ui_overlay_window_tests \
    recorder_tests recorder_pulse_tests \
    inkboard_model_tests inkboard_window_tests inkboard_export_tests ui_photo_tests ui_photo_window_tests \
    inkboard_document_tests inkboard_panes_tests panes_tests inkboard_documents_tests inkboard_doc_panes_tests \
    inkboard_scaled_tests ui_scaled_desktop_tests ui_mode_change_tests ui_mode_change_scaled_tests \
    program_end_tests Castora3 castora3_res Warden sc filedockd nginx-launcher SlideHand
  LSAN_OPTIONS=suppressions=$PWD/tests/ui/lsan.supp ASAN_OPTIONS=detect_leaks=1 \
    scripts/test-env.sh ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)" -L '^(ui|routing|player|recorder|inkboard|panes|program)'
fi
