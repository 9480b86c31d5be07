#!/usr/bin/env bash
# Starts the program under a virtual X display over a catalogue imported from the generated
# fixtures, saves a screenshot of the screen, then closes the window the way a window manager
# does (WM_DELETE_WINDOW) and checks that the program stored its layout and exited with 0.
#
# Usage: tools/screenshot-window.sh [OUTPUT.png] [FOLDER_TO_IMPORT]
# With SEARCH set, that text is typed into the search box (Ctrl+F) before the screenshot.
# The catalogue lives in a scratch XDG_DATA_HOME; the user's own one is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots/window.png}")
SOURCE=$(realpath "${2:-$BUILD_DIR/fixtures}")
BIN=$(realpath "$BUILD_DIR/bin")
mkdir -p "$(dirname "$OUT")"

source "$PWD/tools/scratch-catalogue.sh" "$SOURCE" --recurse

bash "$PWD/tools/with-virtual-display.sh" 1440x900 bash -c '
  set -e
  QT_QPA_PLATFORM=xcb "$0/quarvelstone" & pid=$!
  win=$(bash "$2/wait-for-window.sh") || { echo "no window appeared" >&2; kill $pid; exit 1; }
  sleep 2
  if [ -n "${SEARCH:-}" ]; then
    xdotool windowfocus --sync "$win" key --window "$win" ctrl+f
    xdotool type --window "$win" --delay 30 "$SEARCH"
    sleep 1
  fi
  import -window root "$1"
  /usr/bin/python3 "$2/x11-close-window.py" "$win"
  for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  echo "exit code: $?"
' "$BIN" "$OUT" "$PWD/tools"
echo "rows in the catalogue: $(sqlite3 "$DB" 'select count(*) from title')"
layout=$(sqlite3 "$DB" "select count(*) from settings where Key like 'Settings\\ListView:ColId%'")
echo "column positions stored at close: $layout"
echo "screenshot: $OUT"
[ "$layout" -gt 0 ] || { echo "the layout was not stored" >&2; exit 1; }
