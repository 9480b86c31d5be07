#!/usr/bin/env bash
# Starts the program under a virtual X display over a damaged catalogue file, answers No to
# the question whether to create it anew, and checks that the program ends with exit code 1
# and leaves the damaged file as it was.
#
# Usage: tools/check-damaged-database.sh [SCREENSHOT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
BIN=$(realpath "$BUILD_DIR/bin")
SHOT=$(realpath -m "${1:-$BUILD_DIR/screenshots/damaged-database.png}")
mkdir -p "$(dirname "$SHOT")"

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
export XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/runtime"
mkdir -p "$XDG_DATA_HOME/Quarvelstone" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
DB="$XDG_DATA_HOME/Quarvelstone/quarvelstone.db3"
head -c 8192 /dev/urandom >"$DB"
before=$(sha256sum "$DB")

set +e
bash "$PWD/tools/with-virtual-display.sh" 1024x768 bash -c '
  QT_QPA_PLATFORM=xcb "$0/quarvelstone" & pid=$!
  win=$(bash "$2/wait-for-window.sh") || { echo "no question appeared" >&2; kill $pid; exit 99; }
  sleep 1
  import -window root "$1"
  xdotool key --window "$win" alt+n
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { echo "still running after No" >&2; kill $pid; exit 98; }
  wait $pid
' "$BIN" "$SHOT" "$PWD/tools"
code=$?
set -e
echo "exit code: $code"
[ "$code" -eq 1 ] || { echo "expected exit code 1" >&2; exit 1; }
[ "$(sha256sum "$DB")" = "$before" ] || { echo "the damaged file was changed" >&2; exit 1; }
echo "the damaged file is unchanged; screenshot: $SHOT"
