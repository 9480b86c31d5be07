#!/usr/bin/env bash
# Starts the program under a virtual X display over damaged catalogue files, as a user would.
#
# First, a file that is no catalogue at all, answered No: the program must end with exit code 1
# and leave the file as it was.
#
# Then a catalogue made by the program (the generated fixtures imported by qv-import, their rows
# repeated by SQL, as the benchmarks' generator writes its rows, until the title table has
# interior pages below its root; one window session stores its settings), damaged in each of the
# ways below, and answered as a user would: Yes to the question, Escape to every other box, the
# window closed once it shows (a session that finds the damage only while it reads the rows
# tells so, and the next start asks). Each start must end within 10 s of its window's close.
# Prints a table: the rows taken over by the program and those an independent reader finds on
# the kept file's pages (tests/support/sqlite_page_scan.py), the settings taken over, whether
# the kept file is the damaged file byte for byte, and the kind of the report.
#
# Usage: tools/check-damaged-database.sh [SCREENSHOT_FOLDER]
# QV_DAMAGES picks damages of the list below (cut25 ... not-sqlite), separated by blanks.
# The folder receives a screenshot of every box answered (default: build/screenshots/damaged).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QV_BUILD_DIR:-build}
BIN=$(realpath "$BUILD_DIR/bin")
SHOTS=$(realpath -m "${1:-$BUILD_DIR/screenshots/damaged}")
SCAN=$PWD/tests/support/sqlite_page_scan.py
TOOLS=$PWD/tools
PAGE=4096
mkdir -p "$SHOTS"

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
export XDG_RUNTIME_DIR="$SCRATCH/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Runs one start of the program over the data folder $1 and answers it like a user; $2 names its
# screenshots, $3 is the key that answers the question whether to rescue (default Return: Yes).
# A box before the window is that question; any other box gets Escape; the window is closed
# once it has loaded. Prints "asked" when the question came, "still running" when the start did
# not end within 10 s of its window's close, and "exit CODE".
answer_one_start() {
  XDG_DATA_HOME="$1" bash "$TOOLS/with-virtual-display.sh" 1280x800 bash -c '
    BIN=$0 SHOT=$1 TOOLS=$2 ANSWER=$3
    QT_QPA_PLATFORM=xcb "$BIN/quarvelstone" 2>/dev/null & pid=$!
    n=0 window=
    for _ in $(seq 90); do
      kill -0 $pid 2>/dev/null || break
      sleep 1
      box= main=
      for win in $(xdotool search --onlyvisible --name "^Quarvelstone" 2>/dev/null || true); do
        width=$(xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: \([0-9]*\)x.*/\1/p")
        if [ "${width:-0}" -ge 1000 ]; then main=$win; else box=$win; fi
      done
      if [ -n "$box" ]; then
        n=$((n + 1))
        import -window root "$SHOT-$n.png"
        # The question comes before the window; boxes beside the window are other boxes.
        if [ -z "$window$main" ] && [ -z "$(ls "$XDG_DATA_HOME/Quarvelstone" | grep -F .damaged-)" ]; then
          echo asked
          xdotool key --window "$box" "$ANSWER"
        else
          xdotool key --window "$box" Escape
        fi
      fi
      [ -n "$main" ] && [ -z "$window" ] && window=$main && continue
      if [ -z "$box" ] && [ -n "$main" ]; then
        python3 "$TOOLS/x11-close-window.py" "$main" 2>/dev/null
        for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
        break
      fi
    done
    if kill -0 $pid 2>/dev/null; then
      import -window root "$SHOT-still-running.png"
      kill $pid
      echo "still running"
    fi
    wait $pid
    echo "exit $?"
  ' "$BIN" "$2" "$TOOLS" "${3:-Return}"
}

# 1. No to a file that is no catalogue.
data="$SCRATCH/no"
mkdir -p "$data/Quarvelstone"
head -c 8192 /dev/urandom >"$data/Quarvelstone/quarvelstone.db3"
before=$(sha256sum <"$data/Quarvelstone/quarvelstone.db3")
result=$(answer_one_start "$data" "$SHOTS/no" alt+n)
echo "$result" | grep -q "^exit 1$" || { echo "No did not end the program with exit code 1: $result" >&2; exit 1; }
[ "$(sha256sum <"$data/Quarvelstone/quarvelstone.db3")" = "$before" ] || { echo "the damaged file was changed" >&2; exit 1; }
echo "No: exit code 1, the damaged file is unchanged"

# 2. A catalogue made by the program.
made="$SCRATCH/made"
mkdir -p "$made"
XDG_DATA_HOME="$made" "$BIN/qv-import" "$BUILD_DIR/fixtures" --recurse >/dev/null
catalogue="$made/Quarvelstone/quarvelstone.db3"
columns=$(sqlite3 "$catalogue" "select group_concat(name, ',') from pragma_table_info('title') where name not in ('row_id', 'filename', 'comment')")
# With comments as rippers leave them, a few thousand rows fill enough leaves.
for copy in $(seq 150); do
  sqlite3 "$catalogue" "insert into title (filename, comment, $columns) select replace(filename, '/fixtures/', '/fixtures $copy/'),
    'Ripped from the original CD $copy, checked against the AccurateRip database, tagged by hand from the booklet; the scans of the cover and the booklet lie beside the files.', $columns
    from title where filename like '%/fixtures/%'"
done
sqlite3 "$catalogue" "delete from settings where Key in ('Settings:AutoShowDisclaimer', 'Settings:AutoShowDialog');
  insert into settings (Key, value_i) values ('Settings:AutoShowDisclaimer', 0), ('Settings:AutoShowDialog', 0);"
answer_one_start "$made" "$SCRATCH/made" >/dev/null
page() { sqlite3 "$catalogue" "$1"; }
root=$(page "select rootpage from sqlite_master where name = 'title'")
interior=$(page "select pageno from dbstat where name = 'title' and pagetype = 'internal' and pageno != $root limit 1")
leaf=$(page "select pageno from dbstat where name = 'title' and pagetype = 'leaf' limit 1 offset 100")
settings=$(page "select pageno from dbstat where name = 'settings' and pagetype = 'leaf' limit 1")
[ -n "$interior" ] || { echo "the made catalogue has no interior page below the root" >&2; exit 1; }
rows=$(page "select count(*) from title")
settings_rows=$(page "select count(*) from settings")
size=$(stat -c %s "$catalogue")
echo "made: $rows rows, $settings_rows settings, $size bytes in pages of $PAGE"

overwrite_page() { dd if="$2" of="$1" bs=$PAGE seek=$(($3 - 1)) count=1 conv=notrunc status=none; }
damage() {
  local file=$1
  case $2 in
    cut*) truncate -s $((size * ${2#cut} / 100)) "$file" ;;
    zeroed-leaf) overwrite_page "$file" /dev/zero "$leaf" ;;
    zeroed-root) overwrite_page "$file" /dev/zero "$root" ;;
    zeroed-interior) overwrite_page "$file" /dev/zero "$interior" ;;
    random-leaf) overwrite_page "$file" /dev/urandom "$leaf" ;;
    page-size-*) printf "\\x$(printf %02x $((${2#page-size-} >> 8)))\\x$(printf %02x $((${2#page-size-} & 255)))" |
      dd of="$file" bs=1 seek=16 conv=notrunc status=none ;;
    zeroed-settings) overwrite_page "$file" /dev/zero "$settings" ;;
    not-sqlite) head -c "$size" /dev/urandom >"$file" ;;
  esac
}

