#!/usr/bin/env bash
# Builds and runs one libFuzzer target for a given time.
#   tools/run-fuzzer.sh TARGET SECONDS [SEED_FOLDER...]
# Targets: the tests/fuzz/*.cpp names (fuzz_id3v2_text, fuzz_mpeg_header, ...).
# The build uses clang in build-fuzz/ (QV_FUZZ=ON); the corpus grows in build-fuzz/corpus/TARGET
# from the seeds of tools/fuzz-seeds.sh and any SEED_FOLDER, crashes land in
# build-fuzz/artifacts/TARGET/.
set -euo pipefail
TARGET=${1:?usage: run-fuzzer.sh TARGET SECONDS [SEED_FOLDER...]}
SECONDS_TO_RUN=${2:?usage: run-fuzzer.sh TARGET SECONDS [SEED_FOLDER...]}
shift 2
cd "$(dirname "$0")/.."
bash tools/fuzz-build.sh "$TARGET"
SEEDS=$(bash tools/fuzz-seeds.sh "$TARGET")
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
CORPUS="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/$TARGET"
mkdir -p "$CORPUS" "$ARTIFACTS"
# Offscreen Qt, no leak report noise from Qt's global statics.
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
exec "$BUILD/bin/$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=10 \
  -max_len=65536 -artifact_prefix="$ARTIFACTS/" "$CORPUS" "$SEEDS" "$@"
