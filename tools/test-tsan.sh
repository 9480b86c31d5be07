#!/usr/bin/env bash
# Builds the test programs of the core, the tag formats and the engine with ThreadSanitizer into
# build-tsan/ and runs them; any data race or lock-order report fails the run. These are the
# libraries whose workers (catalogue load, record builder, releaser, job threads, playback)
# share data with the thread that started them. Qt, FFmpeg and SDL are not built with the
# sanitizer, and Qt's own locks wait on a futex the sanitizer does not see: an event a worker
# posts is made under the event queue's lock and freed after it on the receiving thread, which
# looks like a race inside Qt. ignore_noninstrumented_modules leaves out what such libraries do
# on their own; every access of our code is still checked.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
BUILD=${QV_TSAN_BUILD_DIR:-build-tsan}
FOLDERS=(core tags1 tags2 engine)
SANITIZE="-fsanitize=thread -fno-omit-frame-pointer"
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
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DQV_SHARED_FIXTURE_DIR="$FIXTURES" >/dev/null
cmake --build "$BUILD" --target "${FOLDERS[@]/#/qv_tests_}" -- -j"${QV_JOBS:-$(nproc)}"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1}
labels=$(IFS='|'; echo "${FOLDERS[*]}")
ctest --test-dir "$BUILD" -L "^($labels)\$" --output-on-failure -j"${QV_JOBS:-$(nproc)}" --timeout 900 "$@"
