#!/usr/bin/env bash
# Builds libFuzzer targets with clang into build-fuzz/ (QV_FUZZ=ON), for tools/run-fuzzer.sh and
# tools/run-fuzzers.sh.
#   tools/fuzz-build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
# libFuzzer needs clang; the normal build and tests do not, so only the fuzz scripts install it.
bash tools/install-deps.sh clang libclang-rt-14-dev
# Lets ccache reuse objects across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
BUILD=${QV_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DQV_FUZZ=ON \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --target "$@" -- -j"${QV_JOBS:-$(nproc)}"
