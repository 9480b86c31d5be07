#!/usr/bin/env bash
# The desktop ends the program as a logout does: SIGTERM to the real program under a virtual
# display must close it as closing its window does (exit code 0, the column layout and the tree
# width stored) within a time limit; a second signal during that close ends it at once.
#
# Usage: tools/check-termination.sh [SECONDS_ALLOWED]   (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
BIN=$(realpath "$BUILD_DIR/bin")
export QV_ALLOWED=${1:-10}

source "$PWD/tools/scratch-catalogue.sh" "$(realpath "$BUILD_DIR/fixtures")" --recurse
sqlite3 "$DB" "delete from settings where Key = 'Settings:LastTreeWidth' or Key like 'Settings\\ListView:%'"

bash "$PWD/tools/with-virtual-display.sh" 1440x900 bash -c '
  set -e
  # Starts the program and waits for its window; sets pid.
  start() {
    QT_QPA_PLATFORM=xcb "$0/quarvelstone" & pid=$!
    bash "$1/wait-for-window.sh" >/dev/null || { echo "no window appeared" >&2; kill -KILL $pid; exit 1; }
    sleep 2
  }
  # Waits at most $1 seconds for the program to end; sets code to its exit code, or "running".
  ended_within() {
    for _ in $(seq $(($1 * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid 2>/dev/null || true; code=running; return; fi
    code=0; wait $pid || code=$?
  }

  start "$1"
  kill -TERM $pid
  ended_within "$QV_ALLOWED"
  echo "after SIGTERM: exit code $code"
  [ "$code" = 0 ] || { echo "SIGTERM did not close the program within $QV_ALLOWED s" >&2; exit 1; }
  width=$(sqlite3 "$2" "select count(*) from settings where Key = '"'"'Settings:LastTreeWidth'"'"'")
  layout=$(sqlite3 "$2" "select count(*) from settings where Key like '"'"'Settings\\ListView:ColId%'"'"'")
  echo "tree width stored: $width, column positions stored: $layout"
  [ "$width" -gt 0 ] && [ "$layout" -gt 0 ] || { echo "the settings were not stored at the close" >&2; exit 1; }

  start "$1"
  kill -TERM $pid
  kill -INT $pid
  ended_within 5
  echo "after SIGTERM and SIGINT: exit code $code"
  [ "$code" != running ] || { echo "a second signal did not end the program" >&2; exit 1; }
'  "$BIN" "$PWD/tools" "$DB"
