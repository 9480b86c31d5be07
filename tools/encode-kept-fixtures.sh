#!/usr/bin/env bash
# Encodes the audio fixtures that are kept in tests/fixtures instead of being made at build time:
# those whose encoder picks its arithmetic by the processor, so that the same source gives other
# bytes on another machine, and tests that hold their analysis to recorded values would fail
# there. Run by hand, once, when such a fixture is added or its encoding changes; commit the files
# and re-record the tables (docs/CONTRIBUTING.md).
#
# libopus (opusenc and ffmpeg's libopus encoder) searches its codebooks with approximate
# reciprocals (rcpps, rsqrtps), whose bits differ from one processor make to another.
#
# Takes source.wav and cover.jpg from a fixture folder made by tools/make-fixtures.sh.
set -euo pipefail
FIXTURES=$(realpath "${1:?usage: encode-kept-fixtures.sh FIXTURE_FOLDER}")
OUT=$(realpath "$(dirname "$0")/../tests/fixtures")
exec </dev/null
FF=(ffmpeg -nostdin -hide_banner -loglevel error -y)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

cp "$FIXTURES/source.wav" "$FIXTURES/cover.jpg" .
"${FF[@]}" -i source.wav -t 5 -map_metadata -1 -bitexact -c:a pcm_s16le short.wav

# opus.opus: the 30 s source at 48 kbit/s (lower than the other lossy encodes, to stay small).
opusenc --quiet --serial 1 --bitrate 48 source.wav "$OUT/opus.opus"
# tagged.opus before tools/make-fixtures.sh adds its comments and the large picture with mutagen.
opusenc --quiet --serial 2 --bitrate 96 --artist "Encoder Artist" --title "Encoder Title" --picture cover.jpg \
  short.wav "$OUT/tagged.opus"
"${FF[@]}" -i short.wav -c:a libopus -b:a 96k -metadata title="FF Title" "$OUT/ff_opus.opus"
