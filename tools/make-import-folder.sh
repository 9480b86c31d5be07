#!/usr/bin/env bash
# Makes a folder of COUNT audio files for trying imports: copies of the short generated
# fixtures (MP3 of several bitrates, FLAC, Ogg Vorbis, Opus), 30 to a subfolder.
#
# Usage: tools/make-import-folder.sh FOLDER [COUNT]   (COUNT defaults to 300)
set -euo pipefail
cd "$(dirname "$0")/.."
FIXTURES=$(realpath "${QV_BUILD_DIR:-build}/fixtures")
TARGET=$1
COUNT=${2:-300}
SOURCES=(mp3_320.mp3 mp3_128.mp3 mp3_v0.mp3 play_440.mp3 play_997.mp3 flac_16.flac vorbis_sine.ogg opus.opus)
for name in "${SOURCES[@]}"; do
  [ -f "$FIXTURES/$name" ] || { echo "missing fixture $name: run tools/make-fixtures.sh" >&2; exit 1; }
done
for ((i = 0; i < COUNT; i++)); do
  name=${SOURCES[i % ${#SOURCES[@]}]}
  folder="$TARGET/$(printf 'd%02d' $((i / 30)))"
  mkdir -p "$folder"
  cp "$FIXTURES/$name" "$folder/$(printf '%03d' "$i")-$name"
done
echo "$COUNT files in $TARGET"
