#!/usr/bin/env bash
# Installs the dependencies, then configures and builds everything into build/, or only the
# targets given as arguments (the sanitizer scripts make build/'s fixtures: qv_fixtures).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
BUILD_DIR=${QV_BUILD_DIR:-build}
# Lets ccache reuse objects across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# QV_WERROR=ON (or 1) makes warnings errors, QV_WERROR=OFF ends that; unset keeps the folder's choice.
OPTIONS=()
[ -n "${QV_WERROR:-}" ] && OPTIONS+=("-DQV_WERROR=$QV_WERROR")
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ${#OPTIONS[@]} -gt 0 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${OPTIONS[@]}" >/dev/null
fi
TARGETS=()
[ $# -eq 0 ] || TARGETS=(--target "$@")
cmake --build "$BUILD_DIR" "${TARGETS[@]}" -- -j"${QV_JOBS:-$(nproc)}"
