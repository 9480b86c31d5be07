#!/usr/bin/env bash
# Makes the folder on which the import's pace is measured against plain decoding: COUNT files
# of 30 to 60 seconds, a quarter each MP3, FLAC (with two pictures of about 500 KB), Ogg Vorbis
# and M4A. Ten different sources per format (noise and tones, some cut off near 16 kHz as a
# transcode would be) are encoded once and copied under distinct names.
#
# Usage: bench/make-import-corpus.sh FOLDER [COUNT]   (COUNT defaults to 200)
set -euo pipefail
TARGET=$1
COUNT=${2:-200}
SOURCES=10
mkdir -p "$TARGET"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Two distinct pictures of about 500 KB (noise compresses badly, so the size stays).
for p in 1 2; do
  convert -size 520x520 xc: +noise Random -seed "$p" -quality 92 "$WORK/cover$p.jpg"
done

encode() { # index seconds cutoff
  local i=$1 seconds=$2 cutoff=$3 src="$WORK/src$1.wav"
  ffmpeg -nostdin -loglevel error -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=44100:a=0.25:seed=$i" \
    -f lavfi -i "sine=f=$((220 * (i + 1))):d=$seconds:r=44100" \
    -filter_complex "[0][1]amix=inputs=2,lowpass=f=$cutoff,aformat=channel_layouts=stereo" -ac 2 "$src"
  ffmpeg -nostdin -loglevel error -i "$src" -c:a libmp3lame -b:a 320k "$WORK/s$i.mp3"
  ffmpeg -nostdin -loglevel error -i "$src" -c:a flac "$WORK/s$i.flac"
  metaflac --import-picture-from="3||front|520x520x24|$WORK/cover1.jpg" \
           --import-picture-from="4||back|520x520x24|$WORK/cover2.jpg" "$WORK/s$i.flac"
  ffmpeg -nostdin -loglevel error -i "$src" -c:a libvorbis -q:a 6 "$WORK/s$i.ogg"
  ffmpeg -nostdin -loglevel error -i "$src" -c:a aac -b:a 256k "$WORK/s$i.m4a"
  rm -f "$src"
}

for ((i = 0; i < SOURCES; i++)); do
  seconds=$((30 + i * 3))
  cutoff=$(( i % 2 == 0 ? 20000 : 16000 ))
  encode "$i" "$seconds" "$cutoff" &
  (( (i + 1) % 4 == 0 )) && wait
done
wait

FORMATS=(mp3 flac ogg m4a)
for ((n = 0; n < COUNT; n++)); do
  ext=${FORMATS[n % 4]}
  cp "$WORK/s$(( (n / 4) % SOURCES )).$ext" "$TARGET/$(printf '%03d' "$n").$ext"
done
echo "$COUNT files in $TARGET"
