#!/usr/bin/env bash
# Installs, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/build.sh
exec "${QV_BUILD_DIR:-build}/bin/quarvelstone" "$@"
