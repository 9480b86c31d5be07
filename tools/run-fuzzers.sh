#!/usr/bin/env bash
# Builds every libFuzzer target once and runs each for a given time on a seed corpus of the
# files of every format, whole and damaged; fails when any target finds a crash, a time-out or a
# memory blow-up.
#   tools/run-fuzzers.sh [SECONDS_EACH]        (15 by default)
# The build uses clang in build-fuzz/ (QV_FUZZ=ON), the same folder as tools/run-fuzzer.sh.
# Seeds: tools/fuzz-seeds.sh (the fixtures' first 64 KB and damaged small files of every
# format, behind the choice bytes of a target that takes them).
set -euo pipefail
SECONDS_EACH=${1:-15}
cd "$(dirname "$0")/.."
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
TARGETS=()
for source in tests/fuzz/fuzz_*.cpp; do
  TARGETS+=("$(basename "$source" .cpp)")
done
bash tools/fuzz-build.sh "${TARGETS[@]}"

# Made once here, not by the targets side by side.
bash tools/fuzz-seeds.sh "${TARGETS[0]}" >/dev/null

# Offscreen Qt, no leak report noise from Qt's global statics.
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
# One target: its output goes to build-fuzz/TARGET.log; the exit code says whether it found a fault.
run_target() {
  local target=$1 seeds
  seeds=$(bash tools/fuzz-seeds.sh "$target")
  mkdir -p "$BUILD/corpus/$target" "$BUILD/artifacts/$target"
  echo "== $target: ${SECONDS_EACH} s on $(ls "$seeds" | wc -l) seeds" > "$BUILD/$target.log"
  "$BUILD/bin/$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target/" "$BUILD/corpus/$target" "$seeds" \
    >> "$BUILD/$target.log" 2>&1
}

# The targets run side by side, QV_JOBS at a time (the processors by default), so that the
# whole run takes about as long as one target's time per round of them.
PARALLEL=${QV_JOBS:-$(nproc)}
declare -A PIDS=()
for target in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do
    wait -n || true
  done
  run_target "$target" &
  PIDS[$target]=$!
done
FAILED=()
for target in "${TARGETS[@]}"; do
  if wait "${PIDS[$target]}"; then
    grep -E "^== |^stat::number_of_executed_units|^Done" "$BUILD/$target.log" || true
  else
    tail -n 40 "$BUILD/$target.log"
    FAILED+=("$target")
  fi
done
if [ ${#FAILED[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${FAILED[*]} (inputs in $BUILD/artifacts/)"
  exit 1
fi
echo "all ${#TARGETS[@]} fuzz targets ran ${SECONDS_EACH} s without a fault"
