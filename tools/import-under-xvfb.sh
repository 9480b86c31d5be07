#!/usr/bin/env bash
# Imports a folder through the window as a user does, under a virtual X display: the import
# button, the dialog's OK (the folder preset as the last imported one), screenshots of the
# footer while the import runs (the grid is scrolled meanwhile to show that the window answers),
# a screenshot of the statistics box at the end; then the same folder through qv-import, and
# the files per second of both.
#
# Usage: tools/import-under-xvfb.sh FOLDER OUTPUT_FOLDER
# The catalogues live in scratch XDG_DATA_HOME folders; the user's own one is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
SOURCE=$(realpath "$1")
OUT=$(realpath -m "$2")
BIN=$(realpath "$BUILD_DIR/bin")
mkdir -p "$OUT"

# A catalogue holding the generated fixtures (so that the grid has rows to scroll), not at its
# first start, and the dialog offering the folder.
PREFILL=$(realpath "$BUILD_DIR/fixtures")
source "$PWD/tools/scratch-catalogue.sh" "$PREFILL" --recurse
sqlite3 "$DB" "
  delete from settings where Key in ('Settings:ImportFolder', 'Settings:RecurseFolder', 'Settings:LimitFileTypes');
  insert into settings(Key, value_i) values ('Settings:RecurseFolder', 1), ('Settings:LimitFileTypes', 0);
  insert into settings(Key, value_s) values ('Settings:ImportFolder', '$SOURCE');"

bash "$PWD/tools/with-virtual-display.sh" 1440x900 bash -c '
  set -e
  BIN=$0; OUT=$1; TOOLS=$2; LOGS=$3
  QT_QPA_PLATFORM=xcb "$BIN/quarvelstone" & pid=$!
  win=$(bash "$TOOLS/wait-for-window.sh") || { echo "no window appeared" >&2; kill $pid; exit 1; }
  sleep 2
  import -window root "$OUT/before.png"
  # The import button is the first of the toolbar.
  xdotool mousemove --window "$win" 18 18 click 1
  sleep 1.5
  import -window root "$OUT/dialog.png"
  xdotool key Return
  for i in 1 2 3 4 5 6 7 8; do
    sleep 1.5
    import -window root "$OUT/during-$i.png"
    # The grid scrolls while the import runs.
    xdotool mousemove --window "$win" 700 300 click 1 key Page_Down
    grep -qs "Import finished" -r "$LOGS" && break || true
  done
  for _ in $(seq 1200); do
    grep -qs "Import finished" -r "$LOGS" && break
    sleep 0.25
  done
  sleep 1.5
  import -window root "$OUT/statistics.png"
  xdotool key Return
  sleep 1
  import -window root "$OUT/after.png"
  /usr/bin/python3 "$TOOLS/x11-close-window.py" "$win"
  for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid
  echo "exit code: $?"
' "$BIN" "$OUT" "$PWD/tools" "$XDG_DATA_HOME/Quarvelstone/Logs"

LOG=$(grep -rl "Import finished" "$XDG_DATA_HOME/Quarvelstone/Logs" | head -1)
files=$(grep -o "Scanned [0-9,.]* files" "$LOG" | tail -1 | tr -dc "0-9")
seconds=$(grep -o "total duration: [0-9.,]*" "$LOG" | tail -1 | sed "s/.*: //; s/,//g")
echo "window rows: $(sqlite3 "$DB" 'select count(*) from title')"
echo "window files: $files"
echo "window seconds: $seconds"
echo "window files/s: $(python3 -c "print(round($files / $seconds, 1))")"

# The same import without the window, onto the same catalogue.
export XDG_DATA_HOME="$SCRATCH/reference"
mkdir -p "$XDG_DATA_HOME"
"$BIN/qv-import" "$PREFILL" --recurse >/dev/null
"$BIN/qv-import" "$SOURCE" --recurse | sed "s/^/qv-import /"
