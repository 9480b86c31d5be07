# Sourced by the scripts that start the program over a catalogue of their own: a scratch
# XDG_DATA_HOME and XDG_RUNTIME_DIR (removed when the script exits), a catalogue imported from
# FOLDER by qv-import, with the settings of a start that is not the first one (no disclaimer, no
# settings dialog in the picture). Needs BIN (the folder of the programs); sets SCRATCH and DB.
#
# Usage: source tools/scratch-catalogue.sh FOLDER [QV-IMPORT OPTIONS...]
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
export XDG_DATA_HOME="$SCRATCH/data" XDG_RUNTIME_DIR="$SCRATCH/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
DB="$XDG_DATA_HOME/Quarvelstone/quarvelstone.db3"

"$BIN/qv-import" "$@" >"$SCRATCH/import.txt"
sqlite3 "$DB" \
  "delete from settings where Key in ('Settings:AutoShowDisclaimer', 'Settings:AutoShowDialog');
   insert into settings(Key, value_i) values ('Settings:AutoShowDisclaimer', 0), ('Settings:AutoShowDialog', 0);"
