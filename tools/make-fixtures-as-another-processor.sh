#!/usr/bin/env bash
# Makes the fixtures as an older processor would and compares them with build/fixtures: every
# encoder that tools/make-fixtures.sh runs goes through qemu's user-mode emulation of a processor
# without AVX (Nehalem by default; QV_QEMU_CPU picks another, `qemu-x86_64 -cpu help` lists them).
# Prints one line per fixture, then runs the tables of recorded results on the emulated fixtures;
# fails when an encoder gave other bytes or a table another result. Takes about half an hour: run
# it after adding an encoder or a fixture that a table reads.
#   bash tools/make-fixtures-as-another-processor.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-build/fixtures-emulated}")
CPU=${QV_QEMU_CPU:-Nehalem}
command -v qemu-x86_64 >/dev/null || apt-get install -y -qq --no-install-recommends qemu-user >/dev/null
[ -f build/fixtures/.stamp ] || { echo "build/fixtures is not complete: build first" >&2; exit 1; }

# Each encoder by its own name, run by the emulator.
SHIMS=$(mktemp -d)
trap 'rm -rf "$SHIMS"' EXIT
for tool in ffmpeg lame oggenc opusenc mpcenc speexenc flac metaflac sox wavpack AtomicParsley kid3-cli; do
  printf '#!/bin/sh\nexec qemu-x86_64 -cpu %s %s "$@"\n' "$CPU" "$(command -v "$tool")" >"$SHIMS/$tool"
  chmod +x "$SHIMS/$tool"
done
PATH="$SHIMS:$PATH" bash tools/make-fixtures.sh "$OUT" 2> >(grep -v "TCG doesn't support" >&2)
status=0
/usr/bin/python3 tools/compare-fixtures.py build/fixtures "$OUT" || status=1
QV_FIXTURE_DIR="$OUT" ctest --test-dir build -R 'AnalysisResultsTable|ImportedColumnsTable' --output-on-failure \
  || status=1
exit $status
