#!/usr/bin/env bash
# Prints the seed folder of one fuzz target, for tools/run-fuzzer.sh and tools/run-fuzzers.sh:
#   tools/fuzz-seeds.sh TARGET
# A target whose input is no file (a text frame, a list of reads) has small seeds of its own in
# tests/fuzz/seeds/TARGET. The others take what tools/make-fuzz-seeds.sh makes in
# build-fuzz/seeds from the fixtures (those of the test build, else made here), once for each
# version of the two scripts.
set -euo pipefail
TARGET=${1:?usage: fuzz-seeds.sh TARGET}
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
SEEDS="$BUILD/seeds"
version=$(cat tools/make-fuzz-seeds.sh tools/make-fixtures.sh tests/fuzz/open-findings.txt | sha1sum | cut -d' ' -f1)
if [ "$(cat "$SEEDS/.stamp" 2>/dev/null)" != "$version" ]; then
  FIXTURES=${QV_FIXTURE_DIR:-${QV_BUILD_DIR:-build}/fixtures}
  if [ ! -f "$FIXTURES/.stamp" ]; then
    FIXTURES="$BUILD/fixtures"
    [ -f "$FIXTURES/.stamp" ] || bash tools/make-fixtures.sh "$FIXTURES" >&2
  fi
  bash tools/make-fuzz-seeds.sh "$SEEDS" "$FIXTURES" >&2
  # Known, not yet mended faults stay out of the seeds (tests/fuzz/open-findings.txt says which;
  # it may list none).
  { grep -v -e '^#' -e '^$' tests/fuzz/open-findings.txt || true; } | while read -r seed; do rm -f "$SEEDS/$seed"; done
  echo "$version" > "$SEEDS/.stamp"
fi
if [ -d "tests/fuzz/seeds/$TARGET" ]; then
  echo "tests/fuzz/seeds/$TARGET"
elif [ -d "$SEEDS/$TARGET" ]; then
  echo "$SEEDS/$TARGET"
else
  echo "$SEEDS/files"
fi
