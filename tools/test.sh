#!/usr/bin/env bash
# Installs, builds and runs the whole test suite. Warnings are errors here (QV_WERROR=OFF
# to let them pass while you work).
set -euo pipefail
cd "$(dirname "$0")/.."
QV_WERROR=${QV_WERROR:-ON} bash tools/build.sh
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "${QV_BUILD_DIR:-build}" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 600 "$@"