echo "| damage | rows taken over | rows on the pages | settings taken over | kept file unchanged | report |"
echo "|---|---|---|---|---|---|"
failed=0
for kind in ${QV_DAMAGES:-cut25 cut50 cut75 cut90 zeroed-leaf zeroed-root zeroed-interior random-leaf page-size-1024 \
  page-size-768 zeroed-settings not-sqlite}; do
  data="$SCRATCH/$kind"
  mkdir -p "$data/Quarvelstone"
  file="$data/Quarvelstone/quarvelstone.db3"
  cp "$catalogue" "$file"
  damage "$file" "$kind"
  notes=""
  for start in 1 2; do
    cp "$file" "$SCRATCH/found"
    result=$(answer_one_start "$data" "$SHOTS/$kind-$start")
    grep -q "still running" <<<"$result" && notes="$notes; start $start did not end after its window was closed"
    grep -q "^exit 0$" <<<"$result" || notes="$notes; start $start: $(grep ^exit <<<"$result")"
    grep -q "^asked$" <<<"$result" && break
  done
  kept=$(ls "$data"/Quarvelstone/quarvelstone.db3.damaged-* 2>/dev/null | grep -v journal | head -1 || true)
  if [ -z "$kept" ]; then
    echo "| $kind | no rescue was offered$notes |"
    failed=1
    continue
  fi
  # What the rescue took over, from its line in the program's log (the window adds settings later).
  rescued=$(grep -h "Rescued .* rows" "$data"/Quarvelstone/Logs/* | tail -1)
  taken=$(sed -n 's/.*Rescued \([0-9]*\) rows.*/\1/p' <<<"$rescued")
  taken_settings=$(sed -n 's/.* and \([0-9]*\) settings.*/\1/p' <<<"$rescued")
  [ "$taken" = "$(sqlite3 "$file" "select count(*) from title")" ] || notes="$notes; the catalogue holds other rows than the rescue took over"
  scanned=$(/usr/bin/python3 "$SCAN" scan "$kept" $PAGE "$file" | /usr/bin/python3 -c 'import json, sys; print(len(json.load(sys.stdin)["title"]))')
  # Against the file as the start that asked found it; a start whose window was being made when
  # it met the damage (a settings page) had written the header's change counter at its open.
  unchanged=yes
  if ! cmp -s "$kept" "$SCRATCH/found"; then
    differing=$(cmp -l "$kept" "$SCRATCH/found" | awk '{ printf "%s%d", NR > 1 ? ", " : "", $1 - 1 }' || true)
    unchanged="no: bytes $differing"
  fi
  # The report's kind, from the same line.
  case $rescued in
    *"(complete: 1, "*"settings (complete: 1,"*) report=information ;;
    *Rescued*) report=warning ;;
    *) report="no report" ;;
  esac
  echo "| $kind | $taken | $scanned | $taken_settings of $settings_rows | $unchanged | $report$notes |"
  [ "$taken" = "$scanned" ] && [ -z "$notes" ] || failed=1
done
echo "screenshots: $SHOTS"
exit $failed
