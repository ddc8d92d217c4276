#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with CTest; then builds the fuzz targets in the
# second, clang build folder build/fuzz (AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a fixed
# number of runs from its corpus. FUZZ=0 skips the fuzz runs; FUZZ_GROUPS picks the groups of fuzz targets
# ("platform": the image, effect, audio and physics scene readers; "engine": those that link the game's
# libraries; only "platform" by default, so that a clean CI run on two cores stays well inside its time; FUZZ_GROUPS="platform engine" runs both). SANITIZE=1 also runs the whole suite under the sanitizers first
# (tools/sanitized-tests.sh); it is off by default until the leaks it still reports are mended (README.md).
# A failing stage does not stop the later ones; the script fails when any stage failed.
set -euo pipefail
cd "$(dirname "$0")"
# Each stage's start is printed with the seconds since the script began (CI time is watched).
stage() { echo "== $1 ($SECONDS s)"; }
tools/install-deps.sh
jobs=$(nproc)
build=build/test
stage "build $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON -DENGINE_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen
export XDG_DATA_HOME="$PWD/$build/userdata"
mkdir -p "$XDG_DATA_HOME"
status=0
stage "tests in $build"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@" || status=1

if [ "${SANITIZE:-0}" != 0 ]; then
    stage "sanitized build and tests"
    tools/sanitized-tests.sh "$@" || status=1
fi

if [ "${FUZZ:-1}" != 0 ]; then
    fuzz=build/fuzz
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
        -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON
    for group in ${FUZZ_GROUPS:-platform}; do
        stage "fuzz group $group"
        ASAN_OPTIONS=detect_leaks=0 cmake --build "$fuzz" -j "$jobs" --target "fuzz_$group"
        ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" --timeout 600 -L "fuzz_$group" || status=1
    done
fi
stage "end, status $status"
exit $status
