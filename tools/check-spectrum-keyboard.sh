#!/usr/bin/env bash
# The spectrum window as a user opens it under a virtual display, with no window manager to hand
# the keyboard around: Ctrl+M opens it with the keyboard, so that Esc pressed at once closes it,
# and the keyboard is back in the main window then. Screenshots of both moments are saved.
#
# Usage: tools/check-spectrum-keyboard.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
OUT=$(realpath -m "${1:-$BUILD_DIR/screenshots}")
BIN=$(realpath "$BUILD_DIR/bin")
mkdir -p "$OUT"

# A catalogue of one file, kept beside the screenshots.
mkdir -p "$OUT/music"
cp "$BUILD_DIR/fixtures/transcode_128_to_320.mp3" "$OUT/music/"
source "$PWD/tools/scratch-catalogue.sh" "$OUT/music"

bash "$PWD/tools/with-virtual-display.sh" 1440x900 bash -c '
  set -e
  QT_QPA_PLATFORM=xcb "$0/quarvelstone" & pid=$!
  win=$(bash "$2/wait-for-window.sh") || { echo "no window appeared" >&2; kill $pid; exit 1; }
  sleep 2
  focused() { xdotool getwindowfocus getwindowname 2>/dev/null || true; }
  # As a click on the main window gives it the keyboard.
  xdotool windowfocus --sync "$win"
  xdotool key ctrl+m
  spectrum=$(bash "$2/wait-for-window.sh" "^Frequency spectrum") || { echo "no spectrum window" >&2; kill $pid; exit 1; }
  sleep 1
  echo "keyboard after Ctrl+M: $(focused)"
  import -window root "$1/spectrum-opened.png"
  xdotool key Escape
  sleep 1
  echo "keyboard after Esc: $(focused)"
  import -window root "$1/spectrum-after-esc.png"
  open=$(xdotool search --onlyvisible --name "^Frequency spectrum" 2>/dev/null | wc -l)
  back=$(focused)
  /usr/bin/python3 "$2/x11-close-window.py" "$win"
  for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  [ "$open" -eq 0 ] || { echo "Esc did not close the spectrum window" >&2; exit 1; }
  [ "$back" = "Quarvelstone" ] || { echo "the keyboard is not back in the main window" >&2; exit 1; }
  echo "Esc closed the spectrum window"
' "$BIN" "$OUT" "$PWD/tools"
