#!/usr/bin/env bash
# One command from a fresh machine to a full test run: install, build, then every
# test inside a private network namespace with its own X server.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ -z "${SKIP_INSTALL:-}" ]; then scripts/install-deps.sh; fi
scripts/build.sh
exec scripts/test-env.sh ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" "$@"
