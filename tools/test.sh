#!/usr/bin/env bash
# Installs, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "${QV_BUILD_DIR:-build}" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 600 "$@"
