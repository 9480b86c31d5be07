#!/usr/bin/env bash
# Builds the test programs of the libraries below the window with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs them; any report fails the run.
# The window's tests are left out: Qt Widgets is not built with the sanitizers and its
# event loop makes them slow.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
BUILD=${QV_ASAN_BUILD_DIR:-build-asan}
FOLDERS=(platform core tags1 tags2 engine)
SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The tests read the fixtures of build/ (QV_BUILD_DIR), made there first if need be; this build
# has no fixture rule of its own and never remakes them under a test run of build/.
env -u QV_WERROR bash tools/build.sh qv_fixtures
FIXTURES=$(realpath "${QV_BUILD_DIR:-build}/fixtures")
# Lets ccache reuse objects across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Configured every time, so that a folder made by an older version of this script follows it.
# The bench folder is configured because the tag and engine tests run its developer programs
# (qv-tags, qv-play ...); the build below makes only those, sanitized too, not the benchmarks.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_BENCH=ON \
  -DQV_WERROR="${QV_WERROR:-OFF}" -DCMAKE_CXX_FLAGS="$SANITIZE" -DCMAKE_C_FLAGS="$SANITIZE" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQV_SHARED_FIXTURE_DIR="$FIXTURES" >/dev/null
cmake --build "$BUILD" --target "${FOLDERS[@]/#/qv_tests_}" -- -j"${QV_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
labels=$(IFS='|'; echo "${FOLDERS[*]}")
ctest --test-dir "$BUILD" -L "^($labels)\$" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 900 "$@"
