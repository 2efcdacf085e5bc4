#!/usr/bin/env bash
# One command from a fresh machine to a running program: install, build, start.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then scripts/install-deps.sh; fi
scripts/build.sh
exec "${BUILD_DIR:-build}/bin/Castora3" "$@"
